// Data-set operations: one data file and one index kept in step, with a
// commit point at the end of every operation that changes them.
//
// Commit. With a log (log.cpp), a change gathers its writes in the batch as
// it goes and its end logs them with one flush (CommitBatch); the order of
// the writes within a change does not matter. Without a log the writes go to
// the files in this order, so that a kill or a power loss never leaves an
// index that names a record which is not on disk, nor loses a record whose
// insert returned, nor a half-written record that reads as live:
//   TAInsert: the record is written whole still marked free and flushed,
//             then marked live with the data header and flushed, before
//             the key goes into the index; then the index.
//   TADelete: the key leaves the index (pages, header, flush) before the
//             record is freed; then the record's link, flushed, then the
//             zeros after it and the data header.
//   TAUpdate: the record is rewritten in place and flushed. The index is
//             untouched.
// A cut between the two halves leaves a live record that the index lacks,
// which the checker reports and the repair puts back in the index. Such a
// cut can leave the index out of step with the records (or, for an update,
// a record half rewritten); CheckDataSet finds what is wrong and
// RepairDataSet rebuilds the free chain and the index from the data file
// alone, judging each record free or live by the rule the checker uses
// (file_check_internal.h).
#include <cstring>
#include <string_view>

#include "store/store_internal.h"

namespace store {
namespace {

// A record number from the index must name a record of the data file;
// record 0 is the header and must never be read or written as a record.
void CheckRecordNumber(const DataFile& data, int32_t n) {
  if (n < 1 || n >= data.RecCount) StopWithError(data, n, kErrFileDamaged);
}

// The data set's parts made afresh for an open or a create, with both file
// names cut to what the store keeps.
DataSetParts& FreshParts(DataSet& dataSet, char (&data)[67], const char* dataName, char (&index)[67],
                         const char* indexName) {
  CutName(data, dataName);
  CutName(index, indexName);
  DataSetParts& set = Parts(dataSet);
  set = DataSetParts{};
  return set;
}

// The end of a change: with a log its batch; without one the index and the
// data file, each written and flushed.
void CommitChange(DataSetParts& set) {
  CommitIndex(set.Index);
  CommitFile(set.Data);
  if (set.Log.File.Handle != 0) CommitBatch(set);
}

// A step in key order: the records of the next two entries the same way
// are fetched from the map while this one is copied, so that a walk waits
// for the memory once per few records instead of once per record.
void ReadAhead(DataSetParts& set, int direction) {
  if (State().StoreOK != 1) return;
  WillGetRec(set.Data, RecordAhead(set.Index, direction));
  WillGetRec(set.Data, RecordAhead(set.Index, 2 * direction));
}

// After a lookup or step that found an entry, reads the record it names.
void ReadFoundRecord(DataSetParts& set, void* record) {
  const StoreState& s = State();
  if (s.StoreOK != 1) return;
  CheckRecordNumber(set.Data, s.CurrentRecNo);
  GetRec(set.Data, s.CurrentRecNo, record);
}

// One step in key order, forward (1) or back (-1), and the record it lands on.
void StepAndRead(DataSetParts& set, void* record, Key& key, int direction) {
  StoreState& s = State();
  if (direction > 0)
    NextKey(set.Index, s.CurrentRecNo, key);
  else
    PrevKey(set.Index, s.CurrentRecNo, key);
  ReadAhead(set, direction);
  ReadFoundRecord(set, record);
}

}  // namespace

void TAOpen(DataSet& dataSet, const char* dataName, uint16_t recSize, const char* indexName, uint8_t keyLength) {
  NamedOperation op("TAOpen");
  char data[67], index[67];
  DataSetParts& set = FreshParts(dataSet, data, dataName, index, indexName);
  OpenFile(set.Data, data, recSize, false, false);
  if (State().StoreOK == 0) return;
  OpenIndex(set.Index, index, keyLength, 0, false, false);
  if (State().StoreOK == 0) return;
  OpenLog(set);
  // After a clean close the files are as that close left them; otherwise
  // both chains are walked before anything takes a record from them.
  if (!set.Log.Clean) {
    ValidateFreeChain(set.Data);
    ValidateIndexHeader(set.Index);
  }
  set.Opened = true;
  State().StoreOK = 1;
}

void TAOpenForReading(DataSet& dataSet, const char* dataName, uint16_t recSize, const char* indexName,
                      uint8_t keyLength) {
  NamedOperation op("TAOpen");
  char data[67], index[67];
  DataSetParts& set = FreshParts(dataSet, data, dataName, index, indexName);
  OpenFile(set.Data, data, recSize, true);
  if (State().StoreOK == 1) OpenIndex(set.Index, index, keyLength, 0, true);
  set.Opened = State().StoreOK == 1;
}

void TACreate(DataSet& dataSet, const char* dataName, uint16_t recSize, const char* indexName, uint8_t keyLength) {
  NamedOperation op("TACreate");
  char data[67], index[67];
  DataSetParts& set = FreshParts(dataSet, data, dataName, index, indexName);
  ChangeGuard guard(data);
  MakeFile(set.Data, data, recSize);
  if (State().StoreOK == 0) return;
  MakeIndex(set.Index, index, keyLength, 0);
  // A new data set is on disk whole before it is used.
  CommitFile(set.Data);
  CommitIndex(set.Index);
  CreateLog(set);
  set.Opened = true;
}

void TAClose(DataSet& dataSet) {
  DataSetParts& set = Parts(dataSet);
  NamedOperation op("TAClose");
  if (set.Log.File.Handle != 0 || (!set.Opened && State().InFatalStop == 1)) {
    // With a log; or an open the fatal stop cut short, whose headers may
    // not even have been read: nothing to write back.
    CloseLog(set);
    set.Opened = false;
    return;
  }
  set.Opened = false;
  if (set.Data.ReadOnly) {
    CloseIndex(set.Index);
    CloseFile(set.Data);
    return;
  }
  // Without a log the close writes both files (the lock goes with the
  // data file's handle).
  ChangeGuard guard(set.Data);
  CloseIndex(set.Index);
  CloseFile(set.Data);
}

void TALeave(DataSet& dataSet) {
  DataSetParts& set = Parts(dataSet);
  if (set.Log.File.Handle == 0) {
    TAClose(dataSet);
    return;
  }
  NamedOperation op("TAClose");
  LeaveLog(set);
  set.Opened = false;
}

void TAInsert(DataSet& dataSet, const void* record, Key& key) {
  DataSetParts& set = Parts(dataSet);
  NamedOperation op("TAInsert");
  StoreState& s = State();
  Key local = key;
  FindKey(set.Index, s.CurrentRecNo, local);
  s.StoreOK = 1 - s.StoreOK;
  if (s.StoreOK == 0) return;  // on file already: nothing written
  ChangeGuard guard(set.Data);
  AddRec(set.Data, s.CurrentRecNo, record);
  CommitFile(set.Data);
  AddKey(set.Index, s.CurrentRecNo, key);
  CommitChange(set);
}

void TADelete(DataSet& dataSet, Key& key) {
  DataSetParts& set = Parts(dataSet);
  NamedOperation op("TADelete");
  StoreState& s = State();
  Key local = key;
  FindKey(set.Index, s.CurrentRecNo, local);
  if (s.StoreOK == 0) return;
  CheckRecordNumber(set.Data, s.CurrentRecNo);
  ChangeGuard guard(set.Data);
  DeleteKey(set.Index, s.CurrentRecNo, key);
  if (s.StoreOK == 0) return;  // the same clipped key as FindKey's: cannot happen
  CommitIndex(set.Index);
  DeleteRec(set.Data, s.CurrentRecNo, true);
  CommitChange(set);
}

void TAUpdate(DataSet& dataSet, const void* record, Key& key) {
  DataSetParts& set = Parts(dataSet);
  NamedOperation op("TAUpdate");
  StoreState& s = State();
  FindKey(set.Index, s.CurrentRecNo, key);
  if (s.StoreOK == 0) return;
  CheckRecordNumber(set.Data, s.CurrentRecNo);
  ChangeGuard guard(set.Data);
  PutRec(set.Data, s.CurrentRecNo, record);
  CommitChange(set);
}

void TARead(DataSet& dataSet, void* record, Key& key, bool exact) {
  DataSetParts& set = Parts(dataSet);
  NamedOperation op("TARead");
  StoreState& s = State();
  if (exact) {
    FindKey(set.Index, s.CurrentRecNo, key);
  } else {
    Key searchText = key;
    SearchKey(set.Index, s.CurrentRecNo, key);
    if (s.StoreOK == 1) s.StoreOK = KeyView(key).find(KeyView(searchText)) != std::string_view::npos ? 1 : 0;
  }
  ReadFoundRecord(set, record);
}

void TANext(DataSet& dataSet, void* record, Key& key) {
  NamedOperation op("TANext");
  StepAndRead(Parts(dataSet), record, key, 1);
}

void TAPrev(DataSet& dataSet, void* record, Key& key) {
  NamedOperation op("TAPrev");
  StepAndRead(Parts(dataSet), record, key, -1);
}

void TARewind(DataSet& set) { RewindIndex(Parts(set).Index); }

DataSet::DataSet() { new (parts_) DataSetParts{}; }

const LogReport& LogFound(const DataSet& set) { return Parts(set).Log.Found; }

const char* UnopenedFileName(const DataSet& dataSet) {
  const DataSetParts& set = Parts(dataSet);
  return set.Data.Handle != 0 ? set.Index.File.Name : set.Data.Name;
}

}  // namespace store
