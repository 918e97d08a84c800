// The encoders and decoders of the layouts in disk_format_internal.h.
#include "store/disk_format_internal.h"

// XXH3 (Debian's libxxhash-dev), inlined: the records' hashes are on the
// path of every change, where it hashes a few records in a few hundred
// nanoseconds.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace store {
namespace {

// PutInt32 stores the low byte first, so 0x4C575143 lands on disk as 43 51 57 4C, which reads as
// the four letters in order.
constexpr int32_t kHeaderMagic = 0x4C575143;  // "CQWL"
constexpr int32_t kBatchMagic = 0x42575143;   // "CQWB"

// Six fields of 8 bytes fill the 48 bytes of kIdentityBytes. GetIdentity must read them in the
// same order.
void PutIdentity(uint8_t* p, const FileIdentity& id) {
  PutInt64(p, id.length);
  PutInt64(p + 8, id.modified);
  PutInt64(p + 16, id.changed);
  PutInt64(p + 24, id.born);
  PutInt64(p + 32, static_cast<int64_t>(id.serial));
  PutInt64(p + 40, static_cast<int64_t>(id.device));
}

FileIdentity GetIdentity(const uint8_t* p) {
  FileIdentity id;
  id.length = GetInt64(p);
  id.modified = GetInt64(p + 8);
  id.changed = GetInt64(p + 16);
  id.born = GetInt64(p + 24);
  id.serial = static_cast<uint64_t>(GetInt64(p + 32));
  id.device = static_cast<uint64_t>(GetInt64(p + 40));
  return id;
}

}  // namespace

// The results are stored on disk in log headers and in the batches of versions 1 and 2, so
// changing a constant or a rotation would make existing logs fail their check. The length goes
// into the starting value, so that runs of zeros of different lengths start from different states.
uint64_t Checksum(const uint8_t* p, size_t n) {
  constexpr uint64_t k1 = 0x9E3779B97F4A7C15ull, k2 = 0xC2B2AE3D27D4EB4Full, k3 = 0x165667B19E3779F9ull;
  uint64_t h = k1 ^ (n * k3);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    h ^= static_cast<uint64_t>(GetInt64(p + i)) * k2;
    h = std::rotl(h, 31) * k1;
  }
  // The bytes left over when n is not a multiple of 8. A header has none: 144 bytes are 18 whole
  // words, and version 1's 128 are 16.
  for (; i < n; ++i) {
    h ^= p[i] * k3;
    h = std::rotl(h, 11) * k1;
  }
  h ^= h >> 33;
  h *= k2;
  h ^= h >> 29;
  return h;
}

void CompactPage(uint8_t* image, int keyLength) {
  if (keyLength == MaxKeyLen) return;
  int size = keyLength + 9;
  // Upwards, because each item moves towards the start and so lands only on bytes already copied.
  // With key length 10 an item takes 19 bytes, and item 2 goes from offset 94 to 24.
  for (int i = 1; i <= ItemsPerPage; ++i)
    std::memmove(image + kPageHead + (i - 1) * size, image + kPageHead + (i - 1) * kItemSize, size);
}

void ExpandPage(uint8_t* image, int keyLength) {
  if (keyLength == MaxKeyLen) return;
  int size = keyLength + 9;
  // Downwards, because here items move away from the start. With key length 10, item 36 goes
  // first, from 670 to 3120; going upwards, item 2 written at 94 would destroy packed items 5 and
  // 6 before they were moved.
  for (int i = ItemsPerPage; i >= 1; --i)
    std::memmove(image + kPageHead + (i - 1) * kItemSize, image + kPageHead + (i - 1) * size, size);
}

void EncodeLogHeader(uint8_t* bytes, const LogHeader& h) {
  std::memset(bytes, 0, kLogHeaderBytes);
  PutInt32(bytes + log_at::Magic, kHeaderMagic);
  PutInt32(bytes + log_at::Version, kLogVersion);
  PutInt64(bytes + log_at::Generation, h.generation);
  PutInt32(bytes + log_at::Clean, h.clean ? 1 : 0);
  PutInt32(bytes + log_at::DataSize, h.dataSize);
  PutInt32(bytes + log_at::IndexSize, h.indexSize);
  PutInt32(bytes + log_at::Vouched, h.clean || h.vouched ? 1 : 0);
  PutIdentity(bytes + log_at::DataId, h.data);
  PutIdentity(bytes + log_at::IndexId, h.index);
  PutInt64(bytes + log_at::DataSum, static_cast<int64_t>(h.dataSum));
  PutInt64(bytes + log_at::IndexSum, static_cast<int64_t>(h.indexSum));
  PutInt64(bytes + log_at::Check, static_cast<int64_t>(Checksum(bytes, log_at::Check)));
}

