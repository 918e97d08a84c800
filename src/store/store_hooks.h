// What stands under the record store, and the hooks that put something
// else there: the file layer that all of the store's file I/O goes through
// (the system's files by default), the allocator of its start-up, the size
// at which its log checkpoints. The program itself uses none of the hooks;
// the tests, the benchmark and the fuzz targets do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace store {

// ------------------------------------------------------------ the file layer
//
// Every call gives a result code: 0 on success, otherwise a DOS / run-time
// code (Read gives 100 on failure, Write, Flush and Close 101; a short
// transfer is not an error of the call itself, it shows in `transferred`).
// Handles are positive; 0 is never a handle, so a descriptor that was never
// opened fails with 103. No call ever follows a symbolic link: a name that
// is a link fails to open or to be created, and CreateNew removes it and
// makes a real file.

// What tells one state of a file from any other state it had or will have:
// for the system's files their device, inode, birth, length and the times of
// the last change. Equal identities mean the same file, unchanged.
struct FileIdentity {
  int64_t length = 0;
  int64_t modified = 0;  // nanoseconds
  int64_t changed = 0;   // nanoseconds: the inode's change time
  int64_t born = 0;      // nanoseconds; 0 where the file system does not tell
  uint64_t serial = 0;   // the inode number
  uint64_t device = 0;
  // The same file (whatever was written to it since).
  bool SameFile(const FileIdentity& other) const {
    return serial == other.serial && device == other.device && born == other.born;
  }
  bool operator==(const FileIdentity&) const = default;
};

class FileLayer {
 public:
  virtual ~FileLayer() = default;
  virtual int Open(const char* name, int32_t& handle) = 0;    // existing file, read-write
  // An existing file for reading only (a write through the handle fails).
  // A layer without its own gives Open's handle.
  virtual int OpenForReading(const char* name, int32_t& handle) { return Open(name, handle); }
  virtual int Create(const char* name, int32_t& handle) = 0;  // created, or emptied, read-write
  // A new file for the store's own use (a temporary index, the log, a file
  // of set-aside records): whatever is there under the name is removed
  // first and the file is made exclusively, durably in its folder.
  virtual int CreateNew(const char* name, int32_t& handle) = 0;
  virtual int Remove(const char* name) = 0;                   // 2 when there is no such file
  virtual int Position(int32_t handle, int64_t offset) = 0;
  virtual int Read(int32_t handle, void* buffer, int32_t size, int32_t& transferred) = 0;
  virtual int Write(int32_t handle, const void* buffer, int32_t size, int32_t& transferred) = 0;
  virtual int Length(int32_t handle, int64_t& length) = 0;
  virtual int Flush(int32_t handle) = 0;                      // to the disk (fdatasync)
  virtual int Close(int32_t handle) = 0;
  // Replaces `to` by `from` in one step, durably.
  virtual int Rename(const char* from, const char* to) = 0;
  // Gives `from` the name `to` in one step, durably, only where nothing
  // stands under `to`: 80 ("File exists") when something does.
  virtual int RenameNew(const char* from, const char* to) = 0;
  // Reading without a system call: copies the `size` bytes of the file at
  // `offset` into `into`. 100 when the range is not all inside the file (a
  // file cut short by another process included); 1 ("Invalid DOS function
  // code") when the layer has no such access, and the caller reads instead.
  // The system layer copies from a memory map of the file.
  virtual int ReadMapped(int32_t /*handle*/, int64_t /*offset*/, int32_t /*size*/, void* /*into*/) { return 1; }
  // A hint that ReadMapped will soon be asked for these bytes (the next
  // record of a walk in key order): the system layer has the processor
  // fetch them from its mapping meanwhile. Never fails, never faults.
  virtual void WillRead(int32_t /*handle*/, int64_t /*offset*/, int32_t /*size*/) {}
  // Writing past the system's cache: `size` bytes (whole 4096-byte blocks
  // from memory aligned to 4096) at `offset` (a block boundary), handed to
  // the disk itself where the layer can, for a file that is flushed right
  // after (the log's batches): the flush then only has the disk's own cache
  // to empty, and the file keeps no cached copy of what it never reads. 1
  // ("Invalid DOS function code") when the layer has no such write, or not
  // for this file: the caller writes as ever. The system layer writes with
  // O_DIRECT.
  virtual int WriteDirect(int32_t /*handle*/, int64_t /*offset*/, const void* /*bytes*/, int32_t /*size*/) {
    return 1;
  }
  // The file's identity. With `settled` the call returns only once any later
  // change of the file would give it another identity (the system layer
  // waits, at most a clock tick, until the file system's clock has passed
  // the file's times); 1 when the layer cannot tell, or cannot settle.
  virtual int Identify(int32_t /*handle*/, FileIdentity& identity, bool /*settled*/) {
    identity = FileIdentity{};
    return 1;
  }
  // The change lock of the file open under `handle`: with `take`, held by
  // this handle alone, waiting for those who share it (readers copying the
  // data set); without, let go. Every change of a data set's files is made
  // under its data file's lock. A layer without other processes has none.
  virtual int LockChanges(int32_t /*handle*/, bool /*take*/) { return 0; }
  // The system's reason (errno) for the layer's last call, when it failed
  // in a system call; 0 otherwise.
  virtual int SystemError() const { return 0; }
};

// The layer over the operating system's files (the default).
FileLayer& SystemFileLayer();
// Another layer over the system's files with handles of its own; files it
// still has open are closed when it goes (tests use one each).
std::unique_ptr<FileLayer> NewSystemFileLayer();
// A layer over `inner` whose flushes do nothing (and succeed): for files
// flushed once when whole, or data sets made only to be read.
std::unique_ptr<FileLayer> NewUnflushedLayer(FileLayer& inner);
// Installs a file layer; nullptr puts the system layer back. Survives
// InitStore.
void SetFileLayer(FileLayer* layer);
FileLayer& CurrentFileLayer();

// ------------------------------------------------------------- other hooks

// The allocator InitStore uses (std::malloc by default); tests install one
// that fails to see the memory shortage stop. Survives InitStore.
using StoreAllocator = void* (*)(std::size_t size);
void SetStoreAllocator(StoreAllocator allocate);

// Where a log checkpoints (bytes); tests make it small. Survives InitStore.
constexpr int64_t kDefaultLogCapacity = 16 * 1024 * 1024;
void SetLogCapacity(int64_t bytes);
int64_t LogCapacity();

}  // namespace store
