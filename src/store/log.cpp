// The write-ahead log of a data set: each change as one checksummed batch,
// flushed before the change returns; its writes reach the two files after
// that, and both files are flushed only at a checkpoint.
//
// The log is a file of 4096-byte blocks beside the data file (its name with
// the extension WAL). Block 0 holds the header (integers little-endian):
//
//   offset size  field
//        0    4  Magic       "CQWL"
//        4    4  Version     1
//        8    8  Generation  changes at every header written
//       16    4  Clean       1: written by a clean close; 0: by a checkpoint
//       20    4  DataSize    the data file's record size
//       24    4  IndexSize   the index's page record size
//       32   48  DataId      the data file's identity when the header was
//                            written: length, modified, changed, born,
//                            serial, device (8 bytes each; 0 = not known)
//       80   48  IndexId     the index's, the same way
//      128    8  Check       checksum of bytes 0 .. 127
//
// and nothing else after it in its 512-byte sector, so that the header is
// always written in one sector. Batches follow from block 1, each starting on
// a block boundary right after the one before:
//
//   offset size  field
//        0    4  Magic       "CQWB"
//        4    4  Length      bytes of the batch, head to check
//        8    8  Generation  the header's
//       16    4  Sequence    1, 2, ... within the generation
//       20    4  Entries
//       24       entries, each a 12-byte head and its bytes:
//                  +0 1 File (1 the data file, 2 the index)  +1 1 zero
//                  +2 2 Offset within the record   +4 4 Record number
//                  +8 2 Bytes given   +10 2 Zeros after them
//                  +12 the bytes given
//  Length-8   8  Check       checksum of bytes 0 .. Length - 9
//
// A batch counts only when it is whole: magic, generation and sequence as
// expected, its checksum right and every entry inside its file's record. The
// batches that count are the run of them from block 1; the first that does
// not ends it. A batch is written only after the one before it was flushed,
// and a header only after both files were flushed, so a batch of the header's
// generation always holds a change that had begun after the files were last
// flushed, and playing the whole run again over the files (writing each
// entry's bytes where it says) gives the files every change whose batch was
// flushed. Playing it twice does no harm: each entry is the bytes, not a
// difference.
//
// After a clean close the header is clean, names both files as the close
// left them, and block 1 holds no batch of its generation. The first change
// after an open writes one there before it writes a byte of either file.
#include <bit>
#include <cstring>

#include "store/file_check_internal.h"
#include "store/store_internal.h"

