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
TEST_F(LogTest, ALogOfTheFirstVersionIsPlayedOverItsOwnFiles) {
  const std::vector<Contents> after = RunAndCrash(kChanges, closed);
  std::vector<uint8_t> log = files.Bytes(kLog);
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
