// Reading store files directly through the file layer, without the page
// stack and without a fatal stop: for the checker and the repair.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/store.h"

namespace store {

struct FileHeader {
  int32_t FreeHead = 0;
  int32_t FreeCount = 0;
  int32_t RootPage = 0;
  uint16_t RecSize = 0;
};

// An open file read record by record; closed when it goes.
class RawFile {
 public:
  RawFile() : layer_(CurrentFileLayer()) {}
  ~RawFile() { Close(); }
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;

  int Open(const char* name);  // for reading only; the file layer's code
  void Close();
  // The file's length in bytes, or -1 when it cannot be taken.
  int64_t Length();
  // Reads `size` bytes at `offset`; false unless all of them were read.
  bool ReadAt(int64_t offset, void* buffer, int32_t size);
  // The 14 header bytes; false when the file is shorter.
  bool ReadHeader(FileHeader& header);

 private:
  FileLayer& layer_;
  int32_t handle_ = 0;
};

// "NAME: " for reasons.
inline std::string Named(const char* name) { return std::string(name) + ": "; }

}  // namespace store
