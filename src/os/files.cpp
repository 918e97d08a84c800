// Whole files, durable replaces and copies.
#include "os/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "os/end_request.h"

namespace os {
namespace {

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::open(path, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// 0 or the errno of the failed write.
int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int Fsync(int fd) {
  while (::fsync(fd) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

int FlushAndClose(int fd, int error) {
  if (error == 0) error = Fsync(fd);
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  return error;
}

// What a path that is not a regular file is, for a refusal.
const char* KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISFIFO(mode)) return "a FIFO";
  return "not a file";
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A name beside `path` that no other run takes: this process's and the
// attempt's number.
std::string OwnNameBeside(const std::string& path, int attempt) {
  return path + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
}

// Removes the names OwnNameBeside gave beside `path` in runs that are no
// more (no process has the number): a run killed between the link and the
// rename of PutReplacementInPlace leaves one, which nobody else removes. A
// run that lives (this one, or another writing the same path) keeps its own.
void RemoveLeftoversBeside(const std::string& path) {
  const std::string folder = FolderOf(path);
  const size_t slash = path.rfind('/');
  const std::string start = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".";
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> gone;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.size() <= start.size() + 6 || name.compare(0, start.size(), start) != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0)
      continue;
    // PID-N between the two.
    const std::string middle = name.substr(start.size(), name.size() - start.size() - 4);
    const size_t dash = middle.find('-');
    if (dash == 0 || dash == std::string::npos || dash + 1 == middle.size() || dash > 9 ||
        middle.find_first_not_of("0123456789-") != std::string::npos || middle.find('-', dash + 1) != std::string::npos)
      continue;
    const pid_t pid = static_cast<pid_t>(std::stol(middle.substr(0, dash)));
    if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    gone.push_back(folder + "/" + name);
  }
  ::closedir(listing);
  for (const std::string& name : gone) {
    struct stat info;
    if (::lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(name.c_str());
  }
}

// A new file of this run's own for the bytes that are to replace `path`:
// unnamed in the path's folder (O_TMPFILE), so that no other run writing
// the same path can take it or remove it, and a run killed halfway leaves
// nothing behind; where the file system has no unnamed files, a new name of
// its own beside the path (`named`). -1 with errno when neither can be made.
int OpenReplacement(const std::string& path, std::string& named) {
  named.clear();
  RemoveLeftoversBeside(path);
  int fd = OpenRetrying(FolderOf(path).c_str(), O_TMPFILE | O_RDWR, 0666);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    named = OwnNameBeside(path, attempt);
    fd = OpenRetrying(named.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) named.clear();
  return fd;
}

// Flushes and closes the replacement, then renames it over `path`: 0, or
// the errno of the step that failed, the path then as it was and the
// replacement gone. An unnamed file gets a name of its own beside the path
// for the moment of the rename.
int PutReplacementInPlace(int fd, std::string named, const std::string& path, int error) {
  if (error == 0) error = Fsync(fd);
  // The name it gets for the rename, removed if a signal ends the run first.
  RemovedIfEnded linked;
  if (error == 0 && named.empty()) {
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
      named = OwnNameBeside(path, attempt);
      if (::linkat(AT_FDCWD, self, AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        linked.Mark(named);
        break;
      }
      error = errno;
      named.clear();
      if (error != EEXIST) break;
    }
    if (!named.empty()) error = 0;
  }
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error == 0 && std::rename(named.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0 && !named.empty()) ::unlink(named.c_str());
  return error;
}

bool IsTerminal(const std::string& path) {
  int fd = OpenRetrying(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  bool terminal = ::isatty(fd) == 1;
  ::close(fd);
  return terminal;
}

}  // namespace

int ReadWholeFile(const std::string& path, std::string& bytes) {
  int fd = OpenRetrying(path.c_str(), O_RDONLY);
  if (fd < 0) return errno;
  bytes.clear();
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      return error;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return 0;
}

std::string ReadInputFile(const std::string& path, size_t most, std::string& bytes) {
  bytes.clear();
  // O_NONBLOCK: a FIFO opens at once, writer or not, and is then refused.
  int fd = OpenRetrying(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::strerror(errno);
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    int error = errno;
    ::close(fd);
    return std::strerror(error);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::string("it is ") + KindOf(info.st_mode) + ", not a regular file";
  }
  // One byte past the bound tells a file of exactly `most` bytes from a longer one.
  std::string why;
  char buffer[65536];
  while (why.empty()) {
    const size_t room = most + 1 - bytes.size();
    ssize_t n = ::read(fd, buffer, room < sizeof buffer ? room : sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) why = std::strerror(errno);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    if (bytes.size() > most) why = "it is longer than " + std::to_string(most) + " bytes";
  }
  ::close(fd);
  if (!why.empty()) bytes.clear();
  return why;
}

int CreateNewFile(const char* name) {
  if (::unlink(name) != 0 && errno != ENOENT) return -1;
  return OpenRetrying(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
}

int FlushFolder(const std::string& folder) {
  int fd = OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return errno;
  int error = Fsync(fd);
  ::close(fd);
  return error;
}

int FlushFolderOf(const std::string& path) { return FlushFolder(FolderOf(path)); }

int RenameDurably(const char* from, const char* to) {
  if (std::rename(from, to) != 0) return errno;
  return FlushFolderOf(to);
}

int ReplaceFile(const std::string& path, const std::string& temporary, std::string_view bytes) {
  int fd = CreateNewFile(temporary.c_str());
  if (fd < 0) return errno;
  int error = FlushAndClose(fd, WriteAll(fd, bytes));
  if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return error;
  }
  // The new file is in place now, so a folder that cannot be flushed (one
  // that may be written but not read) is no failure to report: saying the
  // old file was kept would be untrue.
  FlushFolderOf(path);
  return 0;
}

namespace {

// ReplaceFile through a replacement of this run's own (OpenReplacement).
int ReplaceWithOwnFile(const std::string& path, std::string_view bytes) {
  std::string named;
  int fd = OpenReplacement(path, named);
  if (fd < 0) return errno;
  RemovedIfEnded removed;
  if (!named.empty()) removed.Mark(named);
  int error = PutReplacementInPlace(fd, named, path, WriteAll(fd, bytes));
  if (error == 0) FlushFolderOf(path);  // as ReplaceFile
  return error;
}

}  // namespace

int WriteBefore(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  // A reader that has gone must give EPIPE, not end the program.
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &saved);
  int error = 0;
  while (!bytes.empty() && error == 0) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno != EAGAIN) {
      error = n == 0 ? EIO : errno;
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (EndRequested()) error = ECANCELED;
    else if (left.count() <= 0) error = ETIMEDOUT;
    if (error != 0) break;
    pollfd fds[2] = {{fd, POLLOUT, 0}, {EndRequestFd(), POLLIN, 0}};
    ::poll(fds, EndRequestFd() >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left.count() + 1, 1000000)));
  }
  ::sigaction(SIGPIPE, &saved, nullptr);
  return error;
}

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

