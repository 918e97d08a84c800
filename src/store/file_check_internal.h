// Reading store files directly through the file layer, without the page
// stack and without a fatal stop: for the checker and the repair.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "store/disk_format_internal.h"
#include "store/store.h"
#include "store/store_hooks.h"

namespace store {

struct LogOverlay;

// An open file read record by record; closed when it goes. Reads come from
// the file layer's memory map where it has one (no system call each). With
// an overlay it reads as the log would leave it.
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
  // Takes over a handle of the file layer that is open already.
  void Adopt(int32_t handle) {
    Close();
    handle_ = handle;
  }
  int32_t Handle() const { return handle_; }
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
  // The bytes as the file holds them; `transferred` fewer at its end.
  bool ReadFile(int64_t offset, void* buffer, int32_t size, int32_t& transferred);

  FileLayer& layer_;
  int32_t handle_ = 0;
  const LogOverlay* overlay_ = nullptr;
  int tag_ = 0;
  int recSize_ = 0;
};

// A data set's files as the whole batches of its log would leave them: per
// file tag (1 the data file, 2 the index) and record, the entries in log
// order, each named by where its bytes stand in the log (which stays open
// while the overlay lives), so that what it keeps does not grow with the
// bytes the log holds.
struct LogOverlay {
  struct Piece {
    int64_t at;      // where its given bytes start in the log
    int offset;      // within the record
    int given;       // bytes given, then zeros
    int zeros;
    uint8_t form;    // 1: the bytes given are zero runs of the whole record
  };
  std::map<std::pair<int, int32_t>, std::vector<Piece>> pieces;
  int64_t end[3] = {0, 0, 0};  // per tag: the file's length as the entries reach it
  int size[3] = {0, 0, 0};     // per tag: the record size
  bool forTag[3] = {false, false, false};  // the run is laid over this file
  int32_t batches = 0;
  bool toldByIdentity = false; // the run was told the files' by their identities, not read
  bool vouched = false;        // the files at the log's header were vouched for (its Vouched)
  LogReport report;            // what the log holds
  mutable RawFile log;         // open while pieces name its bytes
};
// Fills `overlay` with the run of whole batches of the log beside the data
// file that are for these files (log_replay.cpp); empty when there is none.
// Reads without a fatal stop.
void LoadLogOverlay(const char* dataName, uint16_t recSize, const char* indexName, uint16_t pageSize,
                    LogOverlay& overlay);

// One bit per record or page: all that the checker keeps of each, so that
// what it holds stays a small part of what it reads.
class Bits {
 public:
  void Assign(int32_t count) { words_.assign(static_cast<size_t>(count) / 64 + 1, 0); }
  bool operator[](int32_t n) const { return (words_[static_cast<size_t>(n) >> 6] >> (n & 63) & 1) != 0; }
  void Set(int32_t n) { words_[static_cast<size_t>(n) >> 6] |= uint64_t{1} << (n & 63); }

 private:
  std::vector<uint64_t> words_;
};

// How many whole records of `size` bytes the file holds (0 when it cannot
// be opened or is shorter).
int64_t RecordsIn(const char* name, int size);

// ------------------------------------------------------------- progress
//
// The long work of one call (the check, the repair, a play of the log) is
// counted in records read, for the progress procedure (store.h): the
// outermost count opens the work with what it knows it will read, steps
// found on the way add theirs before they start, and each reports what it
// has read. The procedure hears of it at most once a permille.
class WorkCount {
 public:
  explicit WorkCount(int64_t total);
  ~WorkCount();
  WorkCount(const WorkCount&) = delete;
  WorkCount& operator=(const WorkCount&) = delete;
};
void AddWork(int64_t more);
void ReportWork(int64_t done);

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
  Bits onChain;        // per record: set when the chain reaches it
  bool whole = true;   // ends in -1 after exactly FreeCount records
  bool unread = false; // a link on it could not be read (`problem` names the record)
  std::string problem; // why not, when not whole
};
// The walk follows the chain from the header's FreeHead through the links
// (the first 4 bytes of each record, given by `linkOf`, false when it cannot
// be read) of a file of `records` records, and stops at the first link that
// leaves the file, loops, or runs past FreeCount; a record with link 0 ends
// it and is not on the chain. It reads only the records on the chain.
ChainWalk WalkFreeChain(const FileHeader& header, int32_t records,
                        const std::function<bool(int32_t record, int32_t& link)>& linkOf);

struct RecordVerdict {
  bool free = false;
  bool linkDamaged = false;  // live with a non-zero link
  bool holdsData = false;    // a byte after the link is not 0
  const char* why = "";      // for reasons: which part of the rule decided
};
RecordVerdict JudgeRecord(const uint8_t* record, int size, bool onChain, int32_t freeHead, KeyFunction keyOf);

}  // namespace store
