// The record store against SQLite (its rollback journal, WAL, WAL with a
// memory map) and LMDB on one fixed workload, the limit one flush sets, the
// open after a clean close, and the program's memory at its main menu; see
// README.md.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "heap_count.h"
#include "lmdb_side.h"
#include "store/store_hooks.h"
#include "program_memory.h"
#include "random_names.h"
#include "report.h"
#include "run_folder.h"
#include "sqlite_side.h"
#include "store/store.h"

namespace {

constexpr int kCount = 10000;
constexpr int kRec = 4092;
constexpr int kRounds = 3;

Workload MakeWorkload() {
  Workload work;
  std::mt19937 random(20240304);
  work.names = RandomNames(kCount, random);
  for (size_t i = 0; i < work.names.size(); ++i) {
    work.readOrder.push_back(i);
    work.deleteOrder.push_back(i);
  }
  std::shuffle(work.readOrder.begin(), work.readOrder.end(), random);
  std::shuffle(work.deleteOrder.begin(), work.deleteOrder.end(), random);
  work.body.resize(kRec);
  for (int i = 0; i < kRec; ++i) work.body[i] = static_cast<uint8_t>(random());
  return work;
}

// Each record is the body with the name as the key field at bytes 4..84
// (a length byte, then the name) and the store's first 4 bytes 0.
std::vector<uint8_t> RecordOf(const std::vector<uint8_t>& body, const std::string& name) {
  std::vector<uint8_t> r = body;
  std::memset(r.data(), 0, 4 + 81);
  r[4] = static_cast<uint8_t>(name.size());
  std::memcpy(r.data() + 5, name.data(), name.size());
  return r;
}

// A plain 4 KB write and fdatasync of one block of a file that already has
// it: the least one durable change can cost on this disk. Measured in
// slices right beside the store's durable phases, so that both feel the
// same moment of the disk and of the machine.
class FlushLimit {
 public:
  FlushLimit() : block_(4096, 0x5A) {
    fd_ = open("flush.tmp", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0 || pwrite(fd_, block_.data(), block_.size(), 0) != 4096 || fdatasync(fd_) != 0) {
      std::perror("one flush");
      std::exit(1);
    }
  }
  ~FlushLimit() {
    close(fd_);
    std::remove("flush.tmp");
  }
  // Flushes per second over one slice; allocates nothing.
  double Measure() {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFlushes; ++i) {
      block_[0] = static_cast<uint8_t>(i);
      if (pwrite(fd_, block_.data(), block_.size(), 0) != 4096 || fdatasync(fd_) != 0) std::perror("one flush");
    }
    return PerSecond(kFlushes, start);
  }

 private:
  static constexpr int kFlushes = 1000;
  int fd_ = -1;
  std::vector<uint8_t> block_;
};

// The one-flush limit beside a round's durable phases: the mean of the
// slices just before and just after each.
struct LimitBeside {
  double insert = 0, remove = 0;
};

