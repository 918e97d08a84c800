#include "program_memory.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

long MenuPeakKiB(const std::string& program, const std::string& folder) {
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  int terminal = -1;
  std::fflush(nullptr);
  pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
  if (child < 0) return -1;
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    setenv("TERM", "xterm-256color", 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The menu's prompt comes whole in the program's output once it is drawn.
  std::string seen;
  long peak = -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    struct pollfd p {terminal, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<size_t>(n));
    if (seen.find("Choice?") != std::string::npos) {
      peak = PeakKiB(child);
      break;
    }
    if (seen.size() > 65536) seen.erase(0, seen.size() - 64);
  }
  kill(child, SIGHUP);
  // Drain what it still writes until it is gone.
  for (;;) {
    char buffer[4096];
    struct pollfd p {terminal, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0 || read(terminal, buffer, sizeof buffer) <= 0) break;
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(terminal);
  return peak;
}
