// The write-ahead log of a data set, and how it keeps every change that
// returned. Its layout is in disk_format_internal.h.
//
// One flush per change. While TAInsert, TADelete or TAUpdate runs, its
// writes (the record, the index pages, the headers that changed) are
// gathered in memory; at its end they go as one checksummed batch to the end
// of the log, the log alone is flushed, and the call returns once that flush
// has. Only then are the same bytes written into the two files, unflushed:
// the log keeps them until a checkpoint (the log is full, or TAClose)
// flushes both files and starts the log afresh. A kill or a power loss at
// any moment leaves the files as the last checkpoint left them plus any of
// the writes made since (some perhaps torn), and a log whose whole batches
// are exactly the changes that had returned, and perhaps the one in flight;
// a batch cut short fails its checksum, and nothing of it had reached the
// files. TAOpen, PlayLog and RepairDataSet play the log's batches over the
// files before anything else reads them; CheckDataSet reads the files as the
// log would leave them, changing nothing.
//
// Why a log: a change writes up to a dozen places in two files. Written in
// place, a cut anywhere is made safe only by ordering the writes, and each
// step of the order costs a flush (three per change, data_set.cpp); appended
// to one file and flushed once, a change costs one flush's latency, the
// least a durable change can cost, and its checksum makes it all or nothing.
//
// Playing. A batch counts only when it is whole: magic, generation and
// sequence as expected, its checksum right and every entry inside its file's
// record. The batches that count are the run of them from block 1; the first
// that does not ends it. A batch is written only after the one before it was
// flushed, and a header only after both files were flushed, so a batch of
// the header's generation always holds a change that had begun after the
// files were last flushed, and playing the whole run again over the files
// (writing each entry's bytes where it says) gives the files every change
// whose batch was flushed. Playing it twice does no harm: each entry is the
// bytes, not a difference.
//
// A clean close. TAClose checkpoints and then writes a header saying that
// the data set was closed cleanly and what both files then were (their
// identities: FileLayer::Identify, settled so that any later change gives
// another). ClosedCleanly gives true while that header stands, no batch
// follows it and both files are still what it names: the start-up may then
// skip the check and the repair. A run that changed anything logged a batch
// after that header before it wrote a byte of either file (and a checkpoint
// writes a header that is never clean), so after a run that did not close
// the check and the repair run as ever.
//
// Without a log. Where none can be made (a folder where no file can be
// made, no room for it) or the run may not write the one there (which then
// holds nothing to play), changes go straight to the files in an order that
// keeps a cut safe (data_file.cpp, data_set.cpp).
#include <cstring>

#include "store/file_check_internal.h"
#include "store/store_internal.h"

