// The server book on a primary and its streaming standby, each test a
// pair of its own: a list of hosts, the standby that takes no changes, a
// switchover, a synchronous standby stopped during a commit, and the
// primary killed and the standby promoted while operators file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "book/book.h"
#include "book/postgres/postgres_book.h"
#include "private_postgres.h"
#include "server_faults.h"

namespace {

using book::BookResult;
using book::BookStatus;
using book::Version;
using estimate::EstimateRecord;
using faults::Estimate;
using testsupport::PrivatePostgres;
using namespace std::chrono_literals;

class FailoverTest : public ::testing::Test {
 protected:
  // A primary with a book, and a standby of it that has the book too.
  void SetUp() override {
    if (!PrivatePostgres::Shared().Missing().empty())
      GTEST_SKIP() << "PostgreSQL is not installed: " << PrivatePostgres::Shared().Missing();
    primary = PrivatePostgres::NewCluster();
    ASSERT_TRUE(primary->Started()) << primary->Error();
    database = primary->NewBook();
    ASSERT_FALSE(database.empty()) << primary->Error();
    standby = primary->NewStandby();
    ASSERT_TRUE(standby->Started()) << standby->Error();
  }

  // "host=127.0.0.1,127.0.0.1 port=P,S ..." for the servers in that order.
  std::string Hosts(const std::vector<int>& ports, const std::string& role, const std::string& more = "") const {
    std::string hosts, list;
    for (int port : ports) {
      if (!hosts.empty()) {
        hosts += ',';
        list += ',';
      }
      hosts += "127.0.0.1";
      list += std::to_string(port);
    }
    return "host=" + hosts + " port=" + list + " dbname=" + database + " user=" + role + more;
  }
  bool CaughtUp() {
    return faults::Eventually([&] { return primary->CaughtUp(*standby); });
  }

