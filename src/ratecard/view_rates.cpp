// The rate card on screen, one category per screen.
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "ratecard/rate_file.h"

namespace ratecard {

void RatesHeading(std::string_view text) {
  using namespace console;
  ClearWindow();
  ShowBanner(1, Cyan, "Rates");
  ShowBanner(2, Cyan, text);
  NormalColours();
  GotoXY(5, 4);
  Write("Person or Item");
  GotoXY(51, 4);
  Write("Group 1");
  GotoXY(61, 4);
  Write("Group 2");
  GotoXY(71, 4);
  Write("Group 3");
}

void ViewRateCategory(std::string_view category) {
  using namespace console;
  LoadRateCard();
  SetBackground(Black);
  ClearWindow();
  RatesHeading("Rate as of" + Rates.Card.RateDate);
  ShowBanner(3, Black, "***  " + std::string(category) + "  ***");
  DimColours();
  CategoryRange(category);
  int row = 5;
  for (int k = Rates.FirstSlot; k <= Rates.LastSlot; ++k) {
    if (Rates.Card.ItemName[k - 1].empty()) continue;
    GotoXY(5, row);
    Write(Rates.Card.ItemName[k - 1]);
    // Every rate starts at its own column, however wide the one before it.
    for (int g = 0; g < kGroups; ++g) {
      GotoXY(51 + 10 * g, row);
      Write(RateText(Rates.Card.GroupRate[g][k - 1]));
    }
    ++row;
  }
  WaitForEnter(25, Cyan);
}

void ViewRates() {
  if (!RateCardUsable()) return;
  for (const char* category : kCategoryNames) ViewRateCategory(category);
}

}  // namespace ratecard
