#include "server_book_fixture.h"

#include "estimate_fixture.h"
#include "book/estimate_set.h"
#include "filing/filing.h"
#include "store/store.h"

namespace bookcommands {

using estimate::EstimateRecord;

void MakeFolder(const std::string& folder, const std::vector<EstimateRecord>& estimates) {
  std::filesystem::create_directories(folder);
  Inside in(folder);
  fixture::WriteRateCard();
  store::InitStore();
  ASSERT_EQ(book::TakeEstimateSet(book::SetAccess::Exclusive, true, false).state, book::TakenSet::State::Created);
  for (const EstimateRecord& e : estimates) {
    store::Key key;
    book::EstimateKey(reinterpret_cast<const uint8_t*>(&e), key);
    store::TAInsert(book::TakenDataSet(), &e, key);
    ASSERT_EQ(store::StoreOK(), 1);
  }
  book::CloseTakenSet();
  filing::ResetFilingState();
}

std::vector<EstimateRecord> Hostile() {
  std::vector<EstimateRecord> estimates;
  for (const std::string name : {"O'BRIEN\"; DROP TABLE X; --", "ab", "AB", "\x80" "CAFE", "\\x00", "", "ZULU"}) {
    EstimateRecord e = fixture::NamedEstimate(name);
    e.ClientName.set("Client of " + name);
    estimates.push_back(e);
  }
  estimates.push_back(fixture::SampleEstimate());
  return estimates;
}

std::string Joined(const testsupport::BinaryRun& run) {
  return "exit " + std::to_string(run.exitCode) + "\nout: " + run.out + "err: " + run.err;
}

void BookCommandsTest::SetUp() {
  if (!server.Missing().empty()) GTEST_SKIP() << "PostgreSQL is not installed: " << server.Missing();
  ASSERT_TRUE(server.Started()) << server.Error();
  database = server.NewBook();
  ASSERT_FALSE(database.empty()) << server.Error();
}

testsupport::BinaryRun BookCommandsTest::Run(const std::string& role, std::vector<std::string> args) {
  args.insert(args.begin(), "--book=" + server.Conninfo(database, role));
  return testsupport::RunBinary(args);
}

std::string BookCommandsTest::Count() { return server.Value(database, "SELECT count(*) FROM cinquote.estimate"); }

}  // namespace bookcommands
