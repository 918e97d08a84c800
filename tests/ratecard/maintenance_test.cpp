// The new rate card and the modification, driven through the whole program
// from the main menu.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "printer/printer.h"
#include "console/text.h"
#include "program_runner.h"
#include "ratecard_fixture.h"

namespace ratecardtest {
namespace {

using console::HeadlessBackend;
using testsupport::RunCinquote;

const std::string kOldDate = " Mon., Jan.  5, 2026";
const std::string kToday = " Tue., Dec. 22, 2026";

bool ShowsMainMenu(const HeadlessBackend& s) { return s.Shows("***  Main Menu  ***"); }
bool ShowsUtilitiesMenu(const HeadlessBackend& s) { return s.Shows(">>>  Utilities Menu  <<<"); }

// The fixture as written on an earlier day, so that a rewrite shows.
std::string OlderFixture() {
  auto lines = SplitCrLf(FixtureCard());
  // A card has four lines for each of its 120 slots, the name and three rates, so slot n starts at
  // index 4 * (n - 1). Index 480, the 481st line, holds the date.
  lines[480] = kOldDate;
  return JoinCrLf(lines);
}

// The tests queue keys and checks in a script first and then let RunCinquote play it through the
// whole program. A Check looks at the screen at its place among the keys, so the order of the
// calls is the order of the session.
class MaintenanceTest : public ::testing::Test {
 protected:
  std::string Card() const { return dir.Read(ratecard::kRateFile); }
  // Queues the last step of a session: the main menu has to be showing, and "x" leaves the
  // program. It has to be called before RunCinquote.
  void ExpectMainMenuThenExit() {
    keys.Check([](const HeadlessBackend& s) { EXPECT_TRUE(ShowsMainMenu(s)) << s.Picture(); }).Type("x");
  }
  testsupport::TempDir dir;
  HeadlessBackend keys;
};

TEST_F(MaintenanceTest, ANewRateCardIsTypedInAndFiled) {
  // Names per category; the rest of the 20 are left empty.
  const std::vector<std::vector<std::string>> names = {
      {"Camera Operator", "Director", "", "", "Grip and Electric Crew Chief"},
      {"Betacam SP 30 min.", "VHS 1/2 inch"},
      {"Studio A"},
      {"Dub 3/4 to VHS"},
      {},
      {"Edit Suite 1", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
       "Character Generator Pro X"},
  };
  keys.Type("u").Type("c");
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.Text(36, 1, 8), "Warning!");
    EXPECT_EQ(s.Text(6, 12, 67), "Existing rates file will be eliminated and entire new file created.");
    EXPECT_EQ(s.Text(22, 14, 37), "Is this what you want to do?  [y/n]  ");
  });
  // "q" is no answer to the question and must leave it standing; the capital "Y" must count as
  // yes.
  keys.Type("q").Type("Y");
  // Asks for all 6 * 20 names in slot order. The screen is checked once per category, before its
  // first name is typed.
  for (int c = 0; c < 6; ++c) {
    for (int i = 0; i < 20; ++i) {
      if (i == 0) {
        keys.Check([c](const HeadlessBackend& s) {
          EXPECT_EQ(s.Text(34, 1, 11), "Items Entry");
          EXPECT_EQ(s.TrimmedRow(3), "No. Person or Item");
          EXPECT_TRUE(s.Row(4).find(ratecard::Describe(ratecard::kAllCategories[c]).Name) != std::string::npos) << s.Picture();
          // The slot number runs on through the categories: the second one, c = 1, starts with 20
          // * 1 + 1 = 21, padded to four columns.
          EXPECT_EQ(s.Text(1, 5, 4), console::PadRight(std::to_string(20 * c + 1), 4));
          EXPECT_EQ(s.CursorX(), 5);
          EXPECT_EQ(s.CursorY(), 5);
        });
      }
      // Beyond the names listed for a category an empty line is typed, which leaves that slot
      // without a name.
      keys.Line(i < static_cast<int>(names[c].size()) ? names[c][i] : "");
    }
  }
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.Text(34, 1, 11), "Rates Entry");
    // The 18 characters of the heading and 32 blanks put "Group 1" in column 51, where the cursor
    // waits for the first rate. The other groups follow ten columns apart, at 61 and 71.
    EXPECT_EQ(s.TrimmedRow(3), "No. Person or Item" + std::string(32, ' ') + "Group 1   Group 2   Group 3");
    EXPECT_EQ(s.TrimmedRow(5), "1   Camera Operator");
    EXPECT_EQ(s.CursorX(), 51);
  });
  // Not a number, then an empty line: the field is cleared and asked again.
  keys.Line("abc").Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.Text(51, 5, 3), "   ");
    EXPECT_EQ(s.CursorX(), 51);
    EXPECT_EQ(s.CursorY(), 5);
  });
  // The empty line still belongs to the field that refused "abc". After it come the three groups
  // of slot 1, then those of slot 2 and the first two of slot 5; of "45 per day" only the first
  // word is the rate.
  keys.Line("").Line("45 per day").Line("50").Line("55");
  keys.Line("120").Line("135.5").Line("150").Line("25").Line("27.5");
  // Personnel: slots 1, 2 and 5 on rows 5, 6 and 7, labelled with their numbers.
  keys.Check([](const HeadlessBackend& s) {
    // The field keeps the text as typed. "45 per day" is ten characters long and so reaches right
    // up to the rate of group 2.
    EXPECT_EQ(s.TrimmedRow(5), "1   Camera Operator" + std::string(31, ' ') + "45 per day50        55");
    EXPECT_EQ(s.TrimmedRow(6).substr(0, 12), "2   Director");
    EXPECT_EQ(s.TrimmedRow(7).substr(0, 26), "5   Grip and Electric Crew");
    EXPECT_EQ(s.TrimmedRow(8), "");
    // Column 71 in row 7 is the third group of the third named slot, the one rate of this category
    // still to be typed.
    EXPECT_EQ(s.CursorX(), 71);
    EXPECT_EQ(s.CursorY(), 7);
  });
  keys.Line("30");
  keys.Line("1234.5").Line("1000").Line("999.99").Line("4.25").Line("4").Line("3.75");
  keys.Line("250").Line("225").Line("200");
  keys.Line("12").Line("10").Line("8");
  // Remote has no named slot: no question, straight on to Post Production.
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_TRUE(s.Row(4).find("Post Production") != std::string::npos) << s.Picture();
  });
  keys.Line("175").Line("150").Line("125");
  // Slots without a name take no row, so slot 120 stands directly below slot 101.
  keys.Check([](const HeadlessBackend& s) { EXPECT_EQ(s.TrimmedRow(6), "120 Character Generator Pro X"); });
  keys.Line("60").Line("55").Line("50");
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.Text(26, 13, 27), "New rate card file created.");
    EXPECT_TRUE(s.Shows("Press <Enter> to continue...")) << s.Picture();
  });
  keys.Type("\r");
  ExpectMainMenuThenExit();
  // The script is played here, and with it the checks queued above; the file can be compared only
  // after this call.
  EXPECT_EQ(RunCinquote(keys), 0);

  // The fixture but for the cut name and the free slot's rates, now 0.
  auto expected = SplitCrLf(FixtureCard());
  // Index 16 is the name of slot 5, cut to its first 25 characters. Indexes 9 to 11 are the rates
  // of slot 3, which was left without a name and so was not asked for rates.
  expected[16] = "Grip and Electric Crew Ch";
  expected[9] = expected[10] = expected[11] = "  0.00";
  EXPECT_EQ(Card(), JoinCrLf(expected));
}

