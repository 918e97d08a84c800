// The red screens of the rate card.
#include "ratecard/warning_screen_internal.h"

#include "console/console.h"
#include "console/screen.h"

namespace ratecard {

using namespace console;

// Only the question moves with column; the prompt on row 14 stays put. The cursor is not shown
// again nor the screen cleared after the answer, so callers do that.
bool ConfirmOnWarningScreen(int column, std::string_view text, bool hideCursor) {
  if (hideCursor) HideCursor();
  ClearScreen();
  ShowBanner(1, Red, "Warning!");
  DrawBar(25, Red);
  NormalColours();
  WriteAt(column, 12, text);
  WriteAt(22, 14, "Is this what you want to do?  [y/n]  ");
  return TakeChoice("YN") == 'Y';
}


}  // namespace ratecard
