// The estimate data set: ESTIMATE.DAT (one EstimateRecord per record) and
// its index ESTIMATE.IDX (project names, key length 80), open from start-up
// to the end of the run.
//
// Opening never costs a filed estimate. Only when both files are missing
// are they created. A data file that is there but cannot be opened, or is
// missing beside an index, an index the program may not write, and a
// symbolic link in place of either file, are refused with both files left
// as they were; a data file of another record size or shorter than one
// record ends in the store's fatal stop (1003, 100), which changes nothing
// either. Anything else that is wrong (the index missing or of another page
// size, a damaged page, records and index out of step after a crash) is
// mended by rebuilding the free chain and the index from the data file,
// whose records are the truth; records the rebuild sets free that still
// held data are set aside in ESTIMATE.LOST, and the notice says so. The
// check runs only when the last run did not close the data set cleanly
// (the store's write-ahead log, ESTIMATE.WAL, tells).
//
// One copy of the program at a time: ESTIMATE.DAT carries an exclusive
// advisory lock for the whole run, on a descriptor of its own (flock locks
// belong to that open file, so the store's own descriptors on the same file
// neither take nor drop it).
#include "filing/estimate_set_internal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "estimate/record.h"
#include "filing/filing.h"
#include "store/store.h"

namespace filing {
namespace {

using estimate::Working;

struct FilingState {
  store::DataSet Set{};
  bool IsOpen = false;
  int LockFd = -1;  // the descriptor holding the lock on ESTIMATE.DAT
};

FilingState Filing;

constexpr uint16_t kRecordSize = estimate::kRecordSize;
constexpr uint8_t kKeyLength = estimate::kProjectNameLength;

// The key of a filed estimate: its project name (record bytes 4 to 84).
void EstimateKey(const uint8_t* record, store::Key& key) {
  const int length = std::min<int>(record[4], estimate::kProjectNameLength);
  store::SetKey(key, std::string_view(reinterpret_cast<const char*>(record + 5), length));
}

// How a file stands before anything is opened.
struct FileFacts {
  bool exists = false;
  off_t size = 0;
};

FileFacts Facts(const char* name) {
  struct stat st {};
  if (stat(name, &st) != 0) return {};
  return {true, st.st_size};
}

std::string IOReason(int code) {
  std::string text = store::IOErrorText(code);
  return text.empty() ? "error " + std::to_string(code) : text;
}

// The abort screen centres its message on one row.
[[noreturn]] void Refuse(const std::string& message) { console::AbortProgram(message.substr(0, 78)); }

// Takes the lock, creating an empty ESTIMATE.DAT only when `create` (both
// files missing). Another copy holding the lock ends this one untouched.
void LockDataFile(bool create) {
  int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
  int fd = open(kDataFileName, flags, 0644);
  if (fd < 0) {
    Refuse(std::string("Cannot open ") + kDataFileName + ": " + IOReason(store::DosErrorCode(errno, 100)) + ".");
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    Refuse("The estimate data set is in use by another copy of the program.");
  }
  Filing.LockFd = fd;
}

void ReleaseLock() {
  if (Filing.LockFd >= 0) close(Filing.LockFd);
  Filing.LockFd = -1;
}

void ShowIndexRebuilt(const store::RepairResult& repair) {
  using namespace console;
  ClearScreen();
  DrawBar(1, Blue);
  NormalColours();
  WriteCentred(13, "Index rebuilt: " + std::to_string(repair.liveRecords) + " estimates.");
  if (repair.setAside > 0) {
    WriteCentred(15, std::to_string(repair.setAside) + (repair.setAside == 1 ? " estimate" : " estimates") +
                         " set aside in " + repair.setAsideFile + ".");
  }
  WaitForEnter(25, Blue);
}

// The data file must open before anything else is done with it. One made
// with another record size, or shorter than one record, is left to the
// store's open, which stops with its own error and report.
void RefuseUnusableDataFile() {
  int32_t recSize = 0;
  int code = store::ProbeRecordSize(kDataFileName, recSize);
  if (code != 0 && code != 100) Refuse(std::string("Cannot open ") + kDataFileName + ": " + IOReason(code) + ".");
}

void CheckAndRepair() {
  store::CheckResult check =
      store::CheckDataSet(kDataFileName, kRecordSize, kIndexFileName, kKeyLength, &EstimateKey);
  if (check.Consistent()) return;
  if (check.problem == store::CheckProblem::DataRecordSize || check.problem == store::CheckProblem::DataFileTooShort)
    return;
  if (!check.Repairable()) Refuse(check.reason + "; nothing was changed.");
  store::RepairResult repair =
      store::RepairDataSet(kDataFileName, kRecordSize, kIndexFileName, kKeyLength, &EstimateKey);
  if (!repair.repaired) Refuse(repair.reason);
  ShowIndexRebuilt(repair);
}

// The program never writes through a symbolic link: one planted under the
// name of a file of the data set is refused before anything is opened.
void RefuseLinks() {
  for (const char* name : {kDataFileName, kIndexFileName}) {
    struct stat st {};
    if (lstat(name, &st) == 0 && S_ISLNK(st.st_mode))
      Refuse(std::string(name) + " is a symbolic link; it is not followed.");
  }
}

}  // namespace

void ResetFilingState() {
  ReleaseLock();
  Filing = FilingState{};
  estimate::ResetEstimateState();
}

void OpenEstimateSet() {
  RefuseLinks();
  FileFacts data = Facts(kDataFileName);
  FileFacts index = Facts(kIndexFileName);
  if (!data.exists && index.exists) {
    Refuse(std::string(kDataFileName) + " is missing beside " + kIndexFileName + "; nothing was changed.");
  }
  // An empty data file without an index is what a first run leaves when it
  // is stopped between taking the lock and making the files: it holds no
  // estimate, so it is made afresh like a missing one.
  const bool firstRun = !index.exists && (!data.exists || data.size == 0);
  LockDataFile(firstRun);
  if (firstRun) {
    store::TACreate(Filing.Set, kDataFileName, kRecordSize, kIndexFileName, kKeyLength);
    if (store::StoreOK() == 0) Refuse("Could not create data set.");
    Filing.IsOpen = true;
    return;
  }
  RefuseUnusableDataFile();
  // After a clean close the files are as that close left them: the check,
  // which reads every estimate, is for a run that did not close.
  if (!store::ClosedCleanly(kDataFileName, kRecordSize, kIndexFileName, kKeyLength)) CheckAndRepair();
  store::TAOpen(Filing.Set, kDataFileName, kRecordSize, kIndexFileName, kKeyLength);
  if (store::StoreOK() == 0) {
    const char* file = Filing.Set.Data.Handle != 0 ? kIndexFileName : kDataFileName;
    Refuse(std::string("Cannot open ") + file + ": " + IOReason(store::StoreError()) + ".");
  }
  Filing.IsOpen = true;
}

void CloseEstimateSet() {
  if (!Filing.IsOpen) {
    ReleaseLock();
    return;
  }
  // Cleared first: a fatal error inside the close must not close again.
  Filing.IsOpen = false;
  store::TAClose(Filing.Set);
  ReleaseLock();
}

bool InsertWorkingEstimate() {
  store::Key key = store::MakeKey(Working.Estimate.ProjectName.str());
  store::TAInsert(Filing.Set, &Working.Estimate, key);
  return store::StoreOK() == 1;
}

bool ReadEstimate(const std::string& name) {
  store::Key key = store::MakeKey(name);
  store::TARead(Filing.Set, &Working.Estimate, key, true);
  return store::StoreOK() == 1;
}

bool UpdateEstimate(const std::string& name) {
  store::Key key = store::MakeKey(name);
  store::TAUpdate(Filing.Set, &Working.Estimate, key);
  return store::StoreOK() == 1;
}

bool DeleteEstimateRecord(const std::string& name) {
  store::Key key = store::MakeKey(name);
  store::TADelete(Filing.Set, key);
  return store::StoreOK() == 1;
}

bool ReadNextEstimate() {
  store::Key key;
  store::TANext(Filing.Set, &Working.Estimate, key);
  return store::StoreOK() == 1;
}

bool ReadPreviousEstimate() {
  store::Key key;
  store::TAPrev(Filing.Set, &Working.Estimate, key);
  return store::StoreOK() == 1;
}

void RewindEstimates() { store::TARewind(Filing.Set); }

}  // namespace filing
