// The record store against SQLite on one fixed workload; see README.md.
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

#include "heap_count.h"
#include "sqlite_side.h"
#include "store/store.h"

namespace {

constexpr int kCount = 10000;
constexpr int kRec = 4092;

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

 private:
  store::FileLayer& inner_;
};

Workload MakeWorkload() {
  Workload work;
  std::mt19937 random(20240304);
  std::set<std::string> seen;
  while (work.names.size() < kCount) {
    int length = 10 + static_cast<int>(random() % 31);
    std::string name;
    for (int i = 0; i < length; ++i) name += static_cast<char>('A' + random() % 26);
    if (seen.insert(name).second) work.names.push_back(name);
  }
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
Rates RunStore(const Workload& work, long& allocations) {
  std::remove("BENCH.DAT");
  std::remove("BENCH.IDX");
  store::InitStore();
  store::DataSet set;
  store::TACreate(set, "BENCH.DAT", kRec, "BENCH.IDX", 80);
  std::vector<std::vector<uint8_t>> records(work.names.size(), work.body);
  std::vector<store::Key> keys(work.names.size());
  for (size_t i = 0; i < work.names.size(); ++i) {
    std::vector<uint8_t>& r = records[i];
    std::memset(r.data(), 0, 4 + 81);
    r[4] = static_cast<uint8_t>(work.names[i].size());
    std::memcpy(r.data() + 5, work.names[i].data(), work.names[i].size());
    keys[i] = store::MakeKey(work.names[i]);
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

void Print(const char* measure, double store, double sqlite) {
  std::printf("%s store=%.0f sqlite=%.0f ratio=%.2f\n", measure, store, sqlite, store / sqlite);
}

}  // namespace

int main() {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "cinquote-bench-XXXXXX";
  std::string pattern = dir.string();
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
    std::perror("temporary directory");
    return 1;
  }
  Workload work = MakeWorkload();
  long allocations = 0;
  for (bool flush : {true, false}) {
    NoFlushFiles noFlush(store::SystemFileLayer());
    store::SetFileLayer(flush ? nullptr : &noFlush);
    Rates mine = RunStore(work, allocations);
    store::SetFileLayer(nullptr);
    Rates journal = RunSqlite(work, false, flush);
    Rates wal = RunSqlite(work, true, flush);
    const char* suffix = flush ? "" : " (no flush)";
    struct Row {
      const char* name;
      double Rates::*field;
    } rows[] = {{"insert", &Rates::insert}, {"read", &Rates::read}, {"walk", &Rates::walk},
                {"delete", &Rates::remove}};
    for (const Row& row : rows) {
      Print((std::string(row.name) + "/journal" + suffix).c_str(), mine.*row.field, journal.*row.field);
      Print((std::string(row.name) + "/wal" + suffix).c_str(), mine.*row.field, wal.*row.field);
    }
  }
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("store heap allocations during timed loops=%ld peak RSS=%ld KiB\n", allocations, usage.ru_maxrss);
  if (chdir("/") == 0) std::filesystem::remove_all(pattern);
  return 0;
}
