// What the tests of the layers above the rate card set up in it without its
// screens: the card in memory, as the card's screens would have left it, and
// the rate group chosen. The rate card's own inside stays behind it.
#pragma once

#include "ratecard/ratecard.h"

namespace ratecardtest {

// The card in memory (CurrentCard), to be changed in place.
ratecard::RateCard& CardInMemory();
// The group chosen as the selection menu chooses it: 1, 2 or 3; 0 for none.
void ChooseGroup(int group);

}  // namespace ratecardtest
