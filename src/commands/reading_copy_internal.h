// Inside the commands: the data set copied as it stands between two
// changes, for the commands that only read it (check, export, backup), so
// that they work while a copy of the program runs its screens.
//
// The screens hold the data set alone (its lock, on ESTIMATE.DAT) for the
// whole run, and every change of its files is made under the data file's
// change lock, held alone (the store takes it for each change, for the
// replay of a log, for a repair). A reader takes the change lock shared,
// copies the data file, the index and the log, and lets it go: the copy is
// the files between two changes, and with the copy's log played over it
// every change is either wholly in it or wholly out. A change waits only for
// the copies under way when it came (it marks that it waits, and no reader
// starts a copy while it does), for a bounded time (book/estimate_set.h);
// the reader never holds the data set's own lock, so the screens can start
// while it reads.
#pragma once

#include <string>

#include "os/end_request.h"

namespace commands {

// How long a reader waits for a change in progress (a repair can take a
// while) before it gives up, busy.
constexpr int kChangeWaitSeconds = 30;

// Copies ESTIMATE.DAT, ESTIMATE.IDX, ESTIMATE.WAL when there is one and
// CQ-RATES.DAT when there is one and `withCard`, from the current folder
// into `folder` (which exists and holds none of them), between two changes;
// each copy flushed when `flushed`. Gives "" or why not (a sentence); `busy`
// when the change lock could not be had within kChangeWaitSeconds.
std::string CopyBetweenChanges(const std::string& folder, bool withCard, bool flushed, bool& busy);

// Works in another folder while it lives: enters it, and goes back to the
// folder it came from when it goes.
class InFolder {
 public:
  explicit InFolder(const std::string& folder);
  ~InFolder();
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;
  bool entered() const { return entered_; }
  // The errno of the failed entry; 0 once entered.
  int error() const { return error_; }

 private:
  int back_ = -1;
  bool entered_ = false;
  int error_ = 0;
};

// A private copy of the data set between two changes, in a new folder under
// the temporary folder, removed when it goes, or when a signal ends the
// command (os/end_request.h). While it lives the commands work in it as the
// current folder (Take enters it); a CQSTORE.ERR written there by a fatal
// stop is brought back to the data folder.
class ReadingCopy {
 public:
  ReadingCopy() = default;
  ~ReadingCopy();
  ReadingCopy(const ReadingCopy&) = delete;
  ReadingCopy& operator=(const ReadingCopy&) = delete;
  // "" or why not; `busy` as CopyBetweenChanges.
  std::string Take(bool withCard, bool& busy);

 private:
  std::string folder_;
  int back_ = -1;  // the data folder
  os::RemovedIfEnded removedIfEnded_;
};

}  // namespace commands
