// Inside filing: the screen on which find, modify and delete ask for a
// project name.
#pragma once

#include <string>
#include <string_view>

namespace filing {

// Draws the blue screen with the title, the label on row 11 and a rule on
// row 13, reads the name typed on row 12 and gives it in upper case. No more
// is typed than a project name holds: a longer one could never be filed, and
// what is looked up is what the row shows.
std::string AskProjectName(std::string_view title, std::string_view label);

}  // namespace filing
