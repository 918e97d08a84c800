// The printed estimate: a cover sheet and four numbered pages, 80 columns,
// every line ended by CR LF, pages separated by a line holding only a form
// feed, and the last form feed with no line end after it.
#include <algorithm>
#include <string>

#include "console/console.h"
#include "printer/printer.h"
#include "console/screen.h"
#include "console/text.h"
#include "estimate/record.h"
#include "printing/printing.h"
#include "ratecard/ratecard.h"

namespace printing {
namespace {

using console::PadRight;
using printer::PrintLine;
using console::Spaces;
using estimate::EstimateRecord;
using ratecard::Category;
using real6::FormatReal6;
using real6::Real6;

constexpr const char* kFormFeed = "\f";
constexpr int kPages = 4;

// Centred as on the screen: CentredColumn(length) blanks, then the text.
std::string Centred(const std::string& text) {
  return Spaces(std::max(0, console::CentredColumn(static_cast<int>(text.size())))) + text;
}

void PrintRule() { printer::PrintLine(std::string(80, '-')); }

std::string Number(Real6 value, int width, int decimals) { return FormatReal6(value, width, decimals); }

void PrintEmptyLines(int count) {
  for (int i = 0; i < count; ++i) printer::PrintLine("");
}

// The page heading: seven lines, and on the pages of priced lines the
// column heads and one more empty line.
void PrintPageHeading(const EstimateRecord& e, int page, bool columnHeads) {
  printer::PrintLine(Spaces(30) + "PRODUCTION ESTIMATE" + Spaces(19) + "Page " + std::to_string(page) + " of " +
            std::to_string(kPages));
  PrintRule();
  printer::PrintLine(Centred(e.ProjectName.str()));
  printer::PrintLine(Centred(e.ClientName.str()));
  printer::PrintLine(Centred(e.EstimateDate.str()));
  PrintRule();
  printer::PrintLine("");
  if (!columnHeads) return;
  printer::PrintLine("     ITEM" + Spaces(43) + "RATE    " + "UNITS   " + "NO.   " + "AMOUNT");
  printer::PrintLine("");
}

// Every line of the category, named or not, used or not. A line without a
// number (Tape) has its units in the column of the number.
void PrintCategoryLines(const EstimateRecord& e, Category category) {
  const auto [first, last] = ratecard::CategoryRange(category);
  for (int i = first - 1; i < last; ++i) {
    std::string line =
        PadRight(ratecard::CurrentCard().ItemName[i], 45) + Spaces(5) + Number(e.LineRate[i], 6, 2);
    if (!ratecard::Describe(category).NumberColumn) {
      line += Spaces(10) + Number(e.LineUnits[i], 4, 0);
    } else {
      line += Spaces(3) + Number(e.LineUnits[i], 4, 0) + Spaces(3) + Number(e.LineNumber[i], 4, 0);
    }
    line += Spaces(3) + Number(e.LineAmount[i], 6, 2);
    printer::PrintLine(line);
  }
}

void PrintCoverSheet(const EstimateRecord& e) {
  printer::PrintLine(Spaces(30) + "PRODUCTION ESTIMATE");
  PrintEmptyLines(25);
  printer::PrintLine(Centred(e.ProjectName.str()));
  printer::PrintLine("");
  printer::PrintLine(Centred(e.ClientName.str()));
  for (const auto& line : e.ClientAddress) printer::PrintLine(Centred(line.str()));
  printer::PrintLine("");
  printer::PrintLine(Centred(e.ContactName.str()));
  printer::PrintLine(Centred(e.ContactPhone.str()));
  printer::PrintLine("");
  printer::PrintLine(Centred(e.EstimateDate.str()));
  printer::PrintLine("");
  printer::PrintLine(Centred(e.EstimateBy.str()));
  printer::PrintLine(kFormFeed);
}

// Pages 1 to 3: two categories each.
void PrintCategoryPage(const EstimateRecord& e, int page, bool gapBetween) {
  const Category first = ratecard::kAllCategories[2 * (page - 1)];
  const Category second = ratecard::kAllCategories[2 * (page - 1) + 1];
  PrintPageHeading(e, page, true);
  printer::PrintLine(ratecard::Describe(first).PrintedHead);
  PrintCategoryLines(e, first);
  if (gapBetween) printer::PrintLine("");
  printer::PrintLine(ratecard::Describe(second).PrintedHead);
  PrintCategoryLines(e, second);
  printer::PrintLine("     NOTES:");
  printer::PrintLine(kFormFeed);
}

std::string SummaryLine(const char* label, Real6 value) {
  return PadRight(label, 25) + Spaces(44) + Number(value, 8, 2);
}

void PrintLastPage(const EstimateRecord& e) {
  PrintPageHeading(e, 4, false);
  printer::PrintLine(ratecard::kMisc.PrintedHead);
  for (int k = 0; k < estimate::kMiscItems; ++k) {
    std::string text = e.MiscText[k].str();
    // The "X" that ended the list is not an item; empty items are printed.
    if (text == "x" || text == "X") continue;
    printer::PrintLine(PadRight(text, 55) + Spaces(18) + Number(e.MiscAmount[k], 6, 2));
  }
  PrintRule();
  printer::PrintLine("");
  printer::PrintLine("     ESTIMATE SUMMARY");
  for (Category c : ratecard::kAllCategories)
    printer::PrintLine(SummaryLine(ratecard::Describe(c).PrintedLabel, e.CategoryTotal[ratecard::IndexOf(c)]));
  printer::PrintLine(SummaryLine(ratecard::kMisc.PrintedLabel, e.MiscTotal));
  printer::PrintLine("");
  printer::PrintLine(SummaryLine("ESTIMATED TOTAL", e.EstimateTotal));
  printer::PrintLine("");
  PrintRule();
  printer::PrintLine("");
  printer::PrintLine("     REMARKS");
  for (const auto& remark : e.Remark) printer::PrintLine(Spaces(10) + remark.str());
  printer::PrintLine("");
  PrintRule();
  printer::PrintLine("");
  printer::PrintLine("          Estimated start date:  " + e.StartDate.str());
  printer::PrintLine("     Estimated completion date:  " + e.CompletionDate.str());
  const std::string signature = Spaces(5) + std::string(30, '_');
  PrintEmptyLines(2);
  printer::PrintLine(signature);
  printer::PrintLine(Spaces(5) + e.EstimateBy.str());
  PrintEmptyLines(2);
  printer::PrintLine(signature);
  printer::PrintLine(Spaces(5) + e.ClientName.str());
  printer::PrintText(kFormFeed);
}

void PrintDocument(const EstimateRecord& e) {
  PrintCoverSheet(e);
  PrintCategoryPage(e, 1, false);
  PrintCategoryPage(e, 2, false);
  PrintCategoryPage(e, 3, true);
  PrintLastPage(e);
}

void ShowPrintScreen() {
  using namespace console;
  ClearScreen();
  ShowBanner(1, Blue, "Print Estimate");
  DrawBar(25, Blue);
  NormalColours();
  ShowBanner(13, Black, "Turn on printer, position paper.  Press [Enter] when ready.");
  // What is typed before Enter is only echoed.
  ReadLine();
  ShowBanner(13, Black, "Printing...");
}

}  // namespace

bool PrintEstimate() {
  // The card is checked before the operator readies the printer: without it
  // the item names are missing and nothing is printed.
  if (!ratecard::RateCardUsable()) return false;
  // Every printed value, rates included, comes from the estimate as filed.
  const EstimateRecord filed = estimate::Working.Estimate;
  ShowPrintScreen();
  if (!printer::PrinterReady()) {
    printer::ShowPrinterWarning();
    return false;
  }
  // The load supplies the item names; its copy of the chosen group's rates
  // goes to a scratch table.
  Real6 currentRates[estimate::kLines];
  ratecard::LoadRateGroup(currentRates);
  printer::StartPrintout(filed.ProjectName.str());
  PrintDocument(filed);
  if (!printer::FinishPrintout()) {
    printer::ShowPrinterWarning();
    return false;
  }
  return true;
}

}  // namespace printing
