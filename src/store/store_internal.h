// Inside the record store: the descriptors of its open files, the
// store-wide state, and the file, page and key operations the data-set
// operations are built from. Only the store and its tests include this.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "store/disk_format_internal.h"
#include "store/store.h"
#include "store/store_hooks.h"

namespace store {

// ------------------------------------------------------------ descriptors

// An open data file. FreeHead, FreeCount, RootPage and RecSize are the
// working copy of the file's header (record 0); RecCount counts the records
// including record 0 and is not stored.
struct DataFile {
  int32_t Handle = 0;     // file layer handle; 0 = not open
  char Name[67] = {};     // the name it was opened under, at most 66 characters
  int32_t FreeHead = 0;
  int32_t FreeCount = 0;
  int32_t RootPage = 0;
  uint16_t RecSize = 0;
  int32_t RecCount = 0;
  // The header as it was last written to or read from the disk, and whether
  // records were written since the last flush; the commit points use them
  // to write and flush only what changed.
  int32_t DiskFreeHead = 0;
  int32_t DiskFreeCount = 0;
  int32_t DiskRootPage = 0;
  bool Unflushed = false;
  // 0: writes go straight to the file. Otherwise the file belongs to a data
  // set with a log and its writes are gathered for the log's next batch,
  // under this tag (1 the data file, 2 the index).
  uint8_t LogTag = 0;
  // Opened for reading only (TAOpenForReading): closing writes nothing back.
  bool ReadOnly = false;
  // Record 0 held bytes other than zeros after the header's fields when it
  // was read: the next commit point writes the header whole, so that once
  // the file is closed they are zeros again.
  bool StrayHeaderBytes = false;
  // With a log: the file's content sum as its writes so far leave it, as
  // the last batch logged (or the log's header) says, how many records it
  // takes in (those of the file, and those written past its end), and how
  // many the file itself holds (a record between the two reads as zeros).
  uint64_t Sum = 0;
  uint64_t LoggedSum = 0;
  int32_t SumRecords = 0;
  int32_t FileRecords = 0;
};

struct PathStep {
  int32_t PageNo = 0;
  int32_t Slot = 0;
};

// An open index. The current position in key order is PathLevel and
// SearchPath[1..PathLevel] (step 1 = the root); PathLevel 0 is no position.
struct IndexFile {
  DataFile File;           // the index file's own records: its pages
  uint8_t DupKeysAllowed = 0;
  uint8_t KeyLength = 0;
  int32_t RootPage = 0;    // working root; the header copy in File is stale until a commit or close
  int32_t PathLevel = 0;
  PathStep SearchPath[MaxLevels + 1] = {};  // [0] unused
};

// The write-ahead log of a data set (log.cpp), a file of 4096-byte blocks:
// its header in block 0, batches from block 1.
struct DataLog {
  DataFile File;            // Handle 0: no log (a folder where no file can be made)
  int64_t Generation = 0;   // of the header on disk; batches carry it
  int32_t Tail = 0;         // the block where the next batch goes
  int32_t Sequence = 0;     // the next batch's number within the generation
  int32_t Entries = 0;      // entries logged in this generation
  bool Clean = false;       // the header says closed cleanly and no batch follows it
  bool Vouched = false;     // the files were known sound at the open: the header's Vouched
  int NoLogError = 0;       // no log: the errno of why it could not be made (or -1: may not be written)
  LogReport Found;          // what the open found in the log that was there
};

// What a DataSet holds.
struct DataSetParts {
  DataFile Data;
  IndexFile Index;
  DataLog Log;
  bool Opened = false;  // TAOpen or TACreate went through: a close from the stop hook writes only then
};

inline DataSetParts& Parts(DataSet& set) {
  static_assert(sizeof(DataSetParts) <= sizeof set.parts_ && alignof(DataSetParts) <= alignof(DataSet));
  return *std::launder(reinterpret_cast<DataSetParts*>(set.parts_));
}
inline const DataSetParts& Parts(const DataSet& set) {
  return *std::launder(reinterpret_cast<const DataSetParts*>(set.parts_));
}

// -------------------------------------------------------------- the state

// The buffers' owners and page numbers lie together, apart from their
// images, so that finding a page looks at a few cache lines only.
struct PageBuffer {
  IndexFile* Owner;   // nullptr: a free buffer
  int32_t PageNo;
  uint8_t Dirty;
  uint8_t* Image;     // kPageImageSize bytes, after the 19 buffers in the same block
};

// Bytes lo .. hi - 1 of a record; none when lo == hi.
struct ByteRange {
  int16_t lo = 0;
  int16_t hi = 0;
};

struct StoreState {
  uint8_t StoreOK = 1;
  int16_t StoreError = 0;
  uint8_t ProcDepth = 0;
  const char* OuterProcName = "";
  const char* InnerProcName = "";
  int32_t CurrentRecNo = 0;
  StopProc StopHook = nullptr;
  uint8_t InFatalStop = 0;
  PageBuffer* PageStack = nullptr;   // buffers 1..19 at [0..18]
  uint16_t* PageUseOrder = nullptr;  // buffer numbers, least recently used first
  uint8_t* WorkRecord = nullptr;     // MaxDataRecSize bytes
  // The batch of the change that is running (kBatchCapacity bytes): its
  // head, then BatchEntries entries up to BatchLength; empty between changes.
  // EntryHash[i] is the hash of the record entry i leaves.
  uint8_t* Batch = nullptr;           // on a block boundary, kBatchBlocksBytes long
  // The batch as it goes to the log (its entries in zero runs where that
  // is shorter), sealed: on a block boundary, kBatchBlocksBytes long.
  uint8_t* SealedBatch = nullptr;
  void* BatchMemory = nullptr;        // the allocation both lie in
  int32_t BatchLength = 0;
  int32_t BatchEntries = 0;
  uint64_t EntryHash[kMaxBatchEntries] = {};
  // EntryReplaced[i] the hash of what its record held before it.
  uint64_t EntryReplaced[kMaxBatchEntries] = {};
  // And EntryRange[i] the bytes of its record that differ from what the
  // file holds before it: all that is written into the file.
  ByteRange EntryRange[kMaxBatchEntries] = {};
  // The records a log's run touches, as a reading of it gathers them
  // (kMaxLogEntries of them): the key (tag, record, order), the hash of
  // what the entry leaves in the record, and (version 4) of what it
  // replaced, and the batch of the run it is in (1, 2, ...).
  struct Touch {
    uint64_t key;
    uint64_t hash;
    uint64_t replaced;
    int32_t batch;
  };
  Touch* Touched = nullptr;
  int32_t TouchedCount = 0;
  // A change holds the change lock of its data file (DataFile::Handle of
  // the change's data file, or a handle of its own): how deep.
  int ChangeDepth = 0;
  int32_t ChangeLockHandle = 0;
  bool ChangeLockOwned = false;
  StopReport LastStop;
};

StoreState& State();
const StopDisplay& CurrentStopDisplay();
inline PageBuffer& Buffer(int number) { return State().PageStack[number - 1]; }

// Tracks a named operation for the fatal report: entered on construction,
// left on every way out.
class NamedOperation {
 public:
  explicit NamedOperation(const char* name);
  ~NamedOperation();
  NamedOperation(const NamedOperation&) = delete;
  NamedOperation& operator=(const NamedOperation&) = delete;
};

// ---------------------------------------------------------- the fatal stop

[[noreturn]] void FatalStoreError(const char* fileName, int32_t recordNumber);
// Writes CQSTORE.ERR in the current directory for the error in StoreError:
// the time line, the error line with `message` (": " and the text, or
// empty), the file and record lines when `fileName` is not empty, and the
// procedure lines; lines end in CR LF. Gives false when the file could not
// be created and written.
bool WriteErrorFile(const char* fileName, int32_t recordNumber, const char* message);
// The fatal stop for the file, when StoreError is not 0.
void StopOnIOError(const DataFile& file, int32_t recordNumber);
// StoreError := error; the fatal stop for the file and record.
[[noreturn]] void StopWithError(const DataFile& file, int32_t recordNumber, int error);

// ------------------------------------------------------------- data files

void CutName(char (&to)[67], const char* from);

void MakeFile(DataFile& file, const char* name, uint16_t recSize);
// Opens the file and reads its header; with `validate`, also walks its free
// chain (ValidateFreeChain). forReading: opened for reading only, and closed
// without writing the header.
void OpenFile(DataFile& file, const char* name, uint16_t recSize, bool forReading = false, bool validate = true);
void CloseFile(DataFile& file);
void AddRec(DataFile& file, int32_t& recordNumber, const void* buffer);
// Frees a record: its link first, then zeros after it; with flushLinkFirst
// the link is on the disk before the zeros are written (the records of a
// data set without a log, which the repair must read right after a power
// loss).
void DeleteRec(DataFile& file, int32_t recordNumber, bool flushLinkFirst = false);
void GetRec(DataFile& file, int32_t recordNumber, void* buffer);
// A hint that GetRec of the record follows soon (a walk's next step); 0 or
// a number outside the file is passed over.
void WillGetRec(DataFile& file, int32_t recordNumber);
// The first 4 bytes of a record (a chain link), as GetRec would read them.
int32_t GetLink(DataFile& file, int32_t recordNumber);
void PutRec(DataFile& file, int32_t recordNumber, const void* buffer);
// Writes `size` bytes at `offset` within a record (a named "PutRec" step).
void PutRecPart(DataFile& file, int32_t recordNumber, int offset, int size, const void* bytes);
// The same straight to the file, whatever its log tag; and a read of bytes
// within a record straight from the file. Both stop on a failure.
void WriteToFile(DataFile& file, int32_t recordNumber, int offset, int size, const void* bytes);
void ReadFromFile(DataFile& file, int32_t recordNumber, int offset, int size, void* bytes);
// Bytes within a record as the file holds them: from the layer's memory
// map where it has one, else read; a failure stops.
void CopyFromFile(DataFile& file, int32_t recordNumber, int offset, int size, void* bytes);

int32_t TakeRecNumber(DataFile& file);
void InitFileHeader(DataFile& file, uint16_t recSize);
void ReadFileHeader(DataFile& file);
void WriteFileHeader(DataFile& file);
// The checks an opened file's header gets: the free chain lies inside the
// file, ends in -1 after exactly FreeCount records, and has no loop.
void ValidateFreeChain(DataFile& file);
// Commit point of one file: the header when it changed since it was last
// on disk, then (a file without a log tag) a flush when anything was written
// since the last one.
void CommitFile(DataFile& file);
// The flush alone, when anything was written since the last one.
void FlushFile(DataFile& file);

// ------------------------------------------------------------- the log

// `dataName` with its extension replaced: ESTIMATE.DAT -> ESTIMATE.WAL.
void SiblingName(char (&to)[67], const char* dataName, const char* extension);
constexpr const char* kLogExtension = "WAL";
constexpr uint8_t kDataLogTag = 1;   // DataFile::LogTag of a data set's data file
constexpr uint8_t kIndexLogTag = 2;  // and of its index
constexpr const char* kLostExtension = "LOST";

// The write of a file with a log tag: an entry of the running batch (a
// whole record), and the file's content sum moved on by it.
void LogWrite(DataFile& file, int32_t recordNumber, int offset, int size, const void* bytes);
// A read of such a file while the batch holds entries: the batch's bytes
// for bytes offset .. offset + size - 1 of the record laid over what the
// file gave.
void OverlayBatch(const DataFile& file, int32_t recordNumber, int offset, int size, uint8_t* bytes);
// TAOpen, once both files are open: opens the log, plays its batches over
// the files (then re-reads both headers), and tells whether the data set was
// closed cleanly; makes a log afresh where there is none. Tags both files.
void OpenLog(DataSetParts& set);
// TACreate: a fresh log for the new data set. Tags both files.
void CreateLog(DataSetParts& set);
// The end of a change: the batch logged and flushed, then written into the
// files (unflushed); a checkpoint first when the log is full.
void CommitBatch(DataSetParts& set);
// TAClose: a checkpoint with the clean mark (unless nothing changed), then
// every file closed; from the stop hook, the files closed and nothing written.
void CloseLog(DataSetParts& set);
// Every file closed and nothing written, the batch dropped: the log holds
// every change that returned, and the next open plays it (TALeave, and the
// close of a fatal stop).
void LeaveLog(DataSetParts& set);
// PlayLog, for a page size: also the repair's first step.
LogReport ReplayLogOf(const char* dataName, uint16_t recSize, const char* indexName, uint16_t pageSize);

// Holds the change lock of a data file while it lives (FileLayer::
// LockChanges); the outermost guard takes it, those inside it share it.
// Every write into a data set's files is made under it, so that a reader
// copying them sees them between two changes, never in the middle of one.
class ChangeGuard {
 public:
  explicit ChangeGuard(const DataFile& data);  // on the open data file's handle
  explicit ChangeGuard(const char* dataName);  // on a handle of its own (a closed data set)
  ~ChangeGuard();
  ChangeGuard(const ChangeGuard&) = delete;
  ChangeGuard& operator=(const ChangeGuard&) = delete;

