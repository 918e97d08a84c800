// I/O faults: a fixed script of data-set operations (inserts, updates and
// deletes) is run once for every file-layer call N, failing call N only,
// failing every call from N on, and stopping dead at call N with a power
// loss: every write not yet flushed dropped, or each one dropped, kept or
// torn at a 512-byte boundary. It runs with the log (small, so that the
// script passes several checkpoints) and without one (a folder where it
// cannot be made). Every run ends in the orderly fatal stop or completes;
// afterwards the open (the shortcut after a clean close, else the check, the
// repair when it is needed, and TAOpen, which plays the log) brings back
// exactly the records whose change returned, each one whole (the one in
// flight may be there or not, whole too), and the files pass the checker.
// The script ends with the close, so that a crash at every call of the close
// is in the sweep too; and a second sweep stops dead at every call of an
// open that plays the log.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "store/store_internal.h"
#include "store/store_hooks.h"
#include "store_test_support.h"

namespace {

using storetest::KeyNo;

using storetest::FaultyFiles;
using storetest::MemoryFiles;

constexpr int kRec = 200;
constexpr int kKeyLength = 20;
const char* kData = "F.DAT";
const char* kIndex = "F.IDX";
const char* kLog = "F.WAL";
// Five batches of the script between two checkpoints.
constexpr int64_t kSmallLog = 6 * 4096;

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
    store::SetLogCapacity(kSmallLog);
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
    withoutLog = prepared;
    withoutLog.Remove(kLog);
  }
  void TearDown() override {
    store::SetFileLayer(nullptr);
    store::SetLogCapacity(store::kDefaultLogCapacity);
  }

  // Runs the script on `files` through the fault plan; without a log no log
  // can be made. `closing` gets the count of calls before the close.
  // The script run on `files` and stopped dead just before its close, then
  // a power loss that drops every write not flushed.
  Outcome RunUntilTheClose(MemoryFiles& files) {
    int64_t total = 0, closing = 0;
    {
      MemoryFiles probe = prepared;
      RunScript(probe, FaultyFiles::Mode::None, 0, &total, &closing);
    }
    Outcome run = RunScript(files, FaultyFiles::Mode::CrashAt, closing + 1);
    std::mt19937 random(13);
    files.LoseUnflushedWrites(random, storetest::PowerLoss::DropAll);
    return run;
  }

  Outcome RunScript(MemoryFiles& files, FaultyFiles::Mode mode, int64_t n, int64_t* calls = nullptr,
                    int64_t* closing = nullptr) {
    FaultyFiles faulty(files);
    faulty.Plan(mode, n);
    if (!files.Exists(kLog))
      faulty.failIf = [](const storetest::Call& call) { return call.kind == storetest::Call::CreateNew && call.name == kLog; };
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
        if (closing != nullptr) *closing = faulty.calls();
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

  // Opens as the start-up does, and compares with what the run did.
  void Verify(const Outcome& run) {
    store::InitStore();
    const bool clean = store::ClosedCleanly(kData, kRec, kIndex, kKeyLength);
    if (clean) ++shortcuts;
    store::CheckResult check = store::CheckDataSet(kData, kRec, kIndex, kKeyLength, &storetest::RecordKey);
    // Whatever was cut short, the index on disk never names a record that
    // is not there with its key: records reach the disk before their keys,
    // keys leave it before their records.
    EXPECT_NE(check.problem, store::CheckProblem::KeyWithoutRecord) << check.reason;
    // What the start-up skips after a clean close would have found nothing.
    if (clean) {
      EXPECT_TRUE(check.Consistent()) << "closed cleanly, yet " << check.reason;
    }
    // The start's check, reading only what the log touched where it may,
    // finds what the whole check finds.
    const store::CheckResult started = store::CheckDataSet(kData, kRec, kIndex, kKeyLength, &storetest::RecordKey,
                                                           store::CheckAccess::ForChanges,
                                                           store::CheckScope::WhatTheLogTouched);
    EXPECT_EQ(started.problem, check.problem) << started.reason << " | " << check.reason;
    if (!started.whole) ++touchedOnly;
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

  MemoryFiles prepared, withoutLog;
  Contents before;
  int repairs = 0;
  int shortcuts = 0;
  int touchedOnly = 0;  // starts whose check read only what the log touched
};

TEST_F(IOFaultTest, EveryCallFailingOnceOrFromThenOnOrCrashing) {
  for (bool withLog : {true, false}) {
    SCOPED_TRACE(withLog ? "with the log" : "without a log");
    const MemoryFiles& start = withLog ? prepared : withoutLog;
    MemoryFiles clean = start;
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
      shortcuts = 0;
      touchedOnly = 0;
      for (int64_t n = 1; n <= total; ++n) {
        for (int round = 0; round < m.rounds; ++round) {
          SCOPED_TRACE(std::string(m.name) + " at call " + std::to_string(n));
          MemoryFiles files = start;
          Outcome run = RunScript(files, m.mode, n);
          if (m.mode == FaultyFiles::Mode::CrashAt) files.LoseUnflushedWrites(random, m.loss);
          Verify(run);
          if (HasFailure()) return;
        }
      }
      if (withLog) {
        // The log puts back whatever a fault cut short: nothing is ever left
        // for the repair. A crash late in the close leaves it closed cleanly.
        EXPECT_EQ(repairs, 0) << m.name;
        if (m.mode == FaultyFiles::Mode::CrashAt) {
          EXPECT_GT(shortcuts, 0) << m.name;
        }
        EXPECT_GT(touchedOnly, 0) << m.name;
        std::printf("[ starts   ] %s: %d of %lld read only what the log touched\n", m.name, touchedOnly,
                    static_cast<long long>(total * m.rounds));
      } else {
        // Failures inside the changes leave the index out of step now and then.
        EXPECT_GT(repairs, 0) << m.name;
        EXPECT_EQ(shortcuts, 0) << m.name;
        EXPECT_EQ(touchedOnly, 0) << m.name;
      }
    }
  }
}

