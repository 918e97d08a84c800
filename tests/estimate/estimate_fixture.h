// A small rate card and a filed estimate priced from it, shared by the
// display, printing and filing tests.
//
// The card names only a few slots, leaves a gap in Personnel (slot 3) and
// names nothing in Duplication; its group rates (group g, slot k: g * 1000 + k)
// differ from the rates filed in the estimate, so a test can tell which ones
// it sees.
#pragma once

#include <string>

#include "estimate/record.h"

namespace fixture {

// Item name of slot k (1-based) on the fixture card; empty for a free slot.
std::string ItemName(int slot);
// Writes CQ-RATES.DAT into the current directory (481 lines, CR LF).
void WriteRateCard();
// The same card with one slot renamed.
void WriteRateCardRenaming(int slot, const std::string& name);

// "ACME SPRING CAMPAIGN": every client field, line amounts of 1000.00 and
// more, a total of 100000.00 and more, and a miscellaneous list ended by X at
// item 4 with an unnamed item 2 that has an amount.
estimate::EstimateRecord SampleEstimate();
// A plain estimate under the given name (for filing tests): one Personnel
// line whose units are `revision`, so that revisions can be told apart.
estimate::EstimateRecord NamedEstimate(const std::string& name, int revision = 1);

real6::Real6 Value(double v);

}  // namespace fixture