// The store's side of one round. With `limit`, the limit is measured beside
// the insert and the delete phase, into `beside`.
Rates RunStore(const Workload& work, long& allocations, FlushLimit* limit, LimitBeside& beside) {
  std::remove("BENCH.DAT");
  std::remove("BENCH.IDX");
  std::remove("BENCH.WAL");
  store::InitStore();
  store::DataSet set;
  store::TACreate(set, "BENCH.DAT", kRec, "BENCH.IDX", 80);
  std::vector<std::vector<uint8_t>> records;
  std::vector<store::Key> keys;
  for (const std::string& name : work.names) {
    records.push_back(RecordOf(work.body, name));
    keys.push_back(store::MakeKey(name));
  }
  std::vector<uint8_t> buffer(kRec);
  Rates rates;
  using Clock = std::chrono::steady_clock;
  std::optional<heapcount::HeapCount> counted(std::in_place);

  double before = limit != nullptr ? limit->Measure() : 0;
  auto start = Clock::now();
  for (size_t i = 0; i < work.names.size(); ++i) {
    store::Key key = keys[i];
    store::TAInsert(set, records[i].data(), key);
  }
  rates.insert = PerSecond(work.names.size(), start);
  if (limit != nullptr) beside.insert = (before + limit->Measure()) / 2;

  // The store copies each record into the caller's buffer, which is kept
  // as the other sides keep theirs.
  size_t found = 0;
  start = Clock::now();
  for (size_t i : work.readOrder) {
    store::Key key = keys[i];
    store::TARead(set, buffer.data(), key, true);
    KeepCopy(buffer.data());
    found += store::StoreOK();
  }
  rates.read = PerSecond(work.readOrder.size(), start);

  size_t walked = 0;
  store::Key key;
  start = Clock::now();
  store::TARewind(set);
  for (store::TANext(set, buffer.data(), key); store::StoreOK(); store::TANext(set, buffer.data(), key)) {
    KeepCopy(buffer.data());
    ++walked;
  }
  rates.walk = PerSecond(walked, start);

  before = limit != nullptr ? limit->Measure() : 0;
  start = Clock::now();
  for (size_t i : work.deleteOrder) {
    key = keys[i];
    store::TADelete(set, key);
  }
  rates.remove = PerSecond(work.deleteOrder.size(), start);
  if (limit != nullptr) beside.remove = (before + limit->Measure()) / 2;

  allocations += counted->Allocations();
  counted.reset();
  store::TAClose(set);
  if (found != work.names.size() || walked != work.names.size())
    std::fprintf(stderr, "store read %zu, walked %zu of %zu\n", found, walked, work.names.size());
  return rates;
}

// ------------------------------------------------------------- the open

// A data set of the program's shape (ESTIMATE.DAT, 4092-byte records, key
// length 80) in `folder`, filed without flushes and closed cleanly.
void MakeStoreDataSet(const std::string& folder, const std::vector<std::string>& names,
                      const std::vector<uint8_t>& body) {
  std::filesystem::create_directory(folder);
  const std::unique_ptr<store::FileLayer> noFlush = store::NewUnflushedLayer(store::SystemFileLayer());
  store::SetFileLayer(noFlush.get());
  store::InitStore();
  store::DataSet set;
  store::TACreate(set, (folder + "/ESTIMATE.DAT").c_str(), kRec, (folder + "/ESTIMATE.IDX").c_str(), 80);
  for (const std::string& name : names) {
    std::vector<uint8_t> record = RecordOf(body, name);
    store::Key key = store::MakeKey(name);
    store::TAInsert(set, record.data(), key);
  }
  store::TAClose(set);
  store::SetFileLayer(nullptr);
}

// Seconds from the open path (the clean-close test, TAOpen) to the end of
// the first exact read; the close is not timed.
double StoreOpenSeconds(const std::string& folder, const std::string& name) {
  static uint8_t record[kRec];
  const std::string data = folder + "/ESTIMATE.DAT", index = folder + "/ESTIMATE.IDX";
  store::DataSet set;
  auto start = std::chrono::steady_clock::now();
  if (!store::ClosedCleanly(data.c_str(), kRec, index.c_str(), 80)) {
    std::fprintf(stderr, "%s: not closed cleanly\n", folder.c_str());
    std::exit(1);
  }
  store::TAOpen(set, data.c_str(), kRec, index.c_str(), 80);
  store::Key key = store::MakeKey(name);
  store::TARead(set, record, key, true);
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (store::StoreOK() != 1) {
    std::fprintf(stderr, "%s: %s not found\n", folder.c_str(), name.c_str());
    std::exit(1);
  }
  store::TAClose(set);
  return took.count();
}

struct Round {
  Rates store, journal, wal, walMapped, lmdb;
  LimitBeside limit;
};

const char kUsage[] =
    "Usage: store_bench [--dir=DIR] [--keep]\n"
    "Runs the record store against SQLite and LMDB in a new folder inside DIR (the\n"
    "temporary folder without it), which must be on a disk: not a tmpfs or ramfs.\n"
    "With --keep the folder and its files stay.\n";

}  // namespace

