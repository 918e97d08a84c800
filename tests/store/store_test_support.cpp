#include "store_test_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace storetest {

// ------------------------------------------------------------ MemoryFiles

MemoryFiles::OpenFile* MemoryFiles::Find(int32_t handle) {
  // A handle leads to its file by name, so it goes dead once that name is removed or renamed away
  // without it. The callers answer a dead handle with 6, and with 103 for handle 0, which is what
  // a failed Open leaves.
  auto it = open_.find(handle);
  return it == open_.end() || files_.count(it->second.name) == 0 ? nullptr : &it->second;
}

int MemoryFiles::Open(const char* name, int32_t& handle) {
  handle = 0;
  if (files_.count(name) == 0) return 2;
  handle = nextHandle_++;
  open_[handle] = OpenFile{name, 0};
  return 0;
}

int MemoryFiles::Create(const char* name, int32_t& handle) {
  files_[name] = File{};
  files_[name].serial = nextSerial_++;
  files_[name].version = Tick(kWriteTakes);
  handle = nextHandle_++;
  open_[handle] = OpenFile{name, 0};
  return 0;
}

int MemoryFiles::Remove(const char* name) { return files_.erase(name) == 0 ? 2 : 0; }

int MemoryFiles::Position(int32_t handle, int64_t offset) {
  OpenFile* f = Find(handle);
  if (f == nullptr) return handle == 0 ? 103 : 6;
  // Only a negative offset is refused. A position past the end is accepted: a read there gives 0
  // bytes, and a write fills the gap with zeros.
  if (offset < 0) return 100;
  f->position = offset;
  return 0;
}

int MemoryFiles::Read(int32_t handle, void* buffer, int32_t size, int32_t& transferred) {
  transferred = 0;
  OpenFile* f = Find(handle);
  if (f == nullptr) return handle == 0 ? 103 : 6;
  const std::vector<uint8_t>& bytes = files_[f->name].current;
  int64_t available = std::max<int64_t>(0, static_cast<int64_t>(bytes.size()) - f->position);
  // A read over the end is short but still returns 0, so the caller must look at transferred: 100
  // bytes asked at position 150 of a 200-byte file give 50.
  transferred = static_cast<int32_t>(std::min<int64_t>(size, available));
  if (transferred > 0) std::memcpy(buffer, bytes.data() + f->position, transferred);
  f->position += transferred;
  return 0;
}

void MemoryFiles::WriteAt(File& file, int64_t offset, const uint8_t* from, int32_t size) {
  if (file.current.size() < static_cast<size_t>(offset + size)) file.current.resize(offset + size, 0);
  std::memcpy(file.current.data() + offset, from, size);
  file.pending.push_back(Pending{offset, std::vector<uint8_t>(from, from + size)});
  file.version = Tick(kWriteTakes);
}

int MemoryFiles::Write(int32_t handle, const void* buffer, int32_t size, int32_t& transferred) {
  transferred = 0;
  OpenFile* f = Find(handle);
  if (f == nullptr) return handle == 0 ? 103 : 6;
  WriteAt(files_[f->name], f->position, static_cast<const uint8_t*>(buffer), size);
  f->position += size;
  transferred = size;
  return 0;
}

int MemoryFiles::WriteDirect(int32_t handle, int64_t offset, const void* bytes, int32_t size) {
  OpenFile* f = Find(handle);
  if (f == nullptr) return handle == 0 ? 103 : 6;
  // Only what the system layer takes: whole blocks from aligned memory.
  constexpr int64_t kGrain = 4096;
  // The offset, the size and the memory address must each be a multiple of 4096. The write leaves
  // the handle's position alone and, despite its name, still needs a Flush to survive a power
  // loss.
  if (offset < 0 || offset % kGrain != 0 || size % kGrain != 0 || reinterpret_cast<uintptr_t>(bytes) % kGrain != 0)
    return 1;
  WriteAt(files_[f->name], offset, static_cast<const uint8_t*>(bytes), size);
  return 0;
}

int MemoryFiles::Length(int32_t handle, int64_t& length) {
  OpenFile* f = Find(handle);
  if (f == nullptr) return handle == 0 ? 103 : 6;
  length = static_cast<int64_t>(files_[f->name].current.size());
  return 0;
}

