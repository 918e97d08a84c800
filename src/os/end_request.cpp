#include "os/end_request.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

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

// --------------------------------------------------- a command told to end

namespace {

constexpr int kCommandEndSignals[] = {SIGHUP, SIGTERM, SIGINT};
constexpr int kMarkedSlots = 16;
constexpr size_t kMarkedPathBytes = 4096;

// What the handler removes. A slot is filled or emptied with the end
// signals blocked, so the handler never sees one half written.
struct MarkedPath {
  char path[kMarkedPathBytes];
  volatile sig_atomic_t used;
};
MarkedPath marked[kMarkedSlots];

// One getdents buffer per level of folders the handler goes into.
constexpr int kFolderDepth = 2;
alignas(8) char listing[kFolderDepth + 1][4096];

// The head of a record getdents64 gives (struct linux_dirent64).
struct DirectoryEntry {
  uint64_t ino;
  int64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

// Removes the name under `folder`: a file, or a folder emptied first (down
// to `depth` more levels). Only calls a signal handler may make.
void RemoveUnder(int folder, const char* name, int depth) {
  if (::unlinkat(folder, name, 0) == 0 || errno == ENOENT) return;
  int fd = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  if (depth >= 0) {
    char* buffer = listing[kFolderDepth - depth];
    // Read from the start again after each removal pass, until only . and
    // .. are left or a pass removes nothing more.
    for (bool removed = true; removed;) {
      removed = false;
      ::lseek(fd, 0, SEEK_SET);
      for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof listing[0]);
        if (n <= 0) break;
        for (long at = 0; at < n;) {
          const auto* entry = reinterpret_cast<const DirectoryEntry*>(buffer + at);
          at += entry->reclen;
          const char* entryName = entry->name;
          if (entryName[0] == '.' && (entryName[1] == '\0' || (entryName[1] == '.' && entryName[2] == '\0'))) continue;
          RemoveUnder(fd, entryName, depth - 1);
          removed = true;
        }
      }
    }
  }
  ::close(fd);
  ::unlinkat(folder, name, AT_REMOVEDIR);
}

void OnCommandEnd(int signal) {
  for (MarkedPath& slot : marked)
    if (slot.used != 0) RemoveUnder(AT_FDCWD, slot.path, kFolderDepth);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  ::sigaction(signal, &standard, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // where the default action did not end it
}

// The end signals held back while a slot changes.
class EndSignalsHeld {
 public:
  EndSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int s : kCommandEndSignals) sigaddset(&held, s);
    ::sigprocmask(SIG_BLOCK, &held, &saved_);
  }
  ~EndSignalsHeld() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  EndSignalsHeld(const EndSignalsHeld&) = delete;
  EndSignalsHeld& operator=(const EndSignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace

void EndCommandOnSignals() {
  struct sigaction ending {};
  ending.sa_handler = &OnCommandEnd;
  sigemptyset(&ending.sa_mask);
  for (int s : kCommandEndSignals) sigaddset(&ending.sa_mask, s);
  for (int s : kCommandEndSignals) {
    struct sigaction before {};
    if (::sigaction(s, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &ending, nullptr);
  }
}

RemovedIfEnded& RemovedIfEnded::operator=(RemovedIfEnded&& other) noexcept {
  if (this != &other) {
    Keep();
    slot_ = other.slot_;
    other.slot_ = -1;
  }
  return *this;
}

void RemovedIfEnded::Mark(const std::string& path) {
  Keep();
  std::string absolute = path;
  if (absolute.empty()) return;
  if (absolute.front() != '/') {
    char here[kMarkedPathBytes];
    if (::getcwd(here, sizeof here) == nullptr) return;
    absolute = std::string(here) + "/" + absolute;
  }
  if (absolute.size() >= kMarkedPathBytes) return;
  EndSignalsHeld held;
  for (int i = 0; i < kMarkedSlots; ++i) {
    if (marked[i].used != 0) continue;
    std::memcpy(marked[i].path, absolute.c_str(), absolute.size() + 1);
    marked[i].used = 1;
    slot_ = i;
    return;
  }
}

void RemovedIfEnded::Keep() {
  if (slot_ < 0) return;
  EndSignalsHeld held;
  marked[slot_].used = 0;
  slot_ = -1;
}

}  // namespace os
