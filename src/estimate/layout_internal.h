// Inside the estimate: the layout that the entry screens and the display of
// a filed estimate share — the screen of a category and of the
// miscellaneous expenses, a priced line's row, the totals on row 1, the
// summary rows and the rows of the client data.
#pragma once

#include <string>
#include <string_view>

#include "estimate/record.h"
#include "ratecard/category.h"

namespace estimate {

// The banners (row 25 a prompt bar, or a plain bar in view mode) and the
// column heads of a category screen or of the miscellaneous screen.
void DrawCategoryScreen(int colour, ratecard::Category category);
void DrawMiscScreen(int colour, std::string_view title);

// One priced line on a category screen: item name (from the rate card),
// the rate given (the line's own, or on the entry screens the one it is
// priced at when reached), units, the number when the screen has that
// column, and the amount.
void WriteCategoryRow(int row, int line, const EstimateRecord& e, Real6 rate, bool numberColumn);
// The amount column of a category row.
void WriteLineAmount(int row, Real6 amount);
// "Total $" and a total on row 1 of a category or miscellaneous screen.
void WriteScreenTotal(Real6 total);

// The six category totals and the miscellaneous total on rows 10-16, and
// the estimated total on row 18, as the summary screens show them.
void WriteSummaryRows(const EstimateRecord& e);

// The rows of the client data: the label ends at column 22, so every value
// starts at column 23.
constexpr int kClientValueColumn = 23;
struct ClientRow {
  int Row;
  int LabelColumn;
  const char* Label;
  bool Capitalised;  // typed text has its words capitalised
  int Capacity;      // characters the field holds, and so the most that can be typed
  std::string (*Get)(const EstimateRecord& e);
  void (*Set)(EstimateRecord& e, std::string_view text);
};
constexpr int kClientRowCount = 13;
extern const ClientRow kClientRows[kClientRowCount];
// The rows that are not typed as text on the entry screen.
constexpr int kEstimateDateRow = 9;
constexpr int kStartDateRow = 10;
constexpr int kCompletionDateRow = 11;

}  // namespace estimate
