// The client quote: what the office sends its client for a filed estimate.
//
// Page 1 (64 lines at most, as every page):
//
//   Northlight Video Productions Ltd                   the letterhead, when
//   12 Harbour Street                                  there is one
//   Phone +44 117 496 0000    quotes@northlight.example
//   ================================================================== (80)
//   QUOTATION Q-2027-0042                                       Page 1 of 2
//                          ACME SPRING CAMPAIGN                 centred
//
//   Client:      Acme Productions            Quote date: Tue., Dec. 22, 2026
//   Contact:     John Smith                  Valid until Thu., Jan. 21, 2027
//   Phone:       (555) 123-4567              Start:      Mon., Jan.  4, 2027
//   Address:     12 Main Street              Completion: Fri., Jan. 15, 2027
//                Suite 4                     Prepared by Mary Jones
//
//   Item                                 Rate GBP   Units     No. Amount GBP
//   ------------------------------------------------------------------ (80)
//   PERSONNEL
//     Producer                            £450.00       2       1   £900.00
//                                          Personnel subtotal      £3502.00
//   ...
//   ================================================================== (80)
//                                                     Subtotal   £109808.00
//                                                   Markup 10%    £10980.80
//                                                  Discount 5%    -£6039.44
//                                                          Net   £114749.36
//                                                      VAT 20%    £22949.87
//                                                    TOTAL GBP   £137699.23
//   ================================================================== (80)
//   Remarks; the payment terms; the acceptance block for the client to
//   sign; the letterhead's closing lines.
//
// The quote number, the "Valid until" row, the sign and the code, the
// summary's lines between the subtotal and the total, the terms and the
// acceptance block stand only where the office gives them: without
// settings the quote is the design's, its summary the filed TOTAL alone. Later pages start with the company (or QUOTATION), the number
// and "Page k of N", the centred project name and a rule; the column heads
// stand over the lines of a page only (never over a page that holds only
// the summary or what comes after it); a category carried over says
// "(continued)". Columns: the item indented 2 and padded to 40, the rate
// (10), units and number (8 each, as stored: 2.5 stays 2.5), the amount
// (12), each amount with the office's sign; a figure too wide for its
// column widens the line, as on the printed estimate. Subtotals and the
// design's total are the filed ones, never recomputed; the summary's other
// lines come from quote_amounts.h.
//
// The quote is laid out in code page 437, its texts' bytes as they are (a
// control byte too, as on the printed estimate), or in UTF-8, every text of
// the estimate, the card and the letterhead turned from code page 437 and
// widths counted in characters. Only the sign can lie outside the code
// page: a quote in code page 437 leaves such a sign out, the code in the
// heads and on the total standing for it.
#include <algorithm>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen.h"
#include "console/text.h"
#include "printing/printing.h"
#include "printing/quote_amounts.h"
#include "real6/real6.h"

namespace printing {
namespace {

using estimate::EstimateRecord;
using printer::Encoding;
using ratecard::Category;
using real6::IsZero;
using real6::Real6;

// A line printer's page is 66 lines; two are left free, so that a full page
// and its form feed never feed a blank sheet.
constexpr int kPageLines = 64;
constexpr int kWidth = 80;
constexpr int kRightBlock = 43;  // where the dates stand beside the client
constexpr const char* kFormFeed = "\f";

std::string Spaces(int count) { return console::Spaces(count); }
std::string Rule(char c) { return std::string(kWidth, c); }

// How the quote is written: its encoding, and how it writes money (the
// sign it may print, in that encoding, and the code).
struct Writing {
  Encoding encoding = Encoding::Cp437;
  std::string sign, code;

