/*
 * Runs the workload on SQLite, and separately builds a database and times its opening. RunSqlite
 * makes a new bench.db, sets the journal, map and sync modes before creating the table, then times
 * insert, read, walk and delete in turn, each with one prepared statement used for the whole
 * phase. MakeSqliteDatabase fills a file that SqliteOpenSeconds can later open and read one body
 * from. Check ends the process on an SQLite error passed to it.
 */
#include <sqlite3.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "report.h"
#include "sqlite_side.h"

namespace {

// sqlite3_step reports success as SQLITE_ROW or SQLITE_DONE rather than SQLITE_OK, so all three
// pass.
void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

void Exec(sqlite3* db, const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); }

// The caller owns the statement and must finalize it before closing the connection.
sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  Check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), db, sql);
  return statement;
}

// The map for WalMapped: far more than the database of the workload
// (about 80 MB), and within the 2 GB a build of SQLite allows by default.
constexpr sqlite3_int64 kMapBytes = sqlite3_int64{1} << 30;

sqlite3_int64 QueryNumber(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = Prepare(db, sql);
  Check(sqlite3_step(statement), db, sql);
  sqlite3_int64 value = sqlite3_column_int64(statement, 0);
  sqlite3_finalize(statement);
  return value;
}

}  // namespace

Rates RunSqlite(const Workload& work, SqliteMode mode, bool flush) {
  // The side files go along with the database: a leftover log or journal must not be taken for
  // part of the new one.
  std::remove("bench.db");
  std::remove("bench.db-wal");
  std::remove("bench.db-shm");
  std::remove("bench.db-journal");
  sqlite3* db = nullptr;
  Check(sqlite3_open("bench.db", &db), db, "open");
  Exec(db, mode == SqliteMode::Journal ? "PRAGMA journal_mode=DELETE" : "PRAGMA journal_mode=WAL");
  if (mode == SqliteMode::WalMapped) {
    const std::string map = "PRAGMA mmap_size=" + std::to_string(kMapBytes);
    Exec(db, map.c_str());
    // SQLite lowers a map size above its built-in limit without an error, so the value in force is
    // read back and compared.
    if (QueryNumber(db, "PRAGMA mmap_size") != kMapBytes) {
      std::fprintf(stderr, "sqlite: this build of SQLite does not map %lld bytes\n", static_cast<long long>(kMapBytes));
      std::exit(1);
    }
  }
  // FULL syncs at each commit; OFF leaves the writing out to the operating system.
  Exec(db, flush ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
  // A text primary key on an ordinary table gets an index of its own, so a lookup by name searches
  // that index and then fetches the row.
  Exec(db, "CREATE TABLE t(name TEXT PRIMARY KEY, body BLOB)");
  Rates rates;
  using Clock = std::chrono::steady_clock;

  sqlite3_stmt* insert = Prepare(db, "INSERT INTO t(name, body) VALUES(?, ?)");
  auto start = Clock::now();
  // There is no BEGIN, so each insert is a transaction of its own and pays for its own commit.
  for (const std::string& name : work.names) {
    // SQLITE_STATIC makes SQLite use the caller's bytes without a copy. They must stay unchanged
    // while bound, which holds as the workload outlives the statement.
    sqlite3_bind_text(insert, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, work.body.data(), static_cast<int>(work.body.size()), SQLITE_STATIC);
    Check(sqlite3_step(insert), db, "insert");
    // A statement has to be reset before new values can be bound to it.
    sqlite3_reset(insert);
  }
  rates.insert = PerSecond(work.names.size(), start);
  sqlite3_finalize(insert);
  struct stat file {};
  // Pages beyond the mapped length would be read by ordinary file reads, and the figure would no
  // longer be one for mapped reading.
  if (mode == SqliteMode::WalMapped && (stat("bench.db", &file) != 0 || file.st_size > kMapBytes)) {
    std::fprintf(stderr, "sqlite: the map does not cover bench.db\n");
    std::exit(1);
  }

  sqlite3_stmt* read = Prepare(db, "SELECT body FROM t WHERE name = ?");
  size_t found = 0;
  uint8_t copy[4092];
  start = Clock::now();
  for (size_t i : work.readOrder) {
    const std::string& name = work.names[i];
    sqlite3_bind_text(read, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    if (sqlite3_step(read) == SQLITE_ROW) {
      // The blob pointer is good until the statement is stepped, reset or finalized, so the copy
      // comes before the reset. As a fixed 4092 bytes are taken, a body must be at least that
      // long.
      std::memcpy(copy, sqlite3_column_blob(read, 0), sizeof copy);
      KeepCopy(copy);
      ++found;
    }
    sqlite3_reset(read);
  }
  rates.read = PerSecond(work.readOrder.size(), start);
  sqlite3_finalize(read);
  if (found != work.names.size()) std::fprintf(stderr, "sqlite read %zu of %zu\n", found, work.names.size());

  // The default collation compares bytes, which gives the same order as LMDB's default key order.
  sqlite3_stmt* walk = Prepare(db, "SELECT name, body FROM t ORDER BY name");
  size_t walked = 0;
  start = Clock::now();
  while (sqlite3_step(walk) == SQLITE_ROW) {
    std::memcpy(copy, sqlite3_column_blob(walk, 1), sizeof copy);
    KeepCopy(copy);
    ++walked;
  }
  rates.walk = PerSecond(walked, start);
  sqlite3_finalize(walk);

  sqlite3_stmt* remove = Prepare(db, "DELETE FROM t WHERE name = ?");
  start = Clock::now();
  for (size_t i : work.deleteOrder) {
    const std::string& name = work.names[i];
    sqlite3_bind_text(remove, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    // Deleting a name that is not there also ends with SQLITE_DONE, so this does not notice a
    // missing row.
    Check(sqlite3_step(remove), db, "delete");
    sqlite3_reset(remove);
  }
  rates.remove = PerSecond(work.deleteOrder.size(), start);
  sqlite3_finalize(remove);
  sqlite3_close(db);
  return rates;
}

void MakeSqliteDatabase(const std::string& path, const std::vector<std::string>& names,
                        const std::vector<uint8_t>& body) {
  for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
  sqlite3* db = nullptr;
  Check(sqlite3_open(path.c_str(), &db), db, "open");
  Exec(db, "PRAGMA journal_mode=WAL");
  Exec(db, "PRAGMA synchronous=OFF");
  Exec(db, "CREATE TABLE t(name TEXT PRIMARY KEY, body BLOB)");
  // One transaction around all the inserts saves a commit per row; the data set is only being made
  // here, not timed.
  Exec(db, "BEGIN");
  sqlite3_stmt* insert = Prepare(db, "INSERT INTO t(name, body) VALUES(?, ?)");
  for (const std::string& name : names) {
    sqlite3_bind_text(insert, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
    Check(sqlite3_step(insert), db, "insert");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT");
  // Closing the last connection normally moves the log's contents into the database file and
  // removes the log.
  sqlite3_close(db);
}

double SqliteOpenSeconds(const std::string& path, const std::string& name) {
  static uint8_t copy[4092];
  auto start = std::chrono::steady_clock::now();
  sqlite3* db = nullptr;
  // Without the create flag a missing file is an error instead of a new empty database. SQLite
  // puts off much of the opening, such as reading the schema, until the first statement is
  // prepared, so the timed span runs on to the copied body.
  Check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db, "open");
  sqlite3_stmt* read = Prepare(db, "SELECT body FROM t WHERE name = ?");
  sqlite3_bind_text(read, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
  if (sqlite3_step(read) != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s not found\n", name.c_str());
    std::exit(1);
  }
  std::memcpy(copy, sqlite3_column_blob(read, 0), sizeof copy);
  KeepCopy(copy);
  // The clock stops before the statement and the connection are closed, so that work is left out.
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  sqlite3_finalize(read);
  sqlite3_close(db);
  return took.count();
}
