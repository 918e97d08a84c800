#include "store/file_check_internal.h"

#include <algorithm>
#include <cstring>

#include "store/store_internal.h"

namespace store {

int RawFile::Open(const char* name, bool forChanges) {
  Close();
  return forChanges ? layer_.Open(name, handle_) : layer_.OpenForReading(name, handle_);
}

void RawFile::Close() {
  if (handle_ != 0) layer_.Close(handle_);
  handle_ = 0;
}

int64_t RawFile::Length() {
  int64_t length = 0;
  if (layer_.Length(handle_, length) != 0) return -1;
  if (overlay_ != nullptr && overlay_->end[tag_] > length) length = overlay_->end[tag_];
  return length;
}

bool RawFile::ReadFile(int64_t offset, void* buffer, int32_t size, int32_t& transferred) {
  // From the map where the layer has one and the bytes are all inside the
  // file; else (no map, or a read past the end, as far as the log's entries
  // reach) read.
  transferred = size;
  if (layer_.ReadMapped(handle_, offset, size, buffer) == 0) return true;
  transferred = 0;
  return layer_.Position(handle_, offset) == 0 && layer_.Read(handle_, buffer, size, transferred) == 0;
}

bool RawFile::ReadAt(int64_t offset, void* buffer, int32_t size) {
  int32_t transferred = 0;
  if (!ReadFile(offset, buffer, size, transferred)) return false;
  if (overlay_ == nullptr || overlay_->pieces.empty()) return transferred == size;
  // Past the end of the file, as far as the log's entries reach, the file
  // reads as zeros until an entry gives its bytes.
  auto* bytes = static_cast<uint8_t*>(buffer);
  if (transferred < size) {
    if (offset + size > overlay_->end[tag_]) return false;
    std::memset(bytes + transferred, 0, static_cast<size_t>(size - transferred));
  }
  const int32_t record = static_cast<int32_t>(offset / recSize_);
  const int within = static_cast<int>(offset - int64_t{record} * recSize_);
  auto it = overlay_->pieces.find({tag_, record});
  if (it == overlay_->pieces.end()) return true;
  // Each entry over the part of the record read, later ones over earlier.
  for (const LogOverlay::Piece& p : it->second) {
    if (p.form == 1) {
      // Zero runs give the whole record: read and spread, then the part.
      alignas(8) uint8_t runs[MaxDataRecSize], whole[MaxDataRecSize];
      if (p.given > MaxDataRecSize || !overlay_->log.ReadAt(p.at, runs, p.given)) return false;
      BatchEntry e;
      e.form = 1;
      e.given = p.given;
      e.zeros = p.zeros;
      e.bytes = runs;
      if (!EntryIsWholeRecord(e, recSize_)) return false;
      ExpandEntry(e, recSize_, whole);
      std::memcpy(bytes, whole + within, static_cast<size_t>(size));
      continue;
    }
    const int from = std::max(within, p.offset);
    const int to = std::min(within + size, p.offset + p.given + p.zeros);
    if (from >= to) continue;
    const int givenTo = std::min(to, p.offset + p.given);
    if (from < givenTo && !overlay_->log.ReadAt(p.at + (from - p.offset), bytes + (from - within), givenTo - from))
      return false;
    const int zerosFrom = std::max(from, givenTo);
    if (zerosFrom < to) std::memset(bytes + (zerosFrom - within), 0, static_cast<size_t>(to - zerosFrom));
  }
  return true;
}

bool RawFile::ReadHeader(FileHeader& header) {
  uint8_t bytes[kFileHeaderSize];
  if (!ReadAt(0, bytes, kFileHeaderSize)) return false;
  header = DecodeFileHeader(bytes);
  return true;
}

int ProbeRecordSize(const char* name, int32_t& recSize) {
  recSize = 0;
  RawFile file;
  int code = file.Open(name);
  if (code != 0) return code;
  FileHeader header;
  if (!file.ReadHeader(header)) return 100;
  recSize = header.RecSize;
  return 0;
}

int64_t RecordsIn(const char* name, int size) {
  RawFile file;
  if (size <= 0 || file.Open(name) != 0) return 0;
  const int64_t length = file.Length();
  return length > 0 ? length / size : 0;
}

// ------------------------------------------------------------- progress

namespace {

struct Progress {
  ProgressProc proc = nullptr;
  void* context = nullptr;
  int depth = 0;         // counts open
  int64_t total = 0;
  int64_t done = 0;
  int64_t nextReport = 0;  // done at which the procedure hears next
};

Progress progress;

void Tell() {
  Progress& p = progress;
  if (p.proc == nullptr || p.total <= 0) return;
  const int64_t done = std::min(p.done, p.total);
  p.proc(p.context, done, p.total);
  p.nextReport = done + std::max<int64_t>(1, p.total / 1000);
}

}  // namespace

void SetProgressProc(ProgressProc proc, void* context) {
  progress.proc = proc;
  progress.context = context;
}

WorkCount::WorkCount(int64_t total) {
  Progress& p = progress;
  if (p.depth++ == 0) {
    p.total = 0;
    p.done = 0;
    p.nextReport = 0;
  }
  AddWork(total);
}

WorkCount::~WorkCount() {
  Progress& p = progress;
  if (--p.depth > 0) return;
  p.done = p.total;
  if (p.nextReport <= p.total) Tell();
  p.total = p.done = 0;
}

// Outside a count (the writer's own sums) nothing is counted.
void AddWork(int64_t more) {
  if (progress.depth > 0 && more > 0) progress.total += more;
}

void ReportWork(int64_t done) {
  Progress& p = progress;
  if (p.depth == 0) return;
  p.done += done;
  if (p.done >= p.nextReport) Tell();
}

}  // namespace store
