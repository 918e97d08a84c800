// The bytes real terminals send for the keys the program knows, as their
// terminfo descriptions record them; for the key decoder's seed corpus.
#pragma once

#include <string>
#include <vector>

namespace fuzzsupport {

// The key strings of a terminal type (arrows, editing keys, function keys
// plain and with Shift, Ctrl and Alt where the description has them); empty
// when the type is not installed.
std::vector<std::string> TerminfoKeys(const char* terminalType);

}  // namespace fuzzsupport
