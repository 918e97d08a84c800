// The command line: getopt_long, the help text, the printer's destination.
#include "shell/command_line.h"

#include <getopt.h>

#include <ostream>

#include "console/printer.h"

namespace shell {
namespace {

constexpr const char* kProgram = "cinquote";

enum Option { kHelp = 'h', kPrinter = 0x100 };

const option kOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"printer", required_argument, nullptr, kPrinter},
    {nullptr, 0, nullptr, 0},
};

constexpr const char* kHelpText =
    "Usage: cinquote [--printer=DEST]\n"
    "Prices video and television production jobs. Runs in a terminal of at least\n"
    "80 x 25 and keeps its files in the current directory.\n"
    "\n"
    "  --printer=DEST  where printouts go; without it the environment variable\n"
    "                  CINQUOTE_PRINTER, else file:LPT1.PRN. DEST is one of:\n"
    "                    file:PATH    appended to the file PATH\n"
    "                    lp           the print spooler's default printer (lp)\n"
    "                    lp:QUEUE     the spooler's printer QUEUE (lp -d QUEUE)\n"
    "                    pdf:PATH     a PDF file; a % in PATH stands for the job's\n"
    "                                 title (needs pango-view and pdfunite)\n"
    "                    command:CMD  on the standard input of /bin/sh -c CMD, with\n"
    "                                 the job's title in CINQUOTE_JOB_TITLE\n"
    "  --help          shows this and ends\n";

// The word of argv that getopt_long refused.
std::string Refused(int argc, char* argv[]) {
  int at = optind - 1;
  return at >= 1 && at < argc ? argv[at] : "";
}

// An option given a value it does not take is named as such; anything else
// is unknown.
std::string Unknown(const std::string& word) {
  size_t equals = word.find('=');
  if (word.rfind("--", 0) == 0 && equals != std::string::npos) {
    std::string name = word.substr(2, equals - 2);
    for (const option& o : kOptions)
      if (o.name != nullptr && name == o.name) return "option '--" + name + "' takes no value";
  }
  return "unknown option '" + word + "'";
}

bool Misuse(std::string& error, const std::string& text) {
  error = text + "; see '" + kProgram + " --help'";
  return false;
}

}  // namespace

bool ParseCommandLine(int argc, char* argv[], CommandLine& line, std::string& error) {
  line = CommandLine{};
  opterr = 0;  // the messages are ours
  optind = 0;  // a fresh scan, also when called again
  for (;;) {
    int choice = getopt_long(argc, argv, "+:", kOptions, nullptr);
    if (choice == -1) break;
    switch (choice) {
      case kHelp: line.help = true; break;
      case kPrinter: line.printer = optarg; break;
      case ':': return Misuse(error, "option '" + Refused(argc, argv) + "' needs a value");
      default: return Misuse(error, Unknown(Refused(argc, argv)));
    }
  }
  for (int i = optind; i < argc; ++i) line.operands.emplace_back(argv[i]);
  if (!line.operands.empty()) return Misuse(error, "unexpected argument '" + line.operands.front() + "'");
  return true;
}

int PrepareRun(int argc, char* argv[], const char* printerVariable, std::ostream& out, std::ostream& err) {
  CommandLine line;
  std::string error;
  if (!ParseCommandLine(argc, argv, line, error)) {
    err << kProgram << ": " << error << "\n";
    return 2;
  }
  if (line.help) {
    out << kHelpText;
    return 0;
  }
  std::string source = "--printer";
  std::optional<std::string> text = line.printer;
  if (!text && printerVariable != nullptr && *printerVariable != '\0') {
    source = kPrinterVariable;
    text = printerVariable;
  }
  if (!text) return -1;  // the default printer file
  std::optional<console::PrinterDestination> destination = console::ParsePrinterDestination(*text);
  if (!destination) {
    err << kProgram << ": " << source << ": '" << *text << "' is not a printer; use " << console::kPrinterForms
        << "\n";
    return 2;
  }
  console::SetPrinterDestination(*destination);
  return -1;
}

}  // namespace shell
