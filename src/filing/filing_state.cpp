// The filing screens' run: the book opened and closed around them (what the
// opening found shown first, a book that cannot be used ending the
// program), and everything reset for a new run.
#include <string>
#include <vector>

#include "book/book.h"
#include "book/estimate_set.h"
#include "console/console.h"
#include "console/screen.h"
#include "estimate/record.h"
#include "filing/filing.h"

namespace filing {
namespace {

void ShowIndexRebuilt(const book::BookNotice& notice) {
  using namespace console;
  ClearScreen();
  DrawBar(1, Blue);
  NormalColours();
  WriteCentred(13, "Index rebuilt: " + std::to_string(notice.estimates) + " estimates.");
  if (notice.setAside > 0) {
    WriteCentred(15, std::to_string(notice.setAside) + (notice.setAside == 1 ? " estimate" : " estimates") +
                         " set aside in " + notice.setAsideFile + ".");
  }
  WaitForEnter(25, Blue);
}

// A notice at the start (about the log beside the data set: damaged, of
// other files, or none made; a book the operator may not change), its words
// over as many centred rows as they need.
void ShowStartNotice(const std::string& text) {
  using namespace console;
  const std::vector<std::string> rows = WrappedRows(text, 76);
  ClearScreen();
  DrawBar(1, Blue);
  NormalColours();
  int row = 13 - static_cast<int>(rows.size()) / 2;
  for (const std::string& line : rows) WriteCentred(row++, line);
  WaitForEnter(25, Blue);
}

}  // namespace

void ResetFilingState() {
  book::ResetFolderSetState();
  book::ResetBookState();
  estimate::ResetEstimateState();
}

void OpenEstimateSet() {
  const book::BookOpening opening = book::CurrentBook().OpenForScreens();
  for (const book::BookNotice& notice : opening.notices) {
    if (notice.kind == book::BookNotice::Kind::IndexRebuilt)
      ShowIndexRebuilt(notice);
    else
      ShowStartNotice(notice.text);
  }
  if (!opening.Opened()) console::AbortProgram(opening.message);
  // An operator who may read the book but not change it learns so now,
  // rather than once a whole estimate is typed.
  if (const book::BookResult may = book::CurrentBook().MayChange(book::BookPart::Estimates);
      may.status == book::BookStatus::ReadOnly)
    ShowStartNotice(may.reason + " Estimates can be found, viewed, printed and listed, but not filed, revised or deleted.");
}

void CloseEstimateSet() { book::CurrentBook().Close(); }

}  // namespace filing
