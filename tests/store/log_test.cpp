// The log and the files it was written for: played over them wherever they
// were copied with it, never over other files (a backup put back over the
// files while a newer log stayed), and a damaged or lying log said, kept
// aside and played only up to where it is sound.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <set>

#include "store/disk_format_internal.h"
#include "store/store.h"
#include "store/store_hooks.h"
#include "store/store_internal.h"
#include "store_test_support.h"
#include "test_files.h"

namespace {

using storetest::KeyNo;

using storetest::FaultyFiles;
using storetest::MemoryFiles;
using Contents = std::map<std::string, uint32_t>;

constexpr int kRec = 200;
constexpr int kKeyLength = 20;
const char* kData = "F.DAT";
const char* kIndex = "F.IDX";
const char* kLog = "F.WAL";

struct Op {
  enum Kind { Insert, Update, Delete } kind;
  int key;
  uint32_t version = 0;
};

void Apply(store::DataSet& set, Contents& contents, const Op& op) {
  std::vector<uint8_t> record = storetest::MakeRecord(kRec, KeyNo(op.key), op.version);
  store::Key key = store::MakeKey(KeyNo(op.key));
  if (op.kind == Op::Insert) store::TAInsert(set, record.data(), key);
  if (op.kind == Op::Update) store::TAUpdate(set, record.data(), key);
  if (op.kind == Op::Delete) store::TADelete(set, key);
  ASSERT_EQ(store::StoreOK(), 1);
  if (op.kind == Op::Delete)
    contents.erase(KeyNo(op.key));
  else
    contents[KeyNo(op.key)] = op.version;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store::SetStopDisplay({});
    MakeSet();
  }
  void TearDown() override {
    store::SetFileLayer(nullptr);
    store::SetLogCapacity(store::kDefaultLogCapacity);
  }

  // 30 records, closed.
  void MakeSet() {
    files = MemoryFiles{};
    closed.clear();
    store::SetFileLayer(&files);
    store::InitStore();
    store::DataSet set;
    store::TACreate(set, kData, kRec, kIndex, kKeyLength);
    for (int i = 0; i < 30; ++i) Apply(set, closed, Op{Op::Insert, i, static_cast<uint32_t>(i)});
    store::TAClose(set);
  }

  // Opens the data set, makes the changes and stops dead without closing,
  // then a power loss drops every write that was not flushed: the changes
  // are in the log alone. Gives the contents after each change ([0]: before
  // the first).
  std::vector<Contents> RunAndCrash(const std::vector<Op>& ops, Contents from) {
    store::InitStore();
    store::DataSet set;
    store::TAOpen(set, kData, kRec, kIndex, kKeyLength);
    EXPECT_EQ(store::StoreOK(), 1);
    std::vector<Contents> after{from};
    for (const Op& op : ops) {
      Apply(set, from, op);
      after.push_back(from);
    }
    std::mt19937 random(5);
    files.LoseUnflushedWrites(random, storetest::PowerLoss::DropAll);
    return after;
  }
  // The same stopped by a kill: what the run wrote stays in the files, as
  // the system keeps it.
  void RunAndKill(const std::vector<Op>& ops) {
    store::InitStore();
    store::DataSet set;
    store::TAOpen(set, kData, kRec, kIndex, kKeyLength);
    ASSERT_EQ(store::StoreOK(), 1);
    Contents contents = closed;
    for (const Op& op : ops) Apply(set, contents, op);
  }
  void RunAndClose(const std::vector<Op>& ops, Contents& contents) {
    store::InitStore();
    store::DataSet set;
    store::TAOpen(set, kData, kRec, kIndex, kKeyLength);
    for (const Op& op : ops) Apply(set, contents, op);
    store::TAClose(set);
  }
  // What the open (which plays the log) leaves, and what it found in it.
  Contents Opened(store::LogReport* found = nullptr) {
    store::InitStore();
    store::DataSet set;
    store::TAOpen(set, kData, kRec, kIndex, kKeyLength);
    EXPECT_EQ(store::StoreOK(), 1);
    if (found != nullptr) *found = store::Parts(set).Log.Found;
    Contents contents = storetest::ReadAll(set, kRec);
    store::TAClose(set);
    EXPECT_TRUE(store::CheckDataSet(kData, kRec, kIndex, kKeyLength, &storetest::RecordKey).Consistent());
    return contents;
  }
  store::CheckResult Check() {
    store::InitStore();
    return store::CheckDataSet(kData, kRec, kIndex, kKeyLength, &storetest::RecordKey);
  }
  // The check a start makes after a run that did not close.
  store::CheckResult StartCheck() {
    store::InitStore();
    return store::CheckDataSet(kData, kRec, kIndex, kKeyLength, &storetest::RecordKey, store::CheckAccess::ForChanges,
                               store::CheckScope::WhatTheLogTouched);
  }

  MemoryFiles files;
  Contents closed;
};

const std::vector<Op> kChanges = {{Op::Update, 0, 100}, {Op::Insert, 100, 101}, {Op::Delete, 4},
                                  {Op::Update, 2, 102}, {Op::Insert, 101, 103}};

