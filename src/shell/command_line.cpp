#include "shell/command_line.h"

#include <getopt.h>

#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/csv.h"
#include "console/console.h"
#include "book/postgres/postgres_book.h"
#include "printer/printer.h"
#include "printing/office_settings.h"
#include "shell/build_version.h"

namespace shell {
namespace {

// Joined straight onto a message, so a message that gets it must not end in a full stop.
// ParseCommandLine adds it through its misuse helper; ChooseBook adds it itself.
constexpr const char* kHelpHint = "; try 'cinquote --help'";

// Where faults are reported, for --help; the copyright and licence, for
// --version.
constexpr const char* kFaultAddress = "maintainers@users.noreply.c-seed-29d3f255.example";
constexpr const char* kCopyright = "Copyright (C) 2026 the Cinquote maintainers.";
// Has no newline after the last line; VersionText adds it.
constexpr const char* kLicence =
    "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.";

enum LongOnly {
  kPrinter = 1000, kWhat, kVersion, kPaper, kBook, kRawText, kClient, kProject, kFrom, kTo, kBy, kFormat, kReprice,
  kGroup, kQuiet, kMarkup, kContingency, kDiscount, kSet, kRoles
};

const option kOptions[] = {
    {"directory", required_argument, nullptr, 'C'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {"printer", required_argument, nullptr, kPrinter},
    {"paper", required_argument, nullptr, kPaper},
    {"book", required_argument, nullptr, kBook},
    {"what", required_argument, nullptr, kWhat},
    {"raw-text", no_argument, nullptr, kRawText},
    {"client", required_argument, nullptr, kClient},
    {"project", required_argument, nullptr, kProject},
    {"from", required_argument, nullptr, kFrom},
    {"to", required_argument, nullptr, kTo},
    {"by", required_argument, nullptr, kBy},
    {"format", required_argument, nullptr, kFormat},
    {"reprice", no_argument, nullptr, kReprice},
    {"group", required_argument, nullptr, kGroup},
    {"quiet", no_argument, nullptr, kQuiet},
    {"markup", required_argument, nullptr, kMarkup},
    {"contingency", required_argument, nullptr, kContingency},
    {"discount", required_argument, nullptr, kDiscount},
    {"set", required_argument, nullptr, kSet},
    {"roles", required_argument, nullptr, kRoles},
    {nullptr, 0, nullptr, 0},
};

struct CommandName {
  const char* name;
  Action action;
  // Both bounds are allowed counts: 0 and 1 for export means that the file may be left out.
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
    {"quote", Action::Quote, 1, 1, "one NAME"},
    {"settings", Action::Settings, 0, 0, "no arguments (a change is --set FIELD=VALUE)"},
    {"report", Action::Report, 0, 0, "no arguments (its filters are options)"},
    {"init", Action::Init, 0, 0, "no arguments"},
    {"load", Action::Load, 1, 1, "one DIR"},
    {"dump", Action::Dump, 1, 1, "one DIR"},
};

// The options that belong to some commands only, and which.
struct CommandOption {
  int id;
  const char* name;
  Action first, second;  // the commands that take it (the same twice for one)
  const char* commands;  // named for the message when it is given elsewhere
};

const CommandOption kCommandOptions[] = {
    {kRawText, "--raw-text", Action::Export, Action::Report, "the export and report commands"},
    {kClient, "--client", Action::Report, Action::Report, "the report command"},
    {kProject, "--project", Action::Report, Action::Report, "the report command"},
    {kFrom, "--from", Action::Report, Action::Report, "the report command"},
    {kTo, "--to", Action::Report, Action::Report, "the report command"},
    {kBy, "--by", Action::Report, Action::Report, "the report command"},
    {kFormat, "--format", Action::Report, Action::Report, "the report command"},
    {kReprice, "--reprice", Action::Copy, Action::Copy, "the copy command"},
    {kGroup, "--group", Action::Copy, Action::Copy, "the copy command"},
    {kMarkup, "--markup", Action::Quote, Action::Quote, "the quote command"},
    {kContingency, "--contingency", Action::Quote, Action::Quote, "the quote command"},
    {kDiscount, "--discount", Action::Quote, Action::Quote, "the quote command"},
    {kSet, "--set", Action::Settings, Action::Settings, "the settings command"},
    {kRoles, "--roles", Action::Init, Action::Init, "the init command"},
};

const CommandOption& CommandOptionOf(int id) {
  for (const CommandOption& option : kCommandOptions)
    if (option.id == id) return option;
  return kCommandOptions[0];  // not reached: every id has its row
}

// Serves both an option given with no command and one given with the wrong command: --client with
// copy gives "option '--client' is for the report command".
std::string NotForThisCommand(int id) {
  const CommandOption& option = CommandOptionOf(id);
  return std::string("option '") + option.name + "' is for " + option.commands;
}

// A word of the command line inside a message.
std::string Shown(std::string_view word) { return console::MessageText(word); }

// Takes the value of a command option into the line; "" or what is wrong.
std::string TakeCommandOption(int id, const std::string& value, CommandLine& line) {
  commands::ReportRequest& report = line.report;
  switch (id) {
    case kRawText:
      line.cells = report.cells = commands::TextCells::Raw;
      return "";
    case kClient: report.client = value; return "";
    case kProject: report.project = value; return "";
    case kFrom:
    case kTo: {
      const int32_t day = commands::DayNumberOfIsoDate(value);
      if (day == 0)
        return std::string("'") + (id == kFrom ? "--from" : "--to") +
               "' takes a date as YYYY-MM-DD from 1901-01-01 to 2099-12-31, not '" + Shown(value) + "'";
      (id == kFrom ? report.from : report.to) = day;
      return "";
    }
    case kBy:
      if (value == "client") report.groups = commands::ReportGroups::Client;
      else if (value == "month") report.groups = commands::ReportGroups::Month;
      else return "'--by' takes client or month, not '" + Shown(value) + "'";
      return "";
    case kFormat:
      if (value == "text") report.format = commands::ReportFormat::Text;
      else if (value == "csv") report.format = commands::ReportFormat::Csv;
      else return "'--format' takes text or csv, not '" + Shown(value) + "'";
      return "";
    case kReprice: line.pricing.reprice = true; return "";
    case kGroup:
      if (value.size() != 1 || value[0] < '1' || value[0] > '3')
        return "'--group' takes 1, 2 or 3, not '" + Shown(value) + "'";
      line.pricing.group = value[0] - '0';
      return "";
    case kRoles:
      if (std::string why = book::CheckRolePrefix(value); !why.empty())
        return "'--roles' takes the prefix of the book's roles, not '" + Shown(value) + "': " + why;
      line.roles = value;
      return "";
    case kMarkup:
    case kContingency:
    case kDiscount: {
      // A figure for this quote alone, as its line of the settings would be.
      const std::string field = CommandOptionOf(id).name + 2;
      printing::OfficeSettings scratch;
      if (std::string wrong = printing::ApplyOfficeSetting(scratch, field, value); !wrong.empty())
        return "'" + std::string(CommandOptionOf(id).name) + "': " + wrong;
      line.quote.figures.push_back({field, value});
      return "";
    }
    case kSet: {
      const size_t equals = value.find('=');
      if (equals == std::string::npos || equals == 0)
        return "'--set' takes FIELD=VALUE, as in --set 'tax=VAT 20%', not '" + Shown(value) + "'";
      line.settings.push_back({value.substr(0, equals), value.substr(equals + 1)});
      return "";
    }
    default: return "not an option of a command";
  }
}

// What getopt_long refused, named as the user typed it.
std::string GetoptComplaint(int result, char* const argv[]) {
  // For a long option, optind already stands past the refused word, so the word is the one before
  // it. A short option is named from optopt instead, since several letters can share one word.
  std::string_view word = argv[optind - 1];
  const bool isLong = word.substr(0, 2) == "--";
  // The name ends at the equals sign: "--quiet=1" gives "--quiet".
  std::string name = isLong ? std::string(word.substr(0, word.find('='))) : std::string("-") + static_cast<char>(optopt);
  // getopt_long returns ':' rather than '?' for a missing argument because the option string
  // starts with a colon.
  if (result == ':') return "option '" + Shown(name) + "' needs an argument";
  // For a long option given an argument it does not take, optopt holds that option's id; for an
  // unknown long option it is 0. So "--quiet=1" is told that it takes no argument, while
  // "--nosuch" falls through to the unknown option message.
  if (isLong && optopt != 0) return "option '" + Shown(name) + "' takes no argument";
  return "unknown option '" + Shown(isLong ? std::string(word) : name) + "'";
}

// Leaves `what` alone when the text is none of the three names.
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
  bool whatGiven = false, printerGiven = false, paperGiven = false, bookGiven = false;
  std::vector<std::pair<int, std::string>> commandOptions;  // in the order given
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
      case kBook:
        line.book = optarg;
        bookGiven = true;
        break;
      case kPaper:
        line.paper = optarg;
        paperGiven = true;
        break;
      case kQuiet: line.quiet = true; break;
      case kRawText: case kClient: case kProject: case kFrom: case kTo: case kBy: case kFormat: case kReprice:
      case kGroup: case kMarkup: case kContingency: case kDiscount: case kSet: case kRoles:
        commandOptions.emplace_back(result, optarg != nullptr ? optarg : "");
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
  if (paperGiven && !printer::ParsePaperSize(line.paper))
    return misuse("'--paper' takes a4 or letter, not '" + Shown(line.paper) + "'");
  if (bookGiven && line.book.empty())
    return misuse("option '--book' needs a connection string (postgresql:// alone takes libpq's defaults)");
  if (whatGiven && optind == argc) return misuse("option '--what' is for the export and import commands");
  if (line.quiet && optind == argc) return misuse("option '--quiet' is for the commands");
  if (optind == argc && !commandOptions.empty()) return misuse(NotForThisCommand(commandOptions.front().first));
  if (optind == argc) return parsed;

  const std::string command = argv[optind];
  const CommandName* found = nullptr;
  for (const CommandName& c : kCommands)
    if (command == c.name) found = &c;
  if (found == nullptr) return misuse("unknown command '" + Shown(command) + "'");
  line.action = found->action;
  line.operands.assign(argv + optind + 1, argv + argc);
  if (line.operands.size() < found->fewest || line.operands.size() > found->most)
    return misuse("'" + command + "' takes " + found->operands);
  // The printer's options are for what prints: the screens and the quote.
  if (printerGiven && line.action != Action::Quote)
    return misuse("option '--printer' is for the screens and the quote command, not for '" + command + "'");
  if (paperGiven && line.action != Action::Quote)
    return misuse("option '--paper' is for the screens and the quote command, not for '" + command + "'");
  if (whatGiven && line.action != Action::Export && line.action != Action::Import)
    return misuse("option '--what' is for the export and import commands");
  if (whatGiven && !ExportWhatOf(what, line.what))
    return misuse("'--what' takes estimates, lines or ratecard, not '" + Shown(what) + "'");
  for (const auto& [id, value] : commandOptions) {
    const CommandOption& option = CommandOptionOf(id);
    if (line.action != option.first && line.action != option.second) return misuse(NotForThisCommand(id));
    if (std::string wrong = TakeCommandOption(id, value, line); !wrong.empty()) return misuse(wrong);
  }
  if (line.pricing.group != 0 && !line.pricing.reprice) return misuse("option '--group' goes with --reprice");
  if (line.report.from != 0 && line.report.to != 0 && line.report.from > line.report.to)
    return misuse("'--from' is after '--to': no date lies between them");
  if (line.action == Action::Import && (!whatGiven || line.what != commands::ExportWhat::RateCard))
    return misuse("'import' takes --what=ratecard (only the rate card is imported)");
  return parsed;
}

// The option goes before the variable, and a variable set to nothing counts as not set. `error` is
// written only when the result is false.
bool ChoosePrinter(const std::string& printerOption, const char* printerVariable, std::string& error) {
  std::string source = "--printer";
  std::string text = printerOption;
  if (text.empty() && printerVariable != nullptr && *printerVariable != '\0') {
    // Remembered so that the message names where the bad text came from; a user who typed no
    // --printer is pointed to the variable.
    source = kPrinterVariable;
    text = printerVariable;
  }
  // Succeeds without calling SetPrinterDestination, so the destination stays as it was.
  if (text.empty()) return true;  // the printer file
  std::optional<printer::PrinterDestination> destination = printer::ParsePrinterDestination(text);
  if (!destination) {
    error = source + ": '" + Shown(text) + "' is not a printer; use " + printer::kPrinterForms;
    return false;
  }
  printer::SetPrinterDestination(*destination);
  return true;
}

// Whatever ParsePaperSize does not take gives the locale's paper, so this sets a size in either
// case.
void ChoosePaper(const std::string& paperOption) {
  std::optional<printer::PaperSize> paper = printer::ParsePaperSize(paperOption);
  printer::SetPaperSize(paper ? *paper : printer::LocalePaperSize());
}

bool ChooseBook(CommandLine& line, const char* bookVariable, std::string& error) {
  std::string source = "--book";
  if (line.book.empty() && bookVariable != nullptr && *bookVariable != '\0') {
    source = kBookVariable;
    line.book = bookVariable;
  }
  if (!line.book.empty()) {
    if (std::string why = book::CheckBookAddress(line.book); !why.empty()) {
      error = source + ": " + why + kHelpHint;
      return false;
    }
    return true;
  }
  for (const CommandName& c : kCommands) {
    if (c.action != line.action || (c.action != Action::Init && c.action != Action::Load && c.action != Action::Dump))
      continue;
    error = std::string("'") + c.name + "' works on an estimate book on a server: give --book=CONNINFO or set " +
            kBookVariable + kHelpHint;
    return false;
  }
  return true;
}

// A raw string, so spaces and line breaks print just as they stand here. Nothing ties it to the
// tables: a change in kOptions, kCommands or a default such as the BACKUP folder has to be made
// here by hand as well.
std::string HelpText() {
  return std::string(R"(Usage: cinquote [-C DIR] [--printer=DEST] [--paper=PAPER]
       cinquote [-C DIR] [--quiet] COMMAND [ARGUMENTS]
       cinquote [-C DIR] --book=CONNINFO [--printer=DEST | COMMAND [ARGUMENTS]]
       cinquote --help | --version

Prices video and television production jobs from a rate card, files the
estimates and prints them. Without a command it runs its screens (a terminal
of at least 80 x 25); the commands run without them and print plain text.

Options:
  -C, --directory=DIR   work on the files in DIR, not the current folder
                        (FILE and DIR arguments are then taken from there too)
      --book=CONNINFO   work on the estimate book on a PostgreSQL server that
                        CONNINFO names (a postgresql:// URI or key=value pairs,
                        as libpq takes them; libpq's PGHOST, PGUSER ..., its
                        service file and ~/.pgpass work too); without it the
                        environment variable CINQUOTE_BOOK, else the folder's
                        data set. The printer and LPT1.PRN stay in the folder
      --printer=DEST    where the screens and the quote command send
                        printouts; without it the environment variable
                        CINQUOTE_PRINTER, else file:LPT1.PRN. DEST is one of:
                          file:PATH    appended to the file PATH
                          lp           the print spooler's default printer
                          lp:QUEUE     the spooler's printer QUEUE (lp -d QUEUE)
                          pdf:PATH     a PDF file; a % in PATH stands for the
                                       job's title (needs pango-view, pdfunite,
                                       pdftocairo)
                          command:CMD  the standard input of /bin/sh -c CMD,
                                       the job's title in CINQUOTE_JOB_TITLE
                        lp and command: get UTF-8 text
      --paper=PAPER     the paper of PDF printouts: a4 or letter; without it
                        the locale's paper (LC_PAPER)
      --what=WHAT       for export: estimates (the default), lines or ratecard;
                        for import: ratecard
      --raw-text        for export and report --format=csv: text cells as
                        filed, without the ' put before a text that a
                        spreadsheet would take for a formula (= + - @)
      --quiet           for the commands: no progress line on standard error
                        (a command run on a terminal that takes more than
                        about a second says there how far it has come)
  -h, --help            show this help and end
      --version         show the version and end

Commands:
  check                 check the data set: "consistent: N estimates" or what is wrong
  repair                check it and, when needed, repair it as start-up does
  export [FILE]         write CSV to FILE, or to standard output without one
                        (--what=estimates: one row per estimate;
                         --what=lines: one row per priced line and misc item;
                         --what=ratecard: one row per rate card slot)
  report                list the filed estimates with their totals, by group:
    --by=client|month     grouped by client (the default) or by month
    --client=TEXT         only clients whose name holds TEXT (any case)
    --project=TEXT        only projects whose name holds TEXT (any case)
    --from=YYYY-MM-DD, --to=YYYY-MM-DD
                          only estimate dates from, to (estimates without a
                          readable date are listed under "no date")
    --format=text|csv     a table for the terminal (the default) or CSV
  backup [DIR]          copy the data set and the rate card into a new folder
                        DIR/cinquote-YYYYMMDD-HHMMSS (DIR: BACKUP beside them)
  restore BACKUP_DIR    put the backup in BACKUP_DIR in place of the data set
                        and the rate card, checked before and after; the log
                        of the files it replaces is kept as ESTIMATE.WAL.N
  import --what=ratecard FILE
                        replace the rate card from CSV as the export writes it
  copy SOURCE NEW       file a copy of estimate SOURCE as NEW, dated today
    --reprice             with every line re-priced from the rate card in the
                          rate group of its filed rates
    --group=1|2|3         in this rate group instead
  quote NAME            print the client quote of estimate NAME on the
                        printer (--printer), under the letterhead kept in
                        CQ-LETTERHEAD.TXT, with the office's settings
    --markup=RATE, --contingency=RATE, --discount=RATE|AMOUNT
                          for this quote instead of the office's (10%,
                          'Agency fee 12.5%', 250.00; none for none)
  settings              show the office's settings (CQ-SETTINGS.TXT): the
                        currency, the date order, the quote's figures and
                        terms, each field with its value or its default
    --set FIELD=VALUE     change one field (again for more); an empty VALUE
                          or none is its default

Commands on a book on a server (--book or CINQUOTE_BOOK):
  init                  make the book's tables, or upgrade or mend them, and
                        its roles cinquote_owner (owns the book, cannot log
                        in), cinquote_viewer, cinquote_producer and
                        cinquote_ratekeeper (or say how to make them)
    --roles=PREFIX        the book's roles are PREFIX_owner, PREFIX_viewer,
                          PREFIX_producer and PREFIX_ratekeeper instead: a
                          second book on one server, with people of its own
  load DIR              take the estimates and rate card of folder DIR into
                        the book: all of them, or none when a name is taken
  dump DIR              write the book into the new folder DIR as its files
  check, export, report, backup, restore, import, copy and quote work on a
                        book as on the folder (backup a dated dump; check
                        also finds what init mends, and reads every
                        estimate through; restore replaces the whole book,
                        for its owner or a rate keeper); repair changes
                        nothing on a book; settings are the folder's


FILE and DIR are taken from the -C folder (the current folder without it).
Exit status: 0 done; 1 not done (nothing changed), or check found a fault;
2 a wrong command line or DIR; 3 another copy of the program holds the data set
(for the commands that change it) or changes it for longer than they wait;
4 done, but its report could not be written to standard output (it is written
on standard error instead: do not run the command again).

Report faults to: )") + kFaultAddress + "\n";
}

std::string VersionText() {
  // The release number is written out here, while the build text comes from kBuildVersion.
  return std::string("Cinquote 4.0\nbuild ") + kBuildVersion + "\n" + kCopyright + "\n" + kLicence + "\n";
}

}  // namespace shell
