// The office's letterhead file, read for the client quote.
#include <string>

#include "printing/field_lines_internal.h"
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

}  // namespace

std::string ParseLetterhead(std::string_view text, Letterhead& letterhead) {
  letterhead = Letterhead{};
  if (text.size() > kLetterheadMaxBytes)
    return "it is longer than " + std::to_string(kLetterheadMaxBytes / 1024) + " KB";
  bool companySeen = false, phoneSeen = false, emailSeen = false, webSeen = false;
  for (const FieldLine& line : FieldLines(text)) {
    const std::string where = AtLine(line);
    const std::string& field = line.field;
    std::string value;
    if (line.named) {
      if (std::string why = Cp437Value(line.value, kLongestValue, value); !why.empty())
        return where + "the " + field + " " + why;
    }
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
  if (!companySeen || letterhead.company.empty()) return "it has no 'company:' line with the company's name";
  return "";
}

}  // namespace printing
