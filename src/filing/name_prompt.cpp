#include "filing/name_prompt.h"

#include "console/console.h"
#include "console/screen.h"
#include "console/text.h"

namespace filing {

using namespace console;

std::string AskProjectName(std::string_view title, std::string_view label, int keep) {
  SetBackground(Black);
  ClearWindow();
  ShowBanner(1, Blue, title);
  DrawBar(25, Blue);
  NormalColours();
  GotoXY(1, 11);
  Write(label);
  GotoXY(1, 13);
  Write(RepeatChar('-', 80));
  // The cursor is shown for every name typed, also on a second pass after
  // the entry screens have hidden it.
  ShowCursor();
  GotoXY(1, 12);
  std::string name = ReadLine();
  if (static_cast<int>(name.size()) > keep) name.resize(keep);
  return UpperCaseText(name);
}

}  // namespace filing
