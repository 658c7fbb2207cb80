// Matching and answering of the command router, without a store.
#include "app/router.h"
#include "app/router_test_support.h"

#include <gtest/gtest.h>

#include "base/temp_dir.h"

#include "base/args.h"

namespace tavelin {
namespace {

// A store in a temporary directory, shared by the cases of this binary;
// the directory goes at exit, after the store that lives in it.
std::shared_ptr<db::Database> test_store() {
  static testing::TempDir dir;
  static std::shared_ptr<db::Database> store = [] {
    auto opened = db::Database::New(dir.file("tavelin.db"));
    EXPECT_TRUE(opened.ok());
    return std::shared_ptr<db::Database>(std::move(opened).value());
  }();
  return store;
}

std::string run(const std::string& name, const char* args, bool with_store = true) {
  CommandRouter router([with_store] { return with_store ? test_store() : std::shared_ptr<db::Database>(); });
  shell::Call call;
  call.name = name;
  // Without arguments the call carries a bytes payload.
  if (args) call.args = args::parse_text(name, args).value();
  return testing::run_in_place(router, std::move(call))->tagged();
}

TEST(Router, MatchesNamesExactly) {
  for (const char* name : {"list_workspaces", "execute_request", "stream_ai_chat", "postman_list_environments",
                           "get_ai_api_key", "set_ai_api_key", "ai_api_key_store_lasting"}) {
    EXPECT_TRUE(CommandRouter::knows(name)) << name;
  }
  for (const char* name : {"List_workspaces", "list_workspaces ", "list", "", "plugin:shell|open",
                           "postman_list_environments_x"}) {
    EXPECT_FALSE(CommandRouter::knows(name)) << name;
  }
  CommandRouter router([] { return std::shared_ptr<db::Database>(); });
  shell::Call unknown;
  unknown.name = "nope_nope_nope";
  EXPECT_FALSE(router.handle(std::move(unknown)));
}

TEST(Router, ArgumentsAreDecodedBeforeTheStoreIsNeeded) {
  struct Case {
    const char* name;
    const char* args;
    const char* want;
  } cases[] = {
      {"list_requests", R"({"workspaceId":"w","collectionId":5})",
       "err:invalid args `collectionId` for command `list_requests`: invalid type: integer `5`, expected a string"},
      {"create_workspace", "{}",
       "err:invalid args `name` for command `create_workspace`: command create_workspace missing required key name"},
      {"create_request", R"({"method":"GET"})",
       "err:invalid args `workspaceId` for command `create_request`: command create_request missing required key "
       "workspaceId"},
      {"list_history", R"({"workspaceId":"w","limit":-1})",
       "err:invalid args `limit` for command `list_history`: invalid value: integer `-1`, expected u32"},
      {"move_collection", R"({"id":"c","parentId":null,"sortOrder":3.0})",
       "err:invalid args `sortOrder` for command `move_collection`: invalid type: floating point `3`, expected i64"},
      // Whole numbers beyond 64 bits are integers as written, not rounded floating values.
      {"list_history", R"({"workspaceId":"w","limit":99999999999999999999})",
       "err:invalid args `limit` for command `list_history`: invalid value: integer `99999999999999999999`, "
       "expected u32"},
      {"move_collection", R"({"id":"c","parentId":null,"sortOrder":-99999999999999999999})",
       "err:invalid args `sortOrder` for command `move_collection`: invalid value: integer "
       "`-99999999999999999999`, expected i64"},
      {"list_requests", R"({"workspaceId":"w","collectionId":18446744073709551616})",
       "err:invalid args `collectionId` for command `list_requests`: invalid type: integer `18446744073709551616`, "
       "expected a string"},
      {"move_collection", R"({"id":"c","parentId":null,"sortOrder":1e20})",
       "err:invalid args `sortOrder` for command `move_collection`: invalid type: floating point `1e+20`, expected "
       "i64"},
      {"update_request", R"({"id":"r","data":[1,2,3]})",
       "err:invalid args `data` for command `update_request`: invalid type: integer `1`, expected a string"},
      {"update_request", R"({"id":"r","data":["a","b","c"]})",
       "err:invalid args `data` for command `update_request`: invalid length 3, expected struct UpdateRequestData "
       "with 11 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.name, c.args), c.want) << c.name << " " << c.args;
}

TEST(Router, BytesPayloadAndMissingStore) {
  EXPECT_EQ(run("create_workspace", nullptr),
            "err:invalid args `name` for command `create_workspace`: command create_workspace expected a value for "
            "key name but the IPC call used a bytes payload");
  // Commands without arguments never look at them; without a registered
  // store they name the key "db".
  const std::string answer = run("list_workspaces", R"([1,2,3])", /*with_store=*/false);
  EXPECT_NE(answer.find("`db`"), std::string::npos) << answer;
  EXPECT_NE(answer.find("list_workspaces"), std::string::npos) << answer;
}

// Runs one call through `router` and answers what came back: the answer,
// and the channel messages when the call carried a channel.
struct Outcome {
  std::string answer;
  std::vector<std::string> messages;
};

Outcome call_with(const CommandRouter& router, const std::string& name, const std::string& args) {
  struct Recorder : shell::Channel {
    std::vector<std::string>* into;
    void send(std::string json) override { into->push_back(std::move(json)); }
  };
  Outcome out;
  shell::Call call;
  call.name = name;
  call.args = shell::Json::parse(args);
  call.channel = [&out](const shell::Json& handle, std::string& error) -> std::shared_ptr<shell::Channel> {
    if (handle != "__CHANNEL__:1") {
      error = "invalid channel handle";
      return nullptr;
    }
    auto channel = std::make_shared<Recorder>();
    channel->into = &out.messages;
    return channel;
  };
  out.answer = testing::run_in_place(router, std::move(call))->tagged();
  return out;
}

TEST(Router, TheAssistantKeyLivesInTheCredentialStoreItWasGiven) {
  auto credentials = std::make_shared<MemoryCredentialStore>();
  CommandRouter router([] { return std::shared_ptr<db::Database>(); }, credentials);
  EXPECT_EQ(call_with(router, "get_ai_api_key", "{}").answer, "ok:null");
  EXPECT_EQ(call_with(router, "set_ai_api_key", R"({"key":"sk-ant-\"quoted\""})").answer, "ok:null");
  EXPECT_EQ(call_with(router, "get_ai_api_key", "{}").answer, R"(ok:"sk-ant-\"quoted\"")");
  EXPECT_TRUE(credentials->get("assistant-api-key").value().has_value());
  EXPECT_EQ(call_with(router, "set_ai_api_key", R"({"key":""})").answer, "ok:null");
  EXPECT_EQ(call_with(router, "get_ai_api_key", "{}").answer, "ok:null");
  EXPECT_EQ(call_with(router, "set_ai_api_key", R"({"key":5})").answer,
            "err:invalid args `key` for command `set_ai_api_key`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(call_with(router, "set_ai_api_key", "{}").answer,
            "err:invalid args `key` for command `set_ai_api_key`: command set_ai_api_key missing required key key");
}

TEST(Router, TellsWhetherTheKeyStoreOutlastsTheProgram) {
  CommandRouter in_memory([] { return std::shared_ptr<db::Database>(); }, std::make_shared<MemoryCredentialStore>());
  EXPECT_EQ(call_with(in_memory, "ai_api_key_store_lasting", "{}").answer, "ok:false");
  // The platform's store, as far as this command sees it.
  struct Lasting final : CredentialStore {
    MemoryCredentialStore memory;
    Result<std::optional<std::string>> get(std::string_view key) override { return memory.get(key); }
    Status set(std::string_view key, std::string_view secret) override { return memory.set(key, secret); }
    Status remove(std::string_view key) override { return memory.remove(key); }
    bool lasting() const override { return true; }
  };
  CommandRouter lasting([] { return std::shared_ptr<db::Database>(); }, std::make_shared<Lasting>());
  EXPECT_EQ(call_with(lasting, "ai_api_key_store_lasting", "{}").answer, "ok:true");
}

TEST(Router, StreamAiChatChecksItsChannelAndArgumentsBeforeSending) {
  // Nothing listens at the endpoint: a call that got as far as sending
  // would fail with "Request failed", never with these texts.
  assistant::RelayOptions relay{"http://127.0.0.1:1/v1/messages"};
  CommandRouter router([] { return std::shared_ptr<db::Database>(); }, std::make_shared<MemoryCredentialStore>(), relay);
  struct Case {
    const char* args;
    const char* want;
  } cases[] = {
      {R"({"apiKey":"k","body":"{}"})",
       "err:invalid args `onEvent` for command `stream_ai_chat`: command stream_ai_chat missing required key onEvent"},
      {R"({"onEvent":"__CHANNEL__:9","apiKey":"k","body":"{}"})", "err:invalid channel handle"},
      {R"({"onEvent":"__CHANNEL__:1","apiKey":"k","body":{}})",
       "err:invalid args `body` for command `stream_ai_chat`: invalid type: map, expected a string"},
      {R"({"onEvent":"__CHANNEL__:1","apiKey":"sk-ant-secret\r\n","body":"{}"})",
       "err:Request failed: the API key is not a valid header value (it holds a line break or another control "
       "character)"},
  };
  for (const auto& c : cases) {
    const Outcome got = call_with(router, "stream_ai_chat", c.args);
    EXPECT_EQ(got.answer, c.want) << c.args;
    EXPECT_TRUE(got.messages.empty()) << c.args;
  }
  const Outcome refused = call_with(router, "stream_ai_chat", R"({"onEvent":"__CHANNEL__:1","apiKey":"k","body":"{}"})");
  EXPECT_TRUE(refused.answer.starts_with("err:Request failed: ")) << refused.answer;
}

}  // namespace
}  // namespace tavelin
