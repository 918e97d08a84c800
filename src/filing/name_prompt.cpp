#include "filing/name_prompt_internal.h"

#include "console/console.h"
#include "console/screen.h"
#include "console/text.h"
#include "estimate/record.h"

namespace filing {

using namespace console;

std::string AskProjectName(std::string_view title, std::string_view label) {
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
  return UpperCaseText(ReadLine(estimate::kProjectNameLength));
}

}  // namespace filing
