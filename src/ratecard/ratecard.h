// The rate card: 120 named item slots, 20 per category (category.h), each
// with a rate in each of three rate groups; its file CQ-RATES.DAT; the rate
// group chosen in this run; and the screens that choose a group and keep the
// card.
#pragma once

#include <string>

#include "ratecard/category.h"
#include "real6/real6.h"

namespace ratecard {

using real6::Real6;

constexpr int kGroups = 3;
constexpr int kItemNameLength = 25;
constexpr const char* kRateFile = "CQ-RATES.DAT";

struct RateCard {
  std::string ItemName[kSlots];        // slot k is ItemName[k - 1]; empty = free slot
  Real6 GroupRate[kGroups][kSlots];    // GroupRate[g - 1][k - 1]
  std::string RateDate;                // the file's last line: a space and the date
};

// The card as last read or entered in this run. Only the rate card's own
// screens change it; the rest of the program reads it.
const RateCard& CurrentCard();
// 1, 2 or 3 for the group chosen in this run; 0 when none was chosen.
int SelectedGroupNumber();

// Back to the start of a run: an empty card, no group chosen.
void ResetRateCardState();

// Empties the 120 item names (rates and date stay).
void ClearItemNames();

// Whether CQ-RATES.DAT can be used: when it cannot (missing, unreadable,
// too short, a rate line that is not a number), shows the red "Warning!"
// screen that says what is wrong and how to make a card, waits for Enter and
// gives false; the caller then returns to the main menu.
bool RateCardUsable();

// Reads lines 1-480 into the item names and group rates and, when a group
// was chosen in this run, copies that group's rates into lineRate[0..119].
// False, with the card and lineRate left as they were, when the file cannot
// be used (RateCardUsable tells the operator why).
bool LoadRateGroup(Real6* lineRate);

// The Rate Selection Menu: 1, 2 or 3 choose the group, then LoadRateGroup
// fills lineRate; X ends the program through AbortProgram.
void RateSelectionMenu(Real6* lineRate);

// Utilities menu actions.
void NewRateCard();
// True when the card was refiled (the Utilities menu is then shown again).
bool ModifyRateCard();
void ViewRates();
void PrintRateCard();

}  // namespace ratecard