std::string WriteErrorText(int error) {
  if (error == ETIMEDOUT) return "it took no more within the time limit";
  if (error == ECANCELED) return "stopped, as the program is ending";
  return std::strerror(error);
}

std::string WriteOutputFile(const std::string& path, std::string_view bytes,
                            std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (!deadline) {
    Output out;
    if (std::string why = OpenOutput(path, out); !why.empty()) return why;
    WriteOutput(out, bytes);
    return FinishOutput(out);
  }
  if (path == "-") {
    int error = WriteAll(STDOUT_FILENO, bytes);
    return error == 0 ? "" : std::strerror(error);
  }
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) return std::strerror(errno);
  } else if (S_ISFIFO(info.st_mode) || (S_ISCHR(info.st_mode) && IsTerminal(path))) {
    // Without waiting, a FIFO no program reads cannot be opened (ENXIO).
    int fd = OpenRetrying(path.c_str(), O_WRONLY | O_NOCTTY | (deadline ? O_NONBLOCK : 0));
    if (fd < 0 && errno == ENXIO) return "no program reads from it";
    if (fd < 0) return std::strerror(errno);
    int error = deadline ? WriteBefore(fd, bytes, *deadline) : WriteAll(fd, bytes);
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    return error == 0 ? "" : WriteErrorText(error);
  } else if (!S_ISREG(info.st_mode)) {
    return std::string("it is ") + KindOf(info.st_mode) +
           ", not a regular file; name a regular file, a FIFO, a terminal or - for standard output";
  }
  int error = ReplaceWithOwnFile(path, bytes);
  return error == 0 ? "" : std::strerror(error);
}

namespace {

// Opens a FIFO for writing once a program has opened it for reading, or
// gives up at the deadline or when the end is requested: a FIFO without a
// reader cannot be opened without waiting (ENXIO), so it is tried again
// every few milliseconds.
std::string OpenFifoBefore(const std::string& path, std::chrono::steady_clock::time_point deadline, int& fd) {
  for (;;) {
    fd = OpenRetrying(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) return "";
    if (errno != ENXIO) return std::strerror(errno);
    if (EndRequested()) return WriteErrorText(ECANCELED);
    if (std::chrono::steady_clock::now() >= deadline) return "no program opened it for reading within the time limit";
    pollfd end = {EndRequestFd(), POLLIN, 0};
    ::poll(&end, EndRequestFd() >= 0 ? 1 : 0, 20);
  }
}

}  // namespace

