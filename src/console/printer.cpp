// LPT1 as the file LPT1.PRN.
#include "console/printer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "console/screen.h"

namespace console {
namespace {

struct PrinterState {
  std::FILE* file = nullptr;
  std::string problem;  // empty while the printer can be written
};

PrinterState printer;

void NoteFailure(int error) {
  if (printer.problem.empty()) printer.problem = std::strerror(error != 0 ? error : EIO);
}

}  // namespace

void OpenPrinter() {
  ClosePrinter();
  printer.problem.clear();
  printer.file = std::fopen(kPrinterFile, "ab");
  if (printer.file == nullptr) NoteFailure(errno);
}

void ClosePrinter() {
  if (printer.file != nullptr) std::fclose(printer.file);
  printer.file = nullptr;
}

void PrintText(std::string_view text) {
  if (printer.file == nullptr) return;
  if (std::fwrite(text.data(), 1, text.size(), printer.file) != text.size()) NoteFailure(errno);
}

void PrintLine(std::string_view text) {
  PrintText(text);
  PrintText("\r\n");
}

bool FinishPrintout() {
  if (printer.file == nullptr) return false;
  if (std::fflush(printer.file) != 0) NoteFailure(errno);
  return printer.problem.empty();
}

bool PrinterReady() { return printer.file != nullptr && printer.problem.empty(); }

std::string PrinterProblem() {
  if (!printer.problem.empty()) return printer.problem;
  return printer.file == nullptr ? "not open" : "";
}

void ShowPrinterWarning() {
  ClearScreen();
  ShowBanner(1, Red, "Warning!");
  NormalColours();
  std::string line1 = std::string("The printer file ") + kPrinterFile + " cannot be written:";
  std::string line2 = PrinterProblem() + ".";
  WriteCentred(12, line1);
  // Centred by its full length, as the line is written cut to 78 characters.
  GotoXY(CentredColumn(static_cast<int>(line2.size())), 13);
  Write(line2.substr(0, 78));
  WaitForEnter(25, Red);
  // A failed write is told once; the next printout tries again.
  if (printer.file != nullptr) {
    std::clearerr(printer.file);
    printer.problem.clear();
  }
}

}  // namespace console
