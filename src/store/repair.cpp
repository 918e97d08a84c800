// The repair: a data set's free chain and index rebuilt from the records
// of its data file alone.
//
// Steps:
//   1. Every record after the header is read: all zero after its first 4
//      bytes, or a non-zero link in them, means free; anything else is live,
//      keyed by the caller's key function. (Live records keep their first 4
//      bytes zero; a record cut short while it was freed already carries its
//      link, and one cut short while it was filed into a freed place still
//      does.) Of live records sharing a key the lowest-numbered stays.
//   2. The free records (and dropped duplicates) are rewritten as chain
//      links with zeros after them, lowest first in the chain, then the
//      header; the data file is flushed.
//   3. A new index is built from the sorted keys in a temporary file,
//      flushed, and renamed over the index.
// Every step derives from the records alone and rewrites what it writes
// whole, so a repair cut short by a crash can run again from the start.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "store/file_check.h"
#include "store/internal.h"

namespace store {
namespace {

struct LiveRecord {
  Key key;
  int32_t record;
};

bool KeyLess(const LiveRecord& a, const LiveRecord& b) {
  int c = KeyView(a.key).compare(KeyView(b.key));
  return c != 0 ? c < 0 : a.record < b.record;
}

bool IsFreeRecord(const uint8_t* record, int size) {
  if (GetInt32(record) != 0) return true;
  for (int i = 4; i < size; ++i)
    if (record[i] != 0) return false;
  return true;
}

// The name of the temporary index: the same name with its last character
// replaced, so that it can never be the index itself.
void TemporaryName(char (&to)[67], const char* indexName) {
  CutName(to, indexName);
  size_t n = std::strlen(to);
  if (n == 0) return;
  to[n - 1] = to[n - 1] == '$' ? '#' : '$';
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
  data.RecCount = std::max<int32_t>(1, static_cast<int32_t>(length / recSize));

  // 1. Which records are live, and their keys.
  std::vector<uint8_t> record(recSize);
  std::vector<LiveRecord> live;
  std::vector<int32_t> freed;
  for (int32_t n = 1; n < data.RecCount; ++n) {
    GetRec(data, n, record.data());
    if (IsFreeRecord(record.data(), recSize)) {
      freed.push_back(n);
      continue;
    }
    LiveRecord entry;
    entry.record = n;
    keyOf(record.data(), entry.key);
    ClipKey(entry.key, keyLength);
    live.push_back(entry);
  }
  std::sort(live.begin(), live.end(), KeyLess);
  std::vector<LiveRecord> kept;
  for (const LiveRecord& e : live) {
    if (!kept.empty() && KeyView(kept.back().key) == KeyView(e.key)) {
      freed.push_back(e.record);
      ++result.droppedDuplicates;
    } else {
      kept.push_back(e);
    }
  }
  std::sort(freed.begin(), freed.end());

  // 2. The free chain and the header, on disk before the new index.
  for (size_t i = 0; i < freed.size(); ++i) {
    std::fill(record.begin(), record.end(), 0);
    PutInt32(record.data(), i + 1 < freed.size() ? freed[i + 1] : -1);
    PutRec(data, freed[i], record.data());
  }
  data.FreeHead = freed.empty() ? -1 : freed.front();
  data.FreeCount = static_cast<int32_t>(freed.size());
  data.RootPage = 0;
  WriteFileHeader(data);
  CommitFile(data);
  s.StoreError = static_cast<int16_t>(layer.Close(data.Handle));
  data.Handle = 0;
  StopOnIOError(data, 0);

  // 3. The index, built aside and put in place in one step.
  char temporary[67];
  TemporaryName(temporary, indexName);
  char target[67];
  CutName(target, indexName);
  IndexFile index;
  MakeIndex(index, temporary, keyLength, 0);
  for (LiveRecord& e : kept) AddKey(index, e.record, e.key);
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
