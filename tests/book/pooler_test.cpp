// The server book behind pgbouncer, in session and in transaction pooling:
// several operators at once with fewer server connections than operators,
// every call of the book and its load, dump and check; and an operator idle
// at a menu, whose server connection goes back to the pool.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "book/book.h"
#include "book/postgres/postgres_book.h"
#include "private_postgres.h"
#include "server_faults.h"

namespace {

using book::Book;
using book::BookStatus;
using book::Version;
using estimate::EstimateRecord;
using faults::Estimate;
using testsupport::PrivatePgbouncer;
using testsupport::PrivatePostgres;
using namespace std::chrono_literals;

class PoolerTest : public ::testing::TestWithParam<PrivatePgbouncer::Pooling> {
 protected:
  void SetUp() override {
    if (!server.Missing().empty()) GTEST_SKIP() << "PostgreSQL is not installed: " << server.Missing();
    ASSERT_TRUE(server.Started()) << server.Error();
    database = server.NewBook();
    ASSERT_FALSE(database.empty()) << server.Error();
  }

  PrivatePostgres& server = PrivatePostgres::Shared();
  std::string database;
  EstimateRecord record{};
  Version seen;
};

TEST_P(PoolerTest, OperatorsWorkThroughThePoolerEachStatementOnAnyServerConnection) {
  PrivatePgbouncer pooler(server, GetParam(), 2);
  if (!pooler.Missing().empty()) GTEST_SKIP() << pooler.Missing() << " is not installed";
  ASSERT_TRUE(pooler.Started()) << pooler.Error();
  std::vector<std::unique_ptr<Book>> operators;
  // Two of one role share its pool of two server connections.
  for (const char* role : {"alice", "alice", "kate"}) operators.push_back(book::NewPostgresBook(pooler.Conninfo(database, role)));
  // Each in turn, round after round, so that each statement may meet
  // another operator's server connection.
  for (int round = 0; round < 3; ++round) {
    for (size_t o = 0; o < operators.size(); ++o) {
      SCOPED_TRACE("operator " + std::to_string(o) + ", round " + std::to_string(round));
      Book& book = *operators[o];
      const std::string name = "POOLED " + std::to_string(o) + " " + std::to_string(round);
      ASSERT_TRUE(book.File(Estimate(name, "Filed")).Done());
      ASSERT_TRUE(book.Find(name, record, seen).Done());
      ASSERT_TRUE(book.Replace(Estimate(name, "Revised"), seen).Done());
      EXPECT_EQ(book.File(Estimate(name, "Again")).status, BookStatus::NameTaken);
      std::vector<std::string> names;
      ASSERT_TRUE(book.NextNames(50, names).Done());
      if (round == 2) {
        ASSERT_TRUE(book.Delete(name, seen).Done());
      }
    }
  }
  int walked = 0;
  ASSERT_TRUE(operators[0]->Walk([&](const EstimateRecord&) { ++walked; }).Done());
  EXPECT_EQ(walked, 6);
  int loaded = 0;
  book::PostgresBookLoad load = book::LoadPostgresBook(
      pooler.Conninfo(database, "kate"),
      [&](EstimateRecord& each) {
        each = Estimate("LOADED " + std::to_string(loaded), "x");
        return loaded++ < 20;
      },
      std::nullopt);
  EXPECT_EQ(load.state, book::PostgresBookLoad::State::Loaded) << load.error;
  book::PostgresBookRead dump = book::ReadPostgresBook(pooler.Conninfo(database, "vera"), [](const EstimateRecord&) { return true; });
  EXPECT_TRUE(dump.done) << dump.error;
  EXPECT_EQ(dump.estimates, 26);
  book::PostgresBookCheck check = book::CheckPostgresBook(pooler.Conninfo(database, "vera"));
  EXPECT_EQ(check.state, book::PostgresBookCheck::State::Checked) << check.error;
  EXPECT_EQ(faults::ClientOf(server.Conninfo(database), "POOLED 1 1"), "Revised");
}

// In session pooling with one server connection: an operator idle for the
// book's idle limit gives it back, so the next operator is served; the idle
// one's next call is served again, without a word.
TEST_P(PoolerTest, AnOperatorIdleAtAMenuHoldsNoServerConnection) {
  PrivatePgbouncer pooler(server, GetParam(), 1);
  if (!pooler.Missing().empty()) GTEST_SKIP() << pooler.Missing() << " is not installed";
  ASSERT_TRUE(pooler.Started()) << pooler.Error();
  // One role for both: the pool is one of each database and role.
  auto idle = book::NewPostgresBook(pooler.Conninfo(database, "alice"), 20s, 1s);
  auto next = book::NewPostgresBook(pooler.Conninfo(database, "alice"), 20s, 1s);
  ASSERT_TRUE(idle->File(Estimate("IDLE", "x")).Done());
  book::BookResult served = next->Find("IDLE", record, seen);
  EXPECT_TRUE(served.Done()) << served.reason;
  book::BookResult again = idle->Find("IDLE", record, seen);
  EXPECT_TRUE(again.Done()) << again.reason;
}

INSTANTIATE_TEST_SUITE_P(Pooling, PoolerTest,
                         ::testing::Values(PrivatePgbouncer::Pooling::Session, PrivatePgbouncer::Pooling::Transaction),
                         [](const ::testing::TestParamInfo<PrivatePgbouncer::Pooling>& pooling) {
                           return pooling.param == PrivatePgbouncer::Pooling::Session ? "Session" : "Transaction";
                         });

}  // namespace
