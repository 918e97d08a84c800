#include "shell/command_line.h"

#include <getopt.h>

#include <cstring>
#include <optional>
#include <string_view>

#include "printer/printer.h"
#include "shell/build_version.h"

namespace shell {
namespace {

constexpr const char* kHelpHint = "; try 'cinquote --help'";

enum LongOnly { kPrinter = 1000, kWhat, kVersion };

const option kOptions[] = {
    {"directory", required_argument, nullptr, 'C'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {"printer", required_argument, nullptr, kPrinter},
    {"what", required_argument, nullptr, kWhat},
    {nullptr, 0, nullptr, 0},
};

struct CommandName {
  const char* name;
  Action action;
  size_t fewest, most;  // operands
  const char* operands; // for the message when the count is wrong
};

const CommandName kCommands[] = {
    {"check", Action::Check, 0, 0, "no arguments"},
    {"repair", Action::Repair, 0, 0, "no arguments"},
    {"export", Action::Export, 0, 1, "at most a FILE"},
    {"backup", Action::Backup, 0, 1, "at most a DIR"},
    {"restore", Action::Restore, 1, 1, "one BACKUP_DIR"},
    {"import", Action::Import, 1, 1, "one FILE"},
    {"copy", Action::Copy, 2, 2, "SOURCE and NEW"},
};

// What getopt_long refused, named as the user typed it.
std::string GetoptComplaint(int result, char* const argv[]) {
  std::string_view word = argv[optind - 1];
  const bool isLong = word.substr(0, 2) == "--";
  std::string name = isLong ? std::string(word.substr(0, word.find('='))) : std::string("-") + static_cast<char>(optopt);
  if (result == ':') return "option '" + name + "' needs an argument";
  if (isLong && optopt != 0) return "option '" + name + "' takes no argument";
  return "unknown option '" + (isLong ? std::string(word) : name) + "'";
}

bool ExportWhatOf(std::string_view text, commands::ExportWhat& what) {
  if (text == "estimates") what = commands::ExportWhat::Estimates;
  else if (text == "lines") what = commands::ExportWhat::Lines;
  else if (text == "ratecard") what = commands::ExportWhat::RateCard;
  else return false;
  return true;
}

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, char* const argv[]) {
  ParsedCommandLine parsed;
  CommandLine& line = parsed.line;
  auto misuse = [&parsed](const std::string& what) {
    parsed.misuse = what + kHelpHint;
    return parsed;
  };
  bool help = false, version = false;
  std::string what;
  bool whatGiven = false, printerGiven = false;
  optind = 0;  // a fresh scan, also when the program parses more than once (its tests)
  opterr = 0;
  for (;;) {
    int result = getopt_long(argc, argv, ":C:h", kOptions, nullptr);
    if (result == -1) break;
    switch (result) {
      case 'C': line.directory = optarg; break;
      case 'h': help = true; break;
      case kVersion: version = true; break;
      case kPrinter:
        line.printer = optarg;
        printerGiven = true;
        break;
      case kWhat:
        what = optarg;
        whatGiven = true;
        break;
      default: return misuse(GetoptComplaint(result, argv));
    }
  }
  if (help) {
    line.action = Action::Help;
    return parsed;
  }
  if (version) {
    line.action = Action::Version;
    return parsed;
  }
  if (printerGiven && line.printer.empty()) return misuse("option '--printer' needs a destination");
  if (printerGiven && optind < argc) return misuse("option '--printer' is for the screens, not for a command");
  if (whatGiven && optind == argc) return misuse("option '--what' is for the export and import commands");
  if (optind == argc) return parsed;

  const std::string command = argv[optind];
  const CommandName* found = nullptr;
  for (const CommandName& c : kCommands)
    if (command == c.name) found = &c;
  if (found == nullptr) return misuse("unknown command '" + command + "'");
  line.action = found->action;
  line.operands.assign(argv + optind + 1, argv + argc);
  if (line.operands.size() < found->fewest || line.operands.size() > found->most)
    return misuse("'" + command + "' takes " + found->operands);
  if (whatGiven && line.action != Action::Export && line.action != Action::Import)
    return misuse("option '--what' is for the export and import commands");
  if (whatGiven && !ExportWhatOf(what, line.what))
    return misuse("'--what' takes estimates, lines or ratecard, not '" + what + "'");
  if (line.action == Action::Import && (!whatGiven || line.what != commands::ExportWhat::RateCard))
    return misuse("'import' takes --what=ratecard (only the rate card is imported)");
  return parsed;
}

bool ChoosePrinter(const std::string& printerOption, const char* printerVariable, std::string& error) {
  std::string source = "--printer";
  std::string text = printerOption;
  if (text.empty() && printerVariable != nullptr && *printerVariable != '\0') {
    source = kPrinterVariable;
    text = printerVariable;
  }
  if (text.empty()) return true;  // the printer file
  std::optional<printer::PrinterDestination> destination = printer::ParsePrinterDestination(text);
  if (!destination) {
    error = source + ": '" + text + "' is not a printer; use " + printer::kPrinterForms;
    return false;
  }
  printer::SetPrinterDestination(*destination);
  return true;
}

std::string HelpText() {
  return R"(Usage: cinquote [-C DIR] [--printer=DEST]
       cinquote [-C DIR] COMMAND [ARGUMENTS]
       cinquote --help | --version

Prices video and television production jobs from a rate card, files the
estimates and prints them. Without a command it runs its screens (a terminal
of at least 80 x 25); the commands run without them and print plain text.

Options:
  -C, --directory=DIR   work on the files in DIR, not the current folder
                        (FILE and DIR arguments are then taken from there too)
      --printer=DEST    where the screens send printouts; without it the
                        environment variable CINQUOTE_PRINTER, else
                        file:LPT1.PRN. DEST is one of:
                          file:PATH    appended to the file PATH
                          lp           the print spooler's default printer
                          lp:QUEUE     the spooler's printer QUEUE (lp -d QUEUE)
                          pdf:PATH     a PDF file; a % in PATH stands for the
                                       job's title (needs pango-view, pdfunite)
                          command:CMD  the standard input of /bin/sh -c CMD,
                                       the job's title in CINQUOTE_JOB_TITLE
      --what=WHAT       for export: estimates (the default), lines or ratecard;
                        for import: ratecard
  -h, --help            show this help and end
      --version         show the version and end

Commands:
  check                 check the data set: "consistent: N estimates" or what is wrong
  repair                check it and, when needed, repair it as start-up does
  export [FILE]         write CSV to FILE, or to standard output without one
                        (--what=estimates: one row per estimate;
                         --what=lines: one row per priced line and misc item;
                         --what=ratecard: one row per rate card slot)
  backup [DIR]          copy the data set and the rate card into a new folder
                        DIR/cinquote-YYYYMMDD-HHMMSS (DIR: BACKUP beside them)
  restore BACKUP_DIR    put the backup in BACKUP_DIR in place of the data set
                        and the rate card, checked before and after; the log
                        of the files it replaces is kept as ESTIMATE.WAL.N
  import --what=ratecard FILE
                        replace the rate card from CSV as the export writes it
  copy SOURCE NEW       file a copy of estimate SOURCE as NEW, dated today

Exit status: 0 done; 1 not done (nothing changed), or check found a fault;
2 a wrong command line or DIR; 3 another copy of the program holds the data set
(for the commands that change it) or changes it for longer than they wait.
)";
}

std::string VersionText() {
  return std::string("Cinquote 4.0\nbuild ") + kBuildVersion + "\n";
}

}  // namespace shell
