// The category screen: the lines of one priced category, their units and
// numbers, the amounts and the category total.
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "estimate/entry.h"
#include "estimate/entry_screen.h"
#include "estimate/record.h"
#include "ratecard/ratecard.h"

namespace estimate {
namespace {

using console::GotoXY;

constexpr int kFirstListRow = 5;

// The category total is the sum, in line order, of all lines of the category
// as they stand: the lines entered so far in this pass and the lines not
// reached yet. For a new estimate the lines not reached are 0, so this is the
// running total; for a revised estimate left early it keeps the filed lines
// that the display and the printout still show.
Real6 SumOfLines(int first, int last) {
  Real6 total;
  for (int i = first; i <= last; ++i) total = Add(total, Working.Estimate.LineAmount[i - 1]);
  return total;
}

}  // namespace

void DrawCategoryScreen(int colour, std::string_view name) {
  console::SetBackground(console::Black);
  console::ClearWindow();
  console::ShowBanner(1, colour, name);
  if (Working.ViewMode)
    console::DrawBar(25, colour);
  else
    console::ShowBanner(25, console::Blue, kPromptNumberPreviousNext);
  console::NormalColours();
  bool personnel = name == "Personnel";
  WriteAt(5, 3, personnel ? "Position" : "Item");
  WriteAt(5, 4, personnel ? "--------" : "----");
  WriteAt(33, 3, "Rate");
  WriteAt(33, 4, "----");
  WriteAt(42, 3, "Units");
  WriteAt(42, 4, "-----");
  WriteAt(51, 3, "No.");
  WriteAt(51, 4, "---");
  WriteAt(69, 3, "Amount");
  WriteAt(69, 4, "------");
}

void EnterCategory(std::string_view name) {
  EstimateRecord& e = Working.Estimate;
  DrawCategoryScreen(console::Blue, name);
  if (Working.SingleSectionMode)
    ShowPrompt(kPromptItemNext);
  else if (Working.GoBack)
    ShowPrompt(kPromptNumberNext);
  else
    ShowPrompt(kPromptNumberPreviousNext);
  Working.GoBack = 0;
  console::ShowBanner(2, console::Black, e.ProjectName.str());
  console::NormalColours();

  ratecard::CategoryRange(name);
  const int first = ratecard::Rates.FirstSlot;
  const int last = ratecard::Rates.LastSlot;
  const int category = ratecard::CategoryIndex(name);
  const bool tape = name == "Tape";
  auto named = [](int i) { return !ratecard::Rates.Card.ItemName[i - 1].empty(); };

  int row = kFirstListRow;
  for (int i = first; i <= last; ++i) {
    if (!named(i)) continue;
    WriteAt(5, row, ratecard::Rates.Card.ItemName[i - 1]);
    WriteAt(31, row, FormatReal6(e.LineRate[i - 1], 6, 2));
    WriteAt(39, row, "x");
    WriteAt(42, row, FormatReal6(e.LineUnits[i - 1], 1, 0));
    if (!tape) {
      WriteAt(48, row, "x");
      WriteAt(51, row, FormatReal6(e.LineNumber[i - 1], 1, 0));
    }
    WriteAt(57, row, "=");
    WriteAt(65, row, FormatReal6(e.LineAmount[i - 1], 10, 2));
    ++row;
  }

  row = kFirstListRow;
  for (int i = first; i <= last; ++i) {
    if (!named(i)) continue;
    GotoXY(42, row);
    console::FlushKeyboard();
    std::string units = console::ReadLine();
    if (IsCommand(units, 'P')) {
      Working.GoBack = 1;
      return;
    }
    if (IsCommand(units, 'X')) return;
    if (!units.empty()) e.LineUnits[i - 1] = NumberText(units);

    // P or X at the number still completes the line before leaving.
    std::string number;
    if (!tape) {
      GotoXY(51, row);
      console::FlushKeyboard();
      number = console::ReadLine();
      if (!number.empty() && !IsCommand(number, 'P') && !IsCommand(number, 'X'))
        e.LineNumber[i - 1] = NumberText(number);
    }

    // Rate times units first, then times the number: each product rounded.
    Real6 amount = Multiply(e.LineRate[i - 1], e.LineUnits[i - 1]);
    if (!tape) amount = Multiply(amount, e.LineNumber[i - 1]);
    e.LineAmount[i - 1] = amount;
    WriteAt(65, row, FormatReal6(amount, 10, 2));

    Real6 total = SumOfLines(first, last);
    e.CategoryTotal[category] = total;
    ++row;
    WriteAt(58, 1, "Total $" + FormatReal6(total, 10, 2));

    if (IsCommand(number, 'P')) {
      Working.GoBack = 1;
      return;
    }
    if (IsCommand(number, 'X')) return;
  }
  console::WaitForEnter(25, console::Blue);
}

}  // namespace estimate
