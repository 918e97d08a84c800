/*
 * Paints a menu and, in a separate call, waits for a letter the caller accepts.
 */
#include "shell/menu_screen.h"

#include "console/console.h"
#include "console/screen.h"

namespace shell {

using namespace console;

void DrawMenuScreen(int colour, std::string_view title, int top, int bottom,
                    std::initializer_list<std::string_view> entries) {
  HideCursor();
  SetBackground(Black);
  ClearWindow();
  ShowBanner(1, colour, title);
  ShowBanner(25, colour, "Press letter choice...");
  DrawBox(27, top, 52, bottom, White, colour);
  NormalColours();
  // Nothing checks the fit: from top 9, seven entries take rows 10 to 16, just inside bottom 17.
  int row = top + 1;
  for (std::string_view entry : entries) {
    GotoXY(29, row++);
    Write(entry);
  }
  DrawBox(33, 19, 45, 21, White, colour);
  GotoXY(44, 20);
  Write(" ");
  // The nine characters fill columns 35 to 43, leaving the cursor on the blank at 44.
  GotoXY(35, 20);
  Write("Choice?  ");
  ShowCursor();
}

char TakeChoice(std::string_view keys) {
  for (;;) {
    int key = ReadKeystroke();
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    // Extended keys are refused before the cast, which could narrow one to a listed letter.
    if (key < kExtendedKey && keys.find(static_cast<char>(key)) != std::string_view::npos)
      return static_cast<char>(key);
  }
}

}  // namespace shell
