// The record store against SQLite and LMDB on one fixed workload, the limit
// one flush sets, the open after a clean close, and the program's memory at
// its main menu; see README.md.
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
#include <string>
#include <vector>

#include "heap_count.h"
#include "lmdb_side.h"
#include "program_memory.h"
#include "sqlite_side.h"
#include "store/store.h"
#include "store/store_hooks.h"

namespace {

constexpr int kCount = 10000;
constexpr int kRec = 4092;
constexpr int kRounds = 3;

// The system's files with a flush that does nothing.
class NoFlushFiles final : public store::FileLayer {
 public:
  explicit NoFlushFiles(store::FileLayer& inner) : inner_(inner) {}
  int Open(const char* name, int32_t& handle) override { return inner_.Open(name, handle); }
  int Create(const char* name, int32_t& handle) override { return inner_.Create(name, handle); }
  int CreateNew(const char* name, int32_t& handle) override { return inner_.CreateNew(name, handle); }
  int Remove(const char* name) override { return inner_.Remove(name); }
  int Position(int32_t handle, int64_t offset) override { return inner_.Position(handle, offset); }
  int Read(int32_t handle, void* buffer, int32_t size, int32_t& transferred) override {
    return inner_.Read(handle, buffer, size, transferred);
  }
  int Write(int32_t handle, const void* buffer, int32_t size, int32_t& transferred) override {
    return inner_.Write(handle, buffer, size, transferred);
  }
  int Length(int32_t handle, int64_t& length) override { return inner_.Length(handle, length); }
  int Flush(int32_t) override { return 0; }
  int Close(int32_t handle) override { return inner_.Close(handle); }
  int Rename(const char* from, const char* to) override { return inner_.Rename(from, to); }
  int RenameNew(const char* from, const char* to) override { return inner_.RenameNew(from, to); }
  int ReadMapped(int32_t handle, int64_t offset, int32_t size, void* into) override {
    return inner_.ReadMapped(handle, offset, size, into);
  }
  int Identify(int32_t handle, store::FileIdentity& identity, bool settled) override {
    return inner_.Identify(handle, identity, settled);
  }
  int LockChanges(int32_t handle, bool take) override { return inner_.LockChanges(handle, take); }
  int SystemError() const override { return inner_.SystemError(); }

 private:
  store::FileLayer& inner_;
};

std::vector<std::string> RandomNames(size_t count, std::mt19937& random) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  while (names.size() < count) {
    int length = 10 + static_cast<int>(random() % 31);
    std::string name;
    for (int i = 0; i < length; ++i) name += static_cast<char>('A' + random() % 26);
    if (seen.insert(name).second) names.push_back(name);
  }
  return names;
}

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

