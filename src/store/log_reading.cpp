// Reading a data set's log: which of its batches may be played, over which
// files, and playing them.
//
// A log is played only over the files it was written for. What tells them
// is what they hold, not their names, inodes or times (a folder copied with
// cp -a or rsync gives every file a new inode; a backup copied back over
// the files keeps theirs): every batch carries the content sums of both
// files as they are once its entries are written (disk_format_internal.h).
// Laid over any state that a crash can leave of the files it was written
// for, the run of whole batches gives exactly those files again, whatever
// reached the disk of the writes made since the last checkpoint, because
// every such write is an entry of the run and every entry is a whole record.
// So the sums of the files with the run laid over them must be the sums its
// last batch carries; over other files they are not (but with odds of 2^-64).
// Telling costs one pass over both files, and only when a log holds batches,
// which is after a run that did not close; the clean close is told from the
// files' identities as ever.
//
// From version 4 the pass is spared where the identities tell as surely:
// both files are the very ones the header named (device, inode, birth), and
// neither was changed before the header named it nor later than a few
// seconds after the log's own last write. A run writes into either file only
// right after a batch of its log is on the disk, and the files change under
// it by nothing else; a backup copied back over them, or another program's
// write, comes after the run ended and after its log was last written. And
// every record the run touched must hold what the run left there (or, one
// its last batch wrote, what that batch replaced, a kill having stopped it
// first), which a backup put back in place at once does not. Files copied
// elsewhere (new inodes), changed by another since, or missing writes that a
// power loss took, cost the pass.
//
// A run is whole batches from block 1, each checked for what the files can
// hold before anything is written: a record within the file and what the
// batches before it added, a whole record, a header as sound as the header
// itself must be. A batch that is not whole ends the run; when whole batches
// of the same generation lie after it, they hold changes that had returned
// (a batch is only written after the one before it was flushed), and the
// log is damaged: it is said, and set aside under a name of its own.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "store/file_check_internal.h"
#include "store/log_internal.h"

