// Test fixture of the store command tests: the database fixture, answers
// parsed with their key order kept, and builders of the records most tests
// start from.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "db/database_test_support.h"
#include "store/store_commands.h"

namespace tavelin::testing {

using OJson = nlohmann::ordered_json;

class StoreTest : public DatabaseTest {
 protected:
  // The parsed answer of a command that must succeed.
  static OJson ok(const Result<store::Json>& r) {
    EXPECT_TRUE(r.ok()) << r.error();
    if (!r.ok()) return OJson();
    return OJson::parse(r.value());
  }

  // The error text of a command that must fail.
  static std::string fails(const Result<store::Json>& r) {
    EXPECT_FALSE(r.ok()) << "answered " << r.value();
    return r.ok() ? std::string() : r.error();
  }

  void mark_synced(const std::string& table) { sql("UPDATE " + table + " SET sync_status = 'synced'"); }

  std::string new_workspace(const std::string& name = "W") {
    return ok(store::create_workspace(db(), name))["id"].get<std::string>();
  }
  std::string new_collection(const std::string& ws, const std::string& name = "C",
                             const std::optional<std::string>& parent = std::nullopt) {
    return ok(store::create_collection(db(), ws, name, parent))["id"].get<std::string>();
  }
  std::string new_request(const std::string& ws, const std::optional<std::string>& col = std::nullopt,
                          const std::string& name = "R") {
    return ok(store::create_request(db(), ws, col, name, "GET"))["id"].get<std::string>();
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

};

}  // namespace tavelin::testing
