// The report: the filed estimates that match its filters, grouped by client
// or by month, with a subtotal per group and a grand total; as a table for
// the terminal or as CSV. Read under the shared lock, like the export.
//
// The table (every line at most 80 columns: a total wider than 12
// characters widens its column and narrows the project's, then the
// client's, down to 12 each, which leaves room for the widest total a
// Real6 can hold):
//
//   Filed estimates by client
//
//   Project                        Client                    Date              Total
//   ------------------------------ ------------------------- ---------- ------------
//   ACME FALL CAMPAIGN             Acme Productions          2027-09-14     12000.00
//     Acme Productions: 1 estimate                                          12000.00
//
//   ================================================================================
//   Total: 1 estimate                                                       12000.00
//
// A text longer than its column is cut and ends in an ellipsis. Where the
// office's settings add to a quote's total (a markup, contingency,
// discount or tax), each estimate's row and each sum line is followed by
// what its quote comes to, in the office's currency:
//
//       net £13200.00   VAT 20% £2640.00   total £15840.00 GBP
//
// The CSV has one row per estimate, per group's subtotal and for the total,
// told apart by its first column; the quote's net, tax and total (those of
// the office's figures, the design's total with no tax where it has none)
// after the design's total:
//
//   row,group,project,client,estimate_date,estimate_date_iso,start_date,
//   start_date_iso,completion_date,completion_date_iso,estimates,total,
//   net,tax,total_with_tax
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "commands/command_outcome_internal.h"
#include "commands/csv.h"
#include "console/console.h"
#include "console/text.h"
#include "estimate/record.h"
#include "printing/office_settings.h"
#include "printing/quote_amounts.h"
#include "real6/real6.h"

