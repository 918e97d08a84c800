// The printer: LPT1 is the text file LPT1.PRN in the current directory,
// opened for appending once at start-up, so earlier printouts are kept.
// Printouts are written as they are made and flushed at their end.
#pragma once

#include <string>
#include <string_view>

namespace console {

constexpr const char* kPrinterFile = "LPT1.PRN";

void OpenPrinter();
void ClosePrinter();
// Bytes as they are (line ends and form feeds are the caller's).
void PrintText(std::string_view text);
// The text and a CR LF line end.
void PrintLine(std::string_view text);
// Flushes the printout. False when the printer file is not open or a write
// failed since the printer was opened or the last check.
bool FinishPrintout();
// True when the printer file is open and no write has failed.
bool PrinterReady();
// Why the printer cannot be written ("" when it can).
std::string PrinterProblem();
// The red warning that names the printer file and the problem; waits for Enter.
void ShowPrinterWarning();

}  // namespace console
