// The relay against the loopback stand-in of the provider's Messages API
// (tests/servers/messages_api_server.py), which checks every request the
// way the provider's contract demands and streams scripted answers.
#include "assistant/relay.h"

#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "http/executor.h"
#include "http/loopback_servers.h"

namespace tavelin::assistant {
namespace {

using http::testing::LoopbackServer;
using nlohmann::json;

constexpr std::string_view kBody =
    R"({"model":"m","max_tokens":4096,"stream":true,"system":"s","messages":[{"role":"user","content":"hi"}]})";

// Collects the channel messages of one call, decoded from their JSON form.
struct Received {
  std::mutex mu;
  std::vector<std::string> texts;
  MessageSink sink() {
    return [this](std::string message) {
      std::lock_guard<std::mutex> lock(mu);
      texts.push_back(json::parse(message).get<std::string>());
    };
  }
  std::string joined() {
    std::string out;
    for (const auto& t : texts) out += t;
    return out;
  }
};

class RelayTest : public ::testing::Test {
 protected:
  static LoopbackServer* server() {
    static std::unique_ptr<LoopbackServer> instance;
    static std::string error;
    static bool tried = false;
    if (!tried) {
      tried = true;
      const auto python = http::testing::find_python();
      if (!python) return nullptr;
      auto r = LoopbackServer::start(*python, TAVELIN_SOURCE_DIR, "messages_api_server.py");
      if (r.ok()) {
        instance = std::move(r).value();
      } else {
        error = r.error();
        ADD_FAILURE() << error;
      }
    }
    return instance.get();
  }

  void SetUp() override {
    if (!http::testing::find_python()) GTEST_SKIP() << "python3 is missing: the fake provider cannot run";
    fake_ = server();
    ASSERT_NE(fake_, nullptr);
  }

  json control(const std::string& method, const std::string& path, const json& body = nullptr) {
    http::RequestConfig c;
    c.method = method;
    c.url = fake_->url(path);
    if (!body.is_null()) c.body = body.dump();
    c.timeout_ms = 10000;
    auto r = http::execute_request(c);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    if (!r.ok() || r->status != 200) return json::object();
    return json::parse(r->body);
  }

  void script(const json& responses) { control("POST", "/__script", {{"responses", responses}}); }
  json requests() { return control("GET", "/__requests")["requests"]; }

  RelayOptions options(std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) {
    return RelayOptions{fake_->url("/v1/messages"), timeout};
  }

  LoopbackServer* fake_ = nullptr;
};

std::string sse(const json& events) {
  std::string out;
  for (const auto& e : events) out += "event: " + e["type"].get<std::string>() + "\ndata: " + e.dump() + "\n\n";
  return out;
}

TEST_F(RelayTest, ForwardsTheStreamAsSentAndSendsTheRequestAsTheProviderExpects) {
  const std::string text = "Grüße aus Köln — 東京 😀";
  const json delta = {{"type", "content_block_delta"}, {"index", 0},
                      {"delta", {{"type", "text_delta"}, {"text", text}}}};
  const json events = json::array({{{"type", "message_start"}}, delta, {{"type", "message_stop"}}});
  struct Case {
    const char* name;
    json response;
  };
  const Case cases[] = {
      {"one write per event", {{"events", events}}},
      {"one byte per write, cutting every character", {{"events", events}, {"chunk_bytes", 1}, {"delay_ms", 0}}},
      {"seven bytes per write", {{"events", events}, {"chunk_bytes", 7}}},
  };
  for (const Case& c : cases) {
    script(json::array({c.response}));
    Received got;
    const Status s = stream_ai_chat("sk-test-key", kBody, got.sink(), options());
    EXPECT_TRUE(s.ok()) << c.name << ": " << s.error();
    EXPECT_EQ(got.joined(), sse(events)) << c.name;
    EXPECT_EQ(got.joined().find("\xEF\xBF\xBD"), std::string::npos) << c.name;
    const json seen = requests().back();
    EXPECT_TRUE(seen["problem"].is_null()) << c.name << ": " << seen["problem"];
    EXPECT_EQ(seen["body"], std::string(kBody)) << c.name;
    std::string key = "<absent>";
    for (const auto& h : seen["headers"]) {
      if (h[0] == "x-api-key") key = h[1];
    }
    EXPECT_EQ(key, "sk-test-key") << c.name;
  }
}

TEST_F(RelayTest, ALongStreamArrivesWhole) {
  std::string text;
  for (int i = 0; text.size() < 100 * 1024; ++i) text += "line " + std::to_string(i) + " ünïcödé\n";
  script(json::array({{{"text", text}, {"pieces", 1000}}}));
  Received got;
  const Status s = stream_ai_chat("k", kBody, got.sink(), options());
  ASSERT_TRUE(s.ok()) << s.error();
  std::string streamed;
  const std::string all = got.joined();
  for (size_t at = all.find("data: "); at != std::string::npos; at = all.find("data: ", at + 1)) {
    const json e = json::parse(all.substr(at + 6, all.find('\n', at) - at - 6));
    if (e["type"] == "content_block_delta") streamed += e["delta"]["text"].get<std::string>();
  }
  EXPECT_EQ(streamed, text);
  EXPECT_GT(got.texts.size(), 1u) << "the stream is forwarded piece by piece, not at its end";
}

TEST_F(RelayTest, FailuresNameTheirCauseAndSendNothing) {
  const std::string provider_error = R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})";
  struct Case {
    const char* name;
    json response;
    std::string want;
  };
  const Case cases[] = {
      {"401 with the provider's document", {{"status", 401}, {"body", provider_error}},
       "Anthropic API error (401): " + provider_error},
      {"529 with an empty body", {{"status", 529}, {"body", ""}}, "Anthropic API error (529): "},
  };
  for (const Case& c : cases) {
    script(json::array({c.response}));
    Received got;
    const Status s = stream_ai_chat("k", kBody, got.sink(), options());
    EXPECT_EQ(s.error(), c.want) << c.name;
    EXPECT_TRUE(got.texts.empty()) << c.name;
  }
}

