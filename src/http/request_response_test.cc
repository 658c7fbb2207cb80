// The JSON form of RequestResponse: key order, the optional error, escaping.
#include "http/request_response.h"

#include <gtest/gtest.h>

namespace tavelin::http {
namespace {

TEST(WriteRequestResponse, SuccessHasNoErrorKey) {
  RequestResponse r;
  r.status = 200;
  r.status_text = "OK";
  r.headers = {{"content-type", "text/plain"}, {"x-n", "1"}};
  r.body = "a\"b\\c\n\x01 é 😀 0123456789abcdef\x1f";
  r.size = r.body.size();
  r.duration_ms = 12.5;
  EXPECT_EQ(write_request_response(r),
            R"({"status":200,"statusText":"OK","headers":{"content-type":"text/plain","x-n":"1"},)"
            R"("body":"a\"b\\c\n\u0001 é 😀 0123456789abcdef\u001f","size":)" +
                std::to_string(r.size) + R"(,"duration":12.5})");
}

// A response holding only an error gives status 0, empty texts and an empty headers object.
// Duration 3 is written as 3.0 so it stays a floating value, and error comes last.
TEST(WriteRequestResponse, FailureCarriesError) {
  RequestResponse r;
  r.duration_ms = 3;
  r.error = "Connection error: refused \"here\"";
  EXPECT_EQ(write_request_response(r),
            R"({"status":0,"statusText":"","headers":{},"body":"","size":0,"duration":3.0,)"
            R"("error":"Connection error: refused \"here\""})");
}

// A 17-byte body is two eight-byte words plus one tail byte. Moving the quote over all 17 offsets
// checks the word-wide scan at each position and the byte-by-byte tail.
TEST(WriteRequestResponse, EscapesEveryPositionOfTheFastPath) {
  // A quote at each offset of an eight-byte word, and control bytes.
  for (size_t at = 0; at < 17; ++at) {
    std::string body(17, 'x');
    body[at] = '"';
    RequestResponse r;
    r.body = body;
    const std::string json = write_request_response(r);
    std::string want_body(17, 'x');
    want_body.replace(at, 1, "\\\"");
    EXPECT_NE(json.find("\"body\":\"" + want_body + "\""), std::string::npos) << at << ": " << json;
  }
  RequestResponse r;
  r.body = std::string("\x00\x7f", 2) + "\t";
  EXPECT_NE(write_request_response(r).find(R"("body":"\u0000)" "\x7f" R"(\t")"), std::string::npos);
}

TEST(WriteRequestResponse, BodyEscapesInPlaceWithoutLosingText) {
  // Escapes of every width, at the start, packed together and at the end.
  std::string body;
  std::string want;
  // Each repeat starts with an escape, packs two more and ends with one, so escapes of two and six
  // bytes appear at word edges throughout a large body.
  for (int i = 0; i < 2000; ++i) {
    body += "\"\x01plain text run\\\n";
    want += "\\\"\\u0001plain text run\\\\\\n";
  }
  RequestResponse r;
  r.status = 201;
  r.status_text = "Created";
  // The quoted header name goes through the common string writer, not the body path, and must come
  // out escaped just the same.
  r.headers = {{"x-\"quoted\"", "v"}};
  r.body = body;
  r.size = body.size();
  r.duration_ms = 1.25;
  EXPECT_EQ(write_request_response(r), R"({"status":201,"statusText":"Created","headers":{"x-\"quoted\"":"v"},"body":")" +
                                           want + R"(","size":)" + std::to_string(body.size()) +
                                           R"(,"duration":1.25})");
}

TEST(WriteRequestResponse, RepairsTextThatIsNotUtf8) {
  RequestResponse r;
  // 0xFF can never appear in UTF-8, so it must be replaced by U+FFFD, the bytes EF BF BD.
  r.body = "a\xFF" "b";
  EXPECT_NE(write_request_response(r).find("\"body\":\"a\xEF\xBF\xBD" "b\""), std::string::npos);
}

}  // namespace
}  // namespace tavelin::http