namespace store {
namespace {

constexpr int32_t kBlock = kLogBlock;
constexpr uint8_t kDataTag = kDataLogTag;
constexpr uint8_t kIndexTag = kIndexLogTag;

// Zeros to write from: the blocks of a new log.
alignas(64) uint8_t zeros[64 * 1024];

// A file's identity; serial 0 when the layer cannot tell.
FileIdentity IdentityOf(int32_t handle, bool settled) {
  FileIdentity id;
  if (handle == 0 || CurrentFileLayer().Identify(handle, id, settled) != 0) id = FileIdentity{};
  return id;
}
bool Known(const FileIdentity& id) { return id.serial != 0; }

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
  uint8_t bytes[kLogHeaderBytes];
  if (reader.Read(0, bytes, log_at::End) != log_at::End) return false;
  return DecodeLogHeader(bytes, h);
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
  BatchHead head;
  if (!DecodeBatchHead(buffer, head) || head.generation != h.generation || head.sequence != sequence ||
      head.length < kBatchHead + kBatchCheck || head.length > capacity)
    return 0;
  const int32_t length = head.length;
  if (reader.Read(at + kBatchHead, buffer + kBatchHead, length - kBatchHead) != length - kBatchHead) return 0;
  if (!BatchCheckHolds(buffer, length)) return 0;
  // Every entry inside its record, and the entries fill the batch exactly.
  const uint8_t* p = buffer + kBatchHead;
  const uint8_t* end = buffer + length - kBatchCheck;
  int32_t count = 0;
  while (end - p >= kEntryHead) {
    BatchEntry e;
    p = DecodeEntry(p, e);
    const int size = RecordSizeOf(e.tag, h.dataSize, h.indexSize);
    if (p > end || e.record < 0 || size == 0 || e.offset + e.given + e.zeros > size) return 0;
    ++count;
  }
  return p == end && count == head.entries ? length : 0;
}

// Writes the entries of a whole batch into the files (an index not open
// takes none of its entries).
void WriteEntries(const uint8_t* batch, int32_t length, DataFile& data, DataFile& index) {
  NamedOperation op("PutRec");
  uint8_t* work = State().WorkRecord;
  const uint8_t* p = batch + kBatchHead;
  const uint8_t* end = batch + length - kBatchCheck;
  while (p < end) {
    BatchEntry e;
    p = DecodeEntry(p, e);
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
bool FillHeader(DataSetParts& set, bool clean) {
  LogHeader h;
  h.data = IdentityOf(set.Data.Handle, clean);
  h.index = IdentityOf(set.Index.File.Handle, clean);
  h.clean = clean && Known(h.data) && Known(h.index);
  h.generation = set.Log.Generation + 1;
  h.dataSize = set.Data.RecSize;
  h.indexSize = set.Index.File.RecSize;
  EncodeLogHeader(State().WorkRecord, h);
  return h.clean;
}

void BeginGeneration(DataLog& log, bool clean) {
  ++log.Generation;
  log.Tail = 1;
  log.Sequence = 1;
  log.Clean = clean;
}

// A new generation's header, after both files were flushed, flushed itself.
void WriteHeader(DataSetParts& set, bool clean) {
  clean = FillHeader(set, clean);
  {
    NamedOperation op("PutRec");
    WriteToFile(set.Log.File, 0, 0, kLogHeaderBytes, State().WorkRecord);
  }
  FlushFile(set.Log.File);
  BeginGeneration(set.Log, clean);
}

void TagFiles(DataSetParts& set) {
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
void MakeLog(DataSetParts& set) {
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
  made = made && WriteLogAt(log.File.Handle, 0, State().WorkRecord, kLogHeaderBytes) && layer.Flush(log.File.Handle) == 0;
  if (!made) {
    layer.Close(log.File.Handle);
    layer.Remove(log.File.Name);
    log.File.Handle = 0;
    return;
  }
  BeginGeneration(log, clean);
  TagFiles(set);
}

void PrepareLog(DataSetParts& set) {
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

void Checkpoint(DataSetParts& set, bool clean) {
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
  BatchEntry e{file.LogTag, offset, n, given, size - given, from};
  s.BatchLength = static_cast<int32_t>(EncodeEntry(s.Batch + s.BatchLength, e) - s.Batch);
  ++s.BatchEntries;
}

void OverlayBatch(const DataFile& file, int32_t n, int offset, int size, uint8_t* bytes) {
  const StoreState& s = State();
  const uint8_t* p = s.Batch + kBatchHead;
  const uint8_t* end = s.Batch + s.BatchLength;
  while (p < end) {
    BatchEntry e;
    p = DecodeEntry(p, e);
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

void OpenLog(DataSetParts& set) {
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

void CreateLog(DataSetParts& set) {
  PrepareLog(set);
  MakeLog(set);
}

void CommitBatch(DataSetParts& set) {
  StoreState& s = State();
  if (s.BatchEntries == 0) {
    s.BatchLength = 0;
    return;
  }
  DataLog& log = set.Log;
  const int32_t length = s.BatchLength + kBatchCheck;
  const int32_t blocks = BlocksOf(length);
  if (log.Tail > 1 && int64_t{log.Tail + blocks} * kBlock > LogCapacity()) Checkpoint(set, false);
  SealBatch(s.Batch, BatchHead{length, log.Generation, log.Sequence, s.BatchEntries});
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

void CloseLog(DataSetParts& set) {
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
        BatchEntry e;
        p = DecodeEntry(p, e);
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
