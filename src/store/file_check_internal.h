// Reading store files directly through the file layer, without the page
// stack and without a fatal stop: for the checker and the repair.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "store/disk_format_internal.h"
#include "store/store.h"
#include "store/store_hooks.h"

namespace store {

// A data set's files as the whole batches of its log would leave them: the
// bytes of every entry, per file tag (1 the data file, 2 the index) and
// record, in log order.
struct LogOverlay {
  struct Piece {
    int32_t at;      // where its given bytes start in `bytes`
    int offset;      // within the record
    int given;       // bytes given, then zeros
    int zeros;
  };
  std::vector<uint8_t> bytes;
  std::map<std::pair<int, int32_t>, std::vector<Piece>> pieces;
  int64_t end[3] = {0, 0, 0};  // per tag: the file's length as the entries reach it
  int size[3] = {0, 0, 0};     // per tag: the record size
  bool forTag[3] = {false, false, false};  // the run is laid over this file
  int32_t batches = 0;
  LogReport report;            // what the log holds
};
// The overlay of the run of whole batches of the log beside the data file
// that are for these files (log_reading.cpp); empty when there is none.
// Reads without a fatal stop.
LogOverlay LoadLogOverlay(const char* dataName, uint16_t recSize, const char* indexName, uint16_t pageSize);

// An open file read record by record; closed when it goes. With an overlay
// it reads as the log would leave it.
class RawFile {
 public:
  RawFile() : layer_(CurrentFileLayer()) {}
  ~RawFile() { Close(); }
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;

  // The file layer's code. The file is only read either way; `forChanges`
  // opens it as it would be for writing, to learn whether it could be.
  int Open(const char* name, bool forChanges = false);
  void Close();
  void UseOverlay(const LogOverlay* overlay, int tag, int recSize) {
    overlay_ = overlay;
    tag_ = tag;
    recSize_ = recSize;
  }
  // The file's length in bytes, or -1 when it cannot be taken.
  int64_t Length();
  // Reads `size` bytes at `offset` (within one record, with an overlay);
  // false unless all of them were read.
  bool ReadAt(int64_t offset, void* buffer, int32_t size);
  // The 14 header bytes; false when the file is shorter.
  bool ReadHeader(FileHeader& header);

 private:
  FileLayer& layer_;
  int32_t handle_ = 0;
  const LogOverlay* overlay_ = nullptr;
  int tag_ = 0;
  int recSize_ = 0;
};

// "NAME: " for reasons.
inline std::string Named(const char* name) { return std::string(name) + ": "; }

// ------------------------------------------------- free or live: one rule
//
// The checker and the repair decide what a record of a data file is by the
// rule below and nowhere else, so that what the check accepts the repair
// keeps. It reads the record's link (its first 4 bytes), the bytes after
// it, its key, and the free chain as the header and the links give it:
//
//   1. On the chain (reached from the header through non-zero links): free.
//   2. A non-zero link that equals the header's FreeHead: free. A change
//      cut short leaves this: a record being freed has its link (the old
//      head) written first, and a record being filed keeps the link it had
//      (the new head, or -1 at the end of the file) until it is whole on
//      the disk.
//   3. Another non-zero link over all-zero bytes: free (a freed record the
//      chain no longer reaches).
//   4. Another non-zero link over data: live, its link damaged (the check
//      reports it, the repair sets it back to 0).
//   5. Link 0: live, unless the record has no key and every byte after the
//      link is 0 (space never written: free). A record with a key, or with
//      data under an empty key, is kept.

// The free chain as the links give it.
struct ChainWalk {
  std::vector<uint8_t> onChain;  // per record: 1 when the chain reaches it
  bool whole = true;             // ends in -1 after exactly FreeCount records
  std::string problem;           // why not, when not whole
};
// links[n] is the first 4 bytes of record n (links[0] is not used). The walk
// follows the chain from the header's FreeHead and stops at the first link
// that leaves the file, loops, or runs past FreeCount; a record with link 0
// ends it and is not on the chain.
ChainWalk WalkFreeChain(const std::vector<int32_t>& links, const FileHeader& header);

struct RecordVerdict {
  bool free = false;
  bool linkDamaged = false;  // live with a non-zero link
  bool holdsData = false;    // a byte after the link is not 0
  const char* why = "";      // for reasons: which part of the rule decided
};
RecordVerdict JudgeRecord(const uint8_t* record, int size, bool onChain, int32_t freeHead, KeyFunction keyOf);

}  // namespace store
