// Data-set operations: a data file and its index kept in step, the commit
// points that keep them in step on disk, and no memory taken per operation.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <functional>

#include "test_files.h"
#include "store/store.h"
#include "store/store_hooks.h"
#include "store/store_internal.h"
#include "heap_count.h"
#include "os/files.h"
#include "store_test_support.h"

namespace {

using storetest::FileBytes;

constexpr int kRec = 4092;

class DataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store::SetFileLayer(files.get());
    storetest::RecordStops();
    store::InitStore();
  }
  void TearDown() override {
    store::SetStopDisplay({});
    store::SetFileLayer(nullptr);
  }

  void Create() {
    store::TACreate(set, "ESTIMATE.DAT", kRec, "ESTIMATE.IDX", 80);
    ASSERT_EQ(store::StoreOK(), 1);
  }
  int Insert(const std::string& name, uint32_t version = 1) {
    std::vector<uint8_t> bytes = storetest::MakeRecord(kRec, name, version);
    store::Key key = store::MakeKey(name);
    store::TAInsert(set, bytes.data(), key);
    return store::StoreOK();
  }
  int Delete(const std::string& name) {
    store::Key key = store::MakeKey(name);
    store::TADelete(set, key);
    return store::StoreOK();
  }

  testsupport::TempDir dir;
  std::unique_ptr<store::FileLayer> files = store::NewSystemFileLayer();
  store::DataSet set;
  std::vector<uint8_t> record = std::vector<uint8_t>(kRec);
};

TEST_F(DataSetTest, FirstRunOpensNothingAndCreatesBothFiles) {
  store::TAOpen(set, "ESTIMATE.DAT", kRec, "ESTIMATE.IDX", 80);
  EXPECT_EQ(store::StoreOK(), 0);
  EXPECT_EQ(store::StoreError(), 2);
  Create();
  EXPECT_EQ(FileBytes("ESTIMATE.DAT").size(), 4092u);
  EXPECT_EQ(FileBytes("ESTIMATE.IDX").size(), 3209u);
  EXPECT_EQ(storetest::Int32At(FileBytes("ESTIMATE.IDX"), 12) & 0xFFFF, 3209);
  store::TAClose(set);

  // An index that cannot be opened: StoreOK 0 with its DOS code.
  std::remove("ESTIMATE.IDX");
  store::TAOpen(set, "ESTIMATE.DAT", kRec, "ESTIMATE.IDX", 80);
  EXPECT_EQ(store::StoreOK(), 0);
  EXPECT_EQ(store::StoreError(), 2);
  EXPECT_TRUE(storetest::Stops().calls.empty());
}

TEST_F(DataSetTest, RecordsAreNumberedReusedAndReadInKeyOrder) {
  Create();
  EXPECT_EQ(Insert("B"), 1);
  EXPECT_EQ(store::CurrentRecNo(), 1);
  EXPECT_EQ(Insert("A"), 1);
  EXPECT_EQ(store::CurrentRecNo(), 2);

  std::string dat = FileBytes("ESTIMATE.DAT"), idx = FileBytes("ESTIMATE.IDX");
  EXPECT_EQ(Insert("B", 2), 0);  // on file: nothing written
  EXPECT_EQ(FileBytes("ESTIMATE.DAT"), dat);
  EXPECT_EQ(FileBytes("ESTIMATE.IDX"), idx);

  store::Key key;
  store::TARewind(set);
  store::TANext(set, record.data(), key);
  EXPECT_EQ(store::KeyView(key), "A");
  EXPECT_EQ(store::CurrentRecNo(), 2);

  EXPECT_EQ(Delete("A"), 1);
  EXPECT_EQ(Delete("A"), 0);
  EXPECT_EQ(Insert("C"), 1);
  EXPECT_EQ(store::CurrentRecNo(), 2);

  std::vector<uint8_t> changed = storetest::MakeRecord(kRec, "C", 7);
  key = store::MakeKey("C");
  store::TAUpdate(set, changed.data(), key);
  EXPECT_EQ(store::StoreOK(), 1);
  key = store::MakeKey("Z");
  store::TAUpdate(set, changed.data(), key);
  EXPECT_EQ(store::StoreOK(), 0);
  EXPECT_EQ(storetest::ReadAll(set, kRec), (std::map<std::string, uint32_t>{{"B", 1}, {"C", 7}}));
  store::TAClose(set);
}

