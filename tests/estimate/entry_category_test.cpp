// The category screen on its own, with the fixture card put into memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry_fixture.h"
#include "estimate/entry.h"
#include "estimate/record.h"
#include "card_in_memory.h"

namespace entrytest {
namespace {

using estimate::EnterCategory;
using real6::FormatReal6;
using estimate::Working;

class CategoryEntry : public EntryTest {
 protected:
  void SetUp() override {
    EntryTest::SetUp();
    LoadFixtureCardInMemory();
    Working.Estimate.ProjectName.set("ACME PRODUCTIONS");
  }
  static std::string Money(Real6 v) { return FormatReal6(v, 1, 2); }
  static Real6& Amount(int line) { return Working.Estimate.LineAmount[line - 1]; }
};

// Personnel lists Director (100.00), Camera Operator (45.50) and Editor
// (60.00) on rows 5-7: the free slot 3 between them takes no row.
TEST_F(CategoryEntry, ListingAndAmountsOfAPersonnelPass) {
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(BannerText(s, 1), "Personnel");
    EXPECT_EQ(BannerText(s, 2), "ACME PRODUCTIONS");
    EXPECT_EQ(BannerText(s, 25), "Enter [Number] or [P] for previous or [X] for next.");
    EXPECT_EQ(s.TrimmedRow(3), Placed({{5, "Position"}, {33, "Rate"}, {42, "Units"}, {51, "No."}, {69, "Amount"}}));
    EXPECT_EQ(s.TrimmedRow(4), Placed({{5, "--------"}, {33, "----"}, {42, "-----"}, {51, "---"}, {69, "------"}}));
    EXPECT_EQ(s.TrimmedRow(5), Placed({{5, "Director"}, {31, "100.00"}, {39, "x"}, {42, "0"}, {48, "x"}, {51, "0"},
                                       {57, "="}, {65, "      0.00"}}));
    EXPECT_EQ(s.Text(5, 6, 15), "Camera Operator");
    EXPECT_EQ(s.Text(5, 7, 6), "Editor");
    EXPECT_EQ(s.TrimmedRow(8), "");
    EXPECT_EQ(s.CursorX(), 42);
    EXPECT_EQ(s.CursorY(), 5);
  });
  keys.Line("2.5").Line("3");
  keys.Check([](const HeadlessBackend& s) {
    // The units keep showing as typed; only the amount and the total change.
    EXPECT_EQ(s.TrimmedRow(5), Placed({{5, "Director"}, {31, "100.00"}, {39, "x"}, {42, "2.5"}, {48, "x"},
                                       {51, "3"}, {57, "="}, {65, "    750.00"}}));
    EXPECT_EQ(s.Text(58, 1, 17), "Total $    750.00");
  });
  keys.Line("").Line("");  // Enter keeps 0 units and 0 number
  keys.Line("1").Line("abc");  // a number that is not a number counts as 0
  keys.Check([](const HeadlessBackend& s) { EXPECT_TRUE(s.Shows("Press <Enter> to continue...")); });
  keys.Line("");
  Run([] { EnterCategory(ratecard::Category::Personnel); });

  EXPECT_EQ(Money(Amount(1)), "750.00");
  EXPECT_EQ(Working.Estimate.LineUnits[0], R6(2.5));
  EXPECT_EQ(Money(Amount(2)), "0.00");
  EXPECT_EQ(Working.Estimate.LineUnits[3], R6(1.0));
  EXPECT_TRUE(real6::IsZero(Working.Estimate.LineNumber[3]));
  EXPECT_EQ(Working.Estimate.CategoryTotal[0], R6(750.0));
  EXPECT_FALSE(Working.GoBack);
}

// Tape lines have no number: no x and no number column, the amount is rate
// times units, and a number already in the record is neither asked nor used.
TEST_F(CategoryEntry, TapeLinesHaveNoNumber) {
  Working.Estimate.LineNumber[20] = R6(9.0);
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.TrimmedRow(3), Placed({{5, "Item"}, {33, "Rate"}, {42, "Units"}, {51, "No."}, {69, "Amount"}}));
    EXPECT_EQ(s.TrimmedRow(5), Placed({{5, "One-Inch Tape"}, {31, " 30.00"}, {39, "x"}, {42, "0"}, {57, "="},
                                       {65, "      0.00"}}));
  });
  keys.Line("4").Line("2");
  keys.Check([](const HeadlessBackend& s) { EXPECT_TRUE(s.Shows("Press <Enter> to continue...")); });
  keys.Line("");
  Run([] { EnterCategory(ratecard::Category::Tape); });
  EXPECT_EQ(Money(Amount(21)), "120.00");
  EXPECT_EQ(Money(Amount(22)), "24.50");
  EXPECT_EQ(Working.Estimate.LineNumber[20], R6(9.0));
  EXPECT_EQ(Money(Working.Estimate.CategoryTotal[1]), "144.50");
}

