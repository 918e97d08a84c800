#include "store/file_check.h"

#include "store/internal.h"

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
  return layer_.Length(handle_, length) == 0 ? length : -1;
}

bool RawFile::ReadAt(int64_t offset, void* buffer, int32_t size) {
  int32_t transferred = 0;
  return layer_.Position(handle_, offset) == 0 && layer_.Read(handle_, buffer, size, transferred) == 0 &&
         transferred == size;
}

bool RawFile::ReadHeader(FileHeader& header) {
  uint8_t bytes[MinRecSize];
  if (!ReadAt(0, bytes, MinRecSize)) return false;
  header.FreeHead = GetInt32(bytes);
  header.FreeCount = GetInt32(bytes + 4);
  header.RootPage = GetInt32(bytes + 8);
  header.RecSize = static_cast<uint16_t>(bytes[12] | bytes[13] << 8);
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
