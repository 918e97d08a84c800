// init, load and dump: the commands between a folder and an estimate book on
// a server; and a book's backup and restore, which are a dump into a dated
// folder and a load that replaces the whole book.
//
// Load reads a copy of the folder's data set taken between two changes, its
// log played over the copy (so that changes only the log holds are loaded
// too, and the folder itself is never written), opened for reading only. Dump builds the
// new folder's data set hidden beside its place, through the store as the
// program files estimates (so the files are exactly the program's own, the
// log closed cleanly), and flushes each file and the folder once at the end
// rather than once per estimate: until the folder is renamed into place
// nothing of it counts, so a dump cut short never looks whole.
#include "commands/commands.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "commands/command_outcome_internal.h"
#include "commands/reading_copy_internal.h"
#include "console/console.h"
#include "book/estimate_set.h"
#include "filing/filing.h"
#include "book/postgres/postgres_book.h"
#include "os/end_request.h"
#include "os/files.h"
#include "ratecard/card_file.h"
#include "ratecard/ratecard.h"
#include "store/store.h"
#include "store/store_hooks.h"

namespace commands {
namespace {

namespace fs = std::filesystem;
using estimate::EstimateRecord;

// The names a refused load lists; the rest are counted.
constexpr size_t kNamesListed = 20;

// Installs a file layer for as long as it lives.
class UsingLayer {
 public:
  explicit UsingLayer(store::FileLayer& layer) : previous_(&store::CurrentFileLayer()) { store::SetFileLayer(&layer); }
  ~UsingLayer() { store::SetFileLayer(previous_ == &store::SystemFileLayer() ? nullptr : previous_); }
  UsingLayer(const UsingLayer&) = delete;
  UsingLayer& operator=(const UsingLayer&) = delete;

