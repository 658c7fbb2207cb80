// execute_request through the command table: the answer's key order, the
// rejection texts, and hung sends that must not hold up other commands.
#include "app/router.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "db/database.h"
#include "http/loopback_servers.h"

namespace tavelin {
namespace {

using http::testing::LoopbackServer;
using nlohmann::json;

// One loopback server for the whole test process, started on first need.
class RouterHttpTest : public ::testing::Test {
 protected:
  // Runs before each test. The server is started at most once per process and kept in statics. If
  // the start fails, the failure text is stored, and every later test fails at the assertion below
  // with that text instead of trying again.
  void SetUp() override {
    static std::unique_ptr<LoopbackServer> server;
    static std::string error;
    static bool tried = false;
    const auto python = http::testing::find_python();
    // The check for python3 comes first, so a machine without it skips every test rather than
    // recording a failed start.
    if (!python) GTEST_SKIP() << "python3 is missing: the loopback server tests cannot run";
    // Only the first test gets this far. Later tests reuse the running server or the saved error.
    if (!tried) {
      tried = true;
      auto r = LoopbackServer::start(*python, TAVELIN_SOURCE_DIR, "loopback_server.py");
      if (r.ok()) {
        server = std::move(r).value();
      } else {
        error = r.error();
      }
    }
    // This is nullptr when the one start attempt failed.
    own_ = server.get();
    ASSERT_NE(own_, nullptr) << error;
  }

  LoopbackServer* own_ = nullptr;
};

// Captures the first answer a call gets, whether resolved or rejected, and lets the test thread
// block until it arrives.
class WaitingResponder : public shell::Responder {
 public:
  void resolve(std::string json) override { finish(true, std::move(json)); }
  void reject(std::string message) override { finish(false, std::move(message)); }

  // Waits for the answer; false when none came within the bound, which
  // only guards the run against hanging.
  bool wait(std::chrono::seconds bound) {
    // The predicate form returns the state of done_ when the bound runs out. A bound of zero only
    // checks whether an answer has already come, without waiting.
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, bound, [&] { return done_; });
  }
  bool resolved() {
    std::lock_guard lock(mu_);
    return resolved_;
  }
  std::string text() {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  // Only the first answer is kept. If the same call is answered again, the later answer is
  // ignored, so text() and resolved() never change after the first.
  void finish(bool resolved, std::string text) {
    std::lock_guard lock(mu_);
    if (done_) return;
    done_ = true;
    resolved_ = resolved;
    text_ = std::move(text);
    cv_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  bool resolved_ = false;
  std::string text_;
};

// With in_place, run_here runs the command on this thread, so the responder is already answered on
// return. Otherwise handle queues or spawns it, and the caller must wait(). The false that handle
// returns for an unknown name is not checked here.
std::shared_ptr<WaitingResponder> call(const CommandRouter& router, const std::string& command, const json& args,
                                       bool in_place) {
  auto responder = std::make_shared<WaitingResponder>();
  shell::Call c;
  c.name = command;
  c.args = args;
  c.responder = responder;
  if (in_place) {
    router.run_here(std::move(c));
  } else {
    router.handle(std::move(c));
  }
  return responder;
}

TEST_F(RouterHttpTest, RouterAnswersInKeyOrder) {
  // execute_request is not a store command, so a factory that yields no database is enough.
  CommandRouter router([] { return std::shared_ptr<db::Database>(); });
  // The server echoes the hex bytes 68 69 as the body, which is why the body must read "hi".
  const json ok_args = {{"config", {{"method", "get"}, {"url", own_->url("/bytes?hex=6869")}, {"headers", json::object()}}}};
  auto ok = call(router, "execute_request", ok_args, true);
  ASSERT_TRUE(ok->resolved()) << ok->text();
  const auto answer = nlohmann::ordered_json::parse(ok->text());
  std::vector<std::string> keys;
  for (const auto& [k, v] : answer.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "statusText", "headers", "body", "size", "duration"}));
  EXPECT_EQ(answer["body"], "hi");
  EXPECT_TRUE(answer["duration"].is_number_float());