namespace commands {
namespace {

using estimate::EstimateRecord;
using printing::Cents;
using real6::Real6;

constexpr int kPageWidth = 80;
constexpr int kClientWidth = 25;
constexpr int kDateWidth = 10;
constexpr int kTotalWidth = 12;
constexpr int kLeastProjectWidth = 12;
constexpr int kLeastClientWidth = 12;
constexpr const char* kNoDate = "no date";
constexpr const char* kNoClient = "(no client)";

const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

const std::vector<std::string> kCsvColumns = {
    "row",          "group",          "project",         "client",
    "estimate_date", "estimate_date_iso", "start_date",   "start_date_iso",
    "completion_date", "completion_date_iso", "estimates", "total",
    "net",          "tax",            "total_with_tax"};

// What the report keeps of a filed estimate (texts in code page 437).
struct Listed {
  std::string project, client, estimateDate, startDate, completionDate;
  int32_t day = 0;  // of the estimate date; 0 when it cannot be read
  Real6 total;
  Cents net, tax, withTax;  // its quote's, with the office's figures
};

// The quote's net, tax and total, summed exactly.
struct QuoteSums {
  Cents net, tax, withTax;
  void Add(const Listed& row) {
    net = net + row.net;
    tax = tax + row.tax;
    withTax = withTax + row.withTax;
  }
};

struct Group {
  std::string label;     // as the table shows it (code page 437)
  std::string csvLabel;  // as the CSV gives it
  std::vector<Listed> rows;
  Real6 total;
  QuoteSums sums;
};

std::string TrimmedRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\xFF')) text.pop_back();
  return text;
}

// Letter case aside, beyond A-Z too (console::FoldedCase): the screens
// upper-case a-z alone, so one name may be filed as "Café" and as "CAFé".
bool Holds(const std::string& text, const std::u32string& part) {
  return part.empty() || console::FoldedCase(text).find(part) != std::u32string::npos;
}

// A filter with letter case aside, or "" and the character (its UTF-8
// bytes; all of them when they are no UTF-8) that no character of the code
// page folds to, and that so can be in no filed name.
std::string FoldedFilter(const std::string& utf8, std::u32string& folded) {
  if (!console::FoldedCaseOfUtf8(utf8, folded)) return utf8;
  size_t at = 0;
  for (char32_t c : folded) {
    size_t length = 1;  // the UTF-8 bytes of this character
    while (at + length < utf8.size() && (static_cast<unsigned char>(utf8[at + length]) & 0xC0) == 0x80) ++length;
    if (!console::FoldedFromCp437(c)) return utf8.substr(at, length);
    at += length;
  }
  return "";
}

// The groups, each a key that sorts them: by client, the client's name with
// letter case aside (those without one last); by month, year and month
// (those without a date last).
std::u32string GroupKey(const Listed& row, ReportGroups groups) {
  if (groups == ReportGroups::Client) {
    const std::u32string name = console::FoldedCase(TrimmedRight(row.client));
    return name.empty() ? U"1" : U"0" + name;
  }
  if (row.day == 0) return U"9";
  const console::CalendarDate d = console::CalendarDateOf(row.day);
  std::u32string key = U"0";
  for (char digit : std::to_string(d.year * 100 + d.month)) key += static_cast<char32_t>(digit);
  return key;
}

void LabelGroup(Group& group, const Listed& first, ReportGroups groups) {
  if (groups == ReportGroups::Client) {
    const std::string name = TrimmedRight(first.client);
    group.label = name.empty() ? kNoClient : name;
    group.csvLabel = console::Cp437ToUtf8(group.label);
    return;
  }
  if (first.day == 0) {
    group.label = group.csvLabel = kNoDate;
    return;
  }
  const console::CalendarDate d = console::CalendarDateOf(first.day);
  group.label = std::string(kMonthNames[d.month - 1]) + " " + std::to_string(d.year);
  group.csvLabel = IsoDateOfDay(first.day).substr(0, 7);
}

// Within a group: by estimate date (those without one last), then by name.
bool ListedBefore(const Listed& a, const Listed& b) {
  const int32_t da = a.day == 0 ? INT32_MAX : a.day, db = b.day == 0 ? INT32_MAX : b.day;
  if (da != db) return da < db;
  return a.project < b.project;
}

std::vector<Group> Grouped(std::vector<Listed> rows, ReportGroups groups) {
  std::map<std::u32string, Group> byKey;
  // Rows come in name order, so a group's label is its first estimate's spelling.
  for (Listed& row : rows) {
    Group& group = byKey[GroupKey(row, groups)];
    if (group.rows.empty()) LabelGroup(group, row, groups);
    group.rows.push_back(std::move(row));
  }
  std::vector<Group> result;
  for (auto& [key, group] : byKey) {
    std::stable_sort(group.rows.begin(), group.rows.end(), ListedBefore);
    for (const Listed& row : group.rows) {
      group.total = real6::Add(group.total, row.total);
      group.sums.Add(row);
    }
    result.push_back(std::move(group));
  }
  return result;
}

// A text of code page 437 in a column of `width` characters, as UTF-8: cut
// with an ellipsis when longer, padded with blanks when shorter.
std::string Column(const std::string& cp437, int width) {
  const size_t w = static_cast<size_t>(width);
  if (cp437.size() > w) return console::Cp437ToUtf8(cp437.substr(0, w - 1)) + "\xE2\x80\xA6";
  return console::Cp437ToUtf8(cp437) + std::string(w - cp437.size(), ' ');
}

std::string Money(Real6 amount, int width) { return real6::FormatReal6(amount, width, 2); }

// The title and a line for each filter given.
std::string Title(const ReportRequest& request) {
  constexpr size_t kShownPart = 50;
  std::string title = request.groups == ReportGroups::Client ? "Filed estimates by client\n" : "Filed estimates by month\n";
  if (!request.client.empty()) title += "Client holding: '" + console::MessageText(request.client, kShownPart) + "'\n";
  if (!request.project.empty()) title += "Project holding: '" + console::MessageText(request.project, kShownPart) + "'\n";
  if (request.from != 0 || request.to != 0) {
    title += "Dated:";
    if (request.from != 0) title += " from " + IsoDateOfDay(request.from);
    if (request.to != 0) title += " to " + IsoDateOfDay(request.to);
    title += ", and those without a date\n";
  }
  return title;
}

// The line under a row or sum that says what its quote comes to.
std::string QuoteLine(const printing::OfficeSettings& office, const Cents& net, const Cents& tax, const Cents& withTax) {
  const std::string& sign = office.currencySign;
  std::string line = "    net " + net.Text(sign);
  const printing::NamedRate& rate = office.figures.tax;
  if (!rate.name.empty())
    line += "   " + console::Cp437ToUtf8(rate.name) + " " + printing::PercentText(rate.rate) + " " + tax.Text(sign);
  line += "   total " + withTax.Text(sign) + (office.currencyCode.empty() ? "" : " " + office.currencyCode);
  return line + "\n";
}

std::string TextTable(const std::vector<Group>& groups, Real6 grandTotal, const QuoteSums& grandSums, int count,
                      const ReportRequest& request, const printing::OfficeSettings& office) {
  const bool quoted = printing::FiguresApply(office.figures);
  int totalWidth = kTotalWidth;
  auto widen = [&totalWidth](Real6 amount) {
    totalWidth = std::max(totalWidth, static_cast<int>(Money(amount, 0).size()));
  };
  widen(grandTotal);
  for (const Group& group : groups) {
    widen(group.total);
    for (const Listed& row : group.rows) widen(row.total);
  }
  // What the project and the client share once the date, the total and the
  // blanks between the columns have theirs.
  const int names = kPageWidth - kDateWidth - totalWidth - 3;
  const int clientWidth = std::max(kLeastClientWidth, std::min(kClientWidth, names - kLeastProjectWidth));
  const int projectWidth = std::max(kLeastProjectWidth, names - clientWidth);
  const int labelWidth = projectWidth + clientWidth + kDateWidth + 2;  // a sum line's text, before its total

  // The label is cut, never the count after it.
  auto sumLine = [&](const std::string& label, int estimates, Real6 total) {
    const std::string counted = ": " + Counted(estimates, "estimate");
    const int room = labelWidth - static_cast<int>(counted.size());
    std::string line = label.size() > static_cast<size_t>(room) ? Column(label, room)
                                                                  : console::Cp437ToUtf8(label);
    line += counted + std::string(static_cast<size_t>(std::max(0, room - static_cast<int>(label.size()))), ' ');
    return line + " " + Money(total, totalWidth) + "\n";
  };
  std::string text = Title(request);
  if (!office.currencySign.empty() || !office.currencyCode.empty())
    text += "Amounts in " +
            (office.currencyCode.empty() ? office.currencySign
             : office.currencySign.empty() ? office.currencyCode
                                           : office.currencyCode + " (" + office.currencySign + ")") +
            "\n";
  text += "\n";
  text += Column("Project", projectWidth) + " " + Column("Client", clientWidth) + " " + Column("Date", kDateWidth) +
          " " + std::string(static_cast<size_t>(totalWidth) - 5, ' ') + "Total\n";
  for (int width : {projectWidth, clientWidth, kDateWidth})
    text += std::string(static_cast<size_t>(width), '-') + " ";
  text += std::string(static_cast<size_t>(totalWidth), '-') + "\n";
  for (size_t g = 0; g < groups.size(); ++g) {
    if (g > 0) text += "\n";
    for (const Listed& row : groups[g].rows) {
      const std::string date = row.day == 0 ? kNoDate : IsoDate(row.estimateDate);
      text += Column(row.project, projectWidth) + " " + Column(row.client, clientWidth) + " " +
              Column(date, kDateWidth) + " " + Money(row.total, totalWidth) + "\n";
      if (quoted) text += QuoteLine(office, row.net, row.tax, row.withTax);
    }
    const QuoteSums& sums = groups[g].sums;
    text += sumLine("  " + groups[g].label, static_cast<int>(groups[g].rows.size()), groups[g].total);
    if (quoted) text += QuoteLine(office, sums.net, sums.tax, sums.withTax);
  }
  text += "\n" + std::string(static_cast<size_t>(labelWidth + 1 + totalWidth), '=') + "\n";
  text += sumLine("Total", count, grandTotal);
  if (quoted) text += QuoteLine(office, grandSums.net, grandSums.tax, grandSums.withTax);
  return text;
}

std::string CsvTable(const std::vector<Group>& groups, Real6 grandTotal, const QuoteSums& grandSums, int count,
                     TextCells cells) {
  auto text = [cells](const std::string& cp437) { return CsvText(console::Cp437ToUtf8(cp437), cells); };
  std::string csv = CsvRecord(kCsvColumns);
  for (const Group& group : groups) {
    const std::string label = CsvText(group.csvLabel, cells);
    for (const Listed& row : group.rows)
      csv += CsvRecord({"estimate", label, text(row.project), text(row.client), text(row.estimateDate),
                        IsoDate(row.estimateDate), text(row.startDate), IsoDate(row.startDate),
                        text(row.completionDate), IsoDate(row.completionDate), "", CsvMoney(row.total),
                        row.net.Text(), row.tax.Text(), row.withTax.Text()});
    const QuoteSums& sums = group.sums;
    csv += CsvRecord({"subtotal", label, "", "", "", "", "", "", "", "", std::to_string(group.rows.size()),
                      CsvMoney(group.total), sums.net.Text(), sums.tax.Text(), sums.withTax.Text()});
  }
  csv += CsvRecord({"total", "", "", "", "", "", "", "", "", "", std::to_string(count), CsvMoney(grandTotal),
                    grandSums.net.Text(), grandSums.tax.Text(), grandSums.withTax.Text()});
  return csv;
}

}  // namespace

