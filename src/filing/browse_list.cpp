// Walking the filed estimates in name order: one step from the estimate
// viewed, every estimate shown in full, and a paged list of the names.
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "estimate/display.h"
#include "estimate/record.h"
#include "filing/estimate_set.h"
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

std::string TotalLine(int32_t count) { return std::to_string(count) + " total estimates."; }

}  // namespace

void NextEstimate() {
  if (ReadNextEstimate()) {
    estimate::ViewEstimate();
    return;
  }
  ShowEndOfRecords(26, "No more Estimate records.");
}

void PreviousEstimate() {
  if (ReadPreviousEstimate()) {
    estimate::ViewEstimate();
    return;
  }
  ShowEndOfRecords(24, "Start of Estimate records reached.");
}

void ListEstimates() {
  estimate::ClearEstimate();
  int32_t count = 0;
  RewindEstimates();
  while (ReadNextEstimate()) {
    // Without a usable rate card the warning has been shown; Enter there
    // returns to the main menu.
    if (!estimate::ViewEstimate()) return;
    ++count;
  }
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
  RewindEstimates();
  while (ReadNextEstimate()) {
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
    Write(Working.Estimate.ProjectName.str());
    ++count;
    ++row;
  }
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
