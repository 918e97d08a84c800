#include "process_runs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

extern char** environ;

namespace {

constexpr const char* kErrors = "process-errors.txt";

std::string Named(const ProcessRun& run) {
  std::string text;
  for (const std::string& word : run.argv) text += (text.empty() ? "" : " ") + word;
  return text;
}

pid_t Start(const ProcessRun& run) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, run.input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, run.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, kErrors, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // posix_spawn wants pointers to writable characters, so the words are copied first. The list
  // must not change after this, or the pointers in argv would dangle.
  std::vector<std::string> words = run.argv;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The child has run exec (or failed to) once posix_spawn returns.
  int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    std::fprintf(stderr, "cannot start %s\n", Named(run).c_str());
    std::exit(1);
  }
  return pid;
}

// Takes the raw status from waitpid, which is also what the message prints: exit code 3 shows as
// 768. A program ended by a signal counts as failed too.
void Finish(const ProcessRun& run, int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  std::fprintf(stderr, "%s failed (status %d):\n", Named(run).c_str(), status);
  std::ifstream errors(kErrors);
  std::cerr << errors.rdbuf();
  std::exit(1);
}

}  // namespace

double TimeRun(const ProcessRun& run) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = Start(run);
  int status = 0;
  waitpid(pid, &status, 0);
  // Taken before Finish, so that the check of the status is not in the measured time.
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  Finish(run, status);
  return took.count();
}

void SampleMemory(int statm, MemoryPeaks& peaks) {
  // statm: size, resident, shared (file-backed and shared memory), ... in
  // pages; resident less shared is the anonymous part.
  char text[256];
  ssize_t n = statm >= 0 ? pread(statm, text, sizeof text - 1, 0) : -1;
  if (n <= 0) return;
  text[n] = '\0';
  long size = 0, resident = 0, shared = 0;
  if (std::sscanf(text, "%ld %ld %ld", &size, &resident, &shared) != 3) return;
  const long page = sysconf(_SC_PAGESIZE) / 1024;
  peaks.anonymous = std::max(peaks.anonymous, (resident - shared) * page);
  peaks.mapped = std::max(peaks.mapped, shared * page);
  peaks.resident = std::max(peaks.resident, resident * page);
}

MemoryPeaks MemoryPeaksOf(const ProcessRun& run) {
  pid_t pid = Start(run);
  const int statm = open(("/proc/" + std::to_string(pid) + "/statm").c_str(), O_RDONLY | O_CLOEXEC);
  MemoryPeaks peaks;
  int status = 0;
  const struct timespec pause {0, 50000};
  while (waitpid(pid, &status, WNOHANG) == 0) {
    SampleMemory(statm, peaks);
    nanosleep(&pause, nullptr);
  }
  if (statm >= 0) close(statm);
  Finish(run, status);
  return peaks;
}
