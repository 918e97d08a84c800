// Placeholders until the rate card is built.
#include "ratecard/ratecard.h"

namespace ratecard {

RateCardState Rates;

int CategoryIndex(std::string_view name) {
  for (int k = 0; k < kCategories; ++k)
    if (name == kCategoryNames[k]) return k;
  return -1;
}

void ResetRateCardState() { Rates = RateCardState{}; }
int SelectedGroupNumber() { return 0; }
void CategoryRange(std::string_view name) {
  int k = CategoryIndex(name);
  if (k < 0) return;
  Rates.FirstSlot = static_cast<int16_t>(20 * k + 1);
  Rates.LastSlot = static_cast<int16_t>(20 * k + 20);
}
void ClearItemNames() {
  for (auto& name : Rates.Card.ItemName) name.clear();
}
bool RateCardUsable() { return true; }
void LoadRateGroup(Real6*) {}
void LoadRateCard() {}
bool SaveRateCard() { return true; }
void RateSelectionMenu(Real6*) {}
void NewRateCard() {}
bool ModifyRateCard() { return false; }
void ViewRates() {}
void PrintRateCard() {}
void ItemsEntry(std::string_view) {}
void RatesEntry(std::string_view) {}

}  // namespace ratecard
