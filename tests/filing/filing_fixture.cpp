/*
 * Drives the whole program from a script of keys, over a data set in the test's own directory.
 * Estimates go in through SaveEstimate, on a console separate from `keys`, so that seeding uses up
 * no scripted key and leaves no snapshot among those a test searches. They come back through
 * ReadFiledEstimates, which also reports a data set out of step. The free functions write key
 * scripts and cut text out of remembered screens.
 */
#include "filing_fixture.h"

#include "filed_estimates.h"

#include "console/console.h"
#include "printer/printer.h"
#include "estimate/record.h"
#include "filing/filing.h"
#include "ratecard/ratecard.h"
#include "store/store.h"

namespace filingtest {
void FilingTest::SetUp() {
  keys.SetToday(kToday);
  fixture::WriteRateCard();
}

// The filing state outlives the fixture object, so it is reset here to keep one test's open data
// set out of the next.
void FilingTest::TearDown() { filing::ResetFilingState(); }

void FilingTest::Seed(const std::vector<EstimateRecord>& estimates) {
  HeadlessBackend quiet;
  quiet.SetToday(kToday);
  quiet.Type("\r\r");  // for the notices of a start without a log
  console::StartConsole(quiet);
  // State left by an earlier run or Seed is dropped before the store starts and the set opens. The
  // console is already in place, because opening may show a notice and wait for a key.
  filing::ResetFilingState();
  store::InitStore();
  filing::OpenEstimateSet();
  for (const EstimateRecord& e : estimates) {
    estimate::Working.Estimate = e;
    filing::SaveEstimate();
    // A refused duplicate is noticed only by its message on the screen. The assertion leaves Seed
    // at once, before the close, but does not by itself stop the calling test.
    ASSERT_FALSE(quiet.Shows("Project name exists.")) << "seeded twice: " << e.ProjectName.str();
  }
  filing::CloseEstimateSet();
}

void FilingTest::RunProgram() {
  EXPECT_EQ(testsupport::RunCinquote(keys), 0);
  // An aborted run also returns 0, so unread keys are what reveals a program that ended early.
  EXPECT_TRUE(keys.ScriptDone()) << "keys left over; the screen:\n" << keys.Picture();
}

std::vector<EstimateRecord> FilingTest::Filed() {
  testsupport::FiledEstimates filed = testsupport::ReadFiledEstimates();
  EXPECT_TRUE(filed.problem.empty()) << filed.problem;
  // Each index key must equal the name inside the record it leads to.
  for (size_t i = 0; i < filed.estimates.size(); ++i) EXPECT_EQ(filed.keys[i], filed.estimates[i].ProjectName.str());
  return filed.estimates;
}

std::vector<std::string> FilingTest::FiledNames() {
  std::vector<std::string> names;
  for (const EstimateRecord& e : Filed()) names.push_back(e.ProjectName.str());
  return names;
}

void EnterEstimate(HeadlessBackend& keys, const std::string& name, const std::string& client, char group) {
  keys.Type("c").Type("c");
  keys.Line(name).Type("\r");  // the project name, then its Enter to go on
  keys.Line(client);
  for (int i = 0; i < 8; ++i) keys.Line("");
  keys.Line("01/04/27").Line("01/15/27").Line("Mary Jones").Type("\r");
  keys.Type(std::string(1, group));
  keys.Line("2").Line("1").Line("x");  // Personnel: line 1, then X
  keys.Line("x");                      // Tape
  keys.Line("x");                      // Production
  keys.Type("\r");                     // Duplication: no named slot, only its Enter
  keys.Line("x").Line("x");            // Remote, Post Production
  keys.Line("x");                      // miscellaneous list
  keys.Type("\r");                     // the summary
}

void ViewNineScreens(HeadlessBackend& keys) {
  for (int i = 0; i < 9; ++i) keys.Type("\r");
}

std::string RowText(const console::Screen& screen, int y) {
  std::string row;
  for (int x = 1; x <= 80; ++x) row += static_cast<char>(screen.at(x, y).ch);
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

// Skips leading blocks and blanks, then cuts at the next block: a row of blocks, " View Estimate
// ", blocks gives "View Estimate". Without a closing block the text runs to the row's end; a row
// of only blocks and blanks gives "".
std::string BannerText(const console::Screen& screen, int y) {
  std::string row = RowText(screen, y);
  size_t start = row.find_first_not_of("\xDB ");
  if (start == std::string::npos) return "";
  size_t end = row.find('\xDB', start);
  row = row.substr(start, end == std::string::npos ? std::string::npos : end - start);
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

// The pointers lead into the snapshots held by `keys`, so use them before `keys` is replaced.
std::vector<const console::Snapshot*> ScreensTitled(const HeadlessBackend& keys, const std::string& title) {
  std::vector<const console::Snapshot*> found;
  for (const auto& snap : keys.Snapshots())
    if (Title(snap.screen) == title) found.push_back(&snap);
  return found;
}

}  // namespace filingtest
