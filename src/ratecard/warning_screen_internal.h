// Inside the rate card: the red screens it shows.
#pragma once

#include <string_view>

namespace ratecard {

// The red "Warning!" screen with a question and "[y/n]": waits silently for
// Y or N (either case) and gives true for Y. The text stands at the given
// column of row 12.
bool ConfirmOnWarningScreen(int column, std::string_view text, bool hideCursor);

// A red "Warning!" screen for something that went wrong: an error beep, the
// three lines centred on rows 10, 12 and 14, then a wait for Enter.
void ShowRedWarning(std::string_view first, std::string_view second, std::string_view third);

}  // namespace ratecard
