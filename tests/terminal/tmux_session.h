// Drives the built program in a real terminal: a tmux pane of a chosen size,
// keys sent to it, its screen read back as text.
//
// Each TmuxSession starts its own tmux server on a socket inside the given
// directory (so tests never meet each other's or a user's sessions), with no
// status line, /bin/sh as the shell, TERM=tmux-256color (16 colours, a cursor
// style) unless the command sets another, and the pane's working directory
// set to that directory. The destructor kills that server and nothing else.
//
// A typical test of the program:
//
//   testsupport::TempDir dir;                        // the program's files land here
//   termtest::TmuxSession tmux(dir.path(), termtest::RecordedRun(CINQUOTE_BINARY));
//   ASSERT_TRUE(tmux.started()) << tmux.error();
//   ASSERT_TRUE(tmux.WaitFor("Choice?")) << tmux.Screen();   // title screen: ~7 s
//   tmux.Type("c");                                  // literal keys
//   tmux.Press("Enter");                             // tmux key names: Enter, Escape, Down, F1, BSpace, C-c
//   ASSERT_TRUE(tmux.WaitFor("Enter Project Name")) << tmux.Screen();
//   ...
//   tmux.Type("x");
//   termtest::RunResult end = termtest::WaitForEnd(dir.path());
//   EXPECT_TRUE(end.ended);
//   EXPECT_EQ(end.exitCode, 0);
//   EXPECT_TRUE(end.CookedMode()) << end.stty;
//
// To use it, declare the test program in a .cmake file of this folder and
// link the harness, which also defines CINQUOTE_BINARY (the built program's
// path) and builds the program first:
//
//   cinquote_test(filing_terminal_tests ${CMAKE_CURRENT_LIST_DIR}/filing_terminal_test.cpp)
//   target_link_libraries(filing_terminal_tests PRIVATE cinquote_tmux_harness)
//
// Screen text comes back as UTF-8, so the program's frames read as "╔═══╗".
// Files the program writes (ESTIMATE.DAT, LPT1.PRN ...) land in the directory
// given, where the test can read them after WaitForEnd. Nothing here uses
// gtest: functions report through their results, and the caller asserts.
// Each run takes real time (the title screen alone is 7 s, the closing screen
// another 7 s): keep such tests few. tmux must be installed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace termtest {

using namespace std::chrono_literals;

// Long enough for the 7-second title screen on a loaded machine.
constexpr std::chrono::milliseconds kScreenTimeout = 20s;

