// The write-ahead log of a data set, and how it keeps every change that
// returned. Its layout is in disk_format_internal.h.
//
// One flush per change. While TAInsert, TADelete or TAUpdate runs, its
// writes (the record, the index pages, the headers that changed) are
// gathered in memory; at its end they go as one checksummed batch to the end
// of the log, the log alone is flushed, and the call returns once that flush
// has. In the batch each record is given whole, in zero runs where that is
// shorter: an estimate and an index page hold mostly zeros, and so a
// change's batch is the one block the flush writes. Only then are the same bytes written into the two files, unflushed:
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
// Playing (log_reading.cpp). A batch counts only when it is whole; the
// batches that count are the run of them from block 1. A batch is written
// only after the one before it was flushed, and a header only after both
// files were flushed, so a batch of the header's generation always holds a
// change that had begun after the files were last flushed, and playing the
// whole run again over the files (writing each entry's bytes where it says)
// gives the files every change whose batch was flushed. Playing it twice
// does no harm: each entry is a whole record, not a difference. Each batch
// also carries the content sums of both files as it leaves them, which the
// writer keeps up to date at the cost of the records it writes: they tell
// the files a log was written for from any others.
//
// A clean close. TAClose checkpoints and then writes a header saying that
// the data set was closed cleanly and what both files then were (their
// identities: FileLayer::Identify, settled so that any later change gives
// another; and their sums). ClosedCleanly gives true while that header stands, no batch
// follows it and both files are still what it names: the start-up may then
// skip the check and the repair, and the open takes the sums from the
// header instead of reading both files. A run that changed anything logged a
// batch after that header before it wrote a byte of either file (and a
// checkpoint writes a header that is never clean), so after a run that did
// not close the check and the repair run as ever. Every header also says
// whether the files it names are vouched for: closed cleanly, or made, and
// changed since only by logged changes (a run opened after a clean close,
// or over a log that vouched, passes it on to its checkpoints). Then the
// start after a run that did not close checks only what the log touched
// (checker.cpp); a log made over files of no known history vouches for
// nothing until the first clean close.
//
// A log of other files, or a damaged one, is never played past what can be
// played, and is set aside under a name of its own before a new one is made.
//
// Without a log. Where none can be made (a folder where no file can be
// made, no room for it) or the run may not write the one there (which then
// holds nothing to play), changes go straight to the files in an order that
// keeps a cut safe (data_file.cpp, data_set.cpp).
#include <cerrno>
#include <cstring>

#include "store/log_internal.h"

