// Runs of characters, case, padding and capitalised names.
#include <algorithm>

#include "console/text.h"

namespace console {
namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsWordBreak(char c) { return c == ' ' || c == 8 || c == 10 || c == 12 || c == 13; }

}  // namespace

// A negative count gives an empty string, and 100 gives 80 characters.
std::string RepeatChar(char ch, int count) { return std::string(std::clamp(count, 0, 80), ch); }

std::string UpperCaseText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Upper(c);
  return out;
}

std::string Spaces(int count) { return std::string(std::max(count, 0), ' '); }

std::string PadRight(std::string_view text, int width) {
  std::string out(text);
  // The size is compared as int so that a negative width pads nothing; compared unsigned, -1 would
  // become huge and append would throw.
  if (static_cast<int>(out.size()) < width) out.append(width - out.size(), ' ');
  return out;
}

std::string& CapitalizeWords(std::string& text) {
  size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    if (IsWordBreak(text[i]) && i + 1 < n) text[i + 1] = Upper(text[i + 1]);
    // In "j.s. bach" the stops raise j and s and the space raises b, giving "J.S. Bach"; in "inc."
    // the stop is last, so c stays.
    if (text[i] == '.' && i + 1 < n && i > 0) text[i - 1] = Upper(text[i - 1]);
  }
  if (n > 0) text[0] = Upper(text[0]);
  return text;
}

}  // namespace console
