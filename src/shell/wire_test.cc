/*
 * Checks the bridge's wire functions against tables of inputs and expected outcomes, printing the
 * failing input. Channel handles and message headers must accept only well-formed forms. Argument
 * decoding must enforce its UTF-8, nesting, NUL and error-length limits. Deliveries must keep the
 * letter, id, colon layout, and part splitting must cut only between UTF-8 sequences, each part
 * checked with utf8::valid.
 */
#include "shell/wire.h"

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace tavelin::shell::wire {
namespace {

// Valid handles are the prefix and 1 to 15 digits without a leading zero; sign, space, trailing
// text, 16 digits, lower case and non-strings fail.
TEST(Wire, ChannelHandles) {
  struct Case {
    const char* json;
    std::optional<uint64_t> want;
  } cases[] = {
      {R"("__CHANNEL__:1")", 1},
      {R"("__CHANNEL__:123456789012345")", 123456789012345u},
      {R"("__CHANNEL__:0")", 0},
      {R"("__CHANNEL__:")", std::nullopt},
      {R"("__CHANNEL__:01")", std::nullopt},
      {R"("__CHANNEL__:-1")", std::nullopt},
      {R"("__CHANNEL__:1x")", std::nullopt},
      {R"("__CHANNEL__: 1")", std::nullopt},
      {R"("__CHANNEL__:1234567890123456")", std::nullopt},
      {R"("__channel__:1")", std::nullopt},
      {"1", std::nullopt},
      {"null", std::nullopt},
      {R"({"id":1})", std::nullopt},
  };
  // Every case text is valid JSON, so Json::parse does not throw; only the handle's form is
  // tested.
  for (const auto& c : cases) EXPECT_EQ(parse_channel_handle(Json::parse(c.json)), c.want) << c.json;
  // A non-string handle is shown as its JSON dump, so 7 appears bare.
  EXPECT_EQ(bad_channel_message(Json(7)),
            "invalid channel handle 7: expected a channel (\"__CHANNEL__:<id>\") that the page created for this call");
}

TEST(Wire, MessageHeaders) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"[\"c\",1,\"list_workspaces\",[]]\n{}", true},
      {"[\"k\",2,\"x\",[3,4]]\n", true},
      {"[\"b\",2,\"x\",[]]\n", true},
      {"[\"c\",1,\"x\",[]]", false},         // no line feed
      {"[\"z\",1,\"x\",[]]\n{}", false},      // unknown kind
      {"[\"c\",-1,\"x\",[]]\n{}", false},     // negative id
      {"[\"c\",1.5,\"x\",[]]\n{}", false},
      {"[\"c\",1,2,[]]\n{}", false},
      {"[\"c\",1,\"x\",[\"a\"]]\n{}", false},
      {"[\"c\",1,\"x\"]\n{}", false},
      {"{}\n{}", false},
      {"not json\n{}", false},
      {"", false},
  };
  // Only has_value is checked here; the first failing case has a valid header but no line feed.
  for (const auto& c : cases) EXPECT_EQ(parse_message(c.text).has_value(), c.ok) << c.text;
  auto m = parse_message("[\"k\",7,\"stream_ai_chat\",[3,4]]\n{\"a\":1}");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kind, MessageKind::kTicketJson);
  EXPECT_EQ(m->id, 7u);
  EXPECT_EQ(m->command, "stream_ai_chat");
  EXPECT_EQ(m->channels, (std::vector<uint64_t>{3, 4}));
  // args_text is everything after the first line feed.
  EXPECT_EQ(m->args_text, "{\"a\":1}");
}

