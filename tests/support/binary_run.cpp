/*
 * Runs a child process to its end and hands back its exit code and both output streams. The
 * streams go to unlinked temporary files and not to pipes, so a child that writes a lot cannot
 * block on a full pipe, and the parent can wait first and read afterwards.
 */
#include "binary_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace testsupport {
namespace {

// A file for one captured stream, already unlinked: it goes with its descriptor.
int CaptureFile() {
  char name[] = "/tmp/cinquote-run-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error("cannot make a capture file");
  unlink(name);
  return fd;
}

std::string ReadBack(int fd) {
  std::string text;
  // The child wrote through a duplicate of this descriptor, which shares its offset, so the offset
  // stands after the output until it is set back to 0.
  lseek(fd, 0, SEEK_SET);
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return text;
}

}  // namespace

BinaryRun RunBinary(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {CINQUOTE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunOther(argv);
}

BinaryRun RunOther(const std::vector<std::string>& args) {
  int out = CaptureFile(), err = CaptureFile();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  std::vector<char*> argv;
  std::vector<std::string> copies = args;
  // The pointers lead into copies, which must stay unchanged until the spawn; args needs at least
  // the program's name.
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, copies[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  BinaryRun run;
  if (spawned == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A failed spawn or death by a signal leaves exitCode at -1.
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  }
  run.out = ReadBack(out);
  run.err = ReadBack(err);
  return run;
}

}  // namespace testsupport
