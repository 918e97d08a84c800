// The book the program works on, and the working estimate's calls on it.
#include "filing/book.h"

#include <memory>
#include <string>

#include "filing/filing.h"
#include "ratecard/card_source.h"

namespace filing {
namespace {

using estimate::Working;

struct BookState {
  std::unique_ptr<Book> Folder;  // made at first use
  Book* Installed = nullptr;
  Version WorkingVersion;        // of the estimate last read into the working estimate
  Version CardVersion;           // of the rate card as last read
};

BookState Books;

// The rate card's screens read and write the card through the current book.
int ReadCardThroughBook(std::string& bytes, std::string& why) {
  BookResult result = CurrentBook().ReadRateCard(bytes, Books.CardVersion);
  if (result.Done()) return 0;
  if (result.status == BookStatus::NotFound) return ENOENT;
  if (result.error != 0) return result.error;
  why = result.reason;
  return ratecard::kCardRefused;
}

int WriteCardThroughBook(std::string_view bytes, std::string& why) {
  BookResult result = CurrentBook().WriteRateCard(bytes, Books.CardVersion);
  if (result.Done()) return 0;
  if (result.error != 0) return result.error;
  why = result.reason;
  return ratecard::kCardRefused;
}

}  // namespace

Book& CurrentBook() {
  if (Books.Installed != nullptr) return *Books.Installed;
  if (!Books.Folder) Books.Folder = NewFolderBook();
  return *Books.Folder;
}

void InstallBook(Book* book) {
  Books.Installed = book;
  Books.WorkingVersion = Version{};
  Books.CardVersion = Version{};
}

void ResetBookState() {
  Books.WorkingVersion = Version{};
  Books.CardVersion = Version{};
  ratecard::InstallCardSource({&ReadCardThroughBook, &WriteCardThroughBook});
}

BookResult InsertWorkingEstimate() { return CurrentBook().File(Working.Estimate); }

BookResult ReadEstimate(const std::string& name) {
  return CurrentBook().Find(name, Working.Estimate, Books.WorkingVersion);
}

BookResult UpdateEstimate(const std::string& name) {
  // The record carries its name: the key of the estimate rewritten.
  if (name != Working.Estimate.ProjectName.str()) return {BookStatus::NotFound, "", 0};
  return CurrentBook().Replace(Working.Estimate, Books.WorkingVersion);
}

BookResult DeleteEstimateRecord(const std::string& name) {
  const bool working = name == Working.Estimate.ProjectName.str();
  return CurrentBook().Delete(name, working ? Books.WorkingVersion : Version{});
}

BookResult ReadNextEstimate() { return CurrentBook().Next(Working.Estimate, Books.WorkingVersion); }

BookResult ReadPreviousEstimate() { return CurrentBook().Previous(Working.Estimate, Books.WorkingVersion); }

void RewindEstimates() { CurrentBook().Rewind(); }

}  // namespace filing