  // A URL that cannot be parsed fails the transfer. That still resolves, with an `error` key added
  // after `duration`, rather than rejecting.
  const json failing = {{"config", {{"method", "GET"}, {"url", "not a url"}, {"headers", json::object()}}}};
  auto failed = call(router, "execute_request", failing, true);
  ASSERT_TRUE(failed->resolved()) << failed->text();
  keys.clear();
  const auto failure = nlohmann::ordered_json::parse(failed->text());
  for (const auto& [k, v] : failure.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "statusText", "headers", "body", "size", "duration", "error"}));

  // These cases reject instead: the first two fail while decoding `config`, and the last two fail
  // on method and header checks. The exact texts are compared.
  struct Rejection {
    json args;
    std::string want;
  } rejections[] = {
      {{{"config", {{"method", "GET"}, {"headers", json::object()}}}},
       "invalid args `config` for command `execute_request`: missing field `url`"},
      {json::object(), "invalid args `config` for command `execute_request`: command execute_request missing required key config"},
      {{{"config", {{"method", "TRACE"}, {"url", "http://x/"}, {"headers", json::object()}}}},
       "Unsupported HTTP method: TRACE"},
      {{{"config", {{"method", "GET"}, {"url", "http://x/"}, {"headers", {{"a b", "1"}}}}}},
       "Invalid request header name: a b"},
  };
  for (const auto& r : rejections) {
    auto answer_of = call(router, "execute_request", r.args, true);
    EXPECT_FALSE(answer_of->resolved()) << r.args.dump();
    EXPECT_EQ(answer_of->text(), r.want) << r.args.dump();
  }
}

TEST_F(RouterHttpTest, TheWindowsSendAnswersTheHeadAndHoldsTheBody) {
  auto held = std::make_shared<HeldBodies>();
  CommandRouter router([] { return std::shared_ptr<db::Database>(); }, nullptr, {}, held);
  // "hé" with an invalid byte after it: held repaired, as the full answer writes it.
  const json args = {{"config", {{"method", "GET"}, {"url", own_->url("/bytes?hex=68c3a9ff")}, {"headers", json::object()}}}};
  // The full send is the reference: the held body must equal the repaired body that the full
  // answer writes.
  auto full = call(router, "execute_request", args, true);
  auto head = call(router, "execute_request_head", args, true);
  ASSERT_TRUE(head->resolved()) << head->text();
  const auto answer = nlohmann::ordered_json::parse(head->text());
  const auto whole = nlohmann::ordered_json::parse(full->text());
  std::vector<std::string> keys;
  for (const auto& [k, v] : answer.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "statusText", "headers", "bodyHandle", "size", "duration"}));
  EXPECT_EQ(answer["status"], whole["status"]);
  EXPECT_EQ(answer["size"], whole["size"]);
  // The handle is looked up in the same HeldBodies that was passed to the router. find yields
  // nullptr for an unknown handle.
  auto body = held->find(answer["bodyHandle"].get<std::string>());
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(*body, whole["body"].get<std::string>());

  // A failed transfer holds nothing and keeps its error.
  const json failing = {{"config", {{"method", "GET"}, {"url", "not a url"}, {"headers", json::object()}}}};
  // An unparsable URL yields an empty body, so nothing is held and `bodyHandle` is written as
  // null.
  auto failed = call(router, "execute_request_head", failing, true);
  const auto failure = nlohmann::ordered_json::parse(failed->text());
  EXPECT_TRUE(failure["bodyHandle"].is_null());
  EXPECT_EQ(failure["error"].get<std::string>().rfind("Request error: ", 0), 0u) << failed->text();
  // The store holds one body, from the successful send above, because the failed send added none.
  EXPECT_EQ(held->count(), 1u);
}