// A folder copied after a crash (new inodes for every file) keeps the
// changes only its log held: at every call of a run stopped dead there, with
// a power loss that drops, keeps or tears each write not flushed, the copy
// opens to what the folder itself opens to.
TEST_F(LogTest, AFolderCopiedAfterACrashKeepsItsChanges) {
  store::SetLogCapacity(6 * 4096);  // checkpoints inside the run too
  MakeSet();
  std::vector<Op> ops;
  for (int i = 0; i < 12; ++i) ops.push_back({Op::Insert, 200 + i, static_cast<uint32_t>(1000 + i)});
  for (int i = 0; i < 30; i += 3) ops.push_back({Op::Update, i, static_cast<uint32_t>(2000 + i)});
  for (int i = 1; i < 30; i += 4) ops.push_back({Op::Delete, i});
  const MemoryFiles start = files;
  int64_t calls = 0;
  {
    MemoryFiles probe = start;
    FaultyFiles counting(probe);
    store::SetFileLayer(&counting);
    store::InitStore();
    store::DataSet set;
    store::TAOpen(set, kData, kRec, kIndex, kKeyLength);
    Contents ignored = closed;
    for (const Op& op : ops) Apply(set, ignored, op);
    calls = counting.calls();
  }
  std::mt19937 random(3);
  int played = 0;
  for (int64_t n = 1; n <= calls; ++n) {
    SCOPED_TRACE("stopped at call " + std::to_string(n));
    MemoryFiles crashed = start;
    FaultyFiles faulty(crashed);
    faulty.Plan(FaultyFiles::Mode::CrashAt, n);
    store::SetFileLayer(&faulty);
    store::InitStore();
    try {
      store::DataSet set;
      store::TAOpen(set, kData, kRec, kIndex, kKeyLength);
      Contents ignored = closed;
      for (const Op& op : ops) Apply(set, ignored, op);
    } catch (const storetest::SimulatedCrash&) {
    }
    crashed.LoseUnflushedWrites(random);
    MemoryFiles copied = crashed;
    copied.CopyAsNewFiles();
    files = crashed;
    store::SetFileLayer(&files);
    const Contents inPlace = Opened();
    files = copied;
    store::LogReport found;
    EXPECT_EQ(Opened(&found), inPlace);
    EXPECT_FALSE(found.Lost());
    if (found.played) ++played;
    if (HasFailure()) break;
  }
  EXPECT_GT(played, 0);
  std::printf("[ copied   ] %lld crash points, %d copies played their log\n", static_cast<long long>(calls), played);
}

// The case of the report: one estimate filed into a new data set, the power
// cut after the log's flush and before the data file's write; the copy's
// check and open both have the estimate.
TEST_F(LogTest, TheFirstEstimateOfACopiedFolderIsThere) {
  files = MemoryFiles{};
  store::InitStore();
  store::DataSet set;
  store::TACreate(set, kData, kRec, kIndex, kKeyLength);
  store::TAClose(set);
  const std::vector<Contents> after = RunAndCrash({{Op::Insert, 1, 7}}, {});
  ASSERT_EQ(files.Bytes(kData).size(), static_cast<size_t>(kRec));  // the header alone
  files.CopyAsNewFiles();
  store::CheckResult check = Check();
  ASSERT_TRUE(check.Consistent()) << check.reason;
  EXPECT_EQ(check.records, 1);
  EXPECT_EQ(check.log.kind, store::LogReport::Kind::Changes);
  EXPECT_EQ(Opened(), after.back());
}

// The same on the system's files, copied by cp -a itself: the program
// stopped dead right after the log's flush, before the data file's write.
TEST(LogOnDisk, AFolderCopiedWithCpAKeepsWhatOnlyItsLogHeld) {
  testsupport::TempDir dir;
  ASSERT_EQ(mkdir("set", 0755), 0);
  ASSERT_EQ(chdir("set"), 0);
  std::unique_ptr<store::FileLayer> system = store::NewSystemFileLayer();
  store::SetStopDisplay({});
  store::SetFileLayer(system.get());
  store::InitStore();
  {
    store::DataSet set;
    store::TACreate(set, kData, kRec, kIndex, kKeyLength);
    store::TAClose(set);
  }
  FaultyFiles faulty(*system);
  bool logFlushed = false;
  faulty.failIf = [&](const storetest::Call& call) {
    if (call.kind == storetest::Call::Flush && call.name == kLog) logFlushed = true;
    if (logFlushed && call.kind == storetest::Call::Write && call.name == kData) throw storetest::SimulatedCrash{};
    return false;
  };
  store::SetFileLayer(&faulty);
  store::InitStore();
  {
    store::DataSet set;
    store::TAOpen(set, kData, kRec, kIndex, kKeyLength);
    std::vector<uint8_t> record = storetest::MakeRecord(kRec, KeyNo(1), 7);
    store::Key key = store::MakeKey(KeyNo(1));
    EXPECT_THROW(store::TAInsert(set, record.data(), key), storetest::SimulatedCrash);
  }
  store::SetFileLayer(nullptr);
  system.reset();  // its descriptors closed, as at the end of a process
  ASSERT_EQ(chdir(".."), 0);
  ASSERT_EQ(std::system("cp -a set copy"), 0);
  struct stat original {}, copied {};
  ASSERT_EQ(stat("set/F.DAT", &original), 0);
  ASSERT_EQ(stat("copy/F.DAT", &copied), 0);
  ASSERT_NE(original.st_ino, copied.st_ino);
  ASSERT_EQ(copied.st_size, kRec);  // the header alone: the estimate is in the log only
  ASSERT_EQ(chdir("copy"), 0);
  store::InitStore();
  store::CheckResult check = store::CheckDataSet(kData, kRec, kIndex, kKeyLength, &storetest::RecordKey);
  EXPECT_TRUE(check.Consistent()) << check.reason;
  EXPECT_EQ(check.records, 1);
  store::DataSet set;
  store::TAOpen(set, kData, kRec, kIndex, kKeyLength);
  EXPECT_EQ(storetest::ReadAll(set, kRec), (Contents{{KeyNo(1), 7}}));
  store::TAClose(set);
  ASSERT_EQ(chdir(".."), 0);
}

