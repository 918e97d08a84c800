// The store's files byte by byte: every layout that the data file, the
// index and the log have on disk, and the functions that encode and decode
// them. No other file of the store reads or writes a field at an offset of
// its own. Integers are little-endian; a text is a length byte and then the
// characters (8-bit codes).
//
// ------------------------------------------------------------- data file
//
// Fixed-length records of RecSize bytes (MinRecSize .. MaxDataRecSize),
// record n at byte n * RecSize; a part of a record at the end of the file
// does not count. Record 0 is the file header:
//
//   offset size  field
//        0    4  FreeHead   signed: the record freed last; -1 when none is free
//        4    4  FreeCount  signed: records on the free chain
//        8    4  RootPage   signed: in an index the root page, 0 while it is
//                           empty; in a data file 0
//       12    2  RecSize    unsigned: the record size the file was made with
//       14       zeros to the end of the record
//
// Records 1 and up:
//
//   offset size  field
//        0    4  Link       signed: 0 in a live record; in a free one the next
//                           record of the free chain (-1 at its end), never 0
//        4       the caller's bytes (an estimate: its project name at 4,
//                a length byte and up to 80 characters); zeros when free
//
// ------------------------------------------------------------ index file
//
// A file of the same kind, RecSize = IndexRecordSize(KeyLength), whose
// records 1 and up are B-tree pages (or, free, a link and zeros). A page:
//
//   offset                        size           field
//        0                           1           ItemCount   items in use, 1..36
//        1                           4           FirstChild  signed: the page left of
//                                                            item 1; 0 in a leaf
//        5 + (i-1) * (KeyLength+9)   KeyLength+9 item i, i = 1..36; those after
//                                                ItemCount hold bytes without meaning
//
// and an item:
//
//   offset size         field
//        0    4         RecRef     signed: the data record the key belongs to
//        4    4         ChildPage  signed: the page right of the item (before the
//                                  next one); 0 in a leaf
//        8    1+KeyLength KeyText  the key's length byte, then its characters; the
//                                  bytes after its length have no meaning
//
// In memory (the page stack) a page always has the stride of the longest
// key: item i at 5 + (i-1) * 89, 3209 bytes in all (kPageImageSize).
// ExpandPage spreads a page read from a file with a shorter key length,
// CompactPage packs it back before it is written; for key length 80 the
// two layouts are one.
//
// ------------------------------------------------------------------- log
//
// A file of 4096-byte blocks beside the data file (its name with the
// extension WAL). Block 0 is the header, all of it in the first 512-byte
// sector so that it is always written in one:
//
//   offset size  field
//        0    4  Magic       "CQWL"
//        4    4  Version     4
//        8    8  Generation  signed: one more at every header written
//       16    4  Clean       1: written by a clean close; 0: by a checkpoint
//       20    4  DataSize    the data file's record size
//       24    4  IndexSize   the index's page record size
//       28    4  Vouched     1: the files as this header names them are what a
//                            clean close (or the making of the data set) left,
//                            changed since only by this program's logged
//                            changes; 0: not known (always 1 when Clean is)
//       32   48  DataId      the data file's identity when the header was written:
//                            length, modified, changed, born, serial and device,
//                            8 bytes each (0: not known)
//       80   48  IndexId     the index's, the same way
//      128    8  DataSum     the data file's content sum when the header was written
//      136    8  IndexSum    the index's
//      144    8  Check       Checksum of bytes 0 .. 143
//      152       zeros to the end of the block
//
// Batches follow from block 1, each on the first block boundary after the
// one before. A batch:
//
//   offset     size  field
//        0        4  Magic       "CQWB"
//        4        4  Length      bytes of the batch, Magic to Check
//        8        8  Generation  the header's
//       16        4  Sequence    1, 2, ... within the generation
//       20        4  Entries     how many entries follow
//       24        8  DataSum     the data file's content sum once the batch is written
//       32        8  IndexSum    the index's
//       40           the entries, each a 12-byte head and its bytes:
//                      +0   1  File     1 the data file, 2 the index
//                      +1   1  Form     0: the bytes given are the record's own;
//                                       1: they are zero runs (below)
//                      +2   2  Offset   within the record: 0
//                      +4   4  Record   signed: the record number
//                      +8   2  Given    bytes given
//                     +10   2  Zeros    zeros after what they give, to the end of
//                                       the record
//                     +12      the bytes given
//   Length-8-8E  8E  Replaced    E = Entries: for each entry in turn, the hash
//                                (RecordHash) of what its record held before it:
//                                what an entry before it left, else what the file
//                                held (zeros past its end)
//   Length-8      8  Check       XXH3 (64 bits, seed 0) of bytes 0 .. Length - 9
//
// An entry is one whole record: what its bytes give (Given bytes in form 0)
// and Zeros zeros after them make the file's record size. Zero runs (form
// 1) give a record whose zeros are mostly in runs inside it (an estimate's
// unpriced lines, an index page's key padding) in a fraction of its size, so
// that a change's batch fits the one block a flush writes: pieces one after
// the other, filling the Given bytes exactly, each
//
//   +0   2  Bytes   the record's bytes that follow
//   +2   2  Zeros   zeros after them
//   +4      the bytes
//
// The writer gives a record in zero runs only when that takes fewer bytes;
// a reader takes an entry only when its pieces stay inside the Given bytes
// and, with the Zeros after them, make exactly the record.
//
// A content sum tells what a file holds, whatever its name, inode or times:
// the sum, modulo 2^64, of RecordHash(n, record n) over the file's whole
// records (the 64-bit XXH3 of its bytes, seeded with n). A change of one record changes the sum by the difference of two
// hashes, so the writer keeps it up to date at the cost of the records it
// writes; the log plays its batches only over files whose sums, with the
// batches laid over them, come out as its last batch says.
//
// Earlier builds wrote earlier versions, which are still read and played by
// their own rules. Version 1 is the same without the sums: its header's
// Check at 128 (of bytes 0 .. 127), its batches' entries from 24; it is
// played over the files it names by inode. Version 2 is version 3 with a
// batch's Check made by Checksum, as the header's is. (XXH3 takes a fraction
// of the time over the kilobytes of a batch, which every change seals.)
// Version 3 is version 4 without Vouched (zero), zero runs (Form 0) and the
// batches' Replaced (the entries end at the Check). A
// build meeting a version after its own reads no header and keeps the log
// aside as damaged.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "store/store.h"
#include "store/store_hooks.h"

