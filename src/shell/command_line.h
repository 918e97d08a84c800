// The program's command line, read with getopt_long:
//
//   cinquote [-C DIR] [--book=CONNINFO] [--printer=DEST] [--paper=PAPER]   the screens
//   cinquote [-C DIR] [--book=CONNINFO] [--quiet] COMMAND [ARGUMENTS]   a command, without the screens
//   cinquote --help | --version
//
// Options may stand anywhere before a "--"; the first word that is not an
// option names the command. Nothing here touches a file or the terminal.
#pragma once

#include <string>
#include <vector>

#include "commands/commands.h"

namespace shell {

constexpr int kExitMisuse = 2;

// Where printouts go when --printer is not given.
constexpr const char* kPrinterVariable = "CINQUOTE_PRINTER";
// The estimate book on a server when --book is not given.
constexpr const char* kBookVariable = "CINQUOTE_BOOK";

enum class Action {
  Screens, Help, Version, Check, Repair, Export, Backup, Restore, Import, Copy, Report, Quote, Settings, Init, Load, Dump
};

struct CommandLine {
  Action action = Action::Screens;
  std::string directory;  // -C DIR / --directory=DIR; empty: the current folder
  std::string printer;    // --printer=DEST; empty: the printer file
  std::string paper;      // --paper=a4|letter, checked; empty: the locale's
  // --book=CONNINFO, or once ChooseBook has run the book chosen; empty: the
  // folder's data set.
  std::string book;
  commands::ExportWhat what = commands::ExportWhat::Estimates;  // --what=...
  commands::TextCells cells = commands::TextCells::Guarded;     // --raw-text: Raw
  commands::ReportRequest report;  // --client, --project, --from, --to, --by, --format (and --raw-text)
  commands::CopyPricing pricing;   // --reprice, --group
  commands::QuoteRequest quote;    // --markup, --contingency, --discount (the date is the dispatch's)
  std::vector<commands::SettingChange> settings;  // --set FIELD=VALUE, in the order given
  bool quiet = false;              // --quiet: no progress line on standard error
  std::string roles;               // --roles=PREFIX of init, checked; empty: the book's own
  std::vector<std::string> operands;  // the command's arguments (FILE, DIR, BACKUP_DIR, SOURCE NEW)
};

struct ParsedCommandLine {
  CommandLine line;
  // "" when the line is sound; else one line saying what is wrong with it
  // and pointing to --help (without the program's name before it).
  std::string misuse;
};

ParsedCommandLine ParseCommandLine(int argc, char* const argv[]);

// Chooses where the screens' printouts go: `printerOption` (--printer, "" when
// not given), else `printerVariable` (the environment's value, null or empty
// when unset), else file:LPT1.PRN. False when the one given names no
// destination; `error` then says so and names the forms.
bool ChoosePrinter(const std::string& printerOption, const char* printerVariable, std::string& error);
// The paper of PDF printouts: `paperOption` (--paper, "" when not given),
// else the locale's paper setting.
void ChoosePaper(const std::string& paperOption);

// Chooses the estimate book: `bookOption` (--book, "" when not given), else
// `bookVariable` (the environment's value, null or empty when unset); ""
// for the folder's data set. False when the one given is not a connection
// string libpq takes, or the command needs a book and none is given;
// `error` then says so (never repeating the string, which may hold a
// password).
bool ChooseBook(CommandLine& line, const char* bookVariable, std::string& error);

// The summary of the command line; it ends with where to report faults.
std::string HelpText();
// The program's name and version, the build of the project it is, then its
// copyright and licence.
std::string VersionText();

// Runs a command (not Screens, Help or Version) in the current folder and
// gives the exit code; its output goes to standard output, its complaints,
// each one line after "cinquote: ", to standard error.
int RunCommand(const CommandLine& line);

}  // namespace shell
