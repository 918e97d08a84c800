// The "name: value" lines of the office's files.
#include "printing/field_lines_internal.h"

#include <cctype>

#include "console/console.h"

namespace printing {

std::string Trimmed(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return "";
  size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(begin, end - begin + 1));
}

std::string Lower(std::string_view text) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::vector<FieldLine> FieldLines(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte-order mark some editors write
  std::vector<FieldLine> lines;
  int number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string line = Trimmed(raw);
    if (line.empty() || line[0] == '#') continue;
    FieldLine field;
    field.number = number;
    const size_t colon = line.find(':');
    field.named = colon != std::string::npos;
    if (field.named) {
      field.field = Lower(Trimmed(line.substr(0, colon)));
      field.value = Trimmed(line.substr(colon + 1));
    }
    lines.push_back(std::move(field));
  }
  return lines;
}

std::string AtLine(const FieldLine& line) { return "line " + std::to_string(line.number) + ": "; }

std::string Cp437Value(const std::string& utf8, size_t most, std::string& value) {
  std::string bad;
  if (!console::Utf8ToCp437(utf8, value, bad)) return "holds a character that code page 437 lacks (or bytes that are no UTF-8)";
  for (char c : value)
    if (static_cast<unsigned char>(c) < 32 || c == 127) return "holds a control character";
  if (value.size() > most) return "is longer than " + std::to_string(most) + " characters";
  return "";
}

}  // namespace printing
