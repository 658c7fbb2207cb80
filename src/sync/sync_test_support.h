// Test fixture of the sync bookkeeping tests: the database fixture and
// small row builders for the tables.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "db/database_test_support.h"
#include "sync/operations.h"

namespace tavelin::sync::testing {

using OJson = nlohmann::ordered_json;

class SyncTest : public tavelin::testing::DatabaseTest {
 protected:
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
