// The layout every menu shares: banners on rows 1 and 25, a double frame
// from column 27 to 52 with the entries at column 29, and the "Choice?" box.
#pragma once

#include <initializer_list>
#include <string_view>

namespace shell {

void DrawMenuScreen(int colour, std::string_view title, int top, int bottom,
                    std::initializer_list<std::string_view> entries);
// Reads keystrokes until one (turned to upper case) is in the key set.
char TakeChoice(std::string_view keys);

}  // namespace shell
