// The backup: the data set, the rate card and the office's settings copied under the data set's
// lock shared, or between two changes while the screens hold it
// (reading_copy_internal.h), into a new folder of their own; the copy's log played over it there, so that changes
// a kill left waiting are in the backup, which then needs no log; checked.
//
// The copies go into a hidden folder first; once each file and the folder
// are flushed it is renamed to cinquote-YYYYMMDD-HHMMSS (with -2, -3, ...
// after it when a backup of the same second is there), never over an
// existing one. A backup cut short therefore never looks like a whole one;
// its hidden folder is removed by the next backup into the same folder.
// Every folder made on the way is flushed into the one that holds it, so
// that a power cut after "backed up" cannot take the backup away with it.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "os/files.h"
#include "commands/command_outcome_internal.h"
#include "console/console.h"
#include "commands/reading_copy_internal.h"
#include "printing/office_settings.h"
#include "ratecard/ratecard.h"
#include "store/store.h"

namespace commands {
namespace {

std::string TwoDigits(int n) { return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10); }

}  // namespace

std::string BackupName(const os::LocalTime& now) {
  return "cinquote-" + std::to_string(now.year) + TwoDigits(now.month) + TwoDigits(now.day) + "-" +
         TwoDigits(now.hour) + TwoDigits(now.minute) + TwoDigits(now.second);
}

std::string Absolute(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string text = real;
  free(real);
  return text;
}

void RemovePartial(const std::string& partial) {
  std::error_code ignored;
  std::filesystem::remove_all(partial, ignored);
}

int MakeFolderDurably(const std::string& folder, std::vector<std::string>* made) {
  std::filesystem::path path;
  for (const std::filesystem::path& part : std::filesystem::path(folder)) {
    path /= part;
    if (part == "/" || part == "." || part == "..") continue;
    if (mkdir(path.c_str(), 0755) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    if (made != nullptr) made->push_back(path.string());
    if (int error = os::FlushFolderOf(path.string()); error != 0) return error;
  }
  return 0;
}

// Removes the hidden folders that backups cut short left in `folder`: those
// whose lock nobody holds (a backup that runs now holds its own).
void RemoveCutBackups(const std::string& folder) {
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> cut;
  while (dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.rfind(kPartialPrefix, 0) != 0) continue;
    const std::string path = folder + "/" + name;
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) cut.push_back(path);
    close(fd);
  }
  closedir(listing);
  for (const std::string& path : cut) RemovePartial(path);
}

namespace {

// In the copy: its log played over it (flushed), then removed, the set
// checked on the way. False with the outcome that turns the backup away.
bool TakeCopyWhole(const std::string& partial, TakenSet& taken, CommandOutcome& refusal) {
  InFolder in(partial);
  if (!in.entered()) {
    refusal = Failed(kExitFailed, "Cannot enter " + partial + ": " + std::strerror(errno) + "; nothing was backed up.");
    return false;
  }
  if (!TakeConsistentSet(SetAccess::Exclusive, taken, refusal)) return false;
  const bool refused = RefusedForReaders(taken, refusal);
  filing::CloseEstimateSet();
  if (refused) return false;
  if (std::remove(store::LogFileName(book::kDataFileName).c_str()) != 0 && errno != ENOENT) {
    refusal = Failed(kExitFailed, std::string("Cannot remove the copy's log: ") + std::strerror(errno) + "; nothing was backed up.");
    return false;
  }
  return true;
}

}  // namespace

