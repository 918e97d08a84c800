// Files of the wrong shape: each ends in the fatal stop with error 1006
// (never in undefined behaviour), the checker reports it, and the repair
// brings the data set back from its records.
#include <gtest/gtest.h>

#include <functional>

#include "store/store_internal.h"
#include "store/store_hooks.h"
#include "store_test_support.h"

namespace {

using storetest::KeyNo;

using storetest::MemoryFiles;
using storetest::Stops;

constexpr int kRec = 100;
constexpr int kKeyLength = 20;
constexpr int kPage = 9 + kKeyLength;         // packed item size
constexpr int kPageSize = 36 * kPage + 5;     // 1049

class DamagedFileTest : public ::testing::Test {
 public:
  void SetUp() override {
    store::SetFileLayer(&files);
    storetest::RecordStops();
    store::InitStore();
    // 50 ascending keys: page 1 holds K000..K017, the root (page 3) K018,
    // page 2 K019..K049. K040 and K045 are then deleted: the data file's
    // free chain is record 46, then 41.
    store::DataSet set;
    store::TACreate(set, "D.DAT", kRec, "D.IDX", kKeyLength);
    for (int i = 0; i < 50; ++i) {
      std::vector<uint8_t> record = storetest::MakeRecord(kRec, KeyNo(i), static_cast<uint32_t>(i));
      store::Key key = store::MakeKey(KeyNo(i));
      store::TAInsert(set, record.data(), key);
      expected[KeyNo(i)] = static_cast<uint32_t>(i);
    }
    for (int i : {40, 45}) {
      store::Key key = store::MakeKey(KeyNo(i));
      store::TADelete(set, key);
      expected.erase(KeyNo(i));
    }
    store::TAClose(set);
  }
  void TearDown() override {
    store::SetStopDisplay({});
    store::SetFileLayer(nullptr);
  }

  uint8_t* Page(int n) { return files.Bytes("D.IDX").data() + n * kPageSize; }
  uint8_t* Item(int page, int i) { return Page(page) + 5 + (i - 1) * kPage; }

  MemoryFiles files;
  std::map<std::string, uint32_t> expected;
};

TEST_F(DamagedFileTest, WrongShapesStopCheckAndRepair) {
  struct Case {
    const char* what;
    std::function<void(DamagedFileTest&)> damage;
    const char* readKey;  // read after opening; nullptr: the open stops already
    store::CheckProblem problem;
  } cases[] = {
      {"page holding 37 items", [](DamagedFileTest& t) { t.Page(2)[0] = 37; }, "K030",
       store::CheckProblem::IndexFileDamaged},
      {"child page outside the file", [](DamagedFileTest& t) { store::PutInt32(t.Item(3, 1) + 4, 99); }, "K030",
       store::CheckProblem::IndexFileDamaged},
      {"record number outside the data file", [](DamagedFileTest& t) { store::PutInt32(t.Item(2, 1), 500); },
       "K019", store::CheckProblem::KeyWithoutRecord},
      {"key longer than the key length", [](DamagedFileTest& t) { t.Item(2, 3)[8] = 25; }, "K030",
       store::CheckProblem::IndexFileDamaged},
      {"page that is its own child", [](DamagedFileTest& t) { store::PutInt32(t.Page(3) + 1, 3); }, "K005",
       store::CheckProblem::IndexFileDamaged},
      {"root outside the file", [](DamagedFileTest& t) { store::PutInt32(t.Page(0) + 8, 77); }, nullptr,
       store::CheckProblem::IndexFileDamaged},
      {"free chain leaving the file",
       [](DamagedFileTest& t) { store::PutInt32(t.files.Bytes("D.DAT").data(), 99); }, nullptr,
       store::CheckProblem::DataFileDamaged},
      {"free chain that loops",
       [](DamagedFileTest& t) { store::PutInt32(t.files.Bytes("D.DAT").data() + 41 * kRec, 46); }, nullptr,
       store::CheckProblem::DataFileDamaged},
  };
  std::vector<uint8_t> good = files.Bytes("D.DAT"), goodIndex = files.Bytes("D.IDX");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    files.Put("D.DAT", good);
    files.Put("D.IDX", goodIndex);
    c.damage(*this);
    store::InitStore();
    storetest::RecordStops();

    store::DataSet set;
    std::vector<uint8_t> record(kRec);
    EXPECT_THROW(
        {
          store::TAOpen(set, "D.DAT", kRec, "D.IDX", kKeyLength);
          ASSERT_EQ(store::StoreOK(), 1);
          ASSERT_NE(c.readKey, nullptr) << "the open should have stopped";
          store::Key key = store::MakeKey(c.readKey);
          store::TARead(set, record.data(), key, true);
        },
        store::StoreStopped);
    EXPECT_EQ(Stops().errorNumber, 1006);
    EXPECT_EQ(Stops().message, ": File is damaged");

    store::InitStore();
    store::CheckResult check = store::CheckDataSet("D.DAT", kRec, "D.IDX", kKeyLength, &storetest::RecordKey);
    EXPECT_EQ(check.problem, c.problem) << check.reason;
    ASSERT_TRUE(check.Repairable());
    store::RepairResult repair = store::RepairDataSet("D.DAT", kRec, "D.IDX", kKeyLength, &storetest::RecordKey);
    ASSERT_TRUE(repair.repaired) << repair.reason;
    EXPECT_EQ(repair.liveRecords, 48);
    EXPECT_EQ(repair.freeRecords, 2);
    check = store::CheckDataSet("D.DAT", kRec, "D.IDX", kKeyLength, &storetest::RecordKey);
    EXPECT_TRUE(check.Consistent()) << check.reason;
    store::TAOpen(set, "D.DAT", kRec, "D.IDX", kKeyLength);
    ASSERT_EQ(store::StoreOK(), 1);
    EXPECT_EQ(storetest::ReadAll(set, kRec), expected);
    store::TAClose(set);
  }
}

