// Who may read a held body through the private scheme, and what the others
// are answered.
#include "shell/body_path.h"

#include "http/held_bodies.h"

#include <gtest/gtest.h>

namespace tavelin::shell {
namespace {

// Each case names its caller by Origin or by Referer alone; the expected text is empty on 200.
TEST(BodyPath, OnlyOwnPagesReadAHeldBody) {
  HeldBodies held;
  const std::string handle = held.hold("{\"a\":1}");
  const std::vector<std::string> own = {"tavelin-app://localhost", "http://localhost:1420"};
  const std::string page = "tavelin-app://localhost/assets/body.worker.js";
  struct Case {
    const char* name;
    std::string method, rest, origin, referer;
    int status;
    std::string text;
  } cases[] = {
      {"own worker, same origin", "GET", handle, "", page, 200, ""},
      {"own origin named", "GET", handle, "tavelin-app://localhost", "", 200, ""},
      {"development server", "GET", handle, "http://localhost:1420", "", 200, ""},
      {"foreign origin", "GET", handle, "https://evil.example", page, 403, "Forbidden"},
      {"foreign referer", "GET", handle, "", "https://evil.example/page", 403, "Forbidden"},
      {"own name as a prefix of a foreign host", "GET", handle, "", "tavelin-app://localhost.evil/x", 403, "Forbidden"},
      {"no caller named", "GET", handle, "", "", 403, "Forbidden"},
      {"not a read", "POST", handle, "", page, 405, "a held body is only read"},
      {"unknown handle", "GET", "00000000000000000000000000000000", "", page, 404,
       "Response body 00000000000000000000000000000000 is no longer held"},
  };
  for (const Case& c : cases) {
    BodyAnswer a = answer_body_request(&held, c.method, c.rest, c.origin, c.referer, own);
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_EQ(a.text, c.text) << c.name;
    // A body is handed back exactly when the status is 200, never alongside an error.
    EXPECT_EQ(a.body != nullptr, c.status == 200) << c.name;
    if (a.body) {
      EXPECT_EQ(*a.body, "{\"a\":1}") << c.name;
    }
  }
  // A null holder still passes the caller check, then answers 404 for any handle.
  EXPECT_EQ(answer_body_request(nullptr, "GET", handle, "", page, own).status, 404);
}

// Joining every part in index order must rebuild the body; counts 10 and 11 reach the cases of one
// byte per part and of an empty last part.
TEST(BodyPath, PartsCoverTheBodyOnceInOrder) {
  HeldBodies held;
  const std::string body = "0123456789";
  const std::string handle = held.hold(body);
  const std::vector<std::string> own = {"tavelin-app://localhost"};
  for (size_t count : {1u, 3u, 4u, 10u, 11u}) {
    std::string joined;
    for (size_t i = 0; i < count; ++i) {
      const std::string rest = handle + "/" + std::to_string(i) + "/" + std::to_string(count);
      BodyAnswer a = answer_body_request(&held, "GET", rest, "tavelin-app://localhost", "", own);
      ASSERT_EQ(a.status, 200) << rest;
      joined += a.body->substr(a.offset, a.size);
    }
    EXPECT_EQ(joined, body) << count << " parts";
  }
  // Each is refused for a different rule: index not below count, count zero, no count field, a
  // non-digit, count above kMaxBodyParts, and a sign.
  for (const std::string& rest : {handle + "/3/3", handle + "/0/0", handle + "/0", handle + "/x/2", handle + "/0/5000",
                                  handle + "/-1/2"}) {
    BodyAnswer a = answer_body_request(&held, "GET", rest, "tavelin-app://localhost", "", own);
    EXPECT_EQ(a.status, 400) << rest;
    EXPECT_EQ(a.text, "malformed body part address") << rest;
  }
  // A well-formed address with an unknown handle gets past parsing and is answered 404 with the
  // handle named.
  EXPECT_EQ(answer_body_request(&held, "GET", "nope/0/2", "tavelin-app://localhost", "", own).text,
            "Response body nope is no longer held");
}

TEST(BodyPath, QuestionsToTheIndexAreForOwnPagesOnly) {
  HeldBodies held;
  const std::string handle = held.hold("{\"a\":[1,2]}");
  const std::vector<std::string> own = {"tavelin-app://localhost"};
  const std::string page = "tavelin-app://localhost/index.html";
  // The desktop store's extraction: readable, never indexed for the viewer.
  const std::string extraction = held.hold("{\"collections\":[]}", HeldBodies::Viewed::kNo);
  // ["search","A"] and ["open"], percent-encoded as the page sends them.
  const std::string search = handle + "/ask/%5B%22search%22%2C%22A%22%5D";
  struct Case {
    const char* name;
    std::string method, rest, origin, referer;
    int status;
    std::string text;
  } cases[] = {
      {"own page asks", "GET", search, "", page, 200, "1"},
      {"own page reads the display text", "GET", handle + "/display", "", page, 200, "{\n  \"a\": [\n    1,\n    2\n  ]\n}"},
      {"foreign origin asks", "GET", search, "https://evil.example", page, 403, "Forbidden"},
      {"foreign referer reads the display text", "GET", handle + "/display", "", "https://evil.example/", 403, "Forbidden"},
      {"no caller named", "GET", search, "", "", 403, "Forbidden"},
      {"not a read", "POST", search, "", page, 405, "a held body is only read"},
      {"unknown handle", "GET", "nope/ask/%5B%22open%22%5D", "", page, 404, "Response body nope is no longer held"},
      {"unknown handle's display text", "GET", "nope/display", "", page, 404, "Response body nope is no longer held"},
      {"display text of a body held for reading only", "GET", extraction + "/display", "", page, 400,
       "Body " + extraction + " is held for reading only, not for the response viewer"},
      {"question about a body held for reading only", "GET", extraction + "/ask/%5B%22open%22%5D", "", page, 400,
       "Body " + extraction + " is held for reading only, not for the response viewer"},
      {"question not percent-encoded", "GET", handle + "/ask/%zz", "", page, 400, "malformed body question"},
      {"question the index does not know", "GET", handle + "/ask/%5B%22drop%22%5D", "", page, 400,
       "unknown body question drop"},
  };
  for (const Case& c : cases) {
    BodyAnswer a = answer_body_request(&held, c.method, c.rest, c.origin, c.referer, own);
    // Only requests that pass answer_body_request go on to answer_body_question, and they must
    // carry a need other than kBytes.
    if (a.status == 200) {
      EXPECT_NE(a.need, BodyAnswer::Need::kBytes) << c.name;
      a = answer_body_question(&held, a);
    }
    EXPECT_EQ(a.status, c.status) << c.name;
    // A display read comes back as a slice of `body`, while an answer or an error comes back in
    // `text`, so the check reads whichever is set.
    const std::string text = a.body ? a.body->substr(a.offset, a.size) : a.text;
    EXPECT_EQ(text, c.text) << c.name;
  }
}

}  // namespace
}  // namespace tavelin::shell
