// Where the rate card's bytes (CQ-RATES.DAT as the file holds them) are read
// from and written to: the file in the current folder, unless the program
// installs another source (the estimate book it works on).
#pragma once

#include <string>
#include <string_view>

namespace ratecard {

// A source's answer besides 0 and an errno: it refused, and `why` says so
// as a sentence for the screen (code page 437).
constexpr int kCardRefused = -1;

struct CardSource {
  // 0 and the bytes; ENOENT when there is no card; another errno when it
  // cannot be read; kCardRefused with `why`.
  int (*Read)(std::string& bytes, std::string& why) = nullptr;
  // 0 once the bytes are the card; an errno or kCardRefused with `why`, the
  // card then as it was.
  int (*Write)(std::string_view bytes, std::string& why) = nullptr;
};

// Installs a source; an empty one (the default) is the file CQ-RATES.DAT.
void InstallCardSource(const CardSource& source);

}  // namespace ratecard