bool DecodeLogHeader(const uint8_t* bytes, LogHeader& h) {
  if (GetInt32(bytes + log_at::Magic) != kHeaderMagic) return false;
  const int32_t version = GetInt32(bytes + log_at::Version);
  const int check = version == 1 ? log_at::CheckV1 : version >= 2 && version <= kLogVersion ? log_at::Check : 0;
  if (check == 0 || static_cast<uint64_t>(GetInt64(bytes + check)) != Checksum(bytes, static_cast<size_t>(check)))
    return false;
  h = LogHeader{};
  h.version = version;
  h.generation = GetInt64(bytes + log_at::Generation);
  h.clean = GetInt32(bytes + log_at::Clean) == 1;
  h.dataSize = GetInt32(bytes + log_at::DataSize);
  h.indexSize = GetInt32(bytes + log_at::IndexSize);
  h.data = GetIdentity(bytes + log_at::DataId);
  h.index = GetIdentity(bytes + log_at::IndexId);
  if (version != 1) {
    h.dataSum = static_cast<uint64_t>(GetInt64(bytes + log_at::DataSum));
    h.indexSum = static_cast<uint64_t>(GetInt64(bytes + log_at::IndexSum));
  }
  h.vouched = h.clean || (version >= 4 && GetInt32(bytes + log_at::Vouched) == 1);
  return true;
}