int main(int argc, char* argv[]) {
  const RunFolder run = EnterRunFolder(argc, argv, kUsage);
  Workload work = MakeWorkload();
  long allocations = 0;

  struct Row {
    const char* name;
    double Rates::*field;
  } rows[] = {{"insert", &Rates::insert}, {"read", &Rates::read}, {"walk", &Rates::walk},
              {"delete", &Rates::remove}};
  std::vector<Round> durable;
  for (bool flush : {true, false}) {
    std::vector<Round> rounds;
    std::optional<FlushLimit> limit;
    if (flush) limit.emplace();
    for (int r = 0; r < kRounds; ++r) {
      const std::unique_ptr<store::FileLayer> noFlush = store::NewUnflushedLayer(store::SystemFileLayer());
      store::SetFileLayer(flush ? nullptr : noFlush.get());
      Round round;
      round.store = RunStore(work, allocations, limit ? &*limit : nullptr, round.limit);
      store::SetFileLayer(nullptr);
      round.journal = RunSqlite(work, SqliteMode::Journal, flush);
      round.wal = RunSqlite(work, SqliteMode::Wal, flush);
      round.walMapped = RunSqlite(work, SqliteMode::WalMapped, flush);
      round.lmdb = RunLmdb(work, flush);
      rounds.push_back(round);
    }
    const std::string suffix = flush ? "" : " (no flush)";
    for (const Row& row : rows) {
      auto column = [&](Rates Round::*side) {
        std::vector<double> values;
        for (const Round& round : rounds) values.push_back(round.*side.*row.field);
        return values;
      };
      std::vector<double> mine = column(&Round::store);
      PrintRatio(std::string(row.name) + "/journal" + suffix, "sqlite", mine, column(&Round::journal));
      PrintRatio(std::string(row.name) + "/wal" + suffix, "sqlite", mine, column(&Round::wal));
      PrintRatio(std::string(row.name) + "/wal-mmap" + suffix, "sqlite", mine, column(&Round::walMapped));
      PrintRatio(std::string(row.name) + "/lmdb" + suffix, "lmdb", mine, column(&Round::lmdb));
    }
    if (flush) durable = rounds;
  }
  {
    std::vector<double> insert, insertLimit, remove, removeLimit;
    for (const Round& round : durable) {
      insert.push_back(round.store.insert);
      insertLimit.push_back(round.limit.insert);
      remove.push_back(round.store.remove);
      removeLimit.push_back(round.limit.remove);
    }
    PrintRatio("insert/limit", "flushes", insert, insertLimit);
    PrintRatio("delete/limit", "flushes", remove, removeLimit);
  }

  // The open after a clean close, against SQLite's open and first lookup.
  std::mt19937 random(1989);
  for (int n : {10000, 100000}) {
    std::vector<std::string> names = RandomNames(static_cast<size_t>(n), random);
    const std::string folder = "open" + std::to_string(n);
    MakeStoreDataSet(folder, names, work.body);
    MakeSqliteDatabase(folder + ".db", names, work.body);
    store::InitStore();
    constexpr int kOpens = 50;
    std::vector<double> mine, theirs;
    for (int r = 0; r < kRounds; ++r) {
      double storeSeconds = 0, sqliteSeconds = 0;
      for (int i = 0; i < kOpens; ++i) {
        const std::string& name = names[random() % names.size()];
        storeSeconds += StoreOpenSeconds(folder, name);
        sqliteSeconds += SqliteOpenSeconds(folder + ".db", name);
      }
      mine.push_back(kOpens / storeSeconds);
      theirs.push_back(kOpens / sqliteSeconds);
    }
    PrintRatio("open/" + std::to_string(n), "sqlite", mine, theirs);
    std::filesystem::remove(folder + ".db");
  }

  // The program at its main menu after a clean close, over 100 and 100 000
  // estimates (the second the data set of open/100000).
  {
    std::vector<std::string> names = RandomNames(100, random);
    MakeStoreDataSet("menu100", names, work.body);
    long small = MenuPeakKiB(CINQUOTE_PROGRAM, "menu100");
    long large = MenuPeakKiB(CINQUOTE_PROGRAM, "open100000");
    std::printf("memory/menu peak RSS at the main menu: 100 estimates=%ld KiB 100000 estimates=%ld KiB difference=%ld KiB\n",
                small, large, large - small);
  }

  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("store heap allocations during timed loops=%ld peak RSS=%ld KiB\n", allocations, usage.ru_maxrss);
  RemoveRunFolder(run);
  return 0;
}
