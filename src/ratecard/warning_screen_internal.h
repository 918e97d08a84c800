// Inside the rate card: the red screens it shows.
#pragma once

#include <string_view>

#include "console/screen.h"

namespace ratecard {

// The red "Warning!" screen with a question and "[y/n]": waits silently for
// Y or N (either case) and gives true for Y. The text stands at the given
// column of row 12.
bool ConfirmOnWarningScreen(int column, std::string_view text, bool hideCursor);

using console::ShowRedWarning;

}  // namespace ratecard
