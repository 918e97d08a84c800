// The Create Estimate, View Estimates and Utilities menus.
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "estimate/entry.h"
#include "estimate/record.h"
#include "filing/filing.h"
#include "ratecard/ratecard.h"
#include "shell/shell.h"

namespace shell {

using estimate::Working;
using ratecard::Category;

void CreateEstimateMenu() {
  estimate::ClearEstimate();
  const auto entry = [](Category c) { return ratecard::Describe(c).MenuEntry; };
  console::DrawMenuScreen(console::Blue, "###  Create Estimate Menu  ###", 7, 17,
                          {"[C]omplete Estimate", entry(Category::Personnel), entry(Category::Tape),
                           entry(Category::Production), entry(Category::Duplication), entry(Category::Remote),
                           entry(Category::PostProduction), ratecard::kMisc.MenuEntry, "E[X]it to Main Menu"});
  std::string keys = "C";
  for (Category c : ratecard::kAllCategories) keys += ratecard::Describe(c).MenuLetter;
  char choice = console::TakeChoice(keys + "MX");
  Working.SingleSectionMode = choice != 'C';  // X included: it stays set until the next choice here
  if (choice == 'X') return;
  if (!filing::MayFileNewEstimate()) return;
  Category category{};
  bool entered = choice == 'C'                               ? estimate::EnterCompleteEstimate()
                 : ratecard::CategoryOfLetter(choice, category) ? estimate::EnterSingleCategory(category)
                                                             : estimate::EnterSingleMisc();
  if (!entered) return;
  estimate::ShowSummary();
  filing::SaveEstimatePrompt();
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
        // Here continue goes on with the for loop and redraws the menu, while break only leaves
        // the switch and reaches the return below it.
        if (ratecard::ModifyRateCard()) continue;
        break;
      case 'L': {
        // The flag object lives to the end of this block, so it spans the whole listing. The
        // braces are required: later case labels may not jump past its initialisation.
        estimate::ScopedFlag viewing(Working.ViewMode);
        filing::ListEstimates();
        break;
      }
      case 'N': filing::ListEstimateNames(); break;
      default: break;
    }
    return;
  }
}

}  // namespace shell
