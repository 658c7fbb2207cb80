// The column tables against the file they describe: every column of a new
// database with its type, nullability and default, the synced columns, and
// the entity kinds of the sync bookkeeping.
#include "db/record_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/temp_dir.h"
#include "db/database.h"
#include "db/statement.h"

namespace tavelin::db::tables {
namespace {

struct FileColumn {
  std::string type;
  bool nullable;
  std::string default_sql;
};

class RecordTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Database::New(dir_.file("tavelin.db"));
    ASSERT_TRUE(opened.ok()) << opened.error();
    db_ = std::move(opened).value();
  }

  // The columns of `table` in a newly created file, by name.
  std::map<std::string, FileColumn> file_columns(std::string_view table) {
    auto lock = db_->lock();
    auto stmt = Statement::prepare(lock.conn(), "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)");
    EXPECT_TRUE(stmt.ok()) << stmt.error();
    std::map<std::string, FileColumn> out;
    if (!stmt.ok()) return out;
    stmt->bind_text(1, table);
    while (stmt->step().value()) {
      // A TEXT PRIMARY KEY is nullable to SQLite, but the store never
      // leaves an id out.
      const bool nullable = stmt->column_int(2) == 0 && stmt->column_int(4) == 0;
      out[std::string(stmt->column_bytes(0))] = {std::string(stmt->column_bytes(1)), nullable,
                                                 std::string(stmt->column_bytes(3))};
    }
    return out;
  }

  testing::TempDir dir_;
  std::unique_ptr<Database> db_;
};

const char* sql_type(ColumnType t) {
  return t == ColumnType::kText || t == ColumnType::kTextOrNull ? "TEXT" : "INTEGER";
}

bool nullable(ColumnType t) { return t == ColumnType::kTextOrNull || t == ColumnType::kIntegerOrNull; }

TEST_F(RecordTablesTest, DescribeEveryColumnOfANewFile) {
  for (const Table* table : kStoreTables) {
    std::map<std::string, FileColumn> file = file_columns(table->name);
    ASSERT_FALSE(file.empty()) << table->name;
    for (const Column& c : table->columns) {
      auto it = file.find(std::string(c.name));
      if (it == file.end()) {
        ADD_FAILURE() << table->name << "." << c.name << " is described but not in the file";
        continue;
      }
      EXPECT_EQ(it->second.type, sql_type(c.type)) << table->name << "." << c.name;
      EXPECT_EQ(it->second.nullable, nullable(c.type)) << table->name << "." << c.name;
      EXPECT_EQ(it->second.default_sql, c.default_sql) << table->name << "." << c.name;
      file.erase(it);
    }
    for (const auto& [name, column] : file) ADD_FAILURE() << table->name << "." << name << " is not described";
  }
}

TEST_F(RecordTablesTest, SyncedColumnsAreEveryColumnButTheSyncBookkeeping) {
  for (const Table* table : kStoreTables) {
    std::vector<std::string> want;
    if (table->synchronised()) {
      for (const auto& [name, column] : file_columns(table->name)) {
        if (name != "sync_status" && name != "version" && name != "remote_id") want.push_back(name);
      }
    }
    std::vector<std::string> got;
    for (const Column& c : table->synced_columns()) got.emplace_back(c.name);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want) << table->name;
  }

  // The keys of a request's operation data, in the byte order they are
  // written in.
  std::vector<std::string> keys;
  for (const Column& c : kRequests.synced_columns()) keys.emplace_back(c.json);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"auth", "body", "bodyType", "collectionId", "createdAt", "deletedAt",
                                            "headers", "id", "method", "name", "params", "preScript", "sortOrder",
                                            "updatedAt", "url", "workspaceId"}));
}

TEST(RecordTables, EntityKindsNameTheSynchronisedTables) {
  struct Case {
    const char* kind;
    const char* table;  // nullptr: no table
  } cases[] = {
      {"workspace", "workspaces"},
      {"collection", "collections"},
      {"request", "requests"},
      {"environment", "environments"},
      {"response_schema", "response_schemas"},
      {"error_template", "error_templates"},
      {"Workspace", nullptr},        // exact case
      {"workspaces", nullptr},       // a table name is no kind
      {"request_history", nullptr},  // history is never synchronised
      {"history", nullptr},
      {"folder", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const Table* t = table_for_kind(c.kind);
    if (!c.table) {
      EXPECT_EQ(t, nullptr) << c.kind;
      continue;
    }
    ASSERT_NE(t, nullptr) << c.kind;
    EXPECT_EQ(t->name, c.table) << c.kind;
  }
  // The bookkeeping visits the tables in this order.
  std::string order;
  for (const Table* t : kSynchronisedTables) order += std::string(t->kind) + " ";
  EXPECT_EQ(order, "workspace collection request environment response_schema error_template ");
}

}  // namespace
}  // namespace tavelin::db::tables
