// The main menu: the only loop of the program.
#include "console/console.h"
#include "estimate/record.h"
#include "filing/filing.h"
#include "console/screen.h"
#include "shell/shell.h"

namespace shell {

using estimate::Working;

// Each pass draws the menu, waits for one of its seven letters and runs that job to its end before
// drawing again. X returns to RunProgram, which then closes the data set and shows the closing
// screen.
void MainMenu() {
  for (;;) {
    console::DrawMenuScreen(console::Blue, "    Cinquote     ***  Main Menu  ***        Version Number 4.0  ", 9, 17,
                   {" [C]reate an Estimate", " [V]iew an Estimate", " [M]odify an Estimate",
                    " [P]rint an Estimate", " [D]elete an Estimate", " [U]tilities Menu",
                    " E[X]it This Program"});
    char choice = console::TakeChoice("CDMPUVX");
    // Comes before the switch, so no choice starts with the estimate the last one worked on.
    estimate::ClearEstimate();
    switch (choice) {
      case 'C':
        CreateEstimateMenu();
        break;
      case 'V': {
        // Lives to the end of this block, so it spans both the search and the view menu, which
        // opens only when FindEstimate gives true.
        estimate::ScopedFlag viewing(Working.ViewMode);
        if (filing::FindEstimate(filing::FindMode::View)) ViewEstimatesMenu();
        break;
      }
      case 'M':
        filing::ModifyEstimate();
        break;
      case 'P': {
        estimate::ScopedFlag viewing(Working.ViewMode);
        filing::FindEstimate(filing::FindMode::Print);
        break;
      }
      case 'D':
        filing::DeleteEstimate();
        break;
      case 'U':
        UtilitiesMenu();
        break;
      case 'X':
        return;
    }
  }
}

}  // namespace shell
