// The red screens of the rate card.
#include "ratecard/warning_screen.h"

#include "console/console.h"
#include "console/screen.h"

namespace ratecard {
namespace {

using namespace console;

void WriteCentred(int row, std::string_view text) {
  if (text.size() > 78) text = text.substr(0, 78);
  GotoXY((80 - static_cast<int>(text.size())) / 2, row);
  Write(text);
}

}  // namespace

bool ConfirmOnWarningScreen(int column, std::string_view text, bool hideCursor) {
  if (hideCursor) HideCursor();
  SetBackground(Black);
  ClearWindow();
  ShowBanner(1, Red, "Warning!");
  DrawBar(25, Red);
  NormalColours();
  GotoXY(column, 12);
  Write(text);
  GotoXY(22, 14);
  Write("Is this what you want to do?  [y/n]  ");
  return TakeChoice("YN") == 'Y';
}

void ShowRedWarning(std::string_view first, std::string_view second, std::string_view third) {
  ErrorBeep();
  HideCursor();
  SetBackground(Black);
  ClearWindow();
  ShowBanner(1, Red, "Warning!");
  NormalColours();
  WriteCentred(10, first);
  WriteCentred(12, second);
  WriteCentred(14, third);
  WaitForEnter(25, Red);
}

}  // namespace ratecard