// A backup put back over the files (in place: the same inodes) while the
// log of a later run stayed beside them: the log is refused, kept aside, and
// the files are the backup's, whatever the later run did, even when it only
// rewrote records (headers and lengths as the backup's).
TEST_F(LogTest, ABackupPutBackOverANewerLogIsNotMerged) {
  struct Case {
    const char* what;
    std::vector<Op> closedRun, crashedRun;
  } cases[] = {
      {"inserts", {{Op::Insert, 300, 1}}, {{Op::Insert, 301, 2}, {Op::Insert, 302, 3}}},
      {"updates only", {{Op::Update, 3, 50}}, {{Op::Update, 5, 51}, {Op::Update, 6, 52}}},
      {"deletes", {{Op::Delete, 7}}, {{Op::Delete, 8}, {Op::Update, 9, 53}}},
  };
  const MemoryFiles start = files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    files = start;
    const std::vector<uint8_t> backupData = files.Bytes(kData), backupIndex = files.Bytes(kIndex);
    Contents contents = closed;
    RunAndClose(c.closedRun, contents);
    RunAndCrash(c.crashedRun, contents);
    const std::vector<uint8_t> newerLog = files.Bytes(kLog);
    files.Bytes(kData) = backupData;
    files.Bytes(kIndex) = backupIndex;

    store::CheckResult check = Check();
    EXPECT_TRUE(check.Consistent()) << check.reason;
    EXPECT_EQ(check.records, static_cast<int32_t>(closed.size()));
    EXPECT_EQ(check.log.kind, store::LogReport::Kind::OtherFiles);
    EXPECT_EQ(check.log.batches, static_cast<int32_t>(c.crashedRun.size()));
    EXPECT_NE(store::LogTrouble(check.log, kLog).find("F.WAL holds 2 changes written for other files"),
              std::string::npos)
        << store::LogTrouble(check.log, kLog);

    MemoryFiles beforePlay = files;
    store::LogReport played = store::PlayLog(kData, kRec, kIndex, kKeyLength);
    EXPECT_EQ(played.kind, store::LogReport::Kind::OtherFiles);
    EXPECT_FALSE(played.played);
    EXPECT_STREQ(played.keptAs, "F.WAL.1");
    EXPECT_EQ(files.Bytes(kData), backupData);
    EXPECT_EQ(files.Bytes(kIndex), backupIndex);
    EXPECT_EQ(files.Bytes("F.WAL.1"), newerLog);
    EXPECT_FALSE(files.Exists(kLog));

    files = beforePlay;  // the open alone does the same
    store::LogReport found;
    EXPECT_EQ(Opened(&found), closed);
    EXPECT_EQ(found.kind, store::LogReport::Kind::OtherFiles);
    EXPECT_STREQ(found.keptAs, "F.WAL.1");
    EXPECT_EQ(files.Bytes("F.WAL.1"), newerLog);
  }
}

// The play that follows a check takes the check's judgement of the log only
// for the files as they were: files put in their place since (a backup
// written over them) are judged again, and the log, written for the files
// that were there, is not played over them.
TEST_F(LogTest, APlayAfterACheckJudgesFilesChangedSinceAgain) {
  const std::vector<uint8_t> backupData = files.Bytes(kData), backupIndex = files.Bytes(kIndex);
  Contents contents = closed;
  RunAndClose({{Op::Insert, 300, 1}}, contents);
  RunAndCrash({{Op::Insert, 301, 2}, {Op::Insert, 302, 3}}, contents);
  store::CheckResult check = Check();
  ASSERT_TRUE(check.Consistent()) << check.reason;
  ASSERT_EQ(check.log.kind, store::LogReport::Kind::Changes);
  files.Put(kData, backupData);
  files.Put(kIndex, backupIndex);
  store::LogReport played = store::PlayLog(kData, kRec, kIndex, kKeyLength);
  EXPECT_EQ(played.kind, store::LogReport::Kind::OtherFiles);
  EXPECT_FALSE(played.played);
  EXPECT_EQ(files.Bytes(kData), backupData);
  EXPECT_EQ(files.Bytes(kIndex), backupIndex);
}

// ------------------------------------------ the start after a run that did not close

