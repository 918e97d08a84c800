// The forms of a printer destination, and the names a printout takes on the
// way out.
#include <algorithm>
#include <cctype>
#include <iterator>

#include "console/console.h"
#include "printer/printer.h"
#include "printer/printer_handover_internal.h"

namespace printer {

// Message text only; the parser keeps its own table of prefixes, so a new form has to be added in
// both places.
const char* const kPrinterForms = "file:PATH, lp, lp:QUEUE, pdf:PATH or command:CMD";

std::optional<PrinterDestination> ParsePrinterDestination(std::string_view text) {
  if (text == "lp") return PrinterDestination{PrinterKind::Spooler, ""};
  struct Form {
    std::string_view prefix;
    PrinterKind kind;
  };
  for (const Form& form : {Form{"file:", PrinterKind::File}, Form{"lp:", PrinterKind::Spooler},
                           Form{"pdf:", PrinterKind::Pdf}, Form{"command:", PrinterKind::Command}}) {
    // Something must follow the prefix: "lp:office" gives queue "office", while a bare "lp:" or
    // "file:" matches no form and yields nothing.
    if (text.size() > form.prefix.size() && text.substr(0, form.prefix.size()) == form.prefix)
      return PrinterDestination{form.kind, std::string(text.substr(form.prefix.size()))};
  }
  return std::nullopt;
}

namespace {

// The plain letters of code page 437's accented letters and ligatures,
// from byte 128 on ("" for a byte that is no letter).
constexpr const char* kPlainLetters[] = {
    "C", "u", "e", "a", "a", "a", "a", "c", "e", "e", "e", "i", "i", "i", "A", "A",   // 80-8F
    "E", "ae", "AE", "o", "o", "o", "u", "u", "y", "O", "U", "", "", "", "", "f",   // 90-9F
    "a", "i", "o", "u", "n", "N", "", "", "", "", "", "", "", "", "", "",           // A0-AF
};

std::string_view PlainLetters(unsigned char c) {
  if (c < 128 || c >= 128 + std::size(kPlainLetters)) return "";
  return kPlainLetters[c - 128];
}

}  // namespace

std::string FileNameTitle(std::string_view title) {
  std::string name;
  // What stands between two kept parts: nothing, a blank, or a '_' (which
  // wins over a blank, so that "A; B" is "A_B" as it was).
  char gap = 0;
  auto keep = [&](std::string_view part) {
    if (gap != 0 && !name.empty()) name += gap;
    gap = 0;
    name += part;
  };
  for (char c : title) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '_' || (c == '.' && !name.empty())) {
      keep(std::string_view(&c, 1));
    } else if (!PlainLetters(u).empty()) {
      // In a word of capitals (a project name as filed: "CAF\x82") the
      // plain letters are capitals too.
      std::string plain(PlainLetters(u));
      if (!name.empty() && gap == 0 && name.back() >= 'A' && name.back() <= 'Z')
        for (char& p : plain) p = static_cast<char>(std::toupper(static_cast<unsigned char>(p)));
      keep(plain);
    } else if (c == ' ') {
      if (gap == 0) gap = ' ';
    } else {
      gap = '_';
    }
  }
  while (!name.empty() && (name.back() == '_' || name.back() == ' ')) name.pop_back();
  return name.empty() ? "printout" : name;
}

std::string PdfPath(std::string_view pattern, std::string_view title) {
  std::string path;
  for (char c : pattern) {
    if (c == '%') {
      // A '/' or '%' in the title has become '_' by now, so the title can neither add a directory
      // nor be expanded again.
      path += FileNameTitle(title);
    } else {
      path += c;
    }
  }
  return path;
}

size_t CharacterCount(std::string_view text, Encoding encoding) {
  if (encoding == Encoding::Cp437) return text.size();
  // A character of UTF-8 is a byte that does not continue one.
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string Utf8Line(std::string_view line, Encoding encoding) {
  if (encoding == Encoding::Cp437) return console::Cp437ToUtf8(line);
  std::string text;
  for (char c : line) {
    const unsigned char u = static_cast<unsigned char>(c);
    // A control byte never reaches a printer raw: its glyph, as ever.
    if (u < 32 || u == 127) text += console::Cp437ToUtf8(std::string_view(&c, 1));
    else text += c;
  }
  return text;
}

size_t LongestLine(std::string_view bytes, Encoding encoding) {
  size_t longest = 0;
  size_t start = 0;
  for (size_t i = 0; i <= bytes.size(); ++i) {
    if (i < bytes.size() && bytes[i] != '\n' && bytes[i] != '\f') continue;
    // Carriage returns take no column.
    const std::string_view line = bytes.substr(start, i - start);
    const size_t returns = static_cast<size_t>(std::count(line.begin(), line.end(), '\r'));
    longest = std::max(longest, CharacterCount(line, encoding) - returns);
    start = i + 1;
  }
  return longest;
}

std::string Utf8Printout(std::string_view bytes, Encoding encoding) {
  std::string text;
  size_t start = 0;
  for (size_t i = 0; i <= bytes.size(); ++i) {
    if (i < bytes.size() && bytes[i] != '\n' && bytes[i] != '\f') continue;
    std::string_view line = bytes.substr(start, i - start);
    if (!line.empty() && line.back() == '\r' && i < bytes.size() && bytes[i] == '\n') line.remove_suffix(1);
    text += Utf8Line(line, encoding);
    if (i < bytes.size()) text += bytes[i];
    start = i + 1;
  }
  size_t lastFeed = text.rfind('\f');
  if (lastFeed != std::string::npos && text.find_first_not_of('\n', lastFeed + 1) == std::string::npos)
    text.resize(lastFeed + 1);
  return text;
}

}  // namespace printer
