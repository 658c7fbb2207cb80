// Test fixture of the store command tests: a fresh database file in a
// temporary directory, answers parsed with their key order kept, and raw
// SQL access for looking behind the commands (sync marks, deleted rows).
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "base/temp_dir.h"
#include "store/store_commands.h"
#include "db/database.h"
#include "db/statement.h"

namespace tavelin::testing {

using OJson = nlohmann::ordered_json;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    auto opened = db::Database::New(dir_.file("tavelin.db"));
    ASSERT_TRUE(opened.ok()) << opened.error();
    db_ = std::move(opened).value();
  }

  db::Database& db() { return *db_; }

  // The parsed answer of a command that must succeed.
  static OJson ok(const Result<commands::Json>& r) {
    EXPECT_TRUE(r.ok()) << r.error();
    if (!r.ok()) return OJson();
    return OJson::parse(r.value());
  }

  // The error text of a command that must fail.
  static std::string fails(const Result<commands::Json>& r) {
    EXPECT_FALSE(r.ok()) << "answered " << r.value();
    return r.ok() ? std::string() : r.error();
  }

  // Runs SQL text directly (setting up rows the commands cannot make).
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

  std::string sync_status(const std::string& table, const std::string& id) {
    return value("SELECT sync_status FROM " + table + " WHERE id = '" + id + "'");
  }

  void mark_synced(const std::string& table) { sql("UPDATE " + table + " SET sync_status = 'synced'"); }

  std::string new_workspace(const std::string& name = "W") {
    return ok(commands::create_workspace(db(), name))["id"].get<std::string>();
  }
  std::string new_collection(const std::string& ws, const std::string& name = "C",
                             const std::optional<std::string>& parent = std::nullopt) {
    return ok(commands::create_collection(db(), ws, name, parent))["id"].get<std::string>();
  }
  std::string new_request(const std::string& ws, const std::optional<std::string>& col = std::nullopt,
                          const std::string& name = "R") {
    return ok(commands::create_request(db(), ws, col, name, "GET"))["id"].get<std::string>();
  }

  // Keys of an answer object, in order, joined with commas.
  static std::string keys(const OJson& object) {
    std::string out;
    for (auto it = object.begin(); it != object.end(); ++it) {
      if (!out.empty()) out += ",";
      out += it.key();
    }
    return out;
  }

  TempDir dir_;
  std::unique_ptr<db::Database> db_;
};

}  // namespace tavelin::testing
