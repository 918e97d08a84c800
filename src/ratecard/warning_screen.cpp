// The red screens of the rate card.
#include "ratecard/warning_screen_internal.h"

#include "console/console.h"
#include "console/screen.h"

namespace ratecard {
namespace {

using namespace console;

void WriteCentredLine(int row, std::string_view text) { WriteCentred(row, text.substr(0, 78)); }

}  // namespace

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

void ShowRedWarning(std::string_view first, std::string_view second, std::string_view third) {
  ErrorBeep();
  HideCursor();
  ClearScreen();
  ShowBanner(1, Red, "Warning!");
  NormalColours();
  WriteCentredLine(10, first);
  WriteCentredLine(12, second);
  WriteCentredLine(14, third);
  WaitForEnter(25, Red);
}

}  // namespace ratecard
