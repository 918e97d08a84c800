// import: the rate card replaced from its CSV, on the folder or on a book.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "commands/command_outcome_internal.h"
#include "commands/rate_card_csv.h"
#include "console/console.h"
#include "estimate/record.h"
#include "os/files.h"
#include "ratecard/card_file.h"
#include "ratecard/card_source.h"
#include "commands/reading_copy_internal.h"
#include "store/store.h"

namespace commands {

CommandOutcome ImportRateCardCsvCommand(std::string_view csv, const std::string& dateText) {
  // On a book on a server the card is the book's, and the server keeps
  // others' changes apart; the folder's lock keeps other copies out.
  const bool book = book::BookInstalled();
  if (book) {
    CommandOutcome refusal;
    if (!BookAnswers(book::BookPart::RateCard, true, refusal)) return refusal;
  } else {
    bool inUse = false;
    if (std::string why = book::LockEstimateSet(SetAccess::Exclusive, inUse); !why.empty())
      return Failed(inUse ? kExitInUse : kExitFailed, why);
  }
  CardImport imported = ImportRateCardCsv(csv, dateText);
  filing::CloseEstimateSet();
  const std::string card = book ? "The book's rate card" : ratecard::kRateFile;
  CommandOutcome outcome;
  if (!imported.problems.empty()) {
    outcome.exitCode = kExitFailed;
    outcome.errors = imported.problems;
    outcome.errors.push_back(card + " was left as it was.");
    return outcome;
  }
  if (imported.writeError == ratecard::kCardUnsure)
    return Failed(kExitFailed, card + " cannot be written: " + console::Cp437ToUtf8(imported.writeRefusal) +
                                   " Whether it was written cannot be told yet; 'export --what=ratecard' shows it.");
  if (imported.writeError != 0)
    return Failed(kExitFailed, card + " cannot be written: " +
                                   (imported.writeError < 0 ? console::Cp437ToUtf8(imported.writeRefusal)
                                                            : std::string(std::strerror(imported.writeError))) +
                                   (book ? " It was left as it was." : "; it was left as it was."));
  outcome.output = "imported the rate card: " + Counted(imported.namedSlots, "named slot") + ", dated " +
                   console::Cp437ToUtf8(dateText) + "\n";
  outcome.made = true;
  return outcome;
}

CommandOutcome ImportRateCardCommand(const std::string& file, const std::string& dateText) {
  std::string csv;
  if (std::string why = os::ReadInputFile(file, kMostRateCardCsvBytes, csv); !why.empty())
    return Failed(kExitFailed, "Cannot read " + NamedFile(file) + ": " + why + "; nothing was changed.");
  return ImportRateCardCsvCommand(csv, dateText);
}

}  // namespace commands