TEST(Wire, DecodeArgs) {
  // 1001 levels is one past the limit of 1000; the shallow text sits exactly at it.
  std::string deep(1001, '[');
  deep += std::string(1001, ']');
  std::string shallow(1000, '[');
  shallow += std::string(1000, ']');
  struct Case {
    std::string text;
    std::string want;  // "ok" or the error text
  } cases[] = {
      {"{\"a\":3.0}", "ok"},
      {"[]", "ok"},
      {"\"[[[[\"", "ok"},  // brackets inside strings do not nest
      {shallow, "ok"},
      {deep, "the arguments of command cmd are nested deeper than 1000 levels"},
      {"{\"a\":\xff}", "the arguments of command cmd are not valid UTF-8"},
      {"{\"a\":\"\xed\xa0\x80\"}", "the arguments of command cmd are not valid UTF-8"},  // a surrogate
      {"{\"a\":\"\xc0\xaf\"}", "the arguments of command cmd are not valid UTF-8"},      // overlong
      {"{\"a\":", "the arguments of command cmd are not valid JSON: parse error at line 1, column 6: syntax error "
                  "while parsing value - unexpected end of input; expected '[', '{', or a literal"},
      {"", "the arguments of command cmd are not valid JSON: parse error at line 1, column 1: syntax error while "
           "parsing value - unexpected end of input; expected '[', '{', or a literal"},
      // The parser would stop at the NUL and take {"a":1} alone.
      {std::string("{\"a\":1}\0{\"b\":2}", 15),
       "the arguments of command cmd are not valid JSON: parse error: NUL byte at offset 7"},
  };
  for (const auto& c : cases) {
    Result<Json> r = decode_args("cmd", c.text);
    EXPECT_EQ(r.ok() ? "ok" : r.error(), c.want) << c.text.substr(0, 40);
  }
  // 3.0 stays a float rather than becoming the integer 3.
  EXPECT_TRUE(decode_args("cmd", "{\"a\":3.0}").value()["a"].is_number_float());

  // The parser quotes what it last read; a megabyte of bad text must not
  // come back whole in the error.
  for (const std::string& bad : {"\"" + std::string(1 << 20, 'a'), "[" + std::string(1 << 20, '7') + "x]",
                                 "\"" + std::string(300, 'a') + "\xc3\xa9\\q\""}) {
    // Inputs over a megabyte, or an invalid escape after 300 bytes and a two-byte é, must give an
    // error under 400 bytes with the JSON-error prefix.
    Result<Json> r = decode_args("cmd", bad);
    ASSERT_FALSE(r.ok());
    EXPECT_LT(r.error().size(), 400u) << r.error().substr(0, 400);
    EXPECT_TRUE(r.error().starts_with("the arguments of command cmd are not valid JSON: ")) << r.error().substr(0, 80);
  }
}

TEST(Wire, Deliveries) {
  // Colons inside the payload are left as they are.
  EXPECT_EQ(encode_delivery(DeliveryKind::kResolve, 12, "[1]", false), "r12:[1]");
  EXPECT_EQ(encode_delivery(DeliveryKind::kReject, 3, "no: such", false), "j3:no: such");
  // by_token turns 'm' into 'M'.
  EXPECT_EQ(encode_delivery(DeliveryKind::kMessage, 5, "tok", true), "M5:tok");
  EXPECT_EQ(encode_delivery(DeliveryKind::kTicket, 1, "t", false), "t1:t");
}

TEST(Wire, SplitsOnlyBetweenSequences) {
  const std::string euro = "\xe2\x82\xac";  // three bytes
  struct Case {
    std::string text;
    size_t max;
    std::vector<size_t> sizes;
  } cases[] = {
      {"abcdefgh", 8, {8}},
      {"abcdefgh", 3, {3, 3, 2}},
      {euro + euro, 4, {3, 3}},
      {"a" + euro + "b", 4, {4, 1}},
      {"ab" + euro, 4, {2, 3}},
      {"", 4, {0}},
  };
  // For "€€" at 4, byte 4 continues a sequence, so the parts are 3 and 3; "a€b" fits 4 bytes
  // whole, leaving 1.
  for (const auto& c : cases) {
    std::vector<size_t> sizes = utf8_part_sizes(c.text, c.max);
    EXPECT_EQ(sizes, c.sizes) << testing::PrintToString(c.text) << " max " << c.max;
    size_t at = 0;
    for (size_t size : sizes) {
      // Each part must decode alone, and together the parts cover the text exactly.
      EXPECT_TRUE(utf8::valid(std::string_view(c.text).substr(at, size))) << testing::PrintToString(c.text);
      at += size;
    }
    EXPECT_EQ(at, c.text.size());
  }
}

}  // namespace
}  // namespace tavelin::shell::wire
