// The estimate book across failovers: a primary and its synchronous
// standby (private clusters, flushing as an office's server does, on the
// loopback), eight operators on a list of both hosts, and K rounds of the
// primary killed (pg_ctl stop -m immediate, a crash) and its standby
// promoted; see README.md.
//
// Each operator, a thread with its own book, files new estimates and
// revises a shared set of 16 (one count of its own in each record, one up
// a revision), as book_bench's operators do; a change the book cannot tell
// the end of yet is asked for again until it can, as an operator would.
// This program plays the high-availability manager: once the standby is
// promoted it lets the new primary acknowledge alone (as a manager does
// while no standby is healthy), makes the old primary its standby again
// (pg_basebackup), and waits for it before the next round, so that every
// kill finds a synchronous standby.
//
// Afterwards every change the book acknowledged must be in the last
// primary: every estimate filed, and each operator's count in each shared
// estimate the number of its revisions acknowledged. Per round: the
// seconds from the kill until every operator had a change acknowledged
// again (unreachable), and the promotion's own.
//
//   failover_bench [ROUNDS [SECONDS]]     (5 rounds, 3 s of work before each kill)
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "book/book.h"
#include "book/postgres/postgres_book.h"
#include "estimate/record.h"
#include "private_postgres.h"
#include "real6/real6.h"

namespace {

using Clock = std::chrono::steady_clock;
using estimate::EstimateRecord;
using testsupport::PrivatePostgres;
using namespace std::chrono_literals;

constexpr int kOperators = 8;
constexpr int kShared = 16;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "failover_bench: %s\n", what.c_str());
  std::exit(1);
}

EstimateRecord Estimate(const std::string& name) {
  EstimateRecord e{};
  e.ProjectName.set(name);
  e.ClientName.set("Acme Productions");
  return e;
}

std::string SharedName(int s) { return "SHARED " + std::to_string(s + 10); }

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Once the primary is down: its kill's time (nanoseconds of Clock); 0
// before.
std::atomic<int64_t> downSince{0};

// What one operator had acknowledged, and when its first change after the
// last kill was.
struct Operator {
  int me = 0;
  std::vector<std::string> filed;
  std::array<long, kShared> revised{};
  long acknowledged = 0;
  std::atomic<int64_t> firstAfterKill{0};  // nanoseconds of Clock; 0: none yet
};

// Until `stop`: a new estimate or a revision of a shared one, each asked
// for again while the book cannot tell its end (or cannot be reached).
void Operate(const std::string& conninfo, Operator& op, const std::atomic<bool>& stop) {
  std::unique_ptr<book::Book> book = book::NewPostgresBook(conninfo, 5s);
  std::mt19937 random(static_cast<unsigned>(op.me) * 7919u + 17u);
  auto until = [&](auto change) {
    book::BookResult result = change();
    while (!stop && result.status == book::BookStatus::Unreachable) {
      std::this_thread::sleep_for(20ms);
      result = change();
    }
    return result;
  };
  auto acknowledged = [&] {
    ++op.acknowledged;
    if (downSince.load() != 0 && op.firstAfterKill.load() == 0) op.firstAfterKill = Clock::now().time_since_epoch().count();
  };
  EstimateRecord record{};
  for (int job = 0; !stop; ++job) {
    if (random() % 2 == 0) {
      const std::string name = "OPERATOR " + std::to_string(op.me) + " JOB " + std::to_string(job);
      if (until([&] { return book->File(Estimate(name)); }).Done()) {
        op.filed.push_back(name);
        acknowledged();
      }
      continue;
    }
    const int s = static_cast<int>(random() % kShared);
    for (bool again = true; again && !stop;) {
      book::Version version;
      if (!until([&] { return book->Find(SharedName(s), record, version); }).Done()) break;
      record.LineUnits[119 - op.me] = real6::Add(record.LineUnits[119 - op.me], real6::Real6FromInt(1));
      book::BookResult revised = until([&] { return book->Replace(record, version); });
      again = revised.status == book::BookStatus::Changed;
      if (revised.Done()) {
        ++op.revised[static_cast<size_t>(s)];
        acknowledged();
      }
    }
  }
  book->Close();
}

