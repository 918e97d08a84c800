// The export: filed estimates, their lines or the rate card as CSV, read
// from the data set opened for reading only (in place, or from a copy taken
// between two changes: OpenEstimatesToRead), and written as it goes.
//
// Texts go out as UTF-8, guarded against spreadsheets unless asked raw
// (csv.h); money with two decimals as the program prints it; units and
// numbers as the shortest text that reads back to the stored value (2.5
// stays 2.5), and no number at all where a category has none (Tape). Every
// figure comes from the stored Real6 bytes. Each date goes out twice: as
// filed, and in ISO 8601 in the column after it. After the design's total,
// what the estimate's quote comes to with the office's figures (settings):
// its net, its tax and its total with the tax, exact to the cent.
//
// The CSV is handed on in pieces of about kPiece bytes, so that what the
// export holds does not grow with the data set: to standard output as it
// goes, or to a file written as it goes and put in place whole at the end
// (os::OpenOutput).
#include <string>
#include <string_view>

#include "commands/command_outcome_internal.h"
#include "commands/csv.h"
#include "commands/rate_card_csv.h"
#include "console/console.h"
#include "estimate/record.h"
#include "book/progress.h"
#include "os/files.h"
#include "printing/quote_amounts.h"
#include "ratecard/card_file.h"
#include "real6/real6.h"