TEST_F(DataSetTest, ReadingByPartOfAName) {
  Create();
  for (const char* name : {"BLUE", "GREEN", "RED"}) Insert(name);
  struct Case {
    const char* text;
    int ok;
    const char* key;  // the key variable afterwards
  } cases[] = {
      {"GRE", 1, "GREEN"}, {"EEN", 1, "GREEN"}, {"GRA", 0, "GREEN"},
      {"ED", 0, "GREEN"},  // only the first key not less than "ED" is tried
      {"", 1, "BLUE"},     {"S", 0, "S"},
  };
  for (const Case& c : cases) {
    store::Key key = store::MakeKey(c.text);
    store::TARead(set, record.data(), key, false);
    EXPECT_EQ(store::StoreOK(), c.ok) << c.text;
    EXPECT_EQ(store::KeyView(key), c.key) << c.text;
    if (c.ok) {
      EXPECT_EQ(storetest::VersionOf(record.data()), 1u);
    }
  }
  store::Key key = store::MakeKey("RED");
  store::TARead(set, record.data(), key, true);
  EXPECT_EQ(store::StoreOK(), 1);
  key = store::MakeKey("RE");
  store::TARead(set, record.data(), key, true);
  EXPECT_EQ(store::StoreOK(), 0);
  store::TAClose(set);
}

TEST_F(DataSetTest, StepsWrapAroundAtBothEnds) {
  Create();
  for (const char* name : {"A", "B"}) Insert(name);
  auto walk = [&](auto step, int count) {
    std::string seen;
    store::Key key;
    for (int i = 0; i < count; ++i) {
      step(set, record.data(), key);
      seen += store::StoreOK() ? std::string(store::KeyView(key)) : "-";
    }
    return seen;
  };
  store::TARewind(set);
  EXPECT_EQ(walk(store::TANext, 4), "AB-A");
  store::TARewind(set);
  EXPECT_EQ(walk(store::TAPrev, 4), "BA-B");
  store::TAClose(set);
}

// Integrity does not rest on closing: after every change that returned,
// the files on disk are a consistent data set holding it.
TEST_F(DataSetTest, EveryChangeIsOnDiskWhenItReturns) {
  Create();
  for (int i = 0; i < 60; ++i) Insert("NAME " + std::to_string(i), i);
  for (int i = 0; i < 60; i += 3) Delete("NAME " + std::to_string(i));
  std::vector<uint8_t> changed = storetest::MakeRecord(kRec, "NAME 1", 99);
  store::Key key = store::MakeKey("NAME 1");
  store::TAUpdate(set, changed.data(), key);

  store::CheckResult check = store::CheckDataSet("ESTIMATE.DAT", kRec, "ESTIMATE.IDX", 80, &storetest::RecordKey);
  EXPECT_TRUE(check.Consistent()) << check.reason;
  std::filesystem::create_directory("copy");
  std::filesystem::copy_file("ESTIMATE.DAT", "copy/ESTIMATE.DAT");
  std::filesystem::copy_file("ESTIMATE.IDX", "copy/ESTIMATE.IDX");
  store::DataSet copy;
  store::TAOpen(copy, "copy/ESTIMATE.DAT", kRec, "copy/ESTIMATE.IDX", 80);
  ASSERT_EQ(store::StoreOK(), 1);
  std::map<std::string, uint32_t> all = storetest::ReadAll(copy, kRec);
  EXPECT_EQ(all.size(), 40u);
  EXPECT_EQ(all["NAME 1"], 99u);
  EXPECT_EQ(all.count("NAME 3"), 0u);
  store::TAClose(copy);
  store::TAClose(set);
}