TEST_F(RouterHttpTest, TheWindowsSendHoldsABinaryBodyAsItsBytes) {
  auto held = std::make_shared<HeldBodies>();
  CommandRouter router([] { return std::shared_ptr<db::Database>(); }, nullptr, {}, held);
  // The start of a PNG: not UTF-8, kept byte for byte with its true size.
  const std::string png("\x89PNG\r\n\x1a\n\xff\x00", 10);
  const json args = {
      {"config", {{"method", "GET"}, {"url", own_->url("/bytes?hex=89504e470d0a1a0aff00&type=image/png")},
                  {"headers", json::object()}}}};
  auto head = call(router, "execute_request_head", args, true);
  ASSERT_TRUE(head->resolved()) << head->text();
  const auto answer = nlohmann::ordered_json::parse(head->text());
  std::vector<std::string> keys;
  for (const auto& [k, v] : answer.items()) keys.push_back(k);
  // The two binary keys appear, between bodyHandle and size, only when the content type is treated
  // as binary.
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "statusText", "headers", "bodyHandle", "isBinary",
                                            "binaryContentType", "size", "duration"}));
  EXPECT_EQ(answer["binaryContentType"], "image/png");
  // The size is the raw byte count, because a binary body is held without UTF-8 repair.
  EXPECT_EQ(answer["size"], png.size());
  auto body = held->find(answer["bodyHandle"].get<std::string>());
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(*body, png);

  // A text body is not announced as binary.
  const json text = {{"config", {{"method", "GET"}, {"url", own_->url("/bytes?hex=6f6b&type=text/plain")},
                                 {"headers", json::object()}}}};
  // For text/plain, binary_content_type gives an empty string, so the answer has no isBinary key
  // at all.
  EXPECT_FALSE(nlohmann::json::parse(call(router, "execute_request_head", text, true)->text()).contains("isBinary"));
}

TEST_F(RouterHttpTest, HungSendsLeaveOtherCommandsAnswering) {
  const auto python = http::testing::find_python();
  // A second, private server is used so that stopping it below cannot affect the shared one.
  auto hanging = LoopbackServer::start(*python, TAVELIN_SOURCE_DIR, "loopback_server.py");
  ASSERT_TRUE(hanging.ok()) << hanging.error();
  CommandRouter router([] { return std::shared_ptr<db::Database>(); });
  const json hang = {{"config", {{"method", "GET"}, {"url", (*hanging)->url("/hang")}, {"headers", json::object()}}}};
  std::vector<std::shared_ptr<WaitingResponder>> hung;
  // These calls go through handle, so each runs as its own detached task, and the loop returns at
  // once while all 20 stay blocked.
  for (int i = 0; i < 20; ++i) hung.push_back(call(router, "execute_request", hang, false));

  const json quick = {{"config", {{"method", "GET"}, {"url", own_->url("/bytes?hex=6f6b")}, {"headers", json::object()}}}};
  auto answered = call(router, "execute_request", quick, false);
  // The 60-second bound only keeps a broken run from hanging. The quick send should finish long
  // before that.
  ASSERT_TRUE(answered->wait(std::chrono::seconds(60)));
  EXPECT_TRUE(answered->resolved());
  EXPECT_NE(answered->text().find("\"body\":\"ok\""), std::string::npos) << answered->text();
  // A wait of zero seconds just confirms that none of the hung sends has answered yet.
  for (const auto& h : hung) EXPECT_FALSE(h->wait(std::chrono::seconds(0)));

  // Stopping the server ends the hung sends, as failures of the transfer.
  hanging->reset();
  for (const auto& h : hung) {
    ASSERT_TRUE(h->wait(std::chrono::seconds(60)));
    EXPECT_TRUE(h->resolved());
    EXPECT_NE(h->text().find("\"status\":0"), std::string::npos) << h->text();
  }
}

}  // namespace
}  // namespace tavelin
