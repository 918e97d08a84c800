// Runs the built program as a process, without a terminal: standard input
// from /dev/null, standard output and error captured. Link
// cinquote_binary_run; it defines CINQUOTE_BINARY and builds the program first.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct BinaryRun {
  int exitCode = -1;  // -1 when it did not end normally
  std::string out, err;
};

// The program with these arguments, in the current directory.
BinaryRun RunBinary(const std::vector<std::string>& args);
// Another program (argv[0], found on PATH) the same way: a consumer of what
// the program writes (a CSV reader, a spreadsheet converter, a database).
BinaryRun RunOther(const std::vector<std::string>& argv);

}  // namespace testsupport
