// The category table.
#include "ratecard/category.h"

namespace ratecard {
namespace {

// Holds the fixed texts, menu letter and column choice of each category, and finds a category by
// its letter. Rows must stand in the order of the Category enum, because Describe uses the enum
// value directly as the index.
constexpr CategoryInfo kTable[kCategories] = {
    {"Personnel", 'P', "[P]ersonnel Estimate", "Position", "Personnel....................$", "     PERSONNEL",
     "Personnel", true},
    {"Tape", 'T', "[T]ape Stock Estimate", "Item", "Tape Stock...................$", "     TAPE STOCK",
     "Tape Stock", false},
    {"Production", 'F', "Prod. [F]ax Estimate", "Item", "Production Facilities........$",
     "     PRODUCTION FACILITIES", "Production Facilities", true},
    {"Duplication", 'D', "[D]ubbing Estimate", "Item", "Duplicating/Transfer.........$",
     "     DUPLICATING & TRANSFER", "Duplicating & Transfer", true},
    {"Remote", 'R', "[R]emote Prod. Estimate", "Item", "Remote Facilities............$",
     "     REMOTE PRODUCTION", "Remote Production", true},
    {"Post Production", 'O', "P[O]st Prod. Estimate", "Item", "Post Production..............$",
     "     POST PRODUCTION", "Post Production", true},
};

}  // namespace

const CategoryInfo& Describe(Category category) { return kTable[IndexOf(category)]; }

// Matches upper case only and leaves category untouched when nothing fits. The modify menus rely
// on this: X belongs to no row, so the false it gives ends their loops.
bool CategoryOfLetter(char letter, Category& category) {
  for (Category c : kAllCategories) {
    if (Describe(c).MenuLetter == letter) {
      category = c;
      return true;
    }
  }
  return false;
}

}  // namespace ratecard