bool HeaderNeverWritten(const uint8_t* bytes) {
  for (int i = 0; i < log_at::End; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

// Only the magic is tested here. The length is taken as it stands, and the caller must know that
// it fits the buffer and is at least kBatchCheck before handing it to BatchCheckHolds.
bool DecodeBatchHead(const uint8_t* bytes, int32_t version, BatchHead& head) {
  if (GetInt32(bytes + batch_at::Magic) != kBatchMagic) return false;
  head = BatchHead{};
  head.length = GetInt32(bytes + batch_at::Length);
  head.generation = GetInt64(bytes + batch_at::Generation);
  head.sequence = GetInt32(bytes + batch_at::Sequence);
  head.entries = GetInt32(bytes + batch_at::Entries);
  // A version 1 batch already has its first entry at byte 24, where the sums would be read.
  if (version != 1) {
    head.dataSum = static_cast<uint64_t>(GetInt64(bytes + batch_at::DataSum));
    head.indexSum = static_cast<uint64_t>(GetInt64(bytes + batch_at::IndexSum));
  }
  return true;
}

void SealBatch(uint8_t* batch, const BatchHead& head) {
  PutInt32(batch + batch_at::Magic, kBatchMagic);
  PutInt32(batch + batch_at::Length, head.length);
  PutInt64(batch + batch_at::Generation, head.generation);
  PutInt32(batch + batch_at::Sequence, head.sequence);
  PutInt32(batch + batch_at::Entries, head.entries);
  PutInt64(batch + batch_at::DataSum, static_cast<int64_t>(head.dataSum));
  PutInt64(batch + batch_at::IndexSum, static_cast<int64_t>(head.indexSum));
  // The length counts the check too: a batch of 100 bytes is hashed over bytes 0 to 91 and its
  // check stands at 92. The head is filled in first because the hash covers it.
  const int32_t body = head.length - kBatchCheck;
  PutInt64(batch + body, static_cast<int64_t>(XXH3_64bits(batch, static_cast<size_t>(body))));
}

bool BatchCheckHolds(const uint8_t* batch, int32_t length, int32_t version) {
  const int32_t body = length - kBatchCheck;
  const uint64_t check = version <= 2 ? Checksum(batch, static_cast<size_t>(body))
                                               : XXH3_64bits(batch, static_cast<size_t>(body));
  return static_cast<uint64_t>(GetInt64(batch + body)) == check;
}

const uint8_t* DecodeEntry(const uint8_t* at, BatchEntry& e) {
  e.tag = at[entry_at::File];
  e.form = at[entry_at::Form];
  e.offset = GetInt16(at + entry_at::Offset);
  e.record = GetInt32(at + entry_at::Record);
  e.given = GetInt16(at + entry_at::Given);
  e.zeros = GetInt16(at + entry_at::Zeros);
  e.bytes = at + entry_at::Bytes;
  return at + kEntryHead + e.given;
}

uint8_t* EncodeEntry(uint8_t* at, const BatchEntry& e) {
  at[entry_at::File] = e.tag;
  at[entry_at::Form] = e.form;
  PutInt16(at + entry_at::Offset, e.offset);
  PutInt32(at + entry_at::Record, e.record);
  PutInt16(at + entry_at::Given, e.given);
  PutInt16(at + entry_at::Zeros, e.zeros);
  if (e.given > 0) std::memcpy(at + entry_at::Bytes, e.bytes, static_cast<size_t>(e.given));
  return at + kEntryHead + e.given;
}

namespace {

uint64_t WordAt(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

}  // namespace

uint8_t* EncodeEntryInZeroRuns(uint8_t* at, const BatchEntry& e) {
  // The runs cut out are those holding an 8-byte word of zeros at a
  // multiple of 8 from the record's start, found eight bytes at a time; a
  // piece's head costs 4 bytes, so a shorter run saves little.
  const uint8_t* bytes = e.bytes;
  const int given = e.given;
  uint8_t* out = at + kEntryHead;
  int written = 0;  // bytes of pieces so far
  int from = 0;     // the first byte not yet in a piece
  auto piece = [&](int to, int zeros) {
    const int literal = to - from;
    written += kZeroRunHead + literal;
    if (written >= given) return false;
    PutInt16(out, literal);
    PutInt16(out + 2, zeros);
    std::memcpy(out + kZeroRunHead, bytes + from, static_cast<size_t>(literal));
    out += kZeroRunHead + literal;
    return true;
  };
  bool smaller = true;
  for (int k = 0; smaller && k + 8 <= given; k += 8) {
    if (WordAt(bytes + k) != 0 || k + 8 < from) continue;
    int lo = k < from ? from : k, hi = k + 8;
    while (lo > from && bytes[lo - 1] == 0) --lo;
    while (hi + 8 <= given && WordAt(bytes + hi) == 0) hi += 8;
    while (hi < given && bytes[hi] == 0) ++hi;
    smaller = piece(lo, hi - lo);
    from = hi;
    k = (hi + 7) / 8 * 8 - 8;
  }
  if (smaller && from < given) smaller = piece(given, 0);
  if (!smaller || from == 0) return EncodeEntry(at, e);
  BatchEntry head = e;
  head.form = 1;
  head.given = 0;  // the head alone: the pieces stand after it already
  EncodeEntry(at, head);
  PutInt16(at + entry_at::Given, written);
  return at + kEntryHead + written;
}

bool EntryIsWholeRecord(const BatchEntry& e, int size) {
  if (e.offset != 0) return false;
  if (e.form == 0) return e.given + e.zeros == size;
  // The writer gives zero runs only where they are shorter than the record.
  if (e.form != 1 || e.given >= size) return false;
  const uint8_t* p = e.bytes;
  const uint8_t* end = e.bytes + e.given;
  int64_t made = 0;
  while (p < end) {
    if (end - p < kZeroRunHead) return false;
    const int literal = GetInt16(p), zeros = GetInt16(p + 2);
    p += kZeroRunHead;
    if (literal > end - p) return false;
    p += literal;
    made += literal + zeros;
    if (made > size) return false;
  }
  return made + e.zeros == size;
}

void ExpandEntry(const BatchEntry& e, int size, uint8_t* record) {
  if (e.form == 0) {
    std::memcpy(record, e.bytes, static_cast<size_t>(e.given));
    std::memset(record + e.given, 0, static_cast<size_t>(size - e.given));
    return;
  }
  const uint8_t* p = e.bytes;
  const uint8_t* end = e.bytes + e.given;
  uint8_t* to = record;
  while (p < end) {
    const int literal = GetInt16(p), zeros = GetInt16(p + 2);
    std::memcpy(to, p + kZeroRunHead, static_cast<size_t>(literal));
    std::memset(to + literal, 0, static_cast<size_t>(zeros));
    p += kZeroRunHead + literal;
    to += literal + zeros;
  }
  std::memset(to, 0, static_cast<size_t>(record + size - to));
}

namespace {
alignas(64) const uint8_t kZeros[MaxDataRecSize] = {};
}  // namespace

// Where a record stands is the hash's seed, so that two records trading
// places change the sum.
uint64_t RecordHash(int32_t n, const uint8_t* bytes, int size) {
  return XXH3_64bits_withSeed(bytes, static_cast<size_t>(size), static_cast<uint64_t>(static_cast<uint32_t>(n)));
}

// Gives the hash of the full record whichever way it is taken, so an entry with its zeros cut off
// matches the same record read from the file. Needs givenSize <= size <= MaxDataRecSize. With 4 of
// 200 bytes given, 196 zeros are filled in before hashing.
uint64_t RecordHash(int32_t n, const uint8_t* given, int givenSize, int size) {
  if (givenSize == size) return RecordHash(n, given, size);
  if (givenSize == 0) return RecordHash(n, kZeros, size);
  uint8_t record[MaxDataRecSize];
  std::memcpy(record, given, static_cast<size_t>(givenSize));
  std::memset(record + givenSize, 0, static_cast<size_t>(size - givenSize));
  return RecordHash(n, record, size);
}

}  // namespace store
