// The command table and the dispatch around it.
//
// Arguments are decoded inside each handler, in the order of the command
// surface, so the first failing argument decides the rejection. Handlers
// return the JSON text of the result or an error text.
#include "app/router.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "assistant/api_key.h"
#include "assistant/relay.h"
#include "base/json_writer.h"
#include "base/utf8.h"
#include "base/tasks.h"
#include "http/executor.h"
#include "postman/api.h"
#include "postman/app_data.h"
#include "postman/export_files.h"
#include "store/import_commands.h"
#include "store/store_commands.h"
#include "sync/sync_commands.h"

namespace tavelin {
namespace {

using args::Arguments;
using store::Json;
namespace cmd = store;

// kStore: the store commands, one at a time in arrival order, on the
// router's store thread (the window's main loop only queues them); kTask:
// a detached task each.
enum class Thread { kStore, kTask };

struct Context {
  const Arguments& a;
  db::Database* db;  // set for commands that receive the store
  const shell::Call& call;
  CredentialStore& credentials;  // where secrets are kept
  const assistant::RelayOptions& relay;
  HeldBodies& held;  // the window's response bodies
};

using Handler = Result<Json> (*)(const Context&);

struct CommandSpec {
  std::string_view name;
  Thread thread;
  bool store;
  Handler run;
};

// A command result that is text, answered as a JSON string.
Result<Json> as_text(Result<std::string> text) {
  if (!text.ok()) return std::move(text).take_error();
  Json out;
  out.reserve(text.value().size() + text.value().size() / 8 + 2);
  append_json_string(out, text.value());
  return out;
}

// The Postman API host: the setting's value at the time of the call, the
// public host when it is not set.
postman::ApiHost postman_api() { return postman::api_host_from_setting(std::getenv(postman::kApiBaseVariable)); }

template <class T, class Read>
auto list_of(Read read) {
  return [read](const args::Json& v) { return args::decode_list<T>(v, read); };
}

// The sync session a cycle's command belongs to (`generation`, optional).
Result<std::optional<uint64_t>> sync_generation(const Context& c) {
  TRY_ASSIGN(auto generation, c.a.u32_or_null("generation"));
  if (!generation) return std::optional<uint64_t>();
  return std::optional<uint64_t>(*generation);
}


// clang-format off
constexpr CommandSpec kCommands[] = {
  // ---- Local store: the router's store thread, in arrival order ----
  {"list_workspaces", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     return cmd::list_workspaces(*c.db); }},
  {"create_workspace", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto name, c.a.text("name"));
     return cmd::create_workspace(*c.db, name); }},
  {"update_workspace", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto id, c.a.text("id"));
     TRY_ASSIGN(auto name, c.a.text("name"));
     return cmd::update_workspace(*c.db, id, name); }},
  {"delete_workspace", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto id, c.a.text("id"));
     return cmd::delete_workspace(*c.db, id); }},
  {"list_collections", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto ws, c.a.text("workspaceId"));
     return cmd::list_collections(*c.db, ws); }},
  {"create_collection", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto ws, c.a.text("workspaceId"));
     TRY_ASSIGN(auto name, c.a.text("name"));
     TRY_ASSIGN(auto parent, c.a.text_or_null("parentId"));
     return cmd::create_collection(*c.db, ws, name, parent); }},
  {"update_collection", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto id, c.a.text("id"));
     TRY_ASSIGN(auto data, c.a.record("data", cmd::read_update_collection_data));
     return cmd::update_collection(*c.db, id, data); }},
  {"delete_collection", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto id, c.a.text("id"));
     return cmd::delete_collection(*c.db, id); }},
  {"move_collection", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto id, c.a.text("id"));
     TRY_ASSIGN(auto parent, c.a.text_or_null("parentId"));
     TRY_ASSIGN(auto order, c.a.i64("sortOrder"));
     return cmd::move_collection(*c.db, id, parent, order); }},
  {"reorder_collections", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto items, c.a.record("items", list_of<cmd::ReorderItem>(cmd::read_reorder_item)));
     return cmd::reorder_collections(*c.db, items); }},
  {"list_requests", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto ws, c.a.text("workspaceId"));
     TRY_ASSIGN(auto col, c.a.text_or_null("collectionId"));
     return cmd::list_requests(*c.db, ws, col); }},
  {"create_request", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto ws, c.a.text("workspaceId"));
     TRY_ASSIGN(auto col, c.a.text_or_null("collectionId"));
     TRY_ASSIGN(auto name, c.a.text("name"));
     TRY_ASSIGN(auto method, c.a.text("method"));
     return cmd::create_request(*c.db, ws, col, name, method); }},
  {"get_request", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto id, c.a.text("id"));
     return cmd::get_request(*c.db, id); }},
  {"update_request", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto id, c.a.text("id"));
     TRY_ASSIGN(auto data, c.a.record("data", cmd::read_update_request_data));
     return cmd::update_request(*c.db, id, data); }},
  {"delete_request", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto id, c.a.text("id"));
     return cmd::delete_request(*c.db, id); }},
  {"duplicate_request", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto id, c.a.text("id"));
     return cmd::duplicate_request(*c.db, id); }},
  {"reorder_requests", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto items, c.a.record("items", list_of<cmd::ReorderItem>(cmd::read_reorder_item)));
     return cmd::reorder_requests(*c.db, items); }},
  {"list_environments", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto ws, c.a.text("workspaceId"));
     return cmd::list_environments(*c.db, ws); }},
  {"create_environment", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto ws, c.a.text("workspaceId"));
     TRY_ASSIGN(auto name, c.a.text("name"));
     return cmd::create_environment(*c.db, ws, name); }},
  {"update_environment", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto id, c.a.text("id"));
     TRY_ASSIGN(auto name, c.a.text("name"));
     TRY_ASSIGN(auto vars, c.a.text("variables"));
     return cmd::update_environment(*c.db, id, name, vars); }},
  {"delete_environment", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto id, c.a.text("id"));
     return cmd::delete_environment(*c.db, id); }},
  {"set_active_environment", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto ws, c.a.text("workspaceId"));
     TRY_ASSIGN(auto env, c.a.text_or_null("environmentId"));
     return cmd::set_active_environment(*c.db, ws, env); }},
  {"get_active_environment", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto ws, c.a.text("workspaceId"));
     return cmd::get_active_environment(*c.db, ws); }},
  {"list_history", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto ws, c.a.text("workspaceId"));
     TRY_ASSIGN(auto limit, c.a.u32_or_null("limit"));
     return cmd::list_history(*c.db, ws, limit); }},
  {"add_history_entry", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto data, c.a.record("data", cmd::read_add_history_data));
     return cmd::add_history_entry(*c.db, data); }},
  {"clear_history", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto ws, c.a.text("workspaceId"));
     return cmd::clear_history(*c.db, ws); }},
  {"list_response_schemas", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto req, c.a.text("requestId"));
     return cmd::list_response_schemas(*c.db, req); }},
  {"create_response_schema", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto data, c.a.record("data", cmd::read_create_response_schema_data));
     return cmd::create_response_schema(*c.db, data); }},
  {"update_response_schema", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto id, c.a.text("id"));
     TRY_ASSIGN(auto data, c.a.record("data", cmd::read_update_response_schema_data));
     return cmd::update_response_schema(*c.db, id, data); }},
  {"delete_response_schema", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto id, c.a.text("id"));
     return cmd::delete_response_schema(*c.db, id); }},
  {"list_error_templates", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto ws, c.a.text("workspaceId"));
     return cmd::list_error_templates(*c.db, ws); }},
  {"create_error_template", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto data, c.a.record("data", cmd::read_create_error_template_data));
     return cmd::create_error_template(*c.db, data); }},
  {"update_error_template", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto id, c.a.text("id"));
     TRY_ASSIGN(auto data, c.a.record("data", cmd::read_update_error_template_data));
     return cmd::update_error_template(*c.db, id, data); }},
  {"delete_error_template", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto id, c.a.text("id"));
     return cmd::delete_error_template(*c.db, id); }},

  // ---- The window's own store commands, for bodies of many megabytes ----
  {"list_history_heads", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto ws, c.a.text("workspaceId"));
     TRY_ASSIGN(auto limit, c.a.u32_or_null("limit"));
     return cmd::list_history_heads(*c.db, ws, limit); }},
  {"get_history_body", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto id, c.a.text("id"));
     return cmd::get_history_body(*c.db, id); }},
  {"record_history_entry", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto data, c.a.record("data", cmd::read_add_history_data));
     // A body the window holds already is named, not uploaded again.
     TRY_ASSIGN(auto handle, c.a.text_or_null("bodyHandle"));
     // With headsLimit the answer is the workspace's list of heads after
     // the write, as list_history_heads answers it, in the same call;
     // without it the answer stays null.
     TRY_ASSIGN(auto heads, c.a.u32_or_null("headsLimit"));
     if (!handle) {
       TRY_ASSIGN(auto written, cmd::record_history_entry(*c.db, data));
       if (!heads) return written;
     } else {
       TRY_ASSIGN(auto body, c.held.get(*handle));
       // History keeps text: the bytes of a binary body as the page reads them.
       const std::string repaired = utf8::valid(*body) ? std::string() : repair_utf8(*body);
       const std::string_view kept = utf8::valid(*body) ? std::string_view(*body) : std::string_view(repaired);
       TRY_ASSIGN(auto written, cmd::record_history_entry(*c.db, data, kept));
       if (!heads) return written;
     }
     return cmd::list_history_heads(*c.db, data.workspace_id, heads); }},
  {"hold_history_body", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto id, c.a.text("id"));
     TRY_ASSIGN(auto body, cmd::read_history_body(*c.db, id));
     if (!body || body->empty()) return Json("null");
     Json out;
     append_json_string(out, c.held.hold(std::move(*body)));
     return out; }},

  // The window's own import: one batch, one transaction.
  {"store_import", Thread::kStore, true, [](const Context& c) -> Result<Json> {
     // With `newWorkspace` the batch makes its own workspace, and
     // `workspaceId` is not read.
     TRY_ASSIGN(auto new_workspace, c.a.text_or_null("newWorkspace"));
     std::string ws;
     if (!new_workspace) {
       TRY_ASSIGN(ws, c.a.text("workspaceId"));
     }
     TRY_ASSIGN(auto collections, c.a.record("collections", cmd::read_import_collections));
     TRY_ASSIGN(auto environments, c.a.record("environment", cmd::read_import_environments));
     return cmd::store_import(*c.db, ws, collections, environments, new_workspace); }},

  // ---- Tasks on worker threads ----
  {"execute_request", Thread::kTask, false, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto config, c.a.record("config", http::read_request_config));
     TRY_ASSIGN(auto response, http::execute_request(config));
     return http::write_request_response(std::move(response)); }},
  // The window's own send: as execute_request, with the body held here for
  // the page to read through the private scheme.
  {"execute_request_head", Thread::kTask, false, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto config, c.a.record("config", http::read_request_config));
     config.keep_binary = true;
     TRY_ASSIGN(auto response, http::execute_request(config));
     std::optional<std::string> handle;
     // A binary body is held as its bytes, for the viewer to show as an
     // image or by its size; a text body as UTF-8.
     const std::string binary = http::binary_content_type(response);
     if (!response.body.empty()) {
       std::string body = std::move(response.body);
       if (binary.empty() && !utf8::valid(body)) body = repair_utf8(body);
       handle = c.held.hold(std::move(body));
     }
     return http::write_request_head(response, handle, binary); }},
  {"postman_verify_key", Thread::kTask, false, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto key, c.a.text("apiKey"));
     return postman::verify_key(postman_api(), key); }},
  {"postman_list_workspaces", Thread::kTask, false, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto key, c.a.text("apiKey"));
     return postman::list_workspaces(postman_api(), key); }},
  {"postman_list_collections", Thread::kTask, false, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto key, c.a.text("apiKey"));
     TRY_ASSIGN(auto ws, c.a.text("workspaceId"));
     return postman::list_collections(postman_api(), key, ws); }},
  {"postman_list_environments", Thread::kTask, false, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto key, c.a.text("apiKey"));
     TRY_ASSIGN(auto ws, c.a.text("workspaceId"));
     return as_text(postman::list_environments(postman_api(), key, ws)); }},
  {"postman_get_collection", Thread::kTask, false, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto key, c.a.text("apiKey"));
     TRY_ASSIGN(auto id, c.a.text("collectionId"));
     return as_text(postman::get_collection(postman_api(), key, id)); }},
  {"scan_postman_files", Thread::kTask, false, [](const Context& c) -> Result<Json> {
     return postman::scan_postman_files(); }},
  {"read_file_contents", Thread::kTask, false, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto path, c.a.text("path"));
     return as_text(postman::read_file_contents(path)); }},
  {"extract_postman_app_data", Thread::kTask, false, [](const Context& c) -> Result<Json> {
     return as_text(postman::extract_app_data(std::getenv("HOME"))); }},
  // The window's own extraction: the same text, held here for the page's
  // import worker to read as bytes through the private scheme, so that an
  // answer of many megabytes never crosses the page's thread.
  {"hold_postman_app_data", Thread::kTask, false, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto text, postman::extract_app_data(std::getenv("HOME")));
     const size_t bytes = text.size();
     Json out = "{\"handle\":";
     append_json_string(out, c.held.hold(std::move(text), HeldBodies::Viewed::kNo));
     return out + ",\"bytes\":" + std::to_string(bytes) + "}"; }},
  {"get_api_url", Thread::kTask, true, [](const Context& c) -> Result<Json> {
     return sync::get_api_url(*c.db); }},
  {"set_api_url", Thread::kTask, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto url, c.a.text("url"));
     return sync::set_api_url(*c.db, url); }},
  {"get_auth_token", Thread::kTask, true, [](const Context& c) -> Result<Json> {
     return sync::get_auth_token(*c.db, c.credentials); }},
  {"set_auth_token", Thread::kTask, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto token, c.a.text("token"));
     return sync::set_auth_token(*c.db, c.credentials, token); }},
  {"clear_auth_token", Thread::kTask, true, [](const Context& c) -> Result<Json> {
     return sync::clear_auth_token(*c.db, c.credentials); }},
  {"get_device_id", Thread::kTask, true, [](const Context& c) -> Result<Json> {
     return sync::get_device_id(*c.db); }},
  {"get_sync_status", Thread::kTask, true, [](const Context& c) -> Result<Json> {
     return sync::get_sync_status(*c.db); }},
  {"get_sync_conflicts", Thread::kTask, true, [](const Context& c) -> Result<Json> {
     return sync::get_sync_conflicts(*c.db); }},
  {"resolve_sync_conflict", Thread::kTask, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto conflict, c.a.text("conflictId"));
     TRY_ASSIGN(auto resolution, c.a.text("resolution"));
     return sync::resolve_sync_conflict(*c.db, conflict, resolution); }},
  {"get_pending_operations", Thread::kTask, true, [](const Context& c) -> Result<Json> {
     return sync::get_pending_operations(*c.db); }},
  {"mark_operations_synced", Thread::kTask, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto ops, c.a.record("operations", sync::read_sync_operations));
     return sync::mark_operations_synced(*c.db, ops); }},
  {"apply_remote_sync", Thread::kTask, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto ops, c.a.record("operations", sync::read_sync_operations));
     return sync::apply_remote_sync(*c.db, ops); }},
  // The sync cycle's text forms of the three above (see sync_commands.h).
  {"get_push_batches", Thread::kTask, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto generation, sync_generation(c));
     return sync::get_push_batches(*c.db, sync::kPushBatchSize, generation); }},
  // The numbers of kept batches under `handle`; or one push body, or
  // several as `bodies`.
  {"mark_pushed_batch", Thread::kTask, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto handle, c.a.text_or_null("handle"));
     if (handle) {
       TRY_ASSIGN(auto generation, sync_generation(c));
       TRY_ASSIGN(auto numbers, c.a.record("batches", list_of<int64_t>([](const args::Json& v) -> Result<int64_t> {
         if (!v.is_number_integer()) return err(args::type_error(v, "an integer"));
         return v.get<int64_t>();
       })));
       return sync::mark_kept_batches(*c.db, *handle, numbers, generation);
     }
     TRY_ASSIGN(auto body, c.a.text_or_null("body"));
     if (body) return sync::mark_pushed_batch(*c.db, *body);
     TRY_ASSIGN(auto bodies, c.a.record("bodies", list_of<std::string>([](const args::Json& v) -> Result<std::string> {
       if (!v.is_string()) return err(args::type_error(v, "a string"));
       return v.get<std::string>();
     })));
     return sync::mark_pushed_batches(*c.db, bodies); }},
  // The answer as `answer`, or staged in parts under `pullId`.
  {"apply_pulled_answer", Thread::kTask, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto staged, c.a.text_or_null("pullId"));
     TRY_ASSIGN(auto generation, sync_generation(c));
     std::optional<int64_t> next_since;
     if (c.a.required("nextSince").ok()) {
       TRY_ASSIGN(auto since, c.a.i64("nextSince"));
       next_since = since;
     }
     if (staged) {
       TRY_ASSIGN(auto pulled_at, c.a.i64("pulledAt"));
       return sync::apply_staged_answer(*c.db, *staged, pulled_at, generation, next_since);
     }
     TRY_ASSIGN(auto answer, c.a.text("answer"));
     TRY_ASSIGN(auto pulled_at, c.a.i64("pulledAt"));
     return sync::apply_pulled_answer(*c.db, answer, pulled_at, generation, next_since); }},
  {"release_push_batches", Thread::kTask, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto handle, c.a.text("handle"));
     return sync::release_push_batches(*c.db, handle); }},
  {"discard_pulled_answer", Thread::kTask, false, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto id, c.a.text("pullId"));
     return sync::discard_pulled_answer(id); }},
  {"stage_pulled_part", Thread::kTask, false, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto id, c.a.text("pullId"));
     TRY_ASSIGN(auto part, c.a.text("part"));
     return sync::stage_pulled_part(id, part); }},
  {"get_pull_since", Thread::kTask, true, [](const Context& c) -> Result<Json> {
     return sync::get_pull_since(*c.db); }},
  {"begin_account_sync", Thread::kTask, true, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto account, c.a.text("accountId"));
     return sync::begin_account_sync(*c.db, account); }},
  {"stream_ai_chat", Thread::kTask, false, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(const args::Json* handle, c.a.required("onEvent"));
     std::string error;
     auto channel = c.call.channel ? c.call.channel(*handle, error) : nullptr;
     if (!channel) return err(error.empty() ? "invalid channel" : error);
     TRY_ASSIGN(auto key, c.a.text("apiKey"));
     TRY_ASSIGN(auto body, c.a.text("body"));
     // A message the page no longer takes is dropped; the relay reads on.
     const auto send = [&channel](std::string message) { channel->send(std::move(message)); };
     TRY(assistant::stream_ai_chat(key, body, send, c.relay));
     return Json("null"); }},

  // ---- The assistant's key in the credential store (tasks: the store may block) ----
  {"get_ai_api_key", Thread::kTask, false, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto key, assistant::get_api_key(c.credentials));
     if (!key) return Json("null");
     Json out;
     append_json_string(out, *key);
     return out; }},
  {"set_ai_api_key", Thread::kTask, false, [](const Context& c) -> Result<Json> {
     TRY_ASSIGN(auto key, c.a.text("key"));
     TRY(assistant::set_api_key(c.credentials, key));
     return Json("null"); }},
  // Whether a key stored now outlasts the program (false once the store
  // has fallen back to memory): an earlier copy may be dropped only then.
  {"ai_api_key_store_lasting", Thread::kTask, false, [](const Context& c) -> Result<Json> {
     return Json(c.credentials.lasting() ? "true" : "false"); }},
};
// clang-format on

