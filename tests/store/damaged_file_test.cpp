// Files of the wrong shape: each ends in the fatal stop with error 1006
// (never in undefined behaviour), the checker reports it, and the repair
// brings the data set back from its records.
#include <gtest/gtest.h>

#include <functional>

#include "store/internal.h"
#include "store_test_support.h"

namespace {

using storetest::MemoryFiles;
using storetest::Stops;

constexpr int kRec = 100;
constexpr int kKeyLength = 20;
constexpr int kPage = 9 + kKeyLength;         // packed item size
constexpr int kPageSize = 36 * kPage + 5;     // 1049

std::string KeyNo(int i) {
  char text[8];
  std::snprintf(text, sizeof text, "K%03d", i);
  return text;
}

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

// A write cut short by a crash leaves the first 4 bytes of a record as the
// mark of its state: a record being freed gets its link first, a record
// filed into a freed place gets its zero link last. The repair reads a
// non-zero link as free, whatever follows it.
TEST_F(DamagedFileTest, RecordsCutShortWhileFreedOrFiledReadByTheirLink) {
  std::vector<uint8_t>& data = files.Bytes("D.DAT");
  uint8_t* freeing = data.data() + 5 * kRec;  // K004, cut short after its link
  store::PutInt32(freeing, -1);
  uint8_t* filing = data.data() + 41 * kRec;  // free, half of a K099 written after its link
  std::vector<uint8_t> k099 = storetest::MakeRecord(kRec, KeyNo(99), 99);
  std::copy(k099.begin() + 4, k099.begin() + kRec / 2, filing + 4);
  uint8_t* filed = data.data() + 46 * kRec;  // free, a whole K098 written with its zero link
  std::vector<uint8_t> k098 = storetest::MakeRecord(kRec, KeyNo(98), 98);
  std::copy(k098.begin(), k098.end(), filed);
  files.Remove("D.IDX");

  store::RepairResult repair = store::RepairDataSet("D.DAT", kRec, "D.IDX", kKeyLength, &storetest::RecordKey);
  ASSERT_TRUE(repair.repaired) << repair.reason;
  EXPECT_EQ(repair.freeRecords, 2);
  EXPECT_TRUE(store::CheckDataSet("D.DAT", kRec, "D.IDX", kKeyLength, &storetest::RecordKey).Consistent());
  store::DataSet set;
  store::TAOpen(set, "D.DAT", kRec, "D.IDX", kKeyLength);
  expected.erase(KeyNo(4));
  expected[KeyNo(98)] = 98;
  EXPECT_EQ(storetest::ReadAll(set, kRec), expected);
  store::TAClose(set);
}

// Filing and freeing write the link as the last and the first step.
TEST_F(DamagedFileTest, TheLinkIsWrittenLastWhenFilingAndFirstWhenFreeing) {
  storetest::FaultyFiles watched(files);
  std::vector<int64_t> writes;  // where each write to the data file starts
  watched.failIf = [&](const storetest::Call& call) {
    if (call.kind == storetest::Call::Write && call.name == "D.DAT") writes.push_back(call.position);
    return false;
  };
  store::SetFileLayer(&watched);
  store::DataSet set;
  store::TAOpen(set, "D.DAT", kRec, "D.IDX", kKeyLength);
  std::vector<uint8_t> record = storetest::MakeRecord(kRec, KeyNo(60), 60);
  store::Key key = store::MakeKey(KeyNo(60));
  store::TAInsert(set, record.data(), key);  // into record 46, the head of the free chain
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[0], 46 * kRec + 4);
  EXPECT_EQ(writes[1], 46 * kRec);
  writes.clear();
  store::Key gone = store::MakeKey(KeyNo(3));
  store::TADelete(set, gone);  // record 4
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[0], 4 * kRec);
  EXPECT_EQ(writes[1], 4 * kRec + 4);
  store::TAClose(set);
  store::SetFileLayer(&files);
}

}  // namespace
