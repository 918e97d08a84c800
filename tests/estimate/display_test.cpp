// The display of a filed estimate, screen by screen, on the headless console.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "estimate/display.h"
#include "estimate/record.h"
#include "estimate_fixture.h"
#include "test_files.h"
#include "card_in_memory.h"
#include "console/text.h"

namespace {

using console::HeadlessBackend;
using console::Screen;
using estimate::Working;

// Columns count from 1. Trailing blanks are dropped, so an empty row compares equal to "" and
// expected texts need no padding.
std::string RowOf(const Screen& s, int y) {
  std::string row;
  for (int x = 1; x <= 80; ++x) row += static_cast<char>(s.at(x, y).ch);
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

// A row as the layout places it: each text at its column, blanks between.
std::string Layout(std::initializer_list<std::pair<int, std::string>> fields) {
  std::string row(80, ' ');
  // The column counts from 1 and the string position from 0. Overwriting in place keeps the later
  // fields at their columns.
  for (const auto& [column, text] : fields) row.replace(column - 1, text.size(), text);
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

// A category line: name, rate, units, number and amount at their columns.
std::string CategoryRow(const std::string& name, const std::string& rate, const std::string& units,
                        const std::string& number, const std::string& amount) {
  // The caller pads the numbers: a rate is normally 6 wide from column 31 and an amount 10 wide
  // from column 65, as in "    900.00".
  return Layout({{5, name}, {31, rate}, {39, "x"}, {42, units}, {48, "x"}, {51, number}, {57, "="}, {65, amount}});
}

bool RowShows(const Screen& s, int y, const std::string& text) { return RowOf(s, y).find(text) != std::string::npos; }

class DisplayTest : public testing::Test {
 protected:
  // The state is reset before the sample estimate and ViewMode are set, so each test starts from
  // the same record whatever ran before it.
  void SetUp() override {
    console::StartConsole(keys);
    estimate::ResetEstimateState();
    fixture::WriteRateCard();
    Working.Estimate = fixture::SampleEstimate();
    Working.ViewMode = true;
  }

  // Views the working estimate, pressing Enter on every screen; gives the
  // screens as they stood when each waited.
  std::vector<Screen> ViewAll() {
    // The keys are queued up front because ViewEstimate runs through all its screens in a single
    // call.
    for (int i = 0; i < 9; ++i) keys.Type("\r");
    EXPECT_TRUE(estimate::ViewEstimate());
    std::vector<Screen> screens;
    for (const auto& snap : keys.Snapshots()) screens.push_back(snap.screen);
    EXPECT_EQ(screens.size(), 9u);
    // A key left over would mean that some screen did not wait for it.
    EXPECT_TRUE(keys.ScriptDone());
    // Callers index up to 8, so the list is brought to nine screens even when the count above has
    // already failed.
    screens.resize(9);
    return screens;
  }

  testsupport::TempDir dir;
  HeadlessBackend keys;
};

TEST_F(DisplayTest, NineGreenScreensEachWaitingForEnter) {
  const char* titles[] = {"View Estimate", "Personnel",       "Tape",
                          "Production",    "Duplication",     "Remote",
                          "Post Production", "Miscellaneous Estimate", "Summarized Estimate"};
  auto screens = ViewAll();
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(titles[i]);
    const Screen& s = screens[i];
    EXPECT_TRUE(RowShows(s, 1, titles[i])) << HeadlessBackend::Picture(s);
    EXPECT_EQ(s.at(2, 1).ch, 219);
    // The low four bits of the attribute are the foreground colour; the mask leaves the background
    // out of the comparison.
    EXPECT_EQ(s.at(2, 1).attr & 0x0f, console::Green);
    EXPECT_TRUE(RowShows(s, 25, "Press <Enter> to continue...")) << HeadlessBackend::Picture(s);
    EXPECT_EQ(s.at(2, 25).ch, 219);
    EXPECT_EQ(s.at(2, 25).attr & 0x0f, console::Green);
    // The first and the last screen carry the project name one row lower than the others.
    int nameRow = (i == 0 || i == 8) ? 3 : 2;
    EXPECT_TRUE(RowShows(s, nameRow, "ACME SPRING CAMPAIGN"));
  }
}

TEST_F(DisplayTest, ClientDataEndsEveryLabelAtColumn22) {
  const Screen s = ViewAll()[0];
  // Labels are right-aligned with the colon in column 20; two blanks follow and the data starts at
  // column 23. The third remark is empty, so only its label is left after trimming.
  const std::pair<int, std::string> rows[] = {
      {6, "        Client Name:  Acme Productions"},
      {7, "            Address:  12 Main Street"},
      {8, "            Address:  Suite 4"},
      {9, "            Address:  Springfield"},
      {10, "       Contact Name:  John Smith"},
      {11, "      Contact Phone:  (555) 123-4567"},
      {12, "             Remark:  Two day shoot"},
      {13, "             Remark:  Client supplies props"},
      {14, "             Remark:"},
      {15, "      Estimate Date:  Tue., Dec. 22, 2026"},
      {16, "         Start Date:  Mon., Jan.  4, 2027"},
      {17, "    Completion Date:  Fri., Jan. 15, 2027"},
      {18, "   This Estimate By:  Mary Jones"},
  };
  for (const auto& [y, text] : rows) EXPECT_EQ(RowOf(s, y), text) << "row " << y;
  EXPECT_EQ(s.at(23, 6).attr, 0x07) << "data in light grey on black";
  // Column 9 is the first letter of the label "Client Name:", which has the same colour as the
  // data.
  EXPECT_EQ(s.at(9, 6).attr, 0x07);
}

TEST_F(DisplayTest, CategoryLinesShowFiledFiguresUnderCurrentNames) {
  // A group chosen earlier in the run must not change the Rate column, and a
  // slot renamed on the card since filing shows its new name.
  ratecardtest::ChooseGroup(3);
  fixture::WriteRateCardRenaming(1, "Executive Producer");
  auto screens = ViewAll();

  const Screen& personnel = screens[1];
  EXPECT_EQ(RowOf(personnel, 5), CategoryRow("Executive Producer", "450.00", "2", "1", "    900.00"));
  EXPECT_EQ(RowOf(personnel, 6), CategoryRow("Director", "650.00", "2", "1", "   1300.00"));
  // Slot 3 has no name and takes no row.
  EXPECT_EQ(RowOf(personnel, 7), CategoryRow("Camera Operator", "325.50", "2", "2", "   1302.00"));
  EXPECT_EQ(RowOf(personnel, 8), CategoryRow("Grip", "150.00", "0", "0", "      0.00"));
  EXPECT_EQ(RowOf(personnel, 9), "");
  EXPECT_EQ(RowOf(personnel, 1).substr(57, 17), "Total $   3502.00");
  EXPECT_EQ(personnel.at(31, 5).attr, 0x07);

  // Tape lines show the x and the number 0 too.
  EXPECT_EQ(RowOf(screens[2], 5), CategoryRow("One Inch Tape", " 45.00", "10", "0", "    450.00"));
  EXPECT_EQ(RowOf(screens[2], 6), CategoryRow("Betacam SP", " 38.75", "4", "0", "    155.00"));

  // Wider than their fields: the rate of 1200.00 and the amount of 100000.00.
  EXPECT_EQ(RowOf(screens[3], 5), CategoryRow("Studio A", "1200.00", "1", "2", "   2400.00"));
  EXPECT_EQ(RowOf(screens[5], 5), CategoryRow("Remote Truck", "2500.00", "40", "1", " 100000.00"));

  // Duplication has no named slot: only the heading and the filed total.
  for (int y = 5; y <= 24; ++y) EXPECT_EQ(RowOf(screens[4], y), "") << "row " << y;
  EXPECT_EQ(RowOf(screens[4], 1).substr(57, 17), "Total $     36.00");

  const auto filed = fixture::SampleEstimate();
  EXPECT_EQ(std::memcmp(Working.Estimate.LineRate, filed.LineRate, sizeof filed.LineRate), 0)
      << "the filed rates stay in the working estimate";
}

TEST_F(DisplayTest, MiscellaneousScreenSkipsEmptyAndEndingItems) {
  struct Case {
    const char* name;
    void (*prepare)(estimate::EstimateRecord&);
    // The closing "" checks that no further item follows.
    std::vector<std::string> rows;  // rows 8 and on
    std::string total;
  };
  // In the first case the rows add up to 470.00 while the total reads 495.00, so the total must
  // not be taken from the rows on the screen.
  const Case cases[] = {
      {"X at item 4, item 2 without text", [](estimate::EstimateRecord&) {},
       {Layout({{5, "Catering"}, {65, "    350.00"}}), Layout({{5, "Location permit"}, {65, "    120.00"}}), ""},
       "Total $    495.00"},
      {"X at item 1",
       [](estimate::EstimateRecord& e) {
         for (auto& t : e.MiscText) t.clear();
         for (auto& a : e.MiscAmount) a = {};
         // A lower-case x counts as the ending item as well and takes no row itself.
         e.MiscText[0].set("x");
         e.MiscTotal = {};
       },
       {""},
       "Total $      0.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new backend drops the screen and the script of the previous case; the console has to be
    // started on it again before anything is drawn.
    keys = HeadlessBackend();
    console::StartConsole(keys);
    Working.Estimate = fixture::SampleEstimate();
    c.prepare(Working.Estimate);
    // One Enter is enough, since only the miscellaneous screen is called here.
    keys.Type("\r");
    estimate::ViewMiscExpenses();
    for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(keys.TrimmedRow(8 + static_cast<int>(i)), c.rows[i]);
    EXPECT_EQ(keys.TrimmedRow(1).substr(57, 17), c.total);
    EXPECT_TRUE(keys.Shows("Miscellaneous Estimate"));
  }
}

TEST_F(DisplayTest, SummaryShowsTheFiledTotals) {
  // The estimated total is shown as filed, not added up again.
  Working.Estimate.EstimateTotal = fixture::Value(1);
  // The seven category totals add up to 109808.00, so a total worked out again could not pass for
  // this 1.00.
  const Screen s = ViewAll()[8];
  const std::pair<int, std::string> rows[] = {
      {10, "Personnel....................$   3502.00"}, {11, "Tape Stock...................$    605.00"},
      {12, "Production Facilities........$   2400.00"}, {13, "Duplicating/Transfer.........$     36.00"},
      {14, "Remote Facilities............$ 100000.00"}, {15, "Post Production..............$   2770.00"},
      {16, "Miscellaneous................$    495.00"},
  };
  for (const auto& [y, text] : rows) EXPECT_EQ(RowOf(s, y), Layout({{20, text}})) << "row " << y;
  // "Total $" fills columns 43 to 49, and the ten-wide amount follows directly at 50.
  EXPECT_EQ(RowOf(s, 18), Layout({{43, "Total $"}, {50, "      1.00"}}));
}

// The office's sign where the design shows $: every such cell, on the
// category, misc and summary screens; a blank where the sign has no cell
// of code page 437. The design's $ without a choice.
TEST_F(DisplayTest, TheOfficesSignStandsWhereTheDesignShowsDollars) {
  struct Case {
    char sign;
  } cases[] = {{'$'}, {'\x9C'}, {' '}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("sign ") + c.sign);
    keys = HeadlessBackend();
    console::StartConsole(keys);
    Working.Estimate = fixture::SampleEstimate();
    console::SetScreenChoices({console::DateOrder::MonthFirst, c.sign});
    const std::vector<Screen> screens = ViewAll();
    const std::string sign(1, c.sign);
    EXPECT_EQ(RowOf(screens[1], 1).substr(57, 17), "Total " + sign + "   3502.00");
    EXPECT_EQ(RowOf(screens[7], 1).substr(57, 17), "Total " + sign + "    495.00");
    EXPECT_EQ(RowOf(screens[8], 10), Layout({{20, "Personnel...................." + sign + "   3502.00"}}));
    EXPECT_EQ(RowOf(screens[8], 16), Layout({{20, "Miscellaneous................" + sign + "    495.00"}}));
    EXPECT_EQ(RowOf(screens[8], 18), Layout({{43, "Total " + sign}, {50, " 109808.00"}}));
  }
}

TEST_F(DisplayTest, UnreadableRateCardShowsTheWarningInsteadOfTheScreens) {
  std::remove("CQ-RATES.DAT");
  // The single Enter answers the warning. That no snapshot shows the first title means the card is
  // read before any estimate screen waits.
  keys.Type("\r");
  EXPECT_FALSE(estimate::ViewEstimate());
  EXPECT_EQ(keys.LastSnapshotShowing("View Estimate"), nullptr);
  EXPECT_TRUE(keys.ScriptDone());
}

}  // namespace