int MemoryFiles::Flush(int32_t handle) {
  OpenFile* f = Find(handle);
  if (f == nullptr) return handle == 0 ? 103 : 6;
  File& file = files_[f->name];
  file.durable = file.current;
  file.pending.clear();
  return 0;
}

int MemoryFiles::Close(int32_t handle) {
  if (open_.erase(handle) == 0) return handle == 0 ? 103 : 6;
  return 0;
}

// A file already at the new name is replaced. The moved file keeps its serial, version and
// unflushed writes, and handles opened under the old name follow it.
int MemoryFiles::Rename(const char* from, const char* to) {
  auto it = files_.find(from);
  if (it == files_.end()) return 2;
  File moved = std::move(it->second);
  files_.erase(it);
  files_[to] = std::move(moved);
  for (auto& [handle, f] : open_)
    if (f.name == from) f.name = to;
  return 0;
}

int MemoryFiles::RenameNew(const char* from, const char* to) {
  if (files_.count(to) != 0) return 80;
  return Rename(from, to);
}

int MemoryFiles::ReadMapped(int32_t handle, int64_t offset, int32_t size, void* into) {
  OpenFile* f = Find(handle);
  if (f == nullptr) return handle == 0 ? 103 : 6;
  const std::vector<uint8_t>& current = files_[f->name].current;
  // All or nothing, unlike Read: a range reaching past the end is refused rather than cut short.
  if (offset < 0 || size < 0 || offset + size > static_cast<int64_t>(current.size())) return 100;
  std::memcpy(into, current.data() + offset, static_cast<size_t>(size));
  return 0;
}

int MemoryFiles::Identify(int32_t handle, store::FileIdentity& identity, bool) {
  identity = store::FileIdentity{};
  OpenFile* f = Find(handle);
  if (f == nullptr) return handle == 0 ? 103 : 6;
  const File& file = files_[f->name];
  identity.length = static_cast<int64_t>(file.current.size());
  identity.modified = identity.changed = file.version;
  identity.serial = file.serial;
  return 0;
}

void MemoryFiles::Put(const std::string& name, std::vector<uint8_t> bytes) {
  File& file = files_[name];
  if (file.serial == 0) file.serial = nextSerial_++;
  file.version = Tick(kOutsideComesLater);
  file.current = bytes;
  file.durable = std::move(bytes);
  file.pending.clear();
}

void MemoryFiles::CopyAsNewFiles() {
  for (auto& [name, file] : files_) {
    file.serial = nextSerial_++;
    file.version = Tick(kOutsideComesLater);
  }
  open_.clear();
}

void MemoryFiles::LoseUnflushedWrites(std::mt19937& random, PowerLoss loss) {
  constexpr int64_t kSector = 512;
  for (auto& [name, file] : files_) {
    if (!file.pending.empty()) file.version = Tick(kWriteTakes);
    std::vector<uint8_t> kept = file.durable;
    for (const Pending& p : file.pending) {
      if (loss == PowerLoss::DropAll) continue;
      int64_t end = p.offset + static_cast<int64_t>(p.bytes.size());
      switch (random() % 3) {
        case 0: continue;  // dropped
        case 1: break;     // kept whole
        default: {         // torn: kept up to a sector boundary inside it, if it crosses one
          int64_t first = (p.offset / kSector + 1) * kSector;
          if (first < end) end = first + static_cast<int64_t>(random() % ((end - 1 - first) / kSector + 1)) * kSector;
        }
      }
      size_t n = static_cast<size_t>(end - p.offset);
      if (kept.size() < static_cast<size_t>(end)) kept.resize(static_cast<size_t>(end), 0);
      std::memcpy(kept.data() + p.offset, p.bytes.data(), n);
    }
    file.current = kept;
    file.durable = std::move(kept);
    file.pending.clear();
  }
  open_.clear();
}

// ------------------------------------------------------------ FaultyFiles

bool FaultyFiles::Fails(const Call& call) {
  // Calls count from 1, failed ones included. With n_ at 3, FailOnce fails the third call and
  // FailFromThenOn the third and all later ones. CrashAt throws before the inner layer is reached,
  // so the third call has no effect on the files.
  ++calls_;
  bool picked = n_ > 0 && (calls_ == n_ || (mode_ == Mode::FailFromThenOn && calls_ > n_));
  if (mode_ == Mode::CrashAt && calls_ == n_) throw SimulatedCrash{};
  if (mode_ == Mode::FailOnce || mode_ == Mode::FailFromThenOn) {
    if (picked) return true;
  }
  return failIf && failIf(call);
}

