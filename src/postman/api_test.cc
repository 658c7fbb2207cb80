// The Postman API commands against a loopback stand-in of the API
// (tests/servers/postman_stub.py), whose answers carry the odd items and
// failures the commands must survive.
#include "postman/api.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http/executor.h"
#include "http/loopback_servers.h"

namespace tavelin::postman {
namespace {

using http::testing::LoopbackServer;
using nlohmann::json;

constexpr const char* kGood = "PMAK-good";

class PostmanApiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto python = http::testing::find_python();
    if (!python) return;
    has_python_ = true;
    auto r = LoopbackServer::start(*python, TAVELIN_SOURCE_DIR, "postman_stub.py");
    if (r.ok()) {
      // release() hands ownership to the static raw pointer, which TearDownTestSuite deletes.
      server_ = std::move(r).value().release();
    } else {
      start_error_ = new std::string(r.error());
    }
  }
  // Both pointers are nulled so a later run of the suite starts from the same state as the first.
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    delete start_error_;
    start_error_ = nullptr;
  }
  // Only a missing python3 is a reason to skip: a stand-in that does not
  // start is a broken test setup, and a skip would pass it.
  void SetUp() override {
    if (!has_python_) GTEST_SKIP() << "python3 is needed for the Postman API stand-in";
    ASSERT_NE(server_, nullptr) << "the Postman API stand-in did not start: " << (start_error_ ? *start_error_ : "");
  }

  static ApiHost host(const std::string& prefix = "") { return api_host_from_setting(server_->url(prefix).c_str()); }

  // The requests the stand-in has received: [{path, key}].
  static json seen() {
    // The log is read with the general executor, not the client under test. A failed read yields
    // an empty array, so comparisons against it fail.
    http::RequestConfig config;
    config.method = "GET";
    config.url = server_->url("/_seen");
    auto r = http::execute_request(config);
    return r.ok() ? json::parse(r->body) : json::array();
  }

  static LoopbackServer* server_;
  static std::string* start_error_;
  static bool has_python_;
};
// Static members are defined out of line; all start empty until SetUpTestSuite runs.
LoopbackServer* PostmanApiTest::server_ = nullptr;
std::string* PostmanApiTest::start_error_ = nullptr;
bool PostmanApiTest::has_python_ = false;

TEST_F(PostmanApiTest, VerifyKeyAnswersTheAccountWithSortedMembers) {
  auto r = verify_key(host(), kGood);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), R"({"user":{"fullName":"Taylor Lee","id":12345678,"username":"taylor-lee"}})");
}

TEST_F(PostmanApiTest, StatusFailuresNameTheStatusWithItsPhrase) {
  struct Case {
    const char* label;
    Result<std::string> result;
    const char* error;
  };
  // Every call runs while the array is built, before any check. status_text turns 401 into "401
  // Unauthorized" by adding the reason phrase.
  const Case cases[] = {
      {"refused key", verify_key(host(), "PMAK-wrong"), "Invalid API key (status 401 Unauthorized)"},
      {"workspaces", list_workspaces(host(), "PMAK-wrong"), "Failed to list workspaces (status 401 Unauthorized)"},
      {"collections", list_collections(host(), kGood, "gone"), "Failed to get workspace (status 404 Not Found)"},
      {"environments", list_environments(host(), kGood, "gone"), "Failed to get workspace (status 404 Not Found)"},
      {"collection 404 with a body", get_collection(host(), kGood, "missing"),
       "Failed to get collection (status 404 Not Found)"},
      {"no collection member", get_collection(host(), kGood, "no-field"), "Response missing 'collection' field"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.result.ok()) << c.label;
    EXPECT_EQ(c.result.error(), c.error) << c.label;
  }
}

// id_name_records drops items whose id or name is not text. A third member that is missing or not
// text becomes null, as for w2 and w3.
TEST_F(PostmanApiTest, ListsKeepGoodItemsInOrderAndNullForOddThirdMembers) {
  auto workspaces = list_workspaces(host(), kGood);
  ASSERT_TRUE(workspaces.ok()) << workspaces.error();
  EXPECT_EQ(workspaces.value(),
            R"([{"id":"w1","name":"My Workspace","type":"personal"},{"id":"w2","name":"Team Space","type":null},)"
            R"({"id":"w3","name":"Shared","type":null}])");
  auto collections = list_collections(host(), kGood, "w1");
  ASSERT_TRUE(collections.ok()) << collections.error();
  EXPECT_EQ(collections.value(),
            R"([{"id":"c1","name":"Users API","uid":"123-c1"},{"id":"c2","name":"Plain","uid":null}])");
  // With no list in the answer, id_name_records returns its bare "[" plus "]".
  auto none = list_collections(host(), kGood, "empty");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none.value(), "[]");
}

