// The built program in a real terminal: what it paints, how it reads keys,
// and that the terminal is handed back in cooked mode on each way out.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <thread>
#include <vector>

#include "test_files.h"
#include "terminal_steps.h"
#include "tmux_session.h"

namespace {

using namespace std::chrono_literals;
using termtest::RecordedRun;
using termtest::RunResult;
using Style = termtest::TmuxSession::Style;
using termtest::TmuxSession;
using termtest::WaitForEnd;
using testsupport::TempDir;

std::string Repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// The main menu's frame, as the terminal shows code page 437.
const std::string kMenuFrameTop = std::string(26, ' ') + "╔" + Repeat("═", 24) + "╗";

// Without the closing screen (7 s) the program is gone well within this.
constexpr auto kPromptEnd = 4s;

TEST(Terminal, TitleMainMenuAndExitLeaveTheTerminalCooked) {
  TempDir dir;
  TmuxSession tmux(dir.path(), RecordedRun(CINQUOTE_BINARY), TmuxSession::RecordingOutput{});
  ASSERT_TRUE(tmux.started()) << tmux.error();

  ASSERT_TRUE(tmux.WaitForRow(2, "CINQUOTE  Version 4.0")) << tmux.Screen();
  EXPECT_EQ(tmux.Row(2), std::string(28, ' ') + "CINQUOTE  Version 4.0");
  EXPECT_TRUE(tmux.StyleAt(29, 2) == (Style{6, 0, false, false}));  // cyan
  EXPECT_FALSE(tmux.CursorState().visible);
  // The steady underline from the start, asked for once.
  EXPECT_TRUE(termtest::WaitUntil([&] {
    return termtest::CursorStyles(tmux.Output()) == std::vector<int>{termtest::kUnderlineCursor};
  }));

  ASSERT_TRUE(tmux.WaitFor("Choice?")) << tmux.Screen();
  EXPECT_EQ(tmux.Row(9), kMenuFrameTop);
  EXPECT_EQ(tmux.Row(16), std::string(26, ' ') + "║  E[X]it This Program   ║");
  // The PC's colours in the terminal's numbering (PC blue 1 is ANSI 4, PC
  // white 15 is bright white 15).
  struct StyleCase {
    int x, y;
    Style style;
  };
  for (const StyleCase& c : {StyleCase{12, 1, {15, 4, false, false}},    // banner title: white on blue
                             StyleCase{3, 1, {4, 0, false, false}},      // its bar: blue blocks
                             StyleCase{27, 9, {15, 4, false, false}},    // the frame
                             StyleCase{31, 10, {15, 0, false, false}}})  // an entry: white on black
    EXPECT_TRUE(tmux.StyleAt(c.x, c.y) == c.style) << c.x << "," << c.y;
  TmuxSession::Cursor cursor = tmux.CursorState();
  EXPECT_EQ(cursor.x, 44);
  EXPECT_EQ(cursor.y, 20);
  EXPECT_TRUE(cursor.visible);

  // Extended keys, Esc and Alt keys select nothing: Down is 0 + 80 ("P",
  // Print) and Shift+F5 is 0 + 88 ("X") on the PC; Alt+X is Esc and "x" at
  // once; Ctrl+C is an ordinary key in raw mode.
  for (const char* key : {"Down", "S-F5", "Escape", "M-x", "M-d", "C-c", "Home", "F12"}) tmux.Press(key);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(tmux.Row(9), kMenuFrameTop) << tmux.Screen();

  tmux.Type("x");
  ASSERT_TRUE(tmux.WaitForRow(2, "Thanks for choosing CINQUOTE!")) << tmux.Screen();
  EXPECT_TRUE(tmux.StyleAt(25, 2) == (Style{6, 0, false, true}));  // blinking cyan
  ASSERT_NO_FATAL_FAILURE(termtest::ExpectOrderlyEnd(tmux, dir.path()));
}

// A terminal type without an alternate screen, colours or cursor styles
// (vt100): the program's last frame, a clear, is what stays on it.
TEST(Terminal, ATerminalWithoutAnAlternateScreenIsLeftBlankAtTheEnd) {
  TempDir dir;
  // The pane stays open after the end, to be read.
  TmuxSession tmux(dir.path(), "TERM=vt100 " + RecordedRun(CINQUOTE_BINARY) + "; sleep 600",
                   TmuxSession::RecordingOutput{});
  ASSERT_TRUE(tmux.started()) << tmux.error();
  ASSERT_TRUE(tmux.WaitFor("Choice?")) << tmux.Screen();
  tmux.Type("x");
  ASSERT_TRUE(tmux.WaitForRow(2, "Thanks for choosing CINQUOTE!")) << tmux.Screen();
  EXPECT_TRUE(tmux.StyleAt(25, 2) == (Style{.blink = true}));  // blinking cyan, without colours
  RunResult end = WaitForEnd(dir.path());
  ASSERT_TRUE(end.ended) << tmux.Screen();
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_TRUE(end.CookedMode()) << end.stty;
  EXPECT_TRUE(tmux.WaitForBlank()) << tmux.Screen();
  // No cursor style where the terminal offers none.
  EXPECT_EQ(termtest::CursorStyles(tmux.Output()), std::vector<int>{});
}

// TERM unset, empty or unknown: one line says so, exit 1, and nothing else
// on standard error (a sanitizer build finds no leak in the refusal).
TEST(Terminal, AnUnknownOrMissingTerminalTypeIsRefusedInOneLine) {
  struct Case {
    const char* environment;
    const char* named;
  } cases[] = {{"env -u TERM", ""}, {"TERM=", ""}, {"TERM=no-such-terminal", "no-such-terminal"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    TempDir dir;
    TmuxSession tmux(dir.path(), termtest::RecordedCommand(std::string(c.environment) + " " +
                                                           termtest::ShellQuote(CINQUOTE_BINARY)));
    ASSERT_TRUE(tmux.started()) << tmux.error();
    RunResult end = WaitForEnd(dir.path());
    ASSERT_TRUE(end.ended) << tmux.Screen();
    EXPECT_EQ(end.exitCode, 1);
    EXPECT_EQ(end.stderrText, std::string("cinquote: cannot drive the terminal type \"") + c.named + "\"\n");
    EXPECT_TRUE(end.CookedMode()) << end.stty;
  }
}

TEST(Terminal, ASmallTerminalAsksForRoomThenTheMenuAppearsAfterAResize) {
  TempDir dir;
  TmuxSession tmux(dir.path(), RecordedRun(CINQUOTE_BINARY), 70, 20);
  ASSERT_TRUE(tmux.started()) << tmux.error();

  ASSERT_TRUE(tmux.WaitFor("at least 80x25")) << tmux.Screen();
  int written = 0;
  for (const std::string& row : tmux.Rows()) written += row.empty() ? 0 : 1;
  EXPECT_EQ(written, 1) << tmux.Screen();

  // Typed while nothing can be seen: not delivered, so it does not end the
  // program at the menu.
  tmux.Type("x");
  std::this_thread::sleep_for(300ms);
  tmux.Resize(80, 25);
  ASSERT_TRUE(tmux.WaitFor("Choice?")) << tmux.Screen();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(tmux.Row(9), kMenuFrameTop) << tmux.Screen();
  EXPECT_FALSE(tmux.WaitFor("at least 80x25", 0ms));

  // SIGTERM ends it at once and in order: no closing screen.
  ASSERT_TRUE(tmux.Signal("cinquote", SIGTERM));
  RunResult end = WaitForEnd(dir.path(), kPromptEnd);
  ASSERT_TRUE(end.ended) << tmux.Screen();
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_TRUE(end.CookedMode()) << end.stty;
}

TEST(Terminal, SighupDuringTheTitleEndsWithZeroAndACookedTerminal) {
  TempDir dir;
  TmuxSession tmux(dir.path(), RecordedRun(CINQUOTE_BINARY));
  ASSERT_TRUE(tmux.started()) << tmux.error();
  ASSERT_TRUE(tmux.WaitForRow(2, "CINQUOTE  Version 4.0")) << tmux.Screen();

  ASSERT_TRUE(tmux.Signal("cinquote", SIGHUP));
  RunResult end = WaitForEnd(dir.path(), kPromptEnd);
  ASSERT_TRUE(end.ended) << tmux.Screen();
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_TRUE(end.CookedMode()) << end.stty;
}

TEST(Terminal, ACrashStillHandsBackACookedTerminal) {
  TempDir dir;
  TmuxSession tmux(dir.path(), "ulimit -c 0; " + RecordedRun(CINQUOTE_BINARY), TmuxSession::RecordingOutput{});
  ASSERT_TRUE(tmux.started()) << tmux.error();
  ASSERT_TRUE(tmux.WaitForRow(2, "CINQUOTE  Version 4.0")) << tmux.Screen();

  ASSERT_TRUE(tmux.Signal("cinquote", SIGSEGV));
  RunResult end = WaitForEnd(dir.path(), kPromptEnd);
  ASSERT_TRUE(end.ended) << tmux.Screen();
  EXPECT_GT(end.exitCode, 128);  // killed by the signal, not a normal end
  EXPECT_TRUE(end.CookedMode()) << end.stty;
  EXPECT_TRUE(termtest::WaitForLastCursorStyle(tmux, termtest::kTerminalsOwnCursor))
      << "the terminal's own cursor is not back";
}

TEST(Terminal, ATerminalThatGoesAwayEndsTheProgramWithZero) {
  TempDir dir;
  // The shell ignores the hangup, and so does the program it starts: what
  // ends the program is its terminal failing under it.
  TmuxSession tmux(dir.path(), "trap '' HUP; " + RecordedRun(CINQUOTE_BINARY));
  ASSERT_TRUE(tmux.started()) << tmux.error();
  ASSERT_TRUE(tmux.WaitForRow(2, "CINQUOTE  Version 4.0")) << tmux.Screen();

  tmux.Close();
  RunResult end = WaitForEnd(dir.path(), kPromptEnd);
  ASSERT_TRUE(end.ended);
  EXPECT_EQ(end.exitCode, 0);
}

}  // namespace
