// The rate card on screen and on paper.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "printer/printer.h"
#include "program_runner.h"
#include "ratecard_fixture.h"

namespace ratecardtest {
namespace {

using console::HeadlessBackend;
using testsupport::RunCinquote;

// Runs the whole program from scripted keys, each test in a temporary directory holding the
// fixture card. The script has to be complete before RunCinquote starts, since its checks run
// while the program does, and it ends with "x" at the main menu so that the run finishes with exit
// code 0. What cannot be seen on a screen, such as the card file or the printout, is compared
// after the run.
TEST(ViewRates, ShowsEachCategoryWithItsNamedSlotsAndWaitsForEnter) {
  testsupport::TempDir dir;
  dir.Write(ratecard::kRateFile, FixtureCard());
  HeadlessBackend keys;
  keys.Type("u").Type("v");
  // Rate fields start in columns 51, 61 and 71 and are six wide, right-aligned: 4 + 4 + 43
  // characters precede 25.00, so it ends in column 56. A rate such as 1234.50 needs seven
  // characters and ends one column further right, with one blank fewer before the next field.
  const std::string grip = "    Grip" + std::string(43, ' ');
  struct Screen {
    std::string banner;
    // Rows left out are empty strings and so must be blank on screen. Named slots close up:
    // Personnel slots 1, 2 and 5 fill rows 5 to 7, and the rates kept in unnamed slot 3 must not
    // appear.
    std::string rows[3];  // rows 5 to 7, trimmed
  } screens[] = {
      {"***  Personnel  ***",
       {"    Camera Operator" + std::string(32, ' ') + "45.00     50.00     55.00",
        "    Director" + std::string(38, ' ') + "120.00    135.50    150.00",
        grip + "25.00     27.50     30.00"}},
      {"***  Tape  ***",
       {"    Betacam SP 30 min." + std::string(28, ' ') + "1234.50   1000.00   999.99",
        "    VHS 1/2 inch" + std::string(36, ' ') + "4.25      4.00      3.75"}},
      {"***  Production  ***", {"    Studio A" + std::string(38, ' ') + "250.00    225.00    200.00"}},
      {"***  Duplication  ***", {"    Dub 3/4 to VHS" + std::string(33, ' ') + "12.00     10.00      8.00"}},
      {"***  Remote  ***", {}},
      {"***  Post Production  ***",
       {"    Edit Suite 1" + std::string(34, ' ') + "175.00    150.00    125.00",
        "    Character Generator Pro X" + std::string(22, ' ') + "60.00     55.00     50.00"}},
  };
  for (const Screen& expected : screens) {
    // This check runs long after the loop has ended. The captured reference stays valid because it
    // refers to an element of screens, which lives until the test returns.
    keys.Check([&expected](const HeadlessBackend& s) {
          EXPECT_EQ(s.Text(37, 1, 5), "Rates");
          EXPECT_EQ(s.Text(25, 2, 30), "Rate as of Tue., Dec. 22, 2026");
          EXPECT_EQ(s.AttrAt(25, 2), 0x3F);
          EXPECT_TRUE(s.Row(3).find(expected.banner) != std::string::npos) << s.Picture();
          EXPECT_EQ(s.TrimmedRow(4), "    Person or Item" + std::string(32, ' ') + "Group 1   Group 2   Group 3");
          for (int i = 0; i < 3; ++i) EXPECT_EQ(s.TrimmedRow(5 + i), expected.rows[i]);
          EXPECT_EQ(s.TrimmedRow(8), "");
          if (!expected.rows[0].empty()) {
            EXPECT_EQ(s.AttrAt(5, 5), 0x07) << "figures in light grey";
          }
          EXPECT_TRUE(s.Shows("Press <Enter> to continue...")) << s.Picture();
        })
        .Type("\r");
  }
  keys.Check([](const HeadlessBackend& s) { EXPECT_TRUE(s.Shows("***  Main Menu  ***")) << s.Picture(); }).Type("x");
  EXPECT_EQ(RunCinquote(keys), 0);
  EXPECT_EQ(dir.Read(ratecard::kRateFile), FixtureCard());
}

TEST(PrintRateCard, PrintsTwoPagesMatchingTheGoldenPrintout) {
  testsupport::TempDir dir;
  dir.Write(ratecard::kRateFile, FixtureCard());
  // Text already in the printer file shows that printing appends to it instead of replacing it.
  dir.Write(printer::kPrinterFile, "earlier printout\r\n");
  HeadlessBackend keys;
  keys.Type("u").Type("p");
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_TRUE(s.Row(1).find("Print Current Rate Card") != std::string::npos) << s.Picture();
    EXPECT_TRUE(s.Row(13).find("Rate Card Printed.") != std::string::npos) << s.Picture();
  });
  keys.Type("\r").Check([](const HeadlessBackend& s) { EXPECT_TRUE(s.Shows("***  Main Menu  ***")); }).Type("x");
  EXPECT_EQ(RunCinquote(keys), 0);
  EXPECT_EQ(dir.Read(printer::kPrinterFile),
            "earlier printout\r\n" + testsupport::ReadTestData("ratecard/fixture_card.prn"));
}

// A printer that cannot be opened is reported before anything is printed;
// one that fails while printing is reported instead of "Rate Card Printed.".
TEST(PrintRateCard, APrinterThatCannotBeWrittenIsReported) {
  for (bool failsWhilePrinting : {false, true}) {
    SCOPED_TRACE(failsWhilePrinting ? "full device" : "cannot be opened");
    testsupport::TempDir dir;
    dir.Write(ratecard::kRateFile, FixtureCard());
    if (failsWhilePrinting) {
      // A device that is always full, named as the printer file (a link to
      // it would be refused: printouts never go through a link).
      if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
      // This device opens normally but refuses each write for lack of space, so the failure comes
      // only once printing has begun.
      printer::SetPrinterDestination({printer::PrinterKind::File, "/dev/full"});
    } else {
      // A directory with the printer file's name cannot be opened for writing, even by root, which
      // changed permission bits would not ensure.
      ASSERT_EQ(::mkdir(printer::kPrinterFile, 0755), 0);
    }
    HeadlessBackend keys;
    keys.Type("u").Type("p");
    keys.Check([failsWhilePrinting](const HeadlessBackend& s) {
      const char* printerFile = failsWhilePrinting ? "/dev/full" : "LPT1.PRN";
      EXPECT_TRUE(s.Shows(std::string("The printer file ") + printerFile + " cannot be written:")) << s.Picture();
      if (failsWhilePrinting) {
        EXPECT_TRUE(s.Shows("No space left on device.")) << s.Picture();
      }
    });
    keys.Type("\r").Check([](const HeadlessBackend& s) { EXPECT_TRUE(s.Shows("***  Main Menu  ***")); }).Type("x");
    EXPECT_EQ(RunCinquote(keys), 0);
    // The destination set for the full device would otherwise carry over into later tests.
    printer::SetPrinterDestination({});
    bool printed = false;
    // The run ends on the main menu, so the last screen proves nothing; the recorded screens are
    // searched for a success message shown at some earlier point.
    for (const auto& snapshot : keys.Snapshots())
      if (HeadlessBackend::Picture(snapshot.screen).find("Rate Card Printed.") != std::string::npos) printed = true;
    EXPECT_FALSE(printed);
  }
}

}  // namespace
}  // namespace ratecardtest
