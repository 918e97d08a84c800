// A printout handed to the print spooler or to a command of the operator's.
#include "printer/printer_handover_internal.h"

#include <cerrno>

#include "console/console.h"
#include "os/spawn.h"

namespace printer {
namespace {

std::chrono::milliseconds timeLimit = std::chrono::seconds(30);

// A line printer's 80 columns at 10 characters per inch: a printout with
// longer lines asks the spooler for narrower characters, so that its text
// filter neither folds nor cuts them.
constexpr size_t kPrinterColumns = 80;

std::string CharactersPerInch(size_t longest) {
  size_t tenths = (longest * 100 + kPrinterColumns - 1) / kPrinterColumns;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// `package`, when given, is the Debian package to name when the program is missing.
std::string Run(std::vector<std::string> argv, std::vector<std::string> environment, const PrintJob& job,
                const char* package = nullptr) {
  // Spoolers and pipelines read text as UTF-8; the printout's own bytes stay for
  // the printer file.
  const std::string text = Utf8Printout(job.bytes, job.encoding);
  os::ChildRun run{std::move(argv), std::move(environment), text, std::chrono::steady_clock::now() + timeLimit};
  os::ChildOutcome outcome = os::RunChild(run);
  if (package != nullptr && outcome.startError == ENOENT)
    return run.argv[0] + " not found; install the Debian package " + package;
  return os::ChildFailure(run, outcome, timeLimit);
}

}  // namespace

void SetHandOverTimeLimit(std::chrono::milliseconds limit) { timeLimit = limit; }
std::chrono::milliseconds HandOverTimeLimit() { return timeLimit; }

std::string HandToSpooler(const std::string& queue, const PrintJob& job) {
  // The job says what it is: CUPS then runs its text filter on it as UTF-8
  // instead of guessing the type.
  std::vector<std::string> argv = {"lp", "-o", "document-format=text/plain;charset=utf-8"};
  if (!queue.empty()) argv.insert(argv.end(), {"-d", queue});
  if (!job.title.empty()) argv.insert(argv.end(), {"-t", console::Cp437ToUtf8(job.title)});
  size_t longest = LongestLine(job.bytes, job.encoding);
  if (longest > kPrinterColumns) argv.insert(argv.end(), {"-o", "cpi=" + CharactersPerInch(longest)});
  return Run(std::move(argv), {}, job, "cups-client");
}

std::string HandToCommand(const std::string& command, const PrintJob& job) {
  return Run({"/bin/sh", "-c", command}, {"CINQUOTE_JOB_TITLE=" + console::Cp437ToUtf8(job.title)}, job);
}

}  // namespace printer