int FaultyFiles::Made(const Call& call, int32_t& handle, const std::function<int()>& make) {
  if (Fails(call)) {
    handle = 0;
    return 5;
  }
  int code = make();
  // Remembers the name and a position of 0 for the handle, since later calls carry only the handle
  // while failIf wants to know the file.
  if (code == 0) handles_[handle] = {call.name, 0};
  return code;
}

int FaultyFiles::Open(const char* name, int32_t& handle) {
  return Made(Call{Call::Open, name}, handle, [&] { return inner_.Open(name, handle); });
}

int FaultyFiles::OpenForReading(const char* name, int32_t& handle) {
  return Made(Call{Call::OpenForReading, name}, handle, [&] { return inner_.OpenForReading(name, handle); });
}

int FaultyFiles::Create(const char* name, int32_t& handle) {
  return Made(Call{Call::Create, name}, handle, [&] { return inner_.Create(name, handle); });
}

int FaultyFiles::CreateNew(const char* name, int32_t& handle) {
  return Made(Call{Call::CreateNew, name}, handle, [&] { return inner_.CreateNew(name, handle); });
}

int FaultyFiles::Remove(const char* name) {
  if (Fails(Call{Call::Remove, name})) return 5;
  return inner_.Remove(name);
}

int FaultyFiles::Position(int32_t handle, int64_t offset) {
  auto& h = handles_[handle];
  if (Fails(Call{Call::Position, h.first, offset})) return 100;
  int code = inner_.Position(handle, offset);
  // Follows the inner layer's position, so that the Call for a Read or Write can tell its offset.
  if (code == 0) h.second = offset;
  return code;
}

int FaultyFiles::Read(int32_t handle, void* buffer, int32_t size, int32_t& transferred) {
  auto& h = handles_[handle];
  if (Fails(Call{Call::Read, h.first, h.second, size})) {
    transferred = 0;
    return 100;
  }
  int code = inner_.Read(handle, buffer, size, transferred);
  h.second += transferred;
  return code;
}

int FaultyFiles::Write(int32_t handle, const void* buffer, int32_t size, int32_t& transferred) {
  auto& h = handles_[handle];
  if (Fails(Call{Call::Write, h.first, h.second, size})) {
    transferred = 0;
    return 101;
  }
  int code = inner_.Write(handle, buffer, size, transferred);
  h.second += transferred;
  return code;
}

int FaultyFiles::Length(int32_t handle, int64_t& length) {
  if (Fails(Call{Call::Length, handles_[handle].first})) return 100;
  return inner_.Length(handle, length);
}

int FaultyFiles::Flush(int32_t handle) {
  if (Fails(Call{Call::Flush, handles_[handle].first})) return 101;
  return inner_.Flush(handle);
}

int FaultyFiles::Close(int32_t handle) {
  // Copied before the entry is erased, because the Call still needs the name.
  std::string name = handles_[handle].first;
  handles_.erase(handle);
  if (Fails(Call{Call::Close, name})) {
    inner_.Close(handle);  // the descriptor is gone either way
    return 101;
  }
  return inner_.Close(handle);
}

int FaultyFiles::ReadMapped(int32_t handle, int64_t offset, int32_t size, void* into) {
  // Reported as a Read, as WriteDirect is reported as a Write, so a failIf on either kind catches
  // both ways of doing it.
  if (Fails(Call{Call::Read, handles_[handle].first, offset, size})) return 100;
  return inner_.ReadMapped(handle, offset, size, into);
}

void FaultyFiles::WillRead(int32_t handle, int64_t offset, int32_t size) {
  // Hints do not go through Fails: they are not counted, so they never shift which call is the
  // nth.
  if (onHint) onHint(Call{Call::Read, handles_[handle].first, offset, size});
  inner_.WillRead(handle, offset, size);
}

int FaultyFiles::WriteDirect(int32_t handle, int64_t offset, const void* bytes, int32_t size) {
  if (Fails(Call{Call::Write, handles_[handle].first, offset, size})) return 101;
  return inner_.WriteDirect(handle, offset, bytes, size);
}

