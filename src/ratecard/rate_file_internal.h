// Inside the rate card: reading and writing CQ-RATES.DAT.
//
// The file is text, 481 lines, each ended by CR LF:
//   line 4k-3   item name of slot k (k = 1..120), empty for a free slot
//   line 4k-2   Group 1 rate of slot k
//   line 4k-1   Group 2 rate
//   line 4k     Group 3 rate
//   line 481    a space and the date the file was written
// A rate is written with two decimals right-aligned in 6 characters, wider
// when it needs more. On reading, a name line gives its first 25
// characters, and a rate line must start (after blanks) with a word that is
// a number; the rest of the line is ignored.
#pragma once

#include <string>
#include <string_view>

#include "ratecard/card_source.h"
#include "ratecard/ratecard_internal.h"

namespace ratecard {

constexpr int kRateFileLines = 4 * kSlots + 1;

// Why CQ-RATES.DAT cannot be used.
struct CardProblem {
  enum class Kind { None, Missing, Unreadable, TooShort, NotARate, Refused };
  Kind kind = Kind::None;
  int line = 0;   // TooShort: the lines the file has; NotARate: the bad line
  int error = 0;  // Unreadable: the errno of the failed open or read
  std::string why;  // Refused: what the card's source said
  bool ok() const { return kind == Kind::None; }
};

// Reads the whole file into card; when the file cannot be used, card is left
// as it was and the problem is given.
CardProblem ReadRateFile(RateCard& card);
// "the file is missing.", "line 17 is not a rate." ...
std::string DescribeProblem(const CardProblem& problem);

// Replaces CQ-RATES.DAT with the bytes in one step (written beside it as
// CQ-RATES.TMP, flushed, renamed over it, the folder flushed), or hands them
// to the installed card source; 0, or the errno of the step that failed or
// kCardRefused with `why`, the card then as it was.
int ReplaceRateFile(std::string_view bytes, std::string& why);

// The card source installed (card_source.h); all of it null when none is.
const CardSource& InstalledCardSource();

// What the card is called on the screens: "The rate card file CQ-RATES.DAT",
// or the installed source's name for it.
std::string CardTitle();
// Whether the operator may change the card (the installed source says);
// when not, the red warning has been shown.
bool CardWritable();
// Reads the card as it stands now without keeping it, so that the source
// knows which card a later write replaces.
void NoteCurrentCard();

// A rate as the file, the screens and the printout show it.
std::string RateText(Real6 rate);
// The bytes of the file for a card written on the day given by dateText.
std::string RateFileBytes(const RateCard& card, std::string_view dateText);

}  // namespace ratecard
