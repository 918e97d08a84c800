// The summary after entry: the seven totals and the estimated total.
#include "console/console.h"
#include "console/screen.h"
#include "estimate/entry.h"
#include "estimate/layout_internal.h"
#include "estimate/record.h"

namespace estimate {

void ShowSummary() {
  EstimateRecord& e = Working.Estimate;
  // Added in this order, each sum rounded: the printout and the display show
  // the total filed here, so the order is part of the result.
  Real6 total = real6::Add(e.CategoryTotal[0], e.CategoryTotal[1]);
  for (int k = 2; k < ratecard::kCategories; ++k) total = real6::Add(total, e.CategoryTotal[k]);
  e.EstimateTotal = real6::Add(total, e.MiscTotal);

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