int FaultyFiles::Identify(int32_t handle, store::FileIdentity& identity, bool settled) {
  if (Fails(Call{Call::Identify, handles_[handle].first})) return 100;
  return inner_.Identify(handle, identity, settled);
}

int FaultyFiles::Rename(const char* from, const char* to) {
  // The Call names the target, not the source; a failIf has to match on the new name.
  if (Fails(Call{Call::Rename, to})) return 5;
  return inner_.Rename(from, to);
}

int FaultyFiles::RenameNew(const char* from, const char* to) {
  if (Fails(Call{Call::Rename, to})) return 5;
  return inner_.RenameNew(from, to);
}

// ------------------------------------------------------- the stop display

StopRecord& Stops() {
  static StopRecord record;
  return record;
}

void RecordStops() {
  Stops() = StopRecord{};
  store::StopDisplay display;
  display.ErrorTone = [] { Stops().calls.push_back("tone"); };
  display.ShowErrorWindow = [](int number, const char* message, const char* closing) {
    StopRecord& r = Stops();
    r.calls.push_back("window");
    r.errorNumber = number;
    r.message = message;
    r.closingLine = closing;
  };
  display.ReadClock = [](store::StopClock& clock) { clock = store::StopClock{2024, 3, 4, 9, 5, 7}; };
  display.EndProgram = [](int exitCode) {
    Stops().calls.push_back("end");
    Stops().exitCode = exitCode;
    // Thrown in place of ending the process, so the test regains control and can read the record.
    throw store::StoreStopped{exitCode};
  };
  store::SetStopDisplay(display);
}

void RecordingHook() { Stops().calls.push_back("hook"); }

// ------------------------------------------------------------- records

std::vector<uint8_t> MakeRecord(int size, std::string_view key, uint32_t version) {
  std::vector<uint8_t> r(static_cast<size_t>(size), 0);
  size_t n = std::min<size_t>(key.size(), 80);
  // The length byte is at 4 and the key from 5, cut to 80 bytes so that it ends before the version
  // at 88. Records under 92 bytes carry no version.
  r[4] = static_cast<uint8_t>(n);
  std::memcpy(r.data() + 5, key.data(), n);
  if (size >= 92) {
    std::memcpy(r.data() + 88, &version, 4);
    // Filler that depends on version and place: version 7 gives 217 + 92 = 309 at byte 92, stored
    // as 53. A record mixed from two versions therefore shows.
    for (int i = 92; i < size; ++i) r[i] = static_cast<uint8_t>(version * 31 + i);
  }
  return r;
}

uint32_t VersionOf(const uint8_t* record) {
  uint32_t v;
  std::memcpy(&v, record + 88, 4);
  return v;
}

void RecordKey(const uint8_t* record, store::Key& key) {
  // The limit keeps a damaged length byte from reading past the key's field.
  int n = std::min<int>(record[4], 80);
  store::SetKey(key, std::string_view(reinterpret_cast<const char*>(record + 5), n));
}

std::map<std::string, uint32_t> ReadAll(store::DataSet& set, int recSize) {
  std::map<std::string, uint32_t> all;
  std::vector<uint8_t> record(static_cast<size_t>(recSize));
  store::TARewind(set);
  for (;;) {
    store::Key key;
    store::TANext(set, record.data(), key);
    if (store::StoreOK() == 0) break;
    std::string name(store::KeyView(key));
    uint32_t version = VersionOf(record.data());
    // The record is rebuilt from its own key and version and compared whole; a difference in any
    // byte gives kNotWhole instead of the version. Records must have at least 92 bytes for this.
    all[name] = record == MakeRecord(recSize, name, version) ? version : kNotWhole;
  }
  return all;
}

std::string FileBytes(const std::string& name) {
  // A file that cannot be opened gives an empty string, the same as an empty file.
  std::ifstream in(name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

int32_t Int32At(const std::string& bytes, size_t offset) {
  uint32_t v = 0;
  // Lowest byte first, whatever the host's order: 2C 01 00 00 gives 300. at() throws if the four
  // bytes are not all there.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes.at(offset + i));
  return static_cast<int32_t>(v);
}

std::string KeyNo(int i) {
  char text[8];
  // Zero padding keeps text order equal to number order up to 999: 4 gives K004. The buffer holds
  // six digits after the K.
  std::snprintf(text, sizeof text, "K%03d", i);
  return text;
}

}  // namespace storetest