// The start after a run that did not close reads of the data file only what
// the log's batches touched, where the log stands for the rest: a run killed
// after it opened the set as this program had closed it (or as a start of
// this kind left it), its log whole, and its files as the run left them.
// Anywhere else it reads every record, as the whole check does.
TEST_F(LogTest, AStartAfterAKillReadsOnlyWhatTheLogTouched) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    bool whole;
  } cases[] = {
      {"killed after a clean close", [&] { RunAndKill(kChanges); }, false},
      {"killed again after a start that played the log",
       [&] {
         RunAndKill({{Op::Insert, 300, 1}});
         RunAndKill(kChanges);
       },
       false},
      {"killed past a checkpoint",
       [&] {
         store::SetLogCapacity(3 * store::kLogBlock);
         RunAndKill(kChanges);
         store::SetLogCapacity(store::kDefaultLogCapacity);
       },
       false},
      {"a power loss after the kill", [&] { RunAndCrash(kChanges, closed); }, true},
      {"the folder copied after the kill",
       [&] {
         RunAndKill(kChanges);
         files.CopyAsNewFiles();
       },
       true},
      {"a set not closed since its log was made",
       [&] {
         files.Remove(kLog);
         RunAndKill(kChanges);
       },
       true},
      {"a damaged log",
       [&] {
         RunAndKill(kChanges);
         files.Bytes(kLog)[store::kLogBlock + 100] ^= 1;
       },
       true},
  };
  // Enough estimates for a tree of a root and leaves, so that a change
  // touches a small part of it.
  for (int i = 30; i < 300; i += 30) {
    std::vector<Op> more;
    for (int k = i; k < i + 30; ++k) more.push_back({Op::Insert, 1000 + k, static_cast<uint32_t>(k)});
    RunAndClose(more, closed);
  }
  const MemoryFiles start = files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    files = start;
    store::SetFileLayer(&files);
    c.prepare();
    const store::CheckResult whole = Check();
    std::set<int64_t> read;  // the data records the start's check reads
    FaultyFiles watched(files);
    watched.failIf = [&read](const storetest::Call& call) {
      if (call.kind == storetest::Call::Read && call.name == kData) read.insert(call.position / kRec);
      return false;
    };
    store::SetFileLayer(&watched);
    const store::CheckResult started = StartCheck();
    store::SetFileLayer(&files);
    ASSERT_TRUE(whole.Consistent()) << whole.reason;
    EXPECT_TRUE(started.Consistent()) << started.reason;
    EXPECT_EQ(started.records, whole.records);
    EXPECT_EQ(started.whole, c.whole);
    const size_t records = files.Read(kData).size() / kRec;
    if (c.whole) {
      EXPECT_GE(read.size(), records);
    } else {
      EXPECT_LT(read.size(), records / 3) << "of " << records;
    }
  }
}

// What a change left wrong in the files and its batch (a caller's record
// that breaks the store's rules, a page or a header spoiled in memory before
// the change wrote it) is found by the start's check of what the log
// touched, as the whole check finds it.
TEST_F(LogTest, TheStartsCheckFindsWhatAChangeLeftWrong) {
  auto record = [](const std::string& key, uint32_t version) { return storetest::MakeRecord(kRec, key, version); };
  auto root = [](store::DataSet& set) -> uint8_t* {
    store::IndexFile& index = store::Parts(set).Index;
    store::PageBuffer& page = store::LoadPage(index, index.RootPage);
    store::MarkPageDirty(page);
    return page.Image;
  };
  using Problem = store::CheckProblem;
  struct Case {
    const char* what;
    std::function<void(store::DataSet&)> plant;
    Problem problem;
  } cases[] = {
      {"a record filed under a key it does not hold",
       [&](store::DataSet& set) {
         std::vector<uint8_t> r = record("K500", 5);
         store::Key key = store::MakeKey("K201");
         store::TAInsert(set, r.data(), key);
       },
       Problem::KeyWithoutRecord},
      {"a record rewritten to hold another key",
       [&](store::DataSet& set) {
         std::vector<uint8_t> r = record("K501", 5);
         store::Key key = store::MakeKey(KeyNo(7));
         store::TAUpdate(set, r.data(), key);
       },
       Problem::KeyWithoutRecord},
      {"a key dropped from a page (its record untouched)",
       [&](store::DataSet& set) {
         uint8_t* page = root(set);
         const int count = store::ItemCount(page);
         for (int i = 2; i <= count; ++i) store::CopyItem(store::ItemAt(page, i - 1), store::ItemAt(page, i));
         store::SetItemCount(page, count - 1);
       },
       Problem::RecordNotIndexed},
      {"two keys of a page out of order",
       [&](store::DataSet& set) {
         uint8_t* page = root(set);
         uint8_t item[store::kItemSize];
         store::CopyItem(item, store::ItemAt(page, 1));
         store::CopyItem(store::ItemAt(page, 1), store::ItemAt(page, 2));
         store::CopyItem(store::ItemAt(page, 2), item);
       },
       Problem::IndexFileDamaged},
      {"a free chain one record longer than it is",
       [&](store::DataSet& set) { store::Parts(set).Data.FreeCount += 1; },
       Problem::DataFileDamaged},
      {"a live record made the free chain's head",
       [&](store::DataSet& set) {
         store::Parts(set).Data.FreeHead = 9;
         store::Parts(set).Data.FreeCount = 1;
       },
       Problem::DataFileDamaged},
  };
  const MemoryFiles start = files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    files = start;
    store::SetFileLayer(&files);
    store::InitStore();
    {
      store::DataSet set;
      store::TAOpen(set, kData, kRec, kIndex, kKeyLength);
      Contents contents = closed;
      Apply(set, contents, {Op::Insert, 200, 1});
      c.plant(set);
      Apply(set, contents, {Op::Update, 3, 2});  // a change that writes what was planted
    }  // killed
    const store::CheckResult whole = Check();
    const store::CheckResult started = StartCheck();
    EXPECT_EQ(whole.problem, c.problem) << whole.reason;
    EXPECT_EQ(started.problem, c.problem) << started.reason;
    EXPECT_FALSE(started.whole);
  }
}

// ------------------------------------------------------ damaged and lying

// The batches of a log: where each starts and how long it is.
struct BatchAt {
  size_t at;
  store::BatchHead head;
};
std::vector<BatchAt> BatchesOf(const std::vector<uint8_t>& log) {
  std::vector<BatchAt> batches;
  store::LogHeader h;
  if (!store::DecodeLogHeader(log.data(), h)) return batches;
  size_t at = store::kLogBlock;
  store::BatchHead head;
  while (at + store::kBatchHead <= log.size() && store::DecodeBatchHead(log.data() + at, 2, head) &&
         head.generation == h.generation && head.sequence == static_cast<int32_t>(batches.size()) + 1) {
    batches.push_back({at, head});
    at += static_cast<size_t>(store::BlocksOf(head.length)) * store::kLogBlock;
  }
  return batches;
}

