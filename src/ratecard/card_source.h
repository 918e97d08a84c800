// Where the rate card's bytes (CQ-RATES.DAT as the file holds them) are read
// from and written to: the file in the current folder, unless the program
// installs another source (the estimate book it works on).
#pragma once

#include <string>
#include <string_view>

namespace ratecard {

// A source's answers besides 0 and an errno, each with `why` as a sentence
// for the screen (code page 437): it refused (the operator may not change
// the card, say); another changed the card since it was read, and it is
// theirs that stands; it cannot be reached now (nothing was written, or it
// cannot be told whether the card was: asking again settles it).
constexpr int kCardRefused = -1;
constexpr int kCardChanged = -2;
constexpr int kCardUnreachable = -3;
constexpr int kCardUnsure = -4;  // unreachable after the card was sent: it may have been written

struct CardSource {
  // 0 and the bytes; ENOENT when there is no card; another errno when it
  // cannot be read; kCardRefused or kCardUnreachable with `why`.
  int (*Read)(std::string& bytes, std::string& why) = nullptr;
  // 0 once the bytes are the card; an errno or one of the answers above
  // with `why`, the card then as it was (kCardUnsure: perhaps not).
  int (*Write)(std::string_view bytes, std::string& why) = nullptr;
  // 0 when the operator may change the card; else as Write would refuse.
  // Asked before the card's screens let anyone type a change.
  int (*MayWrite)(std::string& why) = nullptr;
  // What the card is called on the screens when it is not the file
  // CQ-RATES.DAT ("The book's rate card"); null for the file.
  const char* Name = nullptr;
};

// Installs a source; an empty one (the default) is the file CQ-RATES.DAT.
void InstallCardSource(const CardSource& source);

}  // namespace ratecard
