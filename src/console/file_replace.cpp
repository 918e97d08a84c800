/*
 * Puts new file contents in place durably with POSIX calls. ReplaceFileWith drives the rest:
 * CreateNewFile yields a fresh descriptor, WriteAll fills it, and after the flush and close
 * RenameDurably swaps the names and calls FlushFolderOf. Failures travel as errno values, which
 * are saved before a later call can overwrite them.
 */
#include "console/file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace console {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take fewer bytes than asked; the rest goes in the next round.
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A zero return need not set errno; left alone, the caller could read 0 as success.
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

int FlushFolderOf(const char* path) {
  char dir[4096];
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    std::strcpy(dir, ".");
  } else {
    size_t n = static_cast<size_t>(slash - path);
    if (n == 0) n = 1;  // a file in the root folder
    if (n >= sizeof dir) return ENAMETOOLONG;
    std::memcpy(dir, path, n);
    dir[n] = '\0';
  }
  int fd;
  do fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  int error = 0;
  while (::fsync(fd) != 0) {
    if (errno != EINTR) {
      error = errno;
      break;
    }
  }
  ::close(fd);
  return error;
}

int CreateNewFile(const char* name) {
  if (::unlink(name) != 0 && errno != ENOENT) return -1;
  int fd;
  do fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  return fd;
}

int RenameDurably(const char* from, const char* to) {
  if (std::rename(from, to) != 0) return errno;
  return FlushFolderOf(to);
}

int ReplaceFileWith(const char* target, const char* temporary, std::string_view bytes) {
  int fd = CreateNewFile(temporary);
  if (fd < 0) return errno;
  int error = 0;
  if (!WriteAll(fd, bytes)) error = errno;
  while (error == 0 && ::fsync(fd) != 0)
    if (errno != EINTR) error = errno;
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  // Only flushed contents are renamed into place; otherwise a power loss could leave the target's
  // name on incomplete data.
  if (error == 0) error = RenameDurably(temporary, target);
  // After a failed rename the temporary file is still there; after a
  // failed folder flush it is already the target and this does nothing.
  if (error != 0) ::unlink(temporary);
  return error;
}

}  // namespace console
