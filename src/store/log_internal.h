// Inside the log: what its writer (log.cpp) and its reader (log_reading.cpp)
// share. Only the store and its tests include this.
#pragma once

#include <cstdint>

#include "store/store_internal.h"

namespace store {

// Reads from a log. With `stopFor` an I/O error is the fatal stop for that
// file (TAOpen, the repair); without, it ends the reading like a log cut
// short (the checker, ClosedCleanly), and `failed` tells.
struct LogReader {
  int32_t handle = 0;
  const DataFile* stopFor = nullptr;
  bool failed = false;
  int64_t length = -1;  // the log's length, read when it is opened
  bool mapped = false;  // small reads from the layer's memory map (a walk over many blocks)

  // The bytes read, fewer at the end of the file.
  int32_t Read(int64_t offset, void* buffer, int32_t size);
};

// The files a log is read against, by tag (1 the data file, 2 the index):
// their handles (0: not open), record sizes and whole records when the
// reading began. With `stopFor` an I/O error reading a file is the fatal
// stop for it; without, the file counts as not read.
struct LogTargets {
  int32_t log = 0;  // the log's own handle, for its identity
  int32_t handle[3] = {0, 0, 0};
  int size[3] = {0, 0, 0};
  int32_t records[3] = {0, 0, 0};
  const DataFile* stopFor[3] = {nullptr, nullptr, nullptr};
};

// What a reading of the log found.
struct LogScan {
  bool present = false;      // a file stands under the log's name and could be read
  bool headerWhole = false;  // its header decodes (then `header` holds it)
  LogHeader header;
  LogReport report;          // kind and counts; `batches` is `run`
  int32_t run = 0;           // whole batches from block 1 that may be played: before any damage
  int32_t nextBlock = 1;     // the block after them
  int32_t entries = 0;       // the entries of the run
  uint64_t sums[3] = {0, 0, 0};  // [tag], version 2: after the run, or the header's when it is empty
  bool forFile[3] = {false, false, false};  // the run was written for this file, as it is now
  bool toldByIdentity = false;  // forFile told by the files' identities (WrittenOnlyByTheRun), not read
};

// Reads the header and walks the run of whole batches, each checked against
// what the files can hold (a record within the file plus what the batches
// before it added, a whole record, a header as sound as a header must be);
// when the run ends on a batch that is not whole, looks on for whole
// batches after it (then the log is damaged). Leaves the run's entries in
// the store's table of touched records. `forFile` is not yet decided.
// With `longestRun` not below 0, the run is cut there (and not judged on).
void ScanLog(LogReader& reader, const LogTargets& targets, LogScan& scan, int32_t longestRun = -1);
// Version 4: both files are the ones the header named and have been written
// since only as the `run` of whole batches in the store's table of touched
// records (sorted) writes them (log_reading.cpp tells how).
bool WrittenOnlyByTheRun(const LogHeader& header, const LogTargets& targets, int32_t run);
// Decides `forFile`: version 4, WrittenOnlyByTheRun where it holds; else
// from version 2, each file's content sum with the run laid over it (one
// pass over the file) against the run's last sum; version 1, by inode. A data file the run is not for makes the log OtherFiles (when
// it is not damaged). False when a file could not be read (without
// stopFor).
bool DecideForFiles(const LogTargets& targets, LogScan& scan);
// ScanLog and DecideForFiles, and every entry of the run checked against
// what the files can hold: where one is not, the log is damaged there (and
// the run becomes the batches before it, judged again) when those batches
// are these files', else it is of other files. What every reader of a log
// runs before anything else.
void JudgeLog(LogReader& reader, const LogTargets& targets, LogScan& scan);
// Writes the run's entries into the files it is for; gives how many
// batches.
int32_t PlayRun(LogReader& reader, const LogScan& scan, DataFile* files[3]);
// The run's entries one by one, for the checker's overlay, each with where
// its bytes stand in the log.
using EntryVisitor = void (*)(void* context, const BatchEntry& entry, int64_t bytesAt);
void VisitRun(LogReader& reader, const LogScan& scan, void* context, EntryVisitor visit);

// A file's content sum, its records read from the start (one pass).
// False when it could not be read (without stopFor).
bool SumFile(int32_t handle, int size, int32_t records, const DataFile* stopFor, uint64_t& sum);

// The log set aside under a name of its own, never one that stands: the
// log's name with .1, .2, ... after it. Gives 0 and the name, or the file
// layer's code (systemError from the layer).
int KeepLogAside(const char* logName, char (&keptAs)[67]);

// The batch at `block` of the header's generation with the sequence asked,
// read whole into `buffer` (kBatchCapacity bytes): its length, or 0.
int32_t ReadBatchWhole(LogReader& reader, const LogHeader& header, int32_t block, int32_t sequence, uint8_t* buffer);

// A file's identity; serial 0 when the layer cannot tell.
FileIdentity IdentityOf(int32_t handle, bool settled);
inline bool Known(const FileIdentity& id) { return id.serial != 0; }

}  // namespace store