CommandOutcome BackupCommand(const std::string& folder, const os::LocalTime& now) {
  if (TakenSet before = book::RefusalBeforeTaking(); before.state != TakenSet::State::Consistent)
    return Failed(kExitFailed, StoreMessage(before.message));
  PartialBackup backup;
  if (std::string why = backup.Start(folder, now); !why.empty()) return Failed(kExitFailed, why);
  // The lock shared while the files are copied when no copy of the program
  // holds the set or waits for it; else between two changes beside it.
  bool busy = false, inUse = false;
  std::string why = book::LockEstimateSet(SetAccess::Shared, inUse);
  if (why.empty() || inUse) why = CopyBetweenChanges(backup.path(), true, true, busy);
  filing::CloseEstimateSet();
  if (!why.empty()) return Failed(busy ? kExitInUse : kExitFailed, why + " Nothing was backed up.");
  const bool card = access((backup.path() + "/" + ratecard::kRateFile).c_str(), F_OK) == 0;
  // The office's settings go with it, flushed like the rest.
  struct stat settings {};
  if (lstat(printing::kSettingsFile, &settings) == 0 && S_ISREG(settings.st_mode)) {
    if (int error = os::CopyFileFlushed(printing::kSettingsFile, backup.path() + "/" + printing::kSettingsFile); error != 0)
      return Failed(kExitFailed, std::string("Cannot copy ") + printing::kSettingsFile + ": " + std::strerror(error) +
                                     "; nothing was backed up.");
  }
  TakenSet taken;
  CommandOutcome outcome;
  if (!TakeCopyWhole(backup.path(), taken, outcome)) return outcome;
  std::string target;
  bool made = false;
  why = backup.Finish(target, made);
  if (!why.empty()) return Failed(kExitFailed, why);
  outcome.output = "backed up " + Counted(taken.estimates, "estimate") + (card ? "" : " (no rate card)") + " to " +
                   console::MessageText(Absolute(target), 200) + "\n";
  outcome.made = true;
  return outcome;
}

PartialBackup::~PartialBackup() {
  if (!partial_.empty() && !named_) RemovePartial(partial_);
  if (lock_ >= 0) close(lock_);
  if (named_) return;
  // A backup refused leaves no folder it made behind: innermost first, each
  // only while empty (rmdir refuses one that another backup has come into).
  for (auto made = madeFolders_.rbegin(); made != madeFolders_.rend(); ++made) {
    if (rmdir(made->c_str()) != 0) break;
    os::FlushFolderOf(*made);
  }
}

std::string PartialBackup::Start(const std::string& folder, const os::LocalTime& now) {
  auto fail = [](const std::string& what, int error) {
    return what + ": " + std::strerror(error) + "; nothing was backed up.";
  };
  if (int error = MakeFolderDurably(folder, &madeFolders_); error != 0)
    return fail("Cannot make the folder " + NamedFile(folder), error);
  RemoveCutBackups(folder);
  folder_ = folder;
  name_ = BackupName(now);
  std::string partial = folder + "/" + kPartialPrefix + name_ + "-XXXXXX";
  if (mkdtemp(partial.data()) == nullptr) return fail("Cannot make a folder in " + NamedFile(folder), errno);
  partial_ = partial;
  removedIfEnded_.Mark(partial_);
  // Held until the backup has its name, so that no other backup takes this
  // folder for one cut short.
  lock_ = open(partial_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock_ < 0 || flock(lock_, LOCK_EX | LOCK_NB) != 0)
    return fail("Cannot make a folder in " + NamedFile(folder), errno);
  return "";
}

std::string PartialBackup::Finish(std::string& target, bool& made) {
  made = false;
  // A backup made in the same second before this one keeps its name; this
  // one takes the first free suffix.
  target = folder_ + "/" + name_;
  int error = os::FlushFolder(partial_);
  for (int suffix = 2; error == 0; ++suffix) {
    if (renameat2(AT_FDCWD, partial_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) break;
    error = errno;
    if (error != EEXIST || suffix > 99) break;
    error = 0;
    target = folder_ + "/" + name_ + "-" + std::to_string(suffix);
  }
  if (error != 0) return "Cannot make " + NamedFile(target) + ": " + std::strerror(error) + "; nothing was backed up.";
  named_ = true;
  removedIfEnded_.Keep();
  made = true;
  if (error = os::FlushFolder(folder_); error != 0)
    return "The backup " + console::MessageText(target, 200) + " is made, but its folder cannot be flushed: " +
           std::strerror(error) + ".";
  return "";
}

}  // namespace commands