// Environment requests follow the workspace's id order, one at a time. A numeric id is skipped
// because string_member accepts only text.
TEST_F(PostmanApiTest, EnvironmentsSkipFailuresAndKeepIdOrder) {
  auto r = list_environments(host(), kGood, "w1");
  ASSERT_TRUE(r.ok()) << r.error();
  // e-missing (no member), e-notjson (not JSON) and the numeric id are
  // left out; e-404 counts, its body carries an environment.
  EXPECT_EQ(r.value(),
            R"([{"id":"e1","name":"Dev","values":[{"enabled":true,"key":"host","value":"dev.example.com"}]},)"
            R"({"id":"e-404","name":"Kept anyway","values":[]},{"id":"e2","name":"Prod","values":[]}])");
  auto empty = list_environments(host(), kGood, "empty");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value(), "[]");
}

TEST_F(PostmanApiTest, CollectionComesBackAsSortedText) {
  auto r = get_collection(host(), kGood, "123-c1");
  ASSERT_TRUE(r.ok()) << r.error();
  // "info" comes first because the collection object is written with its members sorted by key.
  EXPECT_TRUE(r->starts_with(R"({"info":{"name":"Users API",)")) << r.value();
  auto bad = get_collection(host(), kGood, "not-json");
  ASSERT_FALSE(bad.ok());
  // fetch prefixes parse failures with "error decoding response body: ".
  EXPECT_TRUE(bad.error().starts_with("error decoding response body: ")) << bad.error();
}

// encode_segment writes every byte but letters, digits, "-", "_" and "~" as %XX, so "." becomes
// %2E and ".." cannot climb out of the route.
TEST_F(PostmanApiTest, IdentifiersStayOneSegment) {
  (void)get_collection(host(), kGood, "../me?x=1#f");
  (void)list_collections(host(), kGood, "..");
  const json log = seen();
  std::vector<std::string> paths;
  for (const auto& e : log) paths.push_back(e["path"]);
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/collections/%2E%2E%2Fme%3Fx%3D1%23f"), paths.end());
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/workspaces/%2E%2E"), paths.end());
  EXPECT_EQ(std::find(paths.begin(), paths.end(), "/me?x=1"), paths.end());
}

// A same-origin redirect is followed and ends in success. An off-origin 302 is returned as the
// answer, which is not a 2xx, so verify_key reports it as an invalid key.
TEST_F(PostmanApiTest, RedirectsAreFollowedOnlyOnTheApiHost) {
  auto same = verify_key(host("/same"), kGood);
  ASSERT_TRUE(same.ok()) << same.error();
  // Off the host the redirect is the answer: nothing is sent elsewhere.
  auto away = verify_key(host("/away"), kGood);
  ASSERT_FALSE(away.ok());
  EXPECT_EQ(away.error(), "Invalid API key (status 302 Found)");
}

TEST_F(PostmanApiTest, KeysThatWouldBreakTheHeaderAreRefusedBeforeSending) {
  const size_t before = seen().size();
  for (const std::string& key : {std::string("PMAK-good\r\nX-Other: 1"), std::string("PMAK\n"),
                                std::string("PMAK-good\0x", 11)}) {
    auto r = verify_key(host(), key);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Network error: the API key holds a line break or a NUL character");
    EXPECT_EQ(r.error().find("PMAK"), std::string::npos);
  }
  EXPECT_EQ(seen().size(), before);
}

TEST_F(PostmanApiTest, TheKeyTravelsUnchangedInItsHeader) {
  (void)verify_key(host(), kGood);
  const json log = seen();
  ASSERT_FALSE(log.empty());
  // log.back() is the most recent request, the one verify_key just made.
  EXPECT_EQ(log.back()["path"], "/me");
  EXPECT_EQ(log.back()["key"], kGood);
}

