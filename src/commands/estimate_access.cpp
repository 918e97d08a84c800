// What the commands share on the folder's data set: taking the set, reading
// its estimates, filing one, naming the user's files.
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
Place TakeInPlace(TakenSet& taken, CommandOutcome& refusal, Reads reads) {
  taken = book::TakeEstimateSet(SetAccess::Shared, false, false, reads == Reads::OneEstimate);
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

bool OpenEstimatesToRead(ReadingCopy& copy, CommandOutcome& refusal, int32_t* estimates, Reads reads) {
  if (estimates != nullptr) *estimates = 0;
  if (book::BookInstalled()) return BookAnswers(book::BookPart::Estimates, false, refusal);
  if (TakenSet before = book::RefusalBeforeTaking(); before.state != TakenSet::State::Consistent) {
    refusal = Failed(kExitFailed, StoreMessage(before.message));
    return false;
  }
  TakenSet taken;
  const Place place = TakeInPlace(taken, refusal, reads);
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
    if (!TakeConsistentSet(SetAccess::Exclusive, taken, refusal, reads)) return false;
    if (RefusedForReaders(taken, refusal)) {
      filing::CloseEstimateSet();
      return false;
    }
  }
  if (std::string why = book::OpenTakenSet(SetAccess::Shared); !why.empty()) {
    filing::CloseEstimateSet();
    refusal = Failed(kExitFailed, why);
    return false;
  }
  if (estimates != nullptr) *estimates = taken.estimates;
  return true;
}

std::string OpenTakenEstimates(SetAccess access) {
  return book::BookInstalled() ? "" : book::OpenTakenSet(access);
}

void ForEachFiledEstimate(const std::function<void(const EstimateRecord&)>& each) {
  book::BookResult walked = book::CurrentBook().Walk(each);
  if (!walked.Done()) throw BookFailure{console::Cp437ToUtf8(walked.reason)};
}

bool ReadFiledEstimate(const std::string& key, EstimateRecord& e) {
  book::BookResult read = book::ReadEstimate(key);
  if (read.status == book::BookStatus::NotFound) return false;
  if (!read.Done()) throw BookFailure{console::Cp437ToUtf8(read.reason)};
  e = Working.Estimate;
  return true;
}

bool FileNewEstimate(const EstimateRecord& e) {
  Working.Estimate = e;
  book::BookResult filed = book::InsertWorkingEstimate();
  if (filed.status == book::BookStatus::NameTaken) return false;
  if (filed.Done()) return true;
  throw BookFailure{console::Cp437ToUtf8(filed.reason) +
                    (filed.unsure ? " Whether it was filed cannot be told yet; the same command again, or the "
                                    "screens, show it."
                                  : " Nothing was filed.")};
}

bool ConsistentOrRefused(const TakenSet& taken, CommandOutcome& refusal) {
  switch (taken.state) {
    case TakenSet::State::Consistent:
    case TakenSet::State::Closed: return true;
    case TakenSet::State::InUse: refusal = Failed(kExitInUse, StoreMessage(taken.message)); break;
    case TakenSet::State::Damaged:
      refusal = Failed(kExitFailed, "The estimate data set is not consistent: " + StoreMessage(taken.message) + "." + kRepairHint);
      break;
    default: refusal = Failed(kExitFailed, StoreMessage(taken.message)); break;
  }
  return false;
}

bool TakeConsistentSet(SetAccess access, TakenSet& taken, CommandOutcome& refusal, Reads reads) {
  if (book::BookInstalled()) return BookAnswers(book::BookPart::Estimates, access == SetAccess::Exclusive, refusal);
  taken = book::TakeEstimateSet(access, false, false, reads == Reads::OneEstimate);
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

}  // namespace commands
