// Database: the store handle, one SQLite connection behind one mutex.
//
// There is exactly one instance per process. `Database::New` opens (or
// creates) the file, switches on WAL and foreign keys and brings the schema
// up to date; afterwards every use of the connection goes through `Lock`,
// which holds the mutex for one whole piece of work (a store command, or a
// step of the sync bookkeeping). SQLite's own per-connection mutex is off:
// this mutex is what keeps two threads off the connection.
//
// Thread-safe: any thread may lock; the connection is used only while locked.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "base/result.h"

struct sqlite3;

namespace tavelin::db {

class Database {
 public:
  // Opens the database file at `path` (read-write, created when absent,
  // refused when it or any folder on `path` is a symbolic link, so callers
  // pass a resolved path; extended result codes, 5 s busy
  // timeout, WAL journal, foreign keys on, temporary storage in memory),
  // then, in one immediate transaction, creates the missing tables and
  // indexes, runs the column migrations (a column already there counts as
  // done) and creates the sync tables. Returns the handle or the SQLite
  // error text of the first step that failed; the steps before it stay
  // applied. Other processes may open the same file at the
  // same moment. Called once per process, on the main thread, before the
  // handle is shared.
  static Result<std::unique_ptr<Database>> New(const std::string& path);

  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Exclusive use of the connection while the Lock lives.
  class Lock {
   public:
    explicit Lock(Database& db) : guard_(db.mu_), conn_(db.conn_) {}
    sqlite3* conn() const { return conn_; }

   private:
    std::unique_lock<std::mutex> guard_;
    sqlite3* conn_;
  };

  Lock lock() { return Lock(*this); }

 private:
  explicit Database(sqlite3* conn) : conn_(conn) {}

  std::mutex mu_;
  sqlite3* const conn_;  // GUARDED_BY(mu_); owned, closed by the destructor
};

}  // namespace tavelin::db
