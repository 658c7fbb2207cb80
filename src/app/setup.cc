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
Status create_private_dirs(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return Status::Ok();
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    Status parent = create_private_dirs(dir.parent_path());
    if (!parent.ok()) return parent;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return err(std::string(std::strerror(errno)) + " (" + dir.string() + ")");
  }
  if (!std::filesystem::is_directory(dir, ec)) return err("File exists (" + dir.string() + ")");
  return Status::Ok();
}

// The database and its -wal and -shm files take their mode from the main
// file, so creating it 0600 up front keeps all three private.
void make_private_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::fchmod(fd, 0600);
    ::close(fd);
  }
  for (const char* suffix : {"-wal", "-shm"}) ::chmod((path + suffix).c_str(), 0600);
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

Result<std::shared_ptr<db::Database>> prepare_store(const std::optional<std::string>& data_dir) {
  if (!data_dir) return err("Failed to resolve app data directory: no home directory found");
  if (Status s = create_private_dirs(*data_dir); !s.ok()) {
    return err("Failed to create app data directory: " + s.error());
  }
  const std::string path = *data_dir + "/" + std::string(config::kDatabaseFile);
  make_private_file(path);
  auto opened = db::Database::New(path);
  if (!opened.ok()) return err("Failed to initialize SQLite database: " + opened.error());
  std::shared_ptr<db::Database> database = std::move(opened).value();
  if (Status s = seed_default_workspace(*database); !s.ok()) {
    return err("Failed to seed default workspace: " + s.error());
  }
  return database;
}

}  // namespace tavelin
