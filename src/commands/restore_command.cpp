// The restore: a backup's files put in place of the data set's, under the
// data set's lock, so that no copy of the program works on them meanwhile.
//
//   1. What a restore cut short left is never trusted: one that was decided
//      is finished by taking the lock (book::LockEstimateSet), and the
//      copies of one that was not are removed, the folder flushed.
//   2. The backup's files are copied beside the data set's under names of
//      their own (.restore.DAT, ...), flushed; a log in the backup (a copy
//      of a data folder rather than a backup) is played over the copies and
//      removed; the copies are checked, the rate card and the office's
//      settings read. Nothing of
//      the data set has changed, and its log, with every change that had
//      returned, is beside it still.
//   3. book::PutRestoreInPlace: the copies put in place as one step. The
//      marker .restore.READY, made durably, decides it; after that every
//      start finishes it (the current log set aside, each copy renamed over
//      its name), however often it is cut.
//   4. The data set checked as it now stands.
// So at every flush a power cut leaves the data set as it was, its log still
// playable beside it, or the backup whole once the next start has finished
// the renames. A signal before the decision removes the copies; after it,
// they are the data set's.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_outcome_internal.h"
#include "commands/reading_copy_internal.h"
#include "estimate/record.h"
#include "os/end_request.h"
#include "os/files.h"
#include "printing/office_settings.h"
#include "ratecard/card_file.h"
#include "ratecard/ratecard.h"
#include "store/store.h"

