// The quote command: the client quote of a filed estimate, under the
// office's letterhead, on the printer destination the command line chose.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "commands/command_outcome_internal.h"
#include "console/console.h"
#include "console/text.h"
#include "estimate/record.h"
#include "printer/printer.h"
#include "printing/printing.h"
#include "ratecard/card_file.h"

namespace commands {
namespace {

// A small file read whole: 0, ENOENT when it is not there, EFBIG past the
// bound, EINVAL when it is no regular file (a FIFO would never end, a
// device never stop), else the errno of the read.
int ReadSmallFile(const std::string& path, size_t bound, std::string& bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat info {};
  int error = ::fstat(fd, &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : EINVAL;
  char buffer[4096];
  while (error == 0) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    if (bytes.size() > bound) error = EFBIG;
  }
  ::close(fd);
  return error;
}

// The estimate filed under `key`, read from the data set under the shared
// lock; false with the outcome that says why not.
bool ReadFiledEstimate(const std::string& key, estimate::EstimateRecord& e, CommandOutcome& refusal) {
  TakenSet taken;
  if (!TakeConsistentSet(SetAccess::Shared, taken, refusal)) return false;
  std::string why = filing::OpenTakenSet(SetAccess::Shared);
  const bool found = why.empty() && filing::ReadEstimate(key);
  if (found) e = estimate::Working.Estimate;
  filing::CloseEstimateSet();
  if (!why.empty()) refusal = Failed(kExitFailed, why);
  else if (!found) refusal = Failed(kExitFailed, "No estimate is filed as '" + console::Cp437ToUtf8(key) + "'.");
  return found;
}

// The letterhead file when the folder has one: false with the outcome when
// it is there but cannot be used; `present` says whether it was there.
bool ReadLetterhead(printing::Letterhead& letterhead, bool& present, CommandOutcome& refusal) {
  std::string text;
  present = false;
  const std::string file = printing::kLetterheadFile;
  int error = ReadSmallFile(file, printing::kLetterheadMaxBytes, text);
  if (error == ENOENT) return true;
  present = true;
  std::string why = error == EFBIG    ? "it is longer than " + std::to_string(printing::kLetterheadMaxBytes / 1024) + " KB"
                    : error == EINVAL ? std::string("it is not a regular file")
                    : error != 0      ? std::string(std::strerror(error))
                                      : printing::ParseLetterhead(text, letterhead);
  if (why.empty()) return true;
  refusal = Failed(kExitFailed, "The letterhead " + file + " cannot be used: " + why + "; nothing was printed.");
  return false;
}

}  // namespace

CommandOutcome QuoteCommand(std::string_view name) {
  std::string key, bad;
  if (!console::Utf8ToCp437(name, key, bad))
    return Failed(kExitFailed, "The project name holds a character that code page 437 lacks; nothing was printed.");
  key = console::UpperCaseText(key);

  CommandOutcome outcome;
  estimate::EstimateRecord e{};
  if (!ReadFiledEstimate(key, e, outcome)) return outcome;
  ratecard::RateCard card;
  if (std::string why = ratecard::ReadCardFile(card); !why.empty())
    return Failed(kExitFailed, std::string("The rate card ") + ratecard::kRateFile + " cannot be used: " + why);
  printing::Letterhead letterhead;
  bool hasLetterhead = false;
  if (!ReadLetterhead(letterhead, hasLetterhead, outcome)) return outcome;

  const std::string quote = printing::ClientQuote(e, card, hasLetterhead ? &letterhead : nullptr);
  printer::OpenPrinter();
  std::string failure = printer::PrintWhole(printing::ClientQuoteTitle(e), quote);
  printer::ClosePrinter();
  if (!failure.empty()) return Failed(kExitFailed, failure + " The quote was not printed.");
  const int pages = printing::PageCount(quote);
  outcome.output = "printed the quote of '" + console::Cp437ToUtf8(e.ProjectName.str()) + "': " +
                   Counted(pages, "page") + "\n";
  if (!hasLetterhead)
    outcome.errors.push_back(std::string("note: no ") + printing::kLetterheadFile +
                             " in the folder, so the quote has no letterhead; see the man page");
  return outcome;
}

}  // namespace commands
