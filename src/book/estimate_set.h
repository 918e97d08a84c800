// The folder's estimate data set (ESTIMATE.DAT and ESTIMATE.IDX in the
// current directory): taking it with its lock, checked and if need be
// repaired, and opening it for the store's record calls. The folder book
// (book.h) and the commands that work on the files themselves (check,
// repair, backup) use it; everything else reaches the estimates through the
// book.
#pragma once

#include <cstdint>
#include <string>

#include "book/book.h"
#include "store/store.h"

namespace book {

constexpr const char* kDataFileName = "ESTIMATE.DAT";
constexpr const char* kIndexFileName = "ESTIMATE.IDX";
// The store's write-ahead log beside the data file.
constexpr const char* kLogFileName = "ESTIMATE.WAL";

// Who else may hold the data set while this copy does: readers (check,
// export, backup) share it with each other; the screens and every change
// outside them (repair, import, copy) hold it alone.
enum class SetAccess { Shared, Exclusive };

// How the data set stood when it was taken (TakeEstimateSet).
struct TakenSet {
  enum class State {
    Consistent,  // checked: nothing wrong
    Closed,      // closed cleanly by the last run and untouched since: taken unchecked
    Created,     // none was there: both files made empty, and the set is open
    Repaired,    // the checker found a problem and the repair mended it
    Damaged,     // the checker found a problem the repair would mend; not asked to
    Missing,     // no data set in the folder; nothing made
    InUse,       // another copy holds it; nothing touched
    Refused,     // it cannot be used (or repaired); both files left as they are
  };
  State state = State::Consistent;
  std::string message;          // Damaged, Missing, InUse, Refused: one line saying so
  std::string problem;          // Repaired, Damaged: what the checker found
  int32_t estimates = 0;        // Consistent, Repaired: the estimates on file
  int32_t logPlayed = 0;        // Consistent, taken alone: changes only the log held, now in the files
  int32_t logWaiting = 0;       // Consistent, taken shared: changes in the log, written at the next start
  // What is wrong with the log beside the files and what was done about it
  // (damaged, written for other files, not emptied), a sentence; "" when
  // nothing is. `logLost`: it held changes that had returned, which no
  // start can bring back.
  std::string logNotice;
  bool logLost = false;
  int32_t duplicatesFreed = 0;  // Repaired: estimates whose name another already had
  int32_t setAside = 0;         // Repaired: records set free that held data, kept in setAsideFile
  std::string setAsideFile;
  // Refused: a data file of another record size or shorter than one record.
  // The screens leave it to the store's open, which stops with its designed
  // error (1003, 100); the commands refuse it with the message.
  bool storeStops = false;
};

// Takes the lock on the data set (never waiting for it), then checks it as
// start-up does: made afresh only when `create` and none is there,
// repaired only when `repair`; with `trustCleanClose` not checked at all
// when the store says the last run closed it cleanly (the screens' start;
// the commands always check). Taken alone and consistent, its log has been
// played into both files. Once taken, the lock is held (a refusal
// after it included) until CloseTakenSet or ResetFolderSetState; InUse and
// Missing leave none.
TakenSet TakeEstimateSet(SetAccess access, bool create, bool repair, bool trustCleanClose = false);
// Whether ESTIMATE.DAT is there (whatever it holds).
bool DataFilePresent();
// The key of a filed estimate: its project name (record bytes 4 to 84, a
// length byte above 80 taken as 80). The data set is indexed by it, and the
// checker and the repair are given it.
void EstimateKey(const uint8_t* record, store::Key& key);
// Back to the start of a run: the data set forgotten, its lock released.
void ResetFolderSetState();
// The refusals TakeEstimateSet gives before it takes the lock (Missing or
// Refused, as a TakenSet), for a reader that copies the data set instead of
// taking it: no data set here, the data file missing beside its index, a
// symbolic link in place of either. State Consistent when there is none.
TakenSet RefusalBeforeTaking();
// Only the lock, for work beside the data set (the rate card): "" when it
// is held, or when there is no ESTIMATE.DAT to hold it on (then no copy of
// the program works in the folder); else why not, `inUse` when another copy
// holds it.
std::string LockEstimateSet(SetAccess access, bool& inUse);
// Opens the taken set for the record calls below (for reading only when
// shared); "" or why it cannot be opened. Nothing when already open.
std::string OpenTakenSet(SetAccess access);

// The taken set as the store's data set, for the record calls (open once
// OpenTakenSet has opened it).
store::DataSet& TakenDataSet();
bool TakenSetOpen();
// Closes the taken set (nothing when it was not opened) and gives its lock
// back.
void CloseTakenSet();
// Opens the set for the screens at start-up: taken alone, made in an empty
// folder, repaired when needed (the notice given back), or refused with the
// reason.
BookOpening OpenTakenSetForScreens();

}  // namespace book