namespace commands {
namespace {

using book::kRestoreCard;
using book::kRestoreData;
using book::kRestoreIndex;
using book::kRestoreSettings;

static_assert(std::string_view(book::kSettingsFileName) == printing::kSettingsFile);

bool IsRegular(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Reason(int error) { return std::strerror(error); }

// A reason about the copies, in the names of the backup's files.
std::string InBackupNames(std::string reason) {
  for (auto [copy, name] : {std::pair{kRestoreData, book::kDataFileName}, std::pair{kRestoreIndex, book::kIndexFileName}})
    for (size_t at = reason.find(copy); at != std::string::npos; at = reason.find(copy, at))
      reason.replace(at, std::strlen(copy), name);
  return reason;
}

// The copies of a restore, removed when it goes, or when a signal ends the
// command, until they are given to the data set.
struct Copies {
  std::vector<std::string> names;
  std::vector<std::unique_ptr<os::RemovedIfEnded>> marks;
  void Add(const std::string& name) {
    names.push_back(name);
    marks.push_back(std::make_unique<os::RemovedIfEnded>(name));
  }
  // No signal removes them once the restore is being decided; once it is,
  // neither does this.
  void NoLongerRemovedIfEnded() { marks.clear(); }
  void GiveAway() { names.clear(); }
  ~Copies() {
    for (const std::string& name : names) std::remove(name.c_str());
  }
};

// Step 1: what a restore cut short before its decision left beside the data
// set (the copies, the backup's log set aside among them, the files an
// earlier version of the program kept while it swapped), removed. 0 or the
// errno of the folder's flush.
int RemoveLeftovers() {
  const std::string newLog = store::LogFileName(kRestoreData);
  std::vector<std::string> names = {kRestoreData,       kRestoreIndex,      kRestoreCard,       kRestoreSettings,
                                    newLog,             ".restore-old.DAT", ".restore-old.IDX", ".restore-old.RATES",
                                    ".restore-old.SETTINGS"};
  for (int i = 1; i <= 999; ++i) {
    const std::string kept = newLog + "." + std::to_string(i);
    struct stat st {};
    if (lstat(kept.c_str(), &st) != 0) break;
    names.push_back(kept);
  }
  bool removed = false;
  for (const std::string& name : names) removed = std::remove(name.c_str()) == 0 || removed;
  return removed ? os::FlushFolder(".") : 0;
}

// Step 2: the backup's files beside the data set's, checked. Gives "" or
// why not; `estimates` the backup holds.
std::string CopyAndCheck(const std::string& backup, bool card, bool settings, Copies& copies, int32_t& estimates) {
  const std::string backupLog = backup + "/" + store::LogFileName(book::kDataFileName);
  const std::string newLog = store::LogFileName(kRestoreData);
  struct Copy {
    std::string from;
    std::string to;
  };
  std::vector<Copy> files = {{backup + "/" + book::kDataFileName, kRestoreData},
                             {backup + "/" + book::kIndexFileName, kRestoreIndex}};
  if (card) files.push_back({backup + "/" + ratecard::kRateFile, kRestoreCard});
  if (settings) files.push_back({backup + "/" + printing::kSettingsFile, kRestoreSettings});
  if (IsRegular(backupLog)) files.push_back({backupLog, newLog});
  for (const Copy& copy : files) {
    copies.Add(copy.to);
    if (int error = os::CopyFileFlushed(copy.from, copy.to); error != 0)
      return "Cannot copy " + console::MessageText(copy.from, 200) + ": " + Reason(error) + "; nothing was changed.";
  }
  // A log in the backup is played over the copies (it holds changes that had
  // returned), then goes: the data set starts a log of its own.
  store::LogReport log = store::PlayLog(kRestoreData, estimate::kRecordSize, kRestoreIndex, estimate::kProjectNameLength);
  if (log.keptAs[0] != '\0') copies.Add(log.keptAs);
  if (log.Lost() || log.kind == store::LogReport::Kind::Unusable) {
    // Said of the backup's own log, which is where it was: the copy that
    // was set aside goes with the other copies.
    log.keptAs[0] = '\0';
    if (log.Lost()) log.systemError = 0;
    return "The backup's log cannot be played: " + store::LogTrouble(log, backupLog.c_str()) + "; nothing was changed.";
  }
  std::remove(newLog.c_str());
  store::CheckResult check = store::CheckDataSet(kRestoreData, estimate::kRecordSize, kRestoreIndex,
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
  if (settings) {
    std::string text, why = os::ReadInputFile(kRestoreSettings, printing::kSettingsMaxBytes, text);
    printing::OfficeSettings read;
    if (why.empty()) why = printing::ParseOfficeSettings(text, read);
    if (!why.empty())
      return std::string("The backup's ") + printing::kSettingsFile + " cannot be used: " + why + "; nothing was changed.";
  }
  return "";
}

// What stands under a name the restore replaces must be a regular file (or
// nothing): a rename over anything else would replace what is not a file.
std::string Unreplaceable(bool card, bool settings) {
  std::vector<const char*> names = {book::kDataFileName, book::kIndexFileName};
  if (card) names.push_back(ratecard::kRateFile);
  if (settings) names.push_back(printing::kSettingsFile);
  for (const char* name : names) {
    struct stat st {};
    if (lstat(name, &st) != 0) {
      if (errno == ENOENT) continue;
      return std::string("Cannot replace ") + name + ": " + Reason(errno) + "; nothing was changed.";
    }
    if (!S_ISREG(st.st_mode))
      return std::string("Cannot replace ") + name + ": it is " + (S_ISDIR(st.st_mode) ? "a folder" : "not a file") +
             ", not a regular file; nothing was changed.";
  }
  return "";
}

// Two restores in one folder would take each other's copies for leftovers,
// also where there is no data set to lock: the folder itself is locked.
class FolderLock {
 public:
  FolderLock() : fd_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~FolderLock() {
    if (fd_ >= 0) close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool Held() const { return fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0; }

 private:
  int fd_;
};

}  // namespace

CommandOutcome RestoreCommand(const std::string& backup) {
  for (const char* name : {book::kDataFileName, book::kIndexFileName})
    if (!IsRegular(backup + "/" + name))
      return Failed(kExitFailed, console::MessageText(backup, 200) + " is not a backup of the data set: it has no " + name +
                                     "; nothing was changed.");
  const bool card = IsRegular(backup + "/" + ratecard::kRateFile);
  // A backup without settings (an older one) leaves the folder's as they are.
  const bool settings = IsRegular(backup + "/" + printing::kSettingsFile);

  FolderLock folder;
  if (!folder.Held()) return Failed(kExitInUse, "The estimate data set is in use by another copy of the program.");
  bool inUse = false;
  if (std::string why = book::LockEstimateSet(SetAccess::Exclusive, inUse); !why.empty())
    return Failed(inUse ? kExitInUse : kExitFailed, why);
  struct Unlock {
    ~Unlock() { filing::CloseEstimateSet(); }
  } unlock;
  if (int error = RemoveLeftovers(); error != 0)
    return Failed(kExitFailed, "Cannot flush the folder: " + Reason(error) + "; nothing was changed.");

  Copies copies;
  int32_t estimates = 0;
  if (std::string why = CopyAndCheck(backup, card, settings, copies, estimates); !why.empty()) return Failed(kExitFailed, why);
  if (std::string why = Unreplaceable(card, settings); !why.empty()) return Failed(kExitFailed, why);

  // From the decision on the copies are the data set's: neither this
  // command nor a signal removes them.
  bool decided = false;
  std::string keptLog;
  std::string why = book::PutRestoreInPlace([&copies] { copies.NoLongerRemovedIfEnded(); }, decided, keptLog, inUse);
  if (decided) copies.GiveAway();
  if (!why.empty()) return Failed(inUse ? kExitInUse : kExitFailed, why);

  // 4. As it now stands, under the restored data file's lock.
  store::CheckResult check = store::CheckDataSet(book::kDataFileName, estimate::kRecordSize, book::kIndexFileName,
                                                 estimate::kProjectNameLength, &book::EstimateKey);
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