namespace store {
namespace {

constexpr int32_t kBlock = kLogBlock;
// Past this no batch of a log is looked for: a log never grows past its
// capacity and one batch.
constexpr int64_t kLongestLog = 256 * 1024 * 1024;

int RecordSizeOf(const LogTargets& t, uint8_t tag) { return tag == kDataLogTag || tag == kIndexLogTag ? t.size[tag] : 0; }

// Past this after the log's last write no write of a run into its files
// comes: the time a batch's flush can take, with room to spare (ns).
constexpr int64_t kRunWriteWindow = int64_t{5} * 1000 * 1000 * 1000;

// A record an entry gives, whole: what readings of the log hash and judge.
alignas(64) uint8_t entryRecord[MaxDataRecSize];

// The batch at `block` read whole into `buffer`: magic, generation and
// sequence as asked (a generation below 0 and a sequence 0 take any), its
// length within bounds and its checksum right. Gives its length, or 0.
int32_t ReadWholeBatch(LogReader& reader, int32_t version, int64_t generation, int32_t block, int32_t sequence,
                       uint8_t* buffer, BatchHead& head) {
  const int64_t at = int64_t{block} * kBlock;
  const int body = BatchBodyOf(version);
  if (reader.Read(at, buffer, body) != body) return 0;
  if (!DecodeBatchHead(buffer, version, head)) return 0;
  if ((generation >= 0 && head.generation != generation) || (sequence != 0 && head.sequence != sequence) ||
      head.length < body + kBatchCheck || head.length > kBatchCapacity)
    return 0;
  if (reader.Read(at + body, buffer + body, head.length - body) != head.length - body) return 0;
  return BatchCheckHolds(buffer, head.length, version) ? head.length : 0;
}

// Whole batches from `block` on, of `generation` with a sequence of at
// least `least` (a generation below 0: of the latest generation found).
int32_t WholeBatchesFrom(LogReader& reader, int32_t version, int64_t generation, int32_t block, int32_t least) {
  const int64_t length = std::min(reader.length, kLongestLog);
  uint8_t* buffer = State().Batch;
  int64_t latest = -1;
  int32_t count = 0;
  reader.mapped = true;
  for (int64_t b = block; b * kBlock < length && !reader.failed; ++b) {
    BatchHead head;
    const int32_t got = ReadWholeBatch(reader, version, generation, static_cast<int32_t>(b), 0, buffer, head);
    if (got == 0 || head.sequence < least) continue;
    if (head.generation > latest) {
      latest = head.generation;
      count = 0;
    }
    if (head.generation == latest) ++count;
    b += BlocksOf(got) - 1;
  }
  reader.mapped = false;
  return count;
}

// Whether nothing can follow a run that ends at block 1 of a header written
// by a clean close, without a walk over the rest of the log: block 1 holds
// no batch head of the header's generation (zeros, or a batch of an older
// generation), and both files are exactly as the header names them, so no
// run has written into them since (a run writes a batch before it writes a
// byte of either file). What it leaves: a batch 1 written, its head then
// destroyed, and the files' writes lost in a power cut with their times.
bool NothingAfterACleanClose(LogReader& reader, const LogHeader& h, const LogTargets& t) {
  if (!h.clean) return false;
  uint8_t bytes[kBatchHead];
  BatchHead head;
  if (reader.Read(kLogBlock, bytes, kBatchHead) == kBatchHead && DecodeBatchHead(bytes, h.version, head) &&
      head.generation == h.generation)
    return false;
  const FileIdentity data = IdentityOf(t.handle[kDataLogTag], false), index = IdentityOf(t.handle[kIndexLogTag], false);
  return Known(data) && Known(index) && data == h.data && index == h.index;
}

// The entries of a whole batch: each of a known file, inside its record
// (from version 2 a whole record, given in zero runs only from version 4),
// filling the batch exactly.
bool EntriesWhole(const uint8_t* batch, int32_t length, int32_t version, const BatchHead& head,
                  const LogTargets& t) {
  const uint8_t* p = batch + BatchBodyOf(version);
  if (head.entries < 0 || head.entries > kMaxBatchEntries ||
      BatchEntriesEnd(length, head.entries, version) < BatchBodyOf(version))
    return false;
  const uint8_t* end = batch + BatchEntriesEnd(length, head.entries, version);
  int32_t count = 0;
  while (end - p >= kEntryHead) {
    BatchEntry e;
    p = DecodeEntry(p, e);
    const int size = RecordSizeOf(t, e.tag);
    if (p > end || e.record < 0 || size == 0) return false;
    if (version < 4 && (e.form != 0 || e.offset + e.given + e.zeros > size)) return false;
    if (version != 1 && !EntryIsWholeRecord(e, size)) return false;
    ++count;
  }
  return p == end && count == head.entries && count <= kMaxBatchEntries;
}

// The hash of the record a whole entry gives.
uint64_t HashOfEntry(const BatchEntry& e, int size) {
  if (e.form == 0) return RecordHash(e.record, e.bytes, e.given, size);
  ExpandEntry(e, size, entryRecord);
  return RecordHash(e.record, entryRecord, size);
}

// Whether a rewrite of a file header keeps to what a header must be, in a
// file of `records` records of `size` bytes.
bool HeaderSound(const BatchEntry& e, int size, int32_t records) {
  if (e.record != 0) return true;
  uint8_t bytes[kFileHeaderSize] = {};
  if (e.form == 0) {
    if (e.given > kFileHeaderSize) return false;  // zeros after the 14 bytes
    std::memcpy(bytes, e.bytes, static_cast<size_t>(e.given));
  } else {
    ExpandEntry(e, size, entryRecord);
    for (int i = kFileHeaderSize; i < size; ++i)
      if (entryRecord[i] != 0) return false;
    std::memcpy(bytes, entryRecord, kFileHeaderSize);
  }
  const FileHeader h = DecodeFileHeader(bytes);
  return h.RecSize == size && (h.FreeHead == -1 || (h.FreeHead >= 1 && h.FreeHead < records)) && h.FreeCount >= 0 &&
         h.FreeCount < records && h.RootPage >= 0 && h.RootPage < records;
}

}  // namespace

int32_t ReadBatchWhole(LogReader& reader, const LogHeader& h, int32_t block, int32_t sequence, uint8_t* buffer) {
  BatchHead head;
  return ReadWholeBatch(reader, h.version, h.generation, block, sequence, buffer, head);
}

int32_t LogReader::Read(int64_t offset, void* buffer, int32_t size) {
  FileLayer& layer = CurrentFileLayer();
  // A walk over the log's blocks reads from its memory map, where there is
  // one: no system call per block.
  if (mapped && length >= 0 && offset >= 0 && offset + size <= length &&
      layer.ReadMapped(handle, offset, size, buffer) == 0)
    return size;
  int32_t transferred = 0;
  int code = layer.Position(handle, offset);
  if (code == 0) code = layer.Read(handle, buffer, size, transferred);
  if (code == 0) return transferred;
  if (stopFor != nullptr) StopWithError(*stopFor, static_cast<int32_t>(offset / kBlock), code);
  failed = true;
  return 0;
}

FileIdentity IdentityOf(int32_t handle, bool settled) {
  FileIdentity id;
  if (handle == 0 || CurrentFileLayer().Identify(handle, id, settled) != 0) id = FileIdentity{};
  return id;
}

void ScanLog(LogReader& reader, const LogTargets& t, LogScan& scan, int32_t longestRun) {
  StoreState& s = State();
  s.TouchedCount = 0;
  scan = LogScan{};
  if (reader.length < 0) {
    int64_t length = 0;
    reader.length = CurrentFileLayer().Length(reader.handle, length) == 0 ? length : 0;
  }
  uint8_t bytes[kLogHeaderBytes] = {};
  reader.Read(0, bytes, log_at::End);
  if (reader.failed) {
    scan.report.kind = LogReport::Kind::Unusable;
    scan.report.systemError = CurrentFileLayer().SystemError();
    return;
  }
  scan.present = true;
  LogReport& r = scan.report;
  if (!DecodeLogHeader(bytes, scan.header)) {
    // Zeros: a log whose making was cut short before its header, which
    // holds nothing. Anything else is a header damaged.
    if (HeaderNeverWritten(bytes)) return;
    r.kind = LogReport::Kind::Damaged;
    r.failed = 0;
    // Its batches may be of this version or of the one before, whose
    // checks differ.
    r.after = std::max(WholeBatchesFrom(reader, kLogVersion, -1, 1, 0), WholeBatchesFrom(reader, 2, -1, 1, 0));
    return;
  }
  scan.headerWhole = true;
  const LogHeader& h = scan.header;
  scan.sums[kDataLogTag] = h.dataSum;
  scan.sums[kIndexLogTag] = h.indexSum;
  if (h.dataSize != t.size[kDataLogTag] || h.indexSize != t.size[kIndexLogTag]) {
    // Written for a data set of other record sizes: whatever it holds is
    // not for these files.
    r.batches = WholeBatchesFrom(reader, h.version, h.generation, 1, 1);
    if (r.batches > 0) r.kind = LogReport::Kind::OtherFiles;
    return;
  }
  int32_t block = 1;
  for (;;) {
    if (longestRun >= 0 && scan.run == longestRun) return;  // the rest is judged already
    BatchHead head;
    const int32_t length = ReadWholeBatch(reader, h.version, h.generation, block, scan.run + 1, s.Batch, head);
    if (length == 0) break;
    // This batch is damaged: the runs before it stand, and the whole ones
    // after it are counted for the report.
    auto damaged = [&](LogReport::Failure how) {
      r.kind = LogReport::Kind::Damaged;
      r.failed = scan.run + 1;
      r.how = how;
      r.after = WholeBatchesFrom(reader, h.version, h.generation, block + BlocksOf(length), scan.run + 2);
      r.batches = scan.run;
    };
    if (!EntriesWhole(s.Batch, length, h.version, head, t)) return damaged(LogReport::Failure::BeyondTheFiles);
    if (h.version != 1) {
      if (s.TouchedCount + head.entries > kMaxLogEntries) return damaged(LogReport::Failure::TooManyEntries);
      const uint8_t* p = s.Batch + BatchBodyOf(h.version);
      const uint8_t* replaced = s.Batch + BatchEntriesEnd(length, head.entries, h.version);
      for (int32_t i = 0; i < head.entries; ++i) {
        BatchEntry e;
        p = DecodeEntry(p, e);
        const uint64_t order = static_cast<uint64_t>(s.TouchedCount);
        const uint64_t before = h.version >= 4 ? static_cast<uint64_t>(GetInt64(replaced + kReplacedHash * i)) : 0;
        s.Touched[s.TouchedCount++] = {uint64_t{e.tag} << 62 | static_cast<uint64_t>(e.record) << 31 | order,
                                       HashOfEntry(e, t.size[e.tag]), before, scan.run + 1};
      }
      scan.sums[kDataLogTag] = head.dataSum;
      scan.sums[kIndexLogTag] = head.indexSum;
    }
    scan.entries += head.entries;
    ++scan.run;
    block += BlocksOf(length);
  }
  scan.nextBlock = block;
  r.batches = scan.run;
  if (scan.run == 0 && NothingAfterACleanClose(reader, h, t)) return;  // the open after a clean close
  r.after = WholeBatchesFrom(reader, h.version, h.generation, block, scan.run + 2);
  if (r.after > 0) {
    r.kind = LogReport::Kind::Damaged;
    r.failed = scan.run + 1;
  } else if (scan.run > 0) {
    r.kind = LogReport::Kind::Changes;
  }
}

namespace {

// Whole records of a file into `into`: 0, or the layer's code (100 for
// fewer bytes than asked). Read, not copied from a memory map: a pass over
// the whole file in large pieces costs less so than mapping every page of
// it.
int ReadRecords(FileLayer& layer, int32_t handle, int64_t offset, int32_t size, uint8_t* into) {
  int32_t transferred = 0;
  int code = layer.Position(handle, offset);
  if (code == 0) code = layer.Read(handle, into, size, transferred);
  return code == 0 && transferred != size ? 100 : code;
}

}  // namespace

bool SumFile(int32_t handle, int size, int32_t records, const DataFile* stopFor, uint64_t& sum) {
  StoreState& s = State();
  FileLayer& layer = CurrentFileLayer();
  const int32_t chunk = kBatchCapacity / size;
  sum = 0;
  AddWork(records);
  for (int32_t n = 0; n < records; n += chunk) {
    const int32_t count = std::min(chunk, records - n);
    ReportWork(count);
    int code = ReadRecords(layer, handle, int64_t{n} * size, count * size, s.Batch);
    if (code != 0) {
      if (stopFor != nullptr) StopWithError(*stopFor, n, code);
      return false;
    }
    for (int32_t k = 0; k < count; ++k) sum += RecordHash(n + k, s.Batch + size_t{static_cast<uint32_t>(k)} * size, size);
  }
  return true;
}

namespace {

// The record and the file tag of an entry of the table of touched records.
int32_t RecordOf(const StoreState::Touch& e) { return static_cast<int32_t>(e.key >> 31 & 0x7FFFFFFF); }
int TagOf(const StoreState::Touch& e) { return static_cast<int>(e.key >> 62); }

// The sum of a file with the run laid over it: the run's last hash for
// every record it touches, the file's for every other one; the touched
// records (sorted) of this tag are [from, to).
bool SumWithRun(const LogTargets& t, int tag, const StoreState::Touch* from, const StoreState::Touch* to,
                uint64_t& sum) {
  StoreState& s = State();
  FileLayer& layer = CurrentFileLayer();
  const int size = t.size[tag];
  const int32_t records = t.records[tag];
  const int32_t chunk = kBatchCapacity / size;
  // The last entry of the record at `at`, and the first of the next record.
  auto lastOf = [&](const StoreState::Touch*& at) {
    const int32_t n = RecordOf(*at);
    while (at + 1 < to && RecordOf(at[1]) == n) ++at;
    const uint64_t hash = at->hash;
    ++at;
    return hash;
  };
  sum = 0;
  AddWork(records);
  const StoreState::Touch* next = from;
  for (int32_t n = 0; n < records; n += chunk) {
    const int32_t count = std::min(chunk, records - n);
    ReportWork(count);
    bool read = false;
    for (int32_t k = 0; k < count; ++k) {
      if (next < to && RecordOf(*next) == n + k) {
        sum += lastOf(next);
        continue;
      }
      if (!read) {
        int code = ReadRecords(layer, t.handle[tag], int64_t{n} * size, count * size, s.Batch);
        if (code != 0) {
          if (t.stopFor[tag] != nullptr) StopWithError(*t.stopFor[tag], n, code);
          return false;
        }
        read = true;
      }
      sum += RecordHash(n + k, s.Batch + size_t{static_cast<uint32_t>(k)} * size, size);
    }
  }
  // Records the run writes past the end of the file.
  while (next < to) sum += lastOf(next);
  return true;
}

// Whether every record the run touches (the table sorted) holds in its
// file what the run left in it; or, where the run's last batch wrote it,
// which a kill may have stopped before or amid, what that batch wrote or
// what it replaced. A record past the file's end reads as zeros.
bool FilesHoldWhatTheRunLeft(const LogTargets& t, int32_t lastBatch) {
  const StoreState& s = State();
  FileLayer& layer = CurrentFileLayer();
  for (int32_t i = 0; i < s.TouchedCount;) {
    const StoreState::Touch& first = s.Touched[i];
    int32_t end = i + 1;
    while (end < s.TouchedCount && (s.Touched[end].key >> 31) == (first.key >> 31)) ++end;
    const int tag = TagOf(first);
    const int32_t n = RecordOf(first);
    const int size = t.size[tag];
    if (t.handle[tag] == 0) return false;
    if (n < t.records[tag]) {
      if (ReadRecords(layer, t.handle[tag], int64_t{n} * size, size, entryRecord) != 0) return false;
    } else {
      std::memset(entryRecord, 0, static_cast<size_t>(size));
    }
    const uint64_t held = RecordHash(n, entryRecord, size);
    bool found = held == s.Touched[end - 1].hash;
    for (int32_t k = i; k < end && !found; ++k) {
      const StoreState::Touch& e = s.Touched[k];
      if (e.batch != lastBatch) continue;
      const bool firstOfTheBatch = k == i || s.Touched[k - 1].batch != lastBatch;
      found = held == e.hash || (firstOfTheBatch && held == e.replaced);
    }
    if (!found) return false;
    i = end;
  }
  return true;
}

}  // namespace

bool WrittenOnlyByTheRun(const LogHeader& h, const LogTargets& t, int32_t run) {
  if (h.version < 4) return false;
  const FileIdentity log = IdentityOf(t.log, false);
  if (!Known(log)) return false;
  const FileIdentity* named[3] = {nullptr, &h.data, &h.index};
  for (int tag : {1, 2}) {
    const FileIdentity now = IdentityOf(t.handle[tag], false);
    const FileIdentity& then = *named[tag];
    if (!Known(now) || !Known(then) || !now.SameFile(then)) return false;
    if (now.modified < then.modified || now.changed < then.changed) return false;
    if (now.modified > log.modified + kRunWriteWindow || now.changed > log.modified + kRunWriteWindow) return false;
  }
  return FilesHoldWhatTheRunLeft(t, run);
}

bool DecideForFiles(const LogTargets& t, LogScan& scan) {
  if (!scan.headerWhole || scan.run == 0) return true;
  const LogHeader& h = scan.header;
  bool read = true;
  StoreState& s = State();
  if (h.version != 1)
    std::sort(s.Touched, s.Touched + s.TouchedCount,
              [](const StoreState::Touch& a, const StoreState::Touch& b) { return a.key < b.key; });
  scan.toldByIdentity = WrittenOnlyByTheRun(h, t, scan.run);
  if (scan.toldByIdentity) {
    scan.forFile[kDataLogTag] = scan.forFile[kIndexLogTag] = true;
  } else if (h.version == 1) {
    // Written before the logs carried sums: its files are told by inode.
    const FileIdentity* logged[3] = {nullptr, &h.data, &h.index};
    for (int tag : {1, 2}) {
      if (t.handle[tag] == 0) continue;
      const FileIdentity now = IdentityOf(t.handle[tag], false);
      scan.forFile[tag] = !Known(*logged[tag]) || !Known(now) || logged[tag]->SameFile(now);
    }
  } else {
    const StoreState::Touch* begin = s.Touched;
    const StoreState::Touch* end = s.Touched + s.TouchedCount;
    const StoreState::Touch* indexFrom =
        std::partition_point(begin, end, [](const StoreState::Touch& e) { return (e.key >> 62) < kIndexLogTag; });
    const StoreState::Touch* ranges[3][2] = {{nullptr, nullptr}, {begin, indexFrom}, {indexFrom, end}};
    for (int tag : {1, 2}) {
      if (t.handle[tag] == 0) continue;
      uint64_t sum = 0;
      if (!SumWithRun(t, tag, ranges[tag][0], ranges[tag][1], sum)) {
        read = false;
        continue;
      }
      scan.forFile[tag] = sum == scan.sums[tag];
    }
  }
  LogReport& r = scan.report;
  if (!scan.forFile[kDataLogTag]) {
    if (r.kind == LogReport::Kind::Changes) r.kind = LogReport::Kind::OtherFiles;
    if (r.kind == LogReport::Kind::Damaged) r.beforeForOtherFiles = true;
  }
  return read;
}

namespace {

// The first batch of the run with an entry the files cannot hold (0: none)
// and how: a record past the file and what the batches before it added, or
// a header rewritten to one a header cannot be.
int32_t FirstUnsoundBatch(LogReader& reader, const LogTargets& t, const LogScan& scan, LogReport::Failure& how) {
  StoreState& s = State();
  const LogHeader& h = scan.header;
  int32_t ends[3] = {0, t.records[1], t.records[2]};
  int32_t block = 1;
  for (int32_t k = 1; k <= scan.run; ++k) {
    BatchHead head;
    const int32_t length = ReadWholeBatch(reader, h.version, h.generation, block, k, s.Batch, head);
    if (length == 0) return 0;  // read whole once already: an I/O error, said by the reader
    // The records first (a batch appends before it rewrites the header),
    // then the headers against where the batch leaves the files.
    const uint8_t* body = s.Batch + BatchBodyOf(h.version);
    const uint8_t* p = body;
    for (int32_t i = 0; i < head.entries; ++i) {
      BatchEntry e;
      p = DecodeEntry(p, e);
      if (t.handle[e.tag] == 0) continue;  // a file not there takes nothing
      how = LogReport::Failure::BeyondTheFiles;
      if (e.record > ends[e.tag]) return k;
      if (e.record == ends[e.tag]) ++ends[e.tag];
    }
    p = body;
    for (int32_t i = 0; i < head.entries; ++i) {
      BatchEntry e;
      p = DecodeEntry(p, e);
      how = LogReport::Failure::UnsoundHeader;
      if (t.handle[e.tag] != 0 && !HeaderSound(e, t.size[e.tag], ends[e.tag])) return k;
    }
    block += BlocksOf(length);
  }
  return 0;
}

}  // namespace

void JudgeLog(LogReader& reader, const LogTargets& t, LogScan& scan) {
  ScanLog(reader, t, scan);
  if (!scan.headerWhole || scan.run == 0) return;
  DecideForFiles(t, scan);
  LogReport::Failure how = LogReport::Failure::NotWhole;
  const int32_t k = FirstUnsoundBatch(reader, t, scan, how);
  if (k == 0) return;
  // A batch the files cannot take: the log lies there, if the batches
  // before it are these files' (or the whole run is); else the files are
  // not the ones it was written for, and it is of other files as a whole.
  const LogReport whole = scan.report;
  const bool wholeRunOurs = scan.forFile[kDataLogTag];
  const int32_t after = (scan.run - k) + (whole.kind == LogReport::Kind::Damaged ? whole.after : 0);
  ScanLog(reader, t, scan, k - 1);
  bool prefixOurs = false;
  if (k > 1) {
    DecideForFiles(t, scan);
    prefixOurs = scan.forFile[kDataLogTag];
  } else if (scan.header.version != 1) {
    uint64_t sum = 0;
    prefixOurs = SumFile(t.handle[kDataLogTag], t.size[kDataLogTag], t.records[kDataLogTag], t.stopFor[kDataLogTag], sum) &&
                 sum == scan.header.dataSum;
  }
  if (!wholeRunOurs && !prefixOurs) {
    scan.report = whole;
    scan.report.kind = LogReport::Kind::OtherFiles;
    scan.forFile[kDataLogTag] = scan.forFile[kIndexLogTag] = false;
    return;
  }
  if (k == 1) scan.forFile[kDataLogTag] = scan.forFile[kIndexLogTag] = false;
  scan.report.kind = LogReport::Kind::Damaged;
  scan.report.failed = k;
  scan.report.how = how;
  scan.report.after = after;
  scan.report.batches = scan.run;
  scan.report.beforeForOtherFiles = false;
}

namespace {

// The run's batches one by one into the batch buffer.
template <typename Each>
void ForEachBatchOfRun(LogReader& reader, const LogScan& scan, Each each) {
  uint8_t* buffer = State().Batch;
  const LogHeader& h = scan.header;
  int32_t block = 1;
  for (int32_t k = 1; k <= scan.run; ++k) {
    BatchHead head;
    const int32_t length = ReadWholeBatch(reader, h.version, h.generation, block, k, buffer, head);
    if (length == 0) return;  // read once already: only an I/O error
    const uint8_t* p = buffer + BatchBodyOf(h.version);
    for (int32_t i = 0; i < head.entries; ++i) {
      BatchEntry e;
      p = DecodeEntry(p, e);
      each(e, int64_t{block} * kBlock + (e.bytes - buffer));
    }
    block += BlocksOf(length);
  }
}

}  // namespace

int32_t PlayRun(LogReader& reader, const LogScan& scan, DataFile* files[3]) {
  NamedOperation op("PutRec");
  uint8_t* work = State().WorkRecord;
  ForEachBatchOfRun(reader, scan, [&](const BatchEntry& e, int64_t) {
    DataFile* file = files[e.tag];
    if (file == nullptr || file->Handle == 0 || !scan.forFile[e.tag]) return;
    if (e.form == 1) {
      ExpandEntry(e, file->RecSize, work);
      WriteToFile(*file, e.record, 0, file->RecSize, work);
    } else if (e.zeros == 0) {
      WriteToFile(*file, e.record, e.offset, e.given, e.bytes);
    } else {
      std::memcpy(work, e.bytes, static_cast<size_t>(e.given));
      std::memset(work + e.given, 0, static_cast<size_t>(e.zeros));
      WriteToFile(*file, e.record, e.offset, e.given + e.zeros, work);
    }
  });
  return scan.run;
}

void VisitRun(LogReader& reader, const LogScan& scan, void* context, EntryVisitor visit) {
  ForEachBatchOfRun(reader, scan, [&](const BatchEntry& e, int64_t at) { visit(context, e, at); });
}

}  // namespace store
