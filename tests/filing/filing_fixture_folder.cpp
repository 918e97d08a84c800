// FilingTest on the folder's data set: estimates seeded and read back
// through the store.
#include "filed_estimates.h"
#include "filing_fixture.h"

#include "console/console.h"
#include "estimate/record.h"
#include "filing/filing.h"
#include "store/store.h"

namespace filingtest {

void FilingTest::SetUp() {
  keys.SetToday(kToday);
  fixture::WriteRateCard();
}

void FilingTest::TearDown() { filing::ResetFilingState(); }

// Each call opens and closes the set itself, so a test can seed again to add to what is already
// filed.
void FilingTest::Seed(const std::vector<EstimateRecord>& estimates) {
  HeadlessBackend quiet;
  quiet.SetToday(kToday);
  // Keys typed ahead answer a notice's wait; when no notice comes they are simply left, as Seed
  // does not check that its script was used up.
  quiet.Type("\r\r");  // for the notices of a start without a log
  console::StartConsole(quiet);
  filing::ResetFilingState();
  store::InitStore();
  filing::OpenEstimateSet();
  for (const EstimateRecord& e : estimates) {
    estimate::Working.Estimate = e;
    // SaveEstimate takes no argument: it files whatever the global working estimate holds, hence
    // the copy just before.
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
  testsupport::FiledEstimates filed = testsupport::ReadFiledEstimates();
  EXPECT_TRUE(filed.problem.empty()) << filed.problem;
  // The two lists run in parallel, so a key paired with another record's name fails here even when
  // both names exist.
  for (size_t i = 0; i < filed.estimates.size(); ++i) EXPECT_EQ(filed.keys[i], filed.estimates[i].ProjectName.str());
  return filed.estimates;
}

std::vector<std::string> FilingTest::FiledNames() {
  std::vector<std::string> names;
  // Going through Filed means that even a test asking only for names has the data set checked.
  for (const EstimateRecord& e : Filed()) names.push_back(e.ProjectName.str());
  return names;
}

}  // namespace filingtest
