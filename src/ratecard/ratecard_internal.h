// Inside the rate card: its state, and the parts its screens are built from.
#pragma once

#include <string_view>

#include "ratecard/ratecard.h"

namespace ratecard {

struct RateCardState {
  RateCard Card;
  // The rate group chosen in this run: 0 for none yet, else 'F', 'S' or 'T'
  // for groups 1, 2 and 3.
  char SelectedGroup = 0;
};

extern RateCardState Rates;

// Reads all 481 lines into the card; touches nothing else. False, with the
// card left as it was, when the file cannot be used.
bool LoadRateCard();
// Writes the card to CQ-RATES.DAT with today's date line (atomically: a
// temporary file renamed over the old one), then clears the screen. On a
// failure shows a red warning and gives false; the card in memory is kept.
bool SaveRateCard();

// The entry screens shared by the new card and the modification: all 20
// names of a category typed anew (cut to 25 characters, empty = free slot);
// the three rates of each named slot (free slots keep theirs).
void ItemsEntry(Category category);
void RatesEntry(Category category);

// The parts of the modification: "[I]tems or [R]ates? " (true for items; X
// counts as rates), and the two category menus, each refiling the card when
// left with X (true when the file was written).
bool AskItemsOrRates();
bool ModifyRateItems();
bool ModifyRateGroups();

// The parts of the view and the printout.
void RatesHeading(std::string_view text);
void ViewRateCategory(Category category);
void PrintRateCategory(Category category);

}  // namespace ratecard