double PerSecond(size_t count, std::chrono::steady_clock::time_point start) {
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return static_cast<double>(count) / took.count();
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

Rates RunStore(const Workload& work, long& allocations) {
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

  auto start = Clock::now();
  for (size_t i = 0; i < work.names.size(); ++i) {
    store::Key key = keys[i];
    store::TAInsert(set, records[i].data(), key);
  }
  rates.insert = PerSecond(work.names.size(), start);

  size_t found = 0;
  start = Clock::now();
  for (size_t i : work.readOrder) {
    store::Key key = keys[i];
    store::TARead(set, buffer.data(), key, true);
    found += store::StoreOK();
  }
  rates.read = PerSecond(work.readOrder.size(), start);

  size_t walked = 0;
  store::Key key;
  start = Clock::now();
  store::TARewind(set);
  for (store::TANext(set, buffer.data(), key); store::StoreOK(); store::TANext(set, buffer.data(), key)) ++walked;
  rates.walk = PerSecond(walked, start);

  start = Clock::now();
  for (size_t i : work.deleteOrder) {
    key = keys[i];
    store::TADelete(set, key);
  }
  rates.remove = PerSecond(work.deleteOrder.size(), start);

  allocations += counted->Allocations();
  counted.reset();
  store::TAClose(set);
  if (found != work.names.size() || walked != work.names.size())
    std::fprintf(stderr, "store read %zu, walked %zu of %zu\n", found, walked, work.names.size());
  return rates;
}

// A plain 4 KB write and fdatasync of one block of a file that already has
// it: the least one durable change can cost on this disk.
double OneFlushRate() {
  const char* name = "flush.tmp";
  int fd = open(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::vector<uint8_t> block(4096, 0x5A);
  if (fd < 0 || pwrite(fd, block.data(), block.size(), 0) != 4096 || fdatasync(fd) != 0) {
    std::perror("one flush");
    std::exit(1);
  }
  constexpr int kFlushes = 2000;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFlushes; ++i) {
    block[0] = static_cast<uint8_t>(i);
    if (pwrite(fd, block.data(), block.size(), 0) != 4096 || fdatasync(fd) != 0) std::perror("one flush");
  }
  double rate = PerSecond(kFlushes, start);
  close(fd);
  std::remove(name);
  return rate;
}

// ------------------------------------------------------------- the open

// A data set of the program's shape (ESTIMATE.DAT, 4092-byte records, key
// length 80) in `folder`, filed without flushes and closed cleanly.
void MakeStoreDataSet(const std::string& folder, const std::vector<std::string>& names,
                      const std::vector<uint8_t>& body) {
  std::filesystem::create_directory(folder);
  NoFlushFiles noFlush(store::SystemFileLayer());
  store::SetFileLayer(&noFlush);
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

// ------------------------------------------------------------ printing

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string RoundsText(const std::vector<double>& values) {
  std::string text;
  char one[32];
  for (double v : values) {
    std::snprintf(one, sizeof one, "%s%.2f", text.empty() ? "" : ",", v);
    text += one;
  }
  return text;
}

// One line: the medians of both sides' rates, the median of the rounds'
// ratios, and the rounds' ratios.
void PrintRatio(const std::string& measure, const char* otherName, const std::vector<double>& mine,
                const std::vector<double>& other) {
  std::vector<double> ratios;
  for (size_t i = 0; i < mine.size(); ++i) ratios.push_back(mine[i] / other[i]);
  std::printf("%s store=%.0f %s=%.0f ratio=%.2f rounds=%s\n", measure.c_str(), Median(mine), otherName,
              Median(other), Median(ratios), RoundsText(ratios).c_str());
}

struct Round {
  Rates store, journal, wal, lmdb;
};

}  // namespace

int main() {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "cinquote-bench-XXXXXX";
  std::string pattern = dir.string();
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
    std::perror("temporary directory");
    return 1;
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);
  Workload work = MakeWorkload();
  long allocations = 0;

  struct Row {
    const char* name;
    double Rates::*field;
  } rows[] = {{"insert", &Rates::insert}, {"read", &Rates::read}, {"walk", &Rates::walk},
              {"delete", &Rates::remove}};
  std::vector<double> storeInsert, storeDelete, oneFlush;
  for (bool flush : {true, false}) {
    std::vector<Round> rounds;
    for (int r = 0; r < kRounds; ++r) {
      NoFlushFiles noFlush(store::SystemFileLayer());
      store::SetFileLayer(flush ? nullptr : &noFlush);
      Round round;
      round.store = RunStore(work, allocations);
      store::SetFileLayer(nullptr);
      round.journal = RunSqlite(work, false, flush);
      round.wal = RunSqlite(work, true, flush);
      round.lmdb = RunLmdb(work, flush);
      rounds.push_back(round);
      if (flush) {
        oneFlush.push_back(OneFlushRate());
        storeInsert.push_back(round.store.insert);
        storeDelete.push_back(round.store.remove);
      }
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
      PrintRatio(std::string(row.name) + "/lmdb" + suffix, "lmdb", mine, column(&Round::lmdb));
    }
  }
  std::vector<double> insertShare, deleteShare;
  for (size_t i = 0; i < oneFlush.size(); ++i) {
    insertShare.push_back(storeInsert[i] / oneFlush[i]);
    deleteShare.push_back(storeDelete[i] / oneFlush[i]);
  }
  std::printf("limit/one-flush flushes=%.0f insert/limit=%.2f delete/limit=%.2f rounds=%s\n", Median(oneFlush),
              Median(insertShare), Median(deleteShare), RoundsText(oneFlush).c_str());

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
  if (chdir("/") == 0) std::filesystem::remove_all(pattern);
  return 0;
}