// "N" at either warning leaves the file byte for byte as it was.
TEST_F(MaintenanceTest, NoAtTheWarningChangesNothing) {
  for (const char* choice : {"c", "m"}) {
    SCOPED_TRACE(choice);
    testsupport::TempDir here;
    here.Write(ratecard::kRateFile, OlderFixture());
    // Each choice is a full run of the program, so it gets its own script and its own directory.
    HeadlessBackend run;
    run.Type("u").Type(choice);
    run.Check([](const HeadlessBackend& s) {
      EXPECT_TRUE(s.Shows("Is this what you want to do?  [y/n]  ")) << s.Picture();
    });
    run.Type("n").Check([](const HeadlessBackend& s) { EXPECT_TRUE(ShowsMainMenu(s)) << s.Picture(); }).Type("x");
    EXPECT_EQ(RunCinquote(run), 0);
    EXPECT_EQ(here.Read(ratecard::kRateFile), OlderFixture());
  }
}

TEST_F(MaintenanceTest, TapeItemsChangedTwiceKeepTheSecondNamesAndAllRates) {
  // The older date makes a rewrite visible even where names and rates stay the same.
  dir.Write(ratecard::kRateFile, OlderFixture());
  keys.Type("u").Type("m");
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.Text(8, 12, 66), "Rate file will be modified and may not match other location files.");
    EXPECT_FALSE(s.CursorShown());
  });
  keys.Type("y").Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.Text(52, 20, 20), "[I]tems or [R]ates? ");
    EXPECT_EQ(s.Text(36, 1, 8), "Warning!") << "drawn over the warning";
    EXPECT_EQ(s.CharAt(50, 19), 201);
  });
  keys.Type("i").Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.Text(20, 1, 40), "^^^ Modify Existing Rate Card - Items^^^");
    EXPECT_EQ(s.Text(29, 10, 15), "New [P]ersonnel");
    EXPECT_EQ(s.Text(29, 16, 20), "E[X]it to Util. Menu");
    EXPECT_TRUE(s.Shows("Press [Letter] and [Enter]...")) << s.Picture();
  });
  keys.Type("t");
  for (int i = 0; i < 20; ++i) keys.Line(i < 3 ? "First " + std::to_string(i + 1) : "");
  keys.Type("T");
  // The second round starts over at slot 21. The empty line for slot 22 has to clear "First 2"
  // from the first round, not keep it.
  keys.Line("Betacam SX 60 min.").Line("").Line("DVCAM 40 min.");
  for (int i = 3; i < 20; ++i) keys.Line("");
  keys.Type("x").Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.Text(26, 13, 27), "Rate card has been refiled.");
  });
  keys.Type("\r").Check([](const HeadlessBackend& s) { EXPECT_TRUE(ShowsUtilitiesMenu(s)) << s.Picture(); });
  keys.Type("x");
  ExpectMainMenuThenExit();
  EXPECT_EQ(RunCinquote(keys), 0);

  auto expected = SplitCrLf(FixtureCard());
  expected[80] = "Betacam SX 60 min.";  // slot 21 keeps 1234.50 ...
  expected[84] = "";                    // slot 22 freed, keeps its rates
  expected[88] = "DVCAM 40 min.";       // slot 23 named, keeps 0.00
  expected[480] = kToday;
  EXPECT_EQ(Card(), JoinCrLf(expected));
}

