// The backup: the data set and the rate card copied between two changes
// (reading_copy_internal.h: so it works while the screens run) into a new
// folder of their own; the copy's log played over it there, so that changes
// a kill left waiting are in the backup, which then needs no log; checked.
//
// The copies go into a hidden folder first; once each file and the folder
// are flushed it is renamed to cinquote-YYYYMMDD-HHMMSS, never over an
// existing one. A backup cut short therefore never looks like a whole one.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "os/files.h"
#include "commands/command_outcome_internal.h"
#include "commands/reading_copy_internal.h"
#include "ratecard/ratecard.h"
#include "store/store.h"

namespace commands {
namespace {

std::string TwoDigits(int n) { return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10); }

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
  if (std::remove(store::LogFileName(filing::kDataFileName).c_str()) != 0 && errno != ENOENT) {
    refusal = Failed(kExitFailed, std::string("Cannot remove the copy's log: ") + std::strerror(errno) + "; nothing was backed up.");
    return false;
  }
  return true;
}

}  // namespace

CommandOutcome BackupCommand(const std::string& folder, const os::LocalTime& now) {
  if (TakenSet before = filing::RefusalBeforeTaking(); before.state != TakenSet::State::Consistent)
    return Failed(kExitFailed, before.message);
  TakenSet taken;
  CommandOutcome outcome;
  auto fail = [](const std::string& what, int error) {
    return Failed(kExitFailed, what + ": " + std::strerror(error) + "; nothing was backed up.");
  };

  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) return fail("Cannot make the folder " + folder, made.value());
  const std::string name = BackupName(now);
  const std::string partial = folder + "/." + name + ".partial";
  const std::string target = folder + "/" + name;
  if (mkdir(partial.c_str(), 0755) != 0) return fail("Cannot make " + partial, errno);

  bool busy = false;
  if (std::string why = CopyBetweenChanges(partial, true, true, busy); !why.empty()) {
    RemovePartial(partial);
    return Failed(busy ? kExitInUse : kExitFailed, why + " Nothing was backed up.");
  }
  const bool card = access((partial + "/" + ratecard::kRateFile).c_str(), F_OK) == 0;
  if (!TakeCopyWhole(partial, taken, outcome)) {
    RemovePartial(partial);
    return outcome;
  }
  int error = os::FlushFolder(partial);
  if (error == 0 && renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
    error = errno;
  if (error != 0) {
    RemovePartial(partial);
    return fail("Cannot make " + target, error);
  }
  error = os::FlushFolder(folder);
  if (error != 0)
    return Failed(kExitFailed, "The backup " + target + " is made, but its folder cannot be flushed: " +
                                   std::strerror(error) + ".");
  outcome.output = "backed up " + Counted(taken.estimates, "estimate") + (card ? "" : " (no rate card)") + " to " +
                   Absolute(target) + "\n";
  return outcome;
}

}  // namespace commands
