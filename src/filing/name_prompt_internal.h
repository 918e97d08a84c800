// Inside filing: the screen on which find, modify and delete ask for a
// project name.
#pragma once

#include <string>
#include <string_view>

namespace filing {

// Draws the blue screen with the title, the label on row 11 and a rule on
// row 13, reads the name typed on row 12 and gives it cut to `keep`
// characters and in upper case.
std::string AskProjectName(std::string_view title, std::string_view label, int keep);

}  // namespace filing