constexpr size_t kCommandCount = std::size(kCommands);
// The 56 commands of the command surface, the window's own send, history,
// import and desktop-store commands, the assistant's three key commands, the
// sync cycle's text forms (with the staging of a large pull answer, and the
// release of kept push batches and of a staged answer) and its account
// check.
constexpr size_t kWindowCommands = 7;
constexpr size_t kKeyCommands = 3;
constexpr size_t kSyncCycleCommands = 8;
static_assert(kCommandCount == 56 + kWindowCommands + kKeyCommands + kSyncCycleCommands, "the command surface has 56 commands");

// Index of the table sorted by name, built once; a duplicate name is a
// programming error caught at start-up.
struct Index {
  std::array<const CommandSpec*, kCommandCount> sorted{};
  Index() {
    for (size_t i = 0; i < kCommandCount; ++i) sorted[i] = &kCommands[i];
    std::sort(sorted.begin(), sorted.end(), [](auto* x, auto* y) { return x->name < y->name; });
    for (size_t i = 1; i < kCommandCount; ++i) {
      if (sorted[i - 1]->name == sorted[i]->name) {
        std::fprintf(stderr, "duplicate command name %.*s\n", static_cast<int>(sorted[i]->name.size()),
                     sorted[i]->name.data());
        std::abort();
      }
    }
  }
  const CommandSpec* find(std::string_view name) const {
    auto it = std::lower_bound(sorted.begin(), sorted.end(), name,
                               [](const CommandSpec* s, std::string_view n) { return s->name < n; });
    return it != sorted.end() && (*it)->name == name ? *it : nullptr;
  }
};

