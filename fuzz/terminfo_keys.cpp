// Kept apart: <term.h> defines macros (lines, columns ...) that no other
// file may see.
#include "terminfo_keys.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <string>

namespace fuzzsupport {

std::vector<std::string> TerminfoKeys(const char* terminalType) {
  static const char* const kCapabilities[] = {
      "kcuu1", "kcud1", "kcub1", "kcuf1", "khome", "kend",  "kpp",   "knp",   "kich1", "kdch1", "kcbt",
      "kUP5",  "kDN5",  "kLFT5", "kRIT5", "kHOM5", "kEND5", "kDC3",  "kUP3",  "kRIT3",
  };
  std::vector<std::string> keys;
  int error = 0;
  if (setupterm(const_cast<char*>(terminalType), STDERR_FILENO, &error) != OK) return keys;
  auto add = [&keys](const char* capability) {
    char* value = tigetstr(const_cast<char*>(capability));
    if (value != nullptr && value != reinterpret_cast<char*>(-1)) keys.emplace_back(value);
  };
  for (const char* capability : kCapabilities) add(capability);
  // F1-F12, then with Shift (F13-F24), Ctrl (F25-F36) and Alt (F49-F60) as xterm numbers them.
  for (int base : {0, 12, 24, 48})
    for (int n = 1; n <= 12; ++n) add(("kf" + std::to_string(base + n)).c_str());
  del_curterm(cur_term);
  return keys;
}

}  // namespace fuzzsupport
