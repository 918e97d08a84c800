// The printouts of a filed estimate: the printed estimate (a cover
// sheet and four pages on the printer), and the client quote, a second
// document of the same estimate for the client, laid out under the office's
// letterhead.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "estimate/record.h"
#include "printer/printer.h"
#include "printing/office_settings.h"
#include "ratecard/ratecard.h"

namespace printing {

// Prints the working estimate as filed; gives false when nothing could be
// printed (the rate card or the printer could not be used; a warning was shown).
bool PrintEstimate();

// --- the client quote ---------------------------------------------------------

// The office's letterhead, kept beside its data in CQ-LETTERHEAD.TXT (an
// example is examples/CQ-LETTERHEAD.TXT). A small UTF-8 text file, one
// field a line:
//
//   # a comment; blank lines are skipped too
//   company: Northlight Video Productions Ltd      once, required
//   address: 12 Harbour Street                     up to 4 lines
//   phone: +44 117 496 0000                        at most once each
//   email: quotes@northlight.example
//   web: www.northlight.example
//   closing: This quote is valid for 30 days.      up to 6 lines, at the end
//
// A name before its colon in any case, blanks around the value dropped;
// every value at most 78 characters, all of them in code page 437 (so no
// euro sign: "EUR"), no control characters. The file is at most 16 KB.
constexpr const char* kLetterheadFile = "CQ-LETTERHEAD.TXT";
constexpr size_t kLetterheadMaxBytes = 16 * 1024;

struct Letterhead {
  std::string company;               // code page 437, like every text below
  std::vector<std::string> address;  // up to 4
  std::string phone, email, web;
  std::vector<std::string> closing;  // up to 6
};

// Reads the letterhead from the file's bytes; gives "" or why it cannot be
// used, naming the line ("line 4: ..."), never echoing the file's bytes.
std::string ParseLetterhead(std::string_view text, Letterhead& letterhead);

// What a quote is made with beside the estimate and the card.
struct QuoteFace {
  int32_t date = 0;         // the day it is made (a day number); 0: the estimate's date
  std::string number;       // "Q-2027-0042"; "" while it has none
  const Letterhead* letterhead = nullptr;  // none when null
  OfficeSettings settings;  // the currency, the figures (the office's or the quote's own), validity, terms
};

// The client quote of an estimate as the printer takes it (CR LF line
// ends, a line holding only a form feed between pages and a form feed at
// the end), in code page 437 or in UTF-8 (for a destination that takes it,
// printer::TakesUtf8, so that any sign prints): the letterhead, the
// quote's number, the project, the client, the quote's date, its validity
// and the job's dates; then, grouped by category in slot order, only the
// lines with an amount (item names from `card`, rate, units and number as
// stored, amount), each category with its filed subtotal; the
// miscellaneous items; the summary (the filed total, or the subtotal and
// the office's figures down to the total: quote_amounts.h); the remarks,
// the payment terms, a block where the client signs to accept it, and the
// letterhead's closing lines. At most 64 lines a page, each headed "Page k
// of N". Every amount carries the office's sign, the columns and the total
// its code.
std::string ClientQuote(const estimate::EstimateRecord& e, const ratecard::RateCard& card, const QuoteFace& face,
                        printer::Encoding encoding = printer::Encoding::Cp437);
// The same with the letterhead alone (no settings), in code page 437.
std::string ClientQuote(const estimate::EstimateRecord& e, const ratecard::RateCard& card,
                        const Letterhead* letterhead);
// Its job title, which a PDF is named by: the number ("Quote" without one)
// and the project name.
std::string ClientQuoteTitle(const estimate::EstimateRecord& e, const std::string& number = "");
// How many pages a quote holds (its form feeds).
int PageCount(std::string_view printout);

}  // namespace printing
