// Sync operation decoding: pulled operations as the page hands them over
// (argument text), read as records, written back as operation text that
// must read back the same, and applied to a database, which must answer
// with a readable result whatever the operations hold.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/args.h"
#include "base/temp_dir.h"
#include "db/database.h"
#include "db/statement.h"
#include "sync/apply.h"
#include "sync/operations.h"

namespace {

namespace sync = tavelin::sync;

// Enough operations to reach parents, children and conflicts in one batch.
constexpr size_t kMaxOperations = 64;

struct Store {
  tavelin::testing::TempDir dir;
  std::unique_ptr<tavelin::db::Database> db;
};

tavelin::db::Database& database() {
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
    return made;
  }();
  return *s->db;
}

void empty_tables(tavelin::db::Database& db) {
  std::string sql = "DELETE FROM sync_conflicts; DELETE FROM sync_meta;";
  // Children before parents.
  const auto tables = sync::sync_tables();
  for (auto it = tables.rbegin(); it != tables.rend(); ++it) sql += "DELETE FROM " + std::string((*it)->name) + ";";
  auto lock = db.lock();
  if (!tavelin::db::exec(lock.conn(), sql.c_str()).ok()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = tavelin::args::parse_text("apply_remote_sync", text);
  if (!parsed.ok()) return 0;
  const sync::Json& given = parsed->is_object() && parsed->contains("operations") ? (*parsed)["operations"] : *parsed;
  auto ops = sync::read_sync_operations(given);
  if (!ops.ok()) return 0;

  const std::string written = sync::operations_json(*ops);
  auto reread = tavelin::args::parse_text("apply_remote_sync", written);
  // A number too wide for 64 bits is written as an object of its digits,
  // two levels deeper than the number was.
  if (!reread.ok() && reread.error().find("nested deeper") == std::string::npos) __builtin_trap();
  if (!reread.ok()) return 0;
  auto again = sync::read_sync_operations(*reread);
  if (!again.ok() || sync::operations_json(*again) != written) __builtin_trap();

  if (ops->size() > kMaxOperations) ops->resize(kMaxOperations);
  tavelin::db::Database& db = database();
  const sync::ApplyRemoteResult result = sync::apply_pulled_batch(db, *ops);
  if (!sync::Json::accept(sync::apply_result_json(result))) __builtin_trap();
  (void)sync::pending_operations_json(db);
  empty_tables(db);
  return 0;
}
