// The display of a filed estimate: the client data, the six categories, the
// miscellaneous items and the summary, nine screens in green with the data
// in light grey. Nothing here changes the working estimate.
#include "estimate/display.h"

#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "estimate/entry.h"
#include "estimate/record.h"
#include "ratecard/ratecard.h"

namespace estimate {
namespace {

using namespace console;

void WriteAt(int x, int y, std::string_view text) {
  GotoXY(x, y);
  Write(text);
}

// "Total $" and a total on row 1 of a category or miscellaneous screen.
void WriteScreenTotal(Real6 total) { WriteAt(58, 1, "Total $" + FormatReal6(total, 10, 2)); }

struct ClientRow {
  int row;
  int column;  // every label ends at column 22, so the values start at 23
  const char* label;
};

constexpr ClientRow kClientRows[] = {
    {6, 9, "Client Name:  "},     {7, 13, "Address:  "},        {8, 13, "Address:  "},
    {9, 13, "Address:  "},        {10, 8, "Contact Name:  "},   {11, 7, "Contact Phone:  "},
    {12, 14, "Remark:  "},        {13, 14, "Remark:  "},        {14, 14, "Remark:  "},
    {15, 7, "Estimate Date:  "},  {16, 10, "Start Date:  "},    {17, 5, "Completion Date:  "},
    {18, 4, "This Estimate By:  "},
};

std::string ClientField(const EstimateRecord& e, int index) {
  switch (index) {
    case 0: return e.ClientName.str();
    case 1: case 2: case 3: return e.ClientAddress[index - 1].str();
    case 4: return e.ContactName.str();
    case 5: return e.ContactPhone.str();
    case 6: case 7: case 8: return e.Remark[index - 6].str();
    case 9: return e.EstimateDate.str();
    case 10: return e.StartDate.str();
    case 11: return e.CompletionDate.str();
    default: return e.EstimateBy.str();
  }
}

constexpr const char* kSummaryLabels[] = {
    "Personnel....................$", "Tape Stock...................$",
    "Production Facilities........$", "Duplicating/Transfer.........$",
    "Remote Facilities............$", "Post Production..............$",
    "Miscellaneous................$",
};

void ViewClientData() {
  const EstimateRecord& e = Working.Estimate;
  SetBackground(Black);
  ClearWindow();
  ShowBanner(1, Green, "View Estimate");
  ShowBanner(3, Black, e.ProjectName.str());
  DimColours();
  for (int i = 0; i < static_cast<int>(std::size(kClientRows)); ++i) {
    const ClientRow& r = kClientRows[i];
    WriteAt(r.column, r.row, std::string(r.label) + ClientField(e, i));
  }
  WaitForEnter(25, Green);
}

}  // namespace

bool ViewEstimate() {
  if (!ratecard::RateCardUsable()) return false;
  ViewClientData();
  for (const char* name : ratecard::kCategoryNames) ViewCategory(name);
  ViewMiscExpenses();
  ViewSummary();
  return true;
}

void ViewCategory(std::string_view name) {
  const EstimateRecord& e = Working.Estimate;
  DrawCategoryScreen(Green, name);
  ShowBanner(2, Black, e.ProjectName.str());
  DimColours();
  ratecard::CategoryRange(name);
  int first = ratecard::Rates.FirstSlot;
  int last = ratecard::Rates.LastSlot;
  // The load supplies the item names, which the record does not hold. Its
  // copy of the chosen group's rates goes to a scratch table: the Rate column
  // always shows the rates that priced the filed estimate.
  Real6 currentRates[kLines];
  ratecard::LoadRateGroup(currentRates);
  int row = 5;
  for (int i = first; i <= last; ++i) {
    const std::string& item = ratecard::Rates.Card.ItemName[i - 1];
    if (item.empty()) continue;
    WriteAt(5, row, item);
    WriteAt(31, row, FormatReal6(e.LineRate[i - 1], 6, 2));
    WriteAt(39, row, "x");
    WriteAt(42, row, FormatReal6(e.LineUnits[i - 1], 1, 0));
    WriteAt(48, row, "x");
    WriteAt(51, row, FormatReal6(e.LineNumber[i - 1], 1, 0));
    WriteAt(57, row, "=");
    WriteAt(65, row, FormatReal6(e.LineAmount[i - 1], 10, 2));
    ++row;
  }
  int k = ratecard::CategoryIndex(name);
  WriteScreenTotal(k >= 0 ? e.CategoryTotal[k] : Real6{});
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
    WriteAt(65, row, FormatReal6(e.MiscAmount[k], 10, 2));
    ++row;
  }
  WriteScreenTotal(e.MiscTotal);
  WaitForEnter(25, Green);
}

void ViewSummary() {
  const EstimateRecord& e = Working.Estimate;
  SetBackground(Black);
  ClearWindow();
  ShowBanner(1, Green, "Summarized Estimate");
  ShowBanner(3, Black, e.ProjectName.str());
  DimColours();
  for (int k = 0; k < 7; ++k) {
    Real6 value = k < kCategories ? e.CategoryTotal[k] : e.MiscTotal;
    WriteAt(20, 10 + k, std::string(kSummaryLabels[k]) + FormatReal6(value, 10, 2));
  }
  WriteAt(43, 18, "Total $");
  WriteAt(50, 18, FormatReal6(e.EstimateTotal, 10, 2));
  WaitForEnter(25, Green);
}

}  // namespace estimate
