// I/O faults: a fixed script of data-set operations (inserts, updates and
// deletes) is run once for every file-layer call N, failing call N only,
// failing every call from N on, and stopping dead at call N with a power
// loss: every write not yet flushed dropped, or each one dropped, kept or
// torn at a 512-byte boundary. Every run ends in the orderly fatal stop or
// completes; afterwards the open (the check, the repair when it is needed,
// and TAOpen, which plays back the update journal) brings back exactly the
// records whose change returned, each one whole (the one in flight may be
// there or not, whole too), and the files pass the checker.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "store/store.h"
#include "store_test_support.h"

namespace {

using storetest::FaultyFiles;
using storetest::MemoryFiles;

constexpr int kRec = 200;
constexpr int kKeyLength = 20;
const char* kData = "F.DAT";
const char* kIndex = "F.IDX";

std::string KeyNo(int i) {
  char text[8];
  std::snprintf(text, sizeof text, "K%03d", i);
  return text;
}

struct Op {
  enum Kind { Insert, Update, Delete } kind;
  std::string key;
  uint32_t version = 0;
};

using Contents = std::map<std::string, uint32_t>;

// What the data set must hold after a run of the script: the contents
// before it with every change that returned, and the change in flight when
// the program stopped, which may or may not be there.
struct Outcome {
  Contents expected;
  std::optional<Op> inFlight;
};

store::DataSet* scriptSet = nullptr;
void CloseScriptSet() { store::TAClose(*scriptSet); }

void Apply(Contents& contents, const Op& op) {
  if (op.kind == Op::Delete)
    contents.erase(op.key);
  else
    contents[op.key] = op.version;
}

std::vector<Op> Script() {
  std::vector<Op> ops;
  uint32_t version = 100;
  for (int i = 1; i < 40; i += 2) ops.push_back({Op::Insert, KeyNo(i), version++});
  for (int i = 0; i < 10; i += 2) ops.push_back({Op::Update, KeyNo(i), version++});
  for (int i = 0; i < 50; i += 2) ops.push_back({Op::Delete, KeyNo(i), 0});
  for (int i = 3; i < 30; i += 4) ops.push_back({Op::Delete, KeyNo(i), 0});
  for (int i = 100; i < 103; ++i) ops.push_back({Op::Insert, KeyNo(i), version++});
  return ops;
}

class IOFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store::SetStopDisplay({});
    store::SetFileLayer(&prepared);
    store::InitStore();
    store::DataSet set;
    store::TACreate(set, kData, kRec, kIndex, kKeyLength);
    for (int i = 0; i < 60; i += 2) {
      std::vector<uint8_t> record = storetest::MakeRecord(kRec, KeyNo(i), static_cast<uint32_t>(i));
      store::Key key = store::MakeKey(KeyNo(i));
      store::TAInsert(set, record.data(), key);
      before[KeyNo(i)] = static_cast<uint32_t>(i);
    }
    store::TAClose(set);
  }
  void TearDown() override { store::SetFileLayer(nullptr); }

  // Runs the script on `files` through the fault plan.
  Outcome RunScript(MemoryFiles& files, FaultyFiles::Mode mode, int64_t n, int64_t* calls = nullptr) {
    FaultyFiles faulty(files);
    faulty.Plan(mode, n);
    store::SetFileLayer(&faulty);
    store::InitStore();
    store::DataSet set;
    scriptSet = &set;
    store::SetStopHook(&CloseScriptSet);
    Outcome run{before, std::nullopt};
    try {
      std::vector<uint8_t> record(kRec);
      store::TAOpen(set, kData, kRec, kIndex, kKeyLength);
      if (store::StoreOK() == 1) {
        for (const Op& op : Script()) {
          run.inFlight = op;
          std::vector<uint8_t> r = storetest::MakeRecord(kRec, op.key, op.version);
          store::Key key = store::MakeKey(op.key);
          if (op.kind == Op::Insert) store::TAInsert(set, r.data(), key);
          if (op.kind == Op::Update) store::TAUpdate(set, r.data(), key);
          if (op.kind == Op::Delete) store::TADelete(set, key);
          run.inFlight.reset();
          if (store::StoreOK() == 1) Apply(run.expected, op);
          if (op.kind == Op::Update) {  // reads and steps between the changes
            store::TARead(set, record.data(), key, true);
            store::TANext(set, record.data(), key);
          }
        }
        store::TAClose(set);
      }
    } catch (const store::StoreStopped& stopped) {
      EXPECT_EQ(stopped.exitCode, 0);
    } catch (const storetest::SimulatedCrash&) {
    }
    if (calls != nullptr) *calls = faulty.calls();
    store::SetFileLayer(&files);
    return run;
  }

  // Checks, repairs if need be, and compares with what the run did.
  void Verify(const Outcome& run) {
    store::InitStore();
    store::CheckResult check = store::CheckDataSet(kData, kRec, kIndex, kKeyLength, &storetest::RecordKey);
    // Whatever was cut short, the index on disk never names a record that
    // is not there with its key: records reach the disk before their keys,
    // keys leave it before their records.
    EXPECT_NE(check.problem, store::CheckProblem::KeyWithoutRecord) << check.reason;
    if (!check.Consistent()) {
      ASSERT_TRUE(check.Repairable()) << check.reason;
      store::RepairResult repair = store::RepairDataSet(kData, kRec, kIndex, kKeyLength, &storetest::RecordKey);
      ASSERT_TRUE(repair.repaired) << repair.reason;
      check = store::CheckDataSet(kData, kRec, kIndex, kKeyLength, &storetest::RecordKey);
      ASSERT_TRUE(check.Consistent()) << "after the repair: " << check.reason;
      ++repairs;
    }
    store::DataSet set;
    store::TAOpen(set, kData, kRec, kIndex, kKeyLength);
    ASSERT_EQ(store::StoreOK(), 1);
    Contents actual = storetest::ReadAll(set, kRec);
    store::TAClose(set);
    check = store::CheckDataSet(kData, kRec, kIndex, kKeyLength, &storetest::RecordKey);
    EXPECT_TRUE(check.Consistent()) << "after the open: " << check.reason;

    Contents withInFlight = run.expected;
    if (run.inFlight) Apply(withInFlight, *run.inFlight);
    EXPECT_TRUE(actual == run.expected || actual == withInFlight)
        << "in flight: " << (run.inFlight ? run.inFlight->key : "none");
  }

  MemoryFiles prepared;
  Contents before;
  int repairs = 0;
};

