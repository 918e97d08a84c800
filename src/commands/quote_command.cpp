// The quote command: the client quote of a filed estimate, under the
// office's letterhead and settings, on the printer destination the command
// line chose.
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
#include "os/files.h"
#include "printer/printer.h"
#include "printing/printing.h"
#include "ratecard/card_file.h"

namespace commands {
namespace {

// The estimate filed under `key`, read from the data set under the shared
// lock (taken as for one estimate: after a clean close the quote reads it
// and the index pages that lead to it); false with the outcome that says why
// not.
bool ReadQuotedEstimate(const std::string& key, estimate::EstimateRecord& e, CommandOutcome& refusal) {
  ReadingCopy copy;
  if (!OpenEstimatesToRead(copy, refusal, nullptr, Reads::OneEstimate)) return false;
  const bool found = ReadFiledEstimate(key, e);
  filing::CloseEstimateSet();
  if (!found) refusal = Failed(kExitFailed, "No estimate is filed as '" + console::MessageText(console::Cp437ToUtf8(key)) + "'.");
  return found;
}

// The letterhead file when the folder has one: false with the outcome when
// it is there but cannot be used; `present` says whether it was there.
bool ReadLetterhead(printing::Letterhead& letterhead, bool& present, CommandOutcome& refusal) {
  std::string text;
  present = false;
  const std::string file = printing::kLetterheadFile;
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0 && errno == ENOENT) return true;
  present = true;
  std::string why = os::ReadInputFile(file, printing::kLetterheadMaxBytes, text);
  if (why.empty()) why = printing::ParseLetterhead(text, letterhead);
  if (why.empty()) return true;
  // The reason names the line's field as the file has it: outside bytes.
  refusal = Failed(kExitFailed, "The letterhead " + file + " cannot be used: " + console::MessageText(why, 300) +
                                    "; nothing was printed.");
  return false;
}

}  // namespace

CommandOutcome QuoteCommand(std::string_view name, const QuoteRequest& request) {
  std::string key, bad;
  if (!console::Utf8ToCp437(name, key, bad))
    return Failed(kExitFailed, "The project name holds a character that code page 437 lacks; nothing was printed.");
  key = console::UpperCaseText(key);

  // The office's settings first: a fault in them, or in a figure given for
  // this quote, turns it away before the data set is read.
  printing::QuoteFace face;
  face.date = request.date;
  if (std::string why = ReadOfficeSettings(face.settings); !why.empty())
    return Failed(kExitFailed, why + "; nothing was printed.");
  for (const SettingChange& figure : request.figures)
    if (std::string why = printing::ApplyOfficeSetting(face.settings, figure.field, figure.value); !why.empty())
      return Failed(kExitFailed, "For this quote, " + why + "; nothing was printed.");

  CommandOutcome outcome;
  estimate::EstimateRecord e{};
  if (!ReadQuotedEstimate(key, e, outcome)) return outcome;
  ratecard::RateCard card;
  if (std::string why = ratecard::ReadCardFile(card); !why.empty())
    return Failed(kExitFailed, RateCardNamed() + " cannot be used: " + why);
  printing::Letterhead letterhead;
  bool hasLetterhead = false;
  if (!ReadLetterhead(letterhead, hasLetterhead, outcome)) return outcome;
  if (hasLetterhead) face.letterhead = &letterhead;

  // Every sign prints where the destination takes UTF-8; the printer file
  // gets code page 437 (the currency's code where its sign is not there).
  const printer::Encoding encoding =
      printer::TakesUtf8(printer::CurrentPrinterDestination()) ? printer::Encoding::Utf8 : printer::Encoding::Cp437;
  const std::string quote = printing::ClientQuote(e, card, face, encoding);
  printer::OpenPrinter();
  std::string failure = printer::PrintWhole(printing::ClientQuoteTitle(e, face.number), quote, encoding);
  printer::ClosePrinter();
  if (!failure.empty()) return Failed(kExitFailed, failure + " The quote was not printed.");
  const int pages = printing::PageCount(quote);
  outcome.output = "printed the quote of '" + console::Cp437ToUtf8(e.ProjectName.str()) + "': " +
                   Counted(pages, "page") + "\n";
  outcome.made = true;
  if (!hasLetterhead)
    outcome.errors.push_back(std::string("note: no ") + printing::kLetterheadFile +
                             " in the folder, so the quote has no letterhead; see the man page");
  return outcome;
}

}  // namespace commands
