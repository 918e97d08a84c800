// The rate card as CSV: written out for a spreadsheet, and taken back from
// such a CSV into CQ-RATES.DAT.
//
// The CSV (csv.h): a header row, then one row per slot 1-120:
//   category,slot,name,rate_1,rate_2,rate_3,card_date
// category is the slot's category name ("Post Production"), name the item
// name in UTF-8 (empty for a free slot; guarded or raw as csv.h says), the
// rates have two decimals, and card_date is the date the card was written,
// the same in every row.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/csv.h"
#include "ratecard/ratecard.h"

namespace commands {

std::string RateCardCsv(const ratecard::RateCard& card, TextCells cells);

struct CardImport {
  std::vector<std::string> problems;  // every bad row and its reason, in row order
  int writeError = 0;                 // the errno when CQ-RATES.DAT could not be replaced (or kCardRefused)
  std::string writeRefusal;           // kCardRefused: why the card's source refused it
  int namedSlots = 0;                 // of the card filed
  bool ok() const { return problems.empty() && writeError == 0; }
};

// Takes a card from CSV as RateCardCsv writes it. Columns are found by
// their header names, in any order (others are ignored); blank lines are
// skipped; a name's spreadsheet guard is taken off (UnguardedText). Every
// row is checked: slot 1-120, once each and in its category; a name of at
// most 25 characters that code page 437 has and no control code; each rate
// a number as the rate entry screen takes it (the first word of the field).
// Only when every row is sound and every slot has one is CQ-RATES.DAT
// replaced, in one step, by the card dated dateText. The problems quote
// what the file holds only through console::MessageText, and stop after
// kMostRowProblems rows with one line that says how many more are bad.
constexpr int kMostRowProblems = 30;
CardImport ImportRateCardCsv(std::string_view csv, std::string_view dateText);

}  // namespace commands
