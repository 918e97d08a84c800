// The layout shared by the entry screens and the display.
#include "estimate/layout_internal.h"

#include <string>
#include <type_traits>

#include "console/console.h"
#include "console/screen.h"
#include "console/text.h"
#include "estimate/entry_internal.h"
#include "ratecard/ratecard.h"

namespace estimate {

using console::WriteAt;
using ratecard::Category;
using real6::FormatReal6;

namespace {

// The title banner and, on row 25, the entry prompt, or a plain bar when
// the screen is for display only.
void DrawSectionFrame(int colour, std::string_view title, const char* prompt) {
  // Clearing comes first because it would wipe banners already drawn; the colours are put back
  // last so that the column heads written next do not take on those of the row-25 bar.
  console::ClearScreen();
  console::ShowBanner(1, colour, title);
  if (Working.ViewMode)
    console::DrawBar(25, colour);
  else
    console::ShowBanner(25, console::Blue, prompt);
  console::NormalColours();
}

// A column head on row 3, underlined with dashes on row 4.
void WriteColumnHead(int x, std::string_view head) {
  WriteAt(x, 3, head);
  // The dashes are counted from the head itself, so a new or longer head keeps a matching
  // underline: "Units" gets five.
  WriteAt(x, 4, std::string(head.size(), '-'));
}

}  // namespace

void DrawCategoryScreen(int colour, Category category) {
  const ratecard::CategoryInfo& info = ratecard::Describe(category);
  DrawSectionFrame(colour, info.Name, kPromptNumberPreviousNext);
  WriteColumnHead(5, info.ItemHead);
  WriteColumnHead(33, "Rate");
  WriteColumnHead(42, "Units");
  WriteColumnHead(51, "No.");
  WriteColumnHead(69, "Amount");
}

void DrawMiscScreen(int colour, std::string_view title) {
  DrawSectionFrame(colour, title, kPromptItemNext);
  // The item numbers in column 1 belong to typing in the list, so the display goes without their
  // head.
  if (!Working.ViewMode) WriteColumnHead(1, "No.");
  WriteColumnHead(5, "Item");
  WriteColumnHead(69, "Amount");
}

// Line counts from 1 over the whole estimate, not within the category, while row is the screen
// row; the caller pairs the two. Nothing is priced here: the amount shown is the one stored in the
// record, even if the rate passed in differs from the line's own.
void WriteCategoryRow(int row, int line, const EstimateRecord& e, Real6 rate, bool numberColumn) {
  const int i = line - 1;
  WriteAt(5, row, ratecard::CurrentCard().ItemName[i]);
  // Six characters from column 31 end at column 36, right under the end of the "Rate" head.
  WriteAt(31, row, FormatReal6(rate, 6, 2));
  WriteAt(39, row, "x");
  // Width 1 adds no padding, so the units start at column 42 under their head. They are shown
  // whole: 2.5 appears as 3, though the record keeps 2.5.
  WriteAt(42, row, FormatReal6(e.LineUnits[i], 1, 0));
  if (numberColumn) {
    WriteAt(48, row, "x");
    WriteAt(51, row, FormatReal6(e.LineNumber[i], 1, 0));
  }
  WriteAt(57, row, "=");
  WriteLineAmount(row, e.LineAmount[i]);
}

// The ten characters fill columns 65-74, ending under the "Amount" head. The padding also covers a
// longer amount written there before: 1234.5 becomes three spaces and "1234.50".
void WriteLineAmount(int row, Real6 amount) { WriteAt(65, row, FormatReal6(amount, 10, 2)); }

void WriteScreenTotal(Real6 total) { WriteAt(58, 1, console::WithMoneySign("Total $") + FormatReal6(total, 10, 2)); }

void WriteSummaryRows(const EstimateRecord& e) {
  for (Category c : ratecard::kAllCategories) {
    const int k = ratecard::IndexOf(c);
    WriteAt(20, 10 + k, console::WithMoneySign(ratecard::Describe(c).SummaryLabel) + FormatReal6(e.CategoryTotal[k], 10, 2));
  }
  WriteAt(20, 16, console::WithMoneySign(ratecard::kMisc.SummaryLabel) + FormatReal6(e.MiscTotal, 10, 2));
  WriteAt(43, 18, console::WithMoneySign("Total $"));
  WriteAt(50, 18, FormatReal6(e.EstimateTotal, 10, 2));
}

namespace {

// The type of the field a member pointer names: Text<25> for &EstimateRecord::ClientName.
template <typename T>
struct FieldType;
template <typename Field>
struct FieldType<Field EstimateRecord::*> {
  using type = Field;
};
template <typename T>
using FieldOf = typename FieldType<T>::type;

template <auto Member>
constexpr ClientRow Row(int row, int labelColumn, const char* label, bool capitalised) {
  return ClientRow{row, labelColumn, label, capitalised, FieldOf<decltype(Member)>::kCapacity,
                   [](const EstimateRecord& e) { return (e.*Member).str(); },
                   [](EstimateRecord& e, std::string_view text) { (e.*Member).set(text); }};
}

template <auto Member, int N>
constexpr ClientRow RowOf(int row, int labelColumn, const char* label, bool capitalised) {
  return ClientRow{row, labelColumn, label, capitalised,
                   std::remove_extent_t<FieldOf<decltype(Member)>>::kCapacity,
                   [](const EstimateRecord& e) { return (e.*Member)[N].str(); },
                   [](EstimateRecord& e, std::string_view text) { (e.*Member)[N].set(text); }};
}

}  // namespace

// The order is fixed: kEstimateDateRow, kStartDateRow and kCompletionDateRow are indexes into this
// table. Label column plus label length must come to 23, as in 9 + 14 for "Client Name:  ". An
// entry left out would still compile, but leave null Get and Set pointers at the end.
const ClientRow kClientRows[kClientRowCount] = {
    Row<&EstimateRecord::ClientName>(6, 9, "Client Name:  ", true),
    RowOf<&EstimateRecord::ClientAddress, 0>(7, 13, "Address:  ", true),
    RowOf<&EstimateRecord::ClientAddress, 1>(8, 13, "Address:  ", true),
    RowOf<&EstimateRecord::ClientAddress, 2>(9, 13, "Address:  ", true),
    Row<&EstimateRecord::ContactName>(10, 8, "Contact Name:  ", true),
    Row<&EstimateRecord::ContactPhone>(11, 7, "Contact Phone:  ", false),
    RowOf<&EstimateRecord::Remark, 0>(12, 14, "Remark:  ", false),
    RowOf<&EstimateRecord::Remark, 1>(13, 14, "Remark:  ", false),
    RowOf<&EstimateRecord::Remark, 2>(14, 14, "Remark:  ", false),
    Row<&EstimateRecord::EstimateDate>(15, 7, "Estimate Date:  ", false),
    Row<&EstimateRecord::StartDate>(16, 10, "Start Date:  ", false),
    Row<&EstimateRecord::CompletionDate>(17, 5, "Completion Date:  ", false),
    Row<&EstimateRecord::EstimateBy>(18, 4, "This Estimate By:  ", true),
};

}  // namespace estimate