 private:
  void Take(int32_t handle, bool owned);
};

// ------------------------------------------------ index files, page stack

void MakeIndex(IndexFile& index, const char* name, uint8_t keyLength, uint8_t dupKeysAllowed);
void OpenIndex(IndexFile& index, const char* name, uint8_t keyLength, uint8_t dupKeysAllowed,
               bool forReading = false, bool validate = true);
// Releases the index's buffers without writing them.
void DropBuffersOf(const IndexFile& index);
// The root inside the file and the free chain whole (the checks of an open).
void ValidateIndexHeader(IndexFile& index);
void CloseIndex(IndexFile& index);

// Gives the buffer holding the page, reading it if needed; the buffer
// becomes the most recently used. A page read from the file is checked for
// shape (item count 1..36, children inside the file and all zero or none,
// record numbers positive, keys no longer than the key length).
PageBuffer& LoadPage(IndexFile& index, int32_t pageNo);
// A new page for the index (from its free chain first) in a zeroed buffer.
PageBuffer& AllocPage(IndexFile& index, int32_t& pageNo);
inline void MarkPageDirty(PageBuffer& buffer) { buffer.Dirty = 1; }
void FreePage(PageBuffer& buffer);
void TouchBuffer(int number);
// Writes back and releases every buffer of the index; the header copy of
// the root becomes the working root.
void FlushIndexPages(IndexFile& index);
// Commit point of an index: its dirty pages written (they stay in their
// buffers), then its header and a flush as CommitFile.
void CommitIndex(IndexFile& index);

// ------------------------------------------------------------ key search

void ClipKey(Key& key, int keyLength);
int CompareEntries(const Key& key, int32_t recordNumber, const uint8_t* item, uint8_t dupKeysAllowed);
// Where an entry stands in a page: `before` items sort before it (0..item
// count), and `found` when item before + 1 is an equal entry.
struct PageSlot {
  int before = 0;
  bool found = false;
};
// The binary search over a page's items that every descent uses.
PageSlot SearchPage(const uint8_t* page, const Key& key, int32_t recordNumber, uint8_t dupKeysAllowed);
void FindKey(IndexFile& index, int32_t& recordNumber, Key& key);
void SearchKey(IndexFile& index, int32_t& recordNumber, Key& key);
void NextKey(IndexFile& index, int32_t& recordNumber, Key& key);
void PrevKey(IndexFile& index, int32_t& recordNumber, Key& key);
inline void RewindIndex(IndexFile& index) { index.PathLevel = 0; }
// The record of the entry `steps` entries after the current one (before it
// for a negative count), when that entry is in the same leaf page and the
// page is still the most recently used buffer; else 0. For read-ahead only.
int32_t RecordAhead(const IndexFile& index, int steps);
// One more step on the search path, refused as a damaged file beyond MaxLevels.
void PushPathStep(IndexFile& index, int32_t pageNo, int32_t slot);

// ------------------------------------------------- key insertion, deletion

void AddKey(IndexFile& index, int32_t& recordNumber, Key& key);
void DeleteKey(IndexFile& index, int32_t& recordNumber, Key& key);

}  // namespace store