TEST_F(IOFaultTest, EveryCallFailingOnceOrFromThenOnOrCrashing) {
  MemoryFiles clean = prepared;
  int64_t total = 0;
  Outcome complete = RunScript(clean, FaultyFiles::Mode::None, 0, &total);
  Verify(complete);
  EXPECT_FALSE(complete.inFlight.has_value());
  ASSERT_GT(total, 300);

  std::mt19937 random(7);
  struct Mode {
    FaultyFiles::Mode mode;
    storetest::PowerLoss loss;
    int rounds;  // runs at each call: the torn power loss is random
    const char* name;
  } modes[] = {{FaultyFiles::Mode::FailOnce, storetest::PowerLoss::DropAll, 1, "failing once"},
               {FaultyFiles::Mode::FailFromThenOn, storetest::PowerLoss::DropAll, 1, "failing from then on"},
               {FaultyFiles::Mode::CrashAt, storetest::PowerLoss::DropAll, 1, "power loss, unflushed writes dropped"},
               {FaultyFiles::Mode::CrashAt, storetest::PowerLoss::DropKeepOrTear, 3,
                "power loss, unflushed writes dropped, kept or torn"}};
  for (const Mode& m : modes) {
    repairs = 0;
    for (int64_t n = 1; n <= total; ++n) {
      for (int round = 0; round < m.rounds; ++round) {
        SCOPED_TRACE(std::string(m.name) + " at call " + std::to_string(n));
        MemoryFiles files = prepared;
        Outcome run = RunScript(files, m.mode, n);
        if (m.mode == FaultyFiles::Mode::CrashAt) files.LoseUnflushedWrites(random, m.loss);
        Verify(run);
        if (HasFailure()) return;
      }
    }
    // Failures inside the changes leave the index out of step now and then.
    EXPECT_GT(repairs, 0) << m.name;
  }
}

// An update cut short by a power loss in the middle of its overwrite: the
// record is torn on the disk, and the open puts the old one back whole from
// the journal, which it then marks done.
TEST_F(IOFaultTest, UpdateCutShortIsPutBackWhole) {
  MemoryFiles files = prepared;
  FaultyFiles faulty(files);
  store::SetFileLayer(&faulty);
  store::InitStore();
  store::DataSet set;
  store::TAOpen(set, kData, kRec, kIndex, kKeyLength);
  ASSERT_EQ(store::StoreOK(), 1);
  // K002 is record 2, bytes 400..599 of the file, across the sector
  // boundary at 512.
  std::vector<uint8_t> changed = storetest::MakeRecord(kRec, KeyNo(2), 999);
  store::Key key = store::MakeKey(KeyNo(2));
  faulty.failIf = [](const storetest::Call& call) {
    // The flush of the overwrite never happens: the power goes first.
    if (call.kind == storetest::Call::Flush && call.name == kData) throw storetest::SimulatedCrash{};
    return false;
  };
  EXPECT_THROW(store::TAUpdate(set, changed.data(), key), storetest::SimulatedCrash);
  store::SetFileLayer(&files);
  // What the disk keeps: the overwrite up to the sector boundary at 512.
  std::vector<uint8_t>& data = files.Bytes(kData);
  std::vector<uint8_t> torn = prepared.Bytes(kData);
  ASSERT_GE(data.size(), 512u);
  ASSERT_GE(torn.size(), 512u);
  std::memcpy(torn.data() + 400, data.data() + 400, 512 - 400);
  files.Put(kData, torn);
  ASSERT_TRUE(files.Exists("F.JNL"));
  store::InitStore();
  store::CheckResult check = store::CheckDataSet(kData, kRec, kIndex, kKeyLength, &storetest::RecordKey);
  EXPECT_TRUE(check.Consistent()) << check.reason;  // the link and the key are as they were
  store::TAOpen(set, kData, kRec, kIndex, kKeyLength);
  ASSERT_EQ(store::StoreOK(), 1);
  EXPECT_EQ(storetest::ReadAll(set, kRec), before);
  store::TAClose(set);
  EXPECT_FALSE(files.Exists("F.JNL"));
}

}  // namespace