// An item name stops at the 25 characters a slot holds, on the screen as on
// the card.
TEST_F(MaintenanceTest, AnItemNameTakesNoMoreThan25Characters) {
  dir.Write(ratecard::kRateFile, FixtureCard());
  const std::string name = "Digital Betacam 124 minute cassette";
  keys.Type("u").Type("m").Type("y").Type("i").Type("t");
  keys.Type(name).Check([&](const HeadlessBackend& s) {
    EXPECT_EQ(s.TrimmedRow(5), "21  " + name.substr(0, 25)) << s.Picture();
  });
  keys.Type("\r");
  for (int i = 1; i < 20; ++i) keys.Line("");
  keys.Type("x").Type("\r").Type("x");
  ExpectMainMenuThenExit();
  EXPECT_EQ(RunCinquote(keys), 0);
  EXPECT_EQ(SplitCrLf(Card())[80], name.substr(0, 25));
}

// X at "[I]tems or [R]ates? " opens the rates menu; after each refiling the
// Utilities menu comes back, however often M is chosen there.
TEST_F(MaintenanceTest, RatesAreChangedAndTheUtilitiesMenuReturnsAfterEachRefiling) {
  dir.Write(ratecard::kRateFile, OlderFixture());
  keys.Type("u").Type("m").Type("y").Type("x");
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.Text(23, 1, 33), "^^^ Modify Existing Rate Card ^^^");
    EXPECT_EQ(s.Text(29, 10, 21), "New [P]ersonnel Rates");
  });
  keys.Type("p").Check([](const HeadlessBackend& s) { EXPECT_EQ(s.TrimmedRow(5), "1   Camera Operator"); });
  // Eight of the nine rates: three groups each for slots 1 and 2, then two for slot 5. The check
  // that follows sees slot 5 still waiting for its third.
  keys.Line("46").Line("51").Line("56").Line("121").Line("136").Line("151").Line("26").Line("28");
  keys.Check([](const HeadlessBackend& s) { EXPECT_EQ(s.TrimmedRow(7).substr(0, 8), "5   Grip"); });
  keys.Line("31");
  keys.Type("x").Type("\r");
  std::string afterFirst;
  // Runs in the middle of the session and copies the file as the first refiling left it. The
  // capture is by reference because the copy is compared after the run, when the second refiling
  // has replaced the file.
  keys.Check([&](const HeadlessBackend& s) {
    EXPECT_TRUE(ShowsUtilitiesMenu(s)) << s.Picture();
    afterFirst = Card();
  });
  // Straight out of the rates menu: the same card, refiled.
  keys.Type("m").Type("y").Type("r").Type("x").Type("\r");
  keys.Check([](const HeadlessBackend& s) { EXPECT_TRUE(ShowsUtilitiesMenu(s)) << s.Picture(); });
  keys.Type("x");
  ExpectMainMenuThenExit();
  EXPECT_EQ(RunCinquote(keys), 0);

  auto expected = SplitCrLf(FixtureCard());
  const char* rates[] = {" 46.00", " 51.00", " 56.00", "121.00", "136.00", "151.00"};
  // Steps over the name line of each slot: i = 4 gives 1 + 4 / 3 * 4 + 4 % 3 = 1 + 4 + 1 = 6, the
  // second rate of slot 2.
  for (int i = 0; i < 6; ++i) expected[1 + i / 3 * 4 + i % 3] = rates[i];
  expected[17] = " 26.00";
  expected[18] = " 28.00";
  expected[19] = " 31.00";
  EXPECT_EQ(afterFirst, JoinCrLf(expected));
  EXPECT_EQ(Card(), JoinCrLf(expected));
}

