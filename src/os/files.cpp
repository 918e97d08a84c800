// Whole files, durable replaces and copies.
#include "os/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
  return "not a file";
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

int FlushFolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return FlushFolder(".");
  return FlushFolder(slash == 0 ? "/" : path.substr(0, slash));
}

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

std::string WriteOutputFile(const std::string& path, std::string_view bytes) {
  if (path == "-") {
    int error = WriteAll(STDOUT_FILENO, bytes);
    return error == 0 ? "" : std::strerror(error);
  }
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) return std::strerror(errno);
  } else if (S_ISFIFO(info.st_mode) || (S_ISCHR(info.st_mode) && IsTerminal(path))) {
    int fd = OpenRetrying(path.c_str(), O_WRONLY | O_NOCTTY);
    if (fd < 0) return std::strerror(errno);
    int error = WriteAll(fd, bytes);
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    return error == 0 ? "" : std::strerror(error);
  } else if (!S_ISREG(info.st_mode)) {
    return std::string("it is ") + KindOf(info.st_mode) +
           ", not a regular file; name a regular file, a FIFO, a terminal or - for standard output";
  }
  int error = ReplaceFile(path, path + ".tmp", bytes);
  return error == 0 ? "" : std::strerror(error);
}

int CopyFileFlushed(const std::string& from, const std::string& to) {
  int in = OpenRetrying(from.c_str(), O_RDONLY);
  if (in < 0) return errno;
  int error = CopyOpenFile(in, to, true);
  ::close(in);
  return error;
}

int CopyOpenFile(int from, const std::string& to, bool flush) {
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
  }
  if (flush) {
    error = FlushAndClose(out, error);
  } else if (::close(out) != 0 && error == 0 && errno != EINTR) {
    error = errno;
  }
  if (error != 0) ::unlink(to.c_str());
  return error;
}

int LockChanges(int fd, ChangeLock mode) {
  struct flock lock {};
  lock.l_type = mode == ChangeLock::Alone ? F_WRLCK : mode == ChangeLock::Shared ? F_RDLCK : F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = off_t{1} << 62;
  lock.l_len = 1;
  const int command = mode == ChangeLock::Alone ? F_OFD_SETLKW : F_OFD_SETLK;
  while (::fcntl(fd, command, &lock) != 0) {
    if (errno == EINTR) continue;
    return errno == EACCES ? EAGAIN : errno;
  }
  return 0;
}

}  // namespace os
