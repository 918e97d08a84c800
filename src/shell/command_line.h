// The command line, read before the program takes the terminal.
//
//   cinquote [--printer=DEST] [--help]
//
// Options are read with getopt_long up to the first word that is not one;
// the words after them are kept as operands (none is taken yet). Misuse is
// told in one line on standard error, "cinquote: ..." and exit code 2.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace shell {

// Where printouts go when --printer is not given.
constexpr const char* kPrinterVariable = "CINQUOTE_PRINTER";

struct CommandLine {
  bool help = false;
  std::optional<std::string> printer;  // --printer=DEST as given
  std::vector<std::string> operands;
};

// Reads the arguments. False when they misuse the program; `error` then
// holds the message, without the program's name.
bool ParseCommandLine(int argc, char* argv[], CommandLine& line, std::string& error);

// All that comes before the terminal: the command line read, --help shown on
// `out`, a misuse told on `err`, and the printer chosen from --printer, else
// `printerVariable` (the environment's value, null or empty when unset), else
// file:LPT1.PRN. Gives the exit code when the program must end at once (0
// after --help, 2 for misuse), or -1 when it runs.
int PrepareRun(int argc, char* argv[], const char* printerVariable, std::ostream& out, std::ostream& err);

}  // namespace shell
