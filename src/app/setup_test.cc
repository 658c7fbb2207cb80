// Start-up's data directory, file modes and seed, on real files.
#include "app/setup.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <regex>
#include <thread>

namespace tavelin {
namespace {

namespace fs = std::filesystem;

// Each test's directory is named from the process id and the test name, so tests and parallel test
// processes never share files; it is removed before and after each test.
class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tavelin-setup-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Rows of workspaces as "name|deleted" lines, in creation order.
  std::vector<std::string> rows(const fs::path& db_path) {
    sqlite3* conn = nullptr;
    sqlite3_open(db_path.c_str(), &conn);
    sqlite3_stmt* stmt = nullptr;
    // Each row reads name|XYZ|sync_status, where the three digits are 1 or 0 for description NULL,
    // created_at equal to updated_at, and not deleted; a fresh seed reads "My
    // Workspace|111|pending".
    sqlite3_prepare_v2(conn,
                       "SELECT id, name, description IS NULL, created_at = updated_at, deleted_at IS NULL, "
                       "sync_status FROM workspaces ORDER BY created_at, rowid",
                       -1, &stmt, nullptr);
    std::vector<std::string> out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      // Every id must be a lowercase version-4 UUID.
      const std::string id = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
          << id;
      out.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))) + "|" +
                    std::to_string(sqlite3_column_int(stmt, 2)) + std::to_string(sqlite3_column_int(stmt, 3)) +
                    std::to_string(sqlite3_column_int(stmt, 4)) + "|" +
                    reinterpret_cast<const char*>(sqlite3_column_text(stmt, 5)));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(conn);
    return out;
  }

  fs::path dir_;
};

TEST_F(SetupTest, FirstStartCreatesPrivateDirectoryAndSeedsOnce) {
  // A nested path checks that missing parents are created as well.
  const fs::path data = dir_ / "nested" / "app";
  {
    // The block ends the store before rows() opens the file with its own connection.
    auto store = prepare_store(data.string());
    ASSERT_TRUE(store.ok()) << store.error();
  }
  struct stat st{};
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((data / "tavelin.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(rows(data / "tavelin.db"), (std::vector<std::string>{"My Workspace|111|pending"}));

  {
    // A second start on the same directory finds the seeded workspace and adds none.
    auto again = prepare_store(data.string());
    ASSERT_TRUE(again.ok()) << again.error();
  }
  EXPECT_EQ(rows(data / "tavelin.db").size(), 1u);
}

// Once every workspace is marked deleted, the next start sees no live one and seeds again; the old
// row then reads 110 and the new one 111, in creation order.
TEST_F(SetupTest, OnlyDeletedWorkspacesGetAFreshSeed) {
  { ASSERT_TRUE(prepare_store(dir_.string()).ok()); }
  sqlite3* conn = nullptr;
  sqlite3_open((dir_ / "tavelin.db").c_str(), &conn);
  sqlite3_exec(conn, "UPDATE workspaces SET deleted_at = 1", nullptr, nullptr, nullptr);
  sqlite3_close(conn);
  { ASSERT_TRUE(prepare_store(dir_.string()).ok()); }
  EXPECT_EQ(rows(dir_ / "tavelin.db"), (std::vector<std::string>{"My Workspace|110|pending", "My Workspace|111|pending"}));
}

TEST_F(SetupTest, FailuresCarryTheirFixedTexts) {
  // A regular file where the data directory should be fails at directory creation.
  fs::create_directories(dir_);
  std::ofstream(dir_ / "plain-file") << "x";
  auto blocked = prepare_store((dir_ / "plain-file").string());
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().rfind("Failed to create app data directory: ", 0), 0u) << blocked.error();

  fs::create_directories(dir_ / "bad");
  // 4096 bytes of 'z' are not an SQLite file, so the open fails.
  std::ofstream(dir_ / "bad" / "tavelin.db") << std::string(4096, 'z');
  auto corrupt = prepare_store((dir_ / "bad").string());
  ASSERT_FALSE(corrupt.ok());
  EXPECT_EQ(corrupt.error().rfind("Failed to initialize SQLite database: ", 0), 0u) << corrupt.error();

  // With no directory at all, the prefix is checked without ": ".
  auto none = prepare_store(std::nullopt);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().rfind("Failed to resolve app data directory", 0), 0u);
}

TEST_F(SetupTest, SimultaneousFirstStartsSeedOneWorkspace) {
  // Starts that meet on a new folder race for the seed; each round is a
  // fresh folder, and every start must succeed.
  constexpr int kStarts = 6;
  constexpr int kRounds = 15;
  for (int round = 0; round < kRounds; ++round) {
    const fs::path data = dir_ / std::to_string(round);
    // The latch releases all six threads together, so their prepare_store calls overlap; a fresh
    // folder each round makes every round race on creating the file and the seed.
    std::latch ready(kStarts);
    // One slot per start; an empty text means that start succeeded.
    std::vector<std::string> errors(kStarts);
    std::vector<std::thread> starts;
    for (int i = 0; i < kStarts; ++i) {
      starts.emplace_back([&, i] {
        ready.arrive_and_wait();
        auto store = prepare_store(data.string());
        if (!store.ok()) errors[i] = store.error();
      });
    }
    for (auto& t : starts) t.join();
    for (int i = 0; i < kStarts; ++i) EXPECT_EQ(errors[i], "") << "round " << round << " start " << i;
    // All starts are joined first, so exactly one seeded row shows that only one of them inserted.
    EXPECT_EQ(rows(data / "tavelin.db").size(), 1u) << "round " << round;
  }
}