// The start-up may skip the check only while the data set is exactly as a
// clean close left it.
TEST_F(DataSetTest, ClosedCleanlyOnlyWhileNothingTouchedIt) {
  auto clean = [] { return store::ClosedCleanly("ESTIMATE.DAT", kRec, "ESTIMATE.IDX", 80); };
  auto replace = [](const char* name, const std::function<void(std::string&)>& change) {
    std::string bytes = FileBytes(name);
    change(bytes);
    std::filesystem::remove(name);
    std::ofstream(name, std::ios::binary) << bytes;
  };
  struct Case {
    const char* what;
    std::function<void()> act;
    bool clean;
  } cases[] = {
      {"closed", [] {}, true},
      {"opened, read and closed", [this] {
         store::TAOpen(set, "ESTIMATE.DAT", kRec, "ESTIMATE.IDX", 80);
         store::Key key = store::MakeKey("NAME 1");
         store::TARead(set, record.data(), key, true);
         store::TAClose(set);
       }, true},
      {"changed and closed", [this] {
         store::TAOpen(set, "ESTIMATE.DAT", kRec, "ESTIMATE.IDX", 80);
         Insert("NAME 99");
         store::TAClose(set);
       }, true},
      {"changed and not closed", [this] {
         store::TAOpen(set, "ESTIMATE.DAT", kRec, "ESTIMATE.IDX", 80);
         Delete("NAME 2");
       }, false},
      {"the data file written to after the close", [] {
         std::fstream f("ESTIMATE.DAT", std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(kRec + 100);
         f.put('X');
       }, false},
      {"the index replaced by the same bytes", [replace] {
         replace("ESTIMATE.IDX", [](std::string&) {});
       }, false},
      {"the data file replaced by the same bytes", [replace] {
         replace("ESTIMATE.DAT", [](std::string&) {});
       }, false},
      {"the log's header damaged", [replace] {
         replace("ESTIMATE.WAL", [](std::string& b) { b[20] ^= 1; });
       }, false},
      {"the log gone", [] { std::filesystem::remove("ESTIMATE.WAL"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("ESTIMATE.WAL");
    store::InitStore();
    Create();
    for (int i = 0; i < 5; ++i) Insert("NAME " + std::to_string(i));
    store::TAClose(set);
    c.act();
    store::InitStore();
    EXPECT_EQ(clean(), c.clean);
    // Whatever the answer, the open that follows the check finds it whole.
    store::CheckResult check =
        store::CheckDataSet("ESTIMATE.DAT", kRec, "ESTIMATE.IDX", 80, &storetest::RecordKey);
    if (c.clean) {
      EXPECT_TRUE(check.Consistent()) << check.reason;
    }
  }
}

// Bytes after the header's fields in record 0 of either file are zeros once
// the data set is closed, whatever they held: after an open that read only
// the headers (the last run closed cleanly) and changed nothing, and after
// one that changed a record.
TEST_F(DataSetTest, TheCloseClearsTheRestOfBothHeaderRecords) {
  for (bool change : {false, true}) {
    SCOPED_TRACE(change ? "a record changed" : "nothing changed");
    std::filesystem::remove("ESTIMATE.WAL");
    store::InitStore();
    Create();
    for (int i = 0; i < 3; ++i) Insert("NAME " + std::to_string(i));
    store::TAClose(set);
    for (const char* name : {"ESTIMATE.DAT", "ESTIMATE.IDX"}) {
      std::fstream f(name, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(40);
      f.write("STRAY", 5);
    }
    store::InitStore();
    store::TAOpen(set, "ESTIMATE.DAT", kRec, "ESTIMATE.IDX", 80);
    ASSERT_EQ(store::StoreOK(), 1);
    if (change) {
      ASSERT_EQ(Delete("NAME 1"), 1);
    }
    store::TAClose(set);
    for (auto [name, recordSize] : {std::pair{"ESTIMATE.DAT", kRec}, std::pair{"ESTIMATE.IDX", store::IndexRecordSize(80)}}) {
      const std::string header = FileBytes(name).substr(0, static_cast<size_t>(recordSize));
      EXPECT_EQ(header.find_first_not_of('\0', 14), std::string::npos) << name;
    }
    store::InitStore();
    EXPECT_TRUE(store::CheckDataSet("ESTIMATE.DAT", kRec, "ESTIMATE.IDX", 80, &storetest::RecordKey).Consistent());
  }
}

// Opened for reading only, the data set is walked and closed without a byte
// of either file written; a change through it is refused as a write error.
TEST_F(DataSetTest, OpenedForReadingWritesNothing) {
  Create();
  for (const char* name : {"C", "A", "B"}) Insert(name);
  store::TAClose(set);
  const std::string dat = FileBytes("ESTIMATE.DAT"), idx = FileBytes("ESTIMATE.IDX");
  const auto datTime = std::filesystem::last_write_time("ESTIMATE.DAT");
  const auto idxTime = std::filesystem::last_write_time("ESTIMATE.IDX");

  store::CheckResult check = store::CheckDataSet("ESTIMATE.DAT", kRec, "ESTIMATE.IDX", 80, &storetest::RecordKey);
  EXPECT_TRUE(check.Consistent()) << check.reason;
  EXPECT_EQ(check.records, 3);
  store::TAOpenForReading(set, "ESTIMATE.DAT", kRec, "ESTIMATE.IDX", 80);
  ASSERT_EQ(store::StoreOK(), 1);
  EXPECT_EQ(storetest::ReadAll(set, kRec).size(), 3u);
  store::TAClose(set);
  EXPECT_EQ(FileBytes("ESTIMATE.DAT"), dat);
  EXPECT_EQ(FileBytes("ESTIMATE.IDX"), idx);
  EXPECT_EQ(std::filesystem::last_write_time("ESTIMATE.DAT"), datTime);
  EXPECT_EQ(std::filesystem::last_write_time("ESTIMATE.IDX"), idxTime);
  EXPECT_TRUE(storetest::Stops().calls.empty());

  store::TAOpenForReading(set, "ESTIMATE.DAT", kRec, "ESTIMATE.IDX", 80);
  ASSERT_EQ(store::StoreOK(), 1);
  EXPECT_THROW(Insert("D"), store::StoreStopped);
  EXPECT_EQ(FileBytes("ESTIMATE.DAT"), dat);
}

// A file cut short by another process while the data set has it mapped: the
// next read of what is gone is the data set's read error (100, with
// CQSTORE.ERR), not a death by SIGBUS.
TEST_F(DataSetTest, AFileCutShortUnderTheMapIsAReadError) {
  struct Case {
    const char* file;
    int32_t keep;  // records
    const char* record;
  } cases[] = {{"ESTIMATE.DAT", 2, "Record: 40"}, {"ESTIMATE.IDX", 1, "File: ESTIMATE.IDX"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EXIT(
        {
          Create();
          for (int i = 0; i < 40; ++i) Insert("NAME " + std::to_string(100 + i));
          store::TAClose(set);
          store::InitStore();
          store::TAOpen(set, "ESTIMATE.DAT", kRec, "ESTIMATE.IDX", 80);
          store::Key last = store::MakeKey("NAME 139");
          store::TARead(set, record.data(), last, true);  // both files mapped
          const int size = c.file == std::string("ESTIMATE.DAT") ? kRec : store::IndexRecordSize(80);
          if (truncate(c.file, int64_t{c.keep} * size) != 0) std::_Exit(2);
          store::DropBuffersOf(store::Parts(set).Index);  // the pages are read again
          try {
            store::TARead(set, record.data(), last, true);
          } catch (const store::StoreStopped&) {
            const bool reported = FileBytes("CQSTORE.ERR").find(c.record) != std::string::npos;
            std::_Exit(storetest::Stops().errorNumber == 100 && reported ? 0 : 3);
          }
          std::_Exit(4);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// Every change of the files is made under the data file's change lock,
// held alone: while a reader holds it shared (copying the files), a change
// waits, and goes on as soon as the reader lets it go; reads do not wait.
TEST_F(DataSetTest, AChangeWaitsForAReaderCopyingTheFiles) {
  Create();
  Insert("FIRST");
  const int reader = open("ESTIMATE.DAT", O_RDONLY);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(os::LockChanges(reader, os::ChangeLock::Shared), 0);
  std::atomic<bool> done{false};
  std::thread change([&] {
    Insert("SECOND");
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(done);
  store::Key first = store::MakeKey("FIRST");
  store::TARead(set, record.data(), first, true);  // a read goes on meanwhile
  EXPECT_EQ(store::StoreOK(), 1);
  ASSERT_EQ(os::LockChanges(reader, os::ChangeLock::Free), 0);
  change.join();
  EXPECT_TRUE(done);
  close(reader);
  store::TAClose(set);
  EXPECT_EQ(storetest::FileBytes("ESTIMATE.DAT").size(), 3u * kRec);
}

// A walk in key order hints the records of the next two entries before it
// copies the current one, so that the memory fetches them meanwhile: every
// hint names a record the walk reads in its next two steps, forwards and
// backwards, and nearly every step hints.
TEST_F(DataSetTest, AWalkHintsTheRecordsItReadsNext) {
  storetest::FaultyFiles watched(*files);
  store::SetFileLayer(&watched);
  Create();
  for (int i = 0; i < 150; ++i) Insert("NAME " + std::to_string(i * 61 % 150 + 1000));
  std::vector<int32_t> hinted;
  watched.onHint = [&](const storetest::Call& call) {
    EXPECT_EQ(call.name, "ESTIMATE.DAT");
    EXPECT_EQ(call.size, kRec);
    EXPECT_EQ(call.position % kRec, 0);
    hinted.push_back(static_cast<int32_t>(call.position / kRec));
  };
  for (bool forwards : {true, false}) {
    SCOPED_TRACE(forwards ? "forwards" : "backwards");
    std::vector<int32_t> read;
    std::vector<std::vector<int32_t>> hints;
    store::Key key;
    store::TARewind(set);
    for (;;) {
      hinted.clear();
      if (forwards) store::TANext(set, record.data(), key);
      else store::TAPrev(set, record.data(), key);
      if (store::StoreOK() == 0) break;
      read.push_back(store::CurrentRecNo());
      hints.push_back(hinted);
    }
    ASSERT_EQ(read.size(), 150u);
    size_t hinting = 0;
    for (size_t step = 0; step < hints.size(); ++step) {
      hinting += hints[step].empty() ? 0 : 1;
      for (int32_t n : hints[step]) {
        const bool next = (step + 1 < read.size() && read[step + 1] == n) || (step + 2 < read.size() && read[step + 2] == n);
        EXPECT_TRUE(next) << "step " << step << " hinted record " << n;
      }
    }
    EXPECT_GT(hinting, 120u);
  }
  store::TAClose(set);
  store::SetFileLayer(files.get());
}

TEST_F(DataSetTest, OperationsTakeNoMemory) {
  Create();
  std::vector<uint8_t> filler = storetest::MakeRecord(kRec, "", 1);
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back("PROJECT " + std::to_string(i * 37 % 1000));
  {
    // The counter sees the C library's allocator itself, which the store
    // uses, and not only operator new.
    heapcount::HeapCount probe;
    void* (*volatile allocate)(std::size_t) = &std::malloc;
    std::free(allocate(16));
    EXPECT_EQ(probe.Allocations(), 1);
  }
  heapcount::HeapCount counted;
  for (const std::string& name : names) {
    store::Key key = store::MakeKey(name);
    store::TAInsert(set, filler.data(), key);
    store::TARead(set, record.data(), key, true);
    store::TAUpdate(set, filler.data(), key);
  }
  store::Key key;
  store::TARewind(set);
  for (store::TANext(set, record.data(), key); store::StoreOK(); store::TANext(set, record.data(), key)) {
  }
  for (const std::string& name : names) {
    key = store::MakeKey(name);
    store::TADelete(set, key);
  }
  store::TAClose(set);
  // The open after a clean close; a run that ends without closing; the open
  // after it, which plays the log.
  store::TAOpen(set, "ESTIMATE.DAT", kRec, "ESTIMATE.IDX", 80);
  for (const std::string& name : names) {
    key = store::MakeKey(name);
    store::TAInsert(set, filler.data(), key);
  }
  store::DataSet next;
  store::TAOpen(next, "ESTIMATE.DAT", kRec, "ESTIMATE.IDX", 80);
  store::TAClose(next);
  EXPECT_EQ(counted.Allocations(), 0);
  store::TAOpen(next, "ESTIMATE.DAT", kRec, "ESTIMATE.IDX", 80);
  EXPECT_EQ(storetest::ReadAll(next, kRec).size(), names.size());  // the log was played
  store::TAClose(next);
}

}  // namespace