void Check(bool done, const PrivatePostgres& server, const std::string& what) {
  if (!done) Fail(what + ": " + server.Error());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (rounds <= 0 || seconds <= 0) Fail("usage: failover_bench [ROUNDS [SECONDS]]");
  signal(SIGPIPE, SIG_IGN);
  std::array<std::unique_ptr<PrivatePostgres>, 2> servers;
  servers[0] = PrivatePostgres::NewCluster(true);
  if (!servers[0]->Missing().empty()) Fail("PostgreSQL is not installed: " + servers[0]->Missing());
  Check(servers[0]->Started(), *servers[0], "the primary did not start");
  const std::string database = servers[0]->NewBook();
  if (database.empty()) Fail(servers[0]->Error());
  servers[1] = servers[0]->NewStandby();
  Check(servers[1]->Started(), *servers[1], "the standby did not start");
  const std::string conninfo = "host=127.0.0.1,127.0.0.1 port=" + std::to_string(servers[0]->Port()) + "," +
                               std::to_string(servers[1]->Port()) + " dbname=" + database + " user=alice";
  {
    std::unique_ptr<book::Book> book = book::NewPostgresBook(conninfo);
    for (int s = 0; s < kShared; ++s)
      if (!book->File(Estimate(SharedName(s))).Done()) Fail("the shared estimates were not filed");
  }

  std::vector<Operator> operators(kOperators);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  std::vector<double> unreachable, promotion;
  int primary = 0;
  const Clock::time_point start = Clock::now();
  for (int round = 0; round < rounds; ++round) {
    PrivatePostgres& old = *servers[static_cast<size_t>(primary)];
    PrivatePostgres& next = *servers[static_cast<size_t>(1 - primary)];
    Check(old.WaitForStandby(true), old, "the standby is not synchronous");
    if (round == 0) {
      for (int o = 0; o < kOperators; ++o) {
        operators[static_cast<size_t>(o)].me = o;
        threads.emplace_back(Operate, conninfo, std::ref(operators[static_cast<size_t>(o)]), std::cref(stop));
      }
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    for (Operator& op : operators) op.firstAfterKill = 0;
    const Clock::time_point killed = Clock::now();
    Check(old.StopImmediately(), old, "the primary was not killed");
    downSince = killed.time_since_epoch().count();
    Check(next.Promote(), next, "the standby was not promoted");
    promotion.push_back(Seconds(Clock::now() - killed));
    // Alone until it has a standby again.
    Check(next.WaitForStandby(false), next, "the new primary still waits for a standby");
    // Unreachable until the last operator's first change after the kill.
    const auto deadline = Clock::now() + 60s;
    int64_t latest = 0;
    for (const Operator& op : operators) {
      while (op.firstAfterKill.load() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
      if (op.firstAfterKill.load() == 0) Fail("an operator never reached the promoted server");
      latest = std::max(latest, op.firstAfterKill.load());
    }
    unreachable.push_back(Seconds(Clock::duration(latest) - killed.time_since_epoch()));
    downSince = 0;
    Check(old.RemakeAsStandbyOf(next), old, "the old primary was not made a standby");
    primary = 1 - primary;
  }
  stop = true;
  for (std::thread& t : threads) t.join();
  const double elapsed = Seconds(Clock::now() - start);

  // Every acknowledged change in the last primary.
  PrivatePostgres& last = *servers[static_cast<size_t>(primary)];
  const std::string lastConninfo = last.Conninfo(database, "postgres");
  std::unique_ptr<book::Book> book = book::NewPostgresBook(lastConninfo);
  long acknowledged = 0, lost = 0;
  for (const Operator& op : operators) {
    acknowledged += op.acknowledged;
    for (const std::string& name : op.filed) {
      EstimateRecord record{};
      book::Version version;
      if (!book->Find(name, record, version).Done()) ++lost;
    }
  }
  for (int s = 0; s < kShared; ++s) {
    EstimateRecord record{};
    book::Version version;
    if (!book->Find(SharedName(s), record, version).Done()) Fail("a shared estimate is gone");
    for (const Operator& op : operators) {
      const long counted = static_cast<long>(real6::Real6ToDouble(record.LineUnits[119 - op.me]));
      lost += std::max(0L, op.revised[static_cast<size_t>(s)] - counted);
    }
  }
  std::printf("book/failover rounds=%d operators=%d seconds=%.0f acknowledged=%ld lost=%ld "
              "unreachable-s=%.2f (max %.2f) promotion-s=%.2f (max %.2f) server=private primary and synchronous "
              "standby on the loopback, fsync on, a list of both hosts\n",
              rounds, kOperators, elapsed, acknowledged, lost, Median(unreachable),
              *std::max_element(unreachable.begin(), unreachable.end()), Median(promotion),
              *std::max_element(promotion.begin(), promotion.end()));
  return lost == 0 ? 0 : 1;
}
