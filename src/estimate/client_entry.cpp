// The client data screen: client, address, contact, remarks, the three dates
// and the estimator. Enter alone keeps a field's value.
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

// The new value is written over the old one without clearing the row.
void EnterField(const ClientRow& r) {
  EstimateRecord& e = Working.Estimate;
  WriteAt(r.LabelColumn, r.Row, r.Label);
  WriteAt(kClientValueColumn, r.Row, r.Get(e));
  console::GotoXY(kClientValueColumn, r.Row);
  std::string line = console::ReadLine(static_cast<size_t>(r.Capacity));
  if (r.Capitalised) console::CapitalizeWords(line);
  if (!line.empty()) r.Set(e, line);
  WriteAt(kClientValueColumn, r.Row, r.Get(e));
}

// Asks until a valid date comes and gives its date text, written beside it.
void EnterDate(const ClientRow& r, int promptColumn, const std::string& prompt) {
  EstimateRecord& e = Working.Estimate;
  console::GotoXY(promptColumn, r.Row);
  r.Set(e, console::DayNumberText(console::ReadDate(prompt)));
  WriteAt(kClientValueColumn, r.Row, r.Get(e));
}

}  // namespace

void EnterClientData() {
  EstimateRecord& e = Working.Estimate;
  console::ClearScreen();
  console::ShowCursor();
  console::ShowBanner(1, console::Blue, "Client Data Entry");
  ShowPrompt(kPromptInformation);

  for (int i = 0; i < kEstimateDateRow; ++i) EnterField(kClientRows[i]);

  // The estimate date is the day of the last pass, a revision included.
  const ClientRow& dated = kClientRows[kEstimateDateRow];
  dated.Set(e, console::TodayText());
  WriteAt(dated.LabelColumn, dated.Row, dated.Label + dated.Get(e));
  // Neither date is checked against another or against the estimate date.
  // The prompts name the order the office types dates in.
  const std::string pattern = console::DatePattern(console::CurrentScreenChoices().dates);
  EnterDate(kClientRows[kStartDateRow], 4, "Start (" + pattern + "):  ");
  EnterDate(kClientRows[kCompletionDateRow], 1, "Complete (" + pattern + "):  ");
  for (int i = kCompletionDateRow + 1; i < kClientRowCount; ++i) EnterField(kClientRows[i]);

  console::HideCursor();
  console::WaitForEnter(25, console::Blue);
}

}  // namespace estimate
