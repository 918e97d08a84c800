// The built program in a real terminal with a printer destination: a bad one
// is refused before the terminal is taken, and "Printing..." stays on the
// screen while a printout is handed over.
#include <gtest/gtest.h>

#include <string>

#include "test_files.h"
#include "tmux_session.h"

namespace {

using termtest::RecordedRun;
using termtest::TmuxSession;
using termtest::WaitForEnd;
using testsupport::TempDir;

TEST(PrinterTerminal, ABadDestinationIsRefusedBeforeTheTitleScreen) {
  TempDir dir;
  TmuxSession tmux(dir.path(), RecordedRun(CINQUOTE_BINARY, {"--printer=lpt1"}));
  ASSERT_TRUE(tmux.started()) << tmux.error();
  termtest::RunResult end = WaitForEnd(dir.path());
  ASSERT_TRUE(end.ended) << tmux.Screen();
  EXPECT_EQ(end.exitCode, 2);
  EXPECT_EQ(end.stderrText,
            "cinquote: --printer: 'lpt1' is not a printer; use file:PATH, lp, lp:QUEUE, pdf:PATH or command:CMD\n");
  EXPECT_EQ(tmux.Screen().find("CINQUOTE"), std::string::npos) << tmux.Screen();
  EXPECT_TRUE(end.CookedMode()) << end.stty;
  EXPECT_FALSE(dir.Exists("LPT1.PRN"));
}

TEST(PrinterTerminal, PrintingIsShownWhileTheCommandTakesThePrintout) {
  TempDir dir;
  dir.Write("CQ-RATES.DAT", testsupport::ReadTestData("ratecard/fixture_card.dat"));
  // Takes the printout, then waits until the test has seen the screen.
  const std::string command = "command:cat > taken.prn; while [ ! -e seen ]; do sleep 0.05; done";
  TmuxSession tmux(dir.path(), RecordedRun(CINQUOTE_BINARY, {"--printer=" + command}));
  ASSERT_TRUE(tmux.started()) << tmux.error();
  ASSERT_TRUE(tmux.WaitFor("Choice?")) << tmux.Screen();
  tmux.Type("u");
  ASSERT_TRUE(tmux.WaitFor("Utilities")) << tmux.Screen();
  tmux.Type("p");
  ASSERT_TRUE(tmux.WaitForRow(13, "Printing...")) << tmux.Screen();
  EXPECT_NE(tmux.Row(1).find("Print Current Rate Card"), std::string::npos) << tmux.Screen();
  dir.Write("seen", "");
  ASSERT_TRUE(tmux.WaitForRow(13, "Rate Card Printed.")) << tmux.Screen();
  tmux.Press("Enter");
  ASSERT_TRUE(tmux.WaitFor("Choice?")) << tmux.Screen();
  tmux.Type("x");
  termtest::RunResult end = WaitForEnd(dir.path());
  ASSERT_TRUE(end.ended) << tmux.Screen();
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_EQ(end.stderrText, "");
  // As UTF-8 text: the card's bytes are ASCII, its line ends LF, and nothing
  // follows its last form feed.
  std::string card = testsupport::ReadTestData("ratecard/fixture_card.prn");
  for (size_t at; (at = card.find("\r\n")) != std::string::npos;) card.erase(at, 1);
  card.pop_back();
  EXPECT_EQ(dir.Read("taken.prn"), card);
  EXPECT_FALSE(dir.Exists("LPT1.PRN"));
}

}  // namespace
