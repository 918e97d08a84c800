// The program's command line, read with getopt_long:
//
//   cinquote [-C DIR] [--printer=DEST]          the screens
//   cinquote [-C DIR] COMMAND [ARGUMENTS]       a command, without the screens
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

enum class Action { Screens, Help, Version, Check, Repair, Export, Backup, Restore, Import, Copy };

struct CommandLine {
  Action action = Action::Screens;
  std::string directory;  // -C DIR / --directory=DIR; empty: the current folder
  std::string printer;    // --printer=DEST; empty: the printer file
  commands::ExportWhat what = commands::ExportWhat::Estimates;  // --what=...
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

std::string HelpText();
// The program's name and version, and the build of the project it is.
std::string VersionText();

// Runs a command (not Screens, Help or Version) in the current folder and
// gives the exit code; its output goes to standard output, its complaints,
// each one line after "cinquote: ", to standard error.
int RunCommand(const CommandLine& line);

}  // namespace shell
