// The rate card in memory, the chosen rate group and the category ranges.
#include "ratecard/ratecard.h"

namespace ratecard {

RateCardState Rates;

int CategoryIndex(std::string_view name) {
  for (int k = 0; k < kCategories; ++k)
    if (name == kCategoryNames[k]) return k;
  return -1;
}

void ResetRateCardState() { Rates = RateCardState{}; }

int SelectedGroupNumber() {
  switch (Rates.SelectedGroup) {
    case 'F': return 1;
    case 'S': return 2;
    case 'T': return 3;
    default: return 0;
  }
}

void CategoryRange(std::string_view name) {
  int k = CategoryIndex(name);
  if (k < 0) return;
  Rates.FirstSlot = static_cast<int16_t>(20 * k + 1);
  Rates.LastSlot = static_cast<int16_t>(20 * k + 20);
}

void ClearItemNames() {
  for (auto& name : Rates.Card.ItemName) name.clear();
}

}  // namespace ratecard
