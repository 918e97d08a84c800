// Runs another program with a text on its standard input; see spawn.h.
#include "os/spawn.h"

#include "os/end_request.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace os {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kKeptBytes = 4096;
constexpr size_t kLongestReason = 200;
// Without a process descriptor to wait on, how often the child is looked at
// to see whether it has ended.
constexpr int kExitCheckMs = 10;

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

struct Pipe {
  int read = -1, write = -1;
  bool Open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  ~Pipe() {
    CloseFd(read);
    CloseFd(write);
  }
};

// The program's environment with the given entries added or put in place of
// the ones of the same name.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    bool replaced = std::any_of(extra.begin(), extra.end(), [text](const std::string& e) {
      size_t eq = e.find('=');
      return text.size() > eq && text.substr(0, eq + 1) == std::string_view(e).substr(0, eq + 1);
    });
    if (!replaced) env.emplace_back(text);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Reads what is there; closes the descriptor at the end of the stream.
void ReadSome(int& fd, std::string& kept) {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      size_t room = kKeptBytes - std::min(kKeptBytes, kept.size());
      kept.append(buffer, std::min(room, static_cast<size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    CloseFd(fd);  // end of the stream, or an error that ends it
    return;
  }
}

// Writes what the pipe takes; closes it when all is written or the reader is gone.
void WriteSome(int& fd, std::string_view input, size_t& written) {
  while (written < input.size()) {
    ssize_t n = ::write(fd, input.data() + written, input.size() - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    break;  // EPIPE: the program does not read any more
  }
  CloseFd(fd);
}

std::string FirstLine(const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    if (!line.empty()) return line.substr(0, kLongestReason);
    start = end + 1;
  }
  return "";
}

int OpenProcessFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

void NoteStatus(int status, ChildOutcome& outcome) {
  if (WIFEXITED(status)) {
    outcome.exited = true;
    outcome.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
}

// Feeds the child, reads its output and waits for its end or the deadline.
void Converse(pid_t pid, const ChildRun& run, int& input, int& output, int& errors, ChildOutcome& outcome) {
  int processFd = OpenProcessFd(pid);
  size_t written = 0;
  std::string errorText;
  if (run.input.empty()) CloseFd(input);
  for (;;) {
    int status = 0;
    pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) {
      // What it wrote before it ended is in the pipes; later writers (its own
      // background children) are not waited for.
      if (output >= 0) ReadSome(output, outcome.output);
      if (errors >= 0) ReadSome(errors, errorText);
      NoteStatus(status, outcome);
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(run.deadline - Clock::now()).count();
    if (left <= 0 || EndRequested()) {
      ::killpg(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      (left <= 0 ? outcome.timedOut : outcome.interrupted) = true;
      break;
    }
    pollfd fds[5];
    int count = 0;
    if (EndRequestFd() >= 0) fds[count++] = {EndRequestFd(), POLLIN, 0};
    if (input >= 0) fds[count++] = {input, POLLOUT, 0};
    if (output >= 0) fds[count++] = {output, POLLIN, 0};
    if (errors >= 0) fds[count++] = {errors, POLLIN, 0};
    if (processFd >= 0) fds[count++] = {processFd, POLLIN, 0};
    int wait = static_cast<int>(std::min<long long>(left, 1000000));
    if (processFd < 0) wait = std::min(wait, kExitCheckMs);
    if (::poll(fds, static_cast<nfds_t>(count), wait) < 0) {
      if (errno != EINTR) ::usleep(kExitCheckMs * 1000);
      continue;
    }
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == input) WriteSome(input, run.input, written);
      else if (fds[i].fd == output) ReadSome(output, outcome.output);
      else if (fds[i].fd == errors) ReadSome(errors, errorText);
    }
  }
  CloseFd(processFd);
  outcome.errorLine = FirstLine(errorText);
}

std::string Seconds(std::chrono::milliseconds limit) {
  long long ms = limit.count();
  char text[48];
  if (ms % 1000 == 0) {
    std::snprintf(text, sizeof text, "%lld second%s", ms / 1000, ms == 1000 ? "" : "s");
  } else {
    std::snprintf(text, sizeof text, "%.1f seconds", static_cast<double>(ms) / 1000.0);
  }
  return text;
}

}  // namespace

ChildOutcome RunChild(const ChildRun& run) {
  ChildOutcome outcome;
  Pipe input, output, errors;
  if (run.argv.empty()) {
    outcome.startError = EINVAL;
    return outcome;
  }
  if (!input.Open() || !output.Open() || !errors.Open()) {
    outcome.startError = errno;
    return outcome;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input.read, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errors.write, STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  // A session of its own: no controlling terminal, and one process group to
  // stop. SIGPIPE is ignored here while the input is written; the child gets
  // the default action back, and no blocked signals.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv = run.argv;
  std::vector<std::string> env = ChildEnvironment(run.environment);
  std::vector<char*> argvPointers = Pointers(argv);
  std::vector<char*> envPointers = Pointers(env);

  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &saved);

  pid_t pid = -1;
  int started = posix_spawnp(&pid, argv[0].c_str(), &actions, &attributes, argvPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  CloseFd(input.read);
  CloseFd(output.write);
  CloseFd(errors.write);
  if (started != 0) {
    outcome.startError = started;
  } else {
    for (int fd : {input.write, output.read, errors.read}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    Converse(pid, run, input.write, output.read, errors.read, outcome);
  }
  ::sigaction(SIGPIPE, &saved, nullptr);
  return outcome;
}

std::string ChildFailure(const ChildRun& run, const ChildOutcome& outcome, std::chrono::milliseconds limit) {
  if (outcome.startError != 0)
    return "cannot start " + (run.argv.empty() ? std::string() : run.argv[0]) + ": " +
           std::strerror(outcome.startError);
  if (outcome.timedOut) return "no answer after " + Seconds(limit) + "; stopped";
  if (outcome.interrupted) return "stopped, as the program is ending";
  if (outcome.signal != 0)
    return "ended by signal " + std::to_string(outcome.signal) + " (" + ::strsignal(outcome.signal) + ")";
  if (outcome.exited && outcome.exitStatus == 0) return "";
  if (!outcome.errorLine.empty()) return outcome.errorLine;
  return "exit status " + std::to_string(outcome.exitStatus);
}

}  // namespace os
