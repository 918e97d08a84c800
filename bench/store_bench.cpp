// The record store against SQLite (its rollback journal, WAL, WAL with a
// memory map) and LMDB on one fixed workload of estimates as filed, the
// limit one flush sets (on those, and on records of random bytes, the
// worst case), the open after a clean close, and the program's memory at its
// main menu; see README.md.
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

#include "estimate/record.h"
#include "filed_estimate.h"
#include "heap_count.h"
#include "lmdb_side.h"
#include "store/store_hooks.h"
#include "program_memory.h"
#include "random_names.h"
#include "real6/real6.h"
#include "report.h"
#include "run_folder.h"
#include "sqlite_side.h"
#include "store/store.h"

namespace {

constexpr int kCount = 10000;
constexpr int kRec = 4092;
constexpr int kRounds = 3;

// An estimate as the screens file it: the client's texts and the dates,
// `priced` lines of the six categories with rate, units, number and amount,
// a miscellaneous item, the totals, and zeros everywhere else (the unpriced
// lines, the texts' unused characters). Its project name is set per record.
std::vector<uint8_t> EstimateAsFiled(int priced) {
  const std::vector<int> lines = {1, 3, 22, 41, 85, 101};
  const estimate::EstimateRecord e = FiledEstimate(std::vector<int>(lines.begin(), lines.begin() + priced), 1);
  std::vector<uint8_t> body(kRec);
  std::memcpy(body.data(), &e, kRec);
  return body;
}

// The workload: estimates as filed (3 to 6 priced lines, whichever the
// seed gives), or records of random bytes, which nothing compresses.
Workload MakeWorkload(bool randomBytes) {
  Workload work;
  std::mt19937 random(20240304);
  work.names = RandomNames(kCount, random);
  for (size_t i = 0; i < work.names.size(); ++i) {
    work.readOrder.push_back(i);
    work.deleteOrder.push_back(i);
  }
  std::shuffle(work.readOrder.begin(), work.readOrder.end(), random);
  std::shuffle(work.deleteOrder.begin(), work.deleteOrder.end(), random);
  work.body = EstimateAsFiled(3 + static_cast<int>(random() % 4));
  if (randomBytes)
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
// slices between the slices of the store's durable phases, so that both
// feel the same moments of the disk and of the machine.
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
  // Seconds that `flushes` of them take; allocates nothing.
  double Seconds(int flushes) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < flushes; ++i) {
      block_[0] = static_cast<uint8_t>(i);
      if (pwrite(fd_, block_.data(), block_.size(), 0) != 4096 || fdatasync(fd_) != 0) std::perror("one flush");
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

 private:
  int fd_ = -1;
  std::vector<uint8_t> block_;
};

// The one-flush limit beside a round's durable phases: flushes per second
// over the slices between theirs.
struct LimitBeside {
  double insert = 0, remove = 0;
};

// A durable phase with the limit measured beside it: slices of kSlice
// changes, each followed by kFlushesAfter bare flushes that its time does
// not count. Gives the changes per second, and the flushes per second
// into `beside` (with a limit).
constexpr size_t kSlice = 200;
constexpr int kFlushesAfter = 40;
template <typename Change>
double TimeDurablePhase(size_t changes, FlushLimit* limit, double& beside, Change change) {
  double seconds = 0, flushSeconds = 0;
  int flushes = 0;
  for (size_t from = 0; from < changes; from += kSlice) {
    const size_t to = std::min(changes, from + kSlice);
    auto start = std::chrono::steady_clock::now();
    for (size_t i = from; i < to; ++i) change(i);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (limit != nullptr) {
      flushSeconds += limit->Seconds(kFlushesAfter);
      flushes += kFlushesAfter;
    }
  }
  if (limit != nullptr) beside = flushes / flushSeconds;
  return static_cast<double>(changes) / seconds;
}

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

  rates.insert = TimeDurablePhase(work.names.size(), limit, beside.insert, [&](size_t i) {
    store::Key key = keys[i];
    store::TAInsert(set, records[i].data(), key);
  });

  // The store copies each record into the caller's buffer, which is kept
  // as the other sides keep theirs.
  size_t found = 0;
  auto start = Clock::now();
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

