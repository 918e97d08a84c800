// The estimate book across failovers: a primary and its synchronous
// standby (flushing as an office's servers do, on the loopback), eight
// operators on a list of both hosts, and K rounds of the primary killed
// and its standby made the primary; see README.md.
//
// Each operator, a thread with its own book, files new estimates and
// revises a shared set of 16 (one count of its own in each record, one up
// a revision), as book_bench's operators do; a change the book cannot tell
// the end of yet, or cannot reach the book for, is asked for again until it
// can, as an operator would.
//
// Twice: by hand (private clusters, tests/support/private_postgres.h:
// pg_ctl stop -m immediate, pg_ctl promote; the promoted server
// acknowledges alone until the old primary is its standby again, made by
// pg_basebackup), and through pg_auto_failover (auto_failover.h: the
// primary's keeper and server killed, the monitor promoting the standby,
// the keeper started again to rejoin), when it is installed. Every kill
// finds a synchronous standby.
//
// Afterwards every change the book acknowledged must be in the last
// primary: every estimate filed, and each operator's count in each shared
// estimate the number of its revisions acknowledged. Per round: the
// seconds from the kill until every operator had a change acknowledged
// again (unreachable), and until another server was the primary (the
// failover's own: pg_ctl promote returned, or the monitor's state).
//
//   failover_bench [ROUNDS [SECONDS]]     (5 rounds, 3 s of work before each kill)
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "auto_failover.h"
#include "book/book.h"
#include "book/postgres/postgres_book.h"
#include "estimate/record.h"
#include "private_postgres.h"
#include "real6/real6.h"

