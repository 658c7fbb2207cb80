// The SET list of partial updates: parameter numbers follow the members
// that were given, in order.
#include "store/store_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavelin::store {
namespace {

// Parameter numbers depend only on which members carry a value, not on how many set() calls were
// made.
TEST(PartialUpdate, NumbersParametersInOrderOfGivenMembers) {
  const std::optional<std::string> text = "v", none;
  const std::optional<int64_t> number = 3;
  const std::optional<bool> flag = false;
  struct Case {
    const char* what;
    std::vector<std::string> given;  // columns that carry a value
    const char* want;
  } cases[] = {
      {"name and variables", {"name", "variables"},
       "UPDATE t SET name = ?1, variables = ?2, updated_at = ?3, sync_status = 'pending' WHERE id = ?4 AND "
       "deleted_at IS NULL"},
      {"headers only", {"headers"},
       "UPDATE t SET headers = ?1, updated_at = ?2, sync_status = 'pending' WHERE id = ?3 AND deleted_at IS NULL"},
  };
  for (const auto& c : cases) {
    PartialUpdate u;
    // Every case offers the same four columns in the same order, and only the listed ones get a
    // value. So "headers" alone becomes ?1 even though it is offered second.
    for (const char* column : {"name", "headers", "auth", "variables"}) {
      const bool given = std::find(c.given.begin(), c.given.end(), column) != c.given.end();
      u.set(column, given ? text : none);
    }
    EXPECT_FALSE(u.empty()) << c.what;
    EXPECT_EQ(u.sql("t"), c.want) << c.what;
  }

  // Mixes int and bool members. The absent "schema" between them leaves no gap in the numbering,
  // and a false flag still counts.
  PartialUpdate mixed;
  mixed.set("status_code", number);
  mixed.set("schema", none);
  mixed.set("is_error", flag);
  EXPECT_EQ(mixed.sql("t"),
            "UPDATE t SET status_code = ?1, is_error = ?2, updated_at = ?3, sync_status = 'pending' WHERE id = ?4 "
            "AND deleted_at IS NULL");

  // Empty optionals of either type add nothing, so run() on this object would not touch the
  // database.
  PartialUpdate nothing;
  nothing.set("name", none);
  nothing.set("sort_order", std::optional<int64_t>());
  EXPECT_TRUE(nothing.empty());
}

}  // namespace
}  // namespace tavelin::store
