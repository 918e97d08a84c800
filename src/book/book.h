// The estimate book: where the filed estimates and the rate card are kept.
// Every screen of filing reaches them through this one interface, so that
// the same screens work on the folder's data set (ESTIMATE.DAT,
// ESTIMATE.IDX and CQ-RATES.DAT, one copy of the program at a time) and on
// a book shared by many operators.
//
// A book keeps a position in name order, as the data set's index does: a
// find puts it at the estimate found, each step moves it one estimate on or
// back, a step past an end leaves no position (the next step then starts
// again at the other end), and Rewind drops it. Names are compared as the
// data set compares them: byte by byte, as code page 437 bytes.
//
// Each estimate read comes with its version; Replace and Delete take it
// back, so that a book shared by several operators can refuse a change to
// an estimate that someone else revised or deleted since it was read
// (Changed) instead of overwriting it. The folder's data set lets one copy
// of the program in, so its versions are all the same and it never gives
// Changed or ReadOnly; it gives Unreachable only for a change that waited
// too long for a command copying its files (estimate_set.h). A book on a
// server (postgres_book.h) gives all of them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "estimate/record.h"

namespace book {

enum class BookStatus : uint8_t {
  Done,         // found, filed, replaced, deleted, stepped, read, written
  NotFound,     // no estimate under that name (or none any more); a step past an end
  NameTaken,    // a new estimate's name is already filed; nothing was written
  Changed,      // revised or deleted by someone else since it was read; nothing was written
  ReadOnly,     // this operator may read the book but not make this change
  Unreachable,  // the book cannot be reached now; nothing is known to have changed unless `reason` says so
};

struct BookResult {
  BookStatus status = BookStatus::Done;
  // Changed, ReadOnly, Unreachable: what happened, as a sentence for the
  // screen in code page 437 ("Revised by ALICE at 14:02."). Never the
  // outcome ("nothing was changed"), which the screen says once. Done: what
  // the book's server warned of as it made the change, when it did ("" else).
  std::string reason;
  // The errno of a file the folder's data set could not read or write (the
  // rate card), for the screen's own words; 0 otherwise.
  int error = 0;
  // Unreachable after a change was sent: its answer never came (the
  // connection lost, or the server still at work on it), so it may have
  // been made. It is never sent again while it may still be made: the same
  // call again first settles it (done if it had been made).
  bool unsure = false;
  // ReadOnly: the book's server takes no changes at all just now (a standby),
  // rather than a right the operator lacks.
  bool serverReadOnly = false;
  bool Done() const { return status == BookStatus::Done; }
  explicit operator bool() const { return Done(); }
};

// The version of an estimate or of the rate card as it was read; 0 when
// not known (a deletion by name alone, which takes whatever is filed).
struct Version {
  // Read as not there (a rate card not made yet): a write then refuses to
  // replace one that another has made since.
  static constexpr int64_t kAbsent = -1;
  int64_t stamp = 0;
};

// The two parts of a book that an operator's role may be allowed to change.
enum class BookPart : uint8_t { Estimates, RateCard };

// Something the start of the screens tells the operator about the book as
// it was opened, before anything else.
struct BookNotice {
  enum class Kind : uint8_t {
    IndexRebuilt,  // the repair rebuilt the index: `estimates`, and `setAside` records kept in `setAsideFile`
    Log,           // about the log beside the data set (damaged, of other files, none made): `text`
  };
  Kind kind = Kind::Log;
  std::string text;  // Log: a sentence
  int32_t estimates = 0;
  int32_t setAside = 0;
  std::string setAsideFile;
};

// What opening a book for the screens came to. The screens show the
// notices, in order, and then end the program with the message when the
// book cannot be used.
struct BookOpening {
  enum class Kind : uint8_t {
    Opened,       // ready for the screens
    Refused,      // there, but not to be used now (in use, missing, damaged, not a book of this program)
    Unreachable,  // a book on a server that cannot be reached
  };
  Kind kind = Kind::Opened;
  std::string message;              // not Opened: why, one line (code page 437)
  std::vector<BookNotice> notices;  // what the opening mended or found on the way
  bool Opened() const { return kind == Kind::Opened; }
};

class Book {
 public:
  virtual ~Book() = default;

