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
// screens' start checks only when the last run did not close the data set
// cleanly (the store's write-ahead log, ESTIMATE.WAL, tells).
//
// One copy of the program at a time: ESTIMATE.DAT carries an exclusive
// advisory lock for the whole run, on a descriptor of its own (flock locks
// belong to that open file, so the store's own descriptors on the same file
// neither take nor drop it). The commands outside the screens take the same
// lock, shared when they only read, and never wait for it; the same checks
// and refusals come to them as a TakenSet instead of the abort screen.
#include "book/estimate_set.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "estimate/record.h"
#include "book/progress.h"
#include "os/end_request.h"
#include "os/files.h"
#include "ratecard/ratecard.h"
#include "store/store.h"

namespace book {
namespace {

struct FilingState {
  store::DataSet Set{};
  bool IsOpen = false;
  bool OpenToChange = false;  // opened alone, to be changed (not for reading only)
  int LockFd = -1;  // the descriptor holding the lock on ESTIMATE.DAT
};

FilingState Filing;

constexpr uint16_t kRecordSize = estimate::kRecordSize;
constexpr uint8_t kKeyLength = estimate::kProjectNameLength;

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

bool IsLink(const char* name) {
  struct stat st {};
  return lstat(name, &st) == 0 && S_ISLNK(st.st_mode);
}

constexpr const char* kInUse = "The estimate data set is in use by another copy of the program.";
constexpr const char* kStillRead =
    "The estimate data set is still being read by a command of another copy of the program (a check, an export, "
    "a report, a quote or a backup); try again when it is done.";

// A command that reads the set holds the lock for as long as it reads; one
// who finds only readers there waits this long for them to end. A change
// waits as long for commands copying the files beside the screens.
std::chrono::milliseconds readersWait = std::chrono::seconds(kReadersWaitSeconds);
constexpr auto kReadersPoll = std::chrono::milliseconds(20);

constexpr const char* kStillCopying =
    "A command of another copy of the program (a check, an export, a report, a quote or a backup) is still "
    "reading the estimate data set; try again when it is done.";
constexpr const char* kEnding = "The program is ending.";

// Readers: marked as readers, then the lock shared, unless one who waits
// for the readers to end is marked (who then comes first).
bool LockToRead(int fd) {
  if (os::Marked(fd, os::Mark::Waiter)) return false;
  os::SetMark(fd, os::Mark::Reader);
  return flock(fd, LOCK_SH | LOCK_NB) == 0;
}

// The screens and the changes: the lock alone. Where readers hold it, they
// are waited for (marked as waiting, the progress line saying so) up to
// kReadersWait; a holder that is no reader turns this copy away at once.
// Gives "" when it is held, else why not.
std::string LockToChange(int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return "";
  // A reader marks itself before it takes the lock and lets the lock go
  // before the mark, so a lock held without a mark is a holder's. The lock
  // is tried again before that is said: a reader may have ended between.
  const auto deadline = std::chrono::steady_clock::now() + readersWait;
  std::optional<ProgressLine> waiting;
  std::string why = kInUse;
  for (int unmarked = 0; unmarked < 3;) {
    if (!os::Marked(fd, os::Mark::Reader)) {
      ++unmarked;
    } else if (!waiting) {
      os::SetMark(fd, os::Mark::Waiter);
      waiting.emplace("Waiting for a command that reads the estimate data set to end");
      waiting->ShowNow();
    }
    if (std::chrono::steady_clock::now() > deadline) {
      why = kStillRead;
      break;
    }
    if (os::EndRequested()) {
      why = kEnding;
      break;
    }
    std::this_thread::sleep_for(unmarked > 0 ? std::chrono::milliseconds(2) : kReadersPoll);
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      why.clear();
      break;
    }
  }
  os::ClearMark(fd, os::Mark::Waiter);
  return why;
}

// The lock first, then a reader's mark: never a lock shared without it.
void LetGo(int fd) {
  flock(fd, LOCK_UN);
  os::ClearMark(fd, os::Mark::Reader);
  close(fd);
}

// Waits while another open file description holds the change lock of any
// of `fds` (commands copying the files beside the screens), marked as one
// who waits on each, so that no command starts another copy meanwhile; up
// to readersWait, or until the program is told to end, the line under the
// title saying so from the start. "" once none holds it (the marks stay
// until ClearChangeWaits); else why not.
std::string WaitForCopies(const std::vector<int>& fds) {
  for (int fd : fds) os::SetMark(fd, os::Mark::ChangeWaiter);
  auto copying = [&fds] {
    for (int fd : fds)
      if (os::ChangesLockedElsewhere(fd)) return true;
    return false;
  };
  if (!copying()) return "";
  ProgressLine waiting("Waiting up to " + std::to_string(kReadersWaitSeconds) +
                       " seconds for a command that reads the data set");
  waiting.ShowNow();
  const auto deadline = std::chrono::steady_clock::now() + readersWait;
  while (copying()) {
    if (os::EndRequested()) return kEnding;
    if (std::chrono::steady_clock::now() >= deadline) return kStillCopying;
    pollfd end{os::EndRequestFd(), POLLIN, 0};
    ::poll(&end, end.fd >= 0 ? 1 : 0, static_cast<int>(kReadersPoll.count()));
  }
  return "";
}

void ClearChangeWaits(const std::vector<int>& fds) {
  for (int fd : fds) os::ClearMark(fd, os::Mark::ChangeWaiter);
}

// Whether `fd` is still the file the data file's name gives: one who waited
// for the lock may find the file put back under the name meanwhile (by a
// restore that had the lock first), and a lock on the one it replaced
// guards nothing.
bool StillNamed(int fd) {
  struct stat held {}, named {};
  return fstat(fd, &held) == 0 && fstatat(AT_FDCWD, kDataFileName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Takes the lock, creating an empty ESTIMATE.DAT only when `create` (both
// files missing). Gives "" or why not; `inUse` when another copy holds it,
// in which case nothing was touched. Readers take it shared, on a
// descriptor that only reads. A file replaced while the lock was waited for
// is let go and the one under the name taken instead.
std::string LockDataFile(SetAccess access, bool create, bool& inUse) {
  inUse = false;
  const bool shared = access == SetAccess::Shared;
  int flags = (shared ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
  for (int attempt = 0;; ++attempt) {
    int fd = open(kDataFileName, flags, 0666);
    if (fd < 0)
      return std::string("Cannot open ") + kDataFileName + ": " + IOReason(store::DosErrorCode(errno, 100)) + ".";
    const std::string why = shared ? (LockToRead(fd) ? "" : kInUse) : LockToChange(fd);
    const bool replaced = !StillNamed(fd);
    if (why.empty() && !replaced) {
      Filing.LockFd = fd;
      return "";
    }
    LetGo(fd);
    // Replaced again and again: another keeps changing it.
    if (!replaced || attempt == 3) {
      inUse = true;
      return why.empty() ? kInUse : why;
    }
  }
}

void ReleaseLock() {
  if (Filing.LockFd >= 0) LetGo(Filing.LockFd);
  Filing.LockFd = -1;
}

constexpr store::FileSwap kRestoreSwaps[] = {
    {kRestoreData, kDataFileName},
    {kRestoreIndex, kIndexFileName},
    {kRestoreCard, ratecard::kRateFile},
    {kRestoreSettings, kSettingsFileName}};
constexpr store::Replacement kRestore = {kRestoreMarker, kDataFileName, kRestoreSwaps, 4};

// The restore's copies put in place under what a change of the data set
// takes, the data set's lock alone held by the caller: the copy of the data
// file locked as the data set (no run starts on it once it has the name),
// then the change locks of both data files, commands copying them waited
// for. With `deciding` the restore is decided first (`deciding` called just
// before); without, only one decided before is finished. Once in place the
// copy's lock is the data set's (`taken`: its descriptor, else -1).
std::string PlaceRestore(const std::function<void()>* deciding, bool& decided, std::string& keptLog, bool& inUse,
                         int& taken) {
  const bool decide = deciding != nullptr;
  decided = false;
  keptLog.clear();
  inUse = false;
  taken = -1;
  // Gone once a finish cut short has renamed it.
  const int fresh = open(kRestoreData, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fresh < 0 && decide)
    return std::string("Cannot open the copy of the backup's ") + kDataFileName + ": " + std::strerror(errno) +
           "; nothing was changed.";
  if (fresh >= 0 && flock(fresh, LOCK_EX | LOCK_NB) != 0) {
    close(fresh);
    inUse = true;
    return kInUse;
  }
  // None in a folder that has no data set yet.
  const int current = open(kDataFileName, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  std::vector<int> locked;
  for (int fd : {current, fresh})
    if (fd >= 0) locked.push_back(fd);
  std::string why = WaitForCopies(locked);
  if (!why.empty() && decide) why += " Nothing was changed.";
  // Readers who come now do not start a copy: these are had at once.
  if (why.empty())
    for (int fd : locked) os::LockChanges(fd, os::ChangeLock::Alone);
  if (why.empty() && decide) {
    (*deciding)();
    if (int code = store::DecideReplacement(kRestore); code != 0)
      why = std::string("Cannot make ") + kRestoreMarker + ", which decides the restore: " + IOReason(code) +
            "; nothing was changed.";
  }
  if (why.empty()) {
    decided = true;
    if (int code = store::FinishReplacement(kRestore, keptLog); code != 0)
      why = "The restore is decided but could not be finished: " + IOReason(code) +
            "; the next start of the program (or command) in this folder finishes it.";
  }
  for (int fd : locked) os::LockChanges(fd, os::ChangeLock::Free);
  ClearChangeWaits(locked);
  if (current >= 0) close(current);
  if (fresh >= 0 && why.empty()) taken = fresh;
  else if (fresh >= 0) close(fresh);
  return why;
}

// A restore decided and cut short, finished before the data set is read:
// under the lock alone of the data file the name gives now, when one does.
std::string FinishCutRestore(bool& inUse) {
  inUse = false;
  if (!store::ReplacementDecided(kRestore)) return "";
  const int current = open(kDataFileName, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (current >= 0 && flock(current, LOCK_EX | LOCK_NB) != 0) {
    close(current);
    inUse = true;
    return kInUse;
  }
  bool decided = false;
  std::string keptLog;
  int taken = -1;
  std::string why = PlaceRestore(nullptr, decided, keptLog, inUse, taken);
  if (taken >= 0) close(taken);
  if (current >= 0) close(current);
  return why;
}

// The data file must open before anything else is done with it. Gives ""
// or why it cannot be used; `foreign` when it was made with another record
// size or is shorter than its header: the screens leave such a file to the
// store's open, which stops with its own error and report (1003, 100).
std::string UnusableDataFile(bool& foreign) {
  foreign = false;
  int32_t recSize = 0;
  int code = store::ProbeRecordSize(kDataFileName, recSize);
  foreign = code == 100 || (code == 0 && recSize != kRecordSize);
  if (code == 100) return std::string(kDataFileName) + " is damaged: it is shorter than its header.";
  if (code != 0) return std::string("Cannot open ") + kDataFileName + ": " + IOReason(code) + ".";
  if (recSize != kRecordSize) {
    return std::string(kDataFileName) + " has records of " + std::to_string(recSize) + " bytes, not " +
           std::to_string(kRecordSize) + ".";
  }
  return "";
}

// What a first start cut short leaves (stopped between taking the lock and
// making the files, or a power loss before they reached the disk): both
// files missing, empty or torn inside their headers, and no log, which is
// made only after both files are whole on the disk. Neither can then hold
// an estimate, and the set is made afresh as a missing one is. A whole
// empty data set, or a data file with a whole header of another record
// size (someone else's file), is left to the checks.
bool FirstStartCutShort(const FileFacts& data, const FileFacts& index) {
  if (!data.exists && !index.exists) return true;
  if (Facts(store::LogFileName(kDataFileName).c_str()).exists) return false;
  const off_t pageSize = store::IndexRecordSize(kKeyLength);
  if (data.size >= 2 * off_t{kRecordSize} || index.size >= 2 * pageSize) return false;
  auto headerSays = [](const char* name, const FileFacts& facts) {
    int32_t recSize = 0;
    return facts.exists && store::ProbeRecordSize(name, recSize) == 0 ? recSize : 0;
  };
  const int32_t dataSays = headerSays(kDataFileName, data), indexSays = headerSays(kIndexFileName, index);
  const bool dataWhole = dataSays == kRecordSize && data.size >= kRecordSize;
  const bool indexWhole = indexSays == pageSize && index.size >= pageSize;
  const bool dataForeign = dataSays != kRecordSize && dataSays >= store::MinRecSize &&
                           dataSays <= store::MaxDataRecSize && data.size >= dataSays;
  return !dataForeign && !(dataWhole && indexWhole) && !(dataWhole && !index.exists);
}

// The program never writes through a symbolic link: one planted under the
// name of a file of the data set is refused before anything is opened.
std::string LinkInPlace() {
  for (const char* name : {kDataFileName, kIndexFileName})
    if (IsLink(name)) return std::string(name) + " is a symbolic link; it is not followed.";
  return "";
}

// What the log held and what was done about it, into the taken set.
void NoteLog(const store::LogReport& log, TakenSet& taken) {
  const std::string logName = store::LogFileName(kDataFileName);
  taken.logNotice = store::LogTrouble(log, logName.c_str());
  taken.logLost = log.Lost();
  if (log.played) taken.logPlayed = log.batches;
  else if (log.kind == store::LogReport::Kind::Changes) taken.logWaiting = log.batches;
}

// Checks the locked data set and, when asked and needed, repairs it; a
// set taken to be changed has its index checked as writable too. `scope`:
// the whole set, or (a start) what the log touched where it may.
void CheckAndRepair(SetAccess access, bool repair, store::CheckScope scope, TakenSet& taken) {
  store::CheckResult check;
  {
    ProgressLine line("Checking the estimate data set");
    check = store::CheckDataSet(kDataFileName, kRecordSize, kIndexFileName, kKeyLength, &EstimateKey,
                                access == SetAccess::Shared ? store::CheckAccess::ForReading
                                                            : store::CheckAccess::ForChanges,
                                scope);
  }
  if (check.Consistent()) {
    taken.state = TakenSet::State::Consistent;
    taken.estimates = check.records;
    // Changes that had returned and that only the log holds go into the
    // files now (a repair, a copy, the screens), so that the files alone,
    // as a reader or a backup takes them, hold every estimate.
    if (access == SetAccess::Exclusive) {
      ProgressLine line("Writing the changes from the log into the estimate data set");
      NoteLog(store::PlayLog(kDataFileName, kRecordSize, kIndexFileName, kKeyLength), taken);
    } else {
      NoteLog(check.log, taken);
    }
    return;
  }
  NoteLog(check.log, taken);
  taken.problem = check.reason;
  if (!check.Repairable()) {
    taken.state = TakenSet::State::Refused;
    taken.message = check.reason + "; nothing was changed.";
    taken.storeStops =
        check.problem == store::CheckProblem::DataRecordSize || check.problem == store::CheckProblem::DataFileTooShort;
    return;
  }
  if (!repair) {
    taken.state = TakenSet::State::Damaged;
    taken.message = check.reason;
    return;
  }
  store::RepairResult repaired;
  {
    ProgressLine line("Repairing the estimate data set");
    repaired = store::RepairDataSet(kDataFileName, kRecordSize, kIndexFileName, kKeyLength, &EstimateKey);
  }
  if (!repaired.repaired) {
    taken.state = TakenSet::State::Refused;
    taken.message = repaired.reason;
    // The set-aside file is appended to, never made new, so a link in its
    // place stops the rebuild; the operator is told it is the link.
    if (repaired.setAsideFile[0] != '\0' && IsLink(repaired.setAsideFile))
      taken.message = std::string(kIndexFileName) + " cannot be rebuilt: " + repaired.setAsideFile +
                      " is a symbolic link, which is not followed.";
    return;
  }
  NoteLog(repaired.log, taken);
  taken.state = TakenSet::State::Repaired;
  taken.estimates = repaired.liveRecords;
  taken.duplicatesFreed = repaired.droppedDuplicates;
  taken.setAside = repaired.setAside;
  taken.setAsideFile = repaired.setAsideFile;
}

}  // namespace

void EstimateKey(const uint8_t* record, store::Key& key) {
  const int length = std::min<int>(record[4], estimate::kProjectNameLength);
  store::SetKey(key, std::string_view(reinterpret_cast<const char*>(record + 5), length));
}

void ResetFolderSetState() {
  ReleaseLock();
  Filing = FilingState{};
}

TakenSet TakeEstimateSet(SetAccess access, bool create, bool repair, bool trustCleanClose) {
  TakenSet taken;
  auto refused = [&taken](TakenSet::State state, std::string message) {
    taken.state = state;
    taken.message = std::move(message);
    return taken;
  };
  if (TakenSet before = RefusalBeforeTaking(); before.state != TakenSet::State::Consistent) {
    if (before.state == TakenSet::State::Refused || !create) return before;
  }
  FileFacts data = Facts(kDataFileName);
  FileFacts index = Facts(kIndexFileName);
  const bool firstRun = create && FirstStartCutShort(data, index);
  bool inUse = false;
  if (std::string why = LockDataFile(access, firstRun, inUse); !why.empty())
    return refused(inUse ? TakenSet::State::InUse : TakenSet::State::Refused, why);
  // Taken alone, the set may be written from now on (its log played, a
  // repair, the open's header): commands still copying it beside a run
  // that held it before are waited for as a change waits, and no other copy
  // starts until the set is open (OpenTakenSet) or let go.
  if (access == SetAccess::Exclusive && !firstRun) {
    if (std::string why = WaitForCopies({Filing.LockFd}); !why.empty()) {
      ReleaseLock();
      return refused(TakenSet::State::InUse, why);
    }
  }
  if (firstRun) {
    store::TACreate(Filing.Set, kDataFileName, kRecordSize, kIndexFileName, kKeyLength);
    if (store::StoreOK() == 0) return refused(TakenSet::State::Refused, "Could not create data set.");
    Filing.IsOpen = true;
    Filing.OpenToChange = true;
    taken.state = TakenSet::State::Created;
    return taken;
  }
  bool foreign = false;
  if (std::string why = UnusableDataFile(foreign); !why.empty()) {
    taken.storeStops = foreign;
    return refused(TakenSet::State::Refused, why);
  }
  // After a clean close the files are as that close left them: the check,
  // which reads every estimate, is for a run that did not close; and after
  // one that did not, the log's changes since such a close are what there
  // is to check.
  if (trustCleanClose && store::ClosedCleanly(kDataFileName, kRecordSize, kIndexFileName, kKeyLength)) {
    taken.state = TakenSet::State::Closed;
    return taken;
  }
  CheckAndRepair(access, repair, trustCleanClose ? store::CheckScope::WhatTheLogTouched : store::CheckScope::Whole,
                 taken);
  return taken;
}

bool DataFilePresent() { return Facts(kDataFileName).exists; }

TakenSet RefusalBeforeTaking() {
  TakenSet taken;
  auto refused = [&taken](TakenSet::State state, std::string message) {
    taken.state = state;
    taken.message = std::move(message);
    return taken;
  };
  bool inUse = false;
  if (std::string why = FinishCutRestore(inUse); !why.empty())
    return refused(inUse ? TakenSet::State::InUse : TakenSet::State::Refused, why);
  if (std::string why = LinkInPlace(); !why.empty()) return refused(TakenSet::State::Refused, why);
  const bool data = Facts(kDataFileName).exists, index = Facts(kIndexFileName).exists;
  if (!data && index)
    return refused(TakenSet::State::Refused,
                   std::string(kDataFileName) + " is missing beside " + kIndexFileName + "; nothing was changed.");
  if (!data) return refused(TakenSet::State::Missing, "There is no estimate data set here.");
  return taken;
}

std::string LockEstimateSet(SetAccess access, bool& inUse) {
  inUse = false;
  if (std::string why = FinishCutRestore(inUse); !why.empty()) return why;
  if (!DataFilePresent()) return "";
  return LockDataFile(access, false, inUse);
}

void SetReadersWait(int64_t milliseconds) { readersWait = std::chrono::milliseconds(milliseconds); }

std::string PutRestoreInPlace(const std::function<void()>& deciding, bool& decided, std::string& keptLog,
                              bool& inUse) {
  int taken = -1;
  std::string why = PlaceRestore(&deciding, decided, keptLog, inUse, taken);
  if (taken >= 0) {
    // The restored data file under the name, and its lock, are the data
    // set's now; the one it replaced is let go.
    ReleaseLock();
    Filing.LockFd = taken;
  }
  return why;
}

std::string WaitForReadersToCopy() {
  if (!Filing.IsOpen || Filing.LockFd < 0) return "";
  return WaitForCopies({Filing.LockFd});
}

void LetReadersCopy() {
  if (Filing.LockFd >= 0) ClearChangeWaits({Filing.LockFd});
}

std::string OpenTakenSet(SetAccess access) {
  if (Filing.IsOpen) return "";
  if (access == SetAccess::Shared)
    store::TAOpenForReading(Filing.Set, kDataFileName, kRecordSize, kIndexFileName, kKeyLength);
  else
    store::TAOpen(Filing.Set, kDataFileName, kRecordSize, kIndexFileName, kKeyLength);
  if (store::StoreOK() == 0) {
    return std::string("Cannot open ") + store::UnopenedFileName(Filing.Set) + ": " + IOReason(store::StoreError()) +
           ".";
  }
  Filing.IsOpen = true;
  Filing.OpenToChange = access == SetAccess::Exclusive;
  if (Filing.LockFd >= 0) ClearChangeWaits({Filing.LockFd});
  return "";
}

BookOpening OpenTakenSetForScreens() {
  TakenSet taken = TakeEstimateSet(SetAccess::Exclusive, true, true, true);
  BookOpening opening;
  auto refused = [&opening](std::string message) {
    opening.kind = BookOpening::Kind::Refused;
    opening.message = std::move(message);
    return opening;
  };
  switch (taken.state) {
    case TakenSet::State::Refused:
      // The store's open stops on a foreign or short data file with its own
      // error window and report.
      if (taken.storeStops) OpenTakenSet(SetAccess::Exclusive);
      return refused(taken.message);
    case TakenSet::State::InUse:
    case TakenSet::State::Missing:
    case TakenSet::State::Damaged: return refused(taken.message);
    case TakenSet::State::Repaired: {
      BookNotice rebuilt;
      rebuilt.kind = BookNotice::Kind::IndexRebuilt;
      rebuilt.estimates = taken.estimates;
      rebuilt.setAside = taken.setAside;
      rebuilt.setAsideFile = taken.setAsideFile;
      opening.notices.push_back(std::move(rebuilt));
      break;
    }
    case TakenSet::State::Created:
    case TakenSet::State::Closed:
    case TakenSet::State::Consistent: break;
  }
  if (std::string why = OpenTakenSet(SetAccess::Exclusive); !why.empty()) return refused(why);
  // Said once, at the start: changes the log held that no start brings
  // back, and a data set that must go without a log.
  auto logNotice = [&opening](std::string text) {
    BookNotice notice;
    notice.text = std::move(text);
    opening.notices.push_back(std::move(notice));
  };
  if (!taken.logNotice.empty()) logNotice(taken.logNotice + ".");
  if (std::string why = store::NoLogReason(Filing.Set); !why.empty()) logNotice(why);
  return opening;
}

void CloseTakenSet() {
  if (!Filing.IsOpen) {
    ReleaseLock();
    return;
  }
  // Cleared first: a fatal error inside the close must not close again.
  Filing.IsOpen = false;
  // The close of a fatal stop writes nothing; one that writes waits for
  // commands copying the files, as a change does, or leaves the set to the
  // next start's play of its log.
  if (Filing.OpenToChange && store::InFatalStop() == 0 && Filing.LockFd >= 0 &&
      !WaitForCopies({Filing.LockFd}).empty()) {
    store::TALeave(Filing.Set);
  } else {
    store::TAClose(Filing.Set);
  }
  ReleaseLock();
}

store::DataSet& TakenDataSet() { return Filing.Set; }

bool TakenSetOpen() { return Filing.IsOpen; }

}  // namespace book
