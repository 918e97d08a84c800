// The rate card's file CQ-RATES.DAT outside the card's own screens: read
// whole into a card, and replaced by a card in one step.
#pragma once

#include <string>
#include <string_view>

#include "ratecard/ratecard.h"

namespace ratecard {

// Reads CQ-RATES.DAT into card; gives "" or why the file cannot be used
// ("the file is missing.", "line 17 is not a rate."), card then untouched.
std::string ReadCardFile(RateCard& card);

// Replaces CQ-RATES.DAT with the card, dated dateText, in one step (written
// beside it, flushed, renamed over it, the folder flushed); 0 or the errno
// of the step that failed, the file then as it was.
int WriteCardFile(const RateCard& card, std::string_view dateText);

}  // namespace ratecard
