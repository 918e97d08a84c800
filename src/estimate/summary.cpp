// The summary after entry: the seven totals and the estimated total.
#include "console/console.h"
#include "console/screen.h"
#include "estimate/entry.h"
#include "estimate/entry_screen.h"
#include "estimate/record.h"

namespace estimate {

void ShowSummary() {
  EstimateRecord& e = Working.Estimate;
  console::HideCursor();
  console::SetBackground(console::Black);
  console::ClearWindow();
  console::ShowBanner(1, console::Blue, "Summarized Estimate");
  console::ShowBanner(3, console::Black, e.ProjectName.str());
  console::NormalColours();

  static constexpr const char* kLabels[kCategories] = {
      "Personnel....................$", "Tape Stock...................$",
      "Production Facilities........$", "Duplicating/Transfer.........$",
      "Remote Facilities............$", "Post Production..............$"};
  for (int k = 0; k < kCategories; ++k)
    WriteAt(20, 10 + k, kLabels[k] + FormatReal6(e.CategoryTotal[k], 10, 2));
  WriteAt(20, 16, "Miscellaneous................$" + FormatReal6(e.MiscTotal, 10, 2));

  // Added in this order, each sum rounded: the printout and the display show
  // the total filed here, so the order is part of the result.
  Real6 total = Add(e.CategoryTotal[0], e.CategoryTotal[1]);
  for (int k = 2; k < kCategories; ++k) total = Add(total, e.CategoryTotal[k]);
  e.EstimateTotal = Add(total, e.MiscTotal);

  WriteAt(43, 18, "Total $");
  WriteAt(50, 18, FormatReal6(e.EstimateTotal, 10, 2));
  console::FlushKeyboard();
  console::WaitForEnter(25, console::Blue);
}

}  // namespace estimate
