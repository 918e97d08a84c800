// The rate card on screen, one category per screen.
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "ratecard/rate_file_internal.h"

namespace ratecard {

void RatesHeading(std::string_view text) {
  using namespace console;
  ClearWindow();
  ShowBanner(1, Cyan, "Rates");
  ShowBanner(2, Cyan, text);
  NormalColours();
  WriteAt(5, 4, "Person or Item");
  WriteAt(51, 4, "Group 1");
  WriteAt(61, 4, "Group 2");
  WriteAt(71, 4, "Group 3");
}

void ViewRateCategory(Category category) {
  using namespace console;
  LoadRateCard();
  ClearScreen();
  RatesHeading("Rate as of" + Rates.Card.RateDate);
  ShowBanner(3, Black, "***  " + std::string(Describe(category).Name) + "  ***");
  DimColours();
  const auto [first, last] = CategoryRange(category);
  int row = 5;
  for (int k = first; k <= last; ++k) {
    if (Rates.Card.ItemName[k - 1].empty()) continue;
    WriteAt(5, row, Rates.Card.ItemName[k - 1]);
    // Every rate starts at its own column, however wide the one before it.
    for (int g = 0; g < kGroups; ++g) {
      WriteAt(51 + 10 * g, row, RateText(Rates.Card.GroupRate[g][k - 1]));
    }
    ++row;
  }
  WaitForEnter(25, Cyan);
}

void ViewRates() {
  if (!RateCardUsable()) return;
  for (Category category : kAllCategories) ViewRateCategory(category);
}

}  // namespace ratecard
