// Walking the filed estimates in name order: one step from the estimate
// viewed, every estimate shown in full, and a paged list of the names.
#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen.h"
#include "estimate/display.h"
#include "estimate/record.h"
#include "book/book.h"
#include "filing/book_refusal_internal.h"
#include "filing/filing.h"

namespace filing {
namespace {

using namespace console;
using estimate::Working;

// The end of the walk, told in the middle of the View Estimates menu.
void ShowEndOfRecords(int column, std::string_view message) {
  ClearRegion(1, 10, 80, 17);
  NormalColours();
  WriteAt(column, 13, message);
  WaitForEnter(25, Green);
}

constexpr int kNamesPerPage = 23;

std::string TotalLine(int32_t count) { return std::to_string(count) + " total estimates."; }

}  // namespace

void NextEstimate() {
  book::BookResult stepped = book::ReadNextEstimate();
  if (stepped.Done()) {
    estimate::ViewEstimate();
    return;
  }
  if (stepped.status != book::BookStatus::NotFound) return ShowBookRefusal("The next estimate cannot be read.", stepped);
  ShowEndOfRecords(26, "No more Estimate records.");
}

void PreviousEstimate() {
  book::BookResult stepped = book::ReadPreviousEstimate();
  if (stepped.Done()) {
    estimate::ViewEstimate();
    return;
  }
  if (stepped.status != book::BookStatus::NotFound)
    return ShowBookRefusal("The previous estimate cannot be read.", stepped);
  ShowEndOfRecords(24, "Start of Estimate records reached.");
}

void ListEstimates() {
  estimate::ClearEstimate();
  int32_t count = 0;
  book::RewindEstimates();
  book::BookResult stepped;
  while ((stepped = book::ReadNextEstimate()).Done()) {
    // Without a usable rate card the warning has been shown; Enter there
    // returns to the main menu.
    if (!estimate::ViewEstimate()) return;
    ++count;
  }
  if (stepped.status != book::BookStatus::NotFound) return ShowBookRefusal("The estimates cannot be read.", stepped);
  if (count == 0) return;
  ClearScreen();
  DrawBar(1, Green);
  NormalColours();
  WriteAt(30, 13, TotalLine(count));
  FlushKeyboard();
  WaitForEnter(25, Green);
}

void ListEstimateNames() {
  estimate::ClearEstimate();
  int32_t count = 0;
  int16_t row = 2;
  ClearScreen();
  book::RewindEstimates();
  std::vector<std::string> names;
  book::BookResult read;
  // A page shorter than asked for is the last: the walk has passed the end.
  bool more = true;
  while (more && (read = book::CurrentBook().NextNames(kNamesPerPage, names)).Done()) {
    more = static_cast<int>(names.size()) == kNamesPerPage;
    for (const std::string& name : names) {
      ShowBanner(1, Green, "View Project Estimate Names");
      DimColours();
      if (row >= 25) {
        // A full page of 23 names stands on rows 2 to 24.
        WaitForEnter(25, Green);
        DimColours();
        ClearRegion(1, 2, 80, 24);
        row = 2;
      }
      GotoXY(1, row);
      Write(name);
      ++count;
      ++row;
    }
  }
  if (!read.Done()) return ShowBookRefusal("The estimate names cannot be read.", read);
  if (count == 0) return;
  NewLine();
  NewLine();
  NormalColours();
  Write(TotalLine(count));
  NewLine();
  FlushKeyboard();
  WaitForEnter(25, Green);
}

}  // namespace filing