namespace store {
namespace {

constexpr int32_t kBlock = 4096;
constexpr int kHeaderBytes = 512;
constexpr int kIdentityBytes = 48;
enum HeaderField : int {
  kHMagic = 0,
  kHVersion = 4,
  kHGeneration = 8,
  kHClean = 16,
  kHDataSize = 20,
  kHIndexSize = 24,
  kHDataId = 32,
  kHIndexId = 80,
  kHCheck = 128,
};
enum BatchField : int { kBMagic = 0, kBLength = 4, kBGeneration = 8, kBSequence = 16, kBEntries = 20 };
constexpr int32_t kHeaderMagic = 0x4C575143;  // "CQWL"
constexpr int32_t kBatchMagic = 0x42575143;   // "CQWB"
constexpr int32_t kVersion = 1;
constexpr uint8_t kDataTag = kDataLogTag;
constexpr uint8_t kIndexTag = kIndexLogTag;
static_assert(kHDataId + kIdentityBytes == kHIndexId && kHIndexId + kIdentityBytes == kHCheck);
static_assert(kHCheck + 8 <= kHeaderBytes);
static_assert(kBatchHead == kBEntries + 4);

// Zeros to write from: the tail of a freed record, the log's first blocks.
alignas(64) uint8_t zeros[64 * 1024];

int64_t GetInt64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return static_cast<int64_t>(v);
}
void PutInt64(uint8_t* p, int64_t value) {
  uint64_t v = static_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
int GetInt16(const uint8_t* p) { return p[0] | p[1] << 8; }
void PutInt16(uint8_t* p, int value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

// A 64-bit checksum, eight bytes at a time: it tells a batch or header that
// was cut short or never written from a whole one.
uint64_t Checksum(const uint8_t* p, size_t n) {
  constexpr uint64_t k1 = 0x9E3779B97F4A7C15ull, k2 = 0xC2B2AE3D27D4EB4Full, k3 = 0x165667B19E3779F9ull;
  uint64_t h = k1 ^ (n * k3);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    h ^= static_cast<uint64_t>(GetInt64(p + i)) * k2;
    h = std::rotl(h, 31) * k1;
  }
  for (; i < n; ++i) {
    h ^= p[i] * k3;
    h = std::rotl(h, 11) * k1;
  }
  h ^= h >> 33;
  h *= k2;
  h ^= h >> 29;
  return h;
}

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

// A file's identity; serial 0 when the layer cannot tell.
FileIdentity IdentityOf(int32_t handle, bool settled) {
  FileIdentity id;
  if (handle == 0 || CurrentFileLayer().Identify(handle, id, settled) != 0) id = FileIdentity{};
  return id;
}
bool Known(const FileIdentity& id) { return id.serial != 0; }

struct LogHeader {
  int64_t generation = 0;
  bool clean = false;
  int32_t dataSize = 0, indexSize = 0;
  FileIdentity data, index;
};

// Reads from a log. With `stopFor` an I/O error is the fatal stop for that
// file (TAOpen, the repair); without, it ends the reading like a log cut
// short (the checker, ClosedCleanly), and `failed` tells.
struct LogReader {
  int32_t handle = 0;
  const DataFile* stopFor = nullptr;
  bool failed = false;

  // The bytes read, fewer at the end of the file.
  int32_t Read(int64_t offset, void* buffer, int32_t size) {
    FileLayer& layer = CurrentFileLayer();
    int32_t transferred = 0;
    int code = layer.Position(handle, offset);
    if (code == 0) code = layer.Read(handle, buffer, size, transferred);
    if (code == 0) return transferred;
    if (stopFor != nullptr) StopWithError(*stopFor, static_cast<int32_t>(offset / kBlock), code);
    failed = true;
    return 0;
  }
};

bool ReadHeader(LogReader& reader, LogHeader& h) {
  uint8_t bytes[kHCheck + 8];
  if (reader.Read(0, bytes, sizeof bytes) != static_cast<int32_t>(sizeof bytes)) return false;
  if (GetInt32(bytes + kHMagic) != kHeaderMagic || GetInt32(bytes + kHVersion) != kVersion) return false;
  if (static_cast<uint64_t>(GetInt64(bytes + kHCheck)) != Checksum(bytes, kHCheck)) return false;
  h.generation = GetInt64(bytes + kHGeneration);
  h.clean = GetInt32(bytes + kHClean) == 1;
  h.dataSize = GetInt32(bytes + kHDataSize);
  h.indexSize = GetInt32(bytes + kHIndexSize);
  h.data = GetIdentity(bytes + kHDataId);
  h.index = GetIdentity(bytes + kHIndexId);
  return true;
}

// One entry of a batch.
struct Entry {
  uint8_t tag = 0;
  int offset = 0;
  int32_t record = 0;
  int given = 0;   // bytes given
  int zeros = 0;   // zeros after them
  const uint8_t* bytes = nullptr;
};

const uint8_t* ReadEntry(const uint8_t* at, Entry& e) {
  e.tag = at[0];
  e.offset = GetInt16(at + 2);
  e.record = GetInt32(at + 4);
  e.given = GetInt16(at + 8);
  e.zeros = GetInt16(at + 10);
  e.bytes = at + kEntryHead;
  return at + kEntryHead + e.given;
}

int RecordSizeOf(uint8_t tag, int dataSize, int indexSize) {
  return tag == kDataTag ? dataSize : tag == kIndexTag ? indexSize : 0;
}

// Reads the batch at `block` into `buffer` and gives its length when it is a
// whole batch of the header's generation with the sequence number expected;
// 0 otherwise.
int32_t ReadBatch(LogReader& reader, const LogHeader& h, int32_t block, int32_t sequence, uint8_t* buffer,
                  int32_t capacity) {
  const int64_t at = int64_t{block} * kBlock;
  if (reader.Read(at, buffer, kBatchHead) != kBatchHead) return 0;
  const int32_t length = GetInt32(buffer + kBLength);
  if (GetInt32(buffer + kBMagic) != kBatchMagic || GetInt64(buffer + kBGeneration) != h.generation ||
      GetInt32(buffer + kBSequence) != sequence || length < kBatchHead + kBatchCheck || length > capacity)
    return 0;
  if (reader.Read(at + kBatchHead, buffer + kBatchHead, length - kBatchHead) != length - kBatchHead) return 0;
  const int32_t body = length - kBatchCheck;
  if (static_cast<uint64_t>(GetInt64(buffer + body)) != Checksum(buffer, static_cast<size_t>(body))) return 0;
  // Every entry inside its record, and the entries fill the batch exactly.
  const uint8_t* p = buffer + kBatchHead;
  const uint8_t* end = buffer + body;
  int32_t count = 0;
  while (end - p >= kEntryHead) {
    Entry e;
    p = ReadEntry(p, e);
    const int size = RecordSizeOf(e.tag, h.dataSize, h.indexSize);
    if (p > end || e.record < 0 || size == 0 || e.offset + e.given + e.zeros > size) return 0;
    ++count;
  }
  return p == end && count == GetInt32(buffer + kBEntries) ? length : 0;
}

int32_t BlocksOf(int32_t length) { return (length + kBlock - 1) / kBlock; }

// Writes the entries of a whole batch into the files (an index not open
// takes none of its entries).
void WriteEntries(const uint8_t* batch, int32_t length, DataFile& data, DataFile& index) {
  NamedOperation op("PutRec");
  uint8_t* work = State().WorkRecord;
  const uint8_t* p = batch + kBatchHead;
  const uint8_t* end = batch + length - kBatchCheck;
  while (p < end) {
    Entry e;
    p = ReadEntry(p, e);
    DataFile& file = e.tag == kDataTag ? data : index;
    if (file.Handle == 0) continue;
    if (e.zeros == 0) {
      WriteToFile(file, e.record, e.offset, e.given, e.bytes);
    } else {
      std::memcpy(work, e.bytes, static_cast<size_t>(e.given));
      std::memset(work + e.given, 0, static_cast<size_t>(e.zeros));
      WriteToFile(file, e.record, e.offset, e.given + e.zeros, work);
    }
  }
}

// Plays the run of whole batches over the files; gives how many there were.
int32_t PlayBatches(LogReader& reader, const LogHeader& h, DataFile& data, DataFile& index) {
  StoreState& s = State();
  int32_t played = 0;
  int32_t block = 1;
  for (;;) {
    int32_t length = ReadBatch(reader, h, block, played + 1, s.Batch, kBatchCapacity);
    if (length == 0) break;
    WriteEntries(s.Batch, length, data, index);
    ++played;
    block += BlocksOf(length);
  }
  return played;
}

// Whether the log was written for these files: the data file always, the
// index when it is open (where identities are not known, it is taken to be).
bool ForFile(const FileIdentity& logged, int32_t handle) {
  FileIdentity now = IdentityOf(handle, false);
  return !Known(logged) || !Known(now) || logged.SameFile(now);
}

// Both files exactly as the clean header names them.
bool AsClosed(const LogHeader& h, int32_t data, int32_t index) {
  FileIdentity d = IdentityOf(data, false), i = IdentityOf(index, false);
  return h.clean && Known(d) && Known(i) && d == h.data && i == h.index;
}

// The header of the log's next generation, in the work record; with
// `clean` it names both files as they are, settled. Gives whether it says
// clean (it cannot when an identity is not known).
bool FillHeader(DataSet& set, bool clean) {
  FileIdentity data = IdentityOf(set.Data.Handle, clean);
  FileIdentity index = IdentityOf(set.Index.File.Handle, clean);
  if (!Known(data) || !Known(index)) clean = false;
  uint8_t* work = State().WorkRecord;
  std::memset(work, 0, kHeaderBytes);
  PutInt32(work + kHMagic, kHeaderMagic);
  PutInt32(work + kHVersion, kVersion);
  PutInt64(work + kHGeneration, set.Log.Generation + 1);
  PutInt32(work + kHClean, clean ? 1 : 0);
  PutInt32(work + kHDataSize, set.Data.RecSize);
  PutInt32(work + kHIndexSize, set.Index.File.RecSize);
  PutIdentity(work + kHDataId, data);
  PutIdentity(work + kHIndexId, index);
  PutInt64(work + kHCheck, static_cast<int64_t>(Checksum(work, kHCheck)));
  return clean;
}

void BeginGeneration(DataLog& log, bool clean) {
  ++log.Generation;
  log.Tail = 1;
  log.Sequence = 1;
  log.Clean = clean;
}

// A new generation's header, after both files were flushed, flushed itself.
void WriteHeader(DataSet& set, bool clean) {
  clean = FillHeader(set, clean);
  {
    NamedOperation op("PutRec");
    WriteToFile(set.Log.File, 0, 0, kHeaderBytes, State().WorkRecord);
  }
  FlushFile(set.Log.File);
  BeginGeneration(set.Log, clean);
}

void TagFiles(DataSet& set) {
  set.Data.LogTag = kDataTag;
  set.Index.File.LogTag = kIndexTag;
}

// Writes at an offset of the log without a fatal stop; false on any failure.
bool WriteLogAt(int32_t handle, int64_t offset, const void* bytes, int32_t size) {
  FileLayer& layer = CurrentFileLayer();
  int32_t transferred = 0;
  return layer.Position(handle, offset) == 0 && layer.Write(handle, bytes, size, transferred) == 0 &&
         transferred == size;
}

// A new log: whatever is under its name removed, its blocks written with
// zeros up to the capacity (so that a batch overwrites blocks the file
// already has, and its flush changes no file size), a header of a first
// generation, flushed. No log, and the data set goes on without one, where
// it cannot be made: a folder where no file can be made, a disk without
// room for it, a file-size limit below it.
void MakeLog(DataSet& set) {
  DataLog& log = set.Log;
  FileLayer& layer = CurrentFileLayer();
  if (layer.CreateNew(log.File.Name, log.File.Handle) != 0) {
    log.File.Handle = 0;
    return;
  }
  const int64_t end = LogCapacity() < 2 * kBlock ? 2 * kBlock : LogCapacity();
  bool made = true;
  for (int64_t at = kBlock; made && at < end; at += static_cast<int64_t>(sizeof zeros)) {
    int64_t size = end - at < static_cast<int64_t>(sizeof zeros) ? end - at : static_cast<int64_t>(sizeof zeros);
    made = WriteLogAt(log.File.Handle, at, zeros, static_cast<int32_t>(size));
  }
  log.Generation = 0;
  const bool clean = FillHeader(set, false);
  made = made && WriteLogAt(log.File.Handle, 0, State().WorkRecord, kHeaderBytes) && layer.Flush(log.File.Handle) == 0;
  if (!made) {
    layer.Close(log.File.Handle);
    layer.Remove(log.File.Name);
    log.File.Handle = 0;
    return;
  }
  BeginGeneration(log, clean);
  TagFiles(set);
}

void PrepareLog(DataSet& set) {
  DataLog& log = set.Log;
  log = DataLog{};
  SiblingName(log.File.Name, set.Data.Name, kLogExtension);
  log.File.RecSize = kBlock;
  log.File.RecCount = 1;
}

// Closes a file of the data set, a failure being the fatal stop.
void CloseHandle(DataFile& file) {
  if (file.Handle == 0) return;
  int code = CurrentFileLayer().Close(file.Handle);
  file.Handle = 0;
  State().StoreError = static_cast<int16_t>(code);
  StopOnIOError(file, 0);
}

void Checkpoint(DataSet& set, bool clean) {
  FlushFile(set.Data);
  FlushFile(set.Index.File);
  WriteHeader(set, clean);
}

}  // namespace

void LogWrite(const DataFile& file, int32_t n, int offset, int size, const void* bytes) {
  StoreState& s = State();
  const auto* from = static_cast<const uint8_t*>(bytes);
  int given = size;
  while (given > 0 && from[given - 1] == 0) --given;
  if (s.BatchLength == 0) s.BatchLength = kBatchHead;
  // More than any change of a sound tree can write.
  if (s.BatchLength + kEntryHead + given + kBatchCheck > kBatchCapacity) StopWithError(file, n, kErrFileDamaged);
  uint8_t* e = s.Batch + s.BatchLength;
  e[0] = file.LogTag;
  e[1] = 0;
  PutInt16(e + 2, offset);
  PutInt32(e + 4, n);
  PutInt16(e + 8, given);
  PutInt16(e + 10, size - given);
  std::memcpy(e + kEntryHead, from, static_cast<size_t>(given));
  s.BatchLength += kEntryHead + given;
  ++s.BatchEntries;
}

void OverlayBatch(const DataFile& file, int32_t n, int offset, int size, uint8_t* bytes) {
  const StoreState& s = State();
  const uint8_t* p = s.Batch + kBatchHead;
  const uint8_t* end = s.Batch + s.BatchLength;
  while (p < end) {
    Entry e;
    p = ReadEntry(p, e);
    if (e.tag != file.LogTag || e.record != n) continue;
    // The entry covers e.offset .. e.offset + given + zeros - 1 of the record.
    const int from = e.offset > offset ? e.offset : offset;
    const int to = e.offset + e.given + e.zeros < offset + size ? e.offset + e.given + e.zeros : offset + size;
    for (int i = from; i < to; ++i) {
      int k = i - e.offset;
      bytes[i - offset] = k < e.given ? e.bytes[k] : 0;
    }
  }
}

void OpenLog(DataSet& set) {
  PrepareLog(set);
  DataLog& log = set.Log;
  FileLayer& layer = CurrentFileLayer();
  int code = layer.Open(log.File.Name, log.File.Handle);
  if (code == 2 || code == 3) {
    // None there, or something that is no file of ours (a symbolic link):
    // a log is made in its place.
    log.File.Handle = 0;
    MakeLog(set);
    return;
  }
  if (code != 0) {
    // A log this run may not write: without batches (it may only be read
    // where it need not be played) the data set goes on without a log; with
    // batches it must be played first, by a run that may write it.
    log.File.Handle = 0;
    if (layer.OpenForReading(log.File.Name, log.File.Handle) != 0) StopWithError(log.File, 0, code);
    LogReader reader{log.File.Handle, &log.File};
    LogHeader h;
    const bool batches = ReadHeader(reader, h) && h.dataSize == set.Data.RecSize &&
                         h.indexSize == set.Index.File.RecSize && ForFile(h.data, set.Data.Handle) &&
                         ReadBatch(reader, h, 1, 1, State().Batch, kBatchCapacity) > 0;
    layer.Close(log.File.Handle);
    log.File.Handle = 0;
    if (batches) StopWithError(log.File, 0, code);
    return;
  }
  LogReader reader{log.File.Handle, &log.File};
  LogHeader h;
  if (!ReadHeader(reader, h) || h.dataSize != set.Data.RecSize || h.indexSize != set.Index.File.RecSize ||
      !ForFile(h.data, set.Data.Handle)) {
    // Not whole, or not this data set's: nothing in it can be played.
    CloseHandle(log.File);
    MakeLog(set);
    return;
  }
  log.Generation = h.generation;
  if (AsClosed(h, set.Data.Handle, set.Index.File.Handle)) {
    int32_t length = ReadBatch(reader, h, 1, 1, State().Batch, kBatchCapacity);
    if (length == 0) {
      log.Tail = 1;
      log.Sequence = 1;
      log.Clean = true;
      TagFiles(set);
      return;
    }
  }
  DataFile noIndex;
  DataFile& index = ForFile(h.index, set.Index.File.Handle) ? set.Index.File : noIndex;
  if (PlayBatches(reader, h, set.Data, index) > 0) {
    FlushFile(set.Data);
    FlushFile(set.Index.File);
    const uint16_t dataSize = set.Data.RecSize, pageSize = set.Index.File.RecSize;
    ReadFileHeader(set.Data);
    if (set.Data.RecSize != dataSize) StopWithError(set.Data, 0, kErrDataRecordSize);
    ReadFileHeader(set.Index.File);
    if (set.Index.File.RecSize != pageSize) StopWithError(set.Index.File, 0, kErrIndexPageSize);
    set.Index.RootPage = set.Index.File.RootPage;
  }
  // Played, or nothing to play: a new generation begins.
  WriteHeader(set, false);
  TagFiles(set);
}

void CreateLog(DataSet& set) {
  PrepareLog(set);
  MakeLog(set);
}

void CommitBatch(DataSet& set) {
  StoreState& s = State();
  if (s.BatchEntries == 0) {
    s.BatchLength = 0;
    return;
  }
  DataLog& log = set.Log;
  const int32_t length = s.BatchLength + kBatchCheck;
  const int32_t blocks = BlocksOf(length);
  if (log.Tail > 1 && int64_t{log.Tail + blocks} * kBlock > LogCapacity()) Checkpoint(set, false);
  PutInt32(s.Batch + kBMagic, kBatchMagic);
  PutInt32(s.Batch + kBLength, length);
  PutInt64(s.Batch + kBGeneration, log.Generation);
  PutInt32(s.Batch + kBSequence, log.Sequence);
  PutInt32(s.Batch + kBEntries, s.BatchEntries);
  PutInt64(s.Batch + s.BatchLength, static_cast<int64_t>(Checksum(s.Batch, static_cast<size_t>(s.BatchLength))));
  {
    NamedOperation op("PutRec");
    WriteToFile(log.File, log.Tail, 0, length, s.Batch);
  }
  // The change is durable when this flush returns.
  FlushFile(log.File);
  log.Tail += blocks;
  ++log.Sequence;
  log.Clean = false;
  WriteEntries(s.Batch, length, set.Data, set.Index.File);
  s.BatchLength = 0;
  s.BatchEntries = 0;
}

void CloseLog(DataSet& set) {
  StoreState& s = State();
  if (s.InFatalStop == 1) {
    // A change may be cut short in the batch, the files may lack a change
    // the log holds: nothing is written, and the next open plays the log.
    s.BatchLength = 0;
    s.BatchEntries = 0;
    DropBuffersOf(set.Index);
    FileLayer& layer = CurrentFileLayer();
    for (DataFile* file : {&set.Index.File, &set.Data, &set.Log.File}) {
      if (file->Handle != 0) layer.Close(file->Handle);
      file->Handle = 0;
    }
    return;
  }
  FlushIndexPages(set.Index);
  CommitFile(set.Index.File);
  CommitFile(set.Data);
  CommitBatch(set);
  if (!set.Log.Clean) Checkpoint(set, true);
  CloseHandle(set.Index.File);
  CloseHandle(set.Data);
  CloseHandle(set.Log.File);
}

int32_t ReplayLogOf(const char* dataName, uint16_t recSize, const char* indexName, uint16_t pageSize) {
  FileLayer& layer = CurrentFileLayer();
  DataFile log;
  SiblingName(log.Name, dataName, kLogExtension);
  log.RecSize = kBlock;
  if (layer.OpenForReading(log.Name, log.Handle) != 0) return 0;
  int32_t played = 0;
  DataFile data, index;
  CutName(data.Name, dataName);
  CutName(index.Name, indexName);
  data.RecSize = recSize;
  index.RecSize = pageSize;
  LogReader reader{log.Handle, &log};
  LogHeader h;
  if (layer.Open(data.Name, data.Handle) == 0 && ReadHeader(reader, h) && h.dataSize == recSize &&
      h.indexSize == pageSize && ForFile(h.data, data.Handle)) {
    if (layer.Open(index.Name, index.Handle) != 0 || !ForFile(h.index, index.Handle)) {
      if (index.Handle != 0) layer.Close(index.Handle);
      index.Handle = 0;
    }
    played = PlayBatches(reader, h, data, index);
    FlushFile(data);
    FlushFile(index);
  }
  for (DataFile* file : {&index, &data, &log})
    if (file->Handle != 0) layer.Close(file->Handle);
  // Played into both files, which now hold every change alone: played
  // again over what comes next, the batches would undo it.
  if (played > 0) layer.Remove(log.Name);
  return played;
}

int32_t PlayLog(const char* dataName, uint16_t recSize, const char* indexName, uint8_t keyLength) {
  NamedOperation op("TAOpen");
  if (keyLength > MaxKeyLen) return 0;
  return ReplayLogOf(dataName, recSize, indexName, static_cast<uint16_t>(IndexRecordSize(keyLength)));
}

bool ClosedCleanly(const char* dataName, uint16_t recSize, const char* indexName, uint8_t keyLength) {
  StoreState& s = State();
  if (s.Batch == nullptr || keyLength > MaxKeyLen) return false;
  FileLayer& layer = CurrentFileLayer();
  char names[3][67];
  CutName(names[0], dataName);
  CutName(names[1], indexName);
  SiblingName(names[2], dataName, kLogExtension);
  int32_t handles[3] = {0, 0, 0};
  bool clean = true;
  for (int i = 0; i < 3 && clean; ++i) clean = layer.OpenForReading(names[i], handles[i]) == 0;
  if (clean) {
    LogReader reader{handles[2]};
    LogHeader h;
    clean = ReadHeader(reader, h) && h.dataSize == recSize && h.indexSize == IndexRecordSize(keyLength) &&
            AsClosed(h, handles[0], handles[1]) && ReadBatch(reader, h, 1, 1, s.Batch, kBatchCapacity) == 0 &&
            !reader.failed;
  }
  for (int32_t handle : handles)
    if (handle != 0) layer.Close(handle);
  return clean;
}

// ------------------------------------------------ the checker's view

LogOverlay LoadLogOverlay(const char* dataName, uint16_t recSize, const char* indexName, uint16_t pageSize) {
  LogOverlay overlay;
  FileLayer& layer = CurrentFileLayer();
  char logName[67];
  SiblingName(logName, dataName, kLogExtension);
  int32_t log = 0, data = 0, index = 0;
  if (layer.OpenForReading(logName, log) != 0) return overlay;
  LogReader reader{log};
  LogHeader h;
  if (layer.OpenForReading(dataName, data) == 0 && ReadHeader(reader, h) && h.dataSize == recSize &&
      h.indexSize == pageSize && ForFile(h.data, data)) {
    const bool withIndex = layer.OpenForReading(indexName, index) == 0 && ForFile(h.index, index);
    std::vector<uint8_t> batch(kBatchCapacity);
    int32_t block = 1;
    for (int32_t sequence = 1;; ++sequence) {
      int32_t length = ReadBatch(reader, h, block, sequence, batch.data(), kBatchCapacity);
      if (length == 0) break;
      const uint8_t* p = batch.data() + kBatchHead;
      const uint8_t* end = batch.data() + length - kBatchCheck;
      while (p < end) {
        Entry e;
        p = ReadEntry(p, e);
        if (e.tag == kIndexTag && !withIndex) continue;
        LogOverlay::Piece piece{static_cast<int32_t>(overlay.bytes.size()), e.offset, e.given, e.zeros};
        overlay.bytes.insert(overlay.bytes.end(), e.bytes, e.bytes + e.given);
        overlay.pieces[{e.tag, e.record}].push_back(piece);
        const int size = e.tag == kDataTag ? recSize : pageSize;
        const int64_t reach = int64_t{e.record} * size + e.offset + e.given + e.zeros;
        int64_t& end_ = overlay.end[e.tag];
        if (reach > end_) end_ = reach;
      }
      block += BlocksOf(length);
      ++overlay.batches;
    }
  }
  for (int32_t handle : {log, data, index})
    if (handle != 0) layer.Close(handle);
  return overlay;
}

}  // namespace store
