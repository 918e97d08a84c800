// The export: filed estimates, their lines or the rate card as CSV, read
// from a copy of the data set taken between two changes (reading_copy_internal.h),
// opened for reading only.
//
// Texts go out as UTF-8, guarded against spreadsheets unless asked raw
// (csv.h); money with two decimals as the program prints it; units and
// numbers as the shortest text that reads back to the stored value (2.5
// stays 2.5), and no number at all where a category has none (Tape). Every
// figure comes from the stored Real6 bytes. Each date goes out twice: as
// filed, and in ISO 8601 in the column after it.
#include <string>

#include "commands/command_outcome_internal.h"
#include "commands/csv.h"
#include "commands/rate_card_csv.h"
#include "console/console.h"
#include "estimate/record.h"
#include "os/files.h"
#include "ratecard/card_file.h"
#include "real6/real6.h"

namespace commands {
namespace {

using estimate::EstimateRecord;

const std::vector<std::string> kEstimateColumns = {
    "project",         "client",           "address_1",           "address_2",    "address_3",
    "contact",         "phone",            "remark_1",            "remark_2",     "remark_3",
    "estimate_date",   "estimate_date_iso", "start_date",         "start_date_iso", "completion_date",
    "completion_date_iso", "estimated_by", "personnel",           "tape",         "production",
    "duplication",     "remote",           "post_production",     "misc",         "total"};

const std::vector<std::string> kLineColumns = {"project", "category", "slot", "item",
                                               "rate",    "units",    "number", "amount"};

std::string EstimateRow(const EstimateRecord& e, TextCells cells) {
  auto text = [cells](const auto& field) { return CsvText(console::Cp437ToUtf8(field.str()), cells); };
  std::vector<std::string> fields = {text(e.ProjectName),      text(e.ClientName),      text(e.ClientAddress[0]),
                                     text(e.ClientAddress[1]), text(e.ClientAddress[2]), text(e.ContactName),
                                     text(e.ContactPhone),     text(e.Remark[0]),       text(e.Remark[1]),
                                     text(e.Remark[2])};
  for (const auto* date : {&e.EstimateDate, &e.StartDate, &e.CompletionDate}) {
    fields.push_back(text(*date));
    fields.push_back(IsoDate(date->str()));
  }
  fields.push_back(text(e.EstimateBy));
  for (const real6::Real6& total : e.CategoryTotal) fields.push_back(CsvMoney(total));
  fields.push_back(CsvMoney(e.MiscTotal));
  fields.push_back(CsvMoney(e.EstimateTotal));
  return CsvRecord(fields);
}

// A line with anything entered (units, number or amount not zero), and a
// miscellaneous item with a text or an amount; not the "X" that ended the
// list (the display and the printout pass over it too).
std::string LineRows(const EstimateRecord& e, const ratecard::RateCard& card, TextCells cells) {
  using real6::IsZero;
  auto text = [cells](std::string_view cp437) { return CsvText(console::Cp437ToUtf8(cp437), cells); };
  const std::string project = text(e.ProjectName.str());
  std::string rows;
  for (int i = 1; i <= estimate::kLines; ++i) {
    if (IsZero(e.LineUnits[i - 1]) && IsZero(e.LineNumber[i - 1]) && IsZero(e.LineAmount[i - 1])) continue;
    const ratecard::CategoryInfo& category = ratecard::Describe(ratecard::CategoryOfSlot(i));
    rows += CsvRecord({project, category.Name, std::to_string(i), text(card.ItemName[i - 1]),
                       CsvMoney(e.LineRate[i - 1]), real6::ShortestText(e.LineUnits[i - 1]),
                       category.NumberColumn ? real6::ShortestText(e.LineNumber[i - 1]) : "",
                       CsvMoney(e.LineAmount[i - 1])});
  }
  for (int k = 1; k <= estimate::kMiscItems; ++k) {
    const std::string misc = e.MiscText[k - 1].str();
    if ((misc.empty() && IsZero(e.MiscAmount[k - 1])) || misc == "X" || misc == "x") continue;
    rows += CsvRecord({project, "Misc", std::to_string(k), text(misc), "", "", "", CsvMoney(e.MiscAmount[k - 1])});
  }
  return rows;
}

}  // namespace

CommandOutcome ExportCsv(ExportWhat what, TextCells cells, std::string& csv) {
  csv.clear();
  ReadingCopy copy;
  CommandOutcome outcome;
  if (!OpenEstimatesToRead(copy, outcome)) return outcome;
  ratecard::RateCard card;
  if (what != ExportWhat::Estimates) {
    if (std::string why = ratecard::ReadCardFile(card); !why.empty()) {
      filing::CloseEstimateSet();
      return Failed(kExitFailed, RateCardNamed() + " cannot be used: " + why);
    }
  }
  if (what == ExportWhat::RateCard) {
    csv = RateCardCsv(card, cells);
  } else {
    csv = CsvRecord(what == ExportWhat::Estimates ? kEstimateColumns : kLineColumns);
    ForEachFiledEstimate([&](const EstimateRecord& e) {
      csv += what == ExportWhat::Estimates ? EstimateRow(e, cells) : LineRows(e, card, cells);
    });
  }
  filing::CloseEstimateSet();
  return outcome;
}

CommandOutcome ExportCommand(ExportWhat what, TextCells cells, const std::string& file) {
  std::string csv;
  CommandOutcome outcome = ExportCsv(what, cells, csv);
  if (outcome.exitCode != kExitDone) return outcome;
  if (file.empty() || file == "-") {
    outcome.output = std::move(csv);
    return outcome;
  }
  if (std::string why = os::WriteOutputFile(file, csv); !why.empty())
    return Failed(kExitFailed, "Cannot write " + NamedFile(file) + ": " + why + ".");
  return outcome;
}

}  // namespace commands
