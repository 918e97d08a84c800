// The two entry screens of the rate card: the item names of a category, and
// the three rates of each of its named slots.
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "ratecard/ratecard.h"

namespace ratecard {
namespace {

using namespace console;

// The top of both screens: banners, column heads and the category on row 4.
void EntryHeading(std::string_view title, std::string_view prompt, std::string_view category, bool rates) {
  SetBackground(Black);
  ClearWindow();
  ShowBanner(1, Cyan, title);
  ShowBanner(25, Cyan, prompt);
  NormalColours();
  GotoXY(1, 3);
  Write("No.");
  GotoXY(5, 3);
  Write("Person or Item");
  if (rates) {
    GotoXY(51, 3);
    Write("Group 1");
    GotoXY(61, 3);
    Write("Group 2");
    GotoXY(71, 3);
    Write("Group 3");
  }
  ShowBanner(4, Black, category);
}

}  // namespace

void ItemsEntry(std::string_view category) {
  CategoryRange(category);
  const int first = Rates.FirstSlot;
  const int last = Rates.LastSlot;
  EntryHeading("Items Entry", "Enter [Item] then press [Enter]", category, false);
  int row = 5;
  for (int k = first; k <= last; ++k, ++row) {
    GotoXY(1, row);
    WriteInt(k);
    GotoXY(5, row);
    std::string name = ReadLine();
    Rates.Card.ItemName[k - 1] = name.substr(0, kItemNameLength);
  }
}

void RatesEntry(std::string_view category) {
  CategoryRange(category);
  const int first = Rates.FirstSlot;
  const int last = Rates.LastSlot;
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
      Rates.Card.GroupRate[g][k - 1] = estimate::ReadNumberField();
    }
    ++row;
  }
}

}  // namespace ratecard