std::string OpenOutput(const std::string& path, Output& out, std::chrono::milliseconds fifoWait) {
  out = Output{};
  out.path = path;
  if (path == "-") {
    out.fd = STDOUT_FILENO;
    out.standard = true;
    return "";
  }
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) return std::strerror(errno);
  } else if (S_ISFIFO(info.st_mode) && fifoWait.count() > 0) {
    out.fifoWait = fifoWait;
    return OpenFifoBefore(path, std::chrono::steady_clock::now() + fifoWait, out.fd);
  } else if (S_ISFIFO(info.st_mode) || (S_ISCHR(info.st_mode) && IsTerminal(path))) {
    out.fd = OpenRetrying(path.c_str(), O_WRONLY | O_NOCTTY);
    return out.fd < 0 ? std::strerror(errno) : "";
  } else if (!S_ISREG(info.st_mode)) {
    return std::string("it is ") + KindOf(info.st_mode) +
           ", not a regular file; name a regular file, a FIFO, a terminal or - for standard output";
  }
  out.fd = OpenReplacement(path, out.temporary);
  if (out.fd < 0) return std::strerror(errno);
  if (!out.temporary.empty()) out.named.Mark(out.temporary);
  out.replacing = true;
  return "";
}

int WriteOutput(Output& out, std::string_view bytes) {
  if (out.error != 0) return out.error;
  if (out.fd < 0)
    out.error = EBADF;
  else if (out.fifoWait.count() > 0)
    out.error = WriteBefore(out.fd, bytes, std::chrono::steady_clock::now() + out.fifoWait);
  else
    out.error = WriteAll(out.fd, bytes);
  return out.error;
}

std::string FinishOutput(Output& out) {
  int error = out.error;
  if (out.standard) {
    out.fd = -1;
    return error == 0 ? "" : std::strerror(error);
  }
  if (!out.replacing) {
    if (out.fd >= 0 && ::close(out.fd) != 0 && error == 0 && errno != EINTR) error = errno;
    out.fd = -1;
    return error == 0 ? "" : WriteErrorText(error);
  }
  error = PutReplacementInPlace(out.fd, out.temporary, out.path, error);
  out.fd = -1;
  out.replacing = false;
  out.temporary.clear();
  out.named.Keep();
  if (error != 0) return std::strerror(error);
  // In place now: a folder that cannot be flushed is no failure to report
  // (as ReplaceFile).
  FlushFolderOf(out.path);
  return "";
}

void AbandonOutput(Output& out) {
  if (out.fd >= 0 && !out.standard) ::close(out.fd);
  out.fd = -1;
  if (!out.temporary.empty()) ::unlink(out.temporary.c_str());
  out.replacing = false;
  out.temporary.clear();
  out.named.Keep();
}

int CopyFileFlushed(const std::string& from, const std::string& to) {
  int in = OpenRetrying(from.c_str(), O_RDONLY);
  if (in < 0) return errno;
  int error = CopyOpenFile(in, to, true);
  ::close(in);
  return error;
}

int CopyOpenFile(int from, const std::string& to, bool flush, const std::function<void(int64_t copied)>& copied) {
  int out = OpenRetrying(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (out < 0) return errno;
  int error = 0;
  char buffer[1 << 16];
  for (off_t at = 0; error == 0;) {
    ssize_t n = ::pread(from, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    at += n;
    error = WriteAll(out, std::string_view(buffer, static_cast<size_t>(n)));
    if (copied) copied(at);
  }
  if (flush) {
    error = FlushAndClose(out, error);
  } else if (::close(out) != 0 && error == 0 && errno != EINTR) {
    error = errno;
  }
  if (error != 0) ::unlink(to.c_str());
  return error;
}

namespace {

constexpr off_t kChangeLockByte = off_t{1} << 62;

off_t MarkByte(Mark mark) {
  switch (mark) {
    case Mark::Reader: return kChangeLockByte + 1;
    case Mark::Waiter: return kChangeLockByte + 2;
    case Mark::ChangeWaiter: break;
  }
  return kChangeLockByte + 3;
}

// Whether another open file description holds a lock on the byte that
// conflicts with one held alone.
bool HeldElsewhere(int fd, off_t at) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = at;
  lock.l_len = 1;
  while (::fcntl(fd, F_OFD_GETLK, &lock) != 0)
    if (errno != EINTR) return false;
  return lock.l_type != F_UNLCK;
}

int LockByte(int fd, off_t at, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = at;
  lock.l_len = 1;
  while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno == EINTR) continue;
    return errno == EACCES ? EAGAIN : errno;
  }
  return 0;
}

}  // namespace

int SetMark(int fd, Mark mark) { return LockByte(fd, MarkByte(mark), F_RDLCK); }

int ClearMark(int fd, Mark mark) { return LockByte(fd, MarkByte(mark), F_UNLCK); }

bool Marked(int fd, Mark mark) { return HeldElsewhere(fd, MarkByte(mark)); }

bool ChangesLockedElsewhere(int fd) { return HeldElsewhere(fd, kChangeLockByte); }

int LockChanges(int fd, ChangeLock mode) {
  struct flock lock {};
  lock.l_type = mode == ChangeLock::Alone ? F_WRLCK : mode == ChangeLock::Shared ? F_RDLCK : F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kChangeLockByte;
  lock.l_len = 1;
  const int command = mode == ChangeLock::Alone ? F_OFD_SETLKW : F_OFD_SETLK;
  while (::fcntl(fd, command, &lock) != 0) {
    if (errno == EINTR) continue;
    return errno == EACCES ? EAGAIN : errno;
  }
  return 0;
}

}  // namespace os