TEST_F(PostmanApiTest, AnswersLargerThanTheLimitFailClearly) {
  ApiHost small = host();
  // 8 << 10 is 8192, a whole number of KiB, so size_text writes "8 KiB". The limit of 16 below is
  // not a multiple of 1024 and comes out as "16 bytes".
  small.max_answer_bytes = 8 << 10;
  auto collection = get_collection(small, kGood, "big");
  ASSERT_FALSE(collection.ok());
  EXPECT_EQ(collection.error(), "response body larger than 8 KiB");
  auto verified = verify_key(ApiHost{small.base, "", 16}, kGood);
  ASSERT_FALSE(verified.ok());
  // verify_key puts its own prefix before body_error instead of returning it bare.
  EXPECT_EQ(verified.error(), "Failed to parse response: response body larger than 16 bytes");
  // A status failure keeps its own message, and an environment past the
  // limit is left out like any other that cannot be read.
  auto refused = list_workspaces(ApiHost{small.base, "", 16}, "PMAK-wrong");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Failed to list workspaces (status 401 Unauthorized)");
  auto environments = list_environments(small, kGood, "big");
  ASSERT_TRUE(environments.ok()) << environments.error();
  // Under the 8 KiB limit the oversized environment has a body_error and is skipped, leaving only
  // Dev.
  EXPECT_EQ(json::parse(environments.value()).size(), 1u) << environments.value();
  EXPECT_EQ(json::parse(environments.value())[0]["name"], "Dev");

  // Untouched, the limit is the 256 MiB default, and the same "big" collection passes well beyond
  // 64 KiB.
  EXPECT_EQ(host().max_answer_bytes, kMaxAnswerBytes);
  auto whole = get_collection(host(), kGood, "big");
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_GT(whole.value().size(), 65536u);
}

TEST(PostmanApiHost, PlainHttpOnlyForALoopbackHost) {
  // Decided by the parsed host: a numeric address in 127.0.0.0/8, the name
  // localhost, or ::1; a name that merely starts like one is not loopback.
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:8080", true},
      {"http://127.255.10.2", true},
      {"http://localhost:3000", true},
      {"http://LOCALHOST", true},
      {"http://[::1]:8080", true},
      {"http://127.attacker.invalid", false},
      {"http://127.0.0.1.attacker.invalid", false},
      {"http://localhost.attacker.invalid", false},
      {"http://128.0.0.1", false},
      {"http://10.0.0.1", false},
      {"http://[::2]", false},
      {"http://[::ffff:8.8.8.8]", false},
  };
  for (const auto& [value, usable] : cases) {
    const ApiHost h = api_host_from_setting(value);
    EXPECT_EQ(h.error.empty(), usable) << value << ": " << h.error;
  }
}

TEST(PostmanApiHost, PeersWithoutATrustedCertificateAreRefused) {
  const auto python = http::testing::find_python();
  if (!python) GTEST_SKIP() << "python3 is needed for the TLS server";
  auto tls = LoopbackServer::start(*python, TAVELIN_SOURCE_DIR, "tls_server.py");
  // Here a start failure is asserted, not skipped, for the same reason as in SetUp.
  ASSERT_TRUE(tls.ok()) << "the TLS server did not start: " << tls.error();
  const std::string base = "https://127.0.0.1:" + std::to_string(tls.value()->port());
  auto r = verify_key(api_host_from_setting(base.c_str()), kGood);
  ASSERT_FALSE(r.ok());
  // Peer verification is always on, so the handshake fails and no answer head arrives, which get
  // reports as a network error.
  EXPECT_TRUE(r.error().starts_with("Network error: ")) << r.error();
}

TEST(PostmanApiHost, SettingsAreCheckedBeforeUse) {
  struct Case {
    const char* value;
    const char* base;
    bool usable;
  };
  // Trailing slashes are stripped, and base is kept even when the setting is refused.
  const Case cases[] = {
      {nullptr, "https://api.getpostman.com", true},
      {"", "https://api.getpostman.com", true},
      {"https://proxy.example.com/postman/", "https://proxy.example.com/postman", true},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080", true},
      {"http://api.getpostman.com", "http://api.getpostman.com", false},
      {"ftp://127.0.0.1", "ftp://127.0.0.1", false},
      {"https://api.example.com/?x=1", "https://api.example.com/?x=1", false},
  };
  for (const Case& c : cases) {
    const ApiHost h = api_host_from_setting(c.value);
    EXPECT_EQ(h.base, c.base) << (c.value ? c.value : "(none)");
    EXPECT_EQ(h.error.empty(), c.usable) << (c.value ? c.value : "(none)") << ": " << h.error;
  }
  // An ApiHost with error set makes Client::open fail before any connection is attempted.
  auto r = verify_key(api_host_from_setting("http://api.getpostman.com"), kGood);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("Network error: ")) << r.error();
}

TEST(PostmanApiHost, ConnectionFailuresAreNetworkErrors) {
  // With no answer head, get returns "Network error: " followed by libcurl's description.
  auto r = list_workspaces(api_host_from_setting("http://127.0.0.1:1"), kGood);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("Network error: ")) << r.error();
}

}  // namespace
}  // namespace tavelin::postman