TEST_F(RelayTest, AnEmptySuccessSendsNoMessage) {
  script(json::array({{{"raw", ""}}}));
  Received got;
  const Status s = stream_ai_chat("k", kBody, got.sink(), options());
  EXPECT_TRUE(s.ok()) << s.error();
  EXPECT_TRUE(got.texts.empty());
}

TEST_F(RelayTest, AKeyWithAControlCharacterNeverReachesTheWireNorTheMessage) {
  const size_t before = requests().size();
  const std::vector<std::string> keys = {"sk-secret\r\nx-injected: 1", "sk-secret\n", "sk-\tsecret",
                                        std::string("sk-secret\0x", 11)};
  for (const std::string& key : keys) {
    Received got;
    const Status s = stream_ai_chat(key, kBody, got.sink(), options());
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(s.error().starts_with("Request failed: ")) << s.error();
    EXPECT_EQ(s.error().find("secret"), std::string::npos) << s.error();
    EXPECT_TRUE(got.texts.empty());
  }
  EXPECT_EQ(requests().size(), before);
}

TEST_F(RelayTest, NoServerIsARequestFailure) {
  Received got;
  // Nothing listens on port 1 of the loopback interface.
  const Status s = stream_ai_chat("k", kBody, got.sink(), RelayOptions{"http://127.0.0.1:1/v1/messages"});
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().starts_with("Request failed: ")) << s.error();
}

TEST_F(RelayTest, TheTotalTimeLimitEndsARunningStreamAfterForwardingWhatCame) {
  const json events = json::array({{{"type", "message_start"}}, {{"type", "ping"}}});
  script(json::array({{{"events", events}, {"hold_after", 1}}}));
  Received got;
  const Status s = stream_ai_chat("k", kBody, got.sink(), options(std::chrono::milliseconds(700)));
  ASSERT_FALSE(s.ok());
  EXPECT_FALSE(s.error().starts_with("Request failed")) << "the head had arrived: " << s.error();
  EXPECT_NE(s.error().find("imed out"), std::string::npos) << s.error();
  EXPECT_EQ(got.joined(), sse(json::array({events[0]})));
}

TEST_F(RelayTest, TwoCallsAtOnceStreamIndependently) {
  // Both answers are held after their first event until both calls are
  // known to be under way, so they truly overlap.
  const auto answer = [](const std::string& text) {
    return json{{"text", text}, {"pieces", 1}, {"hold_after", 1}};
  };
  script(json::array({answer("first answer"), answer("second answer")}));
  Received a, b;
  Status sa, sb;
  std::thread ta([&] { sa = stream_ai_chat("k", kBody, a.sink(), options()); });
  std::thread tb([&] { sb = stream_ai_chat("k", kBody, b.sink(), options()); });
  // Had the calls run one after the other, the second would have received
  // nothing before the release, so the wait ends unmet.
  bool overlapped = false;
  for (int i = 0; i < 1000 && !overlapped; ++i) {
    {
      std::scoped_lock lock(a.mu, b.mu);
      overlapped = !a.texts.empty() && !b.texts.empty();
    }
    if (!overlapped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  control("POST", "/__release", json::object());
  ta.join();
  tb.join();
  EXPECT_TRUE(overlapped) << "both calls were never under way at once";
  ASSERT_TRUE(sa.ok()) << sa.error();
  ASSERT_TRUE(sb.ok()) << sb.error();
  const std::string ja = a.joined(), jb = b.joined();
  const bool a_first = ja.find("first") != std::string::npos;
  EXPECT_NE(ja.find(a_first ? "\"first" : "\"second"), std::string::npos);
  EXPECT_NE(jb.find(a_first ? "\"second" : "\"first"), std::string::npos);
  EXPECT_EQ(jb.find(a_first ? "\"first" : "\"second"), std::string::npos);
  EXPECT_NE(ja.find("message_stop"), std::string::npos);
  EXPECT_NE(jb.find("message_stop"), std::string::npos);
}

}  // namespace
}  // namespace tavelin::assistant
