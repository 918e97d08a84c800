#include "commands/reading_copy_internal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "book/estimate_set.h"
#include "book/progress.h"
#include "os/end_request.h"
#include "console/console.h"
#include "os/files.h"
#include "ratecard/ratecard.h"
#include "store/store.h"

namespace commands {
namespace {

constexpr const char* kReport = "CQSTORE.ERR";

int OpenToRead(const char* name) {
  int fd;
  do fd = open(name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// What stands under `name` in the current folder, into `folder`: a regular
// file copied, a folder made as a folder (so that a reader of the copy
// meets what a reader of the original would); nothing for a name where
// nothing, or a link, stands. Gives 0 or the errno.
// The bytes of the files copied, for the progress line.
struct CopyCount {
  book::ProgressLine& line;
  int64_t total = 0;
  int64_t before = 0;  // of the files copied whole
  std::function<void(int64_t)> Of() {
    return [this](int64_t copied) { line.Report(before + copied, total); };
  }
};

int64_t SizeOf(const char* name) {
  struct stat st {};
  return lstat(name, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;
}

int Mirror(const char* name, const std::string& folder, bool flushed, CopyCount& count) {
  int fd = OpenToRead(name);
  if (fd < 0) return errno == ENOENT || errno == ELOOP ? 0 : errno;
  struct stat st {};
  int error = fstat(fd, &st) != 0 ? errno : 0;
  if (error == 0) {
    const std::string to = folder + "/" + name;
    if (S_ISREG(st.st_mode)) error = os::CopyOpenFile(fd, to, flushed, count.Of());
    else if (S_ISDIR(st.st_mode) && mkdir(to.c_str(), 0755) != 0) error = errno;
    count.before += S_ISREG(st.st_mode) ? st.st_size : 0;
  }
  close(fd);
  return error;
}

std::string Copied(int data, const std::string& folder, bool withCard, bool flushed) {
  const std::string log = store::LogFileName(book::kDataFileName);
  const char* const others[] = {book::kIndexFileName, log.c_str(), withCard ? ratecard::kRateFile : nullptr};
  book::ProgressLine line("Copying the estimate data set");
  CopyCount count{line};
  struct stat st {};
  count.total = fstat(data, &st) == 0 ? st.st_size : 0;
  for (const char* name : others)
    if (name != nullptr) count.total += SizeOf(name);
  if (int error = os::CopyOpenFile(data, folder + "/" + book::kDataFileName, flushed, count.Of()); error != 0)
    return std::string("Cannot copy ") + book::kDataFileName + ": " + std::strerror(error) + ".";
  count.before = st.st_size;
  for (const char* name : others) {
    if (name == nullptr) continue;
    if (int error = Mirror(name, folder, flushed, count); error != 0)
      return std::string("Cannot copy ") + name + ": " + std::strerror(error) + ".";
  }
  return "";
}

}  // namespace

std::string CopyBetweenChanges(const std::string& folder, bool withCard, bool flushed, bool& busy) {
  busy = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kChangeWaitSeconds);
  for (;;) {
    int data = OpenToRead(book::kDataFileName);
    if (data < 0) return std::string("Cannot open ") + book::kDataFileName + ": " + std::strerror(errno) + ".";
    int error = os::LockChanges(data, os::ChangeLock::Shared);
    // A change that waits for the copies under way comes before another
    // copy: the mark is looked at once the lock is had, so that a change
    // that marked itself and then found the lock free is kept waiting at
    // most for the moment this reader holds it.
    if (error == 0 && os::Marked(data, os::Mark::ChangeWaiter)) {
      os::LockChanges(data, os::ChangeLock::Free);
      error = EAGAIN;
    }
    if (error == EAGAIN) {
      close(data);
      if (std::chrono::steady_clock::now() > deadline) {
        busy = true;
        return "The estimate data set is being changed by another copy of the program; try again later.";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    if (error != 0) {
      close(data);
      return std::string("Cannot read ") + book::kDataFileName + " between two changes: " + std::strerror(error) + ".";
    }
    // The file under the name must be the one locked: a restore may have
    // put another in its place meanwhile, whose changes take its own lock.
    struct stat held {}, named {};
    if (fstat(data, &held) != 0 || stat(book::kDataFileName, &named) != 0 || held.st_ino != named.st_ino ||
        held.st_dev != named.st_dev) {
      close(data);
      continue;
    }
    std::string why = Copied(data, folder, withCard, flushed);
    os::LockChanges(data, os::ChangeLock::Free);
    close(data);
    return why;
  }
}

InFolder::InFolder(const std::string& folder) {
  back_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  entered_ = back_ >= 0 && chdir(folder.c_str()) == 0;
  if (!entered_) error_ = errno;
}

InFolder::~InFolder() {
  if (back_ < 0) return;
  if (entered_ && fchdir(back_) != 0) {
    // Nothing sensible is left to do: the command ends here either way.
  }
  close(back_);
}

std::string ReadingCopy::Take(bool withCard, bool& busy) {
  busy = false;
  back_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (back_ < 0) return std::string("Cannot open the data folder: ") + std::strerror(errno) + ".";
  // Made by hand: the library's temporary folder throws where TMPDIR names
  // no folder, and a command says why it cannot work instead.
  const std::string scratch = os::TemporaryFolder();
  std::string pattern = scratch + "/cinquote-reading-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr)
    return "Cannot make a folder for a copy of the data set in " + console::MessageText(scratch, 200) +
           " (the temporary folder, TMPDIR): " + std::strerror(errno) + ".";
  folder_ = pattern;
  removedIfEnded_.Mark(folder_);
  std::string why = CopyBetweenChanges(folder_, withCard, false, busy);
  if (why.empty() && chdir(folder_.c_str()) != 0)
    why = std::string("Cannot enter ") + folder_ + ": " + std::strerror(errno) + ".";
  return why;
}

ReadingCopy::~ReadingCopy() {
  if (back_ < 0) return;
  if (fchdir(back_) == 0 && !folder_.empty()) {
    // A fatal stop while reading the copy wrote its report there.
    std::string report;
    if (os::ReadWholeFile(folder_ + "/" + kReport, report) == 0) os::ReplaceFile(kReport, "CQSTORE.TMP", report);
  }
  close(back_);
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  removedIfEnded_.Keep();
}

}  // namespace commands