TEST_F(SetupTest, ExistingDirectoryIsMadePrivate) {
  fs::create_directories(dir_);
  // A pre-existing 0777 directory must come back 0700.
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  ASSERT_TRUE(prepare_store(dir_.string()).ok());
  struct stat st{};
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SetupTest, LinkedDatabaseFilesAreRefusedAndLeftAlone) {
  // Each of the three files in turn is a symbolic link, or a second name (a
  // hard link), of a file elsewhere; the start must fail with a clear text,
  // create nothing, and change neither the other file's content nor its
  // mode (SQLite would overwrite a linked -shm with its index).
  struct Link {
    const char* kind;
    void (*make)(const fs::path& target, const fs::path& link);
    const char* error;
  };
  // The expected text is what follows the file's shown path in the error.
  const Link links[] = {
      {"symbolic", [](const fs::path& t, const fs::path& l) { fs::create_symlink(t, l); },
       " is a symbolic link; Tavelin opens only a regular file there"},
      {"hard", [](const fs::path& t, const fs::path& l) { fs::create_hard_link(t, l); },
       " has more than one name (a hard link); Tavelin opens only a file of its own there"},
  };
  // Six cases, two kinds by three names, each with its own data and target pair so no case sees
  // another's files.
  for (const Link& link : links) {
    for (const char* name : {"tavelin.db", "tavelin.db-wal", "tavelin.db-shm"}) {
      const std::string label = std::string(link.kind) + " " + name;
      const fs::path data = dir_ / (std::string("data-") + link.kind + "-" + name);
      const fs::path target = dir_ / (std::string("target-") + link.kind + "-" + name);
      fs::create_directories(data);
      std::ofstream(target) << "keep me";
      // 0644 is the mode that must survive; a start that changed the mode through the link would
      // alter it.
      ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
      link.make(target, data / name);

      auto store = prepare_store(data.string());
      ASSERT_FALSE(store.ok()) << label;
      EXPECT_EQ(store.error(), "Failed to initialize SQLite database: " + (data / name).string() + link.error)
          << label;
      struct stat st{};
      ASSERT_EQ(::stat(target.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0644u) << label;
      std::ifstream in(target);
      std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(content, "keep me") << label;
      // The function pointers tell the cases apart: a symbolic link stays a link, while a
      // hard-linked name still reads as a regular file.
      EXPECT_TRUE(link.make == links[0].make ? fs::is_symlink(data / name) : fs::is_regular_file(data / name))
          << label << ": the link stays as it was";
      // The main file exists afterwards only when it is itself the link; a linked companion is
      // refused by refuse_links before make_private_files creates anything.
      EXPECT_EQ(fs::exists(fs::symlink_status(data / "tavelin.db")), std::string(name) == "tavelin.db")
          << label << ": nothing is created";
    }
  }
}

TEST_F(SetupTest, LinkedFoldersAboveTheDataDirectoryAreFollowed) {
  // A linked home, ~/.local, ~/.local/share or XDG_DATA_HOME: every folder
  // on the way may be a link, and the data directory itself may be one.
  const fs::path real = dir_ / "real";
  fs::create_directories(real / "share");
  fs::create_directory_symlink(real, dir_ / "home");
  fs::create_directory_symlink(real / "share", dir_ / "linked-share");
  fs::create_directories(real / "elsewhere");
  fs::create_directory_symlink(real / "elsewhere", real / "share" / "linked-app");
  // A path through a linked home, one through a linked share with new folders below it, and a data
  // directory that is itself a link.
  const fs::path cases[] = {dir_ / "home" / "share" / "app", dir_ / "linked-share" / "nested" / "app",
                            dir_ / "home" / "share" / "linked-app"};
  for (const fs::path& data : cases) {
    {
      auto store = prepare_store(data.string());
      ASSERT_TRUE(store.ok()) << data << ": " << store.error();
    }
    EXPECT_EQ(rows(data / "tavelin.db"), (std::vector<std::string>{"My Workspace|111|pending"})) << data;
    struct stat st{};
    ASSERT_EQ(::stat(data.c_str(), &st), 0);
    // stat follows links, so for the linked data directory it is the target folder that must be
    // 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << data;
    // A second start on each path must also succeed.
    auto again = prepare_store(data.string());
    EXPECT_TRUE(again.ok()) << data << ": " << again.error();
  }
}

TEST_F(SetupTest, AFailedFirstOpenLeavesNoEmptyDatabase) {
  // A folder where SQLite's journal goes makes the first write fail after
  // the start has created the file; the next start must not find an empty
  // database it did not make.
  fs::create_directories(dir_ / "tavelin.db-journal");
  auto store = prepare_store(dir_.string());
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error().rfind("Failed to initialize SQLite database: ", 0), 0u) << store.error();
  // remove_if_new_and_empty deletes the file because this start created it and it is still empty.
  EXPECT_FALSE(fs::exists(dir_ / "tavelin.db"));
}

// An absolute XDG_DATA_HOME wins; without it, HOME gives the .local/share path; the identifier is
// expected as shown.
TEST(DefaultDataDir, FollowsXdgThenHome) {
  const char* saved_xdg = std::getenv("XDG_DATA_HOME");
  const char* saved_home = std::getenv("HOME");
  const std::string keep_xdg = saved_xdg ? saved_xdg : "", keep_home = saved_home ? saved_home : "";
  ::setenv("XDG_DATA_HOME", "/xdg", 1);
  EXPECT_EQ(default_data_dir(), "/xdg/app.tavelin.desktop");
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(default_data_dir(), "/home/someone/.local/share/app.tavelin.desktop");
  if (saved_xdg) ::setenv("XDG_DATA_HOME", keep_xdg.c_str(), 1);
  if (saved_home) ::setenv("HOME", keep_home.c_str(), 1);
}

}  // namespace
}  // namespace tavelin
