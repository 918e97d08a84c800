// The folder's estimate data set (ESTIMATE.DAT and ESTIMATE.IDX in the
// current directory): taking it with its lock, checked and if need be
// repaired, and opening it for the store's record calls. The folder book
// (book.h) and the commands that work on the files themselves (check,
// repair, backup) use it; everything else reaches the estimates through the
// book.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "book/book.h"
#include "store/store.h"

namespace book {

constexpr const char* kDataFileName = "ESTIMATE.DAT";
constexpr const char* kIndexFileName = "ESTIMATE.IDX";
// The store's write-ahead log beside the data file.
constexpr const char* kLogFileName = "ESTIMATE.WAL";

// A restore's copies of a backup's files beside the data set, and the
// marker that decides it: put in place of ESTIMATE.DAT, ESTIMATE.IDX and
// CQ-RATES.DAT as one step whatever cuts it (store.h, replacing a data
// set). A restore decided and cut short is finished by the next run that
// takes the data set (RefusalBeforeTaking, LockEstimateSet), before it
// reads a byte of it.
constexpr const char* kRestoreData = ".restore.DAT";
constexpr const char* kRestoreIndex = ".restore.IDX";
constexpr const char* kRestoreCard = ".restore.RATES";
constexpr const char* kRestoreSettings = ".restore.SETTINGS";
constexpr const char* kRestoreMarker = ".restore.READY";
// The office's settings beside the data set, which a restore puts back with
// it (the printing layer reads and writes them).
constexpr const char* kSettingsFileName = "CQ-SETTINGS.TXT";

// How long a change of the data set waits for commands that read it beside
// the screens (a check, an export, a report, a quote or a backup copying
// its files) to end, the line under the title saying so, before it is
// turned away saying why; a request to end the program (SIGTERM) ends the
// wait at once. The start waits as long for such commands holding the set.
constexpr int kReadersWaitSeconds = 60;
// The same in milliseconds, for this run (tests make it short).
void SetReadersWait(int64_t milliseconds);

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
// repaired only when `repair`. With `trustCleanClose` (the screens' start,
// and the commands that read or file one estimate) it is not checked at all
// when the store says the last run closed it cleanly, and after a run that
// did not close only what the log changed since such a close is read
// (store::CheckScope::WhatTheLogTouched); without it (the check, the repair,
// the commands that read every estimate) the whole set is checked. Taken
// alone, commands still copying its files (beside the run that held it
// before) are waited for first as a change waits for them (InUse past that);
// taken alone and consistent, its log has been played into both files. Once
// taken, the lock is held (a refusal after it included) until CloseTakenSet
// or ResetFolderSetState; InUse and Missing leave none.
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
// A restore decided and cut short is finished first (InUse when another
// copy holds the set meanwhile, Refused when it cannot be finished).
TakenSet RefusalBeforeTaking();
// Only the lock, for work beside the data set (the rate card): "" when it
// is held, or when there is no ESTIMATE.DAT to hold it on (then no copy of
// the program works in the folder); else why not, `inUse` when another copy
// holds it.
std::string LockEstimateSet(SetAccess access, bool& inUse);
// Puts the restore's copies (kRestoreData, ...) in place of the data set's
// files, the data set's lock held alone by the caller where there is a data
// file: the copy of the data file locked as the data set before it takes
// the name, commands copying either data file waited for (as a change
// waits), `deciding` called, the restore decided (the marker made), then
// finished; from then on the lock held is the restored data file's. "" when
// in place, `keptLog` naming where the log of the replaced files was set
// aside ("" when there was none); else why not, a sentence, with `decided`
// when the restore is decided all the same and the next run finishes it,
// and `inUse` when another copy of the program holds the copy.
std::string PutRestoreInPlace(const std::function<void()>& deciding, bool& decided, std::string& keptLog,
                              bool& inUse);

// Opens the taken set for the record calls below (for reading only when
// shared); "" or why it cannot be opened. Nothing when already open.
std::string OpenTakenSet(SetAccess access);

// The taken set as the store's data set, for the record calls (open once
// OpenTakenSet has opened it).
store::DataSet& TakenDataSet();
bool TakenSetOpen();
// Before a change of the taken set: commands copying its files (beside the
// screens) are waited for as kReadersWaitSeconds says, and none starts
// another copy until LetReadersCopy. "" when the change may go ahead; else
// why not, a sentence for the screen or the command.
std::string WaitForReadersToCopy();
void LetReadersCopy();
// Closes the taken set (nothing when it was not opened) and gives its lock
// back. A close writes the files under their change lock, and commands
// copying them are waited for as a change waits; past that, or once the
// program is told to end, the set is left as a kill leaves it (its log
// holds every change, which the next start plays).
void CloseTakenSet();
// Opens the set for the screens at start-up: taken alone, made in an empty
// folder, repaired when needed (the notice given back), or refused with the
// reason.
BookOpening OpenTakenSetForScreens();

}  // namespace book
