// The commands run from the command line: their files, the day they run on,
// and what they print.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "console/files.h"
#include "console/text.h"
#include "filing/commands.h"
#include "filing/filing.h"
#include "shell/command_line.h"
#include "store/store.h"

namespace shell {
namespace {

using filing::CommandOutcome;
using filing::kExitFailed;

constexpr const char* kDefaultBackupFolder = "BACKUP";

struct Now {
  console::Date date;
  console::TimeOfDay time;
};

// The commands run without the console, so the day comes from the system.
Now ReadClock() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return {{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_wday}, {t.tm_hour, t.tm_min, t.tm_sec}};
}

std::string TodayText(const Now& now) {
  return console::FormatDate(now.date.year, now.date.month, now.date.day, now.date.weekday);
}

CommandOutcome Failed(const std::string& line) {
  CommandOutcome outcome;
  outcome.exitCode = kExitFailed;
  outcome.errors.push_back(line);
  return outcome;
}

bool WriteStandardOutput(const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
}

// The CSV to standard output, or to FILE replaced in one step ("-" is
// standard output too).
CommandOutcome Export(const CommandLine& line) {
  std::string csv;
  CommandOutcome outcome = filing::ExportCommand(line.what, csv);
  if (outcome.exitCode != filing::kExitDone) return outcome;
  if (line.operands.empty() || line.operands[0] == "-") {
    if (!WriteStandardOutput(csv)) return Failed(std::string("Cannot write the export: ") + std::strerror(errno) + ".");
    return outcome;
  }
  const std::string& file = line.operands[0];
  if (int error = console::ReplaceFile(file, file + ".tmp", csv); error != 0)
    return Failed("Cannot write " + file + ": " + std::strerror(error) + ".");
  return outcome;
}

CommandOutcome Import(const CommandLine& line, const Now& now) {
  std::string csv;
  const std::string& file = line.operands[0];
  if (int error = console::ReadWholeFile(file, csv); error != 0)
    return Failed("Cannot read " + file + ": " + std::strerror(error) + "; nothing was changed.");
  return filing::ImportRateCardCommand(csv, TodayText(now));
}

CommandOutcome Run(const CommandLine& line) {
  const Now now = ReadClock();
  switch (line.action) {
    case Action::Check: return filing::CheckCommand();
    case Action::Repair: return filing::RepairCommand();
    case Action::Export: return Export(line);
    case Action::Backup:
      return filing::BackupCommand(line.operands.empty() ? kDefaultBackupFolder : line.operands[0], now.date,
                                   now.time);
    case Action::Import: return Import(line, now);
    case Action::Copy: return filing::CopyCommand(line.operands[0], line.operands[1], TodayText(now));
    default: return Failed("not a command");
  }
}

}  // namespace

int RunCommand(const CommandLine& line) {
  filing::ResetFilingState();
  store::InitStore();
  // A fatal store error closes the data set, as in the screens; without the
  // screens' stop display the store then ends by throwing StoreStopped.
  store::SetStopHook(&filing::CloseEstimateSet);
  CommandOutcome outcome;
  try {
    outcome = Run(line);
  } catch (const store::StoreStopped&) {
    outcome = Failed("The record store stopped on error " + std::to_string(store::StoreError()) + " (" +
                     store::StoreErrorText(store::StoreError()) + "); see CQSTORE.ERR.");
  }
  if (!outcome.output.empty() && !WriteStandardOutput(outcome.output) && outcome.exitCode == 0)
    outcome.exitCode = kExitFailed;
  for (const std::string& error : outcome.errors) std::fprintf(stderr, "cinquote: %s\n", error.c_str());
  return outcome.exitCode;
}

}  // namespace shell
