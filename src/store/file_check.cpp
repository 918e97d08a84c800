#include "store/file_check_internal.h"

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

bool RawFile::ReadAt(int64_t offset, void* buffer, int32_t size) {
  int32_t transferred = 0;
  if (layer_.Position(handle_, offset) != 0 || layer_.Read(handle_, buffer, size, transferred) != 0) return false;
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
  for (const LogOverlay::Piece& p : it->second) {
    for (int i = 0; i < size; ++i) {
      int k = within + i - p.offset;
      if (k < 0 || k >= p.given + p.zeros) continue;
      bytes[i] = k < p.given ? overlay_->bytes[static_cast<size_t>(p.at + k)] : 0;
    }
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

}  // namespace store
