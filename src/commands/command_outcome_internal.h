// Inside the commands: the outcomes they share.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/reading_copy_internal.h"
#include "console/console.h"
#include "estimate/record.h"
#include "book/book.h"
#include "book/estimate_set.h"
#include "filing/filing.h"
#include "os/clock.h"
#include "os/end_request.h"

namespace commands {

using book::SetAccess;
using book::TakenSet;

// A message of the estimate set or the store for standard output or error:
// code page 437, a damaged key's bytes among its words, so each byte its
// glyph and a control code escaped (console::Cp437MessageText), whole.
inline std::string StoreMessage(const std::string& cp437) { return console::Cp437MessageText(cp437, 1000); }

inline CommandOutcome Failed(int exitCode, std::string line) {
  CommandOutcome outcome;
  outcome.exitCode = exitCode;
  outcome.errors.push_back(std::move(line));
  return outcome;
}

// The outcome, with what the book's server warned of as the command ran on
// it (a line each, for standard error).
inline CommandOutcome WithWarnings(CommandOutcome outcome, const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) outcome.errors.push_back("the book's server warns: " + warning);
  return outcome;
}

// "1 estimate", "2 estimates".
inline std::string Counted(int n, const std::string& thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

// How much of the data set a command reads, which says how it is taken.
// Every estimate (export, report, backup): checked whole beside the reading,
// which costs about as much. One (quote, copy): taken as the screens' start
// takes it, not checked after a clean close (the lock, the refusals before
// it and the store's open are as ever), and after a run that did not close
// checked in what the log changed (TakeEstimateSet's trustCleanClose).
enum class Reads { EveryEstimate, OneEstimate };

// Takes the data set for a command that needs it consistent; false with the
// outcome that turns the command away (the lock is then given back). On a
// book on a server (book::BookInstalled) nothing is taken: the book must
// answer, and for a change (Exclusive) let this operator file estimates.
bool TakeConsistentSet(SetAccess access, TakenSet& taken, CommandOutcome& refusal,
                       Reads reads = Reads::EveryEstimate);
// True for a set taken consistent (or, taken for one estimate, closed
// cleanly and taken unchecked); else false with the outcome that turns the
// command away (nothing is given back).
bool ConsistentOrRefused(const TakenSet& taken, CommandOutcome& refusal);
// A reader (export, backup) turns away a data set whose log held changes
// that could not be played: what it would give out would lack them. True
// with the outcome that says so.
bool RefusedForReaders(const TakenSet& taken, CommandOutcome& refusal);
// The data set checked and opened for reading: in place, its lock held
// shared until it is closed, when no copy of the program holds it for its
// screens or a change and its files alone hold every change; else as `copy`
// takes it between two changes (the commands then work in the copy's
// folder, until it goes), its log played over it. False with the refusal
// (nothing held). `estimates`, when given, gets how many the check counted
// (0 on a book on a server).
bool OpenEstimatesToRead(ReadingCopy& copy, CommandOutcome& refusal, int32_t* estimates = nullptr,
                         Reads reads = Reads::EveryEstimate);
// Opens the set that TakeConsistentSet took for the record calls below: ""
// or why not. A book on a server has nothing to open.
std::string OpenTakenEstimates(SetAccess access);
// Every filed estimate of the opened set in name order, handed to `each`.
// This and the two below are the only calls by which the commands read and
// file estimates. On a book on a server the walk is one moment of the book.
void ForEachFiledEstimate(const std::function<void(const estimate::EstimateRecord&)>& each);
// The estimate filed under exactly this key, of the opened set; false when
// none is.
bool ReadFiledEstimate(const std::string& key, estimate::EstimateRecord& e);
// Files the estimate under its project name in the set opened alone; false
// when that name is filed already (nothing was written).
bool FileNewEstimate(const estimate::EstimateRecord& e);

// A book on a server that fails a command midway (its connection lost, a
// change its role may not make): thrown by the three calls above, and made
// the command's outcome by RunOnBook (book_commands.h). The folder's data
// set never throws it.
struct BookFailure {
  std::string why;  // UTF-8, sentences
};

// Whether the installed book on a server answers and, for a `change` of
// `part`, lets this operator make it; false with the refusal.
bool BookAnswers(book::BookPart part, bool change, CommandOutcome& refusal);

// How a message names the rate card: "The rate card CQ-RATES.DAT", or on a
// book on a server "The book's rate card".
std::string RateCardNamed();

// Backups (backup_command.cpp), of a folder or of a book on a server: the
// new folder's name (cinquote-YYYYMMDD-HHMMSS), the folders above it made,
// and hidden folders of backups cut short removed. A backup being made is
// a hidden folder of kPartialPrefix, locked by the backup that makes it for
// as long as it works in it.
constexpr const char* kPartialPrefix = ".partial-";
std::string BackupName(const os::LocalTime& now);
// Makes `folder` and the folders above it that are missing, each flushed
// into its parent; `made`, when given, gets those it made, outermost first.
// 0 or the errno of the step that failed.
int MakeFolderDurably(const std::string& folder, std::vector<std::string>* made = nullptr);
void RemoveCutBackups(const std::string& folder);
void RemovePartial(const std::string& partial);

// A backup being made: `folder` made durably, backups cut short there
// removed, and a hidden folder of its own made and locked, which is removed
// when it goes (or when a signal ends the command) unless Finish gave it its
// name; so are the folders Start made for it, when nothing else has come
// into them meanwhile.
class PartialBackup {
 public:
  PartialBackup() = default;
  ~PartialBackup();
  PartialBackup(const PartialBackup&) = delete;
  PartialBackup& operator=(const PartialBackup&) = delete;
  // "" or why not, a sentence ending in "nothing was backed up.".
  std::string Start(const std::string& folder, const os::LocalTime& now);
  const std::string& path() const { return partial_; }
  // Flushes the hidden folder, renames it to the backup's name (a suffix
  // -2, -3, ... after a backup made in the same second) and flushes the
  // folder it is in; `target` is the name it got. "" or why not; with
  // `made` the backup is in place and only the last flush failed.
  std::string Finish(std::string& target, bool& made);

 private:
  std::string folder_, name_, partial_;
  std::vector<std::string> madeFolders_;  // by Start, outermost first
  int lock_ = -1;
  bool named_ = false;
  os::RemovedIfEnded removedIfEnded_;  // the hidden folder, until it has its name
};
// The path made absolute, for a message (as it is when that fails).
std::string Absolute(const std::string& path);

// A file the user named, for a message: escaped as console::MessageText
// does, and a relative path followed by the folder it is taken from
// ("rates.csv (in /home/ann/quotes)"), since with -C that is not where the
// user stands.
std::string NamedFile(const std::string& path);

}  // namespace commands
