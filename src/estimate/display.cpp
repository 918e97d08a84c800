// The display of a filed estimate: the client data, the six categories, the
// miscellaneous items and the summary, nine screens in green with the data
// in light grey. Nothing here changes the working estimate.
#include "estimate/display.h"

#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "estimate/layout_internal.h"
#include "estimate/record.h"
#include "ratecard/ratecard.h"

namespace estimate {
namespace {

using namespace console;

// A screen of its own: the title in green on row 1, the estimate's name on
// row 3, the data below in light grey.
void StartViewScreen(const char* title, const EstimateRecord& e) {
  ClearScreen();
  ShowBanner(1, Green, title);
  ShowBanner(3, Black, e.ProjectName.str());
  DimColours();
}

void ViewClientData() {
  const EstimateRecord& e = Working.Estimate;
  StartViewScreen("View Estimate", e);
  for (const ClientRow& r : kClientRows) WriteAt(r.LabelColumn, r.Row, std::string(r.Label) + r.Get(e));
  WaitForEnter(25, Green);
}

}  // namespace

bool ViewEstimate() {
  if (!ratecard::RateCardUsable()) return false;
  ViewClientData();
  for (ratecard::Category c : ratecard::kAllCategories) ViewCategory(c);
  ViewMiscExpenses();
  ViewSummary();
  return true;
}

void ViewCategory(ratecard::Category category) {
  const EstimateRecord& e = Working.Estimate;
  DrawCategoryScreen(Green, category);
  ShowBanner(2, Black, e.ProjectName.str());
  DimColours();
  // The load supplies the item names, which the record does not hold. Its
  // copy of the chosen group's rates goes to a scratch table: the Rate column
  // always shows the rates that priced the filed estimate.
  Real6 currentRates[kLines];
  ratecard::LoadRateGroup(currentRates);
  const auto [first, last] = ratecard::CategoryRange(category);
  int row = 5;
  for (int i = first; i <= last; ++i) {
    if (ratecard::CurrentCard().ItemName[i - 1].empty()) continue;
    // The number column is shown for every category, Tape's zeros included.
    WriteCategoryRow(row, i, e, e.LineRate[i - 1], true);
    ++row;
  }
  WriteScreenTotal(e.CategoryTotal[ratecard::IndexOf(category)]);
  WaitForEnter(25, Green);
}

void ViewMiscExpenses() {
  const EstimateRecord& e = Working.Estimate;
  DrawMiscScreen(Green, "Miscellaneous Estimate");
  ShowBanner(2, Black, e.ProjectName.str());
  DimColours();
  int row = 8;
  for (int k = 0; k < kMiscItems; ++k) {
    std::string text = e.MiscText[k].str();
    // An empty item and the "X" that ended the list are not shown; their
    // amounts are still part of the total below.
    if (text.empty() || text == "x" || text == "X") continue;
    WriteAt(5, row, text);
    WriteLineAmount(row, e.MiscAmount[k]);
    ++row;
  }
  WriteScreenTotal(e.MiscTotal);
  WaitForEnter(25, Green);
}

void ViewSummary() {
  const EstimateRecord& e = Working.Estimate;
  StartViewScreen("Summarized Estimate", e);
  WriteSummaryRows(e);
  WaitForEnter(25, Green);
}

}  // namespace estimate