namespace store {

// -------------------------------------------------------------- integers

inline int GetInt16(const uint8_t* p) { return p[0] | p[1] << 8; }
inline void PutInt16(uint8_t* p, int value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}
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
inline int64_t GetInt64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return static_cast<int64_t>(v);
}
inline void PutInt64(uint8_t* p, int64_t value) {
  uint64_t v = static_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A 64-bit checksum, eight bytes at a time: it tells a header or a batch
// that was cut short, or never written, from a whole one.
uint64_t Checksum(const uint8_t* p, size_t n);

// ------------------------------------------------------------ data file

namespace header_at {
constexpr int FreeHead = 0, FreeCount = 4, RootPage = 8, RecSize = 12, End = 14;
static_assert(FreeCount == FreeHead + 4 && RootPage == FreeCount + 4 && RecSize == RootPage + 4 &&
              End == RecSize + 2);
}  // namespace header_at
constexpr int kFileHeaderSize = header_at::End;
static_assert(kFileHeaderSize == MinRecSize);

struct FileHeader {
  int32_t FreeHead = 0;
  int32_t FreeCount = 0;
  int32_t RootPage = 0;
  uint16_t RecSize = 0;
};

inline FileHeader DecodeFileHeader(const uint8_t* bytes) {
  FileHeader h;
  h.FreeHead = GetInt32(bytes + header_at::FreeHead);
  h.FreeCount = GetInt32(bytes + header_at::FreeCount);
  h.RootPage = GetInt32(bytes + header_at::RootPage);
  h.RecSize = static_cast<uint16_t>(GetInt16(bytes + header_at::RecSize));
  return h;
}
// The 14 header bytes; the caller keeps the rest of record 0 zero.
inline void EncodeFileHeader(uint8_t* bytes, const FileHeader& h) {
  PutInt32(bytes + header_at::FreeHead, h.FreeHead);
  PutInt32(bytes + header_at::FreeCount, h.FreeCount);
  PutInt32(bytes + header_at::RootPage, h.RootPage);
  PutInt16(bytes + header_at::RecSize, h.RecSize);
}

constexpr int kLinkSize = 4;  // a record's first bytes: its link
inline int32_t RecordLink(const uint8_t* record) { return GetInt32(record); }
inline void SetRecordLink(uint8_t* record, int32_t link) { PutInt32(record, link); }

// ------------------------------------------------------------ index pages

constexpr int kItemSize = MaxKeyLen + 9;                      // 89: the memory stride
constexpr int kPageHead = 5;                                  // ItemCount, FirstChild
constexpr int kPageImageSize = kPageHead + ItemsPerPage * kItemSize;  // 3209
namespace page_at {
constexpr int ItemCount = 0, FirstChild = 1, Items = kPageHead;
static_assert(FirstChild == ItemCount + 1 && Items == FirstChild + 4);
}  // namespace page_at
constexpr int kItemRecRef = 0;
constexpr int kItemChildPage = 4;
constexpr int kItemKeyText = 8;
static_assert(kItemChildPage == kItemRecRef + 4 && kItemKeyText == kItemChildPage + 4 &&
              kItemSize == kItemKeyText + 1 + MaxKeyLen);
static_assert(kPageImageSize == 3209);
static_assert(kPageImageSize == IndexRecordSize(MaxKeyLen));
static_assert(kPageHead + 35 * kItemSize == 3120);  // item 36

inline int ItemCount(const uint8_t* page) { return page[page_at::ItemCount]; }
inline void SetItemCount(uint8_t* page, int count) { page[page_at::ItemCount] = static_cast<uint8_t>(count); }
inline int32_t FirstChild(const uint8_t* page) { return GetInt32(page + page_at::FirstChild); }
inline void SetFirstChild(uint8_t* page, int32_t child) { PutInt32(page + page_at::FirstChild, child); }
inline uint8_t* ItemAt(uint8_t* page, int i) { return page + page_at::Items + (i - 1) * kItemSize; }
inline const uint8_t* ItemAt(const uint8_t* page, int i) { return page + page_at::Items + (i - 1) * kItemSize; }
inline int32_t RecRef(const uint8_t* item) { return GetInt32(item + kItemRecRef); }
inline void SetRecRef(uint8_t* item, int32_t record) { PutInt32(item + kItemRecRef, record); }
inline int32_t ChildPage(const uint8_t* item) { return GetInt32(item + kItemChildPage); }
inline void SetChildPage(uint8_t* item, int32_t child) { PutInt32(item + kItemChildPage, child); }
// The length byte of an item's key as stored (it may exceed the index's
// key length in a damaged page).
inline int StoredKeyLength(const uint8_t* item) { return item[kItemKeyText]; }
// The same, never more than MaxKeyLen, so that a damaged byte in a buffer
// can never reach past the item.
inline int ItemKeyLength(const uint8_t* item) {
  int n = item[kItemKeyText];
  return n > MaxKeyLen ? MaxKeyLen : n;
}
inline const uint8_t* ItemKeyChars(const uint8_t* item) { return item + kItemKeyText + 1; }
inline void SetItemKey(uint8_t* item, const uint8_t* chars, int length) {
  item[kItemKeyText] = static_cast<uint8_t>(length);
  std::memcpy(item + kItemKeyText + 1, chars, static_cast<size_t>(length));
}
inline void CopyItem(uint8_t* to, const uint8_t* from) { std::memmove(to, from, kItemSize); }
// The subtree left of item `slot` + 1: FirstChild for slot 0.
inline int32_t ChildAt(const uint8_t* page, int slot) {
  return slot == 0 ? FirstChild(page) : ChildPage(ItemAt(page, slot));
}
// Between the memory stride and the disk stride of an index's key length.
void CompactPage(uint8_t* image, int keyLength);
void ExpandPage(uint8_t* image, int keyLength);

// ------------------------------------------------------------------- log

constexpr int32_t kLogBlock = 4096;
constexpr int kLogHeaderBytes = 512;  // the sector the header is written in
constexpr int kIdentityBytes = 48;
constexpr int32_t kLogVersion = 4;

namespace log_at {
constexpr int Magic = 0, Version = 4, Generation = 8, Clean = 16, DataSize = 20, IndexSize = 24, Vouched = 28,
              DataId = 32, IndexId = 80, DataSum = 128, IndexSum = 136, Check = 144, End = 152;
constexpr int CheckV1 = 128, EndV1 = 136;
static_assert(Version == Magic + 4 && Generation == Version + 4 && Clean == Generation + 8 &&
              DataSize == Clean + 4 && IndexSize == DataSize + 4 && Vouched == IndexSize + 4 &&
              DataId == Vouched + 4 && IndexId == DataId + kIdentityBytes &&
              DataSum == IndexId + kIdentityBytes && IndexSum == DataSum + 8 && Check == IndexSum + 8 &&
              End == Check + 8);
static_assert(CheckV1 == DataSum && EndV1 == CheckV1 + 8);
static_assert(End <= kLogHeaderBytes);
}  // namespace log_at

struct LogHeader {
  int32_t version = kLogVersion;
  int64_t generation = 0;
  bool clean = false;
  int32_t dataSize = 0, indexSize = 0;
  FileIdentity data, index;
  uint64_t dataSum = 0, indexSum = 0;  // version 2 and later
  bool vouched = false;                // version 4: what Vouched says (or Clean)
};

// The header into kLogHeaderBytes bytes (zeros after its fields), its
// checksum included; always of the current version.
void EncodeLogHeader(uint8_t* bytes, const LogHeader& header);
// False unless the bytes are a whole header of a version this build reads.
bool DecodeLogHeader(const uint8_t* bytes, LogHeader& header);
// Whether the bytes of a header that does not decode are all zero: a log
// whose making was cut short before its header reached the disk.
bool HeaderNeverWritten(const uint8_t* bytes);

namespace batch_at {
constexpr int Magic = 0, Length = 4, Generation = 8, Sequence = 16, Entries = 20, DataSum = 24, IndexSum = 32,
              Body = 40;
constexpr int BodyV1 = 24;
static_assert(Length == Magic + 4 && Generation == Length + 4 && Sequence == Generation + 8 &&
              Entries == Sequence + 4 && DataSum == Entries + 4 && IndexSum == DataSum + 8 &&
              Body == IndexSum + 8);
static_assert(BodyV1 == DataSum);
}  // namespace batch_at
namespace entry_at {
constexpr int File = 0, Form = 1, Offset = 2, Record = 4, Given = 8, Zeros = 10, Bytes = 12;
static_assert(Form == File + 1 && Offset == Form + 1 && Record == Offset + 2 && Given == Record + 4 &&
              Zeros == Given + 2 && Bytes == Zeros + 2);
}  // namespace entry_at
constexpr int kBatchHead = batch_at::Body;
constexpr int kBatchCheck = 8;
constexpr int kReplacedHash = 8;  // one entry's in a batch's Replaced
constexpr int kEntryHead = entry_at::Bytes;
// Where a batch's entries start in a log of the version.
inline int BatchBodyOf(int32_t version) { return version == 1 ? batch_at::BodyV1 : batch_at::Body; }
// Where they end in a batch of `length` bytes holding `entries`: before its
// Replaced (version 4) and its Check.
inline int64_t BatchEntriesEnd(int32_t length, int32_t entries, int32_t version) {
  return int64_t{length} - kBatchCheck - (version >= 4 ? int64_t{kReplacedHash} * entries : 0);
}

struct BatchHead {
  int32_t length = 0;
  int64_t generation = 0;
  int32_t sequence = 0;
  int32_t entries = 0;
  uint64_t dataSum = 0, indexSum = 0;  // version 2 and later
};

// One entry of a batch.
struct BatchEntry {
  uint8_t tag = 0;   // 1 the data file, 2 the index
  uint8_t form = 0;  // 0 the bytes given, 1 zero runs
  int offset = 0;    // within the record
  int32_t record = 0;
  int given = 0;     // bytes given
  int zeros = 0;     // zeros after them
  const uint8_t* bytes = nullptr;
};

// Magic and head fields; false when the magic is not a batch's.
bool DecodeBatchHead(const uint8_t* bytes, int32_t version, BatchHead& head);
// Writes the head and the check of the batch of `head.length` bytes whose
// entries already stand after the head (current version).
void SealBatch(uint8_t* batch, const BatchHead& head);
// Whether the check of a batch of `length` bytes in a log of the version is
// right.
bool BatchCheckHolds(const uint8_t* batch, int32_t length, int32_t version);
// Reads the entry at `at`; gives where the next one starts.
const uint8_t* DecodeEntry(const uint8_t* at, BatchEntry& entry);
// Writes an entry's head at `at` and its bytes after it; gives where the
// next one starts.
uint8_t* EncodeEntry(uint8_t* at, const BatchEntry& entry);
// The same for an entry of form 0, given in zero runs (form 1) where that
// takes fewer bytes; its bytes must not end in a zero.
uint8_t* EncodeEntryInZeroRuns(uint8_t* at, const BatchEntry& entry);
// Whether an entry is a whole record of `size` bytes: form 0 with Given and
// Zeros making the size, or zero runs inside the Given bytes that, with the
// Zeros after them, make it exactly; at offset 0 either way.
bool EntryIsWholeRecord(const BatchEntry& entry, int size);
// The whole record of `size` bytes an entry gives into `record`, once
// EntryIsWholeRecord holds.
void ExpandEntry(const BatchEntry& entry, int size, uint8_t* record);
constexpr int kZeroRunHead = 4;  // a piece of zero runs: its two counts

// The hash of record n holding `bytes` (`size` of them) in a content sum.
uint64_t RecordHash(int32_t n, const uint8_t* bytes, int size);
// The same for a record of `given` bytes and zeros after them to `size`.
uint64_t RecordHash(int32_t n, const uint8_t* given, int givenSize, int size);

// The blocks a batch of `length` bytes takes.
inline int32_t BlocksOf(int32_t length) { return (length + kLogBlock - 1) / kLogBlock; }

// One change writes at most a record and the data header, and index pages:
// those still dirty at its end (at most BufferCount), those written back
// when evicted while it ran (a page load or allocation each, at most 4 per
// tree level), those it frees, and the index header.
constexpr int kBatchPages = 2 * BufferCount + 5 * MaxLevels + 2;
constexpr int kBatchCapacity = kBatchHead + 4 * (kEntryHead + MaxDataRecSize + kReplacedHash) +
                               kBatchPages * (kEntryHead + kPageImageSize + kReplacedHash) + kBatchCheck;
// Entries of one batch, and of one generation of the log (the writer
// checkpoints before a generation would hold more, so that playing a log
// needs no more room than this to tell what its batches leave).
// The blocks the largest batch takes, in bytes.
constexpr int kBatchBlocksBytes = (kBatchCapacity + kLogBlock - 1) / kLogBlock * kLogBlock;
constexpr int kMaxBatchEntries = 2 * (4 + kBatchPages);
constexpr int kMaxLogEntries = 16384;
static_assert(kMaxBatchEntries < kMaxLogEntries);

}  // namespace store
