// The Rate Selection Menu: the rate group of the estimate being entered.
#include "console/console.h"
#include "console/screen.h"
#include "ratecard/ratecard.h"

namespace ratecard {

void RateSelectionMenu(Real6* lineRate) {
  using namespace console;
  HideCursor();
  SetBackground(Black);
  ClearWindow();
  ShowBanner(1, Blue, "===  Rate Selection Menu  ===");
  ShowBanner(25, Blue, "Press letter choice...");
  DrawBox(27, 10, 52, 15, White, Blue);
  NormalColours();
  const char* entries[] = {" [1] Rate Group 1", " [2] Rate Group 2", " [3] Rate Group 3", "E[X]it the program"};
  for (int i = 0; i < 4; ++i) {
    GotoXY(29, 11 + i);
    Write(entries[i]);
  }
  DrawBox(33, 19, 45, 21, White, Blue);
  GotoXY(44, 20);
  Write(" ");
  GotoXY(35, 20);
  Write("Choice?  ");
  ShowCursor();
  FlushKeyboard();
  for (;;) {
    int key = ReadKeystroke();
    if (key == 'x' || key == 'X') AbortProgram("User terminated...");
    if (key >= '1' && key <= '3') {
      Rates.SelectedGroup = "FST"[key - '1'];
      break;
    }
  }
  LoadRateGroup(lineRate);
}

}  // namespace ratecard