// The first entry of a batch that `pick` takes; its head rewritten by
// `change`, the batch sealed again (a lie with a right checksum).
void Lie(std::vector<uint8_t>& log, const BatchAt& batch, const std::function<bool(const store::BatchEntry&)>& pick,
         const std::function<void(uint8_t* entry)>& change) {
  uint8_t* p = log.data() + batch.at + store::kBatchHead;
  for (int32_t i = 0; i < batch.head.entries; ++i) {
    store::BatchEntry e;
    uint8_t* next = const_cast<uint8_t*>(store::DecodeEntry(p, e));
    if (pick(e)) {
      change(p);
      store::SealBatch(log.data() + batch.at, batch.head);
      return;
    }
    p = next;
  }
  ADD_FAILURE() << "no such entry";
}

TEST_F(LogTest, DamagedAndLyingLogsAreSaidKeptAsideAndPlayedUpToTheDamage) {
  const std::vector<Contents> after = RunAndCrash(kChanges, closed);
  const MemoryFiles crashed = files;
  const std::vector<uint8_t> log = files.Bytes(kLog);
  const std::vector<BatchAt> batches = BatchesOf(log);
  ASSERT_EQ(batches.size(), 5u);
  const BatchAt third = batches[2];  // the delete: a record, the data header, index pages
  using Kind = store::LogReport::Kind;
  using Failure = store::LogReport::Failure;
  auto dataRecord = [](const store::BatchEntry& e) { return e.tag == 1 && e.record > 0; };
  auto dataHeader = [](const store::BatchEntry& e) { return e.tag == 1 && e.record == 0; };
  auto indexPage = [](const store::BatchEntry& e) { return e.tag == 2 && e.record > 0; };
  auto zeroRunPage = [](const store::BatchEntry& e) { return e.tag == 2 && e.record > 0 && e.form == 1; };
  auto recordNumber = [](int32_t n) { return [n](uint8_t* entry) { store::PutInt32(entry + store::entry_at::Record, n); }; };
  // A header entry's bytes start right after its head.
  auto header = [](const std::function<void(store::FileHeader&)>& change) {
    return [change](uint8_t* entry) {
      uint8_t bytes[store::kFileHeaderSize] = {};
      const int given = store::GetInt16(entry + store::entry_at::Given);
      std::memcpy(bytes, entry + store::kEntryHead, static_cast<size_t>(given));
      store::FileHeader h = store::DecodeFileHeader(bytes);
      change(h);
      store::EncodeFileHeader(bytes, h);
      std::memcpy(entry + store::kEntryHead, bytes, static_cast<size_t>(given));
    };
  };
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    Kind kind;
    int32_t failed, after, before;  // before: the whole batches played
    Failure how;
  } cases[] = {
      {"a byte of the third batch changed", [&](std::vector<uint8_t>& b) { b[third.at + 100] ^= 0x40; }, Kind::Damaged, 3, 2,
       2, Failure::NotWhole},
      {"the third batch's blocks zeroed",
       [&](std::vector<uint8_t>& b) { std::fill(b.begin() + third.at, b.begin() + batches[3].at, 0); }, Kind::Damaged, 3, 2,
       2, Failure::NotWhole},
      {"the header changed", [](std::vector<uint8_t>& b) { b[20] ^= 1; }, Kind::Damaged, 0, 5, 0, Failure::NotWhole},
      {"the last batch torn (a change cut short, not damage)",
       [&](std::vector<uint8_t>& b) { b[batches[4].at + 100] ^= 0x40; }, Kind::Changes, 0, 0, 4, Failure::NotWhole},
      {"a data record past the end: 1 000 000",
       [&](std::vector<uint8_t>& b) { Lie(b, third, dataRecord, recordNumber(1000000)); }, Kind::Damaged, 3, 2, 2,
       Failure::BeyondTheFiles},
      {"a data record past the end: 2 147 483 647",
       [&](std::vector<uint8_t>& b) { Lie(b, third, dataRecord, recordNumber(2147483647)); }, Kind::Damaged, 3, 2, 2,
       Failure::BeyondTheFiles},
      {"an index page past the end", [&](std::vector<uint8_t>& b) { Lie(b, third, indexPage, recordNumber(5000)); },
       Kind::Damaged, 3, 2, 2, Failure::BeyondTheFiles},
      {"an entry shorter than its record",
       [&](std::vector<uint8_t>& b) {
         Lie(b, third, dataRecord, [](uint8_t* entry) {
           store::PutInt16(entry + store::entry_at::Zeros, store::GetInt16(entry + store::entry_at::Zeros) - 1);
         });
       },
       Kind::Damaged, 3, 2, 2, Failure::BeyondTheFiles},
      {"zero runs that give more than the record",
       [&](std::vector<uint8_t>& b) {
         Lie(b, third, zeroRunPage, [](uint8_t* entry) {
           uint8_t* piece = entry + store::kEntryHead;
           store::PutInt16(piece + 2, store::GetInt16(piece + 2) + 1);
         });
       },
       Kind::Damaged, 3, 2, 2, Failure::BeyondTheFiles},
      {"zero runs whose bytes reach past the entry",
       [&](std::vector<uint8_t>& b) {
         Lie(b, third, zeroRunPage, [](uint8_t* entry) {
           store::PutInt16(entry + store::kEntryHead, store::GetInt16(entry + store::entry_at::Given));
         });
       },
       Kind::Damaged, 3, 2, 2, Failure::BeyondTheFiles},
      {"a record in zero runs of a form no build writes",
       [&](std::vector<uint8_t>& b) { Lie(b, third, zeroRunPage, [](uint8_t* entry) { entry[store::entry_at::Form] = 2; }); },
       Kind::Damaged, 3, 2, 2, Failure::BeyondTheFiles},
      {"a data header of another record size",
       [&](std::vector<uint8_t>& b) { Lie(b, third, dataHeader, header([](store::FileHeader& h) { h.RecSize = 100; })); },
       Kind::Damaged, 3, 2, 2, Failure::UnsoundHeader},
      {"a data header whose free chain starts past the end",
       [&](std::vector<uint8_t>& b) {
         Lie(b, third, dataHeader, header([](store::FileHeader& h) { h.FreeHead = 1000000; }));
       },
       Kind::Damaged, 3, 2, 2, Failure::UnsoundHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    files = crashed;
    std::vector<uint8_t> damaged = log;
    c.damage(damaged);
    files.Bytes(kLog) = damaged;
    const std::vector<uint8_t> data = files.Bytes(kData), index = files.Bytes(kIndex);

    // The check says it and changes nothing.
    store::CheckResult check = Check();
    EXPECT_TRUE(check.Consistent()) << check.reason;
    EXPECT_EQ(check.log.kind, c.kind);
    EXPECT_EQ(check.log.batches, c.before);
    if (c.kind == Kind::Damaged) {
      EXPECT_EQ(check.log.failed, c.failed);
      EXPECT_EQ(check.log.after, c.after);
      EXPECT_EQ(check.log.how, c.how);
      EXPECT_TRUE(check.log.Lost());
      EXPECT_EQ(store::LogTrouble(check.log, kLog).rfind("F.WAL is damaged: ", 0), 0u) << store::LogTrouble(check.log, kLog);
    }
    EXPECT_EQ(files.Bytes(kData), data);
    EXPECT_EQ(files.Bytes(kIndex), index);
    EXPECT_EQ(files.Bytes(kLog), damaged);

    // The open plays what is sound, keeps the log aside, starts a new one.
    store::LogReport found;
    EXPECT_EQ(Opened(&found), after[static_cast<size_t>(c.before)]);
    EXPECT_LE(files.Bytes(kData).size(), static_cast<size_t>(40 * kRec));
    if (c.kind == Kind::Damaged) {
      EXPECT_EQ(found.failed, c.failed);
      EXPECT_EQ(found.played, c.before > 0);
      EXPECT_STREQ(found.keptAs, "F.WAL.1");
      EXPECT_EQ(files.Bytes("F.WAL.1"), damaged);
      EXPECT_NE(store::LogTrouble(found, kLog).find("; the log is kept as F.WAL.1"), std::string::npos);
    } else {
      EXPECT_FALSE(files.Exists("F.WAL.1"));
    }
    EXPECT_TRUE(files.Exists(kLog));
    EXPECT_EQ(Check().log.kind, Kind::None);
  }
}

