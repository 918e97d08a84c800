// The backup: the data set and the rate card copied, under the shared lock
// (so nothing changes them meanwhile), into a new folder of their own.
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
#include "ratecard/ratecard.h"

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

}  // namespace

CommandOutcome BackupCommand(const std::string& folder, const os::LocalTime& now) {
  TakenSet taken;
  CommandOutcome outcome;
  if (!TakeConsistentSet(SetAccess::Shared, taken, outcome)) return outcome;
  auto fail = [](const std::string& what, int error) {
    filing::CloseEstimateSet();
    return Failed(kExitFailed, what + ": " + std::strerror(error) + "; nothing was backed up.");
  };

  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) return fail("Cannot make the folder " + folder, made.value());
  const std::string name = BackupName(now);
  const std::string partial = folder + "/." + name + ".partial";
  const std::string target = folder + "/" + name;
  if (mkdir(partial.c_str(), 0755) != 0) return fail("Cannot make " + partial, errno);

  const bool card = access(ratecard::kRateFile, F_OK) == 0;
  for (const char* file : {filing::kDataFileName, filing::kIndexFileName, card ? ratecard::kRateFile : nullptr}) {
    if (file == nullptr) continue;
    if (int error = os::CopyFileFlushed(file, partial + "/" + file); error != 0) {
      RemovePartial(partial);
      return fail(std::string("Cannot copy ") + file, error);
    }
  }
  int error = os::FlushFolder(partial);
  if (error == 0 && renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
    error = errno;
  if (error != 0) {
    RemovePartial(partial);
    return fail("Cannot make " + target, error);
  }
  error = os::FlushFolder(folder);
  filing::CloseEstimateSet();
  if (error != 0)
    return Failed(kExitFailed, "The backup " + target + " is made, but its folder cannot be flushed: " +
                                   std::strerror(error) + ".");
  outcome.output = "backed up " + Counted(taken.estimates, "estimate") + (card ? "" : " (no rate card)") + " to " +
                   Absolute(target) + "\n";
  return outcome;
}

}  // namespace commands
