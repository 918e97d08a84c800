// The summary after entry: the seven totals and the estimated total.
#include "console/console.h"
#include "console/screen.h"
#include "estimate/entry.h"
#include "estimate/layout_internal.h"
#include "estimate/pricing.h"
#include "estimate/record.h"

namespace estimate {

void ShowSummary() {
  EstimateRecord& e = Working.Estimate;
  // The printout and the display show the total filed here.
  e.EstimateTotal = EstimateTotalOf(e);

  console::HideCursor();
  console::ClearScreen();
  console::ShowBanner(1, console::Blue, "Summarized Estimate");
  console::ShowBanner(3, console::Black, e.ProjectName.str());
  console::NormalColours();
  WriteSummaryRows(e);
  console::FlushKeyboard();
  console::WaitForEnter(25, console::Blue);
}

}  // namespace estimate
