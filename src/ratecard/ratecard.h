// The rate card: 120 named item slots, 20 per category, each with a rate in
// each of three rate groups; its file CQ-RATES.DAT; the rate group chosen in
// this run; and the screens that choose a group and keep the card.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "estimate/real6.h"

namespace ratecard {

using estimate::Real6;

constexpr int kSlots = 120;
constexpr int kGroups = 3;
constexpr int kItemNameLength = 25;
constexpr const char* kRateFile = "CQ-RATES.DAT";

// The six priced categories in slot order; category k owns slots
// 20k + 1 ... 20k + 20.
constexpr int kCategories = 6;
constexpr const char* kCategoryNames[kCategories] = {"Personnel", "Tape", "Production",
                                                     "Duplication", "Remote", "Post Production"};
// 0-5 for one of the six names, -1 for any other text.
int CategoryIndex(std::string_view name);

struct RateCard {
  std::string ItemName[kSlots];        // slot k is ItemName[k - 1]; empty = free slot
  Real6 GroupRate[kGroups][kSlots];    // GroupRate[g - 1][k - 1]
  std::string RateDate;                // the file's last line: a space and the date
};

struct RateCardState {
  RateCard Card;
  // The rate group chosen in this run: 0 for none yet, else 'F', 'S' or 'T'
  // for groups 1, 2 and 3.
  char SelectedGroup = 0;
  // The shared pair set by CategoryRange.
  int16_t FirstSlot = 0;
  int16_t LastSlot = 0;
};

extern RateCardState Rates;

void ResetRateCardState();
// 1, 2 or 3 for the chosen group; 0 when none was chosen in this run.
int SelectedGroupNumber();

// Sets Rates.FirstSlot and Rates.LastSlot for a category name; any other
// text leaves them as they were.
void CategoryRange(std::string_view name);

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
// Reads all 481 lines into the card; touches nothing else. False, with the
// card left as it was, when the file cannot be used.
bool LoadRateCard();
// Writes the card to CQ-RATES.DAT with today's date line (atomically: a
// temporary file renamed over the old one), then clears the screen. On a
// failure shows a red warning and gives false; the card in memory is kept.
bool SaveRateCard();

// The Rate Selection Menu: 1, 2 or 3 choose the group, then LoadRateGroup
// fills lineRate; X ends the program through AbortProgram.
void RateSelectionMenu(Real6* lineRate);

// Utilities menu actions.
void NewRateCard();
// True when the card was refiled (the Utilities menu is then shown again).
bool ModifyRateCard();
void ViewRates();
void PrintRateCard();

// The entry screens shared by the new card and the modification: all 20
// names of a category typed anew (cut to 25 characters, empty = free slot);
// the three rates of each named slot (free slots keep theirs).
void ItemsEntry(std::string_view category);
void RatesEntry(std::string_view category);

// The parts of the modification: "[I]tems or [R]ates? " (true for items; X
// counts as rates), and the two category menus, each refiling the card when
// left with X (true when the file was written).
bool AskItemsOrRates();
bool ModifyRateItems();
bool ModifyRateGroups();

// The parts of the view and the printout.
void RatesHeading(std::string_view text);
void ViewRateCategory(std::string_view category);
void PrintRateCategory(std::string_view category);

}  // namespace ratecard
