// The printed estimate, compared byte for byte with a printout written from
// the line layouts (tests/data/printing/make_sample_printout.py).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/headless.h"
#include "printer/printer.h"
#include "estimate/record.h"
#include "estimate_fixture.h"
#include "printing/printing.h"
#include "test_files.h"
#include "card_in_memory.h"

namespace {

using console::HeadlessBackend;
using estimate::Working;

class PrintingTest : public testing::Test {
 protected:
  void SetUp() override {
    console::StartConsole(keys);
    estimate::ResetEstimateState();
    Working.Estimate = fixture::SampleEstimate();
    Working.ViewMode = true;
  }
  // Closes the printer also when an ASSERT has left the test early. Tests that close it themselves
  // to read the file reach this as a second call, which ClosePrinter therefore has to accept.
  void TearDown() override { printer::ClosePrinter(); }

  testsupport::TempDir dir;
  HeadlessBackend keys;
};

TEST_F(PrintingTest, SampleEstimateMatchesTheGoldenPrintout) {
  fixture::WriteRateCard();
  printer::OpenPrinter();
  // A group chosen earlier in the run: the rates printed are still the filed ones.
  ratecardtest::ChooseGroup(2);
  keys.Check([](const HeadlessBackend& s) {
        EXPECT_TRUE(s.Shows("Print Estimate"));
        EXPECT_TRUE(s.Shows("Turn on printer, position paper.  Press [Enter] when ready.")) << s.Picture();
      })
      .Line("typed and ignored");
  EXPECT_TRUE(printing::PrintEstimate());
  printer::ClosePrinter();
  EXPECT_TRUE(keys.Shows("Printing..."));
  EXPECT_TRUE(keys.ScriptDone());

  const std::string printed = dir.Read("LPT1.PRN");
  const std::string golden = testsupport::ReadTestData("printing/sample_estimate.prn");
  EXPECT_EQ(printed.size(), golden.size());
  // Compare line by line first, so that a failure names the line.
  size_t at = 0;
  for (int line = 1; at < golden.size(); ++line) {
    size_t end = golden.find("\r\n", at);
    if (end == std::string::npos) end = golden.size();
    ASSERT_EQ(printed.substr(at, end - at), golden.substr(at, end - at)) << "line " << line;
    at = end + 2;
  }
  EXPECT_EQ(printed, golden);

  auto filed = fixture::SampleEstimate();
  EXPECT_EQ(std::memcmp(&Working.Estimate, &filed, sizeof filed), 0) << "printing changes nothing";
}

TEST_F(PrintingTest, NothingIsPrintedWithoutAUsableRateCard) {
  printer::OpenPrinter();
  keys.Type("\r");  // ends the rate card warning
  EXPECT_FALSE(printing::PrintEstimate());
  // No snapshot with the prompt means that the card was refused before the user was asked to set
  // up the printer.
  EXPECT_EQ(keys.LastSnapshotShowing("Turn on printer"), nullptr);
  printer::ClosePrinter();
  EXPECT_EQ(dir.Read("LPT1.PRN"), "");
}

TEST_F(PrintingTest, PrinterFileThatCannotBeOpenedIsNamedInARedWarning) {
  fixture::WriteRateCard();
  // A directory of that name cannot be opened as a file for writing, which makes the printer fail
  // on demand.
  ASSERT_EQ(mkdir("LPT1.PRN", 0755), 0);
  printer::OpenPrinter();
  // The empty line answers the prompt to turn on the printer; the later Enter ends the warning.
  keys.Line("")
      .Check([](const HeadlessBackend& s) {
        EXPECT_TRUE(s.Shows("LPT1.PRN")) << s.Picture();
        // The low four bits of an attribute are the text colour; the mask drops the background.
        EXPECT_EQ(s.AttrAt(2, 1) & 0x0f, console::Red);
      })
      .Type("\r");
  EXPECT_FALSE(printing::PrintEstimate());
  EXPECT_TRUE(keys.ScriptDone());
}

}  // namespace
