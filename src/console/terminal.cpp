// The program on a real terminal: keys read from standard input with poll()
// and decoded into PC keys, the cell model painted through curses, signals
// turned into an orderly end.
#include "console/terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <string>

#include "console/key_decoder_internal.h"
#include "console/terminal_screen_internal.h"
#include "console/terminal_signals_internal.h"

namespace console {
namespace {

namespace signals = terminal_signals;
using Clock = std::chrono::steady_clock;

// How long the bytes after an Esc may take to arrive before it counts as the
// Esc key on its own. Terminals send a whole sequence in one write, so a short
// wait is enough and Esc feels immediate.
constexpr auto kEscapeWait = std::chrono::milliseconds(25);

int MillisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 1000000 ? 1000000 : static_cast<int>(left) + 1;  // +1: never wake just before it
}

class TerminalBackend : public Backend {
 public:
  TerminalBackend(TerminalScreen& screen, const termios& saved) : screen_(screen), saved_(saved) {
    if (screen_.TooSmall()) screen_.Show(shown_, 1, 1, false);
  }

  void Present(const Screen& screen, int cursorX, int cursorY, bool cursorVisible) override {
    shown_ = screen;
    cursorX_ = cursorX;
    cursorY_ = cursorY;
    cursorVisible_ = cursorVisible;
    screen_.Show(shown_, cursorX_, cursorY_, cursorVisible_);
  }

  bool KeyWaiting() override {
    Pump(0);
    return KeyDeliverable();
  }

  KeyEvent ReadKey() override {
    WaitForKey();
    return decoder_.TakeKey();
  }

  void WaitUntilKeyWaiting() override { WaitForKey(); }

  void DiscardTypedKeys() override {
    tcflush(STDIN_FILENO, TCIFLUSH);
    decoder_.Clear();
  }

  void Sleep(int milliseconds) override {
    if (ending_) return;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < deadline) Pump(MillisecondsUntil(deadline));
  }

  void Bell() override { screen_.Bell(); }
  void Tone(int, int milliseconds) override { Sleep(milliseconds); }

  Date Today() override {
    std::tm t = LocalTime();
    return Date{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_wday};
  }

  TimeOfDay Now() override {
    std::tm t = LocalTime();
    return TimeOfDay{t.tm_hour, t.tm_min, t.tm_sec};
  }

  int64_t Milliseconds() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
  }

 private:
  static std::tm LocalTime() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return t;
  }

  // Keys are held back while the terminal is too small to show the screen
  // they would answer.
  bool KeyDeliverable() const { return decoder_.HasKey() && !screen_.TooSmall(); }

  void WaitForKey() {
    for (;;) {
      Pump(0);
      if (KeyDeliverable()) return;
      // Closing down after a signal or the end of input: nobody is there to
      // press a key.
      if (ending_) throw ProgramEnd{0};
      Pump(-1);
    }
  }

  // Waits up to timeout milliseconds (-1: until something happens) for typed
  // bytes, a signal, or the end of the wait for the rest of an escape
  // sequence, and acts on whatever came.
  void Pump(int timeout) {
    if (ending_) return;
    if (signals::EndRequested()) EndNow();
    if (decoder_.AwaitingMore()) {
      int left = MillisecondsUntil(escapeDeadline_);
      if (timeout < 0 || timeout > left) timeout = left;
    }
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signals::WakeFd(), POLLIN, 0}};
    int ready = poll(fds, fds[1].fd >= 0 ? 2 : 1, timeout);
    if (ready < 0 && errno != EINTR) EndNow();
    if (ready > 0) {
      if (fds[1].revents != 0) signals::DrainWake();
      if (fds[0].revents != 0) ReadInput();
    }
    // After the read: bytes that were waiting were typed at the old size.
    ActOnSignals();
    if (decoder_.AwaitingMore() && Clock::now() >= escapeDeadline_) decoder_.Expire();
  }

  void ReadInput() {
    char bytes[512];
    ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    if (n == 0) EndNow();  // end of input: the terminal is gone
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) return;
      EndNow();  // a read error (EIO after a hangup)
    }
    decoder_.Feed(std::string_view(bytes, static_cast<size_t>(n)));
    if (decoder_.AwaitingMore()) escapeDeadline_ = Clock::now() + kEscapeWait;
    // Keys typed while the screen cannot be seen answer nothing the operator saw.
    if (screen_.TooSmall()) decoder_.Clear();
  }

  void ActOnSignals() {
    if (signals::EndRequested()) EndNow();
    bool repaint = false;
    if (signals::TakeStop()) {
      // As full-screen programs do: the terminal as it was for whoever
      // stopped the program, then the program's own again once continued.
      screen_.Suspend();
      tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
      signals::StopProgram();
      signals::TakeContinue();
      screen_.Resume();
      repaint = true;
    }
    if (signals::TakeContinue()) {
      // Stopped by someone else (SIGSTOP): whatever ran meanwhile may have
      // changed the terminal's mode and screen.
      screen_.Resume();
      repaint = true;
    }
    if (signals::TakeResize()) {
      screen_.Resize();
      repaint = true;
    }
    if (repaint) screen_.Show(shown_, cursorX_, cursorY_, cursorVisible_);
    if (signals::EndRequested()) EndNow();
  }

  // The terminal is closing or the program was told to stop: close what must
  // be closed, then end with exit code 0, without the closing screen.
  [[noreturn]] void EndNow() {
    if (!ending_) {
      ending_ = true;
      RunCloseHook();
    }
    throw ProgramEnd{0};
  }

  TerminalScreen& screen_;
  // The terminal's mode before the program took it.
  const termios& saved_;
  KeyDecoder decoder_;
  Clock::time_point escapeDeadline_{};
  bool ending_ = false;
  // The screen as last presented, for repainting after a resize.
  Screen shown_;
  int cursorX_ = 1, cursorY_ = 1;
  bool cursorVisible_ = false;
};

}  // namespace

int RunOnTerminal(int (*program)(Backend&)) {
  termios saved;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) {
    std::fputs("cinquote: standard input and output must be a terminal\n", stderr);
    return 1;
  }
  signals::Install(saved);
  TerminalScreen screen;
  std::string reason;
  if (!screen.Open(reason)) {
    signals::Uninstall();
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::fprintf(stderr, "cinquote: %s\n", reason.c_str());
    return 1;
  }
  signals::SetResetSequence(screen.ResetSequence());

  int exitCode = 0;
  std::string failure;
  {
    TerminalBackend backend(screen, saved);
    try {
      exitCode = program(backend);
    } catch (const ProgramEnd& end) {
      exitCode = end.exitCode;
    } catch (const std::exception& e) {
      failure = e.what();
      exitCode = 1;
    } catch (...) {
      failure = "unknown exception";
      exitCode = 1;
    }
  }

  screen.Close();
  // TCSAFLUSH also throws away what was typed and never read, so that no
  // leftover key reaches the shell.
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  tcflush(STDIN_FILENO, TCIFLUSH);
  signals::Uninstall();

  if (!failure.empty()) std::fprintf(stderr, "cinquote: internal error: %s\n", MessageText(failure, 200).c_str());
  if (!ExitMessage().empty()) std::fprintf(stderr, "%s\n", Cp437ToUtf8(ExitMessage()).c_str());
  return exitCode;
}

}  // namespace console