CommandOutcome ReportCommand(const ReportRequest& request) {
  std::u32string client, project;
  for (auto [given, part] : {std::pair{&request.client, &client}, std::pair{&request.project, &project}}) {
    if (const std::string bad = FoldedFilter(*given, *part); !bad.empty())
      return Failed(kExitFailed, "'" + console::MessageText(*given) + "' holds '" + console::MessageText(bad) +
                                     "', which code page 437 lacks: no filed name can hold it.");
  }

  // The office's figures, read in the data folder before the set is.
  printing::OfficeSettings office;
  if (std::string why = ReadOfficeSettings(office); !why.empty()) return Failed(kExitFailed, why + ".");

  ReadingCopy copy;
  CommandOutcome outcome;
  if (!OpenEstimatesToRead(copy, outcome)) return outcome;
  std::vector<Listed> rows;
  ForEachFiledEstimate([&](const EstimateRecord& e) {
    Listed row{e.ProjectName.str(), e.ClientName.str(), e.EstimateDate.str(), e.StartDate.str(),
               e.CompletionDate.str(), console::DayNumberOfText(e.EstimateDate.str()), e.EstimateTotal, {}, {}, {}};
    if (!Holds(row.client, client) || !Holds(row.project, project)) return;
    if (row.day != 0 && ((request.from != 0 && row.day < request.from) || (request.to != 0 && row.day > request.to)))
      return;
    const printing::QuoteAmounts amounts = printing::ComputeQuoteAmounts(e, office.figures);
    row.net = amounts.net;
    row.tax = amounts.tax;
    row.withTax = amounts.total;
    rows.push_back(std::move(row));
  });
  filing::CloseEstimateSet();

  const int count = static_cast<int>(rows.size());
  const std::vector<Group> groups = Grouped(std::move(rows), request.groups);
  Real6 grandTotal;
  QuoteSums grandSums;
  for (const Group& group : groups)
    for (const Listed& row : group.rows) {
      grandTotal = real6::Add(grandTotal, row.total);
      grandSums.Add(row);
    }
  outcome.output = request.format == ReportFormat::Csv
                       ? CsvTable(groups, grandTotal, grandSums, count, request.cells)
                       : TextTable(groups, grandTotal, grandSums, count, request, office);
  return outcome;
}

}  // namespace commands
