// The rate card in memory for the tests of the layers above it.
#include "card_in_memory.h"

#include "ratecard/ratecard_internal.h"

namespace ratecardtest {

ratecard::RateCard& CardInMemory() { return ratecard::Rates.Card; }

void ChooseGroup(int group) { ratecard::Rates.SelectedGroup = group >= 1 && group <= 3 ? "FST"[group - 1] : 0; }

}  // namespace ratecardtest