namespace store {
namespace {

constexpr int32_t kBlock = kLogBlock;
constexpr uint8_t kDataTag = kDataLogTag;
constexpr uint8_t kIndexTag = kIndexLogTag;

// Zeros to write from: the blocks of a new log (aligned for a write past the
// system's cache).
alignas(kLogBlock) uint8_t zeros[64 * 1024];
// A record as the file holds it, read to know what a write replaces.
alignas(64) uint8_t replaced[MaxDataRecSize];

// Both files exactly as the header names them (any header, clean or not).
bool AsNamed(const LogHeader& h, int32_t data, int32_t index) {
  FileIdentity d = IdentityOf(data, false), i = IdentityOf(index, false);
  return Known(d) && Known(i) && d == h.data && i == h.index;
}

// Where the content sums start: both files as they are.
void StartSums(DataSetParts& set, uint64_t dataSum, uint64_t indexSum) {
  for (DataFile* file : {&set.Data, &set.Index.File}) {
    file->Sum = file->LoggedSum = file == &set.Data ? dataSum : indexSum;
    file->SumRecords = file->FileRecords = file->RecCount;
  }
}

// Both files' sums read from them (one pass over each).
void SumBoth(DataSetParts& set, uint64_t& dataSum, uint64_t& indexSum) {
  SumFile(set.Data.Handle, set.Data.RecSize, set.Data.RecCount, &set.Data, dataSum);
  SumFile(set.Index.File.Handle, set.Index.File.RecSize, set.Index.File.RecCount, &set.Index.File, indexSum);
}

// The header of the log's next generation, in the work record, naming both
// files as they are; with `clean` their identities settled (a wait of at
// most a clock tick, which only the close pays). Gives whether it says clean
// (it cannot when an identity is not known). Without a batch after it, a
// header whose files are as it names them holds their sums: no byte of
// either is written before a whole batch is.
bool FillHeader(DataSetParts& set, bool clean) {
  LogHeader h;
  h.data = IdentityOf(set.Data.Handle, clean);
  h.index = IdentityOf(set.Index.File.Handle, clean);
  h.clean = clean && Known(h.data) && Known(h.index);
  h.generation = set.Log.Generation + 1;
  h.dataSize = set.Data.RecSize;
  h.indexSize = set.Index.File.RecSize;
  h.dataSum = set.Data.LoggedSum;
  h.indexSum = set.Index.File.LoggedSum;
  h.vouched = clean || set.Log.Vouched;
  EncodeLogHeader(State().WorkRecord, h);
  return h.clean;
}

void BeginGeneration(DataLog& log, bool clean) {
  ++log.Generation;
  log.Tail = 1;
  log.Sequence = 1;
  log.Entries = 0;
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
// already has, and its flush changes no file size; past the system's cache
// where the layer can, as the batches will be, so that none of them is
// cached), a header of a first
// generation with both files' sums, flushed. No log, and the data set goes
// on without one, where it cannot be made: a folder where no file can be
// made, a disk without room for it, a file-size limit below it. `vouched`:
// the files are known sound (a data set just made), else they are not known.
void MakeLog(DataSetParts& set, bool vouched) {
  DataLog& log = set.Log;
  log.Vouched = vouched;
  FileLayer& layer = CurrentFileLayer();
  if (layer.CreateNew(log.File.Name, log.File.Handle) != 0) {
    log.NoLogError = layer.SystemError();
    log.File.Handle = 0;
    return;
  }
  uint64_t dataSum = 0, indexSum = 0;
  SumBoth(set, dataSum, indexSum);
  StartSums(set, dataSum, indexSum);
  const int64_t end = LogCapacity() < 2 * kBlock ? 2 * kBlock : LogCapacity();
  bool made = true;
  for (int64_t at = kBlock; made && at < end; at += static_cast<int64_t>(sizeof zeros)) {
    int64_t size = end - at < static_cast<int64_t>(sizeof zeros) ? end - at : static_cast<int64_t>(sizeof zeros);
    const int code = layer.WriteDirect(log.File.Handle, at, zeros, static_cast<int32_t>(size));
    made = code == 0 || (code == 1 && WriteLogAt(log.File.Handle, at, zeros, static_cast<int32_t>(size)));
  }
  int error = made ? 0 : layer.SystemError();
  log.Generation = 0;
  const bool clean = FillHeader(set, false);
  if (made) {
    made = WriteLogAt(log.File.Handle, 0, State().WorkRecord, kLogHeaderBytes) && layer.Flush(log.File.Handle) == 0;
    if (!made) error = layer.SystemError();
  }
  if (!made) {
    log.NoLogError = error != 0 ? error : ENOSPC;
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

// The files of an open data set as a reading of its log sees them.
LogTargets TargetsOf(DataSetParts& set) {
  LogTargets t;
  t.log = set.Log.File.Handle;
  DataFile* files[3] = {nullptr, &set.Data, &set.Index.File};
  for (int tag : {1, 2}) {
    t.handle[tag] = files[tag]->Handle;
    t.size[tag] = files[tag]->RecSize;
    t.records[tag] = files[tag]->RecCount;
    t.stopFor[tag] = files[tag];
  }
  return t;
}

// After the log's batches were played: both files flushed and their headers
// read again, as the batches left them.
void ReloadHeaders(DataSetParts& set) {
  FlushFile(set.Data);
  FlushFile(set.Index.File);
  const uint16_t dataSize = set.Data.RecSize, pageSize = set.Index.File.RecSize;
  ReadFileHeader(set.Data);
  if (set.Data.RecSize != dataSize) StopWithError(set.Data, 0, kErrDataRecordSize);
  ReadFileHeader(set.Index.File);
  if (set.Index.File.RecSize != pageSize) StopWithError(set.Index.File, 0, kErrIndexPageSize);
  set.Index.RootPage = set.Index.File.RootPage;
}

// The bytes of a record up to its last one that is not zero: eight at a
// time from the end, as a page holds hundreds of zeros after its last item.
int GivenBytes(const uint8_t* bytes, int size) {
  int given = size;
  for (uint64_t word = 0; given >= 8; given -= 8) {
    std::memcpy(&word, bytes + given - 8, sizeof word);
    if (word != 0) break;
  }
  while (given > 0 && bytes[given - 1] == 0) --given;
  return given;
}

// What record n of the file holds before a write of the running batch: what
// an earlier entry of the batch left in it, else what the file holds (its
// first `given` bytes, zeros after them), and its hash; `absent` when it
// lies past what the file holds, and `past` when past the file's end, where
// the write must be of the whole record (so that the file reaches its end).
struct Replaced {
  uint64_t hash = 0;
  const uint8_t* bytes = nullptr;
  int given = 0;
  bool absent = false;
  bool past = false;
};

Replaced Before(DataFile& file, int32_t n) {
  const StoreState& s = State();
  Replaced r;
  const uint8_t* p = s.Batch + kBatchHead;
  const uint8_t* end = s.Batch + s.BatchLength;
  int found = -1;
  for (int i = 0; p < end; ++i) {
    BatchEntry e;
    p = DecodeEntry(p, e);
    if (e.tag == file.LogTag && e.record == n) {
      found = i;
      r.bytes = e.bytes;
      r.given = e.given;
    }
  }
  if (found >= 0) {
    r.hash = s.EntryHash[found];
    return r;
  }
  r.past = n >= file.FileRecords;
  if (n >= file.SumRecords) {
    r.absent = true;
    return r;
  }
  // Past the file's end, a record written after it by this batch leaves
  // zeros (a page allocated after another one and written back before it).
  if (r.past) {
    r.hash = RecordHash(n, replaced, 0, file.RecSize);
    return r;
  }
  CopyFromFile(file, n, 0, file.RecSize, replaced);
  r.bytes = replaced;
  r.given = file.RecSize;
  r.hash = RecordHash(n, replaced, file.RecSize);
  return r;
}

// The bytes where a record of `size` bytes (`to`) differs from what it
// replaces (`from`: its first `fromGiven` bytes, zeros after them), as the
// first of them and the one after the last; lo == hi when none differs.
// Eight bytes at a time from either end.
ByteRange Differing(const uint8_t* to, int size, const uint8_t* from, int fromGiven) {
  auto old = [&](int i) { return i < fromGiven ? from[i] : uint8_t{0}; };
  auto sameWord = [&](int at) {
    uint64_t a = 0, b = 0;
    std::memcpy(&a, to + at, 8);
    if (at + 8 <= fromGiven) {
      std::memcpy(&b, from + at, 8);
    } else if (at < fromGiven) {
      std::memcpy(&b, from + at, static_cast<size_t>(fromGiven - at));
    }
    return a == b;
  };
  int lo = 0;
  while (lo + 8 <= size && sameWord(lo)) lo += 8;
  while (lo < size && to[lo] == old(lo)) ++lo;
  if (lo == size) return ByteRange{0, 0};
  int hi = size;
  while (hi - 8 >= lo && sameWord(hi - 8)) hi -= 8;
  while (hi > lo && to[hi - 1] == old(hi - 1)) --hi;
  return ByteRange{static_cast<int16_t>(lo), static_cast<int16_t>(hi)};
}

// The running batch's entries as the log takes them, after a head left for
// SealBatch: each record given in zero runs where that is shorter, so that
// a change of an estimate and an index page fits one block; then what each
// replaced. Gives the sealed batch's length.
int32_t EncodeForTheLog() {
  StoreState& s = State();
  uint8_t* to = s.SealedBatch + kBatchHead;
  const uint8_t* p = s.Batch + kBatchHead;
  const uint8_t* end = s.Batch + s.BatchLength;
  while (p < end) {
    BatchEntry e;
    p = DecodeEntry(p, e);
    to = EncodeEntryInZeroRuns(to, e);
  }
  for (int32_t i = 0; i < s.BatchEntries; ++i, to += kReplacedHash)
    PutInt64(to, static_cast<int64_t>(s.EntryReplaced[i]));
  return static_cast<int32_t>(to - s.SealedBatch) + kBatchCheck;
}

// The sealed batch (`length` bytes) into the log at `block`: whole blocks
// past the system's cache where the layer can (the rest of the last block
// zeros), else its bytes as any write. Its flush follows.
void WriteBatch(DataFile& log, int32_t block, int32_t length) {
  StoreState& s = State();
  const int32_t padded = BlocksOf(length) * kBlock;
  std::memset(s.SealedBatch + length, 0, static_cast<size_t>(padded - length));
  const int code = CurrentFileLayer().WriteDirect(log.Handle, int64_t{block} * kBlock, s.SealedBatch, padded);
  if (code == 1) {
    WriteToFile(log, block, 0, length, s.SealedBatch);
    return;
  }
  log.Unflushed = true;
  if (code != 0) StopWithError(log, block, 101);  // "Disk write error"
}

}  // namespace

void LogWrite(DataFile& file, int32_t n, int offset, int size, const void* bytes) {
  StoreState& s = State();
  const auto* from = static_cast<const uint8_t*>(bytes);
  // Every write of a data set with a log is of a whole record (PutRec):
  // an entry is what the record holds, whatever it held before.
  if (offset != 0 || size != file.RecSize) StopWithError(file, n, kErrFileDamaged);
  const int given = GivenBytes(from, size);
  if (s.BatchLength == 0) s.BatchLength = kBatchHead;
  // More than any change of a sound tree can write.
  if (s.BatchLength + kEntryHead + given + kReplacedHash * (s.BatchEntries + 1) + kBatchCheck > kBatchCapacity ||
      s.BatchEntries == kMaxBatchEntries)
    StopWithError(file, n, kErrFileDamaged);
  const Replaced before = Before(file, n);
  if (before.absent) {
    // Records between the end and n (none, as records are taken in order)
    // read as zeros once the file reaches past them.
    for (int32_t k = file.SumRecords; k < n; ++k) file.Sum += RecordHash(k, from, 0, size);
    file.SumRecords = n + 1;
  }
  const uint64_t after = RecordHash(n, from, given, size);
  file.Sum += after - before.hash;
  // A record the file does not reach yet reads as zeros to the log's reader.
  s.EntryReplaced[s.BatchEntries] = before.absent ? RecordHash(n, from, 0, size) : before.hash;
  // The log has the record whole; the file gets only the bytes that change.
  s.EntryRange[s.BatchEntries] = before.past ? ByteRange{0, static_cast<int16_t>(size)}
                                             : Differing(from, size, before.bytes, before.given);
  BatchEntry e{file.LogTag, 0, offset, n, given, size - given, from};
  s.BatchLength = static_cast<int32_t>(EncodeEntry(s.Batch + s.BatchLength, e) - s.Batch);
  s.EntryHash[s.BatchEntries] = after;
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
  ChangeGuard guard(set.Data);
  int code = layer.Open(log.File.Name, log.File.Handle);
  if (code == 2 || code == 3) {
    // None there, or something that is no file of ours (a symbolic link):
    // a log is made in its place.
    log.File.Handle = 0;
    MakeLog(set, false);
    return;
  }
  LogTargets targets = TargetsOf(set);
  if (code != 0) {
    // A log this run may not write: without changes for these files (it
    // may only be read where it need not be played) the data set goes on
    // without a log; with them it must be played first, by a run that may
    // write it.
    log.File.Handle = 0;
    if (layer.OpenForReading(log.File.Name, log.File.Handle) != 0) StopWithError(log.File, 0, code);
    targets.log = log.File.Handle;
    LogReader reader{log.File.Handle, &log.File};
    LogScan scan;
    JudgeLog(reader, targets, scan);
    layer.Close(log.File.Handle);
    log.File.Handle = 0;
    if (scan.run > 0 && scan.forFile[kDataTag]) StopWithError(log.File, 0, code);
    log.NoLogError = -1;
    return;
  }
  LogReader reader{log.File.Handle, &log.File};
  LogScan scan;
  JudgeLog(reader, targets, scan);
  const LogHeader& h = scan.header;
  if (scan.report.kind == LogReport::Kind::None) {
    if (!scan.headerWhole || h.dataSize != set.Data.RecSize || h.indexSize != set.Index.File.RecSize) {
      // Never made whole, or made for another kind of data set, and holding
      // nothing: made afresh.
      CloseHandle(log.File);
      MakeLog(set, false);
      return;
    }
    log.Generation = h.generation;
    const bool asNamed = AsNamed(h, set.Data.Handle, set.Index.File.Handle);
    if (h.version == kLogVersion && asNamed) {
      // Both files as the header names them: its sums are theirs, and the
      // generation goes on. A header of an earlier version is written anew
      // below, in this version, before any batch: the batches that follow
      // are sealed as this version seals them, and a reading goes by the
      // header's version.
      StartSums(set, h.dataSum, h.indexSum);
      log.Tail = 1;
      log.Sequence = 1;
      log.Clean = h.clean;
      log.Vouched = h.vouched;
      TagFiles(set);
      return;
    }
    uint64_t dataSum = 0, indexSum = 0;
    SumBoth(set, dataSum, indexSum);
    StartSums(set, dataSum, indexSum);
    // Files as the header names them, or holding what it says they held (a
    // copy of the folder), are what it vouched for.
    log.Vouched = h.vouched && (asNamed || (h.version >= 2 && dataSum == h.dataSum && indexSum == h.indexSum));
    WriteHeader(set, false);
    TagFiles(set);
    return;
  }
  log.Found = scan.report;
  DataFile* files[3] = {nullptr, &set.Data, &set.Index.File};
  const bool playable = scan.run > 0 && scan.forFile[kDataTag];
  if (playable) {
    PlayRun(reader, scan, files);
    ReloadHeaders(set);
    log.Found.played = true;
  }
  if (scan.report.kind == LogReport::Kind::Changes) {
    log.Generation = h.generation;
    uint64_t indexSum = scan.sums[kIndexTag];
    if (!scan.forFile[kIndexTag])
      SumFile(set.Index.File.Handle, set.Index.File.RecSize, set.Index.File.RecCount, &set.Index.File, indexSum);
    StartSums(set, scan.sums[kDataTag], indexSum);
    // Played over what it vouched for, the files are its writer's.
    log.Vouched = h.vouched && scan.forFile[kIndexTag];
    WriteHeader(set, false);
    TagFiles(set);
    return;
  }
  // Of other files, damaged or unusable: kept aside, and a log made anew.
  CloseHandle(log.File);
  if (KeepLogAside(log.File.Name, log.Found.keptAs) != 0) {
    log.Found.systemError = layer.SystemError();
    log.NoLogError = log.Found.systemError;
    return;
  }
  MakeLog(set, false);
}

void CreateLog(DataSetParts& set) {
  PrepareLog(set);
  ChangeGuard guard(set.Data);
  MakeLog(set, true);
}

void CommitBatch(DataSetParts& set) {
  StoreState& s = State();
  if (s.BatchEntries == 0) {
    s.BatchLength = 0;
    return;
  }
  ChangeGuard guard(set.Data);
  DataLog& log = set.Log;
  const int32_t length = EncodeForTheLog();
  const int32_t blocks = BlocksOf(length);
  // A log holds what its capacity and a reading of it can take.
  if (log.Tail > 1 &&
      (int64_t{log.Tail + blocks} * kBlock > LogCapacity() || log.Entries + s.BatchEntries > kMaxLogEntries))
    Checkpoint(set, false);
  SealBatch(s.SealedBatch,
            BatchHead{length, log.Generation, log.Sequence, s.BatchEntries, set.Data.Sum, set.Index.File.Sum});
  {
    NamedOperation op("PutRec");
    WriteBatch(log.File, log.Tail, length);
  }
  // The change is durable when this flush returns.
  FlushFile(log.File);
  log.Tail += blocks;
  ++log.Sequence;
  log.Entries += s.BatchEntries;
  log.Clean = false;
  set.Data.LoggedSum = set.Data.Sum;
  set.Index.File.LoggedSum = set.Index.File.Sum;
  DataFile* files[3] = {nullptr, &set.Data, &set.Index.File};
  {
    NamedOperation op("PutRec");
    const uint8_t* p = s.Batch + kBatchHead;
    const uint8_t* end = s.Batch + s.BatchLength;
    uint8_t* work = s.WorkRecord;
    for (int i = 0; p < end; ++i) {
      BatchEntry e;
      p = DecodeEntry(p, e);
      // Only the bytes that differ from what the file holds: the same file
      // as the whole record would give, in fewer bytes and pages. (A record
      // written again as it was is written whole, as every write is seen.)
      ByteRange range = s.EntryRange[i];
      if (range.lo == range.hi) range = ByteRange{0, static_cast<int16_t>(e.given + e.zeros)};
      const uint8_t* bytes = e.bytes + range.lo;
      if (range.hi > e.given) {
        const int given = e.given > range.lo ? e.given - range.lo : 0;
        std::memcpy(work, bytes, static_cast<size_t>(given));
        std::memset(work + given, 0, static_cast<size_t>(range.hi - range.lo - given));
        bytes = work;
      }
      WriteToFile(*files[e.tag], e.record, e.offset + range.lo, range.hi - range.lo, bytes);
      if (e.record >= files[e.tag]->FileRecords) files[e.tag]->FileRecords = e.record + 1;
    }
  }
  s.BatchLength = 0;
  s.BatchEntries = 0;
}

void LeaveLog(DataSetParts& set) {
  StoreState& s = State();
  s.BatchLength = 0;
  s.BatchEntries = 0;
  DropBuffersOf(set.Index);
  FileLayer& layer = CurrentFileLayer();
  for (DataFile* file : {&set.Index.File, &set.Data, &set.Log.File}) {
    if (file->Handle != 0) layer.Close(file->Handle);
    file->Handle = 0;
  }
}

void CloseLog(DataSetParts& set) {
  if (State().InFatalStop == 1) {
    // A change may be cut short in the batch, the files may lack a change
    // the log holds: nothing is written, and the next open plays the log.
    LeaveLog(set);
    return;
  }
  {
    ChangeGuard guard(set.Data);
    FlushIndexPages(set.Index);
    CommitFile(set.Index.File);
    CommitFile(set.Data);
    CommitBatch(set);
    if (!set.Log.Clean) Checkpoint(set, true);
  }
  CloseHandle(set.Index.File);
  CloseHandle(set.Data);
  CloseHandle(set.Log.File);
}

std::string NoLogReason(const DataSet& dataSet) {
  const DataSetParts& set = Parts(dataSet);
  if (set.Log.File.Handle != 0 || !set.Opened || set.Data.ReadOnly) return "";
  const std::string name = set.Log.File.Name;
  const std::string why = set.Log.NoLogError == -1 ? std::string(" may not be written by this run")
                          : set.Log.NoLogError > 0 ? " cannot be made here (" + std::string(std::strerror(set.Log.NoLogError)) + ")"
                                                   : std::string(" cannot be made here");
  return name + why + ": each change costs three flushes, and every start checks the whole data set.";
}

std::string NoLogReason(const char* dataName) {
  FileLayer& layer = CurrentFileLayer();
  char logName[67], probe[67];
  SiblingName(logName, dataName, kLogExtension);
  int32_t handle = 0;
  if (layer.OpenForReading(logName, handle) == 0) {
    layer.Close(handle);
    return "";
  }
  // A file of the log's size where the log would go, made and removed
  // again, tells what a run would meet.
  SiblingName(probe, dataName, "WA$");
  int error = 0;
  if (layer.CreateNew(probe, handle) != 0) {
    error = layer.SystemError();
  } else {
    const int64_t end = LogCapacity() < 2 * kBlock ? 2 * kBlock : LogCapacity();
    for (int64_t at = kBlock; error == 0 && at < end; at += static_cast<int64_t>(sizeof zeros)) {
      int64_t size = end - at < static_cast<int64_t>(sizeof zeros) ? end - at : static_cast<int64_t>(sizeof zeros);
      if (!WriteLogAt(handle, at, zeros, static_cast<int32_t>(size))) error = layer.SystemError() != 0 ? layer.SystemError() : ENOSPC;
    }
    layer.Close(handle);
    layer.Remove(probe);
  }
  if (error == 0) return "";
  return std::string(logName) + " cannot be made here (" + std::strerror(error) +
         "): each change costs three flushes, and every start checks the whole data set.";
}

}  // namespace store
