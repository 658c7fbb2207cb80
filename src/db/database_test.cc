// Opening the store: schema of a new file, reopening, upgrading an old
// file, and the failures that must come back as SQLite's own texts.
#include "db/database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <sstream>

#include "base/temp_dir.h"
#include "db/migrations.h"
#include "db/statement.h"

namespace tavelin::db {
namespace {

using testing::TempDir;

// The first column of every row of `query`, rows joined with "\n".
std::string dump(sqlite3* conn, const std::string& query) {
  // A failed prepare is recorded as a test failure and yields "", so the caller's comparison fails
  // too rather than crashing.
  auto stmt = Statement::prepare(conn, query);
  EXPECT_TRUE(stmt.ok()) << stmt.error() << ": " << query;
  if (!stmt.ok()) return "";
  std::string out;
  for (;;) {
    auto row = stmt->step();
    EXPECT_TRUE(row.ok()) << row.error();
    // step yields a Result whose value is false once the rows run out. An error or the end stops
    // the loop, keeping the rows read so far.
    if (!row.ok() || !row.value()) break;
    if (!out.empty()) out += "\n";
    // Only column 0 is read. A NULL reads as empty, which is why the queries wrap nullable columns
    // in ifnull.
    out += std::string(stmt->column_bytes(0));
  }
  return out;
}

std::string columns_of(sqlite3* conn, const std::string& table) {
  std::string out;
  auto stmt = Statement::prepare(conn, "SELECT name FROM pragma_table_info(?1) ORDER BY cid");
  EXPECT_TRUE(stmt.ok());
  stmt->bind_text(1, table);
  while (stmt->step().value()) {
    if (!out.empty()) out += ",";
    out += std::string(stmt->column_bytes(0));
  }
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Creates `path` from SQL text with a plain connection.
void make_file(const std::string& path, const std::string& sql) {
  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &conn), SQLITE_OK);
  Status s = exec(conn, sql.c_str());
  // Closed before the assertion, because a failing ASSERT returns at once and would leave the
  // connection open.
  sqlite3_close(conn);
  ASSERT_TRUE(s.ok()) << s.error();
}

// A table name and its expected columns, comma-joined in cid order, as columns_of returns them.
struct TableColumns {
  const char* table;
  const char* columns;
};

// The layout every opened file ends with, new or upgraded.
constexpr TableColumns kLayout[] = {
    {"workspaces", "id,name,description,created_at,updated_at,deleted_at,sync_status,version,remote_id"},
    {"collections",
     "id,workspace_id,name,parent_id,sort_order,created_at,updated_at,deleted_at,headers,auth,variables,"
     "sync_status,version,remote_id"},
    {"requests",
     "id,collection_id,workspace_id,name,method,url,headers,params,body,body_type,auth,sort_order,created_at,"
     "updated_at,deleted_at,pre_script,sync_status,version,remote_id"},
    {"environments",
     "id,workspace_id,name,variables,is_active,created_at,updated_at,deleted_at,sync_status,version,remote_id"},
    {"request_history",
     "id,request_id,workspace_id,method,url,request_headers,request_body,response_status,response_headers,"
     "response_body,response_size,duration,created_at,remote_id,version"},
    {"response_schemas",
     "id,request_id,workspace_id,name,status_code,schema,example_body,description,is_error,sort_order,"
     "created_at,updated_at,deleted_at,sync_status,version,remote_id"},
    {"error_templates",
     "id,workspace_id,name,status_code,schema,example_body,description,sort_order,created_at,updated_at,"
     "deleted_at,sync_status,version,remote_id"},
    {"sync_meta", "key,value"},
    {"sync_conflicts",
     "id,entity_type,entity_id,entity_name,local_data,remote_data,local_timestamp,remote_timestamp,resolved,"
     "resolution,created_at"},
};

void expect_layout(Database& db) {
  // Holds the lock for the whole check, as the Database contract requires for any use of the
  // connection.
  auto lock = db.lock();
  for (const auto& t : kLayout) EXPECT_EQ(columns_of(lock.conn(), t.table), t.columns) << t.table;
}

TEST(DatabaseNew, NewFileHasTheWholeSchema) {
  TempDir dir;
  auto opened = Database::New(dir.file("tavelin.db"));
  ASSERT_TRUE(opened.ok()) << opened.error();
  Database& db = *opened.value();
  expect_layout(db);

  auto lock = db.lock();
  // Ordering by rowid gives creation order: the main tables first, then the sync tables, including
  // the three that kSyncMeta, kSyncConflicts and kSyncRows may add besides sync_meta and
  // sync_conflicts.
  EXPECT_EQ(dump(lock.conn(), "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                              "WHERE type = 'table' ORDER BY rowid)"),
            "workspaces,collections,requests,environments,request_history,response_schemas,error_templates,"
            "sync_meta,sync_conflicts,sync_changes,sync_held,sync_tombstones");
  // `sql IS NOT NULL` leaves out SQLite's automatic indexes for primary keys and unique
  // constraints, which have no SQL text.
  EXPECT_EQ(dump(lock.conn(), "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                              "WHERE type = 'index' AND sql IS NOT NULL ORDER BY rowid)"),
            "collections_workspace_id_idx,collections_parent_id_idx,requests_collection_id_idx,"
            "requests_workspace_id_idx,requests_method_idx,environments_workspace_id_idx,"
            "request_history_request_id_idx,request_history_workspace_id_idx,request_history_created_at_idx,"
            "response_schemas_request_id_idx,response_schemas_workspace_id_idx,error_templates_workspace_id_idx,"
            "sync_conflicts_resolved_idx,sync_held_parent_idx,workspaces_pending_idx,collections_pending_idx,"
            "requests_pending_idx,environments_pending_idx,response_schemas_pending_idx,error_templates_pending_idx");
  EXPECT_EQ(dump(lock.conn(), "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(dump(lock.conn(), "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(dump(lock.conn(), "PRAGMA temp_store"), "2");  // memory
  // A new file starts with no sync bookkeeping rows.
  EXPECT_EQ(dump(lock.conn(), "SELECT count(*) FROM sync_meta"), "0");
}

TEST(DatabaseNew, ReopeningChangesNothing) {
  TempDir dir;
  const std::string path = dir.file("tavelin.db");
  std::string schema_before, rows_before;
  {
    auto db = Database::New(path);
    ASSERT_TRUE(db.ok()) << db.error();
    auto lock = db.value()->lock();
    // Setting sync_status away from its default makes it visible if reopening ran a migration that
    // reset the column.
    ASSERT_TRUE(exec(lock.conn(), "INSERT INTO workspaces (id, name, created_at, updated_at) "
                                  "VALUES ('w', 'A', 1, 2); UPDATE workspaces SET sync_status = 'synced'")
                    .ok());
    schema_before = dump(lock.conn(), "SELECT group_concat(sql, ';') FROM sqlite_master");
    rows_before = dump(lock.conn(), "SELECT group_concat(id || name || sync_status || version, ';') FROM workspaces");
  }
  auto again = Database::New(path);
  ASSERT_TRUE(again.ok()) << again.error();
  auto lock = again.value()->lock();
  EXPECT_EQ(dump(lock.conn(), "SELECT group_concat(sql, ';') FROM sqlite_master"), schema_before);
  EXPECT_EQ(dump(lock.conn(), "SELECT group_concat(id || name || sync_status || version, ';') FROM workspaces"),
            rows_before);
}

TEST(DatabaseNew, UpgradesAnOldFile) {
  TempDir dir;
  const std::string path = dir.file("tavelin.db");
  // TAVELIN_SOURCE_DIR must be defined by the build; the SQL file recreates a schema without the
  // later columns.
  make_file(path, read_file(std::string(TAVELIN_SOURCE_DIR) + "/src/db/testdata/old_schema.sql"));
  // One migration already done by an earlier start: it must be taken as done.
  make_file(path, "ALTER TABLE requests ADD COLUMN pre_script TEXT NOT NULL DEFAULT ''");

  // The pre_script column already exists, so its ALTER fails with a duplicate column, which New
  // must treat as done and go on.
  auto opened = Database::New(path);
  ASSERT_TRUE(opened.ok()) << opened.error();
  expect_layout(*opened.value());

  auto lock = opened.value()->lock();
  // The expected values come from the migrated columns' defaults: sync_status 'pending', version
  // 1, remote_id NULL, empty pre_script, and "[]", "{}", "[]" for the collection columns, while
  // old data such as names stays.
  struct Case {
    const char* query;
    const char* want;
  } cases[] = {
      {"SELECT pre_script || '|' || sync_status || '|' || version || '|' || ifnull(remote_id, 'NULL') "
       "FROM requests WHERE id = 'r1'",
       "|pending|1|NULL"},
      {"SELECT headers || auth || variables || sync_status || version FROM collections", "[]{}[]pending1"},
      {"SELECT name || description || sync_status FROM workspaces", "Old Workspacekeptpending"},
      {"SELECT variables || is_active || sync_status FROM environments",
       R"([{"key":"a","value":"1","enabled":true}]1pending)"},
      {"SELECT ifnull(remote_id, 'NULL') || version FROM request_history", "NULL1"},
      {"SELECT sync_status FROM response_schemas", "pending"},
      {"SELECT sync_status FROM error_templates", "pending"},
      {"SELECT count(*) FROM sqlite_master WHERE name IN ('sync_meta', 'sync_conflicts', "
       "'sync_conflicts_resolved_idx', 'requests_method_idx')",
       "4"},
  };
  for (const auto& c : cases) EXPECT_EQ(dump(lock.conn(), c.query), c.want) << c.query;
}

// The newest history of a workspace, and a workspace's requests in their
// order, come straight from the workspace indexes, in a new file and in one
// whose index an earlier version made on the workspace alone; each index
// keeps its name, and building it again happens once.
TEST(DatabaseNew, WorkspaceListsComeInOrderFromTheWorkspaceIndexes) {
  struct Case {
    const char* index;
    const char* table;
    const char* columns;
    const char* query;
  };
  const Case cases[] = {
      {"request_history_workspace_id_idx", "request_history", "workspace_id,created_at",
       "SELECT rowid FROM request_history WHERE workspace_id = 'w' ORDER BY created_at DESC LIMIT 50"},
      {"requests_workspace_id_idx", "requests", "workspace_id,sort_order,created_at",
       "SELECT * FROM requests WHERE workspace_id = 'w' AND deleted_at IS NULL "
       "ORDER BY sort_order ASC, created_at ASC"},
  };
  for (const Case& c : cases) {
    // Column 3 of EXPLAIN QUERY PLAN holds the detail text; the rows are joined with " | " for
    // searching.
    const auto plan_of = [&](sqlite3* conn) {
      auto stmt = Statement::prepare(conn, std::string("EXPLAIN QUERY PLAN ") + c.query);
      EXPECT_TRUE(stmt.ok()) << stmt.error();
      std::string plan;
      if (!stmt.ok()) return plan;
      for (auto row = stmt->step(); row.ok() && row.value(); row = stmt->step()) {
        plan += std::string(stmt->column_bytes(3)) + " | ";
      }
      return plan;
    };
    const auto columns = [&](sqlite3* conn) {
      return dump(conn, std::string("SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_index_info('") +
                            c.index + "') ORDER BY seqno)");
    };
    // With `earlier`, the index is replaced by one on workspace_id alone under the same name, as
    // an older file had it; opening must rebuild it with the full column list.
    for (const bool earlier : {false, true}) {
      TempDir dir;
      const std::string path = dir.file("tavelin.db");
      // The Database returned here is destroyed at the end of the statement, so make_file meets a
      // closed file.
      ASSERT_TRUE(Database::New(path).ok());
      if (earlier) {
        make_file(path, std::string("DROP INDEX ") + c.index + "; CREATE INDEX " + c.index + " ON " + c.table +
                            "(workspace_id);");
      }
      std::string schema;
      {
        auto opened = Database::New(path);
        ASSERT_TRUE(opened.ok()) << opened.error();
        auto lock = opened.value()->lock();
        EXPECT_EQ(columns(lock.conn()), c.columns) << c.index << " " << earlier;
        const std::string plan = plan_of(lock.conn());
        // The plan must use the named index, and no TEMP B-TREE means the ORDER BY is served by
        // the index order with no separate sort.
        EXPECT_NE(plan.find(c.index), std::string::npos) << plan;
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
        schema = dump(lock.conn(), "SELECT group_concat(sql, ';') FROM sqlite_master");
      }
      // A third open must leave the schema text unchanged, showing the rebuild happens only once.
      auto again = Database::New(path);
      ASSERT_TRUE(again.ok()) << again.error();
      auto lock = again.value()->lock();
      EXPECT_EQ(dump(lock.conn(), "SELECT group_concat(sql, ';') FROM sqlite_master"), schema) << c.index;
    }
  }
}

TEST(DatabaseNew, MigrationFailureOtherThanDuplicateColumnStopsOpening) {
  TempDir dir;
  const std::string path = dir.file("tavelin.db");
  // A view where the workspaces table should be: its first ALTER fails.
  make_file(path, "CREATE TABLE ws_data (id TEXT PRIMARY KEY, name TEXT NOT NULL, description TEXT, "
                  "created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, deleted_at INTEGER);"
                  "CREATE VIEW workspaces AS SELECT * FROM ws_data;");
  // The first ALTER on workspaces fails on the view, and the error text is SQLite's own, passed
  // through unchanged.
  auto opened = Database::New(path);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "Cannot add a column to a view");

  // The statements before the failure stay applied.
  sqlite3* conn = nullptr;
  // A plain connection, since New failed. The requests and collections migrations come before the
  // workspaces ones, so they were committed before the failure.
  ASSERT_EQ(sqlite3_open(path.c_str(), &conn), SQLITE_OK);
  EXPECT_EQ(columns_of(conn, "requests"),
            "id,collection_id,workspace_id,name,method,url,headers,params,body,body_type,auth,sort_order,"
            "created_at,updated_at,deleted_at,pre_script");
  EXPECT_EQ(columns_of(conn, "collections"),
            "id,workspace_id,name,parent_id,sort_order,created_at,updated_at,deleted_at,headers,auth,variables");
  sqlite3_close(conn);
}

TEST(DatabaseNew, OpenFailuresAreSqliteTexts) {
  TempDir dir;
  const std::string garbage = dir.file("garbage.db");
  // 4096 'x' bytes: the file opens, but SQLite refuses its contents once it is read.
  std::ofstream(garbage) << std::string(4096, 'x');
  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {dir.file("missing/dir/tavelin.db"), "unable to open database file"},
      {dir.path(), "unable to open database file"},
      {garbage, "file is not a database"},
  };
  for (const auto& c : cases) {
    auto opened = Database::New(c.path);
    ASSERT_FALSE(opened.ok()) << c.path;
    EXPECT_EQ(opened.error(), c.want) << c.path;
  }
}

TEST(DatabaseNew, ForeignKeysAreEnforced) {
  TempDir dir;
  auto opened = Database::New(dir.file("tavelin.db"));
  ASSERT_TRUE(opened.ok());
  auto lock = opened.value()->lock();
  sqlite3* conn = lock.conn();
  // The collection 'gone' has deleted_at set but the row still exists, so rows may still refer to
  // it.
  ASSERT_TRUE(exec(conn, "INSERT INTO workspaces (id, name, created_at, updated_at) VALUES ('w', 'W', 1, 1);"
                         "INSERT INTO collections (id, workspace_id, name, created_at, updated_at, deleted_at) "
                         "VALUES ('gone', 'w', 'Deleted', 1, 1, 5)")
                  .ok());
  struct Case {
    const char* sql;
    const char* want;  // "" for success
  } cases[] = {
      {"INSERT INTO requests (id, collection_id, workspace_id, name, created_at, updated_at) "
       "VALUES ('r1', 'nothing', 'w', 'R', 1, 1)",
       "FOREIGN KEY constraint failed"},
      {"INSERT INTO requests (id, collection_id, workspace_id, name, created_at, updated_at) "
       "VALUES ('r2', 'gone', 'w', 'R', 1, 1)",
       ""},
      {"INSERT INTO collections (id, workspace_id, name, parent_id, created_at, updated_at) "
       "VALUES ('c', 'w', 'C', 'any text at all', 1, 1)",
       ""},
      {"INSERT INTO environments (id, workspace_id, name, created_at, updated_at) VALUES ('e', 'none', 'E', 1, 1)",
       "FOREIGN KEY constraint failed"},
  };
  for (const auto& c : cases) {
    Status s = exec(conn, c.sql);
    // Success maps to "" so one comparison covers both outcomes.
    EXPECT_EQ(s.ok() ? std::string() : s.error(), c.want) << c.sql;
  }
}

TEST(ColumnMigrations, TwentyFourStatementsInOrder) {
  auto all = column_migrations();
  // Checks the count and a few positions, so adding, dropping or reordering statements shows up.
  // Entry 0 is the one UpgradesAnOldFile applies beforehand, and entry 4 is the first workspaces
  // ALTER that MigrationFailureOtherThanDuplicateColumnStopsOpening makes fail.
  ASSERT_EQ(all.size(), 24u);
  EXPECT_EQ(all[0], "ALTER TABLE requests ADD COLUMN pre_script TEXT NOT NULL DEFAULT ''");
  EXPECT_EQ(all[4], "ALTER TABLE workspaces ADD COLUMN sync_status TEXT NOT NULL DEFAULT 'pending'");
  EXPECT_EQ(all[6], "ALTER TABLE workspaces ADD COLUMN remote_id TEXT");
  EXPECT_EQ(all[21], "ALTER TABLE error_templates ADD COLUMN remote_id TEXT");
  EXPECT_EQ(all[23], "ALTER TABLE request_history ADD COLUMN version INTEGER NOT NULL DEFAULT 1");
}

}  // namespace
}  // namespace tavelin::db
