// The rate card in memory and the chosen rate group.
#include "ratecard/ratecard_internal.h"

namespace ratecard {

RateCardState Rates;

const RateCard& CurrentCard() { return Rates.Card; }

void ResetRateCardState() { Rates = RateCardState{}; }

int SelectedGroupNumber() {
  switch (Rates.SelectedGroup) {
    case 'F': return 1;
    case 'S': return 2;
    case 'T': return 3;
    default: return 0;
  }
}

void ClearItemNames() {
  for (auto& name : Rates.Card.ItemName) name.clear();
}

}  // namespace ratecard
