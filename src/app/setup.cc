#include "app/setup.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/config.h"
#include "base/ids.h"

namespace tavelin {
namespace {

std::string sqlite_message(sqlite3* conn) { return sqlite3_errmsg(conn); }

// mkdir -p with 0700 for every directory created here.
Status create_dirs(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return Status::Ok();
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    Status parent = create_dirs(dir.parent_path());
    if (!parent.ok()) return parent;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return err(std::string(std::strerror(errno)) + " (" + dir.string() + ")");
  }
  if (!std::filesystem::is_directory(dir, ec)) return err("File exists (" + dir.string() + ")");
  return Status::Ok();
}

// The data directory is ours alone, however it was made: an existing one
// is tightened to 0700 at every start (its parents are left as they are).
Status create_private_dir(const std::filesystem::path& dir) {
  TRY(create_dirs(dir));
  if (::chmod(dir.c_str(), 0700) != 0) return err(std::string(std::strerror(errno)) + " (" + dir.string() + ")");
  return Status::Ok();
}

constexpr const char* kCompanions[] = {"", "-wal", "-shm"};

// The database and its -wal and -shm files must be regular files of their
// own: a link would let the start open, and change the mode of, whatever
// it points to. All three are looked at before anything is created.
Status refuse_links(const std::string& path) {
  for (const char* suffix : kCompanions) {
    const std::string name = path + suffix;
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;
      return err(std::string(std::strerror(errno)) + " (" + name + ")");
    }
    if (S_ISLNK(st.st_mode)) return err(name + " is a symbolic link; Tavelin opens only a regular file there");
    if (!S_ISREG(st.st_mode)) return err(name + " is not a regular file");
  }
  return Status::Ok();
}

// The -wal and -shm files take their mode from the main file, so creating
// it 0600 up front keeps all three private; ones left by an older start
// are tightened too. Opened without following links, so a link put in
// place after refuse_links is refused rather than followed.
Status make_private_files(const std::string& path) {
  for (const char* suffix : kCompanions) {
    const std::string name = path + suffix;
    const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (suffix[0] == '\0' ? O_CREAT : 0);
    const int fd = ::open(name.c_str(), flags, 0600);
    if (fd < 0) {
      if (errno == ENOENT && suffix[0] != '\0') continue;
      if (errno == ELOOP) return err(name + " is a symbolic link; Tavelin opens only a regular file there");
      return err(std::string(std::strerror(errno)) + " (" + name + ")");
    }
    ::fchmod(fd, 0600);
    ::close(fd);
  }
  return Status::Ok();
}

// Ends the seed's transaction: commits after `done`, else rolls back and
// keeps the first error.
Status finish_seed(sqlite3* conn, Status done) {
  if (!done.ok()) {
    sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);
    return done;
  }
  if (sqlite3_exec(conn, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::string message = sqlite_message(conn);
    sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);
    return err(std::move(message));
  }
  return Status::Ok();
}

Status count_and_seed(sqlite3* conn) {
  int64_t count = 0;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(conn, "SELECT COUNT(*) FROM workspaces WHERE deleted_at IS NULL", -1, &stmt, nullptr) ==
      SQLITE_OK) {
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) == SQLITE_INTEGER) {
      count = sqlite3_column_int64(stmt, 0);
    }
  }
  sqlite3_finalize(stmt);
  if (count != 0) return Status::Ok();

  stmt = nullptr;
  if (sqlite3_prepare_v2(conn,
                         "INSERT INTO workspaces (id, name, description, created_at, updated_at) "
                         "VALUES (?1, 'My Workspace', NULL, ?2, ?3)",
                         -1, &stmt, nullptr) != SQLITE_OK) {
    return err(sqlite_message(conn));
  }
  const std::string id = new_uuid_v4();
  const int64_t now = now_ms();
  sqlite3_bind_text(stmt, 1, id.c_str(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(stmt, 2, now);
  sqlite3_bind_int64(stmt, 3, now);
  const int rc = sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) return err(sqlite_message(conn));
  return Status::Ok();
}

}  // namespace

std::optional<std::string> default_data_dir() {
  const std::string id(config::kIdentifier);
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/" + id;
  std::string home;
  const char* env_home = std::getenv("HOME");
  if (env_home && env_home[0]) {
    home = env_home;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0]) {
    home = pw->pw_dir;
  } else {
    return std::nullopt;
  }
  return home + "/.local/share/" + id;
}

Status seed_default_workspace(db::Database& db) {
  auto lock = db.lock();
  sqlite3* conn = lock.conn();
  // Immediate: the write lock is taken (under the busy wait) before the
  // count, so starts that meet on a new file seed one workspace between
  // them; a deferred transaction would be refused at once on its upgrade.
  if (sqlite3_exec(conn, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return err(sqlite_message(conn));
  return finish_seed(conn, count_and_seed(conn));
}

Result<std::shared_ptr<db::Database>> prepare_store(const std::optional<std::string>& data_dir) {
  if (!data_dir) return err("Failed to resolve app data directory: no home directory found");
  if (Status s = create_private_dir(*data_dir); !s.ok()) {
    return err("Failed to create app data directory: " + s.error());
  }
  const std::string path = *data_dir + "/" + std::string(config::kDatabaseFile);
  if (Status s = refuse_links(path); !s.ok()) return err("Failed to initialize SQLite database: " + s.error());
  if (Status s = make_private_files(path); !s.ok()) return err("Failed to initialize SQLite database: " + s.error());
  auto opened = db::Database::New(path);
  if (!opened.ok()) return err("Failed to initialize SQLite database: " + opened.error());
  std::shared_ptr<db::Database> database = std::move(opened).value();
  if (Status s = seed_default_workspace(*database); !s.ok()) {
    return err("Failed to seed default workspace: " + s.error());
  }
  return database;
}

}  // namespace tavelin
