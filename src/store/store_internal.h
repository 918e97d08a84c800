// Inside the record store: the store-wide state, the page image layout, and
// the file, page and key operations the data-set operations are built from.
// Only the store and its tests include this.
#pragma once

#include <cstdint>
#include <cstring>

#include "store/store.h"

namespace store {

// ------------------------------------------------------------ page images
//
// A page in a buffer always has the layout for the longest key:
//
//   offset              size  field
//        0                 1  ItemCount    items in use, 1..36
//        1                 4  FirstChild   page left of item 1; 0 in a leaf
//        5 + (i-1) * 89   89  item i, i = 1..36:
//                                 +0  4  RecRef     data record number
//                                 +4  4  ChildPage  page right of the item; 0 in a leaf
//                                 +8 81  KeyText    length byte, then up to 80 characters
//
// On disk the items are packed to the index's key length: item i at
// 5 + (i-1) * (KeyLength + 9). Integers are little-endian.

constexpr int kItemSize = MaxKeyLen + 9;                         // 89
constexpr int kPageImageSize = 5 + ItemsPerPage * kItemSize;     // 3209
constexpr int kItemRecRef = 0;
constexpr int kItemChildPage = 4;
constexpr int kItemKeyText = 8;
static_assert(kPageImageSize == 3209);
static_assert(kPageImageSize == IndexRecordSize(MaxKeyLen));
static_assert(5 + 35 * kItemSize == 3120);

// ------------------------------------------------------ log batch limits
//
// A batch: a 24-byte head, entries of a 12-byte head and up to a record of
// bytes, an 8-byte checksum. One change writes at most a record and the
// data header, and index pages: those still dirty at its end (at most
// BufferCount), those written back when evicted while it ran (a page load
// or allocation each, at most 4 per tree level), those it frees, and the
// index header.
constexpr int kBatchHead = 24;
constexpr int kBatchCheck = 8;
constexpr int kEntryHead = 12;
constexpr int kBatchPages = 2 * BufferCount + 5 * MaxLevels + 2;
constexpr int kBatchCapacity =
    kBatchHead + 4 * (kEntryHead + MaxDataRecSize) + kBatchPages * (kEntryHead + kPageImageSize) + kBatchCheck;

inline int32_t GetInt32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
inline void PutInt32(uint8_t* p, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline int ItemCount(const uint8_t* page) { return page[0]; }
inline void SetItemCount(uint8_t* page, int count) { page[0] = static_cast<uint8_t>(count); }
inline int32_t FirstChild(const uint8_t* page) { return GetInt32(page + 1); }
inline void SetFirstChild(uint8_t* page, int32_t child) { PutInt32(page + 1, child); }
inline uint8_t* ItemAt(uint8_t* page, int i) { return page + 5 + (i - 1) * kItemSize; }
inline const uint8_t* ItemAt(const uint8_t* page, int i) { return page + 5 + (i - 1) * kItemSize; }
inline int32_t RecRef(const uint8_t* item) { return GetInt32(item + kItemRecRef); }
inline int32_t ChildPage(const uint8_t* item) { return GetInt32(item + kItemChildPage); }
inline void SetChildPage(uint8_t* item, int32_t child) { PutInt32(item + kItemChildPage, child); }
// The length byte of an item's key, never more than MaxKeyLen (so that a
// damaged byte in a buffer can never reach past the item).
inline int ItemKeyLength(const uint8_t* item) {
  int n = item[kItemKeyText];
  return n > MaxKeyLen ? MaxKeyLen : n;
}
inline const uint8_t* ItemKeyChars(const uint8_t* item) { return item + kItemKeyText + 1; }
inline void CopyItem(uint8_t* to, const uint8_t* from) { std::memmove(to, from, kItemSize); }
// The subtree left of item `slot` + 1: FirstChild for slot 0.
inline int32_t ChildAt(const uint8_t* page, int slot) {
  return slot == 0 ? FirstChild(page) : ChildPage(ItemAt(page, slot));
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
  uint8_t* Batch = nullptr;
  int32_t BatchLength = 0;
  int32_t BatchEntries = 0;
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
// The first 4 bytes of a record (a chain link), as GetRec would read them.
int32_t GetLink(DataFile& file, int32_t recordNumber);
void PutRec(DataFile& file, int32_t recordNumber, const void* buffer);
// Writes `size` bytes at `offset` within a record (a named "PutRec" step).
void PutRecPart(DataFile& file, int32_t recordNumber, int offset, int size, const void* bytes);
// The same straight to the file, whatever its log tag; and a read of bytes
// within a record straight from the file. Both stop on a failure.
void WriteToFile(DataFile& file, int32_t recordNumber, int offset, int size, const void* bytes);
void ReadFromFile(DataFile& file, int32_t recordNumber, int offset, int size, void* bytes);
// The file's bytes at a record, without a copy where the layer allows;
// nullptr when it does not (then ReadFromFile).
const uint8_t* ViewOfFile(DataFile& file, int32_t recordNumber, int offset, int size);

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
// Where a log checkpoints (bytes); tests make it small. Survives InitStore.
constexpr int64_t kDefaultLogCapacity = 2 * 1024 * 1024;
void SetLogCapacity(int64_t bytes);
int64_t LogCapacity();

// The write of a file with a log tag: an entry of the running batch.
void LogWrite(const DataFile& file, int32_t recordNumber, int offset, int size, const void* bytes);
// A read of such a file while the batch holds entries: the batch's bytes
// for bytes offset .. offset + size - 1 of the record laid over what the
// file gave.
void OverlayBatch(const DataFile& file, int32_t recordNumber, int offset, int size, uint8_t* bytes);
// TAOpen, once both files are open: opens the log, plays its batches over
// the files (then re-reads both headers), and tells whether the data set was
// closed cleanly; makes a log afresh where there is none. Tags both files.
void OpenLog(DataSet& set);
// TACreate: a fresh log for the new data set. Tags both files.
void CreateLog(DataSet& set);
// The end of a change: the batch logged and flushed, then written into the
// files (unflushed); a checkpoint first when the log is full.
void CommitBatch(DataSet& set);
// TAClose: a checkpoint with the clean mark (unless nothing changed), then
// every file closed; from the stop hook, the files closed and nothing written.
void CloseLog(DataSet& set);
// The repair's first step: plays the log's batches over the closed files
// and removes the log.
int32_t ReplayLogOf(const char* dataName, uint16_t recSize, const char* indexName, uint16_t pageSize);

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
void CompactPage(uint8_t* image, int keyLength);
void ExpandPage(uint8_t* image, int keyLength);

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
// One more step on the search path, refused as a damaged file beyond MaxLevels.
void PushPathStep(IndexFile& index, int32_t pageNo, int32_t slot);

// ------------------------------------------------- key insertion, deletion

void AddKey(IndexFile& index, int32_t& recordNumber, Key& key);
void DeleteKey(IndexFile& index, int32_t& recordNumber, Key& key);

}  // namespace store
