// FilingTest on a book on the private cluster: estimates seeded through the
// book the program uses, and read back by a session of their own.
#include "filing_fixture_server.h"

#include <memory>

#include "book/book.h"
#include "filing/filing.h"
#include "book/postgres/postgres_book.h"
#include "filing_fixture.h"
#include "private_postgres.h"

namespace filingtest {
namespace {

using testsupport::PrivatePostgres;

struct ServerSide {
  std::string database;
  std::unique_ptr<book::Book> book;
};

ServerSide Side;

}  // namespace

std::string BookConninfo(const std::string& role) { return PrivatePostgres::Shared().Conninfo(Side.database, role); }

const std::string& BookDatabase() { return Side.database; }

void FilingTest::SetUp() {
  keys.SetToday(kToday);
  fixture::WriteRateCard();
  PrivatePostgres& server = PrivatePostgres::Shared();
  if (!server.Missing().empty()) GTEST_SKIP() << "PostgreSQL is not installed: " << server.Missing();
  ASSERT_TRUE(server.Started()) << server.Error();
  Side.database = server.NewBook();
  ASSERT_FALSE(Side.database.empty()) << server.Error();
  Side.book = book::NewPostgresBook(BookConninfo("kate"));
  book::Version version;
  ASSERT_TRUE(Side.book->WriteRateCard(dir.Read("CQ-RATES.DAT"), version).Done());
  book::InstallBook(Side.book.get());
}

void FilingTest::TearDown() {
  book::InstallBook(nullptr);
  Side.book.reset();
  filing::ResetFilingState();
}

// No store is started here, since the installed book takes the estimates.
void FilingTest::Seed(const std::vector<EstimateRecord>& estimates) {
  HeadlessBackend quiet;
  quiet.SetToday(kToday);
  console::StartConsole(quiet);
  filing::ResetFilingState();
  filing::OpenEstimateSet();
  for (const EstimateRecord& e : estimates) {
    estimate::Working.Estimate = e;
    filing::SaveEstimate();
    ASSERT_FALSE(quiet.Shows("Project name exists.")) << "seeded twice: " << e.ProjectName.str();
  }
  filing::CloseEstimateSet();
}

void FilingTest::RunProgram() {
  EXPECT_EQ(testsupport::RunCinquote(keys), 0);
  EXPECT_TRUE(keys.ScriptDone()) << "keys left over; the screen:\n" << keys.Picture();
}

std::vector<EstimateRecord> FilingTest::Filed() {
  std::vector<EstimateRecord> filed;
  auto reader = book::NewPostgresBook(BookConninfo("postgres"));
  EstimateRecord record{};
  book::Version version;
  book::BookResult read;
  while ((read = reader->Next(record, version)).Done()) filed.push_back(record);
  EXPECT_EQ(read.status, book::BookStatus::NotFound) << read.reason;
  // The readable name of every row is its record's.
  EXPECT_EQ(PrivatePostgres::Shared().Value(Side.database,
                                            "SELECT count(*) FROM cinquote.estimate WHERE length(project) > 80"),
            "0");
  return filed;
}

std::vector<std::string> FilingTest::FiledNames() {
  std::vector<std::string> names;
  for (const EstimateRecord& e : Filed()) names.push_back(e.ProjectName.str());
  return names;
}

}  // namespace filingtest