// An index made with another key length is told without a fatal stop, and
// rebuilt by the repair.
TEST_F(DamagedFileTest, IndexOfAnotherPageSizeIsRebuilt) {
  int32_t size = 0;
  EXPECT_EQ(store::ProbeRecordSize("D.IDX", size), 0);
  EXPECT_EQ(size, kPageSize);
  EXPECT_EQ(store::ProbeRecordSize("D.DAT", size), 0);
  EXPECT_EQ(size, kRec);
  EXPECT_EQ(store::ProbeRecordSize("NONE.IDX", size), 2);

  store::CheckResult check = store::CheckDataSet("D.DAT", kRec, "D.IDX", 80, &storetest::RecordKey);
  EXPECT_EQ(check.problem, store::CheckProblem::IndexPageSize);
  EXPECT_TRUE(check.Repairable());
  ASSERT_TRUE(store::RepairDataSet("D.DAT", kRec, "D.IDX", 80, &storetest::RecordKey).repaired);
  EXPECT_TRUE(store::CheckDataSet("D.DAT", kRec, "D.IDX", 80, &storetest::RecordKey).Consistent());
  EXPECT_FALSE(files.Exists("D.ID$"));

  // A data file of another record size is not this data set's: left alone.
  check = store::CheckDataSet("D.DAT", 200, "D.IDX", 80, &storetest::RecordKey);
  EXPECT_EQ(check.problem, store::CheckProblem::DataRecordSize);
  EXPECT_FALSE(check.Repairable());
  std::vector<uint8_t> before = files.Bytes("D.DAT");
  EXPECT_FALSE(store::RepairDataSet("D.DAT", 200, "D.IDX", 80, &storetest::RecordKey).repaired);
  EXPECT_EQ(files.Bytes("D.DAT"), before);
}

