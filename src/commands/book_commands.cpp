// init, load and dump: the commands between a folder and an estimate book on
// a server.
//
// Load reads the folder's data set under its shared lock (so no copy of the
// program changes it meanwhile), opened for reading only. Dump builds the
// new folder's data set hidden beside its place, through the store as the
// program files estimates (so the files are exactly the program's own, the
// log closed cleanly), and flushes each file and the folder once at the end
// rather than once per estimate: until the folder is renamed into place
// nothing of it counts, so a dump cut short never looks whole.
#include "commands/book_commands.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "commands/command_outcome_internal.h"
#include "commands/reading_copy_internal.h"
#include "console/console.h"
#include "filing/estimate_set.h"
#include "filing/filing.h"
#include "filing/postgres_book.h"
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

std::string Absolute(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string text = real;
  free(real);
  return text;
}

std::string Shown(const std::string& cp437) { return "'" + console::Cp437ToUtf8(cp437) + "'"; }

// What a refused take of the folder's data set says.
CommandOutcome SetRefusal(const filing::TakenSet& taken) {
  switch (taken.state) {
    case TakenSet::State::InUse: return Failed(kExitInUse, taken.message);
    case TakenSet::State::Damaged:
      return Failed(kExitFailed, "The estimate data set is not consistent: " + taken.message +
                                     ". 'cinquote repair' mends it; nothing was loaded.");
    default: return Failed(kExitFailed, taken.message + " Nothing was loaded.");
  }
}

}  // namespace

CommandOutcome InitBookCommand(const std::string& conninfo) {
  filing::PostgresBookInit init = filing::InitPostgresBook(conninfo);
  if (!init.done) return Failed(kExitFailed, init.error);
  CommandOutcome outcome;
  for (const std::string& line : init.said) outcome.output += line + "\n";
  for (const std::string& statement : init.statementsToRun) outcome.output += "  " + statement + "\n";
  return outcome;
}

CommandOutcome LoadBookCommand(const std::string& conninfo, const std::string& folder) {
  InFolder in(folder);
  if (in.error() != 0)
    return Failed(kExitFailed, "Cannot work in " + folder + ": " + std::strerror(in.error()) + "; nothing was loaded.");
  filing::TakenSet taken = filing::TakeEstimateSet(SetAccess::Shared, false, false);
  const bool estimates = taken.state == TakenSet::State::Consistent;
  if (!estimates && taken.state != TakenSet::State::Missing) {
    filing::CloseTakenSet();
    return SetRefusal(taken);
  }
  if (estimates) {
    if (std::string why = filing::OpenTakenSet(SetAccess::Shared); !why.empty()) {
      filing::CloseTakenSet();
      return Failed(kExitFailed, why + " Nothing was loaded.");
    }
  }
  std::optional<std::string> card;
  std::string bytes;
  if (int error = ratecard::ReadRateFileBytes(bytes); error == 0) {
    card = bytes;
  } else if (error != ENOENT) {
    filing::CloseTakenSet();
    return Failed(kExitFailed, std::string("Cannot read ") + ratecard::kRateFile + ": " + std::strerror(error) +
                                   "; nothing was loaded.");
  }
  if (!estimates && !card) {
    filing::CloseTakenSet();
    return Failed(kExitFailed, "There are no estimates and no rate card in " + folder + "; nothing was loaded.");
  }
  auto next = [estimates](EstimateRecord& record) {
    if (!estimates) return false;
    store::Key key;
    store::TANext(filing::TakenDataSet(), &record, key);
    return store::StoreOK() == 1;
  };
  filing::PostgresBookLoad load = filing::LoadPostgresBook(conninfo, next, card);
  filing::CloseTakenSet();
  CommandOutcome outcome;
  switch (load.state) {
    case filing::PostgresBookLoad::State::Loaded:
      outcome.output = "loaded " + Counted(load.loaded, "estimate") + (card ? " and the rate card" : "") + " from " +
                       Absolute(".") + " into the book\n";
      return outcome;
    case filing::PostgresBookLoad::State::NamesTaken: {
      outcome.exitCode = kExitFailed;
      outcome.errors.push_back(Counted(static_cast<int>(load.taken.size()), "name") +
                               (load.taken.size() == 1 ? " is" : " are") + " in the book already; nothing was loaded:");
      for (size_t i = 0; i < load.taken.size() && i < kNamesListed; ++i) outcome.errors.push_back("  " + Shown(load.taken[i]));
      if (load.taken.size() > kNamesListed)
        outcome.errors.push_back("  and " + std::to_string(load.taken.size() - kNamesListed) + " more");
      return outcome;
    }
    case filing::PostgresBookLoad::State::CardTaken:
      return Failed(kExitFailed, "The book has a rate card already, and it is not the folder's; nothing was loaded.");
    case filing::PostgresBookLoad::State::Failed: break;
  }
  return Failed(kExitFailed, load.error);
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
  auto removePartial = [&partial] {
    std::error_code ignored;
    fs::remove_all(partial, ignored);
  };
  auto fail = [&](const std::string& why) {
    removePartial();
    return Failed(kExitFailed, why + "; nothing was written.");
  };

  filing::PostgresBookRead read;
  int writeError = 0;
  {
    InFolder in(partial);
    if (in.error() != 0) return fail("Cannot work in " + partial + ": " + std::strerror(in.error()));
    // Every file is flushed once it is written whole.
    const std::unique_ptr<store::FileLayer> layer = store::NewUnflushedLayer(store::SystemFileLayer());
    UsingLayer using_(*layer);
    store::DataSet set{};
    try {
      store::TACreate(set, filing::kDataFileName, estimate::kRecordSize, filing::kIndexFileName,
                      estimate::kProjectNameLength);
      if (store::StoreOK() == 0) return fail(std::string("Cannot make ") + filing::kDataFileName);
      read = filing::ReadPostgresBook(conninfo, [&set](const EstimateRecord& record) {
        store::Key key;
        filing::EstimateKey(reinterpret_cast<const uint8_t*>(&record), key);
        store::TAInsert(set, &record, key);
        return true;
      });
      store::TAClose(set);
    } catch (const store::StoreStopped&) {
      removePartial();
      throw;
    }
    if (!read.done) return fail(read.error);
    if (read.card) writeError = ratecard::ReplaceRateFileBytes(*read.card);
    if (writeError != 0) return fail(std::string("Cannot write ") + ratecard::kRateFile + ": " + std::strerror(writeError));
    for (const char* name : {filing::kDataFileName, filing::kIndexFileName, filing::kLogFileName, ratecard::kRateFile}) {
      if (access(name, F_OK) != 0) continue;
      if (int error = FlushFile(name); error != 0) return fail(std::string("Cannot flush ") + name + ": " + std::strerror(error));
    }
    if (int error = os::FlushFolder("."); error != 0) return fail(std::string("Cannot flush the folder: ") + std::strerror(error));
  }
  if (renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
    return fail("Cannot make " + folder + ": " + std::strerror(errno));
  if (int error = os::FlushFolder(parent); error != 0)
    return Failed(kExitFailed, "The dump " + folder + " is made, but its folder cannot be flushed: " +
                                   std::strerror(error) + ".");
  CommandOutcome outcome;
  outcome.output = "dumped " + Counted(read.estimates, "estimate") + (read.card ? " and the rate card" : " (no rate card)") +
                   " to " + Absolute(target) + "\n";
  return outcome;
}

}  // namespace commands
