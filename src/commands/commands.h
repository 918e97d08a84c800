// The program's commands: what check, repair, export, backup, restore,
// import and copy do to the estimate data set and the rate card in the
// current folder, and the files they read and write.
// None needs a terminal. The commands that change the data set (repair,
// restore, import, copy) take its lock alone without waiting for it, so that
// a copy of the program running the screens, which holds it alone, turns
// them away untouched; the readers (check, export, backup) work on a copy of
// the files taken between two changes, beside the screens too. Each says in
// its outcome what happened.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "os/clock.h"

namespace commands {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;  // not done (or, for check, not consistent); nothing changed
constexpr int kExitInUse = 3;   // another copy of the program holds the data set

struct CommandOutcome {
  int exitCode = kExitDone;
  std::string output;               // for standard output: UTF-8 lines, each ending in "\n"
  std::vector<std::string> errors;  // for standard error: UTF-8 lines, without line ends
};

// "consistent: N estimates" (exit 0), or what is wrong (exit 1).
CommandOutcome CheckCommand();
// The check and, when it finds a problem, the repair that start-up runs;
// says what it did. Exit 1 only when the data file itself cannot be used.
CommandOutcome RepairCommand();

enum class ExportWhat { Estimates, Lines, RateCard };
// The CSV of the estimates (one row each, in name order), of their priced
// lines and miscellaneous items, or of the rate card, into `csv`. Needs a
// consistent data set; lines and the rate card need a usable rate card.
CommandOutcome ExportCsv(ExportWhat what, std::string& csv);
// The same CSV written to `file`, replaced in one step; to standard output
// (the outcome's output) when `file` is "" or "-".
CommandOutcome ExportCommand(ExportWhat what, const std::string& file);

// Copies ESTIMATE.DAT, ESTIMATE.IDX and CQ-RATES.DAT into a new folder
// `folder`/cinquote-YYYYMMDD-HHMMSS (folder made when missing), each file
// flushed and the folder synced; the folder gets its name only once it is
// whole. Needs a consistent data set.
CommandOutcome BackupCommand(const std::string& folder, const os::LocalTime& now);

// Puts the backup in `backup` (a folder holding ESTIMATE.DAT, ESTIMATE.IDX
// and, when it was backed up, CQ-RATES.DAT) in place of the data set:
// checked first, the current log set aside under a name of its own, the
// files replaced durably, the result checked. On any fault nothing changes.
CommandOutcome RestoreCommand(const std::string& backup);

// Replaces the rate card from CSV as the rate card export writes it, dated
// `dateText`, when every row is sound; else lists every bad row.
CommandOutcome ImportRateCardCsvCommand(std::string_view csv, const std::string& dateText);
// The same from the CSV in `file`.
CommandOutcome ImportRateCardCommand(const std::string& file, const std::string& dateText);

// Files a copy of the estimate filed as `source` under the project name
// `newName` (both UTF-8, taken in upper case as the screens take names),
// dated `dateText`, all else as the source has it.
CommandOutcome CopyCommand(std::string_view source, std::string_view newName, const std::string& dateText);

}  // namespace commands
