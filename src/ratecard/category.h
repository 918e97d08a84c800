// The six priced categories and everything that differs between them.
//
// Category k (0-5, in this order) owns slots 20k + 1 ... 20k + 20 of the
// rate card and the lines with the same numbers in an estimate. The
// miscellaneous expenses are not a category (they have no slots); their
// labels stand beside the table for the screens and printouts that list them
// with the categories.
#pragma once

#include <array>
#include <cstdint>

namespace ratecard {

constexpr int kSlots = 120;
constexpr int kSlotsPerCategory = 20;
constexpr int kCategories = 6;

enum class Category : uint8_t { Personnel, Tape, Production, Duplication, Remote, PostProduction };

constexpr std::array<Category, kCategories> kAllCategories = {
    Category::Personnel, Category::Tape,   Category::Production,
    Category::Duplication, Category::Remote, Category::PostProduction};

struct CategoryInfo {
  const char* Name;          // its name: the banner of its entry, display and rate card screens
  char MenuLetter;           // its key on the Create Estimate menu and the rate card's modify menus
  const char* MenuEntry;     // its entry on the Create Estimate menu
  const char* ItemHead;      // the head of the item column on its entry and display screens
  const char* SummaryLabel;  // its row on the summary screens
  const char* PrintedHead;   // the head of its block on the printed estimate
  const char* PrintedLabel;  // its row in the printed summary
  bool NumberColumn;         // a line is rate x units x number; false: rate x units
};

// The labels of the miscellaneous expenses, in the same places.
struct MiscLabels {
  const char* MenuEntry;
  const char* SummaryLabel;
  const char* PrintedHead;
  const char* PrintedLabel;
};
inline constexpr MiscLabels kMisc = {"[M]isc. Estimate", "Miscellaneous................$", "     MISCELLANEOUS",
                                     "Miscellaneous"};

const CategoryInfo& Describe(Category category);
// 0-5, the category's place in slot order (and its total's in an estimate).
constexpr int IndexOf(Category category) { return static_cast<int>(category); }
// The category whose menu letter this is (upper case); false for any other.
bool CategoryOfLetter(char letter, Category& category);

// The slots of a category, 1-based and inclusive.
struct SlotRange {
  int First;
  int Last;
};
constexpr SlotRange CategoryRange(Category category) {
  return {kSlotsPerCategory * IndexOf(category) + 1, kSlotsPerCategory * IndexOf(category) + kSlotsPerCategory};
}

// The category that owns a slot (1-120), or an estimate line of that number.
constexpr Category CategoryOfSlot(int slot) { return kAllCategories[(slot - 1) / kSlotsPerCategory]; }

}  // namespace ratecard