const Index& index() {
  static const Index instance;
  return instance;
}

// Decodes, runs and answers one call on the current thread.
void execute(const CommandSpec& spec, const shell::Call& call, db::Database* db, CredentialStore& credentials,
             const assistant::RelayOptions& relay, HeldBodies& held) {
  Result<Json> result = err("");
  try {
    if (spec.store && !db) {
      result = err("the store (state `db`) is not registered yet for command `" + std::string(spec.name) + "`");
    } else {
      const args::Json* payload = call.args ? &*call.args : nullptr;
      Arguments a(spec.name, payload);
      result = spec.run(Context{a, db, call, credentials, relay, held});
    }
  } catch (const std::exception& e) {
    result = err(std::string(spec.name) + " failed: " + e.what());
  } catch (...) {
    result = err(std::string(spec.name) + " failed");
  }
  if (result.ok()) {
    call.responder->resolve(std::move(result).value());
  } else {
    call.responder->reject(result.error());
  }
}

}  // namespace

CommandRouter::CommandRouter(std::function<std::shared_ptr<db::Database>()> database,
                             std::shared_ptr<CredentialStore> credentials, assistant::RelayOptions relay,
                             std::shared_ptr<HeldBodies> held)
    : shared_(std::make_shared<const Shared>(
          Shared{std::move(database), credentials ? std::move(credentials) : std::make_shared<MemoryCredentialStore>(),
                 std::move(relay), held ? std::move(held) : std::make_shared<HeldBodies>(),
                 std::make_unique<tasks::Serial>()})) {
  (void)index();
}

