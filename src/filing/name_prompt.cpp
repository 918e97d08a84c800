#include "filing/name_prompt_internal.h"

#include "console/console.h"
#include "console/screen.h"
#include "console/text.h"

namespace filing {

using namespace console;

std::string AskProjectName(std::string_view title, std::string_view label, int keep) {
  ClearScreen();
  ShowBanner(1, Blue, title);
  DrawBar(25, Blue);
  NormalColours();
  WriteAt(1, 11, label);
  WriteAt(1, 13, RepeatChar('-', 80));
  // The cursor is shown for every name typed, also on a second pass after
  // the entry screens have hidden it.
  ShowCursor();
  GotoXY(1, 12);
  std::string name = ReadLine();
  if (static_cast<int>(name.size()) > keep) name.resize(keep);
  return UpperCaseText(name);
}

}  // namespace filing
