// The commands that check and repair the data set, the rate card import,
// which changes the card beside it, and what the commands share: taking the
// set, reading its estimates, naming the user's files.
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
namespace {

using estimate::Working;

using estimate::EstimateRecord;

const char* const kRepairHint = " 'cinquote repair' mends it.";

}  // namespace

std::string NamedFile(const std::string& path) {
  std::string named = console::MessageText(path);
  if (!path.empty() && path.front() == '/') return named;
  char* folder = getcwd(nullptr, 0);
  if (folder == nullptr) return named;
  named += " (in " + console::MessageText(folder, 200) + ")";
  std::free(folder);
  return named;
}

namespace {

enum class Place { InPlace, FromACopy, Refused };

// The data set in place, held shared while it is read, when no copy of the
// program holds it (for its screens or a change) or waits for it, and the
// files alone hold every change (no batch waits in the log). FromACopy when
// it must be read from a copy instead, Refused with the refusal; nothing is
// held then.
Place TakeInPlace(TakenSet& taken, CommandOutcome& refusal) {
  taken = filing::TakeEstimateSet(SetAccess::Shared, false, false);
  if (taken.state == TakenSet::State::InUse ||
      (taken.state == TakenSet::State::Consistent && taken.logWaiting > 0)) {
    filing::CloseEstimateSet();
    return Place::FromACopy;
  }
  if (ConsistentOrRefused(taken, refusal) && !RefusedForReaders(taken, refusal)) return Place::InPlace;
  filing::CloseEstimateSet();
  return Place::Refused;
}

}  // namespace

bool OpenEstimatesToRead(ReadingCopy& copy, CommandOutcome& refusal, int32_t* estimates) {
  if (estimates != nullptr) *estimates = 0;
  if (filing::BookInstalled()) return BookAnswers(filing::BookPart::Estimates, false, refusal);
  if (TakenSet before = filing::RefusalBeforeTaking(); before.state != TakenSet::State::Consistent) {
    refusal = Failed(kExitFailed, before.message);
    return false;
  }
  TakenSet taken;
  const Place place = TakeInPlace(taken, refusal);
  if (place == Place::Refused) return false;
  if (place == Place::FromACopy) {
    // A copy taken between two changes, its log played over it: every
    // change wholly in or wholly out, while the screens may go on changing
    // the set.
    bool busy = false;
    if (std::string why = copy.Take(true, busy); !why.empty()) {
      refusal = Failed(busy ? kExitInUse : kExitFailed, why);
      return false;
    }
    if (!TakeConsistentSet(SetAccess::Exclusive, taken, refusal)) return false;
    if (RefusedForReaders(taken, refusal)) {
      filing::CloseEstimateSet();
      return false;
    }
  }
  if (std::string why = filing::OpenTakenSet(SetAccess::Shared); !why.empty()) {
    filing::CloseEstimateSet();
    refusal = Failed(kExitFailed, why);
    return false;
  }
  if (estimates != nullptr) *estimates = taken.estimates;
  return true;
}

std::string OpenTakenEstimates(SetAccess access) {
  return filing::BookInstalled() ? "" : filing::OpenTakenSet(access);
}

void ForEachFiledEstimate(const std::function<void(const EstimateRecord&)>& each) {
  filing::BookResult walked = filing::CurrentBook().Walk(each);
  if (!walked.Done()) throw BookFailure{console::Cp437ToUtf8(walked.reason)};
}

bool ReadFiledEstimate(const std::string& key, EstimateRecord& e) {
  filing::BookResult read = filing::ReadEstimate(key);
  if (read.status == filing::BookStatus::NotFound) return false;
  if (!read.Done()) throw BookFailure{console::Cp437ToUtf8(read.reason)};
  e = Working.Estimate;
  return true;
}

bool FileNewEstimate(const EstimateRecord& e) {
  Working.Estimate = e;
  filing::BookResult filed = filing::InsertWorkingEstimate();
  if (filed.status == filing::BookStatus::NameTaken) return false;
  if (filed.Done()) return true;
  throw BookFailure{console::Cp437ToUtf8(filed.reason) +
                    (filed.unsure ? " Whether it was filed cannot be told yet; the same command again, or the "
                                    "screens, show it."
                                  : " Nothing was filed.")};
}

bool ConsistentOrRefused(const TakenSet& taken, CommandOutcome& refusal) {
  switch (taken.state) {
    case TakenSet::State::Consistent: return true;
    case TakenSet::State::InUse: refusal = Failed(kExitInUse, taken.message); break;
    case TakenSet::State::Damaged:
      refusal = Failed(kExitFailed, "The estimate data set is not consistent: " + taken.message + "." + kRepairHint);
      break;
    default: refusal = Failed(kExitFailed, taken.message); break;
  }
  return false;
}