  // Opens the book as the screens' start does: what makes it unusable, and
  // what it mended on the way (an index rebuilt), it says; it shows nothing.
  virtual BookOpening OpenForScreens() = 0;
  // Closes it; nothing when it never opened. Safe from the store's stop hook.
  virtual void Close() = 0;

  // The estimate filed under exactly this name (cut to 80 characters).
  virtual BookResult Find(std::string_view name, estimate::EstimateRecord& record, Version& version) = 0;
  // The first estimate whose name is not less than `text` and contains it
  // (every name contains the empty text); `text` then holds that name.
  virtual BookResult FindPartial(std::string& text, estimate::EstimateRecord& record, Version& version) = 0;
  // One step in name order from the position.
  virtual BookResult Next(estimate::EstimateRecord& record, Version& version) = 0;
  virtual BookResult Previous(estimate::EstimateRecord& record, Version& version) = 0;
  // No position: the next step forward gives the first estimate, back the last.
  virtual void Rewind() = 0;
  // Up to `most` names onward from the position, as that many steps forward
  // would give them, the position moved the same way; fewer (none) at the end.
  virtual BookResult NextNames(int most, std::vector<std::string>& names) = 0;
  // Every estimate in name order, as one moment saw them, each to `each`
  // (the commands' reading of the whole book); no position after it. Done
  // once all were given, else why not (some may have been given by then).
  virtual BookResult Walk(const std::function<void(const estimate::EstimateRecord&)>& each) = 0;

  // Files a new estimate under its project name.
  virtual BookResult File(const estimate::EstimateRecord& record) = 0;
  // Rewrites the estimate filed under the record's project name, read as
  // `version`; `version` then holds the new one.
  virtual BookResult Replace(const estimate::EstimateRecord& record, Version& version) = 0;
  // Removes the estimate filed under the name (cut to 80 characters).
  virtual BookResult Delete(std::string_view name, const Version& version) = 0;

  // Whether this operator may change that part of the book: Done, or
  // ReadOnly (or Unreachable) with the reason. Asked before a screen lets
  // the operator type a change that could not be filed.
  virtual BookResult MayChange(BookPart part) = 0;

  // The rate card as the bytes of CQ-RATES.DAT; NotFound when there is none
  // (its version then kAbsent).
  virtual BookResult ReadRateCard(std::string& bytes, Version& version) = 0;
  // Replaces the rate card, read as `version` (0: whatever is there);
  // `version` then holds the new one.
  virtual BookResult WriteRateCard(std::string_view bytes, Version& version) = 0;
};

// The key an estimate is filed under, in every book: its name cut to 80
// characters.
std::string KeyOf(std::string_view name);

// The book the screens work on: the folder's data set unless another was
// installed.
Book& CurrentBook();
// Installs a book (nullptr: the folder's data set again); the caller keeps
// it alive while it is installed.
void InstallBook(Book* book);
// Whether a book other than the folder's data set is installed: the folder's
// files then hold no estimate and no rate card of this run.
bool BookInstalled();

// The folder's data set in the current directory as a book.
std::unique_ptr<Book> NewFolderBook();

// Forgets the versions read, and routes the rate card's reads and writes
// through the current book (part of ResetFilingState).
void ResetBookState();

// The current book with the working estimate as the record buffer, as the
// screens and the commands use it. The name and version of the estimate
// last read are kept, and a replace or a delete of that name hands the
// version back: a change is refused when someone else changed the estimate
// since this operator last saw it.
BookResult InsertWorkingEstimate();
BookResult ReadEstimate(const std::string& name);
BookResult UpdateEstimate(const std::string& name);
BookResult DeleteEstimateRecord(const std::string& name);
BookResult ReadNextEstimate();
BookResult ReadPreviousEstimate();
void RewindEstimates();

}  // namespace book
