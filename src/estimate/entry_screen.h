// Small pieces shared by the entry screens of this folder.
#pragma once

#include <string_view>

#include "console/console.h"
#include "console/screen.h"

namespace estimate {

// A row-25 prompt of an entry screen: the blue banner, then white on black
// for what follows.
inline void ShowPrompt(std::string_view prompt) {
  console::ShowBanner(25, console::Blue, prompt);
  console::NormalColours();
}

inline void WriteAt(int x, int y, std::string_view text) {
  console::GotoXY(x, y);
  console::Write(text);
}

// A command typed into a field: the letter alone, in either case.
inline bool IsCommand(std::string_view line, char upper) {
  return line.size() == 1 && (line[0] == upper || line[0] == upper - 'A' + 'a');
}

}  // namespace estimate
