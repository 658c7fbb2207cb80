// Test fixture for tests that run on a database file: a fresh file in a
// temporary directory, raw SQL to set rows up, and reads that look behind
// the code under test (single values, counts, sync marks). The store's and
// the sync bookkeeping's fixtures build on it.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

#include "base/temp_dir.h"
#include "db/database.h"
#include "db/statement.h"

namespace tavelin::testing {

// Runs SQL text directly on `db` (setting up rows the code under test
// cannot make).
inline void run_sql(db::Database& db, const std::string& text) {
  auto lock = db.lock();
  Status s = db::exec(lock.conn(), text.c_str());
  ASSERT_TRUE(s.ok()) << s.error() << "\n" << text;
}

// First column of the first row of `query` as text ("NULL" for null, ""
// for no row).
inline std::string first_value(db::Database& db, const std::string& query) {
  auto lock = db.lock();
  auto stmt = db::Statement::prepare(lock.conn(), query);
  EXPECT_TRUE(stmt.ok()) << stmt.error();
  if (!stmt.ok()) return "";
  auto row = stmt->step();
  if (!row.ok() || !row.value()) return "";
  if (stmt->column_type(0) == SQLITE_NULL) return "NULL";
  return std::string(stmt->column_bytes(0));
}

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }

  // Starts again with a new, empty database in a new directory.
  void fresh() {
    db_.reset();
    dir_ = std::make_unique<TempDir>();
    ASSERT_FALSE(dir_->path().empty());
    auto opened = db::Database::New(dir_->file("tavelin.db"));
    ASSERT_TRUE(opened.ok()) << opened.error();
    db_ = std::move(opened).value();
  }

  // A path beside the database file.
  std::string file(const std::string& name) const { return dir_->file(name); }

  db::Database& db() { return *db_; }

  // Runs SQL text directly (setting up rows the code under test cannot make).
  void sql(const std::string& text) { run_sql(*db_, text); }

  // First column of the first row as text ("NULL" for null, "" for no row).
  std::string value(const std::string& query) { return first_value(*db_, query); }

  int64_t count(const std::string& query) { return std::stoll(value(query)); }

  std::string sync_status(const std::string& table, const std::string& id) {
    return value("SELECT sync_status FROM " + table + " WHERE id = '" + id + "'");
  }

  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<db::Database> db_;
};

}  // namespace tavelin::testing
