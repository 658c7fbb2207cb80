// Several devices, each its own data directory, syncing through a server
// that keeps every pushed operation in order and answers each pull with
// what that device has not pulled yet: the store commands make the
// changes, the sync bookkeeping carries them. Every device must end with
// the same rows, whatever the order the operations meet in.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/ids.h"
#include "base/temp_dir.h"
#include "db/database.h"
#include "db/database_test_support.h"
#include "store/store_commands.h"
#include "sync/exact_json.h"
#include "sync/operations.h"
#include "sync/sync_commands.h"

namespace tavelin {
namespace {

using OJson = nlohmann::ordered_json;

struct Server {
  std::vector<sync::SyncOperation> log;
};

class Device {
 public:
  Device() { open(); }
  // A device whose data directory is a copy of `original`'s (closed for
  // the copy, as a backup is taken of a stopped program).
  explicit Device(Device& original) {
    original.db_.reset();
    std::filesystem::copy_file(original.dir_.file("tavelin.db"), dir_.file("tavelin.db"));
    original.open();
    open();
    pulled_ = original.pulled_;
  }

  db::Database& db() { return *db_; }

  // Pushes every pending row; the server takes every batch, and the
  // device marks them by number.
  void push(Server& server, bool mark = true) {
    const OJson answer = OJson::parse(ok(sync::get_push_batches(*db_, sync::kPushBatchSize)));
    std::vector<int64_t> taken;
    for (size_t b = 0; b < answer["batches"].size(); ++b) {
      auto body = sync::exact_json::parse(answer["batches"][b].get<std::string>());
      ASSERT_TRUE(body.ok());
      auto ops = sync::read_sync_operations(body.value()["operations"]);
      ASSERT_TRUE(ops.ok()) << ops.error();
      for (auto& op : ops.value()) server.log.push_back(std::move(op));
      taken.push_back(static_cast<int64_t>(b) + 1);
    }
    if (mark && !taken.empty()) ok(sync::mark_kept_batches(*db_, answer["handle"].get<std::string>(), taken));
  }

  // Pulls what this device has not pulled yet, in the server's order or
  // reversed, and answers the apply's result.
  OJson pull(Server& server, bool reversed = false) {
    std::vector<sync::SyncOperation> ops(server.log.begin() + static_cast<long>(pulled_), server.log.end());
    if (reversed) std::reverse(ops.begin(), ops.end());
    pulled_ = server.log.size();
    return OJson::parse(ok(sync::apply_pulled_answer(*db_, "{\"operations\":" + sync::operations_json(ops) + "}",
                                                      now_ms())));
  }

  std::string value(const std::string& query) { return testing::first_value(*db_, query); }
  void sql(const std::string& text) { testing::run_sql(*db_, text); }

  // What the user sees of a workspace: its name, or "deleted".
  std::string workspace(const std::string& id) {
    return value("SELECT CASE WHEN deleted_at IS NULL THEN name ELSE 'deleted' END FROM workspaces WHERE id = '" + id +
                 "'");
  }

  static std::string ok(const Result<std::string>& r) {
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.value() : "null";
  }

 private:
  void open() {
    auto opened = db::Database::New(dir_.file("tavelin.db"));
    ASSERT_TRUE(opened.ok()) << opened.error();
    db_ = std::move(opened).value();
  }