// A log of the first version (written before the logs carried sums, by an
// earlier build) is still played over the files it names by inode; not over
// a copy, which it cannot tell from other files.
// ------------------------------------------------------ zero runs

// An estimate as filed holds a few priced lines and zeros elsewhere, and an
// index page pads every key with zeros: given in zero runs, a change's
// batch (the record and a page, and a header where it changes) fits the one
// block a flush writes. A record without zero runs (random bytes) keeps its
// batch as long as ever. Either way the batches play back whole.
TEST_F(LogTest, AChangeOfAnEstimateFitsOneBlock) {
  constexpr int kEstimate = 4092;
  auto estimate = [](int n) {
    std::vector<uint8_t> r(kEstimate, 0);
    const std::string key = "JOB " + std::to_string(100000 + n) + " SPRING CAMPAIGN";
    r[4] = static_cast<uint8_t>(key.size());
    std::memcpy(r.data() + 5, key.data(), key.size());
    const char client[] = "Acme Productions";
    r[85] = sizeof client - 1;
    std::memcpy(r.data() + 86, client, sizeof client - 1);
    // Five priced lines: rate, units, number and amount; their category
    // totals and the estimated total.
    for (int line : {1, 2, 21, 41, 101})
      for (int field : {544, 1264, 1984, 2704}) std::memset(r.data() + field + 6 * (line - 1), 0x40 + n % 50, 6);
    std::memset(r.data() + 4044, 0x41, 4092 - 4044);
    return r;
  };
  std::mt19937 random(17);
  auto noise = [&random](int n) {
    std::vector<uint8_t> r(kEstimate);
    for (uint8_t& byte : r) byte = static_cast<uint8_t>(random());
    std::fill(r.begin(), r.begin() + 4, 0);
    const std::string key = "NOISE " + std::to_string(n);
    r[4] = static_cast<uint8_t>(key.size());
    std::memcpy(r.data() + 5, key.data(), key.size());
    return r;
  };
  auto keyOf = [](const std::vector<uint8_t>& r) {
    return store::MakeKey(std::string(reinterpret_cast<const char*>(r.data() + 5), r[4]));
  };
  files = MemoryFiles{};
  store::SetFileLayer(&files);
  store::InitStore();
  {
    store::DataSet set;
    store::TACreate(set, "E.DAT", kEstimate, "E.IDX", 80);
    for (int n = 0; n < 200; ++n) {
      std::vector<uint8_t> r = estimate(n);
      store::Key key = keyOf(r);
      store::TAInsert(set, r.data(), key);
    }
    store::TAClose(set);
  }
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>(int)> record;
    std::vector<int32_t> blocks;  // the insert's, the update's, the delete's (which writes no data)
  } cases[] = {{"estimates", estimate, {1, 1, 1}}, {"random bytes", noise, {2, 2, 1}}};
  const MemoryFiles start = files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    files = start;
    store::InitStore();
    std::map<std::string, std::vector<uint8_t>> expected;
    {
      store::DataSet set;
      store::TAOpen(set, "E.DAT", kEstimate, "E.IDX", 80);
      std::vector<uint8_t> r = c.record(300);  // an insert
      store::Key key = keyOf(r);
      store::TAInsert(set, r.data(), key);
      expected[std::string(store::KeyView(key))] = r;
      r[2704] ^= 1;  // an update
      store::TAUpdate(set, r.data(), key);
      expected[std::string(store::KeyView(key))] = r;
      std::vector<uint8_t> gone = estimate(7);  // a delete
      key = keyOf(gone);
      store::TADelete(set, key);
      ASSERT_EQ(store::StoreOK(), 1);
    }  // killed
    const std::vector<BatchAt> batches = BatchesOf(files.Read("E.WAL"));
    ASSERT_EQ(batches.size(), 3u);
    for (size_t i = 0; i < batches.size(); ++i)
      EXPECT_EQ(store::BlocksOf(batches[i].head.length), c.blocks[i]) << batches[i].head.length << " bytes";
    // A power loss drops every write into the files: the log alone has them.
    std::mt19937 loss(3);
    files.LoseUnflushedWrites(loss, storetest::PowerLoss::DropAll);
    store::InitStore();
    store::DataSet set;
    store::TAOpen(set, "E.DAT", kEstimate, "E.IDX", 80);
    for (const auto& [name, bytes] : expected) {
      std::vector<uint8_t> read(kEstimate);
      store::Key key = store::MakeKey(name);
      store::TARead(set, read.data(), key, true);
      EXPECT_EQ(store::StoreOK(), 1);
      EXPECT_EQ(read, bytes);
    }
    store::Key gone = keyOf(estimate(7));
    std::vector<uint8_t> read(kEstimate);
    store::TARead(set, read.data(), gone, true);
    EXPECT_EQ(store::StoreOK(), 0);
    store::TAClose(set);
  }
}