class TmuxSession {
 public:
  // Starts `command` (a /bin/sh command line) in a new detached session of
  // columns x rows, in `directory`.
  TmuxSession(std::string directory, std::string_view command, int columns = 80, int rows = 25);
  // The same, with every byte the pane's programs write to the terminal
  // recorded from the first one on (see Output).
  struct RecordingOutput {};
  TmuxSession(std::string directory, std::string_view command, RecordingOutput);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }
  const std::string& error() const { return error_; }

  // --- keys -------------------------------------------------------------------
  // Sends the characters as they are (UTF-8 included).
  void Type(std::string_view text);
  // Sends one key by its tmux name ("Enter", "Escape", "Down", "F5", "S-F5", "C-c").
  void Press(std::string_view keyName);

  // --- the screen -------------------------------------------------------------
  // The pane's rows as text, trailing blanks removed; empty when the pane has gone.
  std::vector<std::string> Rows() const;
  // Row y (1-based), or "" past the end.
  std::string Row(int y) const;
  // All rows joined with newlines, for failure messages.
  std::string Screen() const;
  // Polls the screen (every 50 ms) until some row contains the text; false on timeout.
  bool WaitFor(std::string_view text, std::chrono::milliseconds timeout = kScreenTimeout) const;
  // Polls until row y contains the text.
  bool WaitForRow(int y, std::string_view text, std::chrono::milliseconds timeout = kScreenTimeout) const;
  // Polls until every row of the pane is empty.
  bool WaitForBlank(std::chrono::milliseconds timeout = kScreenTimeout) const;
  // How the cell at column x, row y (1-based) is drawn, read from tmux's
  // capture with escapes. Colours are the terminal's (ANSI) numbers: 0 black,
  // 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white, +8 bright;
  // -1 is the terminal's default colour.
  struct Style {
    int foreground = -1, background = -1;
    bool bold = false, blink = false, underline = false, reverse = false;
    bool operator==(const Style&) const = default;
  };
  Style StyleAt(int x, int y) const;
  // Every cell of the pane from one capture: its character (UTF-8, " " for
  // an empty cell) and how it is drawn. cells[y - 1][x - 1] for 1-based x, y.
  // A blank that the terminal erased rather than wrote has no bold or blink
  // (they do not show on a blank), whatever the program meant.
  struct CellLook {
    std::string text = " ";
    Style style;
    bool operator==(const CellLook&) const = default;
  };
  std::vector<std::vector<CellLook>> Cells() const;
  // Cells once two captures 100 ms apart agree, so that a frame is read
  // whole (at most kScreenTimeout).
  std::vector<std::vector<CellLook>> SteadyCells() const;
  // The cursor, 1-based column and row, and whether it is shown; {0, 0, false} when unknown.
  struct Cursor {
    int x = 0, y = 0;
    bool visible = false;
  };
  Cursor CursorState() const;

  // --- the terminal and the process -------------------------------------------
  void Resize(int columns, int rows);
  // The pane's terminal device (/dev/pts/N), or "" when unknown.
  std::string TerminalDevice() const;
  // The pid of the first process under the pane's shell whose name is `name`
  // (waiting up to the timeout for it to appear), or -1.
  pid_t FindProcess(std::string_view name, std::chrono::milliseconds timeout = 5s) const;
  // Sends the signal to that process; false when it was not found.
  bool Signal(std::string_view name, int signal) const;
  // Ends the session, which closes the pane's terminal (a hangup for what runs there).
  void Close();

  // What the pane's programs wrote so far, for a session that records it.
  std::string Output() const;
  bool Records() const { return recording_; }

  // Runs `tmux -S <socket> args...`; gives its exit status and standard output.
  int Tmux(const std::vector<std::string>& args, std::string* output = nullptr) const;

 private:
  void Start(std::string_view command, int columns, int rows);

  std::string directory_;
  std::string socket_;
  bool started_ = false;
  bool recording_ = false;
  std::string error_;
};

// Quotes a text for /bin/sh.
std::string ShellQuote(std::string_view text);

// The command line that runs the program and records how it ended, in the
// pane's directory: exit.txt ("EXIT=<code>"), stty.txt (`stty -a` run in the
// same terminal right after the program) and stderr.txt (its standard error).
// The arguments, when given, are passed to the program, each as it is.
std::string RecordedRun(std::string_view binary, const std::vector<std::string>& arguments = {});
// The same for a command line of /bin/sh ("NO_COLOR=1 'path'", a wrapper
// and the program ...), quoted by the caller.
std::string RecordedCommand(std::string_view commandLine);

// The state letter of a process from /proc (R, S, T for stopped ...), or 0
// when it has gone.
char ProcessState(pid_t pid);
// `stty -a` of a terminal device, as the test sees it from outside.
std::string TerminalModes(const std::string& device);

// The cursor styles a program asked for in its output, in order: the n of
// every "ESC [ n SP q" (DECSCUSR, what tmux-256color's Ss and Se send).
std::vector<int> CursorStyles(std::string_view output);
// tmux-256color's Ss: 4 is a steady underline, 0 the terminal's own default
// (its Se would send 2, a steady block).
constexpr int kUnderlineCursor = 4;
constexpr int kTerminalsOwnCursor = 0;
// Polls the recorded output until the last cursor style asked for is `style`.
bool WaitForLastCursorStyle(const TmuxSession& tmux, int style);

// Polls (every 50 ms) until the condition holds; false on timeout.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout = kScreenTimeout);

struct RunResult {
  bool ended = false;  // exit.txt appeared in time
  int exitCode = -1;
  std::string stty;
  std::string stderrText;
  // icanon, echo, isig, icrnl and ixon are all on again.
  bool CookedMode() const;
};

// icanon, echo, isig, icrnl and ixon are all on in `stty -a` output.
bool IsCookedMode(const std::string& stty);

// Waits for the end that RecordedRun records in `directory`.
RunResult WaitForEnd(const std::string& directory, std::chrono::milliseconds timeout = kScreenTimeout);

template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace termtest