// The repair trusts the records alone: zero after the link is free, the
// rest is live; of two live records with one key the first stays.
TEST_F(DamagedFileTest, RepairFromTheRecordsAlone) {
  std::vector<uint8_t>& data = files.Bytes("D.DAT");
  std::vector<uint8_t> copy = storetest::MakeRecord(kRec, KeyNo(7), 1000);
  data.insert(data.end(), copy.begin(), copy.end());  // record 51, a second K007
  std::fill(data.begin() + 10 * kRec + 4, data.begin() + 11 * kRec, 0);  // record 10 (K009) now reads as free
  store::PutInt32(data.data(), -1);  // a header that forgot the free chain
  store::PutInt32(data.data() + 4, 0);
  files.Remove("D.IDX");

  store::CheckResult check = store::CheckDataSet("D.DAT", kRec, "D.IDX", kKeyLength, &storetest::RecordKey);
  EXPECT_EQ(check.problem, store::CheckProblem::IndexFileMissing);
  store::RepairResult repair = store::RepairDataSet("D.DAT", kRec, "D.IDX", kKeyLength, &storetest::RecordKey);
  ASSERT_TRUE(repair.repaired) << repair.reason;
  EXPECT_EQ(repair.droppedDuplicates, 1);
  EXPECT_EQ(repair.liveRecords, 47);
  EXPECT_EQ(repair.freeRecords, 4);
  EXPECT_EQ(repair.setAside, 1);  // the second K007, whole
  EXPECT_EQ(files.Bytes("D.LOST"), copy);
  EXPECT_TRUE(store::CheckDataSet("D.DAT", kRec, "D.IDX", kKeyLength, &storetest::RecordKey).Consistent());
  // The chain runs lowest first.
  const uint8_t* d = files.Bytes("D.DAT").data();
  EXPECT_EQ(store::GetInt32(d), 10);
  EXPECT_EQ(store::GetInt32(d + 10 * kRec), 41);
  EXPECT_EQ(store::GetInt32(d + 41 * kRec), 46);
  EXPECT_EQ(store::GetInt32(d + 46 * kRec), 51);
  EXPECT_EQ(store::GetInt32(d + 51 * kRec), -1);

  store::DataSet set;
  store::TAOpen(set, "D.DAT", kRec, "D.IDX", kKeyLength);
  expected.erase(KeyNo(9));
  EXPECT_EQ(storetest::ReadAll(set, kRec), expected);  // K007 keeps version 7
  store::TAClose(set);
}

// A repair stopped dead after it set records aside (ESTIMATE.LOST flushed)
// and before it rewrote the data file runs again from the start, and sets
// each of them aside once.
TEST_F(DamagedFileTest, ARepairCutShortAndRunAgainSetsEachRecordAsideOnce) {
  std::vector<uint8_t>& data = files.Bytes("D.DAT");
  std::vector<uint8_t> copy = storetest::MakeRecord(kRec, KeyNo(7), 1000);
  data.insert(data.end(), copy.begin(), copy.end());  // record 51, a second K007
  files.Put("D.LOST", storetest::MakeRecord(kRec, KeyNo(3), 3));  // an earlier repair's
  MemoryFiles before = files;
  storetest::FaultyFiles faulty(files);
  bool setAside = false;
  faulty.failIf = [&](const storetest::Call& call) {
    if (call.kind == storetest::Call::Flush && call.name == "D.LOST") setAside = true;
    if (setAside && call.kind == storetest::Call::Write && call.name == "D.DAT") throw storetest::SimulatedCrash{};
    return false;
  };
  store::SetFileLayer(&faulty);
  EXPECT_THROW(store::RepairDataSet("D.DAT", kRec, "D.IDX", kKeyLength, &storetest::RecordKey),
               storetest::SimulatedCrash);
  store::SetFileLayer(&files);
  EXPECT_EQ(files.Bytes("D.DAT"), before.Bytes("D.DAT"));
  store::InitStore();
  store::RepairResult repair = store::RepairDataSet("D.DAT", kRec, "D.IDX", kKeyLength, &storetest::RecordKey);
  ASSERT_TRUE(repair.repaired) << repair.reason;
  EXPECT_EQ(repair.setAside, 1);
  std::vector<uint8_t> lost = storetest::MakeRecord(kRec, KeyNo(3), 3);
  lost.insert(lost.end(), copy.begin(), copy.end());
  EXPECT_EQ(files.Bytes("D.LOST"), lost);
}

