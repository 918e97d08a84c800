/*
 * Holds a request to end twice, as a flag to test and as a pipe byte that wakes a poll.
 */
#include "os/end_request.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace os {
namespace {

volatile sig_atomic_t requested = 0;
int endPipe[2] = {-1, -1};

}  // namespace

void PrepareEndRequest() {
  if (endPipe[0] < 0 && ::pipe2(endPipe, O_NONBLOCK | O_CLOEXEC) != 0) endPipe[0] = endPipe[1] = -1;
  char buffer[64];
  // The pipe is non-blocking, so the read fails once it is empty.
  while (endPipe[0] >= 0 && ::read(endPipe[0], buffer, sizeof buffer) > 0) {
  }
  requested = 0;
}

void NoteEndRequest() {
  // The interrupted code may yet read errno, which write can change.
  int savedErrno = errno;
  requested = 1;
  if (endPipe[1] >= 0) {
    char byte = 0;
    ssize_t ignored = ::write(endPipe[1], &byte, 1);  // a full pipe is readable already
    (void)ignored;
  }
  errno = savedErrno;
}

bool EndRequested() { return requested != 0; }

int EndRequestFd() { return endPipe[0]; }

}  // namespace os
