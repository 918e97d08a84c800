// The client quote: what the office sends its client for a filed estimate.
//
// Page 1 (64 lines at most, as every page):
//
//   Northlight Video Productions Ltd                   the letterhead, when
//   12 Harbour Street                                  there is one
//   Phone +44 117 496 0000    quotes@northlight.example
//   ================================================================== (80)
//   QUOTATION                                                   Page 1 of 2
//                          ACME SPRING CAMPAIGN                 centred
//
//   Client:      Acme Productions            Quote date: Tue., Dec. 22, 2026
//   Contact:     John Smith                  Start:      Mon., Jan.  4, 2027
//   Phone:       (555) 123-4567              Completion: Fri., Jan. 15, 2027
//   Address:     12 Main Street              Prepared by Mary Jones
//                Suite 4
//
//   Item                                     Rate   Units     No.    Amount
//   ------------------------------------------------------------------ (80)
//   PERSONNEL
//     Producer                             450.00       2       1    900.00
//                                          Personnel subtotal       3502.00
//   ...
//   ================================================================== (80)
//                                                        TOTAL    109808.00
//   Remarks, then the letterhead's closing lines.
//
// Later pages start with the company (or QUOTATION), "Page k of N", the
// centred project name and a rule, and repeat the column heads when table
// rows follow; a category carried over says "(continued)". Columns: the item
// indented 2 and padded to 40, the rate (10, 2), units and number (8 each,
// as stored: 2.5 stays 2.5), the amount (12, 2); a figure too wide for its
// column widens the line, as on the printed estimate. Subtotals and the
// total are the filed ones, never recomputed.
#include <algorithm>
#include <string>
#include <vector>

#include "console/screen.h"
#include "console/text.h"
#include "printing/printing.h"
#include "real6/real6.h"