// A change cut short by a crash or a power loss leaves the first 4 bytes of
// a record as the mark of its state, and the check and the repair read them
// by one rule: a record on the chain, or whose link is the chain's head, is
// free; the repair sets aside whatever such a record still holds in D.LOST.
TEST_F(DamagedFileTest, ChangesCutShortAreReadByOneRule) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>& data)> cut;
    std::vector<int> gone;          // keys no longer on file
    std::vector<int> added;         // keys filed by the change
    int freeRecords;
    int setAside;                   // records appended to D.LOST
    store::CheckProblem problem;
  } cases[] = {
      {"freeing K004, cut after its link (the chain's head, 46)",
       [](std::vector<uint8_t>& d) { store::PutInt32(d.data() + 5 * kRec, 46); }, {4}, {}, 3, 1,
       store::CheckProblem::KeyWithoutRecord},
      {"freeing K004, cut after its link and the header",
       [](std::vector<uint8_t>& d) {
         store::PutInt32(d.data() + 5 * kRec, 46);
         store::PutInt32(d.data(), 5);
         store::PutInt32(d.data() + 4, 3);
       },
       {4}, {}, 3, 1, store::CheckProblem::KeyWithoutRecord},
      {"filing K099 into record 46, cut before its link",
       [](std::vector<uint8_t>& d) {
         std::vector<uint8_t> k099 = storetest::MakeRecord(kRec, KeyNo(99), 99);
         std::copy(k099.begin() + 4, k099.begin() + kRec / 2, d.begin() + 46 * kRec + 4);
       },
       {}, {}, 2, 1, store::CheckProblem::FreeRecordNotCleared},
      {"filing K099 into record 46, cut after the header, before its link",
       [](std::vector<uint8_t>& d) {
         std::vector<uint8_t> k099 = storetest::MakeRecord(kRec, KeyNo(99), 99);
         std::copy(k099.begin() + 4, k099.end(), d.begin() + 46 * kRec + 4);
         store::PutInt32(d.data(), 41);
         store::PutInt32(d.data() + 4, 1);
       },
       {}, {}, 2, 1, store::CheckProblem::FreeRecordOffChain},
      {"filing K098 into record 46, cut after its link, before the header",
       [](std::vector<uint8_t>& d) {
         std::vector<uint8_t> k098 = storetest::MakeRecord(kRec, KeyNo(98), 98);
         std::copy(k098.begin(), k098.end(), d.begin() + 46 * kRec);
       },
       {}, {98}, 1, 0, store::CheckProblem::DataFileDamaged},
  };
  std::vector<uint8_t> good = files.Bytes("D.DAT"), goodIndex = files.Bytes("D.IDX");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    files.Put("D.DAT", good);
    files.Put("D.IDX", goodIndex);
    files.Remove("D.LOST");
    c.cut(files.Bytes("D.DAT"));
    std::vector<uint8_t> cut = files.Bytes("D.DAT");
    store::CheckResult check = store::CheckDataSet("D.DAT", kRec, "D.IDX", kKeyLength, &storetest::RecordKey);
    EXPECT_EQ(check.problem, c.problem) << check.reason;
    store::RepairResult repair = store::RepairDataSet("D.DAT", kRec, "D.IDX", kKeyLength, &storetest::RecordKey);
    ASSERT_TRUE(repair.repaired) << repair.reason;
    EXPECT_EQ(repair.freeRecords, c.freeRecords);
    EXPECT_EQ(repair.setAside, c.setAside);
    if (c.setAside > 0) {
      EXPECT_STREQ(repair.setAsideFile, "D.LOST");
      ASSERT_TRUE(files.Exists("D.LOST"));
      // The record as the crash left it, whole.
      const std::vector<uint8_t>& lost = files.Bytes("D.LOST");
      ASSERT_EQ(lost.size(), static_cast<size_t>(c.setAside * kRec));
      bool found = false;
      for (int n = 1; n * kRec < static_cast<int>(cut.size()); ++n)
        found = found || std::equal(lost.begin(), lost.end(), cut.begin() + n * kRec);
      EXPECT_TRUE(found);
    } else {
      EXPECT_FALSE(files.Exists("D.LOST"));
    }
    EXPECT_TRUE(store::CheckDataSet("D.DAT", kRec, "D.IDX", kKeyLength, &storetest::RecordKey).Consistent());
    std::map<std::string, uint32_t> now = expected;
    for (int k : c.gone) now.erase(KeyNo(k));
    for (int k : c.added) now[KeyNo(k)] = static_cast<uint32_t>(k);
    store::DataSet set;
    store::TAOpen(set, "D.DAT", kRec, "D.IDX", kKeyLength);
    EXPECT_EQ(storetest::ReadAll(set, kRec), now);
    store::TAClose(set);
  }
}