// Every entry of the log's batches given whole (form 0), as builds before
// zero runs wrote them, each batch sealed again in the blocks it had.
void GiveEntriesWhole(std::vector<uint8_t>& log) {
  for (const BatchAt& b : BatchesOf(log)) {
    std::vector<uint8_t> plain(log.begin() + static_cast<long>(b.at),
                               log.begin() + static_cast<long>(b.at) + store::kBatchHead);
    const uint8_t* p = log.data() + b.at + store::kBatchHead;
    for (int32_t i = 0; i < b.head.entries; ++i) {
      store::BatchEntry e;
      p = store::DecodeEntry(p, e);
      const int size = e.tag == 1 ? kRec : store::IndexRecordSize(kKeyLength);
      std::vector<uint8_t> record(static_cast<size_t>(size));
      store::ExpandEntry(e, size, record.data());
      int given = size;
      while (given > 0 && record[static_cast<size_t>(given - 1)] == 0) --given;
      const size_t at = plain.size();
      plain.resize(at + store::kEntryHead + static_cast<size_t>(given));
      store::EncodeEntry(plain.data() + at, store::BatchEntry{e.tag, 0, 0, e.record, given, size - given, record.data()});
    }
    plain.resize(plain.size() + store::kBatchCheck);
    store::BatchHead head = b.head;
    head.length = static_cast<int32_t>(plain.size());
    ASSERT_EQ(store::BlocksOf(head.length), store::BlocksOf(b.head.length));
    store::SealBatch(plain.data(), head);
    std::fill(log.begin() + static_cast<long>(b.at),
              log.begin() + static_cast<long>(b.at) + store::BlocksOf(head.length) * store::kLogBlock, 0);
    std::copy(plain.begin(), plain.end(), log.begin() + static_cast<long>(b.at));
  }
}

TEST_F(LogTest, ALogOfTheFirstVersionIsPlayedOverItsOwnFiles) {
  const std::vector<Contents> after = RunAndCrash(kChanges, closed);
  std::vector<uint8_t> log = files.Bytes(kLog);
  GiveEntriesWhole(log);
  const std::vector<BatchAt> batches = BatchesOf(log);
  ASSERT_EQ(batches.size(), 5u);
  // Each batch without its sums, then the header of the first version.
  for (const BatchAt& b : batches) {
    uint8_t* batch = log.data() + b.at;
    const int32_t length = b.head.length - 16;
    std::memmove(batch + 24, batch + store::kBatchHead, static_cast<size_t>(b.head.length - store::kBatchHead - 8));
    store::PutInt32(batch + 4, length);
    store::PutInt64(batch + length - 8, static_cast<int64_t>(store::Checksum(batch, static_cast<size_t>(length - 8))));
  }
  store::PutInt32(log.data() + 4, 1);
  std::fill(log.begin() + 128, log.begin() + store::kLogHeaderBytes, 0);
  store::PutInt64(log.data() + 128, static_cast<int64_t>(store::Checksum(log.data(), 128)));
  files.Bytes(kLog) = log;
  const MemoryFiles crashed = files;

  EXPECT_EQ(Check().log.kind, store::LogReport::Kind::Changes);
  EXPECT_EQ(Opened(), after.back());
  files = crashed;
  files.CopyAsNewFiles();
  EXPECT_EQ(Check().log.kind, store::LogReport::Kind::OtherFiles);
}

