// The file layer over the operating system: POSIX files, read and written
// at an explicit position, flushed with fdatasync, never opened through a
// symbolic link.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "console/files.h"
#include "store/store.h"

namespace store {

int DosErrorCode(int errnoValue, int fallback) {
  switch (errnoValue) {
    case ENOENT: return 2;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return 3;
    case EMFILE: case ENFILE: return 4;
    case EACCES: case EPERM: case EROFS: case EISDIR: case ETXTBSY: return 5;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case EXDEV: return 17;
    case ENOSPC: case EDQUOT: case EFBIG: return 101;
    default: return fallback;
  }
}

namespace {

constexpr int kNotOpen = 103;      // "File not open"
constexpr int kBadHandle = 6;      // "Invalid file handle"
constexpr int kReadError = 100;
constexpr int kWriteError = 101;
constexpr int kTooManyFiles = 4;   // "Too many open files"

// A failed transfer, flush or close is a read or write error, except on a
// descriptor the system does not know.
int Failed(int fallback) { return errno == EBADF ? kBadHandle : fallback; }

// Handles are slot numbers 1..kSlots; a slot keeps the descriptor and the
// position the next transfer starts at. A fixed table: opening a file
// allocates nothing.
constexpr int kSlots = 64;

class SystemFiles final : public FileLayer {
 public:
  SystemFiles() = default;
  SystemFiles(const SystemFiles&) = delete;
  SystemFiles& operator=(const SystemFiles&) = delete;
  ~SystemFiles() override {
    for (Slot& slot : slots_)
      if (slot.fd >= 0) close(slot.fd);
  }

  int Open(const char* name, int32_t& handle) override {
    return OpenWith(name, O_RDWR | O_NOFOLLOW, handle, kReadError);
  }

  int OpenForReading(const char* name, int32_t& handle) override {
    return OpenWith(name, O_RDONLY | O_NOFOLLOW, handle, kReadError);
  }

  int Create(const char* name, int32_t& handle) override {
    int code = OpenWith(name, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, handle, kWriteError);
    return code != 0 ? code : FolderFlushed(name, handle);
  }

  int CreateNew(const char* name, int32_t& handle) override {
    handle = 0;
    int free = FreeSlot();
    if (free < 0) return kTooManyFiles;
    int fd = console::CreateNewFile(name);
    if (fd < 0) return DosErrorCode(errno, kWriteError);
    Take(free, fd, handle);
    return FolderFlushed(name, handle);
  }

  int Remove(const char* name) override {
    if (unlink(name) != 0) return DosErrorCode(errno, kWriteError);
    return 0;
  }

  int Position(int32_t handle, int64_t offset) override {
    Slot* slot = Find(handle);
    if (slot == nullptr) return handle == 0 ? kNotOpen : kBadHandle;
    if (offset < 0) return kReadError;
    slot->position = offset;
    return 0;
  }

  int Read(int32_t handle, void* buffer, int32_t size, int32_t& transferred) override {
    transferred = 0;
    Slot* slot = Find(handle);
    if (slot == nullptr) return handle == 0 ? kNotOpen : kBadHandle;
    auto* at = static_cast<char*>(buffer);
    while (transferred < size) {
      ssize_t n = pread(slot->fd, at + transferred, static_cast<size_t>(size - transferred),
                        static_cast<off_t>(slot->position));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Failed(kReadError);
      if (n == 0) break;  // end of file: a short read, not an error of the call
      transferred += static_cast<int32_t>(n);
      slot->position += n;
    }
    return 0;
  }

  int Write(int32_t handle, const void* buffer, int32_t size, int32_t& transferred) override {
    transferred = 0;
    Slot* slot = Find(handle);
    if (slot == nullptr) return handle == 0 ? kNotOpen : kBadHandle;
    const auto* at = static_cast<const char*>(buffer);
    while (transferred < size) {
      ssize_t n = pwrite(slot->fd, at + transferred, static_cast<size_t>(size - transferred),
                         static_cast<off_t>(slot->position));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n < 0 ? Failed(kWriteError) : kWriteError;
      transferred += static_cast<int32_t>(n);
      slot->position += n;
    }
    return 0;
  }

  int Length(int32_t handle, int64_t& length) override {
    length = 0;
    Slot* slot = Find(handle);
    if (slot == nullptr) return handle == 0 ? kNotOpen : kBadHandle;
    struct stat st;
    if (fstat(slot->fd, &st) != 0) return Failed(kReadError);
    length = st.st_size;
    return 0;
  }

  int Flush(int32_t handle) override {
    Slot* slot = Find(handle);
    if (slot == nullptr) return handle == 0 ? kNotOpen : kBadHandle;
    while (fdatasync(slot->fd) != 0) {
      if (errno != EINTR) return Failed(kWriteError);
    }
    return 0;
  }

  int Close(int32_t handle) override {
    Slot* slot = Find(handle);
    if (slot == nullptr) return handle == 0 ? kNotOpen : kBadHandle;
    int fd = slot->fd;
    slot->fd = -1;
    // close is not retried on EINTR: the descriptor is gone either way.
    if (close(fd) != 0 && errno != EINTR) return Failed(kWriteError);
    return 0;
  }

  int Rename(const char* from, const char* to) override {
    int error = console::RenameDurably(from, to);
    return error == 0 ? 0 : DosErrorCode(error, kWriteError);
  }

 private:
  struct Slot {
    int fd = -1;
    int64_t position = 0;
  };

  Slot* Find(int32_t handle) {
    if (handle < 1 || handle > kSlots) return nullptr;
    Slot* slot = &slots_[handle - 1];
    return slot->fd < 0 ? nullptr : slot;
  }

  int FreeSlot() const {
    for (int i = 0; i < kSlots; ++i)
      if (slots_[i].fd < 0) return i;
    return -1;
  }

  void Take(int slot, int fd, int32_t& handle) {
    slots_[slot].fd = fd;
    slots_[slot].position = 0;
    handle = slot + 1;
  }

  // A file just made reaches the disk with its folder; when that cannot be
  // flushed the file is closed again and the failure given.
  int FolderFlushed(const char* name, int32_t& handle) {
    if (console::FlushFolderOf(name) == 0) return 0;
    Close(handle);
    handle = 0;
    return kWriteError;
  }

  int OpenWith(const char* name, int flags, int32_t& handle, int fallback) {
    handle = 0;
    int free = FreeSlot();
    if (free < 0) return kTooManyFiles;
    int fd;
    do fd = open(name, flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return DosErrorCode(errno, fallback);
    Take(free, fd, handle);
    return 0;
  }

  Slot slots_[kSlots];
};

}  // namespace

FileLayer& SystemFileLayer() {
  static SystemFiles files;
  return files;
}

std::unique_ptr<FileLayer> NewSystemFileLayer() { return std::make_unique<SystemFiles>(); }

}  // namespace store
