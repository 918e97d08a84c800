// The rate card on the printer: two pages, the title on the first only.
#include <string>

#include "console/console.h"
#include "printer/printer.h"
#include "console/screen.h"
#include "console/text.h"
#include "ratecard/rate_file_internal.h"

namespace ratecard {

void PrintRateCategory(Category category) {
  using printer::PrintLine;
  printer::PrintLine("     " + std::string(Describe(category).Name));
  const auto [first, last] = CategoryRange(category);
  for (int k = first; k <= last; ++k) {
    const std::string& name = Rates.Card.ItemName[k - 1];
    if (name.empty()) continue;
    // A rate wider than 6 characters pushes the rest of its line right.
    printer::PrintLine(console::PadRight(name, kItemNameLength) + console::Spaces(30) +
              RateText(Rates.Card.GroupRate[0][k - 1]) + "   " + RateText(Rates.Card.GroupRate[1][k - 1]) +
              "   " + RateText(Rates.Card.GroupRate[2][k - 1]));
  }
}

void PrintRateCard() {
  using namespace console;
  if (!RateCardUsable()) return;
  ClearScreen();
  ShowBanner(1, Cyan, "Print Current Rate Card");
  DrawBar(25, Cyan);
  LoadRateCard();
  if (!printer::PrinterReady()) {
    printer::ShowPrinterWarning();
    return;
  }
  ShowBanner(13, Black, "Printing...");
  printer::StartPrintout("Rate card");
  printer::PrintLine("        Production Rate Card        Effective:" + Rates.Card.RateDate);
  printer::PrintLine(Spaces(55) + "Group 1  Group 2  Group 3");
  // Personnel, Tape and Production on the first page, the rest on the second.
  for (int k = 0; k < 3; ++k) PrintRateCategory(kAllCategories[k]);
  printer::PrintLine("\f");
  for (int k = 3; k < kCategories; ++k) PrintRateCategory(kAllCategories[k]);
  printer::PrintLine("\f");
  if (!printer::FinishPrintout()) {
    printer::ShowPrinterWarning();
    return;
  }
  ShowBanner(13, Black, "Rate Card Printed.");
  WaitForEnter(25, Cyan);
}

}  // namespace ratecard