// A log of the second version (its batches checked as its header is, by an
// earlier build) is still played as ever; the third's batch check is
// another, so neither version's batches pass for the other's.
TEST_F(LogTest, ALogOfTheSecondVersionIsStillPlayed) {
  const std::vector<Contents> after = RunAndCrash(kChanges, closed);
  std::vector<uint8_t> log = files.Bytes(kLog);
  GiveEntriesWhole(log);
  const std::vector<BatchAt> batches = BatchesOf(log);
  ASSERT_EQ(batches.size(), 5u);
  for (const BatchAt& b : batches) {
    uint8_t* batch = log.data() + b.at;
    const int32_t length = b.head.length;
    EXPECT_TRUE(store::BatchCheckHolds(batch, length, 3));
    EXPECT_FALSE(store::BatchCheckHolds(batch, length, 2));
    store::PutInt64(batch + length - 8, static_cast<int64_t>(store::Checksum(batch, static_cast<size_t>(length - 8))));
    EXPECT_FALSE(store::BatchCheckHolds(batch, length, 3));
  }
  store::PutInt32(log.data() + 4, 2);
  store::PutInt64(log.data() + 144, static_cast<int64_t>(store::Checksum(log.data(), 144)));
  files.Bytes(kLog) = log;
  const MemoryFiles crashed = files;

  EXPECT_EQ(Check().log.kind, store::LogReport::Kind::Changes);
  EXPECT_EQ(Opened(), after.back());
  files = crashed;
  files.CopyAsNewFiles();  // told by the sums, as in the third version
  EXPECT_EQ(Opened(), after.back());
}

// A data set closed cleanly by the build before (its log's header of the
// second version, naming both files as they are) keeps every change the
// next run made once that run stops dead and the power goes: the run's
// batches are checked as the header's version says.
TEST_F(LogTest, ChangesAfterACleanCloseOfTheSecondVersionSurviveACrash) {
  std::vector<uint8_t> log = files.Bytes(kLog);
  store::LogHeader header;
  ASSERT_TRUE(store::DecodeLogHeader(log.data(), header));
  ASSERT_TRUE(header.clean);
  store::PutInt32(log.data() + store::log_at::Version, 2);
  store::PutInt64(log.data() + store::log_at::Check,
                  static_cast<int64_t>(store::Checksum(log.data(), store::log_at::Check)));
  files.Bytes(kLog) = log;

  const std::vector<Contents> after = RunAndCrash(kChanges, closed);
  EXPECT_EQ(Check().log.batches, static_cast<int32_t>(kChanges.size()));
  EXPECT_EQ(Opened(), after.back());
}

// A log made by a build with a smaller capacity goes on taking batches past
// its end, up to this build's capacity, and they are played after a crash.
TEST_F(LogTest, ALogMadeSmallerGrowsToTheCapacity) {
  store::SetLogCapacity(4 * store::kLogBlock);
  store::InitStore();
  {
    store::DataSet set;
    store::TAOpen(set, kData, kRec, kIndex, kKeyLength);  // the log made afresh: 16 KB
    store::TAClose(set);
  }
  files.Remove(kLog);
  {
    store::DataSet set;
    store::TAOpen(set, kData, kRec, kIndex, kKeyLength);
    store::TAClose(set);
  }
  ASSERT_EQ(files.Bytes(kLog).size(), 4u * store::kLogBlock);
  store::SetLogCapacity(store::kDefaultLogCapacity);
  std::vector<Op> ops;
  for (int i = 0; i < 12; ++i) ops.push_back(Op{Op::Insert, 200 + i, static_cast<uint32_t>(300 + i)});
  const std::vector<Contents> after = RunAndCrash(ops, closed);
  EXPECT_GT(files.Bytes(kLog).size(), 4u * store::kLogBlock);
  EXPECT_EQ(Check().log.batches, 12);
  EXPECT_EQ(Opened(), after.back());
}

// A log that the repair may play but not write (a file it may only read):
// its changes are written into the files, and the report says that it could
// not be emptied and why, instead of claiming the same changes on every run.
TEST_F(LogTest, ALogThatCannotBeEmptiedIsSaid) {
  RunAndCrash(kChanges, closed);
  FaultyFiles faulty(files);
  faulty.failIf = [](const storetest::Call& call) { return call.kind == storetest::Call::Open && call.name == kLog; };
  store::SetFileLayer(&faulty);
  store::InitStore();
  store::LogReport played = store::PlayLog(kData, kRec, kIndex, kKeyLength);
  EXPECT_TRUE(played.played);
  EXPECT_EQ(played.batches, 5);
  EXPECT_TRUE(played.notEmptied);
  EXPECT_EQ(store::LogTrouble(played, kLog), "F.WAL could not be emptied (Permission denied), so the next start plays it again");
}

// A damaged log is never kept over another one kept before.
TEST_F(LogTest, AKeptLogIsNeverOverwritten) {
  RunAndCrash(kChanges, closed);
  files.Put("F.WAL.1", {1, 2, 3});
  files.Bytes(kLog)[20] ^= 1;
  store::LogReport played = store::PlayLog(kData, kRec, kIndex, kKeyLength);
  EXPECT_STREQ(played.keptAs, "F.WAL.2");
  EXPECT_EQ(files.Bytes("F.WAL.1"), (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