namespace printing {
namespace {

using console::PadRight;
using console::Spaces;
using estimate::EstimateRecord;
using ratecard::Category;
using real6::FormatReal6;
using real6::IsZero;
using real6::Real6;

// A line printer's page is 66 lines; two are left free, so that a full page
// and its form feed never feed a blank sheet.
constexpr int kPageLines = 64;
constexpr int kWidth = 80;
constexpr int kRightBlock = 43;  // where the dates stand beside the client
constexpr const char* kFormFeed = "\f";

std::string Rule(char c) { return std::string(kWidth, c); }

std::string Centred(const std::string& text) {
  return Spaces(std::max(0, console::CentredColumn(static_cast<int>(text.size())))) + text;
}

// `text`, then `tag` ending in column 80 (one blank between them at least).
std::string WithRightTag(const std::string& text, const std::string& tag) {
  int room = kWidth - static_cast<int>(text.size()) - static_cast<int>(tag.size());
  return text + Spaces(std::max(1, room)) + tag;
}

// `label` ending in column 68, then the figure in the amount column.
std::string FigureLine(const std::string& label, Real6 value) {
  return Spaces(std::max(0, 68 - static_cast<int>(label.size()))) + label + " " + FormatReal6(value, 11, 2);
}

std::string RightAligned(const std::string& text, int width) {
  return Spaces(std::max(0, width - static_cast<int>(text.size()))) + text;
}

// A row of the body, and whether it belongs to the table under the column
// heads (which a page repeats only when such rows follow).
struct Row {
  std::string text;
  bool table = false;
  const char* group = nullptr;  // the category or misc head it is under, for "(continued)"
};
// Rows that stay on one page (a head with its first line, a last line with
// its subtotal, the total with its rules).
using Block = std::vector<Row>;

std::string ItemLine(const std::string& name, Real6 rate, Real6 units, const Real6* number, Real6 amount) {
  std::string line = "  " + PadRight(name, 40) + FormatReal6(rate, 10, 2) + RightAligned(real6::ShortestText(units), 8);
  line += number != nullptr ? RightAligned(real6::ShortestText(*number), 8) : Spaces(8);
  return line + " " + FormatReal6(amount, 11, 2);
}

// The rows of one group: its head, its lines, its subtotal and a blank row.
void AddGroup(std::vector<Block>& blocks, const char* head, const std::vector<std::string>& lines,
              const std::string& subtotalLabel, Real6 subtotal) {
  if (lines.empty()) return;
  std::vector<Row> rows;
  rows.push_back({head, true, head});
  for (const std::string& line : lines) rows.push_back({line, true, head});
  rows.push_back({FigureLine(subtotalLabel + " subtotal", subtotal), true, head});
  rows.push_back({"", true, head});
  // Head and first line together; the last line with the subtotal.
  Block block;
  for (size_t i = 0; i < rows.size(); ++i) {
    block.push_back(rows[i]);
    bool keepWithNext = i == 0 || i + 3 >= rows.size();
    if (!keepWithNext) {
      blocks.push_back(std::move(block));
      block.clear();
    }
  }
  if (!block.empty()) blocks.push_back(std::move(block));
}

std::string PrintedName(const ratecard::RateCard& card, int slot) {
  const std::string& name = card.ItemName[slot - 1];
  return name.empty() ? "Item " + std::to_string(slot) : name;
}

std::vector<Block> BodyBlocks(const EstimateRecord& e, const ratecard::RateCard& card, const Letterhead* head) {
  std::vector<Block> blocks;
  for (Category c : ratecard::kAllCategories) {
    const auto [first, last] = ratecard::CategoryRange(c);
    const ratecard::CategoryInfo& info = ratecard::Describe(c);
    std::vector<std::string> lines;
    for (int slot = first; slot <= last; ++slot) {
      const int i = slot - 1;
      if (IsZero(e.LineAmount[i])) continue;
      lines.push_back(ItemLine(PrintedName(card, slot), e.LineRate[i], e.LineUnits[i],
                               info.NumberColumn ? &e.LineNumber[i] : nullptr, e.LineAmount[i]));
    }
    // The printed estimate's block head without its indent: "PERSONNEL".
    std::string_view printedHead = info.PrintedHead;
    printedHead.remove_prefix(std::min(printedHead.find_first_not_of(' '), printedHead.size()));
    AddGroup(blocks, printedHead.data(), lines, info.PrintedLabel, e.CategoryTotal[ratecard::IndexOf(c)]);
  }
  std::vector<std::string> misc;
  for (int k = 0; k < estimate::kMiscItems; ++k) {
    const std::string text = e.MiscText[k].str();
    // The "X" that ended the list is no item; an item is one with an amount.
    if (text == "x" || text == "X" || IsZero(e.MiscAmount[k])) continue;
    misc.push_back("  " + PadRight(text.empty() ? "Miscellaneous" : text, 66) + FormatReal6(e.MiscAmount[k], 12, 2));
  }
  AddGroup(blocks, "MISCELLANEOUS", misc, ratecard::kMisc.PrintedLabel, e.MiscTotal);
  blocks.push_back({{Rule('='), true}, {FigureLine("TOTAL", e.EstimateTotal), true}, {Rule('='), true}, {""}});

  Block remarks;
  for (const auto& remark : e.Remark)
    if (!remark.str().empty()) remarks.push_back({"  " + remark.str()});
  if (!remarks.empty()) {
    remarks.insert(remarks.begin(), Row{"Remarks:"});
    remarks.push_back({""});
    blocks.push_back(std::move(remarks));
  }
  if (head != nullptr && !head->closing.empty()) {
    Block closing;
    for (const std::string& line : head->closing) closing.push_back({line});
    blocks.push_back(std::move(closing));
  }
  return blocks;
}

std::vector<std::string> LetterheadLines(const Letterhead* head) {
  std::vector<std::string> lines;
  if (head == nullptr) return lines;
  lines.push_back(head->company);
  for (const std::string& line : head->address) lines.push_back(line);
  std::vector<std::string> reach;
  if (!head->phone.empty()) reach.push_back("Phone " + head->phone);
  for (const std::string* item : {&head->email, &head->web})
    if (!item->empty()) reach.push_back(*item);
  std::string joined;
  for (const std::string& item : reach) joined += (joined.empty() ? "" : "    ") + item;
  if (joined.size() <= static_cast<size_t>(kWidth)) {
    if (!joined.empty()) lines.push_back(joined);
  } else {
    lines.insert(lines.end(), reach.begin(), reach.end());
  }
  lines.push_back(Rule('='));
  return lines;
}

// The client and the dates, two columns where both have a row.
std::vector<std::string> ClientLines(const EstimateRecord& e) {
  std::vector<std::string> left = {"Client:      " + e.ClientName.str(), "Contact:     " + e.ContactName.str(),
                                   "Phone:       " + e.ContactPhone.str()};
  bool firstAddress = true;
  for (const auto& line : e.ClientAddress) {
    if (line.str().empty()) continue;
    left.push_back((firstAddress ? "Address:     " : Spaces(13)) + line.str());
    firstAddress = false;
  }
  const std::vector<std::string> right = {"Quote date: " + e.EstimateDate.str(), "Start:      " + e.StartDate.str(),
                                          "Completion: " + e.CompletionDate.str(), "Prepared by " + e.EstimateBy.str()};
  std::vector<std::string> lines;
  for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    std::string line = i < left.size() ? left[i] : "";
    if (i < right.size()) line = PadRight(line, kRightBlock) + right[i];
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

const std::vector<std::string> kColumnHeads = {
    "Item" + Spaces(38) + RightAligned("Rate", 10) + RightAligned("Units", 8) + RightAligned("No.", 8) +
        RightAligned("Amount", 12),
    Rule('-')};

std::string PageTag(int page, int pages) { return "Page " + std::to_string(page) + " of " + std::to_string(pages); }

// The top of a page, without its page tag's numbers yet: the tag's row is
// kept, and the tag written in once the pages are counted.
struct PageTop {
  std::vector<std::string> lines;
  size_t tagRow = 0;
};

PageTop FirstTop(const EstimateRecord& e, const Letterhead* head) {
  PageTop top;
  top.lines = LetterheadLines(head);
  top.tagRow = top.lines.size();
  top.lines.push_back("QUOTATION");
  top.lines.push_back(Centred(e.ProjectName.str()));
  top.lines.push_back("");
  for (const std::string& line : ClientLines(e)) top.lines.push_back(line);
  top.lines.push_back("");
  return top;
}

PageTop LaterTop(const EstimateRecord& e, const Letterhead* head) {
  PageTop top;
  top.lines = {head != nullptr ? head->company : "QUOTATION", Centred(e.ProjectName.str()), Rule('='), ""};
  return top;
}

struct Page {
  PageTop top;
  std::vector<std::string> rows;  // the column heads included where they stand
};

std::vector<Page> Paginate(const EstimateRecord& e, const Letterhead* head, const std::vector<Block>& blocks) {
  std::vector<Page> pages;
  const char* openGroup = nullptr;  // the group the last row placed belongs to
  auto newPage = [&] { pages.push_back({pages.empty() ? FirstTop(e, head) : LaterTop(e, head), {}}); };
  auto room = [&] {
    const Page& p = pages.back();
    return kPageLines - static_cast<int>(p.top.lines.size() + p.rows.size());
  };
  newPage();
  bool headsPlaced = false;
  for (const Block& block : blocks) {
    const bool table = block.front().table;
    // What the block needs on a page: itself, the column heads before the
    // first table row of a page, a "(continued)" row when it goes on with
    // a group.
    auto needed = [&](bool freshPage) {
      int n = static_cast<int>(block.size());
      if (table && (freshPage || !headsPlaced)) n += static_cast<int>(kColumnHeads.size());
      if (block.front().group != nullptr && block.front().group == openGroup &&
          block.front().text != block.front().group && freshPage)
        ++n;
      return n;
    };
    if (needed(false) > room() && !pages.back().rows.empty()) {
      newPage();
      headsPlaced = false;
      if (table) {
        pages.back().rows.insert(pages.back().rows.end(), kColumnHeads.begin(), kColumnHeads.end());
        headsPlaced = true;
      }
      if (block.front().group != nullptr && block.front().group == openGroup &&
          block.front().text != block.front().group)
        pages.back().rows.push_back(std::string(block.front().group) + " (continued)");
    } else if (table && !headsPlaced) {
      pages.back().rows.insert(pages.back().rows.end(), kColumnHeads.begin(), kColumnHeads.end());
      headsPlaced = true;
    }
    for (const Row& row : block) pages.back().rows.push_back(row.text);
    openGroup = block.back().group;
  }
  return pages;
}

}  // namespace

std::string ClientQuoteTitle(const EstimateRecord& e) { return "Quote " + e.ProjectName.str(); }

std::string ClientQuote(const EstimateRecord& e, const ratecard::RateCard& card, const Letterhead* letterhead) {
  std::vector<Page> pages = Paginate(e, letterhead, BodyBlocks(e, card, letterhead));
  const int count = static_cast<int>(pages.size());
  std::string printout;
  for (int p = 0; p < count; ++p) {
    Page& page = pages[static_cast<size_t>(p)];
    std::string& tagged = page.top.lines[page.top.tagRow];
    tagged = WithRightTag(tagged, PageTag(p + 1, count));
    for (const std::string& line : page.top.lines) printout += line + "\r\n";
    for (const std::string& line : page.rows) printout += line + "\r\n";
    // Pages are parted by a line holding only a form feed; the last one
    // ends in the form feed alone.
    printout += p + 1 < count ? std::string(kFormFeed) + "\r\n" : kFormFeed;
  }
  return printout;
}

int PageCount(std::string_view printout) { return static_cast<int>(std::count(printout.begin(), printout.end(), '\f')); }

}  // namespace printing
