// The built program in a real terminal: an estimate entered and saved in one
// run is found and viewed in the next.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "estimate_fixture.h"
#include "terminal_entry.h"
#include "test_files.h"
#include "tmux_session.h"

namespace {

using termtest::AtField;
using termtest::TmuxSession;

void EndRun(TmuxSession& tmux, const std::string& directory) {
  termtest::RunResult end = termtest::WaitForEnd(directory);
  ASSERT_TRUE(end.ended) << tmux.Screen();
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_EQ(end.stderrText, "");
}

TEST(FilingTerminal, EstimateSavedInOneRunIsFoundAndViewedInTheNext) {
  testsupport::TempDir dir;
  fixture::WriteRateCard();
  {
    TmuxSession tmux(dir.path(), termtest::RecordedRun(CINQUOTE_BINARY));
    ASSERT_TRUE(tmux.started()) << tmux.error();
    ASSERT_NO_FATAL_FAILURE(termtest::EnterEstimate(tmux, "terminal job", "terminal client"));
    tmux.Type("y");
    ASSERT_TRUE(tmux.WaitFor("Estimate saved.")) << tmux.Screen();
    ASSERT_TRUE(tmux.WaitFor("Choice?")) << tmux.Screen();
    tmux.Type("x");
    EndRun(tmux, dir.path());
  }
  std::remove("exit.txt");
  {
    TmuxSession tmux(dir.path(), termtest::RecordedRun(CINQUOTE_BINARY));
    ASSERT_TRUE(tmux.started()) << tmux.error();
    ASSERT_TRUE(tmux.WaitFor("Choice?")) << tmux.Screen();
    tmux.Type("v");
    AtField(tmux, "Find A Filed Estimate", 1, 12);
    tmux.Type("Terminal Job");
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitForRow(1, "View Estimate")) << tmux.Screen();
    EXPECT_EQ(tmux.Row(6), "        Client Name:  Terminal Client");
    EXPECT_EQ(tmux.Row(18), "   This Estimate By:  Mary Jones");
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitForRow(1, "Personnel")) << tmux.Screen();
    EXPECT_EQ(tmux.Row(5),
              "    Producer                  1001.00 x  3     x  2     =          6006.00");
    for (const char* title : {"Tape", "Production", "Duplication", "Remote", "Post Production",
                              "Miscellaneous Estimate", "Summarized Estimate"}) {
      tmux.Press("Enter");
      ASSERT_TRUE(tmux.WaitForRow(1, title)) << tmux.Screen();
    }
    EXPECT_NE(tmux.Row(10).find("Personnel....................$   6006.00"), std::string::npos) << tmux.Screen();
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitFor("View Estimates Menu")) << tmux.Screen();
    tmux.Type("x");
    ASSERT_TRUE(tmux.WaitFor("Choice?")) << tmux.Screen();
    tmux.Type("x");
    EndRun(tmux, dir.path());
  }
}

}  // namespace