  testing::TempDir dir_;
  std::unique_ptr<db::Database> db_;
  size_t pulled_ = 0;
};

std::string id_of(const std::string& record) { return OJson::parse(record)["id"].get<std::string>(); }

// `from` pushes, `to` pulls what it pushed, and `from` takes back its own
// operations, as one sync cycle on each device would.
void carry(Server& server, Device& from, Device& to) {
  from.push(server);
  to.pull(server);
  from.pull(server);
}

// Activation and a new place in a list leave updated_at alone (the user
// sees the time of the last edit), yet they reach the other device.
TEST(SyncDevices, ActivationAndNewPlacesReachTheOtherDevice) {
  Server server;
  Device a, b;
  const std::string ws = id_of(Device::ok(store::create_workspace(a.db(), "Team")));
  const std::string dev = id_of(Device::ok(store::create_environment(a.db(), ws, "dev")));
  const std::string prod = id_of(Device::ok(store::create_environment(a.db(), ws, "prod")));
  const std::string first = id_of(Device::ok(store::create_collection(a.db(), ws, "First", std::nullopt)));
  const std::string second = id_of(Device::ok(store::create_collection(a.db(), ws, "Second", std::nullopt)));
  carry(server, a, b);
  const std::string edited = a.value("SELECT updated_at FROM environments WHERE id = '" + prod + "'");

  Device::ok(store::set_active_environment(a.db(), ws, prod));
  Device::ok(store::reorder_collections(a.db(), {{first, 7}, {second, 3}}));
  EXPECT_EQ(a.value("SELECT updated_at FROM environments WHERE id = '" + prod + "'"), edited);
  a.push(server);
  b.pull(server);
  for (Device* d : {&a, &b}) {
    EXPECT_EQ(d->value("SELECT group_concat(name || ':' || is_active, ' ') FROM (SELECT * FROM environments "
                       "ORDER BY name)"),
              "dev:0 prod:1");
    EXPECT_EQ(d->value("SELECT group_concat(name || ':' || sort_order, ' ') FROM (SELECT * FROM collections "
                       "ORDER BY name)"),
              "First:7 Second:3");
  }
  (void)dev;

  // Switched back on the other device, it travels the other way too.
  Device::ok(store::set_active_environment(b.db(), ws, dev));
  b.push(server);
  a.pull(server);
  EXPECT_EQ(a.value("SELECT name FROM environments WHERE is_active = 1"), "dev");
}

// A delete on one device and a rename on another, pushed before either
// pulls: both end with the later of the two, whichever it is and in
// whichever order the pulls bring them.
TEST(SyncDevices, ADeleteAndAnEditEndTheSameOnEveryDevice) {
  const struct {
    const char* what;
    int64_t deleted_at, renamed_at;
    bool reversed;
    const char* want;
  } cases[] = {
      {"the rename is later", 5'000'000, 6'000'000, false, "Renamed"},
      {"the rename is later, pulled reversed", 5'000'000, 6'000'000, true, "Renamed"},
      {"the delete is later", 6'000'000, 5'000'000, false, "deleted"},
      {"the delete is later, pulled reversed", 6'000'000, 5'000'000, true, "deleted"},
  };
  for (const auto& c : cases) {
    Server server;
    Device a, b;
    const std::string ws = id_of(Device::ok(store::create_workspace(a.db(), "Team")));
    a.sql("UPDATE workspaces SET created_at = 1000, updated_at = 1000");
    carry(server, a, b);

    Device::ok(store::delete_workspace(a.db(), ws));
    a.sql("UPDATE workspaces SET deleted_at = " + std::to_string(c.deleted_at));
    Device::ok(store::update_workspace(b.db(), ws, "Renamed"));
    b.sql("UPDATE workspaces SET updated_at = " + std::to_string(c.renamed_at));
    a.push(server);
    b.push(server);
    a.pull(server, c.reversed);
    b.pull(server, c.reversed);
    EXPECT_EQ(a.workspace(ws), c.want) << c.what;
    EXPECT_EQ(b.workspace(ws), c.want) << c.what;
  }
}

// Two versions of a row with one timestamp: decided by the device ids,
// the same way on both devices.
TEST(SyncDevices, EqualTimestampsAreDecidedTheSameOnEveryDevice) {
  Server server;
  Device a, b;
  const std::string ws = id_of(Device::ok(store::create_workspace(a.db(), "Team")));
  carry(server, a, b);
  Device::ok(store::update_workspace(a.db(), ws, "From A"));
  Device::ok(store::update_workspace(b.db(), ws, "From B"));
  a.sql("UPDATE workspaces SET updated_at = 7000000");
  b.sql("UPDATE workspaces SET updated_at = 7000000");
  a.push(server);
  b.push(server);
  a.pull(server);
  b.pull(server);
  EXPECT_EQ(a.workspace(ws), b.workspace(ws));
  const bool a_wins = a.value("SELECT value FROM sync_meta WHERE key = 'device_id'") >
                      b.value("SELECT value FROM sync_meta WHERE key = 'device_id'");
  EXPECT_EQ(a.workspace(ws), a_wins ? "From A" : "From B");
}

// A delete that meets a newer edit still waiting to be pushed is a
// conflict, like an update; either choice ends the same on both devices.
TEST(SyncDevices, ADeleteAgainstANewerPendingEditIsAConflictBothDevicesResolveAlike) {
  for (const std::string resolution : {"keep_remote", "keep_local"}) {
    Server server;
    Device a, b;
    const std::string ws = id_of(Device::ok(store::create_workspace(a.db(), "Team")));
    a.sql("UPDATE workspaces SET created_at = 1000, updated_at = 1000");
    carry(server, a, b);

    Device::ok(store::delete_workspace(b.db(), ws));
    b.sql("UPDATE workspaces SET deleted_at = 2000000");
    b.push(server);
    Device::ok(store::update_workspace(a.db(), ws, "Edited"));  // now: newer than the delete
    const OJson pulled = a.pull(server);
    ASSERT_EQ(pulled["conflicts"].size(), 1u) << resolution;
    EXPECT_EQ(pulled["conflicts"][0]["remoteData"], (OJson{{"deletedAt", 2000000}})) << resolution;
    EXPECT_EQ(a.workspace(ws), "Edited") << "nothing changes before the user chooses";

    Device::ok(sync::resolve_sync_conflict(a.db(), pulled["conflicts"][0]["id"].get<std::string>(), resolution));
    carry(server, a, b);
    const std::string want = resolution == "keep_remote" ? "deleted" : "Edited";
    EXPECT_EQ(a.workspace(ws), want) << resolution;
    EXPECT_EQ(b.workspace(ws), want) << resolution;
  }
}

// Keep Remote after this device's own version had reached the server (its
// push was taken, the program stopped before marking it): the other device
// took that version, and must still end with the one the user chose.
TEST(SyncDevices, KeepRemoteEndsTheSameWhenThisDevicesVersionAlreadyTravelled) {
  Server server;
  Device a, b;
  const std::string ws = id_of(Device::ok(store::create_workspace(a.db(), "Team")));
  a.sql("UPDATE workspaces SET created_at = 1000, updated_at = 1000");
  carry(server, a, b);

  Device::ok(store::update_workspace(b.db(), ws, "Theirs"));
  b.sql("UPDATE workspaces SET updated_at = 2000000");
  b.push(server);
  Device::ok(store::update_workspace(a.db(), ws, "Mine"));
  a.sql("UPDATE workspaces SET updated_at = 3000000");
  a.push(server, /*mark=*/false);
  b.pull(server);
  EXPECT_EQ(b.workspace(ws), "Mine");

  const OJson pulled = a.pull(server);
  ASSERT_EQ(pulled["conflicts"].size(), 1u);
  Device::ok(sync::resolve_sync_conflict(a.db(), pulled["conflicts"][0]["id"].get<std::string>(), "keep_remote"));
  carry(server, a, b);
  EXPECT_EQ(a.workspace(ws), "Theirs");
  EXPECT_EQ(b.workspace(ws), "Theirs");
}

// A copied data directory (a restored backup) is another device: it takes
// an id of its own, says so once, and the two exchange their changes.
TEST(SyncDevices, ACopiedDataDirectoryBecomesADeviceOfItsOwn) {
  Server server;
  Device original;
  const std::string ws = id_of(Device::ok(store::create_workspace(original.db(), "Team")));
  original.push(server);
  original.pull(server);
  const std::string id = Device::ok(sync::get_device_id(original.db()));
  EXPECT_EQ(OJson::parse(Device::ok(sync::begin_account_sync(original.db(), "ada")))["deviceRenewed"], false);

  Device copy(original);
  EXPECT_EQ(OJson::parse(Device::ok(sync::begin_account_sync(copy.db(), "ada")))["deviceRenewed"], true);
  EXPECT_EQ(OJson::parse(Device::ok(sync::begin_account_sync(copy.db(), "ada")))["deviceRenewed"], false);
  EXPECT_NE(Device::ok(sync::get_device_id(copy.db())), id);
  EXPECT_EQ(Device::ok(sync::get_device_id(original.db())), id);
  EXPECT_EQ(OJson::parse(Device::ok(sync::begin_account_sync(original.db(), "ada")))["deviceRenewed"], false);

  Device::ok(store::update_workspace(copy.db(), ws, "From the copy"));
  copy.push(server);
  original.pull(server);
  EXPECT_EQ(original.workspace(ws), "From the copy");
  Device::ok(store::update_workspace(original.db(), ws, "From the original"));
  original.push(server);
  copy.pull(server);
  EXPECT_EQ(copy.workspace(ws), "From the original");
}

}  // namespace
}  // namespace tavelin
