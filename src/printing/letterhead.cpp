// The office's letterhead file, read for the client quote.
#include <cctype>
#include <string>

#include "console/console.h"
#include "printing/printing.h"

namespace printing {
namespace {

// Turns the text of a letterhead file into a Letterhead for the client quote, or into a sentence
// saying why it cannot be used. ParseLetterhead walks the text line by line; each value passes
// through Trimmed and then Cp437Value before it is stored, so stored texts are already in code
// page 437. The first problem ends the parse, and the letterhead may then hold the fields read so
// far.
constexpr size_t kLongestValue = 78;
constexpr size_t kAddressLines = 4;
constexpr size_t kClosingLines = 6;
const char* const kFields = "company, address, phone, email, web or closing";

std::string Trimmed(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return "";
  size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(begin, end - begin + 1));
}

std::string Lower(std::string_view text) {
  std::string lower;
  // tolower is undefined for negative values, which a plain char can hold for bytes above 127,
  // hence the cast.
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// One line's value in code page 437; "" or why it cannot be printed.
std::string Cp437Value(const std::string& utf8, std::string& value) {
  std::string bad;
  if (!console::Utf8ToCp437(utf8, value, bad)) return "holds a character that code page 437 lacks (or bytes that are no UTF-8)";
  // The unsigned cast keeps code page 437 letters above 127 from counting as negative and so below
  // 32.
  for (char c : value)
    if (static_cast<unsigned char>(c) < 32 || c == 127) return "holds a control character";
  // Measured after the conversion, one byte a character: an "é" takes two bytes in UTF-8 but
  // counts once here.
  if (value.size() > kLongestValue) return "is longer than " + std::to_string(kLongestValue) + " characters";
  return "";
}

}  // namespace

std::string ParseLetterhead(std::string_view text, Letterhead& letterhead) {
  letterhead = Letterhead{};
  if (text.size() > kLetterheadMaxBytes)
    return "it is longer than " + std::to_string(kLetterheadMaxBytes / 1024) + " KB";
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte-order mark some editors write
  int number = 0;
  bool companySeen = false, phoneSeen = false, emailSeen = false, webSeen = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    // A last line without a line feed takes all the remaining text, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Counted before blank and comment lines are skipped, so the number matches what an editor
    // shows.
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string where = "line " + std::to_string(number) + ": ";
    const std::string line = Trimmed(raw);
    if (line.empty() || line[0] == '#') continue;
    size_t colon = line.find(':');
    // Only the first colon splits the line, so a value may hold more. Without a colon the field is
    // "" and ends in the final else.
    const std::string field = colon == std::string::npos ? "" : Lower(Trimmed(line.substr(0, colon)));
    std::string value;
    if (colon != std::string::npos) {
      if (std::string why = Cp437Value(Trimmed(line.substr(colon + 1)), value); !why.empty())
        return where + "the " + field + " " + why;
    }
    // The flag, not the slot, marks a repeat: an empty "phone:" followed by another phone line is
    // still refused.
    auto once = [&](std::string& slot, bool& seen) -> std::string {
      if (seen) return where + "a second " + field + " line";
      seen = true;
      slot = value;
      return "";
    };
    std::string why;
    if (field == "company") {
      why = once(letterhead.company, companySeen);
    } else if (field == "address") {
      if (letterhead.address.size() == kAddressLines)
        return where + "more than " + std::to_string(kAddressLines) + " address lines";
      letterhead.address.push_back(value);
    } else if (field == "phone") {
      why = once(letterhead.phone, phoneSeen);
    } else if (field == "email") {
      why = once(letterhead.email, emailSeen);
    } else if (field == "web") {
      why = once(letterhead.web, webSeen);
    } else if (field == "closing") {
      if (letterhead.closing.size() == kClosingLines)
        return where + "more than " + std::to_string(kClosingLines) + " closing lines";
      letterhead.closing.push_back(value);
    } else {
      return where + "not a field: each line is 'NAME: value', NAME one of " + kFields;
    }
    if (!why.empty()) return why;
  }
  // An empty "company:" line sets the flag but leaves no name, so both are tested.
  if (!companySeen || letterhead.company.empty()) return "it has no 'company:' line with the company's name";
  return "";
}

}  // namespace printing
