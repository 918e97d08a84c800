// Revising a filed estimate in place, and deleting one.
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "estimate/entry.h"
#include "estimate/record.h"
#include "book/book.h"
#include "filing/book_refusal_internal.h"
#include "filing/filing.h"
#include "filing/name_prompt_internal.h"

namespace filing {
namespace {

using namespace console;
using estimate::Working;

// A question on the dimmed screen where "Update another estimate?" stands.
bool AskAfterRevision(std::string_view question) {
  DimColours();
  ClearWindow();
  WriteAt(26, 13, question);
  return AskYesNo();
}

// Files the revision after the summary. When someone else revised or
// deleted the estimate since it was brought up, nothing is overwritten: the
// operator is told who and when, and may file the revision as a new
// estimate under a name of its own. When the book cannot be reached, the
// revision is kept and may be tried again (which also settles one whose end
// could not be told). Either way the operator's entry is thrown away only
// when they say so.
void FileRevision(const std::string& name) {
  for (;;) {
    book::BookResult revised = book::UpdateEstimate(name);
    DimColours();
    ClearWindow();
    if (revised.Done() && !revised.reason.empty()) {
      ShowChangeWarning("Revised estimate has been filed.", revised);
      DimColours();
      ClearWindow();
      return;
    }
    if (revised.Done()) {
      WriteAt(26, 13, "Revised estimate has been filed.");
      Delay(2500);
      return;
    }
    ShowChangeRefusal(EstimateChange::Revise, revised);
    if (revised.status == book::BookStatus::Unreachable && AskAfterRevision("Try again to file your revision? (y/n)  "))
      continue;
    if (revised.status == book::BookStatus::Changed && AskAfterRevision("File your revision as a new estimate? (y/n)  ")) {
      // The project name screen, then the save as after a new entry.
      estimate::EnterProjectName();
      SaveEstimate();
    }
    DimColours();
    ClearWindow();
    return;
  }
}

}  // namespace

void ModifyEstimate() {
  do {
    estimate::ClearEstimate();
    estimate::ScopedFlag modifying(Working.ModifyMode);
    std::string name = AskProjectName("Modify A Filed Estimate", "Project Name (or [X] to exit):");
    if (name == "X") return;
    book::BookResult found = book::ReadEstimate(name);
    if (found.Done()) {
      // An operator who may not revise is told before typing a revision.
      if (book::BookResult may = book::CurrentBook().MayChange(book::BookPart::Estimates); !may.Done()) {
        ShowBookRefusal("The estimate cannot be revised.", may);
        return;
      }
      // The whole entry runs on the filed estimate; with ModifyMode on the
      // project name, and so the key, stays as filed. The filed record is
      // rewritten only after the summary.
      if (!estimate::EnterCompleteEstimate()) return;
      estimate::ShowSummary();
      FileRevision(name);
      WriteAt(26, 13, "Update another estimate? (y/n)  ");
    } else if (found.status != book::BookStatus::NotFound) {
      ShowBookRefusal("The estimate cannot be read.", found);
      return;
    } else {
      ErrorBeep();
      DimColours();
      ClearWindow();
      WriteAt(5, 13, "A record was not found for that project.");
      WriteAt(5, 14, "Try another estimate name? (y/n)");
    }
  } while (AskYesNo());
}

// Deletes at once, without a question or a message.
void DeleteEstimate() {
  for (;;) {
    std::string name = AskProjectName("Delete A Filed Estimate", "Project Name (or [X] to exit):");
    if (name == "X") return;
    book::BookResult deleted = book::DeleteEstimateRecord(name);
    if (deleted.Done() && !deleted.reason.empty()) ShowChangeWarning("The estimate was deleted.", deleted);
    if (deleted.Done()) return;
    if (deleted.status != book::BookStatus::NotFound) {
      ShowChangeRefusal(EstimateChange::Delete, deleted);
      // Out of reach, the screen asks again: the same name once more
      // deletes it, or settles a deletion whose end could not be told.
      if (deleted.status == book::BookStatus::Unreachable) continue;
      return;
    }
    ErrorBeep();
    WriteAt(5, 17, "A record was not found for that project.");
    WriteAt(5, 18, "Try again or enter [X] to exit.");
    Delay(3500);
    GotoXY(1, 12);
    ClearToEndOfLine();
  }
}

}  // namespace filing
