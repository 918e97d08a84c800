// check and repair: of the folder's data set, and of a book on a server.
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
#include "book/postgres/postgres_book.h"
#include "ratecard/ratecard.h"

namespace commands {
namespace {

// The faults a check lists; the rest are counted.
constexpr size_t kFaultsListed = 50;

std::string Shown(const std::string& cp437) {
  return "'" + console::MessageText(console::Cp437ToUtf8(cp437), 100) + "'";
}

// What check says of a data set taken (or refused before it was taken);
// `noLog` why no log can be made beside it ("" when one can).
CommandOutcome CheckOutcome(const TakenSet& taken, const std::string& noLog) {
  CommandOutcome outcome;
  switch (taken.state) {
    case TakenSet::State::Consistent: {
      // Changes a kill left in the log are no fault: the next start writes
      // them. A log that cannot be played, or made, is said.
      outcome.output = "consistent: " + Counted(taken.estimates, "estimate");
      if (taken.logWaiting > 0)
        outcome.output += "; " + Counted(taken.logWaiting, "change") + " waiting in the log, written at the next start";
      if (!taken.logNotice.empty()) outcome.output += "; " + taken.logNotice;
      if (taken.logLost) outcome.exitCode = kExitFailed;
      if (!noLog.empty()) outcome.output += "; " + noLog;
      outcome.output += "\n";
      return outcome;
    }
    case TakenSet::State::Damaged:
      outcome.exitCode = kExitFailed;
      outcome.output = "not consistent: " + StoreMessage(taken.message) + "\n";
      return outcome;
    case TakenSet::State::Refused:
      outcome.exitCode = kExitFailed;
      outcome.output = "not usable: " + StoreMessage(taken.message) + "\n";
      return outcome;
    case TakenSet::State::InUse: return Failed(kExitInUse, StoreMessage(taken.message));
    default: return Failed(kExitFailed, StoreMessage(taken.message));
  }
}

// What the check of a book found, as the command says it.
CommandOutcome BookCheckOutcome(const book::PostgresBookCheck& check) {
  const std::string book = "the estimate book " + check.where;
  CommandOutcome outcome;
  switch (check.state) {
    case book::PostgresBookCheck::State::Failed:
      return Failed(kExitFailed, "The estimate book " + check.where + " cannot be checked: " + check.error);
    case book::PostgresBookCheck::State::Unusable:
      outcome.exitCode = kExitFailed;
      outcome.output = "not usable: " + book + ": " + check.error + "\n";
      return outcome;
    case book::PostgresBookCheck::State::Checked: break;
  }
  std::vector<std::string> faults;
  for (const book::PostgresBookCheck::Fault& fault : check.faults) faults.push_back(Shown(fault.name) + ": " + fault.what);
  int badEstimates = 0;
  for (size_t i = 0; i < check.faults.size(); ++i)
    if (i == 0 || check.faults[i].name != check.faults[i - 1].name) ++badEstimates;
  ratecard::RateCard card;
  if (check.card) {
    if (std::string why = ratecard::ReadCardBytes(*check.card, card); !why.empty())
      faults.push_back("the rate card: " + why.substr(0, why.size() - (why.back() == '.' ? 1 : 0)));
  }
  if (faults.empty() && check.bookFaults.empty()) {
    outcome.output = "consistent: " + Counted(check.estimates, "estimate") +
                     (check.card ? " and the rate card" : " (no rate card yet)") + ", in " + book + " (schema " +
                     std::to_string(book::kBookSchemaVersion) + ")\n";
    return outcome;
  }
  // What init makes comes first: what is wrong there may be why the
  // estimates could not be read.
  std::vector<std::string> what;
  if (!check.bookFaults.empty())
    what.push_back(Counted(static_cast<int>(check.bookFaults.size()), "fault") +
                   " in what init makes ('cinquote --book=... init' mends " +
                   (check.bookFaults.size() == 1 ? "it" : "them") + ")");
  if (badEstimates > 0)
    what.push_back(std::to_string(badEstimates) + " of " + Counted(check.estimates, "estimate") +
                   (badEstimates == 1 ? " does" : " do") + " not hold");
  else if (!faults.empty())
    what.push_back("the rate card does not read");
  faults.insert(faults.begin(), check.bookFaults.begin(), check.bookFaults.end());
  outcome.exitCode = kExitFailed;
  outcome.output = "not consistent: ";
  for (size_t i = 0; i < what.size(); ++i) outcome.output += (i == 0 ? "" : "; ") + what[i];
  outcome.output += ", in " + book + ":\n";
  for (size_t i = 0; i < faults.size() && i < kFaultsListed; ++i) outcome.output += "  " + faults[i] + "\n";
  if (faults.size() > kFaultsListed) outcome.output += "  and " + std::to_string(faults.size() - kFaultsListed) + " more\n";
  return outcome;
}

}  // namespace

CommandOutcome CheckCommand() {
  if (TakenSet before = book::RefusalBeforeTaking(); before.state != TakenSet::State::Consistent)
    return CheckOutcome(before, "");
  // Whether a log could be made is a question for the data folder; the
  // check itself reads a copy taken between two changes.
  const std::string noLog = store::NoLogReason(book::kDataFileName);
  // In place, held shared, unless a copy of the program holds the set (or
  // waits for it): then a copy taken between two changes.
  TakenSet taken = book::TakeEstimateSet(SetAccess::Shared, false, false);
  filing::CloseEstimateSet();
  ReadingCopy copy;
  if (taken.state == TakenSet::State::InUse) {
    bool busy = false;
    if (std::string why = copy.Take(false, busy); !why.empty()) return Failed(busy ? kExitInUse : kExitFailed, why);
    taken = book::TakeEstimateSet(SetAccess::Shared, false, false);
    filing::CloseEstimateSet();
  }
  return CheckOutcome(taken, noLog);
}

CommandOutcome RepairCommand() {
  // Both files missing is no data set to repair; an empty data file
  // without an index is made afresh, as start-up would.
  TakenSet taken = book::TakeEstimateSet(SetAccess::Exclusive, book::DataFilePresent(), true);
  filing::CloseEstimateSet();
  CommandOutcome outcome;
  switch (taken.state) {
    case TakenSet::State::Consistent:
      // A run that did not close leaves changes in the log: they are written
      // into the files, and nothing else is wrong.
      outcome.made = taken.logPlayed > 0;
      outcome.output = "consistent: " + Counted(taken.estimates, "estimate") +
                       (taken.logPlayed > 0 ? "; " + Counted(taken.logPlayed, "change") + " from ESTIMATE.WAL written into the files"
                                            : std::string("; nothing to repair"));
      if (!taken.logNotice.empty()) {
        // Changes it could not play, or a log it could not empty: not done.
        outcome.output += "; " + taken.logNotice;
        outcome.exitCode = kExitFailed;
      }
      outcome.output += "\n";
      return outcome;
    case TakenSet::State::Created:
      outcome.output = std::string("made an empty data set: neither ") + book::kDataFileName + " nor " +
                       book::kIndexFileName + " could hold an estimate (a first start cut short)\n";
      outcome.made = true;
      return outcome;
    case TakenSet::State::Repaired:
      outcome.made = true;
      outcome.output = "repaired: " + Counted(taken.estimates, "estimate") + " kept, " +
                       Counted(taken.duplicatesFreed, "duplicate") + " freed (found " + StoreMessage(taken.problem) + ")";
      if (!taken.logNotice.empty()) {
        outcome.output += "; " + taken.logNotice;
        outcome.exitCode = kExitFailed;
      }
      outcome.output += "\n";
      return outcome;
    case TakenSet::State::InUse: return Failed(kExitInUse, StoreMessage(taken.message));
    default: return Failed(kExitFailed, StoreMessage(taken.message));
  }
}
CommandOutcome CheckBookCommand(const std::string& conninfo) {
  book::PostgresBookCheck check = book::CheckPostgresBook(conninfo);
  CommandOutcome outcome = BookCheckOutcome(check);
  for (const std::string& warning : check.warnings) outcome.errors.push_back("warning: " + warning);
  return outcome;
}

CommandOutcome RepairBookCommand(const std::string& conninfo) {
  std::unique_ptr<book::Book> book = book::NewPostgresBook(conninfo);
  book::BookResult reached = book->MayChange(book::BookPart::Estimates);
  book->Close();
  if (!reached.Done() && reached.status != book::BookStatus::ReadOnly)
    return Failed(kExitFailed, console::Cp437ToUtf8(reached.reason) + " Nothing was changed.");
  CommandOutcome outcome;
  outcome.output =
      "nothing to repair: the book's server keeps its estimates whole (its own log and checks), and nothing was "
      "changed; 'check' tells whether every estimate holds, and pg_dump backs the server up\n";
  return outcome;
}

}  // namespace commands
