// The forms of a printer destination, and the names a printout takes on the
// way out.
#include <algorithm>
#include <cctype>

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

std::string FileNameTitle(std::string_view title) {
  std::string name;
  for (char c : title) {
    // The cast matters because isalnum is undefined for negative values, which bytes above 127
    // become where char is signed. With the dot rule, "../a b" becomes "a_b".
    bool kept = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || (c == '.' && !name.empty());
    if (kept) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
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

size_t LongestLine(std::string_view bytes) {
  size_t longest = 0, length = 0;
  for (char c : bytes) {
    if (c == '\n' || c == '\f') {
      length = 0;
    } else if (c != '\r') {
      // One byte is one character in code page 437, so this must count the printout before its
      // conversion to UTF-8.
      longest = std::max(longest, ++length);
    }
  }
  return longest;
}

std::string Utf8Printout(std::string_view bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    // Only a CR directly before LF is dropped; a lone one is converted like other bytes.
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    if (c == '\n' || c == '\f') {
      text += c;
    } else {
      text += console::Cp437ToUtf8(std::string_view(&bytes[i], 1));
    }
  }
  // "A\f\n" is cut to "A\f"; a space after the feed counts as content and keeps the tail.
  size_t lastFeed = text.rfind('\f');
  if (lastFeed != std::string::npos && text.find_first_not_of('\n', lastFeed + 1) == std::string::npos)
    text.resize(lastFeed + 1);
  return text;
}

}  // namespace printer
