// Inside the estimate: the pieces its entry screens share.
#pragma once

#include <string_view>

#include "console/console.h"
#include "console/screen.h"

namespace estimate {

// The row-25 prompts of the entry screens.
constexpr const char* kPromptNumberPreviousNext = "Enter [Number] or [P] for previous or [X] for next.";
constexpr const char* kPromptNumberNext = "Enter [Number] or [X] for next.";
constexpr const char* kPromptItemNext = "Enter [Item] or [X] for next.";
constexpr const char* kPromptInformation = "Enter Information Item.";

// A row-25 prompt of an entry screen: the blue banner, then white on black
// for what follows.
inline void ShowPrompt(std::string_view prompt) {
  console::ShowBanner(25, console::Blue, prompt);
  console::NormalColours();
}

// A command typed into a field: the letter alone, in either case.
inline bool IsCommand(std::string_view line, char upper) {
  return line.size() == 1 && (line[0] == upper || line[0] == upper - 'A' + 'a');
}

}  // namespace estimate
