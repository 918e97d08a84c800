// How a finished printout leaves the program for a spooler, a program or a
// PDF (internal to the printer). Each hand-over gives "" when the printout was
// taken, else one line that says why not.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "os/clock.h"
#include "printer/printer.h"

namespace printer {

struct PrintJob {
  std::string_view bytes;  // the whole printout
  std::string title;       // code page 437
  Encoding encoding = Encoding::Cp437;  // of the bytes
};

std::string HandToSpooler(const std::string& queue, const PrintJob& job);
std::string HandToCommand(const std::string& command, const PrintJob& job);
std::string WritePdfPrintout(const std::string& pathPattern, const PrintJob& job);

// What a PDF says of itself.
struct PdfInfo {
  std::string title;  // code page 437
  std::string creator;  // ASCII without parentheses or backslashes
  os::LocalTime date;
};
// Adds the information to a whole PDF (an incremental update); false, the
// PDF untouched, when its last cross-reference cannot be found.
bool AddPdfInfo(std::string& pdf, const PdfInfo& info);

// How long one hand-over may take before what it started is stopped: 30
// seconds. Tests shorten it.
void SetHandOverTimeLimit(std::chrono::milliseconds limit);
std::chrono::milliseconds HandOverTimeLimit();

// The title as part of a file name: letters and digits kept, a letter with
// an accent (or a ligature) as its plain letters ("\x82" e-acute as "e",
// "\x91" ae as "ae"; capitals after a capital: "CAF\x82" is "CAFE"), '-',
// '_' and '.' (not first) kept, a run of blanks one blank, every other run
// of bytes one '_'; no blank or '_' at either end; "printout" when nothing
// is left.
std::string FileNameTitle(std::string_view title);
// The pattern with every '%' replaced by FileNameTitle(title).
std::string PdfPath(std::string_view pattern, std::string_view title);
// The length of the longest line of a printout, in characters.
size_t LongestLine(std::string_view bytes, Encoding encoding = Encoding::Cp437);
// A printout as a spooler's text filter and a pipeline of today read it:
// UTF-8, every code page 437 byte its glyph (a control byte too, so none
// reaches the printer raw), LF line ends, form feeds between pages, and
// nothing after the last form feed but what holds something: a line end
// there would feed a blank sheet. A UTF-8 printout keeps its characters.
std::string Utf8Printout(std::string_view bytes, Encoding encoding = Encoding::Cp437);
// One line of a printout as UTF-8 text (a control byte as its glyph), and
// its length in characters.
std::string Utf8Line(std::string_view line, Encoding encoding);
size_t CharacterCount(std::string_view text, Encoding encoding);

}  // namespace printer