  std::unique_ptr<PrivatePostgres> primary;
  std::unique_ptr<PrivatePostgres> standby;
  std::string database;
  EstimateRecord record{};
  Version seen;
};

// Changes go to the primary of a list, whichever comes first; a list that
// reaches none says why for each host; a standby takes no changes, and says
// so as the server's state, not as a right the operator lacks; a viewer
// may read from the standby.
TEST_F(FailoverTest, AListOfHostsSendsChangesToThePrimaryAndNamesTheReasonOfEachHost) {
  const int dead = testsupport::FreeLoopbackPort();
  auto atPrimary = book::NewPostgresBook(Hosts({dead, standby->Port(), primary->Port()}, "alice"));
  EXPECT_TRUE(atPrimary->File(Estimate("FILED", "Alice")).Done());

  BookResult none = book::NewPostgresBook(Hosts({standby->Port(), dead}, "alice"))->Find("FILED", record, seen);
  EXPECT_EQ(none.status, BookStatus::Unreachable);
  for (const std::string& said : {"127.0.0.1:" + std::to_string(standby->Port()) + ": session is read-only",
                                  "127.0.0.1:" + std::to_string(dead) + ": Connection refused"})
    EXPECT_NE(none.reason.find(said), std::string::npos) << none.reason;

  auto atStandby = book::NewPostgresBook(standby->TcpConninfo(database, "alice"));
  for (BookResult refused : {atStandby->File(Estimate("ON STANDBY", "x")), atStandby->MayChange(book::BookPart::Estimates)}) {
    EXPECT_EQ(refused.status, BookStatus::ReadOnly);
    EXPECT_TRUE(refused.serverReadOnly);
    EXPECT_EQ(refused.reason, "The book's server takes no changes now: it is read only.");
  }

  ASSERT_TRUE(CaughtUp());
  auto vera = book::NewPostgresBook(
      Hosts({primary->Port(), standby->Port()}, "vera", " target_session_attrs=prefer-standby"));
  EXPECT_TRUE(vera->Find("FILED", record, seen).Done());
  EXPECT_EQ(faults::Sessions(*standby, database, "vera"), 1);
  EXPECT_EQ(faults::Sessions(*primary, database, "vera"), 0);
}

// A switchover under an open session: the primary made read only, the
// standby promoted. The change the old primary refuses as read only looks
// for the primary of the list once more, and is filed there.
TEST_F(FailoverTest, AReadOnlyRefusalFromAListOfHostsLooksForThePrimaryOnceMore) {
  auto alice = book::NewPostgresBook(Hosts({primary->Port(), standby->Port()}, "alice"));
  ASSERT_TRUE(alice->File(Estimate("BEFORE", "x")).Done());
  ASSERT_TRUE(CaughtUp());
  ASSERT_EQ(primary->Sql("postgres", "ALTER SYSTEM SET default_transaction_read_only = on"), "");
  ASSERT_EQ(primary->Value("postgres", "SELECT pg_reload_conf()"), "t");
  ASSERT_TRUE(standby->Promote()) << standby->Error();
  ASSERT_TRUE(faults::Eventually([&] { return primary->Value(database, "SHOW default_transaction_read_only") == "on"; }));
  BookResult filed = alice->File(Estimate("AFTER", "Alice"));
  EXPECT_TRUE(filed.Done()) << filed.reason;
  EXPECT_EQ(faults::ClientOf(standby->Conninfo(database), "AFTER"), "Alice");
  EXPECT_EQ(faults::ClientOf(primary->Conninfo(database), "AFTER"), "(none)");
}

// Every commit waits for the synchronous standby. Stopped, a change's
// commit gets no answer: the program cancels its wait, the server commits
// it on the primary alone and warns, and the change is reported filed,
// once, with the warning; started again, the standby has it. `check` warns
// of a server that waits for no standby.
TEST_F(FailoverTest, ASynchronousStandbyStoppedDuringACommitReportsTheChangeFiledOnce) {
  const auto risks = [&] { return book::CheckPostgresBook(primary->Conninfo(database)).warnings; };
  ASSERT_EQ(risks().size(), 1u);
  EXPECT_NE(risks()[0].find("(synchronous_standby_names is empty): a failover to a standby may lose changes it "
                            "acknowledged"),
            std::string::npos)
      << risks()[0];
  ASSERT_TRUE(primary->WaitForStandby(true)) << primary->Error();
  EXPECT_TRUE(risks().empty());

  auto alice = book::NewPostgresBook(primary->Conninfo(database, "alice"), 1s);
  ASSERT_TRUE(alice->File(Estimate("WARM", "x")).Done());
  ASSERT_TRUE(standby->Stop()) << standby->Error();
  BookResult filed = alice->File(Estimate("WAITED", "Alice"));
  EXPECT_TRUE(filed.Done()) << filed.reason;
  EXPECT_NE(filed.reason.find("The book's server warns: canceling wait for synchronous replication"), std::string::npos)
      << filed.reason;
  EXPECT_EQ(alice->File(Estimate("WAITED", "Again")).status, BookStatus::NameTaken);
  ASSERT_TRUE(standby->StartAgain()) << standby->Error();
  ASSERT_TRUE(CaughtUp());
  EXPECT_EQ(faults::ClientOf(standby->Conninfo(database), "WAITED"), "Alice");
  EXPECT_EQ(primary->Value(database, "SELECT count(*) FROM cinquote.estimate WHERE name = 'WAITED'::bytea"), "1");
}

// Operators filing through a list of hosts while the primary is killed and
// its synchronous standby promoted: every change acknowledged is on the
// promoted server, and every operator's next actions reach it.
TEST_F(FailoverTest, ThePrimaryKilledAndItsStandbyPromotedUnderLoadLosesNothingAcknowledged) {
  constexpr int kOperators = 4, kEach = 15;
  ASSERT_TRUE(primary->WaitForStandby(true)) << primary->Error();
  std::atomic<bool> failedOver{false}, stop{false};
  struct Filed {
    std::vector<std::string> names;
    std::atomic<int> before{0}, after{0};
    std::string odd;  // an answer no operator should get
  };
  std::vector<Filed> filed(kOperators);
  std::vector<std::thread> operators;
  for (int o = 0; o < kOperators; ++o) {
    operators.emplace_back([&, o] {
      auto book = book::NewPostgresBook(Hosts({primary->Port(), standby->Port()}, "alice"), 1s);
      for (int n = 0; !stop; ++n) {
        const std::string name = "OPERATOR " + std::to_string(o) + " " + std::to_string(n);
        // Out of reach, or not known yet: the same change again, until the
        // book answers for it.
        BookResult result = book->File(Estimate(name, "x"));
        while (!stop && result.status == BookStatus::Unreachable) {
          std::this_thread::sleep_for(50ms);
          result = book->File(Estimate(name, "x"));
        }
        if (result.Done()) {
          filed[o].names.push_back(name);
          ++(failedOver ? filed[o].after : filed[o].before);
        } else if (result.status != BookStatus::Unreachable) {
          filed[o].odd = name + ": " + std::to_string(static_cast<int>(result.status)) + " " + result.reason;
        }
      }
    });
  }
  auto each = [&](std::atomic<int> Filed::*count) {
    return faults::Eventually([&] {
      for (const Filed& f : filed)
        if (f.*count < kEach) return false;
      return true;
    });
  };
  const bool filedBefore = each(&Filed::before);
  ASSERT_TRUE(primary->StopImmediately());
  failedOver = true;
  const bool promoted = standby->Promote();
  const bool filedAfter = each(&Filed::after);
  stop = true;
  for (std::thread& t : operators) t.join();
  ASSERT_TRUE(filedBefore);
  ASSERT_TRUE(promoted) << standby->Error();
  EXPECT_TRUE(filedAfter) << "an operator did not reach the promoted server";
  const std::vector<std::string> there =
      standby->Column(database, "SELECT encode(name, 'escape') FROM cinquote.estimate");
  int lost = 0;
  for (const Filed& f : filed) {
    EXPECT_EQ(f.odd, "");
    for (const std::string& name : f.names) lost += std::find(there.begin(), there.end(), name) == there.end() ? 1 : 0;
  }
  EXPECT_EQ(lost, 0);
}

}  // namespace