// Rate times units is rounded first, then multiplied by the number. For
// 0.10 x 2.7 x 13 the two orders differ in the last bit.
TEST_F(CategoryEntry, RateTimesUnitsFirstThenNumber) {
  Real6 rate = R6("0.10"), units = R6("2.7"), number = R6("13");
  Real6 expected = real6::Multiply(real6::Multiply(rate, units), number);
  ASSERT_NE(expected, real6::Multiply(rate, real6::Multiply(units, number)));
  Working.ChosenRates[0] = rate;
  keys.Line("2.7").Line("13").Line("x");
  Run([] { EnterCategory(ratecard::Category::Personnel); });
  EXPECT_EQ(Amount(1), expected);
  EXPECT_EQ(Working.Estimate.CategoryTotal[0], expected);
}

// Leaving with P or X. A filed estimate has every Personnel line at units 1,
// number 2 (Director 200.00, Camera Operator 91.00, Editor 120.00) and a
// filed total of 411.00; a new one has everything at 0.
TEST_F(CategoryEntry, LeavingEarly) {
  struct Case {
    const char* what;
    bool filed;  // a revision: ModifyMode on
    std::vector<std::string> lines;
    const char* director;
    const char* camera;
    const char* editor;
    const char* total;      // the stored category total
    const char* rowOne;     // row 1 from column 58; "" for no total shown
    bool goBack;
  };
  const Case cases[] = {
      {"X at the units of the first line", false, {"x"}, "0.00", "0.00", "0.00", "5.00", "", false},
      {"P at the units of the first line", false, {"P"}, "0.00", "0.00", "0.00", "5.00", "", true},
      {"X at the number of line 3", false, {"1", "1", "2", "1", "1", "X"},
       "100.00", "91.00", "0.00", "191.00", "Total $    191.00", false},
      // P at a number still completes its line: the Editor is repriced.
      {"revised, p at the number of line 3", true, {"", "", "", "", "3", "p"},
       "200.00", "91.00", "360.00", "651.00", "Total $    651.00", true},
      // A revision left early: the total still counts the filed lines that
      // the display and the printout show, not just the lines of this pass.
      {"revised, X at the units of line 2", true, {"3", "1", "X"},
       "300.00", "91.00", "120.00", "511.00", "Total $    511.00", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    keys = HeadlessBackend();
    SetUp();
    Working.Estimate.CategoryTotal[0] = R6(5.0);
    if (c.filed) {
      for (int line : {1, 2, 4}) {
        Working.Estimate.LineUnits[line - 1] = R6(1.0);
        Working.Estimate.LineNumber[line - 1] = R6(2.0);
        Amount(line) = real6::Multiply(Working.Estimate.LineRate[line - 1], R6(2.0));
      }
      Working.Estimate.CategoryTotal[0] = R6(411.0);
    }
    Working.ModifyMode = c.filed;
    for (const std::string& line : c.lines) keys.Line(line);
    Run([] { EnterCategory(ratecard::Category::Personnel); });
    EXPECT_EQ(Money(Amount(1)), c.director);
    EXPECT_EQ(Money(Amount(2)), c.camera);
    EXPECT_EQ(Money(Amount(4)), c.editor);
    EXPECT_EQ(Money(Working.Estimate.CategoryTotal[0]), c.total);
    if (*c.rowOne)
      EXPECT_EQ(keys.Text(58, 1, 17), c.rowOne);
    else
      EXPECT_EQ(keys.Row(1).find("Total $"), std::string::npos);
    EXPECT_EQ(Working.GoBack, c.goBack);
    // Leaving early never shows the closing prompt.
    EXPECT_FALSE(keys.Shows("Press <Enter> to continue..."));
  }
}

// A category without a single named slot: only the heading, the closing
// prompt at once, and the total left as it was.
TEST_F(CategoryEntry, CategoryWithoutItems) {
  Working.Estimate.CategoryTotal[4] = R6(7.0);
  ratecardtest::CardInMemory().ItemName[80].clear();  // Remote Truck
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(BannerText(s, 1), "Remote");
    EXPECT_EQ(s.TrimmedRow(5), "");
    EXPECT_TRUE(s.Shows("Press <Enter> to continue..."));
  });
  keys.Line("");
  Run([] { EnterCategory(ratecard::Category::Remote); });
  EXPECT_EQ(Working.Estimate.CategoryTotal[4], R6(7.0));
}

}  // namespace
}  // namespace entrytest
