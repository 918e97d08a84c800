#include "terminal_steps.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <thread>

namespace termtest {

// Only a run that has not ended stops the checks; the others are EXPECTs, so one call reports
// everything left wrong.
void ExpectOrderlyEnd(const TmuxSession& tmux, const std::string& directory) {
  RunResult end = WaitForEnd(directory);
  ASSERT_TRUE(end.ended) << tmux.Screen();
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_TRUE(end.CookedMode()) << end.stty;
  EXPECT_EQ(end.stderrText, "");
  if (tmux.Records()) {
    EXPECT_TRUE(WaitForLastCursorStyle(tmux, kTerminalsOwnCursor)) << "the terminal's own cursor is not back";
  }
}

// The position must match exactly at one poll, 50 ms apart; false means kScreenTimeout passed
// without a match.
bool WaitForCursor(const TmuxSession& tmux, int x, int y) {
  auto deadline = std::chrono::steady_clock::now() + kScreenTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    TmuxSession::Cursor c = tmux.CursorState();
    if (c.x == x && c.y == y) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

void AtField(const TmuxSession& tmux, const char* title, int x, int y) {
  ASSERT_TRUE(tmux.WaitForRow(1, title)) << tmux.Screen();
  ASSERT_TRUE(WaitForCursor(tmux, x, y)) << title << "\n" << tmux.Screen();
}

void TypeAt(TmuxSession& tmux, const char* text, const char* key) {
  ASSERT_TRUE(tmux.WaitFor(text)) << tmux.Screen();
  tmux.Type(key);
}

void BeginEstimate(TmuxSession& tmux, const std::string& name) {
  // The main menu by its title: "Choice?" stands on every menu.
  ASSERT_NO_FATAL_FAILURE(TypeAt(tmux, kMainMenu, "c"));
  ASSERT_NO_FATAL_FAILURE(TypeAt(tmux, "Create Estimate Menu", "c"));
  AtField(tmux, "Project Name Entry", 1, 12);
  tmux.Type(name);
  tmux.Press("Enter");
  // The name shows on row 12 in capitals once it is taken ("mono job" as "MONO JOB"), which tells
  // the taken entry from the typed text; the second Enter waits for that.
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_TRUE(tmux.WaitForRow(12, upper)) << tmux.Screen();
  tmux.Press("Enter");
  AtField(tmux, "Client Data Entry", 23, 6);
}

void EnterClientData(TmuxSession& tmux, const std::string& client, const std::string& by, const TypedDates& dates) {
  tmux.Type(client);
  tmux.Press("Enter");
  for (int i = 0; i < 8; ++i) tmux.Press("Enter");
  ASSERT_TRUE(tmux.WaitFor("Start (" + dates.pattern + "):")) << tmux.Screen();
  tmux.Type(dates.start);
  tmux.Press("Enter");
  ASSERT_TRUE(tmux.WaitFor("Complete (" + dates.pattern + "):")) << tmux.Screen();
  tmux.Type(dates.completion);
  tmux.Press("Enter");
  AtField(tmux, "Client Data Entry", 23, 18);
  tmux.Type(by);
  tmux.Press("Enter");
  ASSERT_TRUE(tmux.WaitFor("Press <Enter> to continue...")) << tmux.Screen();
  tmux.Press("Enter");
  ASSERT_TRUE(tmux.WaitFor("Rate Selection Menu")) << tmux.Screen();
  ASSERT_TRUE(WaitForCursor(tmux, 44, 20)) << tmux.Screen();
}

void PriceUpToSummary(TmuxSession& tmux) {
  tmux.Type("1");
  // Personnel line 1: 3 units, number 2 at the group 1 rate.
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
}

void PriceUpToSave(TmuxSession& tmux) {
  // Stops here on a failure, so that the Enter below goes to no other screen than the summary.
  ASSERT_NO_FATAL_FAILURE(PriceUpToSummary(tmux));
  tmux.Press("Enter");
  ASSERT_TRUE(tmux.WaitFor("Save this estimate [Y/N]?")) << tmux.Screen();
}

void EnterEstimate(TmuxSession& tmux, const std::string& name, const std::string& client) {
  ASSERT_NO_FATAL_FAILURE(BeginEstimate(tmux, name));
  ASSERT_NO_FATAL_FAILURE(EnterClientData(tmux, client, "mary jones"));
  ASSERT_NO_FATAL_FAILURE(PriceUpToSave(tmux));
}

}  // namespace termtest
