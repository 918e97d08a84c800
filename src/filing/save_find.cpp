// Filing a new estimate, and finding a filed one by its project name to
// view or print it.
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "console/text.h"
#include "estimate/display.h"
#include "estimate/entry.h"
#include "estimate/record.h"
#include "book/book.h"
#include "filing/book_refusal_internal.h"
#include "filing/filing.h"
#include "filing/name_prompt_internal.h"
#include "printing/printing.h"

namespace filing {
using namespace console;

namespace {

// The Save Estimate screen with a question at row 13; true for Y.
bool AskOnSaveScreen(std::string_view question) {
  ClearScreen();
  ShowBanner(1, Blue, "Save Estimate");
  DrawBar(25, Blue);
  NormalColours();
  GotoXY(26, 13);
  ClearToEndOfLine();
  Write(question);
  return TakeChoice("YN") == 'Y';
}

}  // namespace

bool MayFileNewEstimate() {
  const book::BookResult may = book::CurrentBook().MayChange(book::BookPart::Estimates);
  if (may.status != book::BookStatus::ReadOnly) return true;
  ShowBookRefusal("No new estimate can be filed.", may);
  return false;
}

void SaveEstimatePrompt() {
  if (AskOnSaveScreen("Save this estimate [Y/N]?  ")) SaveEstimate();
}

// Once Y was chosen the estimate is filed: a name already on file only
// asks for another name, until one is free. A book that cannot be reached
// keeps the estimate as typed and asks whether to try again; it is lost only
// when the operator says so.
void SaveEstimate() {
  for (;;) {
    book::BookResult filed = book::InsertWorkingEstimate();
    if (filed.Done() && !filed.reason.empty()) return ShowChangeWarning("Estimate saved.", filed);
    if (filed.Done()) {
      SetBackground(Black);
      GotoXY(1, 13);
      ClearToEndOfLine();
      WriteAt(33, 13, "Estimate saved.");
      Delay(2500);
      return;
    }
    if (filed.status != book::BookStatus::NameTaken) {
      ShowChangeRefusal(EstimateChange::File, filed);
      if (filed.status == book::BookStatus::Unreachable && AskOnSaveScreen("Try again to file it [Y/N]?  ")) continue;
      return;
    }
    ErrorBeep();
    WriteAt(17, 13, "Project name exists.  Try another name.");
    Delay(5000);
    GotoXY(1, 13);
    ClearToEndOfLine();
    estimate::EnterProjectName();
  }
}

bool FindEstimate(FindMode mode) {
  for (;;) {
    estimate::ClearEstimate();
    std::string name = AskProjectName("Find A Filed Estimate", "Project Name:");
    if (name == "X") return true;
    book::BookResult found = book::ReadEstimate(name);
    if (found.Done()) return mode == FindMode::View ? estimate::ViewEstimate() : printing::PrintEstimate();
    if (found.status != book::BookStatus::NotFound) {
      ShowBookRefusal("The estimate cannot be read.", found);
      return true;
    }
    ErrorBeep();
    WriteAt(5, 17, "A record was not found for that project.");
    WriteAt(5, 18, "Try again or enter [X] to exit.");
    WaitForEnter(25, Blue);
    GotoXY(1, 12);
    ClearToEndOfLine();
  }
}

}  // namespace filing
