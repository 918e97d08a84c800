#include "program_memory.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

long PeakKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

}  // namespace

MemoryPeaks MenuMemoryPeaks(const std::string& program, const std::string& folder, double& seconds) {
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  int terminal = -1;
  std::fflush(nullptr);
  // Its end closes when the child's exec has run: until then the child is a
  // copy of this process, whose memory is not the program's.
  int exec[2];
  if (pipe2(exec, O_CLOEXEC) != 0) return MemoryPeaks{};
  const auto started = std::chrono::steady_clock::now();
  pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
  if (child < 0) return MemoryPeaks{};
  if (child == 0) {
    close(exec[0]);
    // Fresh dispositions: an ignored signal would stay ignored across the exec.
    for (int signal = 1; signal < NSIG; ++signal)
      if (signal != SIGKILL && signal != SIGSTOP) ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (chdir(folder.c_str()) != 0) _exit(127);
    setenv("TERM", "xterm-256color", 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(exec[1]);
  char none = 0;
  while (read(exec[0], &none, 1) > 0) {
  }
  close(exec[0]);
  const int statm = open(("/proc/" + std::to_string(child) + "/statm").c_str(), O_RDONLY | O_CLOEXEC);
  // The menu's prompt comes whole in the program's output once it is drawn.
  std::string seen;
  MemoryPeaks peaks;
  auto deadline = started + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    SampleMemory(statm, peaks);
    struct pollfd p {terminal, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) {
      const struct timespec pause {0, 100000};
      nanosleep(&pause, nullptr);
      continue;
    }
    char buffer[4096];
    ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<size_t>(n));
    if (seen.find("Choice?") != std::string::npos) {
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      peaks.resident = PeakKiB(child);
      break;
    }
    if (seen.size() > 65536) seen.erase(0, seen.size() - 64);
  }
  if (statm >= 0) close(statm);
  if (seen.find("Choice?") == std::string::npos) peaks = MemoryPeaks{};
  kill(child, SIGHUP);
  // Drain what it still writes (a full terminal would hold up its close)
  // until it is gone, or its time is up.
  auto killAt = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  bool open = true;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= killAt) {
      std::fprintf(stderr, "%s: not ended 10 s after a hang-up; killed\n", program.c_str());
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    char buffer[4096];
    struct pollfd p {terminal, POLLIN, 0};
    if (!open || poll(&p, 1, 100) <= 0) {
      if (!open) usleep(10000);
      continue;
    }
    if (read(terminal, buffer, sizeof buffer) <= 0) open = false;
  }
  close(terminal);
  return peaks;
}
