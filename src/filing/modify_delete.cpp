// Revising a filed estimate in place, and deleting one.
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "estimate/entry.h"
#include "estimate/record.h"
#include "filing/book.h"
#include "filing/book_refusal_internal.h"
#include "filing/filing.h"
#include "filing/name_prompt_internal.h"

namespace filing {
namespace {

using namespace console;
using estimate::Working;

}  // namespace

void ModifyEstimate() {
  do {
    estimate::ClearEstimate();
    estimate::ScopedFlag modifying(Working.ModifyMode);
    std::string name = AskProjectName("Modify A Filed Estimate", "Project Name (or [X] to exit):",
                                      estimate::kProjectNameLength);
    if (name == "X") return;
    BookResult found = ReadEstimate(name);
    if (found.Done()) {
      // The whole entry runs on the filed estimate; with ModifyMode on the
      // project name, and so the key, stays as filed. The filed record is
      // rewritten only after the summary.
      if (!estimate::EnterCompleteEstimate()) return;
      estimate::ShowSummary();
      BookResult revised = UpdateEstimate(name);
      DimColours();
      ClearWindow();
      if (revised.Done()) {
        WriteAt(26, 13, "Revised estimate has been filed.");
        Delay(2500);
      } else {
        ShowBookRefusal("The revised estimate was not filed.", revised);
        DimColours();
        ClearWindow();
      }
      WriteAt(26, 13, "Update another estimate? (y/n)  ");
    } else if (found.status != BookStatus::NotFound) {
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
    std::string name = AskProjectName("Delete A Filed Estimate", "Project Name (or [X] to exit):", 255);
    if (name == "X") return;
    BookResult deleted = DeleteEstimateRecord(name);
    if (deleted.Done()) return;
    if (deleted.status != BookStatus::NotFound) {
      ShowBookRefusal("The estimate was not deleted.", deleted);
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
