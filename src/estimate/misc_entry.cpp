// The miscellaneous expenses: up to ten free items, each a text and an
// amount, and their total.
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "console/text.h"
#include "estimate/entry.h"
#include "estimate/entry_internal.h"
#include "estimate/layout_internal.h"
#include "estimate/pricing.h"
#include "estimate/record.h"

namespace estimate {
namespace {

using console::WriteAt;

constexpr int kFirstItemRow = 8;
constexpr int kTextColumn = 5;
constexpr int kAmountColumn = 70;

int RowOf(int item) { return kFirstItemRow + item - 1; }

// The item's number; the full stops line up in column 3.
void WriteNumber(int item) { WriteAt(item < 10 ? 2 : 1, RowOf(item), std::to_string(item) + "."); }

void WriteAmount(int item, Real6 amount) {
  WriteAt(69, RowOf(item), "$");
  WriteAt(kAmountColumn, RowOf(item), real6::FormatReal6(amount, 1, 2));
}

// An item of a revision as it stands: its number, its text and, unless it
// is the X that ended the list, its amount, on a row of its own.
void WriteShownItem(const EstimateRecord& e, int item) {
  console::GotoXY(1, RowOf(item));
  console::ClearToEndOfLine();
  WriteNumber(item);
  const std::string text = e.MiscText[item - 1].str();
  WriteAt(kTextColumn, RowOf(item), text);
  if (!IsCommand(text, 'X')) WriteAmount(item, e.MiscAmount[item - 1]);
}

}  // namespace

void EnterMiscExpenses() {
  EstimateRecord& e = Working.Estimate;
  DrawMiscScreen(console::Blue, "Miscellaneous Expenses");
  ShowPrompt(Working.GoBack ? kPromptNumberNext : kPromptItemNext);
  Working.GoBack = false;
  console::ShowBanner(2, console::Black, e.ProjectName.str());
  console::NormalColours();

  // A new estimate starts a fresh list on every pass. A revision shows each
  // item as it stands, the filed ones and those typed in an earlier pass:
  // Enter on an item's text keeps the text, Enter on its amount keeps the
  // amount, and X keeps that item and all after it, so that Enter through a
  // revision files the list as it was.
  bool shown[kMiscItems] = {};
  for (int k = 0; k < kMiscItems; ++k) {
    if (Working.ModifyMode) {
      shown[k] = e.MiscText[k].length != 0 || !real6::IsZero(e.MiscAmount[k]);
      if (shown[k]) WriteShownItem(e, k + 1);
    } else {
      e.MiscText[k].clear();
      e.MiscAmount[k] = Real6{};
    }
  }
  if (!Working.ModifyMode) e.MiscTotal = Real6{};

  for (int k = 1; k <= kMiscItems; ++k) {
    const int row = RowOf(k);
    // The guides go on the row below, unless it shows an item of the revision.
    const bool guides = k == kMiscItems || !shown[k];
    WriteNumber(k);
    if (guides) WriteAt(kTextColumn, row + 1, console::RepeatChar('-', 54));
    ShowPrompt("Enter [Item] or [X] for Summary.");
    console::GotoXY(kTextColumn, row);
    // No more is typed than the item holds.
    std::string text = console::ReadLine(static_cast<size_t>(e.MiscText[k - 1].kCapacity));
    if (text.empty()) text = e.MiscText[k - 1].str();
    if (IsCommand(text, 'X')) {
      // The X that ends the list stays as the item's text, with amount 0;
      // the display and the printout pass over such an item. An item of a
      // revision stays as it stands, like those after it.
      if (!shown[k - 1]) e.MiscText[k - 1].set(text);
      if (Working.ModifyMode) e.MiscTotal = MiscTotalOf(e);
      return;
    }
    e.MiscText[k - 1].set(text);
    // What was typed over the item's text, or the text it keeps, alone on the row.
    if (shown[k - 1]) WriteShownItem(e, k);

    if (guides) {
      console::GotoXY(kTextColumn, row + 1);
      console::ClearToEndOfLine();
      WriteAt(kAmountColumn, row + 1, console::RepeatChar('-', 10));
    }
    WriteAt(69, row, console::WithMoneySign("$"));
    ShowPrompt("Enter [Amount] or [0] for last.");
    console::GotoXY(kAmountColumn, row);
    // Words that are not numbers are asked again in place, and so are empty
    // lines unless the item has an amount to keep. Only a 0 typed leads back
    // to Post Production, never a 0 kept.
    Real6& amount = e.MiscAmount[k - 1];
    bool typed = true;
    console::ReadLineUntil("", [&](std::string_view line) {
      typed = !shown[k - 1] || line.find_first_not_of(' ') != std::string_view::npos;
      return !typed || real6::ParseFirstWord(line, amount);
    });
    if (guides) {
      console::GotoXY(kAmountColumn, row + 1);
      console::ClearToEndOfLine();
    }
    if (shown[k - 1]) WriteShownItem(e, k);

    // The sum of all items as they stand: for a new estimate the items not
    // reached are 0, so this is the running total; a revision keeps the
    // items after an early X in it.
    e.MiscTotal = MiscTotalOf(e);
    WriteScreenTotal(e.MiscTotal);

    if (typed && real6::IsZero(amount)) {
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