 private:
  store::FileLayer* previous_;
};

int FlushFile(const char* name) {
  int fd = open(name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno;
  int error = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return error;
}

std::string Shown(const std::string& cp437) { return "'" + console::MessageText(console::Cp437ToUtf8(cp437), 100) + "'"; }

// A reason and what was not done ("nothing was written"): after a
// sentence as a sentence of its own, else after a semicolon.
std::string Ended(const std::string& why, const std::string& nothing) {
  if (why.empty() || why.back() != '.') return why + "; " + nothing + ".";
  std::string sentence = nothing;
  sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
  return why + " " + sentence + ".";
}

// What a refused take of the folder's data set says; `nothing` ends it
// ("nothing was loaded").
CommandOutcome SetRefusal(const book::TakenSet& taken, const std::string& nothing) {
  switch (taken.state) {
    case TakenSet::State::InUse: return Failed(kExitInUse, StoreMessage(taken.message));
    case TakenSet::State::Damaged:
      return Failed(kExitFailed, "The estimate data set is not consistent: " + StoreMessage(taken.message) +
                                     ". 'cinquote repair' mends it; " + nothing + ".");
    default: return Failed(kExitFailed, Ended(StoreMessage(taken.message), nothing));
  }
}

// The folder of the current directory, taken to be read into a book: its
// data set copied between two changes into a private folder (as a command
// reading beside the screens copies it; under the data set's lock shared
// when no copy of the program holds it), the copy checked, and its log,
// when it holds changes, played over the copy there, never in the folder
// itself; a log that cannot be played whole turns the folder away. The rate
// card is read as the program reads it, and one it cannot use turns the
// folder away too. The commands then work in the copy, opened for reading,
// until the copy goes with `taken`.
struct FolderToRead {
  bool estimates = false;  // it has a data set
  std::optional<std::string> card;
  ReadingCopy copy;
};
bool TakeFolderToRead(const std::string& folder, const std::string& nothing, FolderToRead& taken,
                      CommandOutcome& refusal) {
  auto refuse = [&refusal](CommandOutcome outcome) {
    book::CloseTakenSet();
    refusal = std::move(outcome);
    return false;
  };
  book::TakenSet before = book::RefusalBeforeTaking();
  if (before.state != TakenSet::State::Consistent && before.state != TakenSet::State::Missing)
    return refuse(SetRefusal(before, nothing));
  taken.estimates = before.state == TakenSet::State::Consistent;
  if (taken.estimates) {
    bool inUse = false, busy = false;
    std::string why = book::LockEstimateSet(SetAccess::Shared, inUse);
    if (why.empty() || inUse) why = taken.copy.Take(true, busy);
    book::CloseTakenSet();
    if (!why.empty()) return refuse(Failed(busy ? kExitInUse : kExitFailed, Ended(why, nothing)));
    // In the copy now: checked as it stands, then its log played there.
    book::TakenSet set = book::TakeEstimateSet(SetAccess::Shared, false, false);
    if (set.state != TakenSet::State::Consistent) return refuse(SetRefusal(set, nothing));
    if (set.logLost)
      return refuse(Failed(kExitFailed, Ended("The estimate data set's log cannot be played whole: " + set.logNotice +
                                                  "; 'cinquote repair' keeps it aside and writes what it can into "
                                                  "the files.",
                                              nothing)));
    if (set.logWaiting > 0) {
      book::CloseTakenSet();
      set = book::TakeEstimateSet(SetAccess::Exclusive, false, false);
      if (set.state != TakenSet::State::Consistent) return refuse(SetRefusal(set, nothing));
      book::CloseTakenSet();
      set = book::TakeEstimateSet(SetAccess::Shared, false, false);
      if (set.state != TakenSet::State::Consistent) return refuse(SetRefusal(set, nothing));
    }
    if (std::string unopened = book::OpenTakenSet(SetAccess::Shared); !unopened.empty()) {
      TakenSet refused;
      refused.state = TakenSet::State::Refused;
      refused.message = unopened;
      return refuse(SetRefusal(refused, nothing));
    }
  }
  std::string bytes;
  if (int error = ratecard::ReadRateFileBytes(bytes); error == 0) {
    ratecard::RateCard read;
    if (std::string why = ratecard::ReadCardBytes(bytes, read); !why.empty())
      return refuse(
          Failed(kExitFailed, Ended(std::string("The rate card ") + ratecard::kRateFile + " cannot be used: " + why, nothing)));
    taken.card = bytes;
  } else if (error != ENOENT) {
    return refuse(Failed(kExitFailed, std::string("Cannot read ") + ratecard::kRateFile + ": " + std::strerror(error) +
                                          "; " + nothing + "."));
  }
  if (!taken.estimates && !taken.card)
    return refuse(Failed(kExitFailed, "There are no estimates and no rate card in " + console::MessageText(folder) +
                                          "; " + nothing + "."));
  return true;
}

// The next estimate of the taken folder, in name order.
bool NextInFolder(const FolderToRead& taken, EstimateRecord& record) {
  if (!taken.estimates) return false;
  store::Key key;
  store::TANext(book::TakenDataSet(), &record, key);
  return store::StoreOK() == 1;
}

// Writes the book into the empty folder `partial` as the folder's files
// (ESTIMATE.DAT, ESTIMATE.IDX closed cleanly, CQ-RATES.DAT), each record
// and the card byte for byte, then flushes each file and the folder once:
// until the folder gets its name nothing of it counts. "" or why not.
std::string DumpInto(const std::string& conninfo, const std::string& partial, book::PostgresBookRead& read) {
  InFolder in(partial);
  if (in.error() != 0) return "Cannot work in " + partial + ": " + std::strerror(in.error());
  {
    // Every file is flushed once it is written whole.
    const std::unique_ptr<store::FileLayer> layer = store::NewUnflushedLayer(store::SystemFileLayer());
    UsingLayer using_(*layer);
    store::DataSet set{};
    store::TACreate(set, book::kDataFileName, estimate::kRecordSize, book::kIndexFileName,
                    estimate::kProjectNameLength);
    if (store::StoreOK() == 0) return std::string("Cannot make ") + book::kDataFileName;
    read = book::ReadPostgresBook(conninfo, [&set](const EstimateRecord& record) {
      store::Key key;
      book::EstimateKey(reinterpret_cast<const uint8_t*>(&record), key);
      store::TAInsert(set, &record, key);
      return true;
    });
    store::TAClose(set);
  }
  if (!read.done) return read.error;
  if (read.card) {
    if (int error = ratecard::ReplaceRateFileBytes(*read.card); error != 0)
      return std::string("Cannot write ") + ratecard::kRateFile + ": " + std::strerror(error);
  }
  for (const char* name : {book::kDataFileName, book::kIndexFileName, book::kLogFileName, ratecard::kRateFile}) {
    if (access(name, F_OK) != 0) continue;
    if (int error = FlushFile(name); error != 0) return std::string("Cannot flush ") + name + ": " + std::strerror(error);
  }
  if (int error = os::FlushFolder("."); error != 0) return std::string("Cannot flush the folder: ") + std::strerror(error);
  return "";
}

// "8 estimates and the rate card", "1 estimate (no rate card)".
std::string WhatWasRead(const book::PostgresBookRead& read) {
  return Counted(read.estimates, "estimate") + (read.card ? " and the rate card" : " (no rate card)");
}

// What a load came to; `from` the folder it was loaded from.
CommandOutcome LoadOutcome(const book::PostgresBookLoad& load, bool card, const std::string& from) {
  CommandOutcome outcome;
  switch (load.state) {
    case book::PostgresBookLoad::State::Loaded:
      outcome.output = "loaded " + Counted(load.loaded, "estimate") + (card ? " and the rate card" : "") + " from " +
                       from + " into the book\n";
      outcome.made = true;
      return outcome;
    case book::PostgresBookLoad::State::NamesTaken: {
      outcome.exitCode = kExitFailed;
      outcome.errors.push_back(Counted(static_cast<int>(load.taken.size()), "name") +
                               (load.taken.size() == 1 ? " is" : " are") + " in the book already; nothing was loaded:");
      for (size_t i = 0; i < load.taken.size() && i < kNamesListed; ++i) outcome.errors.push_back("  " + Shown(load.taken[i]));
      if (load.taken.size() > kNamesListed)
        outcome.errors.push_back("  and " + std::to_string(load.taken.size() - kNamesListed) + " more");
      return outcome;
    }
    case book::PostgresBookLoad::State::CardTaken:
      return Failed(kExitFailed, "The book has a rate card already, and it is not the folder's; nothing was loaded.");
    case book::PostgresBookLoad::State::Failed: break;
  }
  return Failed(kExitFailed, load.error);
}

}  // namespace

CommandOutcome InitBookCommand(const std::string& conninfo, const std::string& roles) {
  book::PostgresBookInit init = book::InitPostgresBook(conninfo, roles);
  if (!init.done) return WithWarnings(Failed(kExitFailed, init.error), init.warnings);
  CommandOutcome outcome;
  for (const std::string& line : init.said) outcome.output += line + "\n";
  for (const std::string& statement : init.statementsToRun) outcome.output += "  " + statement + "\n";
  return WithWarnings(outcome, init.warnings);
}

CommandOutcome LoadBookCommand(const std::string& conninfo, const std::string& folder) {
  InFolder in(folder);
  if (in.error() != 0)
    return Failed(kExitFailed, "Cannot work in " + folder + ": " + std::strerror(in.error()) + "; nothing was loaded.");
  const std::string from = Absolute(".");
  FolderToRead taken;
  CommandOutcome refusal;
  if (!TakeFolderToRead(folder, "nothing was loaded", taken, refusal)) return refusal;
  const std::optional<std::string>& card = taken.card;
  auto next = [&taken](EstimateRecord& record) { return NextInFolder(taken, record); };
  book::PostgresBookLoad load = book::LoadPostgresBook(conninfo, next, card);
  book::CloseTakenSet();
  return WithWarnings(LoadOutcome(load, card.has_value(), from), load.warnings);
}

CommandOutcome DumpBookCommand(const std::string& conninfo, const std::string& folder) {
  std::string target = folder;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  struct stat st {};
  if (lstat(target.c_str(), &st) == 0)
    return Failed(kExitFailed, folder + " is there already: the book is dumped into a new folder; nothing was written.");
  const fs::path place(target);
  const std::string parent = place.has_parent_path() ? place.parent_path().string() : ".";
  std::string partial = parent + "/." + place.filename().string() + ".partial-XXXXXX";
  if (mkdtemp(partial.data()) == nullptr)
    return Failed(kExitFailed, "Cannot make a folder in " + parent + ": " + std::strerror(errno) + "; nothing was written.");
  os::RemovedIfEnded removedIfEnded(partial);
  auto fail = [&](const std::string& why) {
    RemovePartial(partial);
    return Failed(kExitFailed, Ended(why, "nothing was written"));
  };
  book::PostgresBookRead read;
  try {
    if (std::string why = DumpInto(conninfo, partial, read); !why.empty()) return fail(why);
  } catch (const store::StoreStopped&) {
    RemovePartial(partial);
    throw;
  }
  if (renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
    return fail("Cannot make " + folder + ": " + std::strerror(errno));
  removedIfEnded.Keep();
  if (int error = os::FlushFolder(parent); error != 0)
    return Failed(kExitFailed, "The dump " + folder + " is made, but its folder cannot be flushed: " +
                                   std::strerror(error) + ".");
  CommandOutcome outcome;
  outcome.output = "dumped " + WhatWasRead(read) + " to " + Absolute(target) + "\n";
  outcome.made = true;
  return WithWarnings(outcome, read.warnings);
}

CommandOutcome BackupBookCommand(const std::string& conninfo, const std::string& folder, const os::LocalTime& now) {
  PartialBackup backup;
  if (std::string why = backup.Start(folder, now); !why.empty()) return Failed(kExitFailed, why);
  book::PostgresBookRead read;
  if (std::string why = DumpInto(conninfo, backup.path(), read); !why.empty())
    return Failed(kExitFailed, Ended(why, "nothing was backed up"));
  std::string target;
  bool made = false;
  if (std::string why = backup.Finish(target, made); !why.empty()) return Failed(kExitFailed, why);
  CommandOutcome outcome;
  outcome.output = "backed up " + Counted(read.estimates, "estimate") + (read.card ? "" : " (no rate card)") + " to " +
                   console::MessageText(Absolute(target), 200) + "\n";
  outcome.made = true;
  return WithWarnings(outcome, read.warnings);
}

CommandOutcome RestoreBookCommand(const std::string& conninfo, const std::string& backup) {
  InFolder in(backup);
  if (in.error() != 0)
    return Failed(kExitFailed, "Cannot work in " + NamedFile(backup) + ": " + std::strerror(in.error()) +
                                   "; nothing was restored.");
  const std::string from = console::MessageText(Absolute("."), 200);
  FolderToRead taken;
  CommandOutcome refusal;
  if (!TakeFolderToRead(backup, "nothing was restored", taken, refusal)) return refusal;
  if (!taken.estimates) {
    book::CloseTakenSet();
    return Failed(kExitFailed, from + " holds no estimate data set, so it is not a backup; nothing was restored.");
  }
  book::PostgresBookRestore restore = book::RestorePostgresBook(
      conninfo, [&taken](EstimateRecord& record) { return NextInFolder(taken, record); }, taken.card);
  book::CloseTakenSet();
  if (!restore.done) return WithWarnings(Failed(kExitFailed, restore.error), restore.warnings);
  CommandOutcome outcome;
  outcome.output = "restoring " + from + " into the book " + restore.where + " replaces its " +
                   Counted(restore.replaced, "estimate") + (restore.cardThere && taken.card ? " and its rate card" : "") +
                   "\n";
  if (!restore.gone.empty()) {
    const int gone = static_cast<int>(restore.gone.size());
    outcome.output += "  " + Counted(gone, "estimate") + (gone == 1 ? " that the backup lacks is" : " that the backup lacks are") +
                      " taken out of the book:\n";
    for (size_t i = 0; i < restore.gone.size() && i < kNamesListed; ++i)
      outcome.output += "    " + Shown(restore.gone[i]) + "\n";
    if (restore.gone.size() > kNamesListed)
      outcome.output += "    and " + std::to_string(restore.gone.size() - kNamesListed) + " more\n";
  }
  outcome.output += "restored " + Counted(restore.restored, "estimate") +
                    (taken.card ? " and the rate card" : " (the backup has no rate card: the book's is kept)") +
                    " into the book\n";
  outcome.made = true;
  return WithWarnings(outcome, restore.warnings);
}

}  // namespace commands
