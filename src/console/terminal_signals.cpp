#include "console/terminal_signals_internal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/end_request.h"

namespace console::terminal_signals {
namespace {

constexpr int kEndSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT};

volatile sig_atomic_t endRequested = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t stopRequested = 0;
volatile sig_atomic_t continued = 0;
int wakePipe[2] = {-1, -1};

// Read by the crash handler; written only while no crash can be in progress
// on another thread (the program has one thread).
termios savedMode;
char resetBytes[256];
size_t resetLength = 0;

struct Saved {
  int signal;
  struct sigaction action;
  bool replaced;
};
// The end and crash signals, and SIGWINCH, SIGTSTP, SIGCONT and SIGXFSZ.
Saved previous[sizeof kEndSignals / sizeof kEndSignals[0] + sizeof kCrashSignals / sizeof kCrashSignals[0] + 4];
size_t previousCount = 0;

void Wake() {
  int savedErrno = errno;
  if (wakePipe[1] >= 0) {
    char byte = 0;
    ssize_t ignored = write(wakePipe[1], &byte, 1);  // a full pipe already wakes the wait
    (void)ignored;
  }
  errno = savedErrno;
}

// The handler of each flag's signals: it sets the flag and wakes the wait.
template <volatile sig_atomic_t& flag>
void Flag(int) {
  flag = 1;
  Wake();
}

// An end is noted for the waits on the outside world as well (a hand-over,
// a slow FIFO), which then give up at once.
void OnEnd(int) {
  endRequested = 1;
  os::NoteEndRequest();
  Wake();
}

struct sigaction Handler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return action;
}

const struct sigaction* PreviousAction(int signal) {
  for (size_t i = 0; i < previousCount; ++i)
    if (previous[i].signal == signal) return &previous[i].action;
  return nullptr;
}

void OnCrash(int signal, siginfo_t* info, void*) {
  tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
  ssize_t ignored = write(STDOUT_FILENO, resetBytes, resetLength);
  (void)ignored;
  const struct sigaction* before = PreviousAction(signal);
  if (before != nullptr) {
    sigaction(signal, before, nullptr);
  } else {
    ::signal(signal, SIG_DFL);
  }
  // A fault (si_code > 0) happens again when the handler returns, now under
  // the earlier action and with its true context; a sent signal is re-raised.
  if (info == nullptr || info->si_code <= 0) raise(signal);
}

void Replace(int signal, const struct sigaction& action, bool keepIgnored) {
  Saved& slot = previous[previousCount];
  slot.signal = signal;
  slot.replaced = false;
  if (sigaction(signal, nullptr, &slot.action) != 0) return;
  ++previousCount;
  if (keepIgnored && slot.action.sa_handler == SIG_IGN) return;
  slot.replaced = sigaction(signal, &action, nullptr) == 0;
}

}  // namespace

void Install(const termios& saved) {
  savedMode = saved;
  endRequested = 0;
  resized = 0;
  previousCount = 0;
  if (wakePipe[0] < 0 && pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) wakePipe[0] = wakePipe[1] = -1;

  stopRequested = 0;
  continued = 0;
  os::PrepareEndRequest();
  for (int s : kEndSignals) Replace(s, Handler(&OnEnd), true);
  Replace(SIGWINCH, Handler(&Flag<resized>), false);
  Replace(SIGTSTP, Handler(&Flag<stopRequested>), true);
  Replace(SIGCONT, Handler(&Flag<continued>), false);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  Replace(SIGXFSZ, ignore, false);

  struct sigaction crash {};
  crash.sa_sigaction = &OnCrash;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_SIGINFO | SA_NODEFER;
  for (int s : kCrashSignals) Replace(s, crash, false);
}

void SetResetSequence(std::string_view bytes) {
  size_t n = bytes.size() < sizeof resetBytes ? bytes.size() : sizeof resetBytes - 1;
  std::memcpy(resetBytes, bytes.data(), n);
  resetLength = n;
}

void Uninstall() {
  for (size_t i = 0; i < previousCount; ++i)
    if (previous[i].replaced) sigaction(previous[i].signal, &previous[i].action, nullptr);
  previousCount = 0;
}

int WakeFd() { return wakePipe[0]; }

void DrainWake() {
  char buf[64];
  while (wakePipe[0] >= 0 && read(wakePipe[0], buf, sizeof buf) > 0) {
  }
}

bool EndRequested() { return endRequested != 0; }

bool TakeResize() {
  if (resized == 0) return false;
  resized = 0;
  return true;
}

bool TakeStop() {
  if (stopRequested == 0) return false;
  stopRequested = 0;
  return true;
}

bool TakeContinue() {
  if (continued == 0) return false;
  continued = 0;
  return true;
}

void StopProgram() {
  struct sigaction ours {};
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  if (sigaction(SIGTSTP, &standard, &ours) != 0) return;
  raise(SIGTSTP);  // the program stands still here until SIGCONT
  sigaction(SIGTSTP, &ours, nullptr);
}

}  // namespace console::terminal_signals