  rates.remove = TimeDurablePhase(work.deleteOrder.size(), limit, beside.remove, [&](size_t i) {
    store::Key gone = keys[work.deleteOrder[i]];
    store::TADelete(set, gone);
  });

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

// A durable change against the bare write and flush beside it: the ratio
// line, and how many microseconds a change takes beyond the flush (the
// median over the rounds).
void PrintLimit(const std::string& measure, const std::vector<double>& mine, const std::vector<double>& flushes) {
  std::vector<double> beyond;
  for (size_t i = 0; i < mine.size(); ++i) beyond.push_back(1e6 / mine[i] - 1e6 / flushes[i]);
  char note[64];
  std::snprintf(note, sizeof note, "beyond-the-flush=%.1f us", Median(beyond));
  PrintRatio(measure, "flushes", mine, flushes, note);
}

// The limit lines of durable rounds.
void PrintLimits(const std::vector<Round>& rounds, const std::string& suffix) {
  std::vector<double> insert, insertLimit, remove, removeLimit;
  for (const Round& round : rounds) {
    insert.push_back(round.store.insert);
    insertLimit.push_back(round.limit.insert);
    remove.push_back(round.store.remove);
    removeLimit.push_back(round.limit.remove);
  }
  PrintLimit("insert/limit" + suffix, insert, insertLimit);
  PrintLimit("delete/limit" + suffix, remove, removeLimit);
}

const char kUsage[] =
    "Usage: store_bench [--dir=DIR] [--keep]\n"
    "Runs the record store against SQLite and LMDB in a new folder inside DIR (the\n"
    "temporary folder without it), which must be on a disk: not a tmpfs or ramfs.\n"
    "With --keep the folder and its files stay.\n";

}  // namespace

int main(int argc, char* argv[]) {
  const RunFolder run = EnterRunFolder(argc, argv, kUsage);
  Workload work = MakeWorkload(false);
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
      // A durable change of SQLite's rollback journal flushes the journal,
      // the database and the journal's end; of LMDB the data and its meta
      // page: more than one flush, so neither is a yardstick of the limit.
      const bool change = row.field == &Rates::insert || row.field == &Rates::remove;
      const std::string several = flush && change ? "(several flushes a change: not a one-flush yardstick)" : "";
      std::vector<double> mine = column(&Round::store);
      PrintRatio(std::string(row.name) + "/journal" + suffix, "sqlite", mine, column(&Round::journal), several);
      PrintRatio(std::string(row.name) + "/wal" + suffix, "sqlite", mine, column(&Round::wal));
      PrintRatio(std::string(row.name) + "/wal-mmap" + suffix, "sqlite", mine, column(&Round::walMapped));
      PrintRatio(std::string(row.name) + "/lmdb" + suffix, "lmdb", mine, column(&Round::lmdb), several);
    }
    if (flush) durable = rounds;
  }
  PrintLimits(durable, "");
  {
    // The worst case: records of random bytes, whose batch is a record and
    // a page whole (two blocks), the store's side alone beside the limit.
    const Workload noise = MakeWorkload(true);
    FlushLimit limit;
    std::vector<Round> rounds;
    for (int r = 0; r < kRounds; ++r) {
      Round round;
      round.store = RunStore(noise, allocations, &limit, round.limit);
      rounds.push_back(round);
    }
    PrintLimits(rounds, " (random bytes)");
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
    PrintRatio("open/" + std::to_string(n), "sqlite", mine, theirs,
               "(the screens' path: the clean-close test, the open and one read, in this process)");
    std::filesystem::remove(folder + ".db");
  }

  // The program at its main menu after a clean close, over 100 and 100 000
  // estimates (the second the data set of open/100000).
  {
    std::vector<std::string> names = RandomNames(100, random);
    MakeStoreDataSet("menu100", names, work.body);
    double seconds = 0;
    const MemoryPeaks small = MenuMemoryPeaks(CINQUOTE_PROGRAM, "menu100", seconds);
    const MemoryPeaks large = MenuMemoryPeaks(CINQUOTE_PROGRAM, "open100000", seconds);
    std::printf("memory/menu at the main menu, 100 and 100000 estimates: anonymous peak=%ld,%ld KiB (difference "
                "%ld); mapped files resident peak=%ld,%ld KiB (difference %ld); peak resident=%ld,%ld KiB\n",
                small.anonymous, large.anonymous, large.anonymous - small.anonymous, small.mapped, large.mapped,
                large.mapped - small.mapped, small.resident, large.resident);
  }

  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("store heap allocations during timed loops=%ld peak RSS=%ld KiB\n", allocations, usage.ru_maxrss);
  RemoveRunFolder(run);
  return 0;
}
