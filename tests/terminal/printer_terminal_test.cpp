// The built program in a real terminal with a printer destination: a bad one
// is refused before the terminal is taken, and "Printing..." stays on the
// screen while a printout is handed over.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "terminal_steps.h"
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

// A printer file that is a FIFO: with no program reading it the program
// still starts (it never waits in open for a reader), and a printout says
// so on the warning screen; once a program reads it, the next printout goes
// through. Started with SIGHUP ignored, as under nohup, the program keeps
// it ignored; SIGTERM still ends it in order.
TEST(PrinterTerminal, AFifoPrinterWithoutAReaderHangsNothing) {
  TempDir dir;
  dir.Write("CQ-RATES.DAT", testsupport::ReadTestData("ratecard/fixture_card.dat"));
  ASSERT_EQ(::mkfifo(dir.File("printer.fifo").c_str(), 0644), 0);
  TmuxSession tmux(dir.path(), termtest::RecordedCommand("trap '' HUP; " + termtest::ShellQuote(CINQUOTE_BINARY) +
                                                         " --printer=file:printer.fifo"),
                   TmuxSession::RecordingOutput{});
  ASSERT_TRUE(tmux.started()) << tmux.error();
  ASSERT_TRUE(tmux.WaitFor("Choice?")) << tmux.Screen();
  tmux.Type("u");
  ASSERT_TRUE(tmux.WaitFor("Utilities")) << tmux.Screen();
  tmux.Type("p");
  ASSERT_TRUE(tmux.WaitForRow(12, "The printer file printer.fifo cannot be written:")) << tmux.Screen();
  EXPECT_NE(tmux.Row(13).find("it is a FIFO, and no program reads from it."), std::string::npos) << tmux.Screen();
  tmux.Press("Enter");
  ASSERT_TRUE(tmux.WaitFor("Choice?")) << tmux.Screen();

  ASSERT_TRUE(tmux.Signal("cinquote", SIGHUP));  // ignored
  std::string taken;
  std::thread reader([&] { taken = dir.Read("printer.fifo"); });
  tmux.Type("u");
  ASSERT_TRUE(tmux.WaitFor("Utilities")) << tmux.Screen();
  tmux.Type("p");
  ASSERT_TRUE(tmux.WaitForRow(13, "Rate Card Printed.")) << tmux.Screen();
  tmux.Press("Enter");
  ASSERT_TRUE(tmux.WaitFor("Choice?")) << tmux.Screen();
  ASSERT_TRUE(tmux.Signal("cinquote", SIGTERM));
  ASSERT_NO_FATAL_FAILURE(termtest::ExpectOrderlyEnd(tmux, dir.path()));
  reader.join();  // the program's end closes the FIFO
  EXPECT_EQ(taken, testsupport::ReadTestData("ratecard/fixture_card.prn"));
}

// An end signal while a printout is being handed over (to a command that
// takes nothing and never ends): the hand-over is given up at once and the
// program ends in order, not after the hand-over's 30 seconds.
TEST(PrinterTerminal, AnEndSignalDuringAHandOverEndsTheProgramAtOnce) {
  TempDir dir;
  dir.Write("CQ-RATES.DAT", testsupport::ReadTestData("ratecard/fixture_card.dat"));
  TmuxSession tmux(dir.path(), RecordedRun(CINQUOTE_BINARY, {"--printer=command:sleep 60"}),
                   TmuxSession::RecordingOutput{});
  ASSERT_TRUE(tmux.started()) << tmux.error();
  ASSERT_TRUE(tmux.WaitFor("Choice?")) << tmux.Screen();
  tmux.Type("u");
  ASSERT_TRUE(tmux.WaitFor("Utilities")) << tmux.Screen();
  tmux.Type("p");
  ASSERT_TRUE(tmux.WaitForRow(13, "Printing...")) << tmux.Screen();
  auto signalled = std::chrono::steady_clock::now();
  ASSERT_TRUE(tmux.Signal("cinquote", SIGINT));
  termtest::RunResult end = WaitForEnd(dir.path(), std::chrono::seconds(10));
  ASSERT_TRUE(end.ended) << tmux.Screen();
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(5));
  ASSERT_NO_FATAL_FAILURE(termtest::ExpectOrderlyEnd(tmux, dir.path()));
}

}  // namespace