bool CommandRouter::knows(std::string_view name) { return index().find(name) != nullptr; }

std::vector<std::string_view> CommandRouter::names() {
  std::vector<std::string_view> out;
  for (const CommandSpec& spec : kCommands) out.push_back(spec.name);
  return out;
}

bool CommandRouter::handle(shell::Call call) const {
  const CommandSpec* spec = index().find(call.name);
  if (!spec) return false;
  auto shared = shared_;
  auto shared_call = std::make_shared<shell::Call>(std::move(call));
  auto work = [spec, shared_call, shared] {
    auto db = spec->store ? shared->database() : nullptr;
    execute(*spec, *shared_call, db.get(), *shared->credentials, shared->relay, *shared->held);
  };
  // Store commands keep their arrival order on the one store thread; the
  // caller's loop goes on at once, whatever the size of the record.
  const bool started = spec->thread == Thread::kStore ? shared_->store_thread->post(std::move(work))
                                                      : tasks::spawn(std::move(work));
  if (!started) shared_call->responder->reject("unable to start a task for " + std::string(spec->name));
  return true;
}

void CommandRouter::run_here(shell::Call call) const {
  const CommandSpec* spec = index().find(call.name);
  if (!spec) {
    call.responder->reject("Command " + call.name + " not found");
    return;
  }
  auto db = spec->store ? shared_->database() : nullptr;
  execute(*spec, call, db.get(), *shared_->credentials, shared_->relay, *shared_->held);
}

}  // namespace tavelin
