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

// The same from CQ-RATES.DAT's bytes as they were read elsewhere.
std::string ReadCardBytes(std::string_view bytes, RateCard& card);

// Replaces CQ-RATES.DAT with the card, dated dateText, in one step (written
// beside it, flushed, renamed over it, the folder flushed), or hands it to
// the installed card source (card_source.h); 0, or the errno of the step
// that failed or kCardRefused with `why`, the card then as it was.
int WriteCardFile(const RateCard& card, std::string_view dateText, std::string& why);

// CQ-RATES.DAT itself, whatever card source is installed: its bytes read
// whole, and replaced in one step (through CQ-RATES.TMP beside it); 0 or the
// errno of the step that failed.
int ReadRateFileBytes(std::string& bytes);
int ReplaceRateFileBytes(std::string_view bytes);

}  // namespace ratecard
