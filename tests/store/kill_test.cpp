// Crash safety against a real kill: a child process inserts, deletes and
// updates 4092-byte records and is killed with SIGKILL at random moments;
// after each kill the data set is checked (the whole check, and the start's
// of what the log touched, which must agree) and must hold every change that
// returned. The log leaves nothing to repair: the check reads the files as
// its batches leave them, and the next open plays them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <random>
#include <thread>

#include "test_files.h"
#include "store/store.h"
#include "store/store_hooks.h"
#include "store_test_support.h"

namespace {

constexpr int kRec = 4092;
const char* kData = "ESTIMATE.DAT";
const char* kIndex = "ESTIMATE.IDX";

// One message per step of the child, small enough to reach the pipe whole.
struct Message {
  uint8_t done;  // 0: the change starts; 1: it returned
  uint8_t kind;  // 0 insert, 1 delete, 2 update
  uint8_t ok;    // StoreOK after it
  uint32_t version;
  char key[24];
};

std::string KeyOf(int i) { return "PROJECT " + std::to_string(i); }

[[noreturn]] void RunChild(int out, uint32_t seed) {
  std::unique_ptr<store::FileLayer> files = store::NewSystemFileLayer();
  store::SetFileLayer(files.get());
  store::InitStore();
  store::DataSet set;
  store::TAOpen(set, kData, kRec, kIndex, 80);
  if (store::StoreOK() != 1) _exit(3);
  std::mt19937 random(seed);
  for (uint32_t step = 0; step < 100000; ++step) {
    Message m{};
    m.kind = static_cast<uint8_t>(random() % 3);
    m.version = seed + step;
    std::string name = KeyOf(static_cast<int>(random() % 40));
    std::strncpy(m.key, name.c_str(), sizeof m.key - 1);
    if (write(out, &m, sizeof m) != sizeof m) _exit(4);
    std::vector<uint8_t> record = storetest::MakeRecord(kRec, name, m.version);
    store::Key key = store::MakeKey(name);
    if (m.kind == 0) store::TAInsert(set, record.data(), key);
    if (m.kind == 1) store::TADelete(set, key);
    if (m.kind == 2) store::TAUpdate(set, record.data(), key);
    m.done = 1;
    m.ok = store::StoreOK();
    if (write(out, &m, sizeof m) != sizeof m) _exit(4);
  }
  _exit(0);
}

TEST(KillTest, KilledAtRandomMomentsKeepsEveryChangeThatReturned) {
  testsupport::TempDir dir;
  std::unique_ptr<store::FileLayer> files = store::NewSystemFileLayer();
  store::SetFileLayer(files.get());
  store::SetStopDisplay({});
  store::InitStore();
  store::DataSet set;
  store::TACreate(set, kData, kRec, kIndex, 80);
  ASSERT_EQ(store::StoreOK(), 1);
  store::TAClose(set);

  using Contents = std::map<std::string, uint32_t>;
  Contents model;
  std::mt19937 random(1989);
  int cutShort = 0, repairs = 0, touchedOnly = 0;
  // At least 60 kills, and more (up to 300) until the kills have cut changes
  // short often enough: on a fast file system a change takes so little time
  // that a run of 60 may miss the middle of one.
  for (int round = 0; round < 60 || (cutShort <= 10 && round < 300); ++round) {
    SCOPED_TRACE("kill " + std::to_string(round));
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    uint32_t seed = static_cast<uint32_t>(round + 1) * 1000000u;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeEnds[0]);
      RunChild(pipeEnds[1], seed);
    }
    close(pipeEnds[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 20000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;

    // What the child did: changes that returned, and the one in flight.
    Contents expected = model;
    std::optional<Message> inFlight;
    Message m;
    while (read(pipeEnds[0], &m, sizeof m) == sizeof m) {
      if (m.done == 0) {
        inFlight = m;
        continue;
      }
      inFlight.reset();
      if (m.ok && m.kind == 1) expected.erase(m.key);
      if (m.ok && m.kind != 1) expected[m.key] = m.version;
    }
    close(pipeEnds[0]);
    Contents withInFlight = expected;
    if (inFlight) {
      ++cutShort;
      if (inFlight->kind == 1)
        withInFlight.erase(inFlight->key);
      else if (inFlight->kind == 0 ? !expected.count(inFlight->key) : expected.count(inFlight->key) != 0)
        withInFlight[inFlight->key] = inFlight->version;
    }

    store::InitStore();
    // The child never closes: only a kill before its first change leaves
    // the data set as the last clean close left it.
    const bool clean = store::ClosedCleanly(kData, kRec, kIndex, 80);
    store::CheckResult check = store::CheckDataSet(kData, kRec, kIndex, 80, &storetest::RecordKey);
    if (clean) {
      EXPECT_TRUE(check.Consistent()) << check.reason;
      EXPECT_TRUE(expected == model) << "closed cleanly after a change had returned";
    }
    // The start's check, of what the log touched, finds what the whole one does.
    const store::CheckResult started = store::CheckDataSet(kData, kRec, kIndex, 80, &storetest::RecordKey,
                                                           store::CheckAccess::ForChanges,
                                                           store::CheckScope::WhatTheLogTouched);
    EXPECT_EQ(started.problem, check.problem) << started.reason << " | " << check.reason;
    if (!started.whole) ++touchedOnly;
    // A kill can stop a write into either file between two memory pages; the
    // log has the change whole, and the check reads it so.
    if (!check.Consistent()) {
      ++repairs;
      ASSERT_TRUE(check.Repairable()) << check.reason;
      ASSERT_TRUE(store::RepairDataSet(kData, kRec, kIndex, 80, &storetest::RecordKey).repaired);
      check = store::CheckDataSet(kData, kRec, kIndex, 80, &storetest::RecordKey);
      ASSERT_TRUE(check.Consistent()) << "after the repair: " << check.reason;
    }
    store::TAOpen(set, kData, kRec, kIndex, 80);
    ASSERT_EQ(store::StoreOK(), 1);
    Contents actual = storetest::ReadAll(set, kRec);
    store::TAClose(set);
    ASSERT_TRUE(actual == expected || actual == withInFlight)
        << actual.size() << " records, expected " << expected.size() << " or " << withInFlight.size();
    model = actual;
  }
  // Most kills land in the middle of a change, and none leaves work for
  // the repair.
  EXPECT_GT(cutShort, 10);
  EXPECT_EQ(repairs, 0);
  // After a kill the start reads only what the log touched, the log being
  // whole and the files as the child left them.
  EXPECT_GT(touchedOnly, 0);
  store::SetFileLayer(nullptr);
}

}  // namespace
