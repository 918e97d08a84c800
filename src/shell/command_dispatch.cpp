// The commands run from the command line: the day they run on, the command
// handed over, and what it says printed.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands/commands.h"
#include "console/console.h"
#include "console/text.h"
#include "filing/filing.h"
#include "book/progress.h"
#include "os/clock.h"
#include "shell/command_line.h"
#include "store/store.h"

namespace shell {
namespace {

using commands::CommandOutcome;
using commands::kExitFailed;

constexpr const char* kDefaultBackupFolder = "BACKUP";

// The commands run without the console, so the day comes from the system.
std::string TodayText(const os::LocalTime& now) {
  return console::FormatDate(now.year, now.month, now.day, now.weekday);
}

CommandOutcome Failed(const std::string& line) {
  CommandOutcome outcome;
  outcome.exitCode = kExitFailed;
  outcome.errors.push_back(line);
  return outcome;
}

// The progress line of a command run on a terminal: on standard error,
// written over itself (a carriage return, then blanks over what the line
// before was longer by), and blanked when the work is done, so that it
// never stays among the command's messages and never reaches its output.
size_t progressLength = 0;

void WriteError(const std::string& bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), stderr) == bytes.size()) std::fflush(stderr);
}

void ShowProgressOnTerminal(const std::string& what, int percent) {
  const std::string line = console::Cp437ToUtf8(
      "cinquote: " + what + (percent < 0 ? std::string("...") : " ... " + std::to_string(percent) + "%"));
  const size_t length = line.size();
  WriteError("\r" + line + std::string(progressLength > length ? progressLength - length : 0, ' '));
  progressLength = std::max(progressLength, length);
}

void ClearProgressOnTerminal() {
  WriteError("\r" + std::string(progressLength, ' ') + "\r");
  progressLength = 0;
}

int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool WriteStandardOutput(const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
}

// Every command on the folder's data set; those that only read and file
// estimates and the rate card also through a book installed.
CommandOutcome RunOnEstimates(const CommandLine& line, const os::LocalTime& now) {
  switch (line.action) {
    case Action::Check: return commands::CheckCommand();
    case Action::Repair: return commands::RepairCommand();
    case Action::Export:
      return commands::ExportCommand(line.what, line.cells, line.operands.empty() ? "" : line.operands[0]);
    case Action::Report: return commands::ReportCommand(line.report);
    case Action::Backup:
      return commands::BackupCommand(line.operands.empty() ? kDefaultBackupFolder : line.operands[0], now);
    case Action::Restore: return commands::RestoreCommand(line.operands[0]);
    case Action::Import: return commands::ImportRateCardCommand(line.operands[0], TodayText(now));
    case Action::Copy: return commands::CopyCommand(line.operands[0], line.operands[1], TodayText(now), line.pricing);
    case Action::Quote: {
      commands::QuoteRequest request = line.quote;
      request.date = console::DayNumber(now.month, now.day, now.year);
      return commands::QuoteCommand(line.operands[0], request);
    }
    case Action::Settings: return commands::SettingsCommand(line.settings);
    default: return Failed("not a command");
  }
}

// On a book on a server: its own commands, and those that read and file
// estimates run through it.
CommandOutcome RunOnServerBook(const CommandLine& line, const os::LocalTime& now) {
  const std::string& book = line.book;
  switch (line.action) {
    case Action::Init: return commands::InitBookCommand(book, line.roles);
    case Action::Load: return commands::LoadBookCommand(book, line.operands[0]);
    case Action::Dump: return commands::DumpBookCommand(book, line.operands[0]);
    case Action::Check: return commands::CheckBookCommand(book);
    case Action::Repair: return commands::RepairBookCommand(book);
    case Action::Backup:
      return commands::BackupBookCommand(book, line.operands.empty() ? kDefaultBackupFolder : line.operands[0], now);
    case Action::Restore: return commands::RestoreBookCommand(book, line.operands[0]);
    case Action::Export: case Action::Report: case Action::Import: case Action::Copy: case Action::Quote:
      return commands::RunOnBook(book, [&] { return RunOnEstimates(line, now); });
    // The settings the commands on a book use are the folder's.
    case Action::Settings: return commands::SettingsCommand(line.settings);
    default: return Failed("this command does not work on an estimate book on a server");
  }
}

CommandOutcome Run(const CommandLine& line) {
  const os::LocalTime now = os::ReadLocalTime();
  return line.book.empty() ? RunOnEstimates(line, now) : RunOnServerBook(line, now);
}

}  // namespace

int RunCommand(const CommandLine& line) {
  filing::ResetFilingState();
  store::InitStore();
  // A fatal store error closes the data set, as in the screens; without the
  // screens' stop display the store then ends by throwing StoreStopped.
  store::SetStopHook(&filing::CloseEstimateSet);
  if (!line.quiet && isatty(STDERR_FILENO) == 1)
    book::SetProgressOutput({&ShowProgressOnTerminal, &ClearProgressOnTerminal, &SteadyMilliseconds});
  CommandOutcome outcome;
  try {
    outcome = Run(line);
  } catch (const store::StoreStopped&) {
    // What the stop met when it began (the close in the stop hook may have
    // met more since), with the system's reason, and CQSTORE.ERR named only
    // when it was written.
    const store::StopReport& stop = store::LastStop();
    std::string why = store::StoreErrorText(stop.errorNumber);
    if (stop.systemError != 0) why += std::string(why.empty() ? "" : ": ") + std::strerror(stop.systemError);
    outcome = Failed("The record store stopped" + (stop.fileName[0] != '\0' ? " on " + std::string(stop.fileName) : "") +
                     " with error " + std::to_string(stop.errorNumber) + (why.empty() ? "" : " (" + why + ")") + "; " +
                     (stop.reportWritten ? "see CQSTORE.ERR." : "CQSTORE.ERR could not be written."));
  }
  book::ClearProgressOutput();
  if (!outcome.output.empty() && !WriteStandardOutput(outcome.output) && outcome.exitCode == 0) {
    const std::string why = std::strerror(errno);
    if (outcome.made) {
      // Done all the same: said here instead, so that nobody runs it again.
      outcome.errors.push_back("Cannot write to standard output: " + why + "; this was done all the same:");
      for (size_t at = 0, end; at < outcome.output.size(); at = end + 1) {
        end = outcome.output.find('\n', at);
        if (end == std::string::npos) end = outcome.output.size();
        outcome.errors.push_back(outcome.output.substr(at, end - at));
      }
      outcome.exitCode = commands::kExitUnreported;
    } else {
      outcome.errors.push_back("Cannot write to standard output: " + why + ".");
      outcome.exitCode = kExitFailed;
    }
  }
  for (const std::string& error : outcome.errors) std::fprintf(stderr, "cinquote: %s\n", error.c_str());
  return outcome.exitCode;
}

}  // namespace shell
