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

// The title as part of a file name: letters, digits, '-', '_' and '.' (not
// first) kept, every other run of bytes one '_', none at either end;
// "printout" when nothing is left.
std::string FileNameTitle(std::string_view title);
// The pattern with every '%' replaced by FileNameTitle(title).
std::string PdfPath(std::string_view pattern, std::string_view title);
// The length of the longest line of a printout, in characters.
size_t LongestLine(std::string_view bytes);
// A printout as a spooler's text filter and a pipeline of today read it:
// UTF-8, every code page 437 byte its glyph (a control byte too, so none
// reaches the printer raw), LF line ends, form feeds between pages, and
// nothing after the last form feed but what holds something: a line end
// there would feed a blank sheet.
std::string Utf8Printout(std::string_view bytes);

}  // namespace printer