  // A text of code page 437 (the estimate's, the card's, the office's).
  std::string Text(std::string_view cp437) const {
    return encoding == Encoding::Utf8 ? console::Cp437ToUtf8(cp437) : std::string(cp437);
  }
  // In characters.
  int Width(const std::string& text) const {
    if (encoding == Encoding::Cp437) return static_cast<int>(text.size());
    return static_cast<int>(std::count_if(text.begin(), text.end(),
                                          [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  }
  std::string Padded(const std::string& text, int width) const { return text + Spaces(width - Width(text)); }
  std::string RightAligned(const std::string& text, int width) const { return Spaces(width - Width(text)) + text; }
  std::string Centred(const std::string& text) const { return Spaces(console::CentredColumn(Width(text))) + text; }
  // `text`, then `tag` ending in column 80 (one blank between them at least).
  std::string WithRightTag(const std::string& text, const std::string& tag) const {
    return text + Spaces(std::max(1, kWidth - Width(text) - Width(tag))) + tag;
  }

  std::string Money(const Cents& amount) const { return amount.Text(sign); }
  std::string Money(Real6 amount) const { return Money(Cents::OfReal6(amount)); }
  // A head or label with the code after it: "Amount GBP", "TOTAL GBP".
  std::string Coded(const std::string& label) const { return code.empty() ? label : label + " " + code; }
  // `label` ending in column 68, then the figure in the amount column.
  std::string FigureLine(const std::string& label, const std::string& figure) const {
    return RightAligned(label, 68) + " " + RightAligned(figure, 11);
  }
};

// A row of the body, and whether it is a line of the table under the column
// heads (which a page carries only when such rows follow).
struct Row {
  std::string text;
  bool table = false;
  const char* group = nullptr;  // the category or misc head it is under, for "(continued)"
};
// Rows that stay on one page (a head with its first line, a last line with
// its subtotal, the summary, the acceptance block).
using Block = std::vector<Row>;

std::string ItemLine(const Writing& w, const std::string& name, Real6 rate, Real6 units, const Real6* number,
                     Real6 amount) {
  std::string line = "  " + w.Padded(name, 40) + w.RightAligned(w.Money(rate), 10) +
                     w.RightAligned(real6::ShortestText(units), 8);
  line += number != nullptr ? w.RightAligned(real6::ShortestText(*number), 8) : Spaces(8);
  return line + " " + w.RightAligned(w.Money(amount), 11);
}

// The rows of one group: its head, its lines, its subtotal and a blank row.
void AddGroup(std::vector<Block>& blocks, const char* head, const std::vector<std::string>& lines,
              const std::string& subtotalLine) {
  if (lines.empty()) return;
  std::vector<Row> rows;
  rows.push_back({head, true, head});
  for (const std::string& line : lines) rows.push_back({line, true, head});
  rows.push_back({subtotalLine, true, head});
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

std::string PrintedName(const Writing& w, const ratecard::RateCard& card, int slot) {
  const std::string& name = card.ItemName[slot - 1];
  return name.empty() ? "Item " + std::to_string(slot) : w.Text(name);
}

const char* GroupLabel(int group) {
  return group == kMiscGroup ? ratecard::kMisc.PrintedLabel
                             : ratecard::Describe(ratecard::kAllCategories[static_cast<size_t>(group)]).PrintedLabel;
}

// The summary under the table: the filed total alone, or the office's
// figures from the subtotal to the total, each on its line.
Block SummaryBlock(const Writing& w, const EstimateRecord& e, const QuoteFigures& f) {
  Block block{{Rule('=')}};
  auto line = [&](const std::string& label, const Cents& amount) { block.push_back({w.FigureLine(label, w.Money(amount))}); };
  std::vector<std::string> notes;
  if (!FiguresApply(f)) {
    line(w.Coded("TOTAL"), Cents::OfReal6(e.EstimateTotal));
  } else {
    const QuoteAmounts a = ComputeQuoteAmounts(e, f);
    line("Subtotal", a.subtotal);
    if (f.markup.rate != 0) line(w.Text(f.markup.name) + " " + PercentText(f.markup.rate), a.markup);
    if (f.contingency != 0) line("Contingency " + PercentText(f.contingency), a.contingency);
    if (f.discount.kind != Discount::Kind::None)
      line(f.discount.kind == Discount::Kind::Percent ? "Discount " + PercentText(f.discount.rate) : "Discount",
           -a.discount);
    line("Net", a.net);
    if (!f.tax.name.empty()) {
      const std::string tax = w.Text(f.tax.name) + " " + PercentText(f.tax.rate);
      line(a.partlyZeroRated ? tax + " on " + w.Money(a.taxBase) : tax, a.tax);
    }
    line(w.Coded("TOTAL"), a.total);
    if (a.markupLeavesOutMisc)
      notes.push_back("  " + w.Text(f.markup.name) + " on the priced lines only, not on the miscellaneous items.");
    if (a.partlyZeroRated) {
      std::string groups;
      for (int g = 0; g <= kMiscGroup; ++g)
        if (f.zeroRated & GroupBit(g)) groups += (groups.empty() ? "" : ", ") + std::string(GroupLabel(g));
      notes.push_back("  Zero-rated for " + w.Text(f.tax.name) + ": " + groups + ".");
    }
  }
  block.push_back({Rule('=')});
  for (const std::string& note : notes) block.push_back({note});
  block.push_back({""});
  return block;
}

// Where the client signs the quote to accept it.
Block AcceptanceBlock(const Writing& w, const EstimateRecord& e) {
  const std::string client = w.Text(e.ClientName.str());
  auto blank = [](const std::string& label, size_t width) { return label + std::string(width - label.size(), '_'); };
  return {{client.empty() ? "Accepted, on the terms above:" : "Accepted for " + client + ", on the terms above:"},
          {""},
          {blank("Name: ", 37) + Spaces(4) + blank("Signature: ", 39)},
          {""},
          {blank("Position: ", 37) + Spaces(4) + blank("Date: ", 39)},
          {""}};
}

std::vector<Block> BodyBlocks(const Writing& w, const EstimateRecord& e, const ratecard::RateCard& card,
                              const QuoteFace& face) {
  std::vector<Block> blocks;
  for (Category c : ratecard::kAllCategories) {
    const auto [first, last] = ratecard::CategoryRange(c);
    const ratecard::CategoryInfo& info = ratecard::Describe(c);
    std::vector<std::string> lines;
    for (int slot = first; slot <= last; ++slot) {
      const int i = slot - 1;
      if (IsZero(e.LineAmount[i])) continue;
      lines.push_back(ItemLine(w, PrintedName(w, card, slot), e.LineRate[i], e.LineUnits[i],
                               info.NumberColumn ? &e.LineNumber[i] : nullptr, e.LineAmount[i]));
    }
    // The printed estimate's block head without its indent: "PERSONNEL".
    std::string_view printedHead = info.PrintedHead;
    printedHead.remove_prefix(std::min(printedHead.find_first_not_of(' '), printedHead.size()));
    AddGroup(blocks, printedHead.data(), lines,
             w.FigureLine(std::string(info.PrintedLabel) + " subtotal", w.Money(e.CategoryTotal[ratecard::IndexOf(c)])));
  }
  std::vector<std::string> misc;
  for (int k = 0; k < estimate::kMiscItems; ++k) {
    const std::string text = e.MiscText[k].str();
    // The "X" that ended the list is no item; an item is one with an amount.
    if (text == "x" || text == "X" || IsZero(e.MiscAmount[k])) continue;
    misc.push_back("  " + w.Padded(text.empty() ? "Miscellaneous" : w.Text(text), 66) +
                   w.RightAligned(w.Money(e.MiscAmount[k]), 12));
  }
  AddGroup(blocks, "MISCELLANEOUS", misc,
           w.FigureLine(std::string(ratecard::kMisc.PrintedLabel) + " subtotal", w.Money(e.MiscTotal)));
  blocks.push_back(SummaryBlock(w, e, face.settings.figures));

  Block remarks;
  for (const auto& remark : e.Remark)
    if (!remark.str().empty()) remarks.push_back({"  " + w.Text(remark.str())});
  if (!remarks.empty()) {
    remarks.insert(remarks.begin(), Row{"Remarks:"});
    remarks.push_back({""});
    blocks.push_back(std::move(remarks));
  }
  if (!face.settings.terms.empty()) blocks.push_back({{"Payment terms: " + w.Text(face.settings.terms)}, {""}});
  if (face.settings.acceptance) blocks.push_back(AcceptanceBlock(w, e));
  const Letterhead* head = face.letterhead;
  if (head != nullptr && !head->closing.empty()) {
    Block closing;
    for (const std::string& line : head->closing) closing.push_back({w.Text(line)});
    blocks.push_back(std::move(closing));
  }
  return blocks;
}

std::vector<std::string> LetterheadLines(const Writing& w, const Letterhead* head) {
  std::vector<std::string> lines;
  if (head == nullptr) return lines;
  lines.push_back(w.Text(head->company));
  for (const std::string& line : head->address) lines.push_back(w.Text(line));
  std::vector<std::string> reach;
  if (!head->phone.empty()) reach.push_back("Phone " + w.Text(head->phone));
  for (const std::string* item : {&head->email, &head->web})
    if (!item->empty()) reach.push_back(w.Text(*item));
  std::string joined;
  for (const std::string& item : reach) joined += (joined.empty() ? "" : "    ") + item;
  if (w.Width(joined) <= kWidth) {
    if (!joined.empty()) lines.push_back(joined);
  } else {
    lines.insert(lines.end(), reach.begin(), reach.end());
  }
  lines.push_back(Rule('='));
  return lines;
}

// The client and the dates, two columns where both have a row.
std::vector<std::string> ClientLines(const Writing& w, const EstimateRecord& e, const QuoteFace& face) {
  std::vector<std::string> left = {"Client:      " + w.Text(e.ClientName.str()),
                                   "Contact:     " + w.Text(e.ContactName.str()),
                                   "Phone:       " + w.Text(e.ContactPhone.str())};
  bool firstAddress = true;
  for (const auto& line : e.ClientAddress) {
    if (line.str().empty()) continue;
    left.push_back((firstAddress ? "Address:     " : Spaces(13)) + w.Text(line.str()));
    firstAddress = false;
  }
  // Dated the day it is made; without that day, by the estimate's own date.
  const int32_t day = face.date != 0 ? face.date : console::DayNumberOfText(e.EstimateDate.str());
  std::vector<std::string> right = {"Quote date: " +
                                    (face.date != 0 ? console::DayNumberText(face.date) : w.Text(e.EstimateDate.str()))};
  if (face.settings.validDays > 0 && day != 0)
    right.push_back("Valid until " + console::DayNumberText(day + face.settings.validDays));
  right.push_back("Start:      " + w.Text(e.StartDate.str()));
  right.push_back("Completion: " + w.Text(e.CompletionDate.str()));
  right.push_back("Prepared by " + w.Text(e.EstimateBy.str()));
  std::vector<std::string> lines;
  for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    std::string line = i < left.size() ? left[i] : "";
    if (i < right.size()) line = w.Padded(line, kRightBlock) + right[i];
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> ColumnHeads(const Writing& w) {
  return {"Item" + Spaces(38) + w.RightAligned(w.Coded("Rate"), 10) + w.RightAligned("Units", 8) +
              w.RightAligned("No.", 8) + w.RightAligned(w.Coded("Amount"), 12),
          Rule('-')};
}

// "Page k of N", with the quote's number before it on the later pages (the
// first has it in its title).
std::string PageTag(const std::string& number, int page, int pages) {
  return (page > 1 && !number.empty() ? number + "    " : "") + "Page " + std::to_string(page) + " of " +
         std::to_string(pages);
}

// The top of a page, without its page tag yet: the tag's row is kept, and
// the tag written in once the pages are counted.
struct PageTop {
  std::vector<std::string> lines;
  size_t tagRow = 0;
};

PageTop FirstTop(const Writing& w, const EstimateRecord& e, const QuoteFace& face) {
  PageTop top;
  top.lines = LetterheadLines(w, face.letterhead);
  top.tagRow = top.lines.size();
  top.lines.push_back(face.number.empty() ? "QUOTATION" : "QUOTATION " + face.number);
  top.lines.push_back(w.Centred(w.Text(e.ProjectName.str())));
  top.lines.push_back("");
  for (const std::string& line : ClientLines(w, e, face)) top.lines.push_back(line);
  top.lines.push_back("");
  return top;
}

PageTop LaterTop(const Writing& w, const EstimateRecord& e, const QuoteFace& face) {
  PageTop top;
  top.lines = {face.letterhead != nullptr ? w.Text(face.letterhead->company) : "QUOTATION",
               w.Centred(w.Text(e.ProjectName.str())), Rule('='), ""};
  return top;
}

struct Page {
  PageTop top;
  std::vector<std::string> rows;  // the column heads included where they stand
};

std::vector<Page> Paginate(const Writing& w, const EstimateRecord& e, const QuoteFace& face,
                           const std::vector<Block>& blocks) {
  const std::vector<std::string> heads = ColumnHeads(w);
  std::vector<Page> pages;
  const char* openGroup = nullptr;  // the group the last row placed belongs to
  auto newPage = [&] { pages.push_back({pages.empty() ? FirstTop(w, e, face) : LaterTop(w, e, face), {}}); };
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
    const bool continues = block.front().group != nullptr && block.front().group == openGroup &&
                           block.front().text != block.front().group;
    auto needed = [&](bool freshPage) {
      int n = static_cast<int>(block.size());
      if (table && (freshPage || !headsPlaced)) n += static_cast<int>(heads.size());
      if (continues && freshPage) ++n;
      return n;
    };
    if (needed(false) > room() && !pages.back().rows.empty()) {
      newPage();
      headsPlaced = false;
      if (table) {
        pages.back().rows.insert(pages.back().rows.end(), heads.begin(), heads.end());
        headsPlaced = true;
      }
      if (continues) pages.back().rows.push_back(std::string(block.front().group) + " (continued)");
    } else if (table && !headsPlaced) {
      pages.back().rows.insert(pages.back().rows.end(), heads.begin(), heads.end());
      headsPlaced = true;
    }
    for (const Row& row : block) pages.back().rows.push_back(row.text);
    openGroup = block.back().group;
  }
  return pages;
}

}  // namespace

std::string ClientQuoteTitle(const EstimateRecord& e, const std::string& number) {
  return (number.empty() ? "Quote" : number) + " " + e.ProjectName.str();
}

std::string ClientQuote(const EstimateRecord& e, const ratecard::RateCard& card, const QuoteFace& face,
                        Encoding encoding) {
  Writing w{encoding, face.settings.currencySign, face.settings.currencyCode};
  std::string bad;
  if (encoding == Encoding::Cp437 && !console::Utf8ToCp437(face.settings.currencySign, w.sign, bad)) w.sign.clear();
  std::vector<Page> pages = Paginate(w, e, face, BodyBlocks(w, e, card, face));
  const int count = static_cast<int>(pages.size());
  std::string printout;
  for (int p = 0; p < count; ++p) {
    Page& page = pages[static_cast<size_t>(p)];
    std::string& tagged = page.top.lines[page.top.tagRow];
    tagged = w.WithRightTag(tagged, PageTag(face.number, p + 1, count));
    for (const std::string& line : page.top.lines) printout += line + "\r\n";
    for (const std::string& line : page.rows) printout += line + "\r\n";
    // Pages are parted by a line holding only a form feed; the last one
    // ends in the form feed alone.
    printout += p + 1 < count ? std::string(kFormFeed) + "\r\n" : kFormFeed;
  }
  return printout;
}

std::string ClientQuote(const EstimateRecord& e, const ratecard::RateCard& card, const Letterhead* letterhead) {
  QuoteFace face;
  face.letterhead = letterhead;
  return ClientQuote(e, card, face, Encoding::Cp437);
}

int PageCount(std::string_view printout) { return static_cast<int>(std::count(printout.begin(), printout.end(), '\f')); }

}  // namespace printing
