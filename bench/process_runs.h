// Other programs run by the benchmark: timed, or watched for their memory.
#pragma once

#include <string>
#include <vector>

struct ProcessRun {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::string input = "/dev/null";  // standard input
  std::string output = "/dev/null";  // standard output, made or emptied
};

// Seconds from the start of `run` to its end. Its standard error goes to a
// file of the current folder, shown when it fails; a run that does not end
// with exit code 0 ends the benchmark.
double TimeRun(const ProcessRun& run);

// The run's peak anonymous memory in KiB: what it holds of its own (heap,
// stack, anonymous maps), not the pages of files it maps, sampled every
// 0.1 ms or so from /proc while it runs, so a peak shorter than that may be
// missed. The same failures end the benchmark.
long AnonymousPeakKiB(const ProcessRun& run);
