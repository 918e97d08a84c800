// The Create Estimate, View Estimates and Utilities menus.
#include "console/console.h"
#include "estimate/entry.h"
#include "estimate/record.h"
#include "filing/filing.h"
#include "ratecard/ratecard.h"
#include "console/screen.h"
#include "shell/shell.h"

namespace shell {

using estimate::Working;

void CreateEstimateMenu() {
  estimate::ClearEstimate();
  console::DrawMenuScreen(console::Blue, "###  Create Estimate Menu  ###", 7, 17,
                 {"[C]omplete Estimate", "[P]ersonnel Estimate", "[T]ape Stock Estimate",
                  "Prod. [F]ax Estimate", "[D]ubbing Estimate", "[R]emote Prod. Estimate",
                  "P[O]st Prod. Estimate", "[M]isc. Estimate", "E[X]it to Main Menu"});
  char choice = console::TakeChoice("CPTFDROMX");
  Working.SingleSectionMode = choice == 'C' ? 0 : 1;
  bool entered = true;
  switch (choice) {
    case 'C': entered = estimate::EnterCompleteEstimate(); break;
    case 'P': entered = estimate::EnterSingleSection("Personnel"); break;
    case 'T': entered = estimate::EnterSingleSection("Tape"); break;
    case 'F': entered = estimate::EnterSingleSection("Production"); break;
    case 'D': entered = estimate::EnterSingleSection("Duplication"); break;
    case 'R': entered = estimate::EnterSingleSection("Remote"); break;
    case 'O': entered = estimate::EnterSingleSection("Post Production"); break;
    case 'M': entered = estimate::EnterSingleSection("Misc"); break;
    case 'X': return;
  }
  if (!entered) return;
  estimate::ShowSummary();
  if (!Working.ModifyMode) filing::SaveEstimatePrompt();
}

void ViewEstimatesMenu() {
  console::DrawMenuScreen(console::Green, "<<<  View Estimates Menu  >>>", 11, 15,
                 {"[N]ext Estimate", "[P]revious Estimate", "E[X]it to Main Menu"});
  switch (console::TakeChoice("NPX")) {
    case 'N': filing::NextEstimate(); break;
    case 'P': filing::PreviousEstimate(); break;
    default: break;
  }
}

// Shown again after every refiling of the rate card; any other choice
// returns to the main menu.
void UtilitiesMenu() {
  for (;;) {
    console::DrawMenuScreen(console::Blue, ">>>  Utilities Menu  <<<", 9, 17,
                   {" [V]iew Current Rates", " [P]rint Current Rates", " [C]reate New Ratecard",
                    " [M]odify the Ratecard", " [L]ist the Estimates", " List Estimate [N]ames",
                    " E[X]it to Main Menu"});
    switch (console::TakeChoice("VPCMLNX")) {
      case 'V': ratecard::ViewRates(); break;
      case 'P': ratecard::PrintRateCard(); break;
      case 'C': ratecard::NewRateCard(); break;
      case 'M':
        if (ratecard::ModifyRateCard()) continue;
        break;
      case 'L':
        Working.ViewMode = 1;
        filing::ListEstimates();
        Working.ViewMode = 0;
        break;
      case 'N': filing::ListEstimateNames(); break;
      default: break;
    }
    return;
  }
}

}  // namespace shell