namespace commands {
namespace {

using estimate::EstimateRecord;

constexpr size_t kPiece = 64 * 1024;

const std::vector<std::string> kEstimateColumns = {
    "project",         "client",           "address_1",           "address_2",    "address_3",
    "contact",         "phone",            "remark_1",            "remark_2",     "remark_3",
    "estimate_date",   "estimate_date_iso", "start_date",         "start_date_iso", "completion_date",
    "completion_date_iso", "estimated_by", "personnel",           "tape",         "production",
    "duplication",     "remote",           "post_production",     "misc",         "total",
    "net",             "tax",              "total_with_tax"};

const std::vector<std::string> kLineColumns = {"project", "category", "slot", "item",
                                               "rate",    "units",    "number", "amount"};

// A filed text as it stands, its length clamped to its capacity.
template <int N>
std::string_view View(const estimate::Text<N>& text) {
  return {text.chars, static_cast<size_t>(text.length > N ? N : text.length)};
}

void EstimateRow(const EstimateRecord& e, TextCells cells, const printing::QuoteFigures& figures, std::string& out) {
  CsvLine line(out);
  for (std::string_view text : {View(e.ProjectName), View(e.ClientName), View(e.ClientAddress[0]),
                                View(e.ClientAddress[1]), View(e.ClientAddress[2]), View(e.ContactName),
                                View(e.ContactPhone), View(e.Remark[0]), View(e.Remark[1]), View(e.Remark[2])})
    line.Cp437Text(text, cells);
  for (const auto* date : {&e.EstimateDate, &e.StartDate, &e.CompletionDate}) {
    line.Cp437Text(View(*date), cells);
    line.IsoDateOf(View(*date));
  }
  line.Cp437Text(View(e.EstimateBy), cells);
  for (const real6::Real6& total : e.CategoryTotal) line.Money(total);
  line.Money(e.MiscTotal);
  const std::string total = CsvMoney(e.EstimateTotal);
  line.Field(total);
  if (printing::FiguresApply(figures)) {
    const printing::QuoteAmounts a = printing::ComputeQuoteAmounts(e, figures);
    for (const printing::Cents* amount : {&a.net, &a.tax, &a.total}) line.Field(amount->Text());
  } else {
    // Nothing added: the quote's net and total are the design's.
    line.Field(total);
    line.Field("0.00");
    line.Field(total);
  }
  line.End();
}

// A line with anything entered (units, number or amount not zero), and a
// miscellaneous item with a text or an amount; not the "X" that ended the
// list (the display and the printout pass over it too).
void LineRows(const EstimateRecord& e, const ratecard::RateCard& card, TextCells cells, std::string& out) {
  using real6::IsZero;
  CsvLine line(out);
  const std::string_view project = View(e.ProjectName);
  for (int i = 1; i <= estimate::kLines; ++i) {
    if (IsZero(e.LineUnits[i - 1]) && IsZero(e.LineNumber[i - 1]) && IsZero(e.LineAmount[i - 1])) continue;
    const ratecard::CategoryInfo& category = ratecard::Describe(ratecard::CategoryOfSlot(i));
    line.Cp437Text(project, cells);
    line.Field(category.Name);
    line.Field(std::to_string(i));
    line.Cp437Text(card.ItemName[i - 1], cells);
    line.Money(e.LineRate[i - 1]);
    line.Field(real6::ShortestText(e.LineUnits[i - 1]));
    line.Field(category.NumberColumn ? real6::ShortestText(e.LineNumber[i - 1]) : "");
    line.Money(e.LineAmount[i - 1]);
    line.End();
  }
  for (int k = 1; k <= estimate::kMiscItems; ++k) {
    const std::string_view misc = View(e.MiscText[k - 1]);
    if ((misc.empty() && IsZero(e.MiscAmount[k - 1])) || misc == "X" || misc == "x") continue;
    line.Cp437Text(project, cells);
    line.Field("Misc");
    line.Field(std::to_string(k));
    line.Cp437Text(misc, cells);
    for (int empty = 0; empty < 3; ++empty) line.Field("");
    line.Money(e.MiscAmount[k - 1]);
    line.End();
  }
}

std::chrono::milliseconds fifoWait = std::chrono::seconds(30);

// A write to the output failed: the walk ends there.
struct OutputFailed {};

// The CSV in pieces through `out`; a write that fails ends it (out.error
// says why).
CommandOutcome WriteCsv(ExportWhat what, TextCells cells, const printing::QuoteFigures& figures, os::Output& out) {
  ReadingCopy copy;
  CommandOutcome outcome;
  int32_t estimates = 0;
  if (!OpenEstimatesToRead(copy, outcome, &estimates)) return outcome;
  ratecard::RateCard card;
  if (what != ExportWhat::Estimates) {
    if (std::string why = ratecard::ReadCardFile(card); !why.empty()) {
      filing::CloseEstimateSet();
      return Failed(kExitFailed, RateCardNamed() + " cannot be used: " + why);
    }
  }
  std::string piece;
  if (what == ExportWhat::RateCard) {
    piece = RateCardCsv(card, cells);
  } else {
    piece = CsvRecord(what == ExportWhat::Estimates ? kEstimateColumns : kLineColumns);
    book::ProgressLine progress(what == ExportWhat::Estimates ? "Exporting the estimates"
                                                                : "Exporting the estimates' lines");
    int32_t walked = 0;
    try {
      ForEachFiledEstimate([&](const EstimateRecord& e) {
        if (what == ExportWhat::Estimates) EstimateRow(e, cells, figures, piece);
        else LineRows(e, card, cells, piece);
        progress.Report(++walked, estimates);
        if (piece.size() < kPiece) return;
        if (os::WriteOutput(out, piece) != 0) throw OutputFailed{};
        piece.clear();
      });
    } catch (const OutputFailed&) {
    }
  }
  filing::CloseEstimateSet();
  os::WriteOutput(out, piece);
  return outcome;
}

}  // namespace

void SetExportFifoWait(std::chrono::milliseconds wait) { fifoWait = wait; }

CommandOutcome ExportCommand(ExportWhat what, TextCells cells, const std::string& file) {
  // The output first: a path that cannot be written to is refused before
  // the data set is read, and a FIFO is waited for before the set is held.
  const bool standard = file.empty() || file == "-";
  auto cannot = [&](const std::string& why) {
    return Failed(kExitFailed, standard ? "Cannot write to standard output: " + why + "."
                                        : "Cannot write " + NamedFile(file) + ": " + why + ".");
  };
  // The office's figures, for the quote's columns of the estimates.
  printing::OfficeSettings office;
  if (what == ExportWhat::Estimates) {
    if (std::string why = ReadOfficeSettings(office); !why.empty()) return Failed(kExitFailed, why + ".");
  }
  os::Output out;
  if (std::string why = os::OpenOutput(standard ? "-" : file, out, fifoWait); !why.empty()) return cannot(why);
  CommandOutcome outcome;
  try {
    outcome = WriteCsv(what, cells, office.figures, out);
  } catch (...) {
    os::AbandonOutput(out);
    throw;
  }
  if (outcome.exitCode != kExitDone) {
    os::AbandonOutput(out);
    return outcome;
  }
  if (std::string why = os::FinishOutput(out); !why.empty()) return cannot(why);
  return outcome;
}

}  // namespace commands
