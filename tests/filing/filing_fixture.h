// What the filing tests share: a fresh directory with the fixture rate card,
// estimates filed straight into a data set there, the whole program run on
// the headless console, and a check of the data set after every run.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/headless.h"
#include "estimate/record.h"
#include "estimate_fixture.h"
#include "program_runner.h"

namespace filingtest {

using console::HeadlessBackend;
using estimate::EstimateRecord;

// Tuesday 22 December 2026.
constexpr console::Date kToday{2026, 12, 22, 2};

// Keys for the whole program: its screens are remembered at every wait.
class FilingTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Files the estimates in the order given (opening, or creating, the data
  // set and closing it again), as earlier runs of the program would have.
  void Seed(const std::vector<EstimateRecord>& estimates);
  // Runs the program on `keys` from the title screen to its end; expects
  // exit code 0 and the whole script used.
  void RunProgram();
  // The filed estimates in name order, read through a fresh open of the
  // data set after checking it; a data set out of step fails the test.
  std::vector<EstimateRecord> Filed();
  std::vector<std::string> FiledNames();

  testsupport::TempDir dir;
  HeadlessBackend keys;
};

// --- scripts ------------------------------------------------------------------

// Main menu C, Create menu C, then a complete estimate on the fixture card:
// the project name, the client name (other client texts empty), dates in
// January 2027, rate group `group`, Personnel line 1 with units 2 and number
// 1, X for the rest, and the summary. The save prompt comes next.
void EnterEstimate(HeadlessBackend& keys, const std::string& name, const std::string& client, char group = '1');
// Enter on each of the nine display screens.
void ViewNineScreens(HeadlessBackend& keys);

// The text of a banner (between the full blocks of the row); Title is row 1.
std::string BannerText(const console::Screen& screen, int row);
inline std::string Title(const console::Screen& screen) { return BannerText(screen, 1); }
std::string RowText(const console::Screen& screen, int y);  // trailing blanks removed
// The snapshots whose row-1 title is the text, in order.
std::vector<const console::Snapshot*> ScreensTitled(const HeadlessBackend& keys, const std::string& title);

}  // namespace filingtest