bool TakeConsistentSet(SetAccess access, TakenSet& taken, CommandOutcome& refusal) {
  if (filing::BookInstalled()) return BookAnswers(filing::BookPart::Estimates, access == SetAccess::Exclusive, refusal);
  taken = filing::TakeEstimateSet(access, false, false);
  if (ConsistentOrRefused(taken, refusal)) return true;
  filing::CloseEstimateSet();
  return false;
}

bool RefusedForReaders(const TakenSet& taken, CommandOutcome& refusal) {
  if (!taken.logLost) return false;
  refusal = Failed(kExitFailed, "The estimate data set's log cannot be played whole: " + taken.logNotice +
                                    "; 'cinquote repair' keeps it aside and writes what it can into the files.");
  return true;
}

namespace {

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
      outcome.output = "not consistent: " + taken.message + "\n";
      return outcome;
    case TakenSet::State::Refused:
      outcome.exitCode = kExitFailed;
      outcome.output = "not usable: " + taken.message + "\n";
      return outcome;
    case TakenSet::State::InUse: return Failed(kExitInUse, taken.message);
    default: return Failed(kExitFailed, taken.message);
  }
}

}  // namespace

CommandOutcome CheckCommand() {
  if (TakenSet before = filing::RefusalBeforeTaking(); before.state != TakenSet::State::Consistent)
    return CheckOutcome(before, "");
  // Whether a log could be made is a question for the data folder; the
  // check itself reads a copy taken between two changes.
  const std::string noLog = store::NoLogReason(filing::kDataFileName);
  // In place, held shared, unless a copy of the program holds the set (or
  // waits for it): then a copy taken between two changes.
  TakenSet taken = filing::TakeEstimateSet(SetAccess::Shared, false, false);
  filing::CloseEstimateSet();
  ReadingCopy copy;
  if (taken.state == TakenSet::State::InUse) {
    bool busy = false;
    if (std::string why = copy.Take(false, busy); !why.empty()) return Failed(busy ? kExitInUse : kExitFailed, why);
    taken = filing::TakeEstimateSet(SetAccess::Shared, false, false);
    filing::CloseEstimateSet();
  }
  return CheckOutcome(taken, noLog);
}

CommandOutcome RepairCommand() {
  // Both files missing is no data set to repair; an empty data file
  // without an index is made afresh, as start-up would.
  TakenSet taken = filing::TakeEstimateSet(SetAccess::Exclusive, filing::DataFilePresent(), true);
  filing::CloseEstimateSet();
  CommandOutcome outcome;
  switch (taken.state) {
    case TakenSet::State::Consistent:
      // A run that did not close leaves changes in the log: they are written
      // into the files, and nothing else is wrong.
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
      outcome.output = std::string("made an empty data set: neither ") + filing::kDataFileName + " nor " +
                       filing::kIndexFileName + " could hold an estimate (a first start cut short)\n";
      return outcome;
    case TakenSet::State::Repaired:
      outcome.output = "repaired: " + Counted(taken.estimates, "estimate") + " kept, " +
                       Counted(taken.duplicatesFreed, "duplicate") + " freed (found " + taken.problem + ")";
      if (!taken.logNotice.empty()) {
        outcome.output += "; " + taken.logNotice;
        outcome.exitCode = kExitFailed;
      }
      outcome.output += "\n";
      return outcome;
    case TakenSet::State::InUse: return Failed(kExitInUse, taken.message);
    default: return Failed(kExitFailed, taken.message);
  }
}

CommandOutcome ImportRateCardCsvCommand(std::string_view csv, const std::string& dateText) {
  // On a book on a server the card is the book's, and the server keeps
  // others' changes apart; the folder's lock keeps other copies out.
  const bool book = filing::BookInstalled();
  if (book) {
    CommandOutcome refusal;
    if (!BookAnswers(filing::BookPart::RateCard, true, refusal)) return refusal;
  } else {
    bool inUse = false;
    if (std::string why = filing::LockEstimateSet(SetAccess::Exclusive, inUse); !why.empty())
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
  return outcome;
}

CommandOutcome ImportRateCardCommand(const std::string& file, const std::string& dateText) {
  std::string csv;
  if (std::string why = os::ReadInputFile(file, kMostRateCardCsvBytes, csv); !why.empty())
    return Failed(kExitFailed, "Cannot read " + NamedFile(file) + ": " + why + "; nothing was changed.");
  return ImportRateCardCsvCommand(csv, dateText);
}

}  // namespace commands
