// The readers of stored JSON text: the bounded parse against a plain
// reading of the same text (the library's own event reader, which keeps
// no tree), and the text as a request's JSON column on its ways out of the
// database: read as operation data, written as a pending operation that
// the pulling device must be able to read, and kept in a conflict record.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/args.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/temp_dir.h"
#include "db/database.h"
#include "db/statement.h"
#include "postman/json_text.h"
#include "sync/conflicts.h"
#include "sync/operations.h"
#include "sync/sync_commands.h"

namespace {

using tavelin::json_reader::Json;

constexpr int kLimits[] = {0, 1, 2, 3, 8, 128, 1000};
constexpr const char* kColumns[] = {"headers", "params", "auth", "body"};

// The deepest nesting of a text the library accepts, read as events.
struct DepthReader : nlohmann::json_sax<Json> {
  int depth = 0, deepest = 0;
  bool open() {
    deepest = std::max(deepest, ++depth);
    return true;
  }
  bool close() {
    --depth;
    return true;
  }
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

struct Store {
  tavelin::testing::TempDir dir;
  std::unique_ptr<tavelin::db::Database> db;
};

Store& store() {
  static Store* s = [] {
    auto* made = new Store;
    auto opened = tavelin::db::Database::New(made->dir.file("tavelin.db"));
    if (!opened.ok()) __builtin_trap();
    made->db = std::move(opened).value();
    {
      // Durability is nothing to a fuzz run; speed is.
      auto lock = made->db->lock();
      (void)tavelin::db::exec(lock.conn(), "PRAGMA synchronous = OFF");
    }
    auto lock = made->db->lock();
    if (!tavelin::db::exec(lock.conn(),
                           "INSERT INTO workspaces (id, name, created_at, updated_at, sync_status) "
                           "VALUES ('w1', 'W', 1, 1, 'synced');"
                           "INSERT INTO requests (id, workspace_id, name, created_at, updated_at) "
                           "VALUES ('r1', 'w1', 'R', 1, 1)")
             .ok()) {
      __builtin_trap();
    }
    return made;
  }();
  return *s;
}

void check_parse(std::string_view text, int limit) {
  DepthReader events;
  // The library's reader ends the text at a NUL byte; JSON text holds none.
  const bool accepted = Json::sax_parse(text, &events, nlohmann::json::input_format_t::json, true) &&
                        text.find('\0') == std::string_view::npos;
  const auto parsed = tavelin::json_reader::parse(text, limit);
  if (parsed.ok() != (accepted && events.deepest <= limit)) __builtin_trap();
  if (tavelin::json_reader::accept(text, limit) != parsed.ok()) __builtin_trap();
  if (accepted && tavelin::json_reader::nesting_depth(text, 5000) != std::min(events.deepest, 5001)) __builtin_trap();
  const auto postman = tavelin::postman::parse_json(text);
  if (postman.ok() != (accepted && events.deepest <= tavelin::postman::kMaxJsonDepth)) __builtin_trap();
}

void check_column(std::string_view column, std::string_view text) {
  namespace sync = tavelin::sync;
  Store& s = store();
  {
    auto lock = s.db->lock();
    auto set = tavelin::db::Statement::prepare(
        lock.conn(), "UPDATE requests SET " + std::string(column) + " = ?1, sync_status = 'pending' WHERE id = 'r1'");
    if (!set.ok()) __builtin_trap();
    set->bind_text(1, text);
    if (!set->run().ok()) __builtin_trap();
    auto row = sync::fetch_row_as_json(lock.conn(), *sync::find_sync_table("request"), "r1");
    if (!row) __builtin_trap();
    const Json& value = (*row)[sync::camel_case_key(column)];
    if (value.is_string()) {
      if (value.get<std::string>() != tavelin::repair_utf8(text)) __builtin_trap();
    } else if (!tavelin::json_reader::accept(text, sync::kMaxColumnNesting) || column == "body") {
      __builtin_trap();
    }
  }
  // What is pushed must be readable as the arguments of the pulling device.
  auto pending = sync::get_pending_operations(*s.db);
  if (!pending.ok()) __builtin_trap();
  auto pulled = tavelin::args::parse_text("apply_remote_sync", "{\"operations\":" + pending.value() + "}");
  if (!pulled.ok()) __builtin_trap();
  if (sync::collect_pending_operations(*s.db).size() != 1) __builtin_trap();

  {
    auto lock = s.db->lock();
    auto add = tavelin::db::Statement::prepare(
        lock.conn(),
        "INSERT INTO sync_conflicts (id, entity_type, entity_id, entity_name, local_data, remote_data, "
        "local_timestamp, remote_timestamp, created_at) VALUES ('k', 'request', 'r1', 'R', ?1, ?1, 1, 't', 1)");
    if (!add.ok()) __builtin_trap();
    add->bind_text(1, text);
    if (!add->run().ok()) __builtin_trap();
  }
  auto conflicts = sync::get_sync_conflicts(*s.db);
  if (!conflicts.ok() || !Json::accept(conflicts.value())) __builtin_trap();
  (void)sync::resolve_sync_conflict(*s.db, "k", "keep_remote");
  auto lock = s.db->lock();
  if (!tavelin::db::exec(lock.conn(),
                         "DELETE FROM sync_conflicts; DELETE FROM requests WHERE id <> 'r1';"
                         "UPDATE requests SET name = 'R', workspace_id = 'w1', collection_id = NULL, deleted_at = NULL "
                         "WHERE id = 'r1'")
           .ok()) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  check_parse(text, kLimits[data[0] % std::size(kLimits)]);
  check_column(kColumns[(data[0] / std::size(kLimits)) % std::size(kColumns)], text);
  return 0;
}
