// The restore: a backup's files put in place of the data set's, under the
// data set's lock, so that no copy of the program works on them meanwhile.
//
// Steps, each undone when a later one fails, so that on any fault nothing
// has changed:
//   1. The backup's files copied beside the data set's under names of
//      their own (.restore.DAT, ...), flushed; a log in the backup (a copy
//      of a data folder rather than a backup) played over the copies and
//      removed; the copies checked, and the rate card read.
//   2. Under the change lock of the current data file (readers copying the
//      set wait for it) and with the new data file's own lock taken: the
//      current log set aside (it belongs to the files being replaced: played
//      over the backup it would merge later changes into it, and a start
//      would refuse it anyway), the current files kept under second names
//      (hard links), the copies renamed over the data set's names, the
//      folder flushed, the second names removed.
//   3. The data set checked as it now stands.
// The data file goes first: a power loss between two renames leaves the
// backup's records beside the old index, which the next start rebuilds from
// them, so that the restore is done rather than half done.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_outcome_internal.h"
#include "commands/reading_copy_internal.h"
#include "estimate/record.h"
#include "os/files.h"
#include "ratecard/card_file.h"
#include "ratecard/ratecard.h"
#include "store/store.h"

namespace commands {
namespace {

constexpr const char* kNewData = ".restore.DAT";
constexpr const char* kNewIndex = ".restore.IDX";
constexpr const char* kNewCard = ".restore.RATES";
constexpr const char* kOldData = ".restore-old.DAT";
constexpr const char* kOldIndex = ".restore-old.IDX";
constexpr const char* kOldCard = ".restore-old.RATES";

bool IsRegular(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Exists(const char* name) {
  struct stat st {};
  return lstat(name, &st) == 0;
}

std::string Reason(int error) { return std::strerror(error); }

// A reason about the copies, in the names of the backup's files.
std::string InBackupNames(std::string reason) {
  for (auto [copy, name] : {std::pair{kNewData, book::kDataFileName}, std::pair{kNewIndex, book::kIndexFileName}})
    for (size_t at = reason.find(copy); at != std::string::npos; at = reason.find(copy, at))
      reason.replace(at, std::strlen(copy), name);
  return reason;
}

// The temporary files of a restore, removed when it goes unless kept.
struct Temporaries {
  std::vector<std::string> names;
  ~Temporaries() {
    for (const std::string& name : names) std::remove(name.c_str());
  }
};

// One file of the data set and what replaces it.
struct Swap {
  const char* name;      // the data set's
  const char* fresh;     // the copy of the backup's
  const char* old;       // the current file kept here while the swap runs
  bool had = false;      // the current file was there
  bool linked = false;   // kept under `old`
  bool swapped = false;  // `fresh` renamed over `name`
};

// Steps 1: the backup's files beside the data set's, checked. Gives "" or
// why not; `estimates` the backup holds.
std::string CopyAndCheck(const std::string& backup, bool card, Temporaries& temporaries, int32_t& estimates) {
  const std::string backupLog = backup + "/" + store::LogFileName(book::kDataFileName);
  const std::string newLog = store::LogFileName(kNewData);
  struct Copy {
    std::string from;
    const char* to;
  };
  std::vector<Copy> copies = {{backup + "/" + book::kDataFileName, kNewData},
                              {backup + "/" + book::kIndexFileName, kNewIndex}};
  if (card) copies.push_back({backup + "/" + ratecard::kRateFile, kNewCard});
  if (IsRegular(backupLog)) copies.push_back({backupLog, newLog.c_str()});
  for (const Copy& copy : copies) {
    std::remove(copy.to);
    temporaries.names.push_back(copy.to);
    if (int error = os::CopyFileFlushed(copy.from, copy.to); error != 0)
      return "Cannot copy " + console::MessageText(copy.from, 200) + ": " + Reason(error) + "; nothing was changed.";
  }
  // A log in the backup is played over the copies (it holds changes that had
  // returned), then goes: the data set starts a log of its own.
  store::LogReport log = store::PlayLog(kNewData, estimate::kRecordSize, kNewIndex, estimate::kProjectNameLength);
  temporaries.names.push_back(newLog);
  if (log.keptAs[0] != '\0') temporaries.names.push_back(log.keptAs);
  if (log.Lost() || log.kind == store::LogReport::Kind::Unusable)
    return "The backup's log cannot be played: " + store::LogTrouble(log, "its log") + "; nothing was changed.";
  std::remove(newLog.c_str());
  store::CheckResult check = store::CheckDataSet(kNewData, estimate::kRecordSize, kNewIndex,
                                                 estimate::kProjectNameLength, &book::EstimateKey);
  if (!check.Consistent())
    return "The backup is not consistent: " + StoreMessage(InBackupNames(check.reason)) + "; nothing was changed.";
  estimates = check.records;
  if (card) {
    // The card is read as the program reads it, in the backup itself.
    InFolder in(backup);
    ratecard::RateCard read;
    if (std::string why = in.entered() ? ratecard::ReadCardFile(read) : "the folder cannot be entered."; !why.empty())
      return std::string("The backup's rate card cannot be used: ") + why + " Nothing was changed.";
  }
  return "";
}

// Step 2: the swap, undone on a failure. Gives "" or why not.
std::string SwapIn(std::vector<Swap>& swaps, std::string& keptLog) {
  std::string why;
  for (Swap& swap : swaps) {
    swap.had = Exists(swap.name);
    std::remove(swap.old);
    if (swap.had && link(swap.name, swap.old) != 0) {
      why = std::string("Cannot keep ") + swap.name + " while it is replaced: " + Reason(errno);
      break;
    }
    swap.linked = swap.had;
  }
  if (why.empty()) {
    if (int error = store::SetLogAside(book::kDataFileName, keptLog); error != 0)
      why = "Cannot set " + store::LogFileName(book::kDataFileName) + " aside: " + Reason(error);
  }
  for (Swap& swap : swaps) {
    if (!why.empty()) break;
    if (std::rename(swap.fresh, swap.name) != 0) why = std::string("Cannot replace ") + swap.name + ": " + Reason(errno);
    else swap.swapped = true;
  }
  if (why.empty() && os::FlushFolder(".") != 0) why = std::string("Cannot flush the folder: ") + Reason(errno);
  if (!why.empty()) {
    // Everything back as it was: the old files under their names, the log.
    for (Swap& swap : swaps) {
      if (swap.swapped && swap.linked) std::rename(swap.old, swap.name);
      else if (swap.swapped) std::remove(swap.name);
      else if (swap.linked) std::remove(swap.old);
    }
    store::PutLogBack(book::kDataFileName, keptLog);
    keptLog.clear();
    os::FlushFolder(".");
    return why + "; nothing was changed.";
  }
  for (Swap& swap : swaps)
    if (swap.linked) std::remove(swap.old);
  os::FlushFolder(".");
  return "";
}

}  // namespace

CommandOutcome RestoreCommand(const std::string& backup) {
  for (const char* name : {book::kDataFileName, book::kIndexFileName})
    if (!IsRegular(backup + "/" + name))
      return Failed(kExitFailed, console::MessageText(backup, 200) + " is not a backup of the data set: it has no " + name +
                                     "; nothing was changed.");
  const bool card = IsRegular(backup + "/" + ratecard::kRateFile);

  bool inUse = false;
  if (std::string why = book::LockEstimateSet(SetAccess::Exclusive, inUse); !why.empty())
    return Failed(inUse ? kExitInUse : kExitFailed, why);
  struct Unlock {
    ~Unlock() { filing::CloseEstimateSet(); }
  } unlock;

  Temporaries temporaries;
  int32_t estimates = 0;
  if (std::string why = CopyAndCheck(backup, card, temporaries, estimates); !why.empty())
    return Failed(kExitFailed, why);

  // Readers copying the data set wait for the swap; the new data file is
  // locked as the data set before it takes the name, so that no copy of the
  // program starts on it halfway.
  int current = open(book::kDataFileName, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  int fresh = open(kNewData, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fresh < 0 || flock(fresh, LOCK_EX | LOCK_NB) != 0) {
    if (current >= 0) close(current);
    if (fresh >= 0) close(fresh);
    return Failed(kExitFailed, std::string("Cannot lock the restored data file: ") + Reason(errno) + "; nothing was changed.");
  }
  if (current >= 0) os::LockChanges(current, os::ChangeLock::Alone);
  os::LockChanges(fresh, os::ChangeLock::Alone);
  std::vector<Swap> swaps = {{book::kDataFileName, kNewData, kOldData},
                             {book::kIndexFileName, kNewIndex, kOldIndex}};
  if (card) swaps.push_back({ratecard::kRateFile, kNewCard, kOldCard});
  std::string keptLog;
  std::string why = SwapIn(swaps, keptLog);
  if (current >= 0) close(current);
  if (!why.empty()) {
    close(fresh);
    return Failed(kExitFailed, why);
  }
  temporaries.names.clear();

  // 3. As it now stands (still locked by `fresh`).
  store::CheckResult check = store::CheckDataSet(book::kDataFileName, estimate::kRecordSize, book::kIndexFileName,
                                                 estimate::kProjectNameLength, &book::EstimateKey);
  close(fresh);
  if (!check.Consistent())
    return Failed(kExitFailed, "The data set was restored but is not consistent: " + StoreMessage(check.reason) + ".");
  CommandOutcome outcome;
  outcome.output = "restored " + Counted(estimates, "estimate") + " from " + console::MessageText(backup, 200);
  if (!card) outcome.output += "; the backup has no rate card, so the current one is kept";
  if (!keptLog.empty()) outcome.output += "; the log of the files it replaced is kept as " + keptLog;
  outcome.output += "\n";
  outcome.made = true;
  return outcome;
}

}  // namespace commands
