// The two entry screens of the rate card: the item names of a category, and
// the three rates of each of its named slots.
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "ratecard/ratecard_internal.h"
#include "real6/real6.h"

namespace ratecard {
namespace {

using namespace console;

// The top of both screens: banners, column heads and the category on row 4.
void EntryHeading(std::string_view title, std::string_view prompt, Category category, bool rates) {
  ClearScreen();
  ShowBanner(1, Cyan, title);
  ShowBanner(25, Cyan, prompt);
  NormalColours();
  WriteAt(1, 3, "No.");
  WriteAt(5, 3, "Person or Item");
  if (rates) {
    WriteAt(51, 3, "Group 1");
    WriteAt(61, 3, "Group 2");
    WriteAt(71, 3, "Group 3");
  }
  ShowBanner(4, Black, Describe(category).Name);
}

}  // namespace

void ItemsEntry(Category category) {
  const auto [first, last] = CategoryRange(category);
  EntryHeading("Items Entry", "Enter [Item] then press [Enter]", category, false);
  int row = 5;
  for (int k = first; k <= last; ++k, ++row) {
    GotoXY(1, row);
    WriteInt(k);
    GotoXY(5, row);
    Rates.Card.ItemName[k - 1] = ReadLine(kItemNameLength);
  }
}

void RatesEntry(Category category) {
  const auto [first, last] = CategoryRange(category);
  EntryHeading("Rates Entry", "Enter [Rate] then press [Enter]", category, true);
  int row = 5;
  for (int k = first; k <= last; ++k) {
    const std::string& name = Rates.Card.ItemName[k - 1];
    if (name.empty()) continue;
    GotoXY(1, row);
    WriteInt(k);
    GotoXY(5, row);
    Write(name);
    for (int g = 0; g < kGroups; ++g) {
      GotoXY(51 + 10 * g, row);
      // Empty lines and words that are not numbers are asked again in place.
      Real6& rate = Rates.Card.GroupRate[g][k - 1];
      ReadLineUntil("", [&](std::string_view line) { return real6::ParseFirstWord(line, rate); });
    }
    ++row;
  }
}

}  // namespace ratecard
