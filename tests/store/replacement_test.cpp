// Another data set put in place of one whose last change waits in its log
// (a restore over a run the power cut): at every call of the replacement,
// with a power loss after it, the next start finds either the old data set
// with that change or the new one whole, its companion file with it.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "store/store.h"
#include "store/store_hooks.h"
#include "store_test_support.h"

namespace {

using storetest::FaultyFiles;
using storetest::KeyNo;
using storetest::MemoryFiles;
using Contents = std::map<std::string, uint32_t>;

constexpr int kRec = 200;
constexpr int kKeyLength = 20;
const char* kData = "F.DAT";
const char* kIndex = "F.IDX";
const char* kCard = "F.CRD";

// The new set's files beside the old one's, and the marker.
constexpr store::FileSwap kSwaps[] = {{"N.DAT", "F.DAT"}, {"N.IDX", "F.IDX"}, {"N.CRD", "F.CRD"}};
constexpr store::Replacement kReplacement = {"N.RDY", "F.DAT", kSwaps, 3};

const std::vector<uint8_t> kOldCard = {'o', 'l', 'd'};
const std::vector<uint8_t> kNewCard = {'n', 'e', 'w'};

void Insert(store::DataSet& set, Contents& contents, int key, uint32_t version) {
  std::vector<uint8_t> record = storetest::MakeRecord(kRec, KeyNo(key), version);
  store::Key k = store::MakeKey(KeyNo(key));
  store::TAInsert(set, record.data(), k);
  ASSERT_EQ(store::StoreOK(), 1);
  contents[KeyNo(key)] = version;
}

class ReplacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store::SetStopDisplay({});
    store::SetLogCapacity(8 * 4096);  // small logs: the sweep copies every file hundreds of times
    store::SetFileLayer(&files);
    store::InitStore();
    // The old set: 30 records closed, then one more filed by a run the
    // power cut after the log's flush: that change is in the log alone.
    store::DataSet set;
    store::TACreate(set, kData, kRec, kIndex, kKeyLength);
    for (int i = 0; i < 30; ++i) Insert(set, oldSet, i, static_cast<uint32_t>(i));
    store::TAClose(set);
    store::InitStore();
    store::TAOpen(set, kData, kRec, kIndex, kKeyLength);
    Insert(set, oldSet, 100, 100);
    std::mt19937 random(1);
    files.LoseUnflushedWrites(random, storetest::PowerLoss::DropAll);
    files.Put(kCard, kOldCard);
    // The new set made whole and flushed beside it, without a log.
    store::InitStore();
    store::DataSet fresh;
    store::TACreate(fresh, "N.DAT", kRec, "N.IDX", kKeyLength);
    for (int i = 0; i < 8; ++i) Insert(fresh, newSet, 200 + i, static_cast<uint32_t>(500 + i));
    store::TAClose(fresh);
    files.Remove("N.WAL");
    files.Put("N.CRD", kNewCard);
  }
  void TearDown() override {
    store::SetFileLayer(nullptr);
    store::SetLogCapacity(store::kDefaultLogCapacity);
  }

  // A start: a replacement decided and cut short finished, then the check
  // and the open (which plays the log). What the set holds, and whether
  // the log the open found was one it could not play.
  struct Started {
    Contents contents;
    std::vector<uint8_t> card;
    bool logLost = false;
  };
  Started Start() {
    store::SetFileLayer(&files);
    store::InitStore();
    std::string kept;
    EXPECT_EQ(store::FinishReplacement(kReplacement, kept), 0);
    EXPECT_FALSE(store::ReplacementDecided(kReplacement));
    store::CheckResult check = store::CheckDataSet(kData, kRec, kIndex, kKeyLength, &storetest::RecordKey);
    EXPECT_TRUE(check.Consistent()) << check.reason;
    Started started;
    store::DataSet set;
    store::TAOpen(set, kData, kRec, kIndex, kKeyLength);
    EXPECT_EQ(store::StoreOK(), 1);
    started.logLost = store::LogFound(set).Lost();
    started.contents = storetest::ReadAll(set, kRec);
    store::TAClose(set);
    started.card = files.Bytes(kCard);
    return started;
  }
  // The replacement as a restore makes it, through `layer`.
  static void Replace(store::FileLayer& layer) {
    store::SetFileLayer(&layer);
    std::string kept;
    ASSERT_EQ(store::DecideReplacement(kReplacement), 0);
    ASSERT_EQ(store::FinishReplacement(kReplacement, kept), 0);
  }

  MemoryFiles files;
  Contents oldSet, newSet;
};

