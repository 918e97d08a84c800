// The book the program works on, and the working estimate's calls on it.
#include "book/book.h"

#include <memory>
#include <string>

#include "ratecard/card_source.h"

namespace book {
namespace {

using estimate::Working;

// The estimate this operator last saw (read, stepped to, revised): a revision
// or a deletion of it hands its version back.
struct LastSeen {
  std::string name;
  Version version;
};

struct BookState {
  std::unique_ptr<Book> Folder;  // made at first use
  Book* Installed = nullptr;
  LastSeen Seen;
  Version CardVersion;           // of the rate card as last read
};

BookState Books;

// An estimate read into the working estimate is the one last seen.
BookResult Seen(BookResult result, const Version& version) {
  if (result.Done()) Books.Seen = {Working.Estimate.ProjectName.str(), version};
  return result;
}

int CardAnswer(const BookResult& result, std::string& why) {
  if (result.error != 0) return result.error;
  why = result.reason;
  switch (result.status) {
    case BookStatus::Changed: return ratecard::kCardChanged;
    case BookStatus::Unreachable: return result.unsure ? ratecard::kCardUnsure : ratecard::kCardUnreachable;
    default: return ratecard::kCardRefused;
  }
}

// The rate card's screens read and write the card through the current book.
int ReadCardThroughBook(std::string& bytes, std::string& why) {
  BookResult result = CurrentBook().ReadRateCard(bytes, Books.CardVersion);
  if (result.Done()) return 0;
  if (result.status == BookStatus::NotFound) return ENOENT;
  return CardAnswer(result, why);
}

int WriteCardThroughBook(std::string_view bytes, std::string& why) {
  BookResult result = CurrentBook().WriteRateCard(bytes, Books.CardVersion);
  if (result.Done()) return 0;
  return CardAnswer(result, why);
}

int MayWriteCardThroughBook(std::string& why) {
  BookResult result = CurrentBook().MayChange(BookPart::RateCard);
  if (result.Done()) return 0;
  return CardAnswer(result, why);
}

}  // namespace

std::string KeyOf(std::string_view name) { return std::string(name.substr(0, estimate::kProjectNameLength)); }

Book& CurrentBook() {
  if (Books.Installed != nullptr) return *Books.Installed;
  if (!Books.Folder) Books.Folder = NewFolderBook();
  return *Books.Folder;
}

void InstallBook(Book* book) {
  Books.Installed = book;
  Books.Seen = LastSeen{};
  Books.CardVersion = Version{};
}

bool BookInstalled() { return Books.Installed != nullptr; }

void ResetBookState() {
  Books.Seen = LastSeen{};
  Books.CardVersion = Version{};
  ratecard::InstallCardSource({&ReadCardThroughBook, &WriteCardThroughBook, &MayWriteCardThroughBook,
                               Books.Installed != nullptr ? "The book's rate card" : nullptr});
}

BookResult InsertWorkingEstimate() { return CurrentBook().File(Working.Estimate); }

BookResult ReadEstimate(const std::string& name) {
  Version version;
  return Seen(CurrentBook().Find(name, Working.Estimate, version), version);
}

BookResult UpdateEstimate(const std::string& name) {
  // The record carries its name: the key of the estimate rewritten.
  if (name != Working.Estimate.ProjectName.str()) return {BookStatus::NotFound, "", 0};
  Version version = KeyOf(name) == Books.Seen.name ? Books.Seen.version : Version{};
  BookResult result = CurrentBook().Replace(Working.Estimate, version);
  if (result.Done()) Books.Seen = {KeyOf(name), version};
  return result;
}

BookResult DeleteEstimateRecord(const std::string& name) {
  const bool seen = KeyOf(name) == Books.Seen.name;
  BookResult result = CurrentBook().Delete(name, seen ? Books.Seen.version : Version{});
  if (result.Done() && seen) Books.Seen = LastSeen{};
  return result;
}

BookResult ReadNextEstimate() {
  Version version;
  return Seen(CurrentBook().Next(Working.Estimate, version), version);
}

BookResult ReadPreviousEstimate() {
  Version version;
  return Seen(CurrentBook().Previous(Working.Estimate, version), version);
}

void RewindEstimates() { CurrentBook().Rewind(); }

}  // namespace book
