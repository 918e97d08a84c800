// The category screen: the lines of one priced category, their units and
// numbers, the amounts and the category total.
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "estimate/entry.h"
#include "estimate/entry_internal.h"
#include "estimate/layout_internal.h"
#include "estimate/pricing.h"
#include "estimate/record.h"
#include "ratecard/ratecard.h"

namespace estimate {
namespace {

using console::GotoXY;
using real6::NumberText;

constexpr int kFirstListRow = 5;

}  // namespace

void EnterCategory(ratecard::Category category) {
  EstimateRecord& e = Working.Estimate;
  DrawCategoryScreen(console::Blue, category);
  if (Working.SingleSectionMode)
    ShowPrompt(kPromptItemNext);
  else if (Working.GoBack)
    ShowPrompt(kPromptNumberNext);
  else
    ShowPrompt(kPromptNumberPreviousNext);
  Working.GoBack = false;
  console::ShowBanner(2, console::Black, e.ProjectName.str());
  console::NormalColours();

  const auto [first, last] = ratecard::CategoryRange(category);
  const bool numberColumn = ratecard::Describe(category).NumberColumn;
  auto named = [](int i) { return !ratecard::CurrentCard().ItemName[i - 1].empty(); };

  int row = kFirstListRow;
  for (int i = first; i <= last; ++i) {
    if (!named(i)) continue;
    // The rate each line is priced at if the operator reaches it.
    WriteCategoryRow(row, i, e, Working.ChosenRates[i - 1], numberColumn);
    ++row;
  }

  row = kFirstListRow;
  for (int i = first; i <= last; ++i) {
    if (!named(i)) continue;
    GotoXY(42, row);
    console::FlushKeyboard();
    std::string units = console::ReadLine();
    if (IsCommand(units, 'P')) {
      Working.GoBack = true;
      return;
    }
    if (IsCommand(units, 'X')) return;
    if (!units.empty()) e.LineUnits[i - 1] = NumberText(units);

    // P or X at the number still completes the line before leaving.
    std::string number;
    if (numberColumn) {
      GotoXY(51, row);
      console::FlushKeyboard();
      number = console::ReadLine();
      if (!number.empty() && !IsCommand(number, 'P') && !IsCommand(number, 'X'))
        e.LineNumber[i - 1] = NumberText(number);
    }

    // Priced again, so at the chosen group's rate.
    e.LineRate[i - 1] = Working.ChosenRates[i - 1];
    const Real6 amount = PricedAmount(e, i);
    e.LineAmount[i - 1] = amount;
    WriteLineAmount(row, amount);

    // The sum of all lines of the category as they stand: the lines entered
    // so far in this pass and the lines not reached yet. For a new estimate
    // the lines not reached are 0, so this is the running total; for a
    // revised estimate left early it keeps the filed lines that the display
    // and the printout still show.
    const Real6 total = CategoryTotalOf(e, category);
    e.CategoryTotal[ratecard::IndexOf(category)] = total;
    ++row;
    WriteScreenTotal(total);

    if (IsCommand(number, 'P')) {
      Working.GoBack = true;
      return;
    }
    if (IsCommand(number, 'X')) return;
  }
  console::WaitForEnter(25, console::Blue);
}

}  // namespace estimate
