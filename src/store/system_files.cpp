// The file layer over the operating system: POSIX files, read and written
// at an explicit position, flushed with fdatasync, never opened through a
// symbolic link, nor opened at all when they are not regular files; reads
// copied from a read-only shared mapping of the file, which sees every write
// through the same page cache.
//
// A file mapped here can be cut short by another process; touching a mapped
// page past its new end raises SIGBUS. Every copy from a mapping runs under
// a handler that turns that into a failed read of the copy (error 100), as
// any other read that finds the file shorter than it should be.
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "os/files.h"
#include "store/store.h"
#include "store/store_hooks.h"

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

// The copy from a mapping in progress on this thread, where SIGBUS jumps.
// Volatile and fenced: the compiler must not drop or move the stores around
// the copy, which it knows reads no global.
thread_local sigjmp_buf* volatile copyInProgress = nullptr;
struct sigaction busBefore;

void OnBusError(int signal, siginfo_t* info, void* context) {
  if (copyInProgress != nullptr) siglongjmp(*copyInProgress, 1);
  // Not a copy of ours: what was there before ours, or the default.
  if ((busBefore.sa_flags & SA_SIGINFO) != 0 && busBefore.sa_sigaction != nullptr) {
    busBefore.sa_sigaction(signal, info, context);
    return;
  }
  if (busBefore.sa_handler != SIG_DFL && busBefore.sa_handler != SIG_IGN && busBefore.sa_handler != nullptr) {
    busBefore.sa_handler(signal);
    return;
  }
  ::signal(SIGBUS, SIG_DFL);  // the fault comes again on return, and ends the program
}

void CatchBusErrors() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = &OnBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, &busBefore) == 0;
  }();
  (void)installed;
}