// A live record whose link was damaged to a value that is no chain's link
// (2C 01 00 00) is kept by the check and by the repair, which sets its link
// back to 0; and a record set free that held data is set aside, never lost
// in silence.
TEST_F(DamagedFileTest, DamagedLinkOfALiveRecordKeepsTheRecord) {
  uint8_t* k009 = files.Bytes("D.DAT").data() + 10 * kRec;
  const uint8_t damaged[4] = {0x2C, 0x01, 0x00, 0x00};
  std::copy(damaged, damaged + 4, k009);
  store::CheckResult check = store::CheckDataSet("D.DAT", kRec, "D.IDX", kKeyLength, &storetest::RecordKey);
  EXPECT_EQ(check.problem, store::CheckProblem::RecordLinkDamaged) << check.reason;
  EXPECT_TRUE(check.Repairable());
  // The next rebuild for any other reason keeps it.
  files.Remove("D.IDX");
  store::RepairResult repair = store::RepairDataSet("D.DAT", kRec, "D.IDX", kKeyLength, &storetest::RecordKey);
  ASSERT_TRUE(repair.repaired) << repair.reason;
  EXPECT_EQ(repair.liveRecords, 48);
  EXPECT_EQ(repair.setAside, 0);
  EXPECT_EQ(store::GetInt32(files.Bytes("D.DAT").data() + 10 * kRec), 0);
  EXPECT_TRUE(store::CheckDataSet("D.DAT", kRec, "D.IDX", kKeyLength, &storetest::RecordKey).Consistent());
  store::DataSet set;
  store::TAOpen(set, "D.DAT", kRec, "D.IDX", kKeyLength);
  EXPECT_EQ(storetest::ReadAll(set, kRec), expected);
  store::TAClose(set);
}

// A record with a damaged link that holds the key of a lower record is a
// duplicate: the repair frees it, and its place in the new free chain is
// not undone by the setting back of damaged links (found by fuzzing: the
// chain then ended in a record whose link was 0).
TEST_F(DamagedFileTest, ADuplicateWithADamagedLinkIsFreedIntoASoundChain) {
  std::vector<uint8_t>& data = files.Bytes("D.DAT");
  // Record 10 becomes a copy of record 9 with a damaged link.
  std::copy(data.begin() + 9 * kRec, data.begin() + 10 * kRec, data.begin() + 10 * kRec);
  const uint8_t damaged[4] = {0x2C, 0x01, 0x00, 0x00};
  std::copy(damaged, damaged + 4, data.begin() + 10 * kRec);
  files.Remove("D.IDX");
  store::RepairResult repair = store::RepairDataSet("D.DAT", kRec, "D.IDX", kKeyLength, &storetest::RecordKey);
  ASSERT_TRUE(repair.repaired) << repair.reason;
  EXPECT_EQ(repair.droppedDuplicates, 1);
  EXPECT_EQ(repair.setAside, 1);
  store::CheckResult check = store::CheckDataSet("D.DAT", kRec, "D.IDX", kKeyLength, &storetest::RecordKey);
  EXPECT_TRUE(check.Consistent()) << check.reason;
}

// A live record whose bytes after its link are all zero is decided by its
// key: with keys that are 4 raw bytes, the all-zero record is filed under
// the key 00 00 00 00 and survives the repair.
TEST_F(DamagedFileTest, AllZeroRecordWithAKeyIsLive) {
  auto rawKey = [](const uint8_t* record, store::Key& key) {
    store::SetKey(key, std::string_view(reinterpret_cast<const char*>(record + 4), 4));
  };
  store::DataSet set;
  store::TACreate(set, "Z.DAT", 20, "Z.IDX", 4);
  for (uint8_t first : {uint8_t{0}, uint8_t{7}}) {
    std::vector<uint8_t> record(20, 0);
    record[4] = first;
    store::Key key;
    rawKey(record.data(), key);
    store::TAInsert(set, record.data(), key);
    ASSERT_EQ(store::StoreOK(), 1);
  }
  store::TAClose(set);
  EXPECT_TRUE(store::CheckDataSet("Z.DAT", 20, "Z.IDX", 4, rawKey).Consistent());
  files.Remove("Z.IDX");
  store::RepairResult repair = store::RepairDataSet("Z.DAT", 20, "Z.IDX", 4, rawKey);
  ASSERT_TRUE(repair.repaired) << repair.reason;
  EXPECT_EQ(repair.liveRecords, 2);
  EXPECT_EQ(repair.freeRecords, 0);
  EXPECT_TRUE(store::CheckDataSet("Z.DAT", 20, "Z.IDX", 4, rawKey).Consistent());
}