// The close stopped dead at each of its calls, with a power loss after it:
// the data set counts as closed cleanly only once the close has flushed
// both files and its mark, and then it is whole without the check.
TEST_F(IOFaultTest, CloseCutShortAtEveryCall) {
  MemoryFiles clean = prepared;
  int64_t total = 0, closing = 0;
  RunScript(clean, FaultyFiles::Mode::None, 0, &total, &closing);
  ASSERT_GT(total, closing + 3);
  std::mt19937 random(11);
  std::vector<bool> shortcut;
  for (int64_t n = closing + 1; n <= total + 1; ++n) {
    for (storetest::PowerLoss loss : {storetest::PowerLoss::DropAll, storetest::PowerLoss::DropKeepOrTear}) {
      SCOPED_TRACE("crash at call " + std::to_string(n - closing) + " of the close");
      MemoryFiles files = prepared;
      Outcome run = RunScript(files, FaultyFiles::Mode::CrashAt, n);
      EXPECT_FALSE(run.inFlight.has_value());
      files.LoseUnflushedWrites(random, loss);
      shortcuts = 0;
      Verify(run);
      if (loss == storetest::PowerLoss::DropAll) shortcut.push_back(shortcuts == 1);
      if (HasFailure()) return;
    }
  }
  // Not closed cleanly until the mark is on the disk; closed cleanly after.
  EXPECT_FALSE(shortcut.front());
  EXPECT_TRUE(shortcut.back());
}

// An open that plays the log, stopped dead at each of its calls with a
// power loss: the next open plays it again, and nothing is lost.
TEST_F(IOFaultTest, ReplayCutShortPlaysAgain) {
  store::SetLogCapacity(store::kDefaultLogCapacity);  // no checkpoint: every change stays in the log
  MemoryFiles crashed = prepared;
  // Dead just before the close; the files lose every write since the open.
  Outcome run = RunUntilTheClose(crashed);
  std::mt19937 random(13);  // the power losses after each crash of the open
  ASSERT_EQ(crashed.Bytes(kData), prepared.Bytes(kData));  // every change is in the log alone

  auto open = [] {
    store::InitStore();
    store::DataSet set;
    store::TAOpen(set, kData, kRec, kIndex, kKeyLength);
    store::TAClose(set);
  };
  MemoryFiles counted = crashed;
  FaultyFiles counting(counted);
  store::SetFileLayer(&counting);
  open();
  const int64_t calls = counting.calls();
  ASSERT_GT(calls, 20);
  for (int64_t n = 1; n <= calls; ++n) {
    SCOPED_TRACE("crash at call " + std::to_string(n) + " of the open");
    MemoryFiles files = crashed;
    FaultyFiles faulty(files);
    faulty.Plan(FaultyFiles::Mode::CrashAt, n);
    store::SetFileLayer(&faulty);
    EXPECT_THROW(open(), storetest::SimulatedCrash);
    store::SetFileLayer(&files);
    files.LoseUnflushedWrites(random);
    Verify(run);
    if (HasFailure()) return;
  }
  EXPECT_EQ(repairs, 0);
}

// An update torn in the data file by a power loss after its batch was
// flushed: the open writes the new record whole from the log.
TEST_F(IOFaultTest, UpdateTornInTheDataFileIsPutWholeFromTheLog) {
  MemoryFiles files = prepared;
  store::SetFileLayer(&files);
  store::InitStore();
  store::DataSet set;
  store::TAOpen(set, kData, kRec, kIndex, kKeyLength);
  ASSERT_EQ(store::StoreOK(), 1);
  std::vector<uint8_t> changed = storetest::MakeRecord(kRec, KeyNo(2), 999);
  store::Key key = store::MakeKey(KeyNo(2));
  store::TAUpdate(set, changed.data(), key);
  ASSERT_EQ(store::StoreOK(), 1);
  // The power goes before the data file is flushed, and the disk keeps
  // the overwrite of K002 (record 2, bytes 400..599) only up to the sector
  // boundary at 512.
  std::vector<uint8_t> torn = prepared.Bytes(kData);
  std::memcpy(torn.data() + 400, files.Bytes(kData).data() + 400, 512 - 400);
  files.Put(kData, torn);
  store::InitStore();
  EXPECT_FALSE(store::ClosedCleanly(kData, kRec, kIndex, kKeyLength));
  store::CheckResult check = store::CheckDataSet(kData, kRec, kIndex, kKeyLength, &storetest::RecordKey);
  EXPECT_TRUE(check.Consistent()) << check.reason;  // read as the log leaves it
  store::TAOpen(set, kData, kRec, kIndex, kKeyLength);
  ASSERT_EQ(store::StoreOK(), 1);
  Contents after = before;
  after[KeyNo(2)] = 999;
  EXPECT_EQ(storetest::ReadAll(set, kRec), after);
  store::TAClose(set);
  EXPECT_TRUE(store::ClosedCleanly(kData, kRec, kIndex, kKeyLength));
}

