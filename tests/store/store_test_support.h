// What the record store's tests share: an in-memory file layer that can
// fail a chosen call or lose what was not flushed, a stop display that
// records the fatal stop, and small records keyed like estimates.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"
#include "store/store_hooks.h"

namespace storetest {

// What a power loss leaves of the writes that were not flushed: all of them
// dropped, or each one at random dropped, kept, or torn at a 512-byte
// boundary of the file (kept up to the boundary, lost after it).
enum class PowerLoss { DropAll, DropKeepOrTear };

// Files in memory. Reads see every write at once; a file's durable image
// changes only when it is flushed, and LoseUnflushedWrites puts every file
// back to its durable image plus what the power loss leaves of the writes
// since. Create, CreateNew, Remove and Rename are durable at once. A write
// past the cache (WriteDirect, of whole aligned blocks) is a write like any
// other, at its offset, durable only once flushed. Mapped reads copy the
// file's bytes; a file's identity is its serial number (one per file made,
// kept by a rename), its length and the time of its last change on the
// layer's own clock (nanoseconds), which a write or a power loss moves on by
// a microsecond, and a file put in place or changed from outside (Put,
// Bytes, which may change it, a copy of the folder) by a minute: such things
// come after a run's own writes, as they do on a disk.
class MemoryFiles final : public store::FileLayer {
 public:
  int Open(const char* name, int32_t& handle) override;
  int Create(const char* name, int32_t& handle) override;
  int CreateNew(const char* name, int32_t& handle) override { return Create(name, handle); }
  int Remove(const char* name) override;
  int Position(int32_t handle, int64_t offset) override;
  int Read(int32_t handle, void* buffer, int32_t size, int32_t& transferred) override;
  int Write(int32_t handle, const void* buffer, int32_t size, int32_t& transferred) override;
  int Length(int32_t handle, int64_t& length) override;
  int Flush(int32_t handle) override;
  int Close(int32_t handle) override;
  int Rename(const char* from, const char* to) override;
  int RenameNew(const char* from, const char* to) override;
  int ReadMapped(int32_t handle, int64_t offset, int32_t size, void* into) override;
  int WriteDirect(int32_t handle, int64_t offset, const void* bytes, int32_t size) override;
  int Identify(int32_t handle, store::FileIdentity& identity, bool settled) override;

  bool Exists(const std::string& name) const { return files_.count(name) != 0; }
  std::vector<uint8_t>& Bytes(const std::string& name) {
    File& file = files_.at(name);
    file.version = Tick(kOutsideComesLater);
    return file.current;
  }
  // The file's bytes for a look at them: changes nothing.
  const std::vector<uint8_t>& Read(const std::string& name) const { return files_.at(name).current; }
  void Put(const std::string& name, std::vector<uint8_t> bytes);
  void LoseUnflushedWrites(std::mt19937& random, PowerLoss loss = PowerLoss::DropKeepOrTear);
  // Every file becomes another file with the same bytes, as a copy of the
  // folder (cp -a, rsync -a, a move to another disk) makes new inodes.
  void CopyAsNewFiles();
  int OpenHandles() const { return static_cast<int>(open_.size()); }

 private:
  struct Pending {
    int64_t offset;
    std::vector<uint8_t> bytes;
  };
  struct File {
    std::vector<uint8_t> current, durable;
    std::vector<Pending> pending;
    uint64_t serial = 0;
    int64_t version = 0;  // when it last changed, on the layer's clock
  };
  struct OpenFile {
    std::string name;
    int64_t position = 0;
  };
  OpenFile* Find(int32_t handle);
  void WriteAt(File& file, int64_t offset, const uint8_t* bytes, int32_t size);
  std::map<std::string, File> files_;
  std::map<int32_t, OpenFile> open_;
  int32_t nextHandle_ = 1;
  uint64_t nextSerial_ = 1;
  static constexpr int64_t kWriteTakes = 1000;
  static constexpr int64_t kOutsideComesLater = int64_t{60} * 1000 * 1000 * 1000;
  int64_t Tick(int64_t step) { return clock_ += step; }
  int64_t clock_ = 0;
};

// A call of the file layer, as the fault plan sees it.
struct Call {
  // A mapped read is a Read of its range.
  enum Kind {
    Open, OpenForReading, Create, CreateNew, Remove, Position, Read, Write, Length, Flush, Close, Rename, Identify
  } kind;
  std::string name;      // the file the call is about
  int64_t position = 0;  // for Read and Write: where the transfer starts
  int32_t size = 0;      // and how many bytes
};

struct SimulatedCrash {};

// Passes calls on to another layer, counting them, and fails the ones the
// plan picks: the Nth call, every call from the Nth on, or any call a
// predicate picks; or stops the program dead (SimulatedCrash) at the Nth.
class FaultyFiles final : public store::FileLayer {
 public:
  enum class Mode { None, FailOnce, FailFromThenOn, CrashAt };
  explicit FaultyFiles(store::FileLayer& inner) : inner_(inner) {}