// When the refiled card cannot be written the old file stays, and the main
// menu follows the warning.
TEST_F(MaintenanceTest, AFailedRefilingReturnsToTheMainMenu) {
  dir.Write(ratecard::kRateFile, OlderFixture());
  // A directory under the temporary file's name makes the save fail before the old card is
  // touched.
  ASSERT_EQ(::mkdir("CQ-RATES.TMP", 0755), 0);
  keys.Type("u").Type("m").Type("y").Type("i").Type("x");
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_TRUE(s.Shows("The rate card file CQ-RATES.DAT cannot be written:")) << s.Picture();
    EXPECT_FALSE(s.Shows("Rate card has been refiled."));
  });
  keys.Type("\r");
  ExpectMainMenuThenExit();
  EXPECT_EQ(RunCinquote(keys), 0);
  EXPECT_EQ(Card(), OlderFixture());
}

// View, print and modify need the card; without one they warn and go back
// to the main menu.
TEST_F(MaintenanceTest, AMissingCardIsReportedBeforeViewPrintOrModify) {
  for (const char* choice : {"v", "p", "m"}) {
    SCOPED_TRACE(choice);
    testsupport::TempDir here;
    HeadlessBackend run;
    run.Type("u").Type(choice);
    run.Check([](const HeadlessBackend& s) {
      EXPECT_TRUE(s.Shows("the file is missing.")) << s.Picture();
    });
    run.Type("\r").Check([](const HeadlessBackend& s) { EXPECT_TRUE(ShowsMainMenu(s)) << s.Picture(); }).Type("x");
    EXPECT_EQ(RunCinquote(run), 0);
    // The refused choice must not leave a new card behind, and nothing may have gone to the
    // printer.
    EXPECT_FALSE(here.Exists(ratecard::kRateFile));
    EXPECT_EQ(here.Read(printer::kPrinterFile), "");
  }
}

}  // namespace
}  // namespace ratecardtest
