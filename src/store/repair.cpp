// The repair: a data set's free chain and index rebuilt from the records
// of its data file alone.
//
// Steps:
//   1. The log's batches are played over both files (changes that had
//      returned), which are flushed; the log is removed.
//   2. Every record after the header is read and judged free or live by the
//      rule the checker uses (file_check_internal.h); live ones are keyed by the
//      caller's key function. Of live records sharing a key the
//      lowest-numbered stays.
//   3. Nothing is changed until the new files can be made: the temporary
//      index is made first, and every record about to be set free that
//      still holds data is appended whole to the lost-records file beside
//      the data file (its name with the extension LOST), unless the file
//      holds those bytes already, and flushed. When
//      either cannot be made, the repair gives up and the data set is left
//      as it was.
//   4. The free records (and dropped duplicates) are rewritten as chain
//      links with zeros after them, lowest first in the chain; live records
//      get their link back to 0; then the header; the data file is flushed.
//   5. The new index is built from the sorted keys in the temporary file,
//      flushed, and renamed over the index.
// Every step derives from the records alone and rewrites what it writes
// whole, so a repair cut short by a crash can run again from the start.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "store/file_check_internal.h"
#include "store/store_internal.h"

namespace store {
namespace {

// A live record and where its key stands among the keys (a length byte,
// then the characters): one block for all of them, so that the repair holds
// what the keys take and little more.
struct LiveRecord {
  uint32_t keyAt;
  int32_t record;
  bool linkDamaged;  // its link is to be set back to 0, if it is kept
};

struct LiveKeys {
  std::vector<uint8_t> bytes;
  uint32_t Add(const Key& key) {
    const auto at = static_cast<uint32_t>(bytes.size());
    bytes.push_back(key.length);
    bytes.insert(bytes.end(), key.text, key.text + key.length);
    return at;
  }
  std::string_view View(const LiveRecord& e) const {
    return {reinterpret_cast<const char*>(bytes.data() + e.keyAt + 1), bytes[e.keyAt]};
  }
};

// The name of the temporary index: the same name with its last character
// replaced, so that it can never be the index itself.
void TemporaryName(char (&to)[67], const char* indexName) {
  CutName(to, indexName);
  size_t n = std::strlen(to);
  if (n == 0) return;
  to[n - 1] = to[n - 1] == '$' ? '#' : '$';
}

// Appends the records whole to the lost-records file (made when it is not
// there) and flushes it; a record whose bytes the file already holds, whole
// and in a place of its own, is not appended again (a repair cut short after
// it set the records aside runs again from the start). Gives 0 or the file
// layer's code.
int SetAside(DataFile& data, const std::vector<int32_t>& records, const char* lostName, std::vector<uint8_t>& buffer) {
  FileLayer& layer = CurrentFileLayer();
  int32_t handle = 0;
  int code = layer.Open(lostName, handle);
  if (code == 2) code = layer.CreateNew(lostName, handle);
  if (code != 0) return code;
  int64_t end = 0;
  code = layer.Length(handle, end);
  // What the file holds already, by checksum, then byte for byte.
  std::multimap<uint64_t, int64_t> held;
  std::vector<uint8_t> kept(data.RecSize);
  for (int64_t at = 0; code == 0 && at + data.RecSize <= end; at += data.RecSize) {
    int32_t transferred = 0;
    code = layer.Position(handle, at);
    if (code == 0) code = layer.Read(handle, kept.data(), data.RecSize, transferred);
    if (code == 0 && transferred == data.RecSize) held.emplace(Checksum(kept.data(), kept.size()), at);
  }
  auto alreadyHeld = [&](const std::vector<uint8_t>& record) {
    auto [from, to] = held.equal_range(Checksum(record.data(), data.RecSize));
    for (auto it = from; it != to; ++it) {
      int32_t transferred = 0;
      if (layer.Position(handle, it->second) == 0 && layer.Read(handle, kept.data(), data.RecSize, transferred) == 0 &&
          transferred == data.RecSize && std::equal(kept.begin(), kept.end(), record.begin()))
        return true;
    }
    return false;
  };
  for (size_t i = 0; code == 0 && i < records.size(); ++i) {
    GetRec(data, records[i], buffer.data());
    if (alreadyHeld(buffer)) continue;
    int32_t transferred = 0;
    code = layer.Position(handle, end);
    if (code == 0) code = layer.Write(handle, buffer.data(), data.RecSize, transferred);
    if (code == 0 && transferred != data.RecSize) code = 101;
    held.emplace(Checksum(buffer.data(), data.RecSize), end);
    end += data.RecSize;
  }
  if (code == 0) code = layer.Flush(handle);
  int closed = layer.Close(handle);
  return code != 0 ? code : closed;
}

}  // namespace

RepairResult RepairDataSet(const char* dataName, uint16_t recSize, const char* indexName, uint8_t keyLength,
                           KeyFunction keyOf) {
  RepairResult result;
  StoreState& s = State();
  NamedOperation op("TARepair");
  if (recSize < MinRecSize || recSize > MaxDataRecSize) {
    result.reason = "record size " + std::to_string(recSize) + " out of range";
    return result;
  }
  // A data file made with another record size is not this data set's:
  // left alone.
  int32_t stored = 0;
  int probe = ProbeRecordSize(dataName, stored);
  if (probe == 0 && stored != recSize && stored != 0) {
    result.reason = Named(dataName) + "made with record size " + std::to_string(stored);
    return result;
  }

  // Counted as two reads a record (judging it, and filing its key), and the
  // log's own pass when it holds batches.
  WorkCount work(2 * (RecordsIn(dataName, recSize) - 1));

  // 1. The changes only the log holds.
  ChangeGuard guard(dataName);
  result.log = ReplayLogOf(dataName, recSize, indexName, static_cast<uint16_t>(IndexRecordSize(keyLength)));

  DataFile data;
  CutName(data.Name, dataName);
  data.RecSize = recSize;
  FileLayer& layer = CurrentFileLayer();
  s.StoreError = static_cast<int16_t>(layer.Open(data.Name, data.Handle));
  s.StoreOK = s.StoreError == 0 ? 1 : 0;
  if (s.StoreOK == 0) {
    result.reason = Named(dataName) + "cannot be opened (" + std::to_string(s.StoreError) + " " +
                    IOErrorText(s.StoreError) + ")";
    return result;
  }
  int64_t length = 0;
  s.StoreError = static_cast<int16_t>(layer.Length(data.Handle, length));
  StopOnIOError(data, 0);
  if (length / recSize > INT32_MAX) StopWithError(data, 0, kErrFileDamaged);
  data.RecCount = static_cast<int32_t>(length / recSize);
  if (data.RecCount < 1) {
    layer.Close(data.Handle);
    result.reason = Named(dataName) + "shorter than one record";
    return result;
  }

  // 2. Which records are live, and their keys: each record read once,
  //    after the walk of the chain (which reads the records on it).
  std::vector<uint8_t> record(recSize);
  GetRec(data, 0, record.data());
  const FileHeader header = DecodeFileHeader(record.data());
  const ChainWalk walk = WalkFreeChain(header, data.RecCount, [&data](int32_t n, int32_t& link) {
    link = GetLink(data, n);
    return true;
  });
  std::vector<LiveRecord> live;
  LiveKeys keys;
  std::vector<int32_t> freed, setAside;
  for (int32_t n = 1; n < data.RecCount; ++n) {
    GetRec(data, n, record.data());
    ReportWork(1);
    RecordVerdict verdict = JudgeRecord(record.data(), recSize, walk.onChain[n], header.FreeHead, keyOf);
    if (verdict.free) {
      freed.push_back(n);
      if (verdict.holdsData) setAside.push_back(n);
      continue;
    }
    Key key;
    keyOf(record.data(), key);
    ClipKey(key, keyLength);
    live.push_back(LiveRecord{keys.Add(key), n, verdict.linkDamaged});
  }
  std::sort(live.begin(), live.end(), [&keys](const LiveRecord& a, const LiveRecord& b) {
    int c = keys.View(a).compare(keys.View(b));
    return c != 0 ? c < 0 : a.record < b.record;
  });
  std::vector<LiveRecord> kept;
  for (const LiveRecord& e : live) {
    if (!kept.empty() && keys.View(kept.back()) == keys.View(e)) {
      freed.push_back(e.record);
      setAside.push_back(e.record);
      ++result.droppedDuplicates;
    } else {
      kept.push_back(e);
    }
  }
  // Only a record that stays live gets its link back: a duplicate with a
  // damaged link is freed above, and its link is its place in the chain.
  std::vector<int32_t> relinked;
  for (const LiveRecord& e : kept)
    if (e.linkDamaged) relinked.push_back(e.record);
  std::sort(freed.begin(), freed.end());
  std::sort(setAside.begin(), setAside.end());

  // 3. The new files, before anything is changed.
  char temporary[67];
  TemporaryName(temporary, indexName);
  char target[67];
  CutName(target, indexName);
  int32_t made = 0;
  int code = layer.CreateNew(temporary, made);
  if (code != 0) {
    layer.Close(data.Handle);
    result.reason = std::string(target) + " cannot be rebuilt: no new file can be made in this folder (" +
                    IOErrorText(code) + ").";
    return result;
  }
  layer.Close(made);
  if (!setAside.empty()) {
    SiblingName(result.setAsideFile, dataName, kLostExtension);
    code = SetAside(data, setAside, result.setAsideFile, record);
    if (code != 0) {
      layer.Close(data.Handle);
      layer.Remove(temporary);
      result.reason = std::string(result.setAsideFile) + " cannot be written (" + IOErrorText(code) + "), so " +
                      (setAside.size() == 1 ? std::string("1 record is left as it is.")
                                            : std::to_string(setAside.size()) + " records are left as they are.");
      return result;
    }
    result.setAside = static_cast<int32_t>(setAside.size());
  }

  // 4. The free chain, the links of live records and the header, on disk
  //    before the new index.
  for (size_t i = 0; i < freed.size(); ++i) {
    std::fill(record.begin(), record.end(), 0);
    SetRecordLink(record.data(), i + 1 < freed.size() ? freed[i + 1] : -1);
    PutRec(data, freed[i], record.data());
  }
  const uint8_t liveLink[kLinkSize] = {0, 0, 0, 0};
  for (int32_t n : relinked) PutRecPart(data, n, 0, kLinkSize, liveLink);
  data.FreeHead = freed.empty() ? -1 : freed.front();
  data.FreeCount = static_cast<int32_t>(freed.size());
  data.RootPage = 0;
  WriteFileHeader(data);
  CommitFile(data);
  s.StoreError = static_cast<int16_t>(layer.Close(data.Handle));
  data.Handle = 0;
  StopOnIOError(data, 0);

  // 5. The index, built aside and put in place in one step.
  IndexFile index;
  MakeIndex(index, temporary, keyLength, 0);
  for (LiveRecord& e : kept) {
    Key key = MakeKey(keys.View(e));
    AddKey(index, e.record, key);
    ReportWork(1);
  }
  CommitIndex(index);
  CloseIndex(index);
  s.StoreError = static_cast<int16_t>(layer.Rename(temporary, target));
  StopOnIOError(index.File, 0);

  s.StoreOK = 1;
  result.repaired = true;
  result.liveRecords = static_cast<int32_t>(kept.size());
  result.freeRecords = static_cast<int32_t>(freed.size());
  return result;
}

}  // namespace store
