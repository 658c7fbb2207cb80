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

Error errno_text(const std::string& name) { return err(std::string(std::strerror(errno)) + " (" + name + ")"); }

// A file of the database must be its own: a symbolic link or a second
// name (a hard link) would let the start open, change the mode of, and
// let SQLite write into whatever else the link names.
Status refuse_foreign(const struct stat& st, const std::string& name) {
  if (S_ISLNK(st.st_mode)) return err(name + " is a symbolic link; Tavelin opens only a regular file there");
  if (!S_ISREG(st.st_mode)) return err(name + " is not a regular file");
  if (st.st_nlink > 1) {
    return err(name + " has more than one name (a hard link); Tavelin opens only a file of its own there");
  }
  return Status::Ok();
}

// The data directory, opened once: the files are looked up relative to it,
// so links among the folders above it are followed like any path while the
// files themselves are never followed.
struct DataDir {
  int fd = -1;
  std::string shown;      // as given, for messages
  std::string canonical;  // with every link resolved, for SQLite
  ~DataDir() {
    if (fd >= 0) ::close(fd);
  }
};

Status open_data_dir(const std::string& dir, DataDir& out) {
  out.shown = dir;
  out.fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (out.fd < 0) return errno_text(dir);
  // SQLite refuses a name with a link anywhere on it when asked not to
  // follow links; handed the resolved folder, it refuses only a linked file.
  char* resolved = ::realpath(dir.c_str(), nullptr);
  if (!resolved) return errno_text(dir);
  out.canonical = resolved;
  std::free(resolved);
  return Status::Ok();
}

// All three are looked at before anything is created.
Status refuse_links(const DataDir& dir, const std::string& file) {
  for (const char* suffix : kCompanions) {
    const std::string name = file + suffix;
    const std::string shown = dir.shown + "/" + name;
    struct stat st {};
    if (::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return errno_text(shown);
    }
    TRY(refuse_foreign(st, shown));
  }
  return Status::Ok();
}

// The -wal and -shm files take their mode from the main file, so creating
// it 0600 up front keeps all three private; ones left by an older start
// are tightened too. The companions come first, so that a refusal among
// them creates nothing; each is checked again on its descriptor, so a link
// put in place after refuse_links is refused rather than followed.
// `created` tells whether this start made the main file.
Status make_private_files(const DataDir& dir, const std::string& file, bool& created) {
  created = false;
  for (const char* suffix : {"-wal", "-shm", ""}) {
    const std::string name = file + suffix;
    const std::string shown = dir.shown + "/" + name;
    const bool main = suffix[0] == '\0';
    int fd = ::openat(dir.fd, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | (main ? O_CREAT | O_EXCL : 0), 0600);
    if (fd >= 0 && main) created = true;
    if (fd < 0 && main && errno == EEXIST) fd = ::openat(dir.fd, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT && !main) continue;
      if (errno == ELOOP) return err(shown + " is a symbolic link; Tavelin opens only a regular file there");
      return errno_text(shown);
    }
    struct stat st {};
    Status own = ::fstat(fd, &st) == 0 ? refuse_foreign(st, shown) : Status(errno_text(shown));
    if (own.ok()) ::fchmod(fd, 0600);
    ::close(fd);
    TRY(std::move(own));
  }
  return Status::Ok();
}

// A start that fails to open the file it just created leaves no empty
// database behind.
void remove_if_new_and_empty(const DataDir& dir, const std::string& file, bool created) {
  struct stat st {};
  if (created && ::fstatat(dir.fd, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
      st.st_size == 0) {
    ::unlinkat(dir.fd, file.c_str(), 0);
  }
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
  const std::string file(config::kDatabaseFile);
  DataDir dir;
  if (Status s = open_data_dir(*data_dir, dir); !s.ok()) {
    return err("Failed to initialize SQLite database: " + s.error());
  }
  if (Status s = refuse_links(dir, file); !s.ok()) return err("Failed to initialize SQLite database: " + s.error());
  bool created = false;
  if (Status s = make_private_files(dir, file, created); !s.ok()) {
    return err("Failed to initialize SQLite database: " + s.error());
  }
  auto opened = db::Database::New(dir.canonical + "/" + file);
  if (!opened.ok()) {
    remove_if_new_and_empty(dir, file, created);
    return err("Failed to initialize SQLite database: " + opened.error());
  }
  std::shared_ptr<db::Database> database = std::move(opened).value();
  if (Status s = seed_default_workspace(*database); !s.ok()) {
    return err("Failed to seed default workspace: " + s.error());
  }
  return database;
}

}  // namespace tavelin
