// Changing the existing rate card: the item names or the rates of chosen
// categories, then the whole card refiled.
#include "console/console.h"
#include "console/screen.h"
#include "ratecard/rate_file_internal.h"
#include "ratecard/ratecard_internal.h"
#include "ratecard/warning_screen_internal.h"

namespace ratecard {
namespace {

using namespace console;

// Draws one of the two modify menus and takes one key: true with the
// category chosen, false for X. One key selects; Enter is not needed despite
// the banner.
bool TakeModifyChoice(std::string_view title, const char* const (&entries)[7], Category& category) {
  DrawMenuScreen(Cyan, title, 9, 17, {entries[0], entries[1], entries[2], entries[3], entries[4], entries[5], entries[6]},
                 "Press [Letter] and [Enter]...");
  FlushKeyboard();
  std::string keys;
  for (Category c : kAllCategories) keys += Describe(c).MenuLetter;
  return CategoryOfLetter(TakeChoice(keys + "X"), category);
}

// Writes the card back and says so. False when the file could not be
// written (the warning has been shown).
bool Refile() {
  if (!SaveRateCard()) return false;
  ClearScreen();
  NormalColours();
  WriteAt(26, 13, "Rate card has been refiled.");
  FlushKeyboard();
  WaitForEnter(25, Cyan);
  return true;
}

}  // namespace

// True for items, false for rates (X counts as rates).
bool AskItemsOrRates() {
  HideCursor();
  DrawBox(50, 19, 73, 21, White, Blue);
  NormalColours();
  WriteAt(52, 20, "[I]tems or [R]ates? ");
  ShowCursor();
  return TakeChoice("IRX") == 'I';
}

// Leaving with X always refiles, even when nothing was changed.
bool ModifyRateItems() {
  static constexpr const char* kEntries[7] = {
      "New [P]ersonnel",     "New [T]ape Stock Items", "New Prod. [F]ax Items", "New [D]ubbing Items",
      "New [R]emote Items",  "New P[O]st Prod. Items", "E[X]it to Util. Menu"};
  HideCursor();
  ClearScreen();
  LoadRateCard();
  for (Category c; TakeModifyChoice("^^^ Modify Existing Rate Card - Items^^^", kEntries, c);) ItemsEntry(c);
  return Refile();
}

bool ModifyRateGroups() {
  static constexpr const char* kEntries[7] = {
      "New [P]ersonnel Rates", "New [T]ape Stock Rates", "New Prod. [F]ax Rates", "New [D]ubbing Rates",
      "New [R]emote Rates",    "New P[O]st Prod. Rates", "E[X]it to Util. Menu"};
  for (Category c; TakeModifyChoice("^^^ Modify Existing Rate Card ^^^", kEntries, c);) RatesEntry(c);
  return Refile();
}

bool ModifyRateCard() {
  if (!RateCardUsable()) return false;
  // An operator who may not change the card is told before typing a change.
  if (!CardWritable()) return false;
  if (!ConfirmOnWarningScreen(8, "Rate file will be modified and may not match other location files.", true))
    return false;
  if (AskItemsOrRates()) return ModifyRateItems();
  LoadRateCard();
  return ModifyRateGroups();
}

}  // namespace ratecard
