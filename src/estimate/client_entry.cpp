// The client data screen: client, address, contact, remarks, the three dates
// and the estimator. Enter alone keeps a field's value.
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "console/text.h"
#include "estimate/entry.h"
#include "estimate/entry_screen.h"
#include "estimate/record.h"

namespace estimate {
namespace {

constexpr int kValueColumn = 23;

// Labels end with two blanks at column 22, so every value starts at 23.
// The new value is written over the old one without clearing the row.
template <int N>
void EnterField(int row, int labelColumn, const char* label, Text<N>& field, bool capitalise) {
  WriteAt(labelColumn, row, label);
  WriteAt(kValueColumn, row, field.str());
  console::GotoXY(kValueColumn, row);
  std::string line = console::ReadLine();
  if (capitalise) console::CapitalizeWords(line);
  if (!line.empty()) field.set(line);
  WriteAt(kValueColumn, row, field.str());
}

// Asks until a valid date comes and gives its date text, written beside it.
void EnterDate(int promptColumn, int row, const char* prompt, Text<19>& field) {
  console::GotoXY(promptColumn, row);
  field.set(console::DayNumberText(console::ReadDate(prompt)));
  WriteAt(kValueColumn, row, field.str());
}

}  // namespace

void EnterClientData() {
  EstimateRecord& e = Working.Estimate;
  console::SetBackground(console::Black);
  console::ClearWindow();
  console::ShowCursor();
  console::ShowBanner(1, console::Blue, "Client Data Entry");
  ShowPrompt(kPromptInformation);

  EnterField(6, 9, "Client Name:  ", e.ClientName, true);
  EnterField(7, 13, "Address:  ", e.ClientAddress[0], true);
  EnterField(8, 13, "Address:  ", e.ClientAddress[1], true);
  EnterField(9, 13, "Address:  ", e.ClientAddress[2], true);
  EnterField(10, 8, "Contact Name:  ", e.ContactName, true);
  EnterField(11, 7, "Contact Phone:  ", e.ContactPhone, false);
  EnterField(12, 14, "Remark:  ", e.Remark[0], false);
  EnterField(13, 14, "Remark:  ", e.Remark[1], false);
  EnterField(14, 14, "Remark:  ", e.Remark[2], false);

  // The estimate date is the day of the last pass, a revision included.
  e.EstimateDate.set(console::TodayText());
  WriteAt(7, 15, "Estimate Date:  " + e.EstimateDate.str());
  // Neither date is checked against another or against the estimate date.
  EnterDate(4, 16, "Start (mm/dd/yy):  ", e.StartDate);
  EnterDate(1, 17, "Complete (mm/dd/yy):  ", e.CompletionDate);
  EnterField(18, 4, "This Estimate By:  ", e.EstimateBy, true);

  console::HideCursor();
  console::WaitForEnter(25, console::Blue);
}

}  // namespace estimate