// memcpy from a mapping; false when the mapped file no longer reaches there.
// The signal mask is not saved: the handler runs with SA_NODEFER and an
// empty sa_mask, so the mask it jumps back with is the one the copy began
// with, and saving it would cost a system call on every copy.
bool CopyFromMap(void* to, const uint8_t* from, size_t size) {
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) {
    copyInProgress = nullptr;
    return false;
  }
  copyInProgress = &jump;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to, from, size);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  copyInProgress = nullptr;
  return true;
}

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
    for (Slot& slot : slots_) {
      Unmap(slot);
      CloseDirect(slot);
      if (slot.fd >= 0) close(slot.fd);
    }
  }

  int Open(const char* name, int32_t& handle) override {
    error_ = 0;
    return OpenWith(name, O_RDWR | O_NOFOLLOW, handle, kReadError);
  }

  int OpenForReading(const char* name, int32_t& handle) override {
    error_ = 0;
    return OpenWith(name, O_RDONLY | O_NOFOLLOW, handle, kReadError);
  }

  int Create(const char* name, int32_t& handle) override {
    error_ = 0;
    int code = OpenWith(name, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, handle, kWriteError);
    return code != 0 ? code : FolderFlushed(name, handle);
  }

  int CreateNew(const char* name, int32_t& handle) override {
    error_ = 0;
    handle = 0;
    int free = FreeSlot();
    if (free < 0) return kTooManyFiles;
    int fd = os::CreateNewFile(name);
    if (fd < 0) return System(DosErrorCode(errno, kWriteError));
    Take(free, fd, handle);
    return FolderFlushed(name, handle);
  }

  int Remove(const char* name) override {
    error_ = 0;
    if (unlink(name) != 0) return System(DosErrorCode(errno, kWriteError));
    return 0;
  }

  int Position(int32_t handle, int64_t offset) override {
    error_ = 0;
    Slot* slot = Find(handle);
    if (slot == nullptr) return handle == 0 ? kNotOpen : kBadHandle;
    if (offset < 0) return kReadError;
    slot->position = offset;
    return 0;
  }

  int Read(int32_t handle, void* buffer, int32_t size, int32_t& transferred) override {
    error_ = 0;
    transferred = 0;
    Slot* slot = Find(handle);
    if (slot == nullptr) return handle == 0 ? kNotOpen : kBadHandle;
    auto* at = static_cast<char*>(buffer);
    while (transferred < size) {
      ssize_t n = pread(slot->fd, at + transferred, static_cast<size_t>(size - transferred),
                        static_cast<off_t>(slot->position));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return System(Failed(kReadError));
      if (n == 0) break;  // end of file: a short read, not an error of the call
      transferred += static_cast<int32_t>(n);
      slot->position += n;
    }
    return 0;
  }

  int Write(int32_t handle, const void* buffer, int32_t size, int32_t& transferred) override {
    error_ = 0;
    transferred = 0;
    Slot* slot = Find(handle);
    if (slot == nullptr) return handle == 0 ? kNotOpen : kBadHandle;
    const auto* at = static_cast<const char*>(buffer);
    while (transferred < size) {
      ssize_t n = pwrite(slot->fd, at + transferred, static_cast<size_t>(size - transferred),
                         static_cast<off_t>(slot->position));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n < 0 ? System(Failed(kWriteError)) : kWriteError;
      transferred += static_cast<int32_t>(n);
      slot->position += n;
      if (slot->position > slot->length) slot->length = slot->position;
    }
    return 0;
  }

  int Length(int32_t handle, int64_t& length) override {
    error_ = 0;
    length = 0;
    Slot* slot = Find(handle);
    if (slot == nullptr) return handle == 0 ? kNotOpen : kBadHandle;
    struct stat st;
    if (fstat(slot->fd, &st) != 0) return System(Failed(kReadError));
    length = st.st_size;
    slot->length = st.st_size;
    return 0;
  }

  int Flush(int32_t handle) override {
    error_ = 0;
    Slot* slot = Find(handle);
    if (slot == nullptr) return handle == 0 ? kNotOpen : kBadHandle;
    while (fdatasync(slot->fd) != 0) {
      if (errno != EINTR) return System(Failed(kWriteError));
    }
    return 0;
  }

  int Close(int32_t handle) override {
    error_ = 0;
    Slot* slot = Find(handle);
    if (slot == nullptr) return handle == 0 ? kNotOpen : kBadHandle;
    Unmap(*slot);
    CloseDirect(*slot);
    int fd = slot->fd;
    slot->fd = -1;
    // close is not retried on EINTR: the descriptor is gone either way.
    if (close(fd) != 0 && errno != EINTR) return System(Failed(kWriteError));
    return 0;
  }

  int Rename(const char* from, const char* to) override {
    error_ = os::RenameDurably(from, to);
    return error_ == 0 ? 0 : DosErrorCode(error_, kWriteError);
  }

  int RenameNew(const char* from, const char* to) override {
    error_ = 0;
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) return kExists;
      if (errno != EINVAL && errno != ENOSYS) return System(DosErrorCode(errno, kWriteError));
      // A file system without it: a second name, never over one that
      // stands, then the first one removed.
      if (link(from, to) != 0) return errno == EEXIST ? kExists : System(DosErrorCode(errno, kWriteError));
      if (unlink(from) != 0) return System(DosErrorCode(errno, kWriteError));
    }
    error_ = os::FlushFolderOf(to);
    return error_ == 0 ? 0 : DosErrorCode(error_, kWriteError);
  }

  int ReadMapped(int32_t handle, int64_t offset, int32_t size, void* into) override {
    error_ = 0;
    Slot* slot = Find(handle);
    if (slot == nullptr) return handle == 0 ? kNotOpen : kBadHandle;
    if (offset < 0 || size < 0) return kReadError;
    const int64_t end = offset + size;
    if (end > slot->length) {
      // Another descriptor may have made the file longer.
      struct stat st;
      if (fstat(slot->fd, &st) != 0) return System(Failed(kReadError));
      slot->length = st.st_size;
      if (end > slot->length) return kReadError;
    }
    if (end > slot->mapped && !Map(*slot, end)) return kNoView;
    if (!CopyFromMap(into, slot->map + offset, static_cast<size_t>(size))) {
      // Cut short since: what it holds now is what the next reads go by.
      slot->length = 0;
      error_ = EIO;
      return kReadError;
    }
    return 0;
  }

  int WriteDirect(int32_t handle, int64_t offset, const void* bytes, int32_t size) override {
    error_ = 0;
    Slot* slot = Find(handle);
    if (slot == nullptr) return handle == 0 ? kNotOpen : kBadHandle;
    if (offset < 0 || size < 0 || offset % kDirectGrain != 0 || size % kDirectGrain != 0 ||
        reinterpret_cast<uintptr_t>(bytes) % kDirectGrain != 0 || !OpenDirect(*slot))
      return kNoView;
    const auto* at = static_cast<const char*>(bytes);
    int32_t done = 0;
    while (done < size) {
      ssize_t n = pwrite(slot->direct, at + done, static_cast<size_t>(size - done), static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EINVAL && done == 0) {
        // The file system refuses such writes after all (or not with this
        // alignment): from now on the file is written as any other.
        CloseDirect(*slot);
        slot->noDirect = true;
        return kNoView;
      }
      if (n <= 0) return n < 0 ? System(Failed(kWriteError)) : kWriteError;
      done += static_cast<int32_t>(n);
    }
    if (offset + size > slot->length) slot->length = offset + size;
    return 0;
  }

  void WillRead(int32_t handle, int64_t offset, int32_t size) override {
    Slot* slot = Find(handle);
    // Only inside what is mapped and was inside the file when last looked
    // at; a prefetch never faults, even on a page the file no longer has.
    if (slot == nullptr || offset < 0 || size <= 0 || offset + size > slot->mapped || offset + size > slot->length)
      return;
    const uint8_t* from = slot->map + offset;
    for (int32_t at = 0; at < size; at += 64) __builtin_prefetch(from + at);
    __builtin_prefetch(from + size - 1);
  }

  int Identify(int32_t handle, FileIdentity& identity, bool settled) override {
    error_ = 0;
    identity = FileIdentity{};
    Slot* slot = Find(handle);
    if (slot == nullptr) return handle == 0 ? kNotOpen : kBadHandle;
    struct statx sx;
    if (statx(slot->fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
      return System(Failed(kReadError));
    auto ns = [](const struct statx_timestamp& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
    identity.length = static_cast<int64_t>(sx.stx_size);
    identity.modified = ns(sx.stx_mtime);
    identity.changed = ns(sx.stx_ctime);
    identity.born = (sx.stx_mask & STATX_BTIME) != 0 ? ns(sx.stx_btime) : 0;
    identity.serial = sx.stx_ino;
    identity.device = uint64_t{sx.stx_dev_major} << 32 | sx.stx_dev_minor;
    if (!settled) return 0;
    // A write stamps the file with the file system's clock, which moves in
    // ticks: once that clock has passed both times, any later change gives
    // the file new ones. At most a tick or two; a clock that will not pass
    // them (set back) leaves the identity unsettled.
    const int64_t latest = identity.modified > identity.changed ? identity.modified : identity.changed;
    for (int waited = 0; waited < 100; ++waited) {
      struct timespec now;
      clock_gettime(CLOCK_REALTIME_COARSE, &now);
      if (int64_t{now.tv_sec} * 1000000000 + now.tv_nsec > latest) return 0;
      struct timespec pause {0, 500000};
      nanosleep(&pause, nullptr);
    }
    return kNoView;
  }

  int LockChanges(int32_t handle, bool take) override {
    error_ = 0;
    Slot* slot = Find(handle);
    if (slot == nullptr) return handle == 0 ? kNotOpen : kBadHandle;
    error_ = os::LockChanges(slot->fd, take ? os::ChangeLock::Alone : os::ChangeLock::Free);
    return error_ == 0 ? 0 : DosErrorCode(error_, kWriteError);
  }

  int SystemError() const override { return error_; }

 private:
  static constexpr int kNoView = 1;  // "Invalid DOS function code": not offered
  static constexpr int64_t kDirectGrain = 4096;
  static constexpr int kExists = 80; // "File exists"

  // A failed system call's code, its errno kept for SystemError.
  int System(int code) {
    error_ = errno;
    return code;
  }

  struct Slot {
    int fd = -1;
    int direct = -1;                 // the same file opened again with O_DIRECT, once asked for
    bool noDirect = false;           // it cannot be: no direct writes
    int64_t position = 0;
    int64_t length = 0;              // as far as this layer knows: fstat, and its own writes
    const uint8_t* map = nullptr;    // a read-only shared mapping of the first `mapped` bytes
    int64_t mapped = 0;
    bool noMap = false;              // the file cannot be mapped: no views
  };

  // Maps at least `end` bytes, with room to grow: the mapping reaches past
  // the end of the file (never touched there), so that appends seldom need
  // a new one. Address space only; pages come in as they are read.
  bool Map(Slot& slot, int64_t end) {
    if (slot.noMap) return false;
    CatchBusErrors();
    constexpr int64_t kGrain = 64 * 1024 * 1024;
    int64_t size = (end + end / 2 + kGrain - 1) / kGrain * kGrain;
    Unmap(slot);
    void* at = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, slot.fd, 0);
    if (at == MAP_FAILED) {
      slot.noMap = true;
      return false;
    }
    slot.map = static_cast<const uint8_t*>(at);
    slot.mapped = size;
    return true;
  }

  // Direct writes go through a second descriptor of the same open file
  // (opened through /proc, so never another file under the same name),
  // made at the first one; a file system or a system without them gives
  // none, and the file is written as ever.
  static bool OpenDirect(Slot& slot) {
    if (slot.direct >= 0) return true;
    if (slot.noDirect) return false;
    // Never a way to write a file opened only for reading.
    const int flags = fcntl(slot.fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
      slot.noDirect = true;
      return false;
    }
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", slot.fd);
    do slot.direct = open(path, O_WRONLY | O_DIRECT | O_CLOEXEC);
    while (slot.direct < 0 && errno == EINTR);
    if (slot.direct < 0) slot.noDirect = true;
    return slot.direct >= 0;
  }

  static void CloseDirect(Slot& slot) {
    if (slot.direct >= 0) close(slot.direct);
    slot.direct = -1;
  }

  static void Unmap(Slot& slot) {
    if (slot.map != nullptr) munmap(const_cast<uint8_t*>(slot.map), static_cast<size_t>(slot.mapped));
    slot.map = nullptr;
    slot.mapped = 0;
  }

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
    Slot& taken = slots_[slot];
    taken = Slot{};
    taken.fd = fd;
    struct stat st;
    taken.length = fstat(fd, &st) == 0 ? st.st_size : 0;
    handle = slot + 1;
  }

  // A file just made reaches the disk with its folder; when that cannot be
  // flushed the file is closed again and the failure given.
  int FolderFlushed(const char* name, int32_t& handle) {
    int error = os::FlushFolderOf(name);
    if (error == 0) return 0;
    Close(handle);
    handle = 0;
    error_ = error;
    return kWriteError;
  }

  // Opens only regular files: a folder, a FIFO or a device under the name
  // is refused as "File access denied" (without waiting for a FIFO's other
  // end).
  int OpenWith(const char* name, int flags, int32_t& handle, int fallback) {
    handle = 0;
    int free = FreeSlot();
    if (free < 0) return kTooManyFiles;
    int fd;
    do fd = open(name, flags | O_CLOEXEC | O_NONBLOCK, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return System(DosErrorCode(errno, fallback));
    struct stat st {};
    if (fstat(fd, &st) != 0) {
      int code = System(DosErrorCode(errno, fallback));
      close(fd);
      return code;
    }
    if (!S_ISREG(st.st_mode)) {
      error_ = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      close(fd);
      return kAccessDenied;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    Take(free, fd, handle);
    return 0;
  }

  static constexpr int kAccessDenied = 5;
  int error_ = 0;
  Slot slots_[kSlots];
};

}  // namespace

FileLayer& SystemFileLayer() {
  static SystemFiles files;
  return files;
}

std::unique_ptr<FileLayer> NewSystemFileLayer() { return std::make_unique<SystemFiles>(); }

}  // namespace store