namespace {

using Clock = std::chrono::steady_clock;
using estimate::EstimateRecord;
using bench::AutoFailover;
using testsupport::PrivatePostgres;
using namespace std::chrono_literals;

constexpr int kOperators = 8;
constexpr int kShared = 16;

// Thrown to main, so that every server and formation started is stopped on
// the way (std::exit would leave them running).
struct Failure {
  std::string what;
};

[[noreturn]] void Fail(const std::string& what) { throw Failure{what}; }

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

// A primary, its standby, and whoever fails one over to the other: this
// program (kill and promote by hand) or a high-availability manager.
struct Failover {
  std::string line;      // the line's name
  std::string conninfo;  // both hosts, as the operators' role
  std::function<bool()> ready;      // a synchronous standby beside the primary
  std::function<bool()> kill;       // the primary killed
  std::function<bool()> failover;   // returns once another server is the primary
  std::function<bool()> rejoin;     // the old primary the new one's standby
  std::function<std::string()> primary;  // the primary now, as the superuser
  std::function<std::string()> error;
};

// The rounds, and the line: every acknowledged change must be in the last
// primary.
void Run(const Failover& f, int rounds, int seconds) {
  {
    std::unique_ptr<book::Book> book = book::NewPostgresBook(f.conninfo);
    for (int s = 0; s < kShared; ++s)
      if (!book->File(Estimate(SharedName(s))).Done()) Fail("the shared estimates were not filed");
  }
  std::vector<Operator> operators(kOperators);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  // The operators stopped and joined however the rounds end.
  struct Joined {
    std::atomic<bool>& stop;
    std::vector<std::thread>& threads;
    ~Joined() {
      stop = true;
      for (std::thread& t : threads)
        if (t.joinable()) t.join();
    }
  } joined{stop, threads};
  std::vector<double> unreachable, failedOver;
  auto check = [&](bool done, const std::string& what) {
    if (!done) Fail(f.line + ": " + what + ": " + f.error());
  };
  const Clock::time_point start = Clock::now();
  for (int round = 0; round < rounds; ++round) {
    check(f.ready(), "no synchronous standby");
    if (round == 0) {
      for (int o = 0; o < kOperators; ++o) {
        operators[static_cast<size_t>(o)].me = o;
        threads.emplace_back(Operate, f.conninfo, std::ref(operators[static_cast<size_t>(o)]), std::cref(stop));
      }
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    for (Operator& op : operators) op.firstAfterKill = 0;
    const Clock::time_point killed = Clock::now();
    check(f.kill(), "the primary was not killed");
    downSince = killed.time_since_epoch().count();
    check(f.failover(), "no server took the primary's place");
    failedOver.push_back(Seconds(Clock::now() - killed));
    // Unreachable until the last operator's first change after the kill.
    const auto deadline = Clock::now() + 120s;
    int64_t latest = 0;
    for (const Operator& op : operators) {
      while (op.firstAfterKill.load() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
      if (op.firstAfterKill.load() == 0) Fail(f.line + ": an operator never reached the new primary");
      latest = std::max(latest, op.firstAfterKill.load());
    }
    unreachable.push_back(Seconds(Clock::duration(latest) - killed.time_since_epoch()));
    downSince = 0;
    check(f.rejoin(), "the old primary did not come back as a standby");
  }
  stop = true;
  for (std::thread& t : threads) t.join();
  const double elapsed = Seconds(Clock::now() - start);

  std::unique_ptr<book::Book> book = book::NewPostgresBook(f.primary());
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
  auto each = [](const std::vector<double>& values) {
    std::string text;
    for (double v : values) {
      char one[32];
      std::snprintf(one, sizeof one, "%s%.2f", text.empty() ? "" : ",", v);
      text += one;
    }
    return text;
  };
  std::printf("%s rounds=%d operators=%d seconds=%.0f acknowledged=%ld lost=%ld unreachable-s=%.2f (max %.2f) "
              "failover-s=%.2f (max %.2f) unreachable-rounds=%s failover-rounds=%s\n",
              f.line.c_str(), rounds, kOperators, elapsed, acknowledged, lost, Median(unreachable),
              *std::max_element(unreachable.begin(), unreachable.end()), Median(failedOver),
              *std::max_element(failedOver.begin(), failedOver.end()), each(unreachable).c_str(),
              each(failedOver).c_str());
  std::fflush(stdout);
}

// By hand: pg_ctl stop -m immediate, pg_ctl promote, and the old primary
// made again by pg_basebackup from the new one.
void ByHand(int rounds, int seconds) {
  std::array<std::unique_ptr<PrivatePostgres>, 2> servers;
  servers[0] = PrivatePostgres::NewCluster(true);
  if (!servers[0]->Missing().empty()) Fail("PostgreSQL is not installed: " + servers[0]->Missing());
  if (!servers[0]->Started()) Fail("the primary did not start: " + servers[0]->Error());
  const std::string database = servers[0]->NewBook();
  if (database.empty()) Fail(servers[0]->Error());
  servers[1] = servers[0]->NewStandby();
  if (!servers[1]->Started()) Fail("the standby did not start: " + servers[1]->Error());
  int primary = 0;
  auto now = [&]() -> PrivatePostgres& { return *servers[static_cast<size_t>(primary)]; };
  auto other = [&]() -> PrivatePostgres& { return *servers[static_cast<size_t>(1 - primary)]; };
  std::string error;
  auto noted = [&](PrivatePostgres& server, bool done) {
    if (!done) error = server.Error();
    return done;
  };
  Failover f;
  f.line = "book/failover";
  f.conninfo = "host=127.0.0.1,127.0.0.1 port=" + std::to_string(servers[0]->Port()) + "," +
               std::to_string(servers[1]->Port()) + " dbname=" + database + " user=alice";
  f.ready = [&] { return noted(now(), now().WaitForStandby(true)); };
  f.kill = [&] { return noted(now(), now().StopImmediately()); };
  // The promoted server acknowledges alone until it has a standby again.
  f.failover = [&] { return noted(other(), other().Promote() && other().WaitForStandby(false)); };
  f.rejoin = [&] {
    const bool done = noted(now(), now().RemakeAsStandbyOf(other()));
    primary = 1 - primary;
    return done;
  };
  f.primary = [&] { return now().Conninfo(database); };
  f.error = [&] { return error; };
  Run(f, rounds, seconds);
}

// Through pg_auto_failover: its monitor sees the primary gone, promotes the
// standby, and the old primary's keeper, started again, rejoins it.
void ThroughAutoFailover(int rounds, int seconds) {
  if (std::string missing = AutoFailover::Missing(); !missing.empty()) {
    std::printf("book/failover-pg_auto_failover skipped: %s is not installed\n", missing.c_str());
    return;
  }
  AutoFailover formation;
  if (!formation.Start()) Fail("pg_auto_failover: " + formation.Error());
  int killed = -1;
  Failover f;
  f.line = "book/failover-pg_auto_failover";
  f.conninfo = formation.Conninfo("alice");
  f.ready = [&] { return formation.Healthy(); };
  f.kill = [&] {
    killed = formation.Primary();
    return killed >= 0 && formation.Kill(killed);
  };
  f.failover = [&] {
    const auto until = Clock::now() + 120s;
    while (Clock::now() < until) {
      if (int now = formation.Primary(); now >= 0 && now != killed) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  };
  f.rejoin = [&] { return formation.Run(killed); };
  f.primary = [&] { return formation.NodeConninfo(formation.Primary(), "postgres"); };
  f.error = [&] { return formation.Error(); };
  Run(f, rounds, seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (rounds <= 0 || seconds <= 0) Fail("usage: failover_bench [ROUNDS [SECONDS]]");
  signal(SIGPIPE, SIG_IGN);
  try {
    ByHand(rounds, seconds);
    ThroughAutoFailover(rounds, seconds);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "failover_bench: %s\n", failure.what.c_str());
    return 1;
  }
  return 0;
}