  void Plan(Mode mode, int64_t n) {
    mode_ = mode;
    n_ = n;
  }
  std::function<bool(const Call&)> failIf;
  // Sees each read-ahead hint (as a Read of its range), which is passed on
  // and never counted as a call.
  std::function<void(const Call&)> onHint;
  int64_t calls() const { return calls_; }

  int Open(const char* name, int32_t& handle) override;
  int OpenForReading(const char* name, int32_t& handle) override;
  int Create(const char* name, int32_t& handle) override;
  int CreateNew(const char* name, int32_t& handle) override;
  int Remove(const char* name) override;
  int Position(int32_t handle, int64_t offset) override;
  int Read(int32_t handle, void* buffer, int32_t size, int32_t& transferred) override;
  int Write(int32_t handle, const void* buffer, int32_t size, int32_t& transferred) override;
  int Length(int32_t handle, int64_t& length) override;
  int Flush(int32_t handle) override;
  int Close(int32_t handle) override;
  int Rename(const char* from, const char* to) override;
  int RenameNew(const char* from, const char* to) override;
  int ReadMapped(int32_t handle, int64_t offset, int32_t size, void* into) override;
  void WillRead(int32_t handle, int64_t offset, int32_t size) override;
  // A Write of its range as the plan sees it.
  int WriteDirect(int32_t handle, int64_t offset, const void* bytes, int32_t size) override;
  int Identify(int32_t handle, store::FileIdentity& identity, bool settled) override;

 private:
  bool Fails(const Call& call);
  // A call that opens or makes a file: failed by the plan, or passed on.
  int Made(const Call& call, int32_t& handle, const std::function<int()>& make);
  store::FileLayer& inner_;
  Mode mode_ = Mode::None;
  int64_t n_ = 0;
  int64_t calls_ = 0;
  std::map<int32_t, std::pair<std::string, int64_t>> handles_;  // name, position
};

// The fatal stop as the tests see it: every call of the stop display in
// order, with what the window was given. EndProgram throws StoreStopped.
struct StopRecord {
  std::vector<std::string> calls;  // "tone", "window", "hook", "end"
  int errorNumber = 0;
  std::string message, closingLine;
  int exitCode = -1;
};
StopRecord& Stops();
// Installs the recording display; its clock reads 9:05:07 on 3/4/2024.
void RecordStops();
// A stop hook that only records that it ran.
void RecordingHook();

// Test records: the first 4 bytes 0, the key at byte 4 as a length byte and
// up to 80 characters (as in an estimate), a version number at byte 88,
// and bytes after that filled from the version.
std::vector<uint8_t> MakeRecord(int size, std::string_view key, uint32_t version);
// The tests' keys in order: "K000", "K001", ...
std::string KeyNo(int i);
uint32_t VersionOf(const uint8_t* record);
void RecordKey(const uint8_t* record, store::Key& key);

// Every key and version the data set holds, walking forwards with TANext
// from no position. A record that is not exactly MakeRecord(its key, its
// version), byte for byte, shows as kNotWhole.
constexpr uint32_t kNotWhole = 0xFFFFFFFF;
std::map<std::string, uint32_t> ReadAll(store::DataSet& set, int recSize);

// A file's whole contents, read from the current directory.
std::string FileBytes(const std::string& name);
int32_t Int32At(const std::string& bytes, size_t offset);

}  // namespace storetest
