// The program's commands: what check, repair, export, report, backup,
// restore, import, copy and quote do to the estimate data set and the rate
// card in the current folder, and the files they read and write.
// None needs a terminal. The commands that change the data set (repair,
// restore, import, copy) take its lock alone without waiting for it, so that
// a copy of the program running the screens, which holds it alone, turns
// them away untouched; the readers (check, export, report, quote, backup)
// work on a copy of the files taken between two changes, beside the screens
// too. Each says in its outcome what happened.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/csv.h"
#include "os/clock.h"
#include "printing/office_settings.h"

namespace commands {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;  // not done (or, for check, not consistent); nothing changed
constexpr int kExitInUse = 3;   // another copy of the program holds the data set
// Done, but what was done could not be said on standard output (a full
// disk, standard output closed): never 1, which tells a script that it may
// try again, when a retry would copy, back up, import or restore twice.
constexpr int kExitUnreported = 4;

struct CommandOutcome {
  int exitCode = kExitDone;
  std::string output;               // for standard output: UTF-8 lines, each ending in "\n"
  std::vector<std::string> errors;  // for standard error: UTF-8 lines, without line ends
  // Something was made that a second run would make again (an estimate
  // filed, a backup, a rate card, a restore, a printout): if `output`
  // cannot be written, the exit is kExitUnreported and it is said on
  // standard error instead.
  bool made = false;
};

// "consistent: N estimates" (exit 0), or what is wrong (exit 1).
CommandOutcome CheckCommand();
// The check and, when it finds a problem, the repair that start-up runs;
// says what it did. Exit 1 only when the data file itself cannot be used.
CommandOutcome RepairCommand();

enum class ExportWhat { Estimates, Lines, RateCard };
// The CSV of the estimates (one row each, in name order), of their priced
// lines and miscellaneous items, or of the rate card, its text cells
// guarded against spreadsheets or raw, written as it is made: to `file` by
// the rules of os::WriteOutputFile (a regular file replaced in one step once
// it is whole, a FIFO or a terminal written into, anything else refused
// before the data set is read), to standard output when `file` is "" or
// "-". A relative `file` is in the current folder. Needs a consistent data
// set; lines and the rate card need a usable rate card.
CommandOutcome ExportCommand(ExportWhat what, TextCells cells, const std::string& file);
// How long an export into a FIFO waits for a program to open it for
// reading, and then for each piece it writes to be taken: 30 seconds, as
// long as a printout's hand-over may take. Tests shorten it.
void SetExportFifoWait(std::chrono::milliseconds wait);

// What the report lists and how: the filed estimates whose client name and
// project name hold the given parts (letter case aside; "" for any) and
// whose estimate date lies from `from` to `to` (day numbers, inclusive; 0
// for no bound), grouped by client or by month of the estimate date, each
// group with its subtotal, and a grand total. An estimate whose date cannot
// be read is listed under "no date" whatever the bounds, never left out.
enum class ReportGroups { Client, Month };
enum class ReportFormat { Text, Csv };
struct ReportRequest {
  std::string client;   // UTF-8, as given
  std::string project;  // UTF-8, as given
  int32_t from = 0, to = 0;
  ReportGroups groups = ReportGroups::Client;
  ReportFormat format = ReportFormat::Text;
  TextCells cells = TextCells::Guarded;  // for the CSV
};
// The report on standard output: a table of at most 80 columns for the
// terminal, or CSV. Needs a consistent data set.
CommandOutcome ReportCommand(const ReportRequest& request);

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
// `dateText`, when every row is sound; else lists the bad rows (the first
// few dozen, then how many more).
CommandOutcome ImportRateCardCsvCommand(std::string_view csv, const std::string& dateText);
// The same from the CSV in `file`: a regular file of at most
// kMostRateCardCsvBytes (a card's CSV is some 10 KB), anything else refused
// unread.
constexpr size_t kMostRateCardCsvBytes = 1 << 20;
CommandOutcome ImportRateCardCommand(const std::string& file, const std::string& dateText);

// How a copy is priced: as filed, or every line the current rate card
// names re-priced from it in a rate group, the one given (1-3) or, with 0,
// the one whose rates the filed lines carry.
struct CopyPricing {
  bool reprice = false;
  int group = 0;
};
// Files a copy of the estimate filed as `source` under the project name
// `newName` (both UTF-8, taken in upper case as the screens take names),
// dated `dateText`, all else as the source has it unless re-priced. The new
// name must be one the project name screen can take and find again: its
// characters can be typed there, it is neither empty nor blank, and it has
// at most 80 characters (a longer one is refused, never cut).
CommandOutcome CopyCommand(std::string_view source, std::string_view newName, const std::string& dateText,
                           const CopyPricing& pricing = {});

// The office's settings (printing/office_settings.h) from CQ-SETTINGS.TXT
// in the current folder, every default where there is no such file:
// "" or why they cannot be used ("CQ-SETTINGS.TXT cannot be used: line
// 3: ..."). `present`, when given, says whether the file was there.
std::string ReadOfficeSettings(printing::OfficeSettings& settings, bool* present = nullptr);

// One field of the settings and its new value (UTF-8; "" for its default).
struct SettingChange {
  std::string field, value;
};
// Without changes: the settings as CQ-SETTINGS.TXT has them, every field
// on a line of its own (a text the file may hold), defaults included. With
// changes: each field's line set (its other lines, comments included, kept
// as they are) and the file replaced durably (written beside it, flushed,
// renamed over it, the folder flushed; only a regular file, or nothing, is
// replaced), when the result is a file the program can use; else nothing
// changes and the outcome names the fault and its line.
CommandOutcome SettingsCommand(const std::vector<SettingChange>& changes);

// What a quote is made with beside the estimate: the day it is made, and
// the figures given for it alone (markup, contingency, discount: fields of
// the settings and their values), which stand over the office's.
struct QuoteRequest {
  int32_t date = 0;  // a day number
  std::vector<SettingChange> figures;
};
// Prints the client quote of the estimate filed as `name` (UTF-8, taken in
// upper case as the screens take names) on the printer destination set
// (printer::SetPrinterDestination), under the letterhead of
// CQ-LETTERHEAD.TXT when the folder has one (a note on standard error when
// it has none) and the office's settings of CQ-SETTINGS.TXT: in UTF-8 for
// a destination that takes it, else in code page 437. Reads the data set
// under the shared lock.
CommandOutcome QuoteCommand(std::string_view name, const QuoteRequest& request);

// ------------------------------------------------ a book on a server
// Makes the book's tables, or upgrades an older book, or mends one that is
// not whole (a newer one is refused), and its owner and three group roles,
// named by `roles` (--roles=PREFIX; "": the book's own, else cinquote);
// says which statements an administrator runs where the connecting role
// may not make roles.
CommandOutcome InitBookCommand(const std::string& conninfo, const std::string& roles = "");

// Takes the estimates and the rate card of the folder `folder` into the
// book in one transaction: all of them, or (a name already in the book, a
// different rate card there) none, the names listed.
CommandOutcome LoadBookCommand(const std::string& conninfo, const std::string& folder);

// Writes the book into the new folder `folder` as the folder's files
// (ESTIMATE.DAT, ESTIMATE.IDX closed cleanly, CQ-RATES.DAT), each record and
// the card byte for byte; the folder gets its name only once it is whole.
CommandOutcome DumpBookCommand(const std::string& conninfo, const std::string& folder);

// The dump as a backup: into a new folder `folder`/cinquote-YYYYMMDD-HHMMSS
// (folder made when missing; -2, -3, ... after a backup of the same
// second), named only once it is whole, as the folder's backup is.
CommandOutcome BackupBookCommand(const std::string& conninfo, const std::string& folder, const os::LocalTime& now);

// Replaces everything in the book with the backup (or any folder of the
// program's files) `backup`, in one transaction: the folder's data set
// checked first under its shared lock, then every estimate of the book
// taken out and the folder's filed, its rate card put over the book's.
// Says what it replaced (the count, and the names the backup lacks, which
// are gone from the book), then what it restored. Only the book's owner or a
// rate keeper may. The restore command's form for a book (--book with
// restore BACKUP_DIR).
CommandOutcome RestoreBookCommand(const std::string& conninfo, const std::string& backup);

// The check of a book: its schema current, everything init makes there as
// init makes it (its tables, functions, triggers, roles, owner and rights),
// and every estimate (as one moment saw them) decoding, its totals holding
// and its readable columns those of its record; the rate card read.
// "consistent: N estimates ..." (exit 0), or each fault on a line of its own
// (exit 1).
CommandOutcome CheckBookCommand(const std::string& conninfo);
// The repair of a book: the server keeps it whole, so it says so and
// changes nothing (exit 0 once the book answers).
CommandOutcome RepairBookCommand(const std::string& conninfo);

// Runs a command that reads or files estimates and the rate card through
// the book (export, report, quote, copy, import: commands.h) on the book at
// `conninfo`: installed as the book for the run, nothing of the folder's
// data set taken, and a failure of the book midway made its outcome. The
// printer and the letterhead stay the folder's.
CommandOutcome RunOnBook(const std::string& conninfo, const std::function<CommandOutcome()>& command);

}  // namespace commands
