// The rate card on the printer: two pages, the title on the first only.
#include <string>

#include "console/console.h"
#include "console/printer.h"
#include "console/screen.h"
#include "console/text.h"
#include "ratecard/rate_file.h"

namespace ratecard {

void PrintRateCategory(std::string_view category) {
  using console::PrintLine;
  PrintLine("     " + std::string(category));
  CategoryRange(category);
  for (int k = Rates.FirstSlot; k <= Rates.LastSlot; ++k) {
    const std::string& name = Rates.Card.ItemName[k - 1];
    if (name.empty()) continue;
    // A rate wider than 6 characters pushes the rest of its line right.
    PrintLine(console::PadRight(name, kItemNameLength) + console::Spaces(30) +
              RateText(Rates.Card.GroupRate[0][k - 1]) + "   " + RateText(Rates.Card.GroupRate[1][k - 1]) +
              "   " + RateText(Rates.Card.GroupRate[2][k - 1]));
  }
}

void PrintRateCard() {
  using namespace console;
  if (!RateCardUsable()) return;
  SetBackground(Black);
  ClearWindow();
  ShowBanner(1, Cyan, "Print Current Rate Card");
  DrawBar(25, Cyan);
  LoadRateCard();
  if (!PrinterReady()) {
    ShowPrinterWarning();
    return;
  }
  ShowBanner(13, Black, "Printing...");
  StartPrintout("Rate card");
  PrintLine("        Production Rate Card        Effective:" + Rates.Card.RateDate);
  PrintLine(Spaces(55) + "Group 1  Group 2  Group 3");
  for (int k = 0; k < 3; ++k) PrintRateCategory(kCategoryNames[k]);
  PrintLine("\f");
  for (int k = 3; k < kCategories; ++k) PrintRateCategory(kCategoryNames[k]);
  PrintLine("\f");
  if (!FinishPrintout()) {
    ShowPrinterWarning();
    return;
  }
  ShowBanner(13, Black, "Rate Card Printed.");
  WaitForEnter(25, Cyan);
}

}  // namespace ratecard