TEST_F(ReplacementTest, TheOldSetIsWaitingInItsLogBeforehand) {
  store::InitStore();
  store::CheckResult check = store::CheckDataSet(kData, kRec, kIndex, kKeyLength, &storetest::RecordKey);
  ASSERT_TRUE(check.Consistent()) << check.reason;
  EXPECT_EQ(check.log.kind, store::LogReport::Kind::Changes);
  EXPECT_EQ(check.log.batches, 1);
  EXPECT_EQ(check.records, 31);
}

// Stopped dead at each call of the replacement, then a power loss that
// drops, keeps or tears each write not flushed: the start finds the old set
// with its change (the log played) or the new set and its card, never a
// mix, and never a log it cannot play. A start cut short in turn, at each
// of its own calls, leaves the same to the start after it.
TEST_F(ReplacementTest, EveryCutLeavesTheOldSetWithItsChangeOrTheNewOneWhole) {
  const MemoryFiles start = files;
  int64_t calls = 0;
  {
    MemoryFiles probe = start;
    FaultyFiles counting(probe);
    Replace(counting);
    calls = counting.calls();
  }
  std::mt19937 random(7);
  int oldOnes = 0, newOnes = 0, nested = 0;
  for (int64_t n = 1; n <= calls + 1; ++n) {
    for (storetest::PowerLoss loss : {storetest::PowerLoss::DropAll, storetest::PowerLoss::DropKeepOrTear}) {
      SCOPED_TRACE("stopped at call " + std::to_string(n) + (loss == storetest::PowerLoss::DropAll ? "" : ", torn"));
      MemoryFiles crashed = start;
      FaultyFiles faulty(crashed);
      faulty.Plan(FaultyFiles::Mode::CrashAt, n);
      try {
        Replace(faulty);
      } catch (const storetest::SimulatedCrash&) {
      }
      crashed.LoseUnflushedWrites(random, loss);
      files = crashed;
      const bool decided = files.Exists(kReplacement.marker);
      const Started started = Start();
      EXPECT_FALSE(started.logLost);
      if (started.contents == oldSet) {
        EXPECT_EQ(started.card, kOldCard);
        EXPECT_FALSE(decided);
        ++oldOnes;
      } else {
        EXPECT_EQ(started.contents, newSet);
        EXPECT_EQ(started.card, kNewCard);
        ++newOnes;
      }
      // The start that finishes it, cut short at each of its own calls.
      if (!decided || loss != storetest::PowerLoss::DropAll) continue;
      int64_t finishCalls = 0;
      {
        MemoryFiles probe = crashed;
        FaultyFiles counting(probe);
        store::SetFileLayer(&counting);
        std::string kept;
        store::FinishReplacement(kReplacement, kept);
        finishCalls = counting.calls();
      }
      for (int64_t m = 1; m <= finishCalls; ++m) {
        SCOPED_TRACE("its finish stopped at call " + std::to_string(m));
        MemoryFiles again = crashed;
        FaultyFiles cut(again);
        cut.Plan(FaultyFiles::Mode::CrashAt, m);
        store::SetFileLayer(&cut);
        try {
          std::string kept;
          store::FinishReplacement(kReplacement, kept);
        } catch (const storetest::SimulatedCrash&) {
        }
        again.LoseUnflushedWrites(random, storetest::PowerLoss::DropAll);
        files = again;
        const Started after = Start();
        EXPECT_EQ(after.contents, newSet);
        EXPECT_EQ(after.card, kNewCard);
        EXPECT_FALSE(after.logLost);
        ++nested;
      }
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(oldOnes, 0);
  EXPECT_GT(newOnes, 0);
  std::printf("[ replaced ] %lld crash points: %d left the old set, %d the new one; %d starts cut short\n",
              static_cast<long long>(calls + 1), oldOnes, newOnes, nested);
}

// Once every new file is in place, a marker that outlived the finish (its
// removal lost) is only removed: the log the new set has by then, holding a
// change of its own, is not set aside.
TEST_F(ReplacementTest, AMarkerLeftAfterTheFinishLeavesTheNewSetsLogAlone) {
  Replace(files);
  store::InitStore();
  store::DataSet set;
  store::TAOpen(set, kData, kRec, kIndex, kKeyLength);
  Insert(set, newSet, 300, 300);
  std::mt19937 random(2);
  files.LoseUnflushedWrites(random, storetest::PowerLoss::DropAll);
  files.Put(kReplacement.marker, {});
  const Started started = Start();
  EXPECT_EQ(started.contents, newSet);
  EXPECT_FALSE(files.Exists("F.WAL.2"));
}

}  // namespace
