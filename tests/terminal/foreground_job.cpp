// foreground_job COMMAND ARGS...: runs the command as a foreground job of its
// own on the terminal of standard input, as a job-control shell does, and
// exits with its exit status (128 + the signal when a signal ended it).
//
// The tests need it to see the program stop: the system ignores SIGTSTP for
// a process group that no shell could resume, and a command that tmux starts
// in a pane is in such a group. Nothing here resumes a stopped job: the test
// sends SIGCONT itself.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// Makes the process group the terminal's foreground one. A process outside
// the foreground group may do so only with SIGTTOU out of the way.
void TakeTerminal(pid_t group) {
  signal(SIGTTOU, SIG_IGN);
  tcsetpgrp(STDIN_FILENO, group);
  signal(SIGTTOU, SIG_DFL);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: foreground_job COMMAND [ARGS...]\n", stderr);
    return 2;
  }
  pid_t child = fork();
  if (child < 0) {
    std::perror("foreground_job: fork");
    return 2;
  }
  if (child == 0) {
    setpgid(0, 0);
    TakeTerminal(getpid());
    execvp(argv[1], argv + 1);
    std::perror("foreground_job: exec");
    _exit(127);
  }
  // Both sides set the group, whichever runs first.
  setpgid(child, child);
  int status = 0;
  // Without WUNTRACED: a stopped job keeps this wait going.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  TakeTerminal(getpgrp());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
