// The miscellaneous expenses: up to ten free items, each a text and an
// amount, and their total.
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "console/text.h"
#include "estimate/entry.h"
#include "estimate/entry_internal.h"
#include "estimate/layout_internal.h"
#include "estimate/record.h"

namespace estimate {
namespace {

using console::WriteAt;

constexpr int kFirstItemRow = 8;

}  // namespace

void EnterMiscExpenses() {
  EstimateRecord& e = Working.Estimate;
  DrawMiscScreen(console::Blue, "Miscellaneous Expenses");
  ShowPrompt(Working.GoBack ? kPromptNumberNext : kPromptItemNext);
  Working.GoBack = false;
  console::ShowBanner(2, console::Black, e.ProjectName.str());
  console::NormalColours();

  // Every pass starts a fresh list, so a revision types its items again.
  for (int k = 0; k < kMiscItems; ++k) {
    e.MiscText[k].clear();
    e.MiscAmount[k] = Real6{};
  }
  e.MiscTotal = Real6{};

  int row = kFirstItemRow;
  for (int k = 1; k <= kMiscItems; ++k) {
    // The full stops line up in column 3.
    WriteAt(k < 10 ? 2 : 1, row, std::to_string(k) + ".");
    WriteAt(5, row + 1, console::RepeatChar('-', 54));
    ShowPrompt("Enter [Item] or [X] for Summary.");
    console::GotoXY(5, row);
    std::string text = console::ReadLine();
    // The X that ends the list stays as the item's text, with amount 0;
    // the display and the printout pass over such an item.
    e.MiscText[k - 1].set(text);
    if (IsCommand(text, 'X')) return;

    console::GotoXY(5, row + 1);
    console::ClearToEndOfLine();
    WriteAt(69, row, console::WithMoneySign("$"));
    WriteAt(70, row + 1, console::RepeatChar('-', 10));
    ShowPrompt("Enter [Amount] or [0] for last.");
    console::GotoXY(70, row);
    // Empty lines and words that are not numbers are asked again in place.
    Real6& amount = e.MiscAmount[k - 1];
    console::ReadLineUntil("", [&](std::string_view line) { return real6::ParseFirstWord(line, amount); });
    console::GotoXY(70, row + 1);
    console::ClearToEndOfLine();

    e.MiscTotal = real6::Add(e.MiscTotal, amount);
    WriteScreenTotal(e.MiscTotal);
    ++row;

    if (real6::IsZero(amount)) {
      Working.GoBack = true;
      return;
    }
    if (k == kMiscItems) {
      console::FlushKeyboard();
      console::WaitForEnter(25, console::Blue);
      return;
    }
  }
}

}  // namespace estimate