// With the log, a change is one batch: its writes to the log, one flush of
// the log alone, then its writes into both files, none of them flushed.
TEST_F(DamagedFileTest, ALoggedChangeIsOneFlush) {
  storetest::FaultyFiles watched(files);
  std::vector<std::string> steps;  // writes and flushes, by file
  watched.failIf = [&](const storetest::Call& call) {
    if (call.kind == storetest::Call::Write) steps.push_back("write " + call.name);
    if (call.kind == storetest::Call::Flush) steps.push_back("flush " + call.name);
    return false;
  };
  store::SetFileLayer(&watched);
  store::DataSet set;
  store::TAOpen(set, "D.DAT", kRec, "D.IDX", kKeyLength);
  std::vector<uint8_t> record = storetest::MakeRecord(kRec, KeyNo(60), 60);
  store::Key key = store::MakeKey(KeyNo(60));
  using Steps = std::vector<std::string>;
  struct Case {
    const char* what;
    std::function<void()> change;
    Steps expected;
  } cases[] = {
      {"insert", [&] { store::TAInsert(set, record.data(), key); },
       {"write D.WAL", "flush D.WAL", "write D.DAT", "write D.DAT", "write D.IDX"}},  // record, header, leaf
      {"update", [&] { store::TAUpdate(set, record.data(), key); }, {"write D.WAL", "flush D.WAL", "write D.DAT"}},
      {"delete", [&] { store::TADelete(set, key); },
       {"write D.WAL", "flush D.WAL", "write D.IDX", "write D.DAT", "write D.DAT"}},  // leaf, record, header
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    steps.clear();
    c.change();
    EXPECT_EQ(store::StoreOK(), 1);
    EXPECT_EQ(steps, c.expected);
  }
  store::TAClose(set);
  store::SetFileLayer(&files);
}

// Without a log, filing writes the record whole still marked free, flushes,
// then sets its link to 0; freeing writes the link, flushes, then the zeros
// after it.
TEST_F(DamagedFileTest, WithoutALogTheLinkIsWrittenLastWhenFilingAndFirstWhenFreeing) {
  files.Remove("D.WAL");
  storetest::FaultyFiles watched(files);
  std::vector<std::string> steps;  // the writes and flushes of the data file
  watched.failIf = [&](const storetest::Call& call) {
    if (call.kind == storetest::Call::CreateNew && call.name == "D.WAL") return true;  // a log cannot be made
    if (call.name != "D.DAT") return false;
    if (call.kind == storetest::Call::Write)
      steps.push_back("write " + std::to_string(call.position) + " " + std::to_string(call.size));
    if (call.kind == storetest::Call::Flush) steps.push_back("flush");
    return false;
  };
  store::SetFileLayer(&watched);
  store::DataSet set;
  store::TAOpen(set, "D.DAT", kRec, "D.IDX", kKeyLength);
  ASSERT_EQ(store::Parts(set).Log.File.Handle, 0);
  std::vector<uint8_t> record = storetest::MakeRecord(kRec, KeyNo(60), 60);
  store::Key key = store::MakeKey(KeyNo(60));
  steps.clear();
  store::TAInsert(set, record.data(), key);  // into record 46, the head of the free chain
  ASSERT_GE(steps.size(), 3u);
  EXPECT_EQ(steps[0], "write " + std::to_string(46 * kRec) + " " + std::to_string(kRec));
  EXPECT_EQ(steps[1], "flush");
  EXPECT_EQ(steps[2], "write " + std::to_string(46 * kRec) + " 4");
  EXPECT_EQ(steps.back(), "flush");
  steps.clear();
  store::Key gone = store::MakeKey(KeyNo(3));
  store::TADelete(set, gone);  // record 4
  ASSERT_GE(steps.size(), 3u);
  EXPECT_EQ(steps[0], "write " + std::to_string(4 * kRec) + " 4");
  EXPECT_EQ(steps[1], "flush");
  EXPECT_EQ(steps[2], "write " + std::to_string(4 * kRec + 4) + " " + std::to_string(kRec - 4));
  EXPECT_EQ(steps.back(), "flush");
  store::TAClose(set);
  store::SetFileLayer(&files);
}

}  // namespace
