// Test fixture of the sync bookkeeping tests: a fresh database in a
// temporary directory, raw SQL to set rows up and look behind the
// routines, and small row builders for the six tables.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "base/temp_dir.h"
#include "db/database.h"
#include "db/statement.h"
#include "sync/operations.h"

namespace tavelin::sync::testing {

using OJson = nlohmann::ordered_json;

class SyncTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }

  // Starts again with a new, empty database in a new directory.
  void fresh() {
    db_.reset();
    dir_ = std::make_unique<tavelin::testing::TempDir>();
    ASSERT_FALSE(dir_->path().empty());
    auto opened = db::Database::New(dir_->file("tavelin.db"));
    ASSERT_TRUE(opened.ok()) << opened.error();
    db_ = std::move(opened).value();
  }

  std::string file(const std::string& name) const { return dir_->file(name); }

  db::Database& db() { return *db_; }

  void sql(const std::string& text) {
    auto lock = db_->lock();
    Status s = db::exec(lock.conn(), text.c_str());
    ASSERT_TRUE(s.ok()) << s.error() << "\n" << text;
  }

  // First column of the first row as text ("NULL" for null, "" for no row).
  std::string value(const std::string& query) {
    auto lock = db_->lock();
    auto stmt = db::Statement::prepare(lock.conn(), query);
    EXPECT_TRUE(stmt.ok()) << stmt.error();
    if (!stmt.ok()) return "";
    auto row = stmt->step();
    if (!row.ok() || !row.value()) return "";
    if (stmt->column_type(0) == SQLITE_NULL) return "NULL";
    return std::string(stmt->column_bytes(0));
  }

  int64_t count(const std::string& query) { return std::stoll(value(query)); }

  std::string status_of(const std::string& table, const std::string& id) {
    return value("SELECT sync_status FROM " + table + " WHERE id = '" + id + "'");
  }

  // Rows written the way the store commands write them (pending by the
  // column default unless `status` says otherwise).
  void workspace(const std::string& id, const std::string& name = "W", int64_t t = 1000,
                 const std::string& status = "pending") {
    sql("INSERT INTO workspaces (id, name, created_at, updated_at, sync_status) VALUES ('" + id + "', '" + name +
        "', " + std::to_string(t) + ", " + std::to_string(t) + ", '" + status + "')");
  }
  void collection(const std::string& id, const std::string& ws, const std::string& name = "C", int64_t t = 1000,
                  const std::string& status = "pending") {
    sql("INSERT INTO collections (id, workspace_id, name, sort_order, created_at, updated_at, sync_status) VALUES ('" +
        id + "', '" + ws + "', '" + name + "', 0, " + std::to_string(t) + ", " + std::to_string(t) + ", '" + status +
        "')");
  }
  void request(const std::string& id, const std::string& ws, const std::string& name = "R", int64_t t = 1000,
               const std::string& status = "pending") {
    sql("INSERT INTO requests (id, workspace_id, name, created_at, updated_at, sync_status) VALUES ('" + id + "', '" +
        ws + "', '" + name + "', " + std::to_string(t) + ", " + std::to_string(t) + ", '" + status + "')");
  }

  // The row as operation data.
  Json row(const std::string& kind, const std::string& id) {
    auto lock = db_->lock();
    return fetch_row_as_json(lock.conn(), *find_sync_table(kind), id).value_or(Json());
  }

  static OJson parse(const Result<std::string>& r) {
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? OJson::parse(r.value()) : OJson();
  }

  std::unique_ptr<tavelin::testing::TempDir> dir_;
  std::unique_ptr<db::Database> db_;
};

// An operation as another copy of the program would push it.
inline SyncOperation op(std::string kind, std::string id, std::string action, Json data = Json(),
                        std::string timestamp = "2024-06-10T06:13:20.123+00:00") {
  SyncOperation o;
  o.entity_type = std::move(kind);
  o.entity_id = std::move(id);
  o.action = std::move(action);
  o.data = std::move(data);
  o.timestamp = std::move(timestamp);
  o.client_id = "other-device";
  return o;
}

}  // namespace tavelin::sync::testing
