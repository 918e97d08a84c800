// The Rate Selection Menu.
#include "console/console.h"
#include "ratecard_fixture.h"

namespace ratecardtest {
namespace {

using console::HeadlessBackend;
using ratecard::Rates;

// Queues keys and screen checks in the headless console before calling the menu, because the call
// hands back control only after a group is chosen or the program ends. One test picks a group and
// examines the rates it delivers; the other leaves with X and catches the exception that ends the
// program. Both write the card file first.
TEST_F(RateCardTest, RateSelectionMenuChoosesAGroupAndFillsTheLineRates) {
  WriteCard(FixtureCard());
  keys.Check([](const HeadlessBackend& s) {
        EXPECT_EQ(s.Text(25, 1, 29), "===  Rate Selection Menu  ===");
        EXPECT_EQ(s.AttrAt(25, 1), 0x1F);
        EXPECT_EQ(s.Text(29, 11, 17), " [1] Rate Group 1");
        EXPECT_EQ(s.Text(29, 12, 17), " [2] Rate Group 2");
        EXPECT_EQ(s.Text(29, 13, 17), " [3] Rate Group 3");
        EXPECT_EQ(s.Text(29, 14, 18), "E[X]it the program");
        EXPECT_EQ(s.CharAt(27, 10), 201);
        EXPECT_EQ(s.CharAt(52, 15), 188);
        EXPECT_EQ(s.AttrAt(27, 10), 0x1F);
        EXPECT_EQ(s.Text(35, 20, 9), "Choice?  ");
        // The prompt starts in column 35 and is 9 characters long with its trailing blanks, so the
        // cursor waits in column 44.
        EXPECT_EQ(s.CursorX(), 44);
        EXPECT_EQ(s.CursorY(), 20);
        EXPECT_TRUE(s.CursorShown());
      })
      .Type("a4")
      .Extended(45)  // Alt+X: an extended key is never the letter X
      .Type("2");
  real6::Real6 lineRate[ratecard::kSlots] = {};
  ratecard::RateSelectionMenu(lineRate);
  EXPECT_EQ(ratecard::SelectedGroupNumber(), 2);
  EXPECT_EQ(Rates.SelectedGroup, 'S');
  EXPECT_EQ(real6::FormatReal6(lineRate[0], 6, 2), " 50.00");
  // Indexes count from 0 while slots count from 1, so index 100 is slot 101, here with its Group 2
  // rate.
  EXPECT_EQ(real6::FormatReal6(lineRate[100], 6, 2), "150.00");
  EXPECT_EQ(Rates.Card.ItemName[100], "Edit Suite 1");
  EXPECT_EQ(keys.Bells(), 0) << "other keys are ignored without a sound";
  EXPECT_TRUE(keys.ScriptDone());
}

int closes = 0;
void CountClose() { ++closes; }

TEST_F(RateCardTest, XOnTheRateSelectionMenuEndsTheProgram) {
  WriteCard(FixtureCard());
  console::SetCloseHook(&CountClose);
  closes = 0;
  keys.Type("x")
      .Check([](const HeadlessBackend& s) { EXPECT_TRUE(s.Shows("User terminated...")) << s.Picture(); })
      .Type(" ");
  real6::Real6 lineRate[ratecard::kSlots] = {};
  try {
    ratecard::RateSelectionMenu(lineRate);
    ADD_FAILURE() << "the program did not end";
  } catch (const console::ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 0);
  }
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(Rates.SelectedGroup, 0);
  // The hook outlives this test, so it is removed before another test can close a console.
  console::SetCloseHook(nullptr);
}

}  // namespace
}  // namespace ratecardtest
