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

// A program's memory at its peaks, in KiB. `anonymous` is what it holds of
// its own (heap, stack, anonymous maps); `mapped` the resident pages of the
// files it maps (statm's shared pages: the data set's files it reads
// through a map, and its own code and libraries, a few MB that do not grow
// with the data set); `resident` all of it. Each is sampled from /proc
// every 0.1 ms or so, so a peak shorter than that may be missed.
struct MemoryPeaks {
  long anonymous = -1;
  long mapped = -1;
  long resident = -1;
};

// One sample of statm (an open /proc/PID/statm) into the peaks.
void SampleMemory(int statm, MemoryPeaks& peaks);

// The run's memory peaks, as above. The same failures end the benchmark.
MemoryPeaks MemoryPeaksOf(const ProcessRun& run);
