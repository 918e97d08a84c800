// The built program in a real terminal: an estimate entered and saved in one
// run is found and viewed in the next.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "estimate_fixture.h"
#include "test_files.h"
#include "tmux_session.h"

namespace {

using namespace std::chrono_literals;
using termtest::TmuxSession;

// Polls until the program waits with the cursor at (x, y): the entry screens
// drop keys typed ahead, so each line is typed only once its field waits.
bool WaitForCursor(const TmuxSession& tmux, int x, int y) {
  auto deadline = std::chrono::steady_clock::now() + termtest::kScreenTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    TmuxSession::Cursor c = tmux.CursorState();
    if (c.x == x && c.y == y) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// Waits for a screen by its row-1 title, then for the field at (x, y).
void AtField(const TmuxSession& tmux, const char* title, int x, int y) {
  ASSERT_TRUE(tmux.WaitForRow(1, title)) << tmux.Screen();
  ASSERT_TRUE(WaitForCursor(tmux, x, y)) << title << "\n" << tmux.Screen();
}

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
    ASSERT_TRUE(tmux.WaitFor("Choice?")) << tmux.Screen();
    tmux.Type("c");
    ASSERT_TRUE(tmux.WaitFor("Create Estimate Menu")) << tmux.Screen();
    tmux.Type("c");
    AtField(tmux, "Project Name Entry", 1, 12);
    tmux.Type("terminal job");
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitForRow(12, "TERMINAL JOB")) << tmux.Screen();
    tmux.Press("Enter");
    AtField(tmux, "Client Data Entry", 23, 6);
    tmux.Type("terminal client");
    tmux.Press("Enter");
    for (int i = 0; i < 8; ++i) tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitFor("Start (mm/dd/yy):")) << tmux.Screen();
    tmux.Type("01/04/27");
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitFor("Complete (mm/dd/yy):")) << tmux.Screen();
    tmux.Type("01/15/27");
    tmux.Press("Enter");
    AtField(tmux, "Client Data Entry", 23, 18);
    tmux.Type("mary jones");
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitFor("Press <Enter> to continue...")) << tmux.Screen();
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitFor("Rate Selection Menu")) << tmux.Screen();
    std::this_thread::sleep_for(200ms);
    tmux.Type("1");
    // Personnel line 1: 3 units, number 2 at the group 1 rate 1001.00.
    AtField(tmux, "Personnel", 42, 5);
    tmux.Type("3");
    tmux.Press("Enter");
    ASSERT_TRUE(WaitForCursor(tmux, 51, 5)) << tmux.Screen();
    tmux.Type("2");
    tmux.Press("Enter");
    ASSERT_TRUE(WaitForCursor(tmux, 42, 6)) << tmux.Screen();
    tmux.Type("x");
    tmux.Press("Enter");
    for (const char* category : {"Tape", "Production"}) {
      AtField(tmux, category, 42, 5);
      tmux.Type("x");
      tmux.Press("Enter");
    }
    ASSERT_TRUE(tmux.WaitForRow(1, "Duplication")) << tmux.Screen();  // no named slot
    tmux.Press("Enter");
    for (const char* category : {"Remote", "Post Production"}) {
      AtField(tmux, category, 42, 5);
      tmux.Type("x");
      tmux.Press("Enter");
    }
    AtField(tmux, "Miscellaneous Expenses", 5, 8);
    tmux.Type("x");
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitForRow(1, "Summarized Estimate")) << tmux.Screen();
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitFor("Save this estimate [Y/N]?")) << tmux.Screen();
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
