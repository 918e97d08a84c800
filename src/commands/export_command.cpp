// The export: filed estimates, their lines or the rate card as CSV, read
// from a copy of the data set taken between two changes (reading_copy_internal.h),
// opened for reading only.
//
// Texts go out as UTF-8; money with two decimals as the program prints it;
// units and numbers as the shortest text that reads back to the stored
// value (2.5 stays 2.5). Every figure comes from the stored Real6 bytes.
#include <cerrno>
#include <cstring>
#include <string>

#include "estimate/record.h"
#include "os/files.h"
#include "commands/command_outcome_internal.h"
#include "commands/reading_copy_internal.h"
#include "console/console.h"
#include "commands/rate_card_csv.h"
#include "ratecard/card_file.h"
#include "commands/csv.h"
#include "real6/real6.h"

namespace commands {
namespace {

using estimate::EstimateRecord;
using estimate::Working;
using commands::CsvMoney;
using commands::CsvRecord;

template <int N>
std::string Utf8(const estimate::Text<N>& text) {
  return console::Cp437ToUtf8(text.str());
}

const std::vector<std::string> kEstimateColumns = {
    "project",       "client",     "address_1",   "address_2",  "address_3",      "contact",
    "phone",         "remark_1",   "remark_2",    "remark_3",   "estimate_date",  "start_date",
    "completion_date", "estimated_by", "personnel", "tape",     "production",     "duplication",
    "remote",        "post_production", "misc",   "total"};

const std::vector<std::string> kLineColumns = {"project", "category", "slot", "item",
                                               "rate",    "units",    "number", "amount"};

std::string EstimateRow(const EstimateRecord& e) {
  std::vector<std::string> fields = {Utf8(e.ProjectName),      Utf8(e.ClientName),      Utf8(e.ClientAddress[0]),
                                     Utf8(e.ClientAddress[1]), Utf8(e.ClientAddress[2]), Utf8(e.ContactName),
                                     Utf8(e.ContactPhone),     Utf8(e.Remark[0]),       Utf8(e.Remark[1]),
                                     Utf8(e.Remark[2]),        Utf8(e.EstimateDate),    Utf8(e.StartDate),
                                     Utf8(e.CompletionDate),   Utf8(e.EstimateBy)};
  for (const real6::Real6& total : e.CategoryTotal) fields.push_back(CsvMoney(total));
  fields.push_back(CsvMoney(e.MiscTotal));
  fields.push_back(CsvMoney(e.EstimateTotal));
  return CsvRecord(fields);
}

// A line with anything entered (units, number or amount not zero), and a
// miscellaneous item with a text or an amount; not the "X" that ended the
// list (the display and the printout pass over it too).
std::string LineRows(const EstimateRecord& e, const ratecard::RateCard& card) {
  using real6::IsZero;
  const std::string project = Utf8(e.ProjectName);
  std::string rows;
  for (int i = 1; i <= estimate::kLines; ++i) {
    if (IsZero(e.LineUnits[i - 1]) && IsZero(e.LineNumber[i - 1]) && IsZero(e.LineAmount[i - 1])) continue;
    rows += CsvRecord({project, ratecard::Describe(ratecard::CategoryOfSlot(i)).Name, std::to_string(i),
                       console::Cp437ToUtf8(card.ItemName[i - 1]), CsvMoney(e.LineRate[i - 1]),
                       real6::ShortestText(e.LineUnits[i - 1]), real6::ShortestText(e.LineNumber[i - 1]),
                       CsvMoney(e.LineAmount[i - 1])});
  }
  for (int k = 1; k <= estimate::kMiscItems; ++k) {
    const std::string text = e.MiscText[k - 1].str();
    if ((text.empty() && IsZero(e.MiscAmount[k - 1])) || text == "X" || text == "x") continue;
    rows += CsvRecord({project, "Misc", std::to_string(k), Utf8(e.MiscText[k - 1]), "", "", "",
                       CsvMoney(e.MiscAmount[k - 1])});
  }
  return rows;
}

}  // namespace

CommandOutcome ExportCsv(ExportWhat what, std::string& csv) {
  csv.clear();
  if (TakenSet before = filing::RefusalBeforeTaking(); before.state != TakenSet::State::Consistent)
    return Failed(kExitFailed, before.message);
  // A copy taken between two changes, its log played over it: every change
  // wholly in or wholly out, while the screens may go on changing the set.
  ReadingCopy copy;
  bool busy = false;
  if (std::string why = copy.Take(true, busy); !why.empty()) return Failed(busy ? kExitInUse : kExitFailed, why);
  TakenSet taken;
  CommandOutcome outcome;
  if (!TakeConsistentSet(SetAccess::Exclusive, taken, outcome)) return outcome;
  if (RefusedForReaders(taken, outcome)) {
    filing::CloseEstimateSet();
    return outcome;
  }
  ratecard::RateCard card;
  if (what != ExportWhat::Estimates) {
    if (std::string why = ratecard::ReadCardFile(card); !why.empty()) {
      filing::CloseEstimateSet();
      return Failed(kExitFailed, std::string("The rate card ") + ratecard::kRateFile + " cannot be used: " + why);
    }
  }
  if (what == ExportWhat::RateCard) {
    csv = RateCardCsv(card);
    filing::CloseEstimateSet();
    return outcome;
  }
  if (std::string why = filing::OpenTakenSet(SetAccess::Shared); !why.empty()) {
    filing::CloseEstimateSet();
    return Failed(kExitFailed, why);
  }
  csv = CsvRecord(what == ExportWhat::Estimates ? kEstimateColumns : kLineColumns);
  filing::RewindEstimates();
  while (filing::ReadNextEstimate())
    csv += what == ExportWhat::Estimates ? EstimateRow(Working.Estimate) : LineRows(Working.Estimate, card);
  filing::CloseEstimateSet();
  return outcome;
}

CommandOutcome ExportCommand(ExportWhat what, const std::string& file) {
  std::string csv;
  CommandOutcome outcome = ExportCsv(what, csv);
  if (outcome.exitCode != kExitDone) return outcome;
  if (file.empty() || file == "-") {
    outcome.output = std::move(csv);
    return outcome;
  }
  if (int error = os::ReplaceFile(file, file + ".tmp", csv); error != 0)
    return Failed(kExitFailed, "Cannot write " + file + ": " + std::strerror(error) + ".");
  return outcome;
}

}  // namespace commands
