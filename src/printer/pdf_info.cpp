// A PDF's document information (title, creator, dates) added as an
// incremental update: the file as the renderer wrote it, then one new
// object, a cross-reference section for it alone and a trailer that names it
// as /Info and points back to the renderer's cross-reference (/Prev). Readers
// take the last trailer; nothing written before it changes.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "console/console.h"
#include "printer/printer_handover_internal.h"

namespace printer {
namespace {

// The digits right after `at`, blanks skipped; -1 when there are none.
long long NumberAt(const std::string& text, size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\r' || text[at] == '\n')) ++at;
  long long value = -1;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && value < (1LL << 40))
    value = (value < 0 ? 0 : value * 10) + (text[at++] - '0');
  return value;
}

// The text after `key` in the dictionary up to the next key or its end.
std::string ValueOf(const std::string& dictionary, const std::string& key) {
  size_t at = dictionary.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  // A key is a name: "/Root" must not match "/RootX".
  if (at < dictionary.size() && std::isalnum(static_cast<unsigned char>(dictionary[at]))) return "";
  size_t end = dictionary.find_first_of("/>", at);
  if (key == "/ID") end = dictionary.find(']', at) == std::string::npos ? end : dictionary.find(']', at) + 1;
  std::string value = dictionary.substr(at, end == std::string::npos ? std::string::npos : end - at);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\r' || value.front() == '\n')) value.erase(0, 1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\r' || value.back() == '\n')) value.pop_back();
  return value;
}

// A text string in UTF-16BE with its byte-order mark, in hex: any title,
// whatever its characters, reads back exactly.
std::string TextString(std::string_view cp437) {
  std::string hex = "<FEFF";
  char unit[5];
  for (char c : cp437) {
    std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(console::Cp437ToUnicode(static_cast<uint8_t>(c))));
    hex += unit;
  }
  return hex + ">";
}

std::string DateString(const os::LocalTime& t) {
  int offset = t.utcOffsetMinutes;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char text[48];
  std::snprintf(text, sizeof text, "(D:%04d%02d%02d%02d%02d%02d%c%02d'%02d')", t.year, t.month, t.day, t.hour,
                t.minute, t.second, sign, offset / 60, offset % 60);
  return text;
}

}  // namespace

bool AddPdfInfo(std::string& pdf, const PdfInfo& info) {
  const size_t startxref = pdf.rfind("startxref");
  if (startxref == std::string::npos) return false;
  const long long previous = NumberAt(pdf, startxref + 9);
  if (previous < 0 || static_cast<size_t>(previous) >= startxref) return false;
  // The dictionary of the last cross-reference: a classic trailer, or the
  // dictionary of a cross-reference stream.
  size_t begin = pdf.find("trailer", static_cast<size_t>(previous));
  size_t end = startxref;
  if (begin == std::string::npos || begin > startxref) {
    begin = static_cast<size_t>(previous);
    end = std::min(startxref, pdf.find("stream", begin));
  }
  const std::string dictionary = pdf.substr(begin, end - begin);
  const long long size = NumberAt(ValueOf(dictionary, "/Size"), 0);
  const std::string root = ValueOf(dictionary, "/Root");
  const std::string id = ValueOf(dictionary, "/ID");
  if (size <= 0 || root.empty()) return false;

  if (pdf.back() != '\n') pdf += '\n';
  const size_t objectAt = pdf.size();
  const std::string date = DateString(info.date);
  pdf += std::to_string(size) + " 0 obj\n<< /Title " + TextString(info.title) + " /Creator (" + info.creator +
         ") /CreationDate " + date + " /ModDate " + date + " >>\nendobj\n";
  const size_t xrefAt = pdf.size();
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", objectAt);
  pdf += "xref\n" + std::to_string(size) + " 1\n" + entry;
  pdf += "trailer\n<< /Size " + std::to_string(size + 1) + " /Root " + root + " /Info " + std::to_string(size) +
         " 0 R" + (id.empty() ? "" : " /ID " + id) + " /Prev " + std::to_string(previous) + " >>\nstartxref\n" +
         std::to_string(xrefAt) + "\n%%EOF\n";
  return true;
}

}  // namespace printer
