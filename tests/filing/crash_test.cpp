// A copy of the program killed at random moments while it files, revises and
// deletes estimates: the next start mends whatever the kill left and shows
// every estimate whose save had returned, with its last returned revision,
// and none whose delete had returned.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>

#include "console/console.h"
#include "estimate/record.h"
#include "book/estimate_set.h"
#include "filing/filing.h"
#include "filing_fixture.h"
#include "store/store.h"

namespace filingtest {
namespace {

constexpr int kNames = 12;
constexpr int kKills = 40;

std::string Name(int n) { return "CRASH JOB " + std::to_string(n); }

// One line of the child's log, written whole with one write().
struct LogEntry {
  char phase = 0;  // 'B' before an operation, 'E' after it returned
  char op = 0;     // 'S' save, 'M' modify, 'D' delete
  uint8_t name = 0;
  uint8_t ok = 0;
  int32_t revision = 0;
};

void Log(int fd, const LogEntry& entry) {
  if (write(fd, &entry, sizeof entry) != sizeof entry) _exit(4);
}

int Revision(const EstimateRecord& e) { return static_cast<int>(real6::Real6ToDouble(e.LineUnits[0])); }

// The child: starts like the program (mending the data set if needed) and
// then files, revises and deletes until it is killed.
[[noreturn]] void RunChild(int logFd, uint32_t seed) {
  try {
    HeadlessBackend keys;
    keys.SetToday(kToday);
    for (int i = 0; i < 3; ++i) keys.Type("\r");  // for the rebuild message
    console::StartConsole(keys);
    filing::ResetFilingState();
    store::InitStore();
    filing::OpenEstimateSet();
    std::mt19937 rng(seed);
    for (;;) {
      const int n = static_cast<int>(rng() % kNames);
      const std::string name = Name(n);
      LogEntry entry;
      entry.name = static_cast<uint8_t>(n);
      switch (rng() % 3) {
        case 0:
          entry.op = 'S';
          entry.revision = 1;
          estimate::Working.Estimate = fixture::NamedEstimate(name, 1);
          entry.phase = 'B';
          Log(logFd, entry);
          entry.ok = book::InsertWorkingEstimate().Done();
          break;
        case 1:
          if (!book::ReadEstimate(name)) continue;
          entry.op = 'M';
          entry.revision = Revision(estimate::Working.Estimate) + 1;
          estimate::Working.Estimate = fixture::NamedEstimate(name, entry.revision);
          entry.phase = 'B';
          Log(logFd, entry);
          entry.ok = book::UpdateEstimate(name).Done();
          break;
        default:
          entry.op = 'D';
          entry.phase = 'B';
          Log(logFd, entry);
          entry.ok = book::DeleteEstimateRecord(name).Done();
          break;
      }
      entry.phase = 'E';
      Log(logFd, entry);
    }
  } catch (...) {
  }
  _exit(3);  // a fatal stop or anything else: the parent sees an exit, not a kill
}

// What the data set must hold: name -> revision. An operation begun and not
// seen to return may or may not have happened.
struct Model {
  std::map<int, int> filed;
  std::optional<LogEntry> pending;

  void Apply(const LogEntry& e) {
    if (e.phase == 'B') {
      pending = e;
      return;
    }
    pending.reset();
    if (!e.ok) return;
    if (e.op == 'D')
      filed.erase(e.name);
    else
      filed[e.name] = e.revision;
  }
};

TEST_F(FilingTest, KilledWhileFilingLosesNothingThatHadReturned) {
  Seed({});
  std::mt19937 rng(20261222);
  Model model;
  int operationsReturned = 0;
  int rebuilds = 0;
  for (int round = 0; round < kKills; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const uint32_t childSeed = static_cast<uint32_t>(rng());
    const int delayUs = 300 + static_cast<int>(rng() % 12000);
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeFds[0]);
      RunChild(pipeFds[1], childSeed);
    }
    close(pipeFds[1]);
    usleep(delayUs);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself, status " << status;
    LogEntry entry;
    while (read(pipeFds[0], &entry, sizeof entry) == sizeof entry) {
      model.Apply(entry);
      if (entry.phase == 'E') ++operationsReturned;
    }
    close(pipeFds[0]);

    // The next start: mends the data set if needed and reads every estimate.
    HeadlessBackend start;
    start.SetToday(kToday);
    start.Type("\r");
    console::StartConsole(start);
    filing::ResetFilingState();
    store::InitStore();
    filing::OpenEstimateSet();
    if (start.LastSnapshotShowing("Index rebuilt:") != nullptr) ++rebuilds;
    std::map<int, int> shown;
    book::RewindEstimates();
    while (book::ReadNextEstimate()) {
      const std::string name = estimate::Working.Estimate.ProjectName.str();
      shown[std::stoi(name.substr(10))] = Revision(estimate::Working.Estimate);
    }
    filing::CloseEstimateSet();
    EXPECT_EQ(Filed().size(), shown.size());

    // -1 stands for "not on file".
    auto revisionIn = [](const std::map<int, int>& m, int n) {
      auto it = m.find(n);
      return it == m.end() ? -1 : it->second;
    };
    for (int n = 0; n < kNames; ++n) {
      const int expected = revisionIn(model.filed, n);
      const int actual = revisionIn(shown, n);
      if (actual == expected) continue;
      // Only the operation in flight at the kill may differ, and only to its outcome.
      const bool inFlight = model.pending && model.pending->name == n;
      int after = expected;
      if (inFlight) {
        if (model.pending->op == 'D')
          after = -1;
        else if (model.pending->op == 'M' || expected == -1)
          after = model.pending->revision;
      }
      EXPECT_TRUE(inFlight && actual == after) << Name(n) << ": shown " << actual << ", expected " << expected;
    }
    model.filed = shown;
    model.pending.reset();
  }
  std::printf("[ crash    ] %d kills, %d operations returned, %d starts rebuilt the index\n", kKills,
              operationsReturned, rebuilds);
  EXPECT_GT(operationsReturned, kKills);
}

}  // namespace
}  // namespace filingtest
