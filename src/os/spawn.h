// Another program run to the end with a text on its standard input (internal
// to the console; the printer hands its printouts over through it).
//
// The program is started with posix_spawn and an argument vector: nothing
// passes through a shell unless the vector itself starts one. It runs in a
// session of its own, so it has no terminal: its standard input is a pipe
// that gets the text and is then closed, its standard output and error are
// pipes that are read and kept (the output only in part), and no other file
// of the program is open in it. A program still running at the deadline, or
// when the program is told to end (os/end_request.h), is stopped with its
// whole process group.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace os {

struct ChildRun {
  // argv[0] is looked up on PATH when it has no '/'.
  std::vector<std::string> argv;
  // NAME=value entries added to (or replacing those of) the program's environment.
  std::vector<std::string> environment;
  std::string_view input;
  std::chrono::steady_clock::time_point deadline;
};

struct ChildOutcome {
  int startError = 0;      // errno when the program could not be started
  bool timedOut = false;   // stopped at the deadline
  bool interrupted = false;  // stopped because the program is ending
  bool exited = false;     // ended by itself with exitStatus
  int exitStatus = 0;
  int signal = 0;          // ended by this signal
  std::string errorLine;   // the first non-empty line of its standard error
  std::string output;      // the start of its standard output
  bool Succeeded() const { return startError == 0 && !timedOut && !interrupted && exited && exitStatus == 0; }
};

ChildOutcome RunChild(const ChildRun& run);

// Why the run failed, as one line for the printer warning ("" when it
// succeeded); `limit` is the time the run was given.
std::string ChildFailure(const ChildRun& run, const ChildOutcome& outcome, std::chrono::milliseconds limit);

}  // namespace os