// After a run that did not close: a check for reading, which plays
// nothing, reads the files as the log leaves them and tells how many
// changes wait in it; PlayLog writes them into the files and starts the log
// afresh, after which the files alone are whole.
TEST_F(IOFaultTest, AReaderIsToldOfChangesWaitingInTheLog) {
  MemoryFiles files = prepared;
  Outcome run = RunUntilTheClose(files);
  store::SetFileLayer(&files);
  store::InitStore();
  store::CheckResult check =
      store::CheckDataSet(kData, kRec, kIndex, kKeyLength, &storetest::RecordKey, store::CheckAccess::ForReading);
  EXPECT_TRUE(check.Consistent()) << check.reason;
  EXPECT_EQ(check.log.kind, store::LogReport::Kind::Changes);
  EXPECT_GT(check.log.batches, 0);
  EXPECT_FALSE(check.log.played);
  store::LogReport played = store::PlayLog(kData, kRec, kIndex, kKeyLength);
  EXPECT_TRUE(played.played);
  EXPECT_EQ(played.batches, check.log.batches);
  EXPECT_TRUE(files.Exists(kLog));  // started afresh, holding nothing
  check = store::CheckDataSet(kData, kRec, kIndex, kKeyLength, &storetest::RecordKey, store::CheckAccess::ForReading);
  EXPECT_TRUE(check.Consistent()) << check.reason;
  EXPECT_EQ(check.log.kind, store::LogReport::Kind::None);
  EXPECT_FALSE(store::PlayLog(kData, kRec, kIndex, kKeyLength).played);
  store::DataSet set;
  store::TAOpenForReading(set, kData, kRec, kIndex, kKeyLength);
  ASSERT_EQ(store::StoreOK(), 1);
  EXPECT_EQ(storetest::ReadAll(set, kRec), run.expected);
  store::TAClose(set);
}

// A log this run may not write: the data set goes on without one when the
// log holds nothing to play, and is refused (the fatal stop names the log)
// when it does.
TEST_F(IOFaultTest, ALogThatMayNotBeWritten) {
  for (bool withChanges : {false, true}) {
    SCOPED_TRACE(withChanges ? "holding changes" : "closed cleanly");
    MemoryFiles files = prepared;
    if (withChanges) {
      int64_t total = 0, closing = 0;
      MemoryFiles probe = prepared;
      RunScript(probe, FaultyFiles::Mode::None, 0, &total, &closing);
      RunScript(files, FaultyFiles::Mode::CrashAt, closing + 1);
    }
    FaultyFiles faulty(files);
    faulty.failIf = [](const storetest::Call& call) { return call.kind == storetest::Call::Open && call.name == kLog; };
    store::SetFileLayer(&faulty);
    storetest::RecordStops();
    store::InitStore();
    store::DataSet set;
    if (withChanges) {
      EXPECT_THROW(store::TAOpen(set, kData, kRec, kIndex, kKeyLength), store::StoreStopped);
      EXPECT_EQ(storetest::Stops().errorNumber, 5);
      continue;
    }
    store::TAOpen(set, kData, kRec, kIndex, kKeyLength);
    ASSERT_EQ(store::StoreOK(), 1);
    EXPECT_EQ(store::Parts(set).Log.File.Handle, 0);
    std::vector<uint8_t> record = storetest::MakeRecord(kRec, KeyNo(200), 200);
    store::Key key = store::MakeKey(KeyNo(200));
    store::TAInsert(set, record.data(), key);
    store::TAClose(set);
    Contents after = before;
    after[KeyNo(200)] = 200;
    store::SetFileLayer(&files);
    store::InitStore();
    EXPECT_FALSE(store::ClosedCleanly(kData, kRec, kIndex, kKeyLength));
    EXPECT_TRUE(store::CheckDataSet(kData, kRec, kIndex, kKeyLength, &storetest::RecordKey).Consistent());
    store::TAOpen(set, kData, kRec, kIndex, kKeyLength);
    EXPECT_EQ(storetest::ReadAll(set, kRec), after);
    store::TAClose(set);
  }
  store::SetStopDisplay({});
}

}  // namespace
