/*
 * Measures LMDB on the same steps as the other sides: insert, read by name, walk and delete, each
 * timed on its own and turned into a rate by PerSecond. RunLmdb sets up an empty environment, runs
 * the four phases in that order on one handle, and removes the folder again. The order matters, as
 * the reads and the walk need what the inserts left, and the deletes empty it. A failed LMDB call
 * that goes through Check ends the process.
 */
#include "lmdb_side.h"

#include <lmdb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "report.h"

namespace {

void Check(int rc, const char* what) {
  if (rc != MDB_SUCCESS) {
    std::fprintf(stderr, "lmdb: %s: %s\n", what, mdb_strerror(rc));
    std::exit(1);
  }
}

// Borrows the string's bytes, so the string must outlive the MDB_val. The cast is there because
// MDB_val has no const pointer.
MDB_val Value(const std::string& text) { return MDB_val{text.size(), const_cast<char*>(text.data())}; }

}  // namespace

Rates RunLmdb(const Workload& work, bool flush) {
  const char* dir = "bench.lmdb";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory(dir);
  MDB_env* env = nullptr;
  Check(mdb_env_create(&env), "create");
  // The map size is the upper limit of the database, here 4 GiB. The shift is done in size_t
  // because 1 << 32 does not fit an int.
  Check(mdb_env_set_mapsize(env, size_t{1} << 32), "mapsize");
  Check(mdb_env_open(env, dir, flush ? 0 : MDB_NOSYNC, 0644), "open");
  MDB_dbi dbi = 0;
  {
    MDB_txn* txn = nullptr;
    // A handle opened in a transaction can be used by later ones once that transaction has
    // committed, hence this small commit before the timing starts.
    Check(mdb_txn_begin(env, nullptr, 0, &txn), "begin");
    Check(mdb_dbi_open(txn, nullptr, 0, &dbi), "dbi");
    Check(mdb_txn_commit(txn), "commit");
  }
  Rates rates;
  using Clock = std::chrono::steady_clock;
  static uint8_t copy[4092];

  auto start = Clock::now();
  for (const std::string& name : work.names) {
    MDB_txn* txn = nullptr;
    Check(mdb_txn_begin(env, nullptr, 0, &txn), "begin");
    MDB_val key = Value(name);
    MDB_val data{work.body.size(), const_cast<uint8_t*>(work.body.data())};
    Check(mdb_put(txn, dbi, &key, &data, 0), "put");
    Check(mdb_txn_commit(txn), "commit");
  }
  rates.insert = PerSecond(work.names.size(), start);

  MDB_txn* reading = nullptr;
  size_t found = 0;
  start = Clock::now();
  Check(mdb_txn_begin(env, nullptr, MDB_RDONLY, &reading), "begin");
  for (size_t i : work.readOrder) {
    MDB_val key = Value(work.names[i]);
    MDB_val data;
    if (mdb_get(reading, dbi, &key, &data) == MDB_SUCCESS) {
      // The value lies in LMDB's map and is valid until the transaction ends, so it is copied
      // before the abort below. The length is fixed: a body must hold at least 4092 bytes.
      std::memcpy(copy, data.mv_data, sizeof copy);
      KeepCopy(copy);
      ++found;
    }
  }
  // Nothing was written, so abort is simply the way to end a read transaction. Its cost is part of
  // the measured time.
  mdb_txn_abort(reading);
  rates.read = PerSecond(work.readOrder.size(), start);
  if (found != work.names.size()) std::fprintf(stderr, "lmdb read %zu of %zu\n", found, work.names.size());

  size_t walked = 0;
  start = Clock::now();
  Check(mdb_txn_begin(env, nullptr, MDB_RDONLY, &reading), "begin");
  MDB_cursor* cursor = nullptr;
  Check(mdb_cursor_open(reading, dbi, &cursor), "cursor");
  MDB_val key, data;
  for (int rc = mdb_cursor_get(cursor, &key, &data, MDB_FIRST); rc == MDB_SUCCESS;
       rc = mdb_cursor_get(cursor, &key, &data, MDB_NEXT)) {
    std::memcpy(copy, data.mv_data, sizeof copy);
    KeepCopy(copy);
    ++walked;
  }
  mdb_cursor_close(cursor);
  mdb_txn_abort(reading);
  rates.walk = PerSecond(walked, start);

  start = Clock::now();
  for (size_t i : work.deleteOrder) {
    MDB_txn* txn = nullptr;
    Check(mdb_txn_begin(env, nullptr, 0, &txn), "begin");
    MDB_val gone = Value(work.names[i]);
    // A name that is already gone gives MDB_NOTFOUND and ends the run, so deleteOrder must not
    // hold an index twice.
    Check(mdb_del(txn, dbi, &gone, nullptr), "del");
    Check(mdb_txn_commit(txn), "commit");
  }
  rates.remove = PerSecond(work.deleteOrder.size(), start);
  mdb_env_close(env);
  std::filesystem::remove_all(dir);
  return rates;
}
