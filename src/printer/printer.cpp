// The printer: printouts gathered whole, then appended to the printer file or
// handed over (printer_handover_internal.h).
#include "printer/printer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "console/console.h"
#include "console/screen.h"
#include "os/files.h"
#include "printer/printer_handover_internal.h"

namespace printer {
namespace {

struct PrinterState {
  PrinterDestination destination;
  int file = -1;        // the file of a file: destination, open for the run
  // A FIFO that no program read from when it was to be opened: opened at
  // the next printout instead, so that the run never waits for a reader.
  bool awaitingReader = false;
  std::string problem;  // empty while the printer can be used
  std::string title;
  std::string printout;  // gathered since StartPrintout
};

PrinterState printer;

constexpr size_t kWarningWidth = 78;

bool IsFile() { return printer.destination.kind == PrinterKind::File; }

void NoteFailure(int error) {
  if (printer.problem.empty()) printer.problem = std::strerror(error != 0 ? error : EIO);
}

// Opens the printer file without ever waiting: a FIFO with no reader gives
// ENXIO at once (and is tried again at the next printout) instead of
// blocking the start until one comes.
void OpenPrinterFile() {
  printer.awaitingReader = false;
  // Never through a symbolic link: a link planted where the printer file
  // stands would send the printouts into whatever file it names.
  printer.file = ::open(printer.destination.target.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666);
  if (printer.file >= 0) return;
  if (errno == ENXIO)
    printer.awaitingReader = true;
  else if (errno == ELOOP)
    printer.problem = "it is a symbolic link, and printouts are never written through one";
  else
    NoteFailure(errno);
}

// Appends the printout in one go; a write that fails part-way is cut off
// again, so the file never holds half a printout. A FIFO or a device that
// takes it slowly gets the hand-over's time limit, like a spooler.
void AppendToFile(std::string_view bytes) {
  off_t before = ::lseek(printer.file, 0, SEEK_END);
  int error = os::WriteBefore(printer.file, bytes, std::chrono::steady_clock::now() + HandOverTimeLimit());
  if (error == 0) return;
  if (error == EPIPE) {
    printer.problem = "no program reads from the FIFO any more";
  } else if (error == ETIMEDOUT) {
    printer.problem = "it took no more of the printout within " + std::to_string(HandOverTimeLimit().count() / 1000) +
                      " seconds";
  } else {
    printer.problem = os::WriteErrorText(error);
  }
  if (before >= 0 && ::ftruncate(printer.file, before) != 0) {
    // A device (not a file) cannot be cut back; what it took stays taken.
  }
}

// The first row of the warning: the destination, in at most 78 characters.
std::string WarningHeading() {
  const PrinterDestination& d = printer.destination;
  std::string before, after;
  switch (d.kind) {
    case PrinterKind::File: before = "The printer file ", after = " cannot be written:"; break;
    case PrinterKind::Pdf: before = "The PDF file ", after = " cannot be written:"; break;
    case PrinterKind::Command: before = "The print command ", after = " failed:"; break;
    case PrinterKind::Spooler:
      before = d.target.empty() ? "The print spooler (lp" : "The print spooler (lp -d ";
      after = ") did not take the printout:";
      break;
  }
  std::string named = console::Utf8ToCp437(d.target);
  size_t room = kWarningWidth - before.size() - after.size();
  if (named.size() > room) named = named.substr(0, room - 3) + "...";
  return before + named + after;
}

std::string AsSentence(std::string text) {
  if (text.empty() || (text.back() != '.' && text.back() != '!' && text.back() != '?')) text += '.';
  return text;
}

}  // namespace

void SetPrinterDestination(const PrinterDestination& destination) { printer.destination = destination; }
const PrinterDestination& CurrentPrinterDestination() { return printer.destination; }

void OpenPrinter() {
  ClosePrinter();
  printer.problem.clear();
  printer.printout.clear();
  if (!IsFile()) return;
  OpenPrinterFile();
}

void ClosePrinter() {
  if (printer.file >= 0) ::close(printer.file);
  printer.file = -1;
  printer.awaitingReader = false;
}

void StartPrintout(std::string_view jobTitle) {
  printer.title = std::string(jobTitle);
  printer.printout.clear();
}

void PrintText(std::string_view text) { printer.printout += text; }

void PrintLine(std::string_view text) {
  PrintText(text);
  PrintText("\r\n");
}

namespace {

// Hands the whole printout to the destination; the problem, if any, is
// then in printer.problem.
void HandOver(std::string_view bytes, Encoding encoding = Encoding::Cp437) {
  const PrintJob job{bytes, printer.title, encoding};
  const std::string& target = printer.destination.target;
  switch (printer.destination.kind) {
    case PrinterKind::File:
      AppendToFile(encoding == Encoding::Cp437 ? std::string(bytes) : console::Utf8ToCp437(bytes));
      break;
    case PrinterKind::Spooler: printer.problem = HandToSpooler(target, job); break;
    case PrinterKind::Pdf: printer.problem = WritePdfPrintout(target, job); break;
    case PrinterKind::Command: printer.problem = HandToCommand(target, job); break;
  }
}

}  // namespace

bool FinishPrintout() {
  const std::string bytes = std::move(printer.printout);
  printer.printout.clear();
  if (!PrinterReady()) return false;
  // What the screen says ("Printing...") stays up while the printout goes.
  console::PresentScreen();
  HandOver(bytes);
  return printer.problem.empty();
}

bool TakesUtf8(const PrinterDestination& destination) { return destination.kind != PrinterKind::File; }

std::string PrintWhole(std::string_view jobTitle, std::string_view bytes, Encoding encoding) {
  printer.title = std::string(jobTitle);
  if (PrinterReady()) HandOver(bytes, encoding);
  std::string problem = PrinterProblem();
  if (problem.empty()) return "";
  if (problem.back() != '.') problem += '.';
  return console::Cp437ToUtf8(WarningHeading()) + " " + problem;
}

bool PrinterReady() {
  if (!IsFile()) return true;
  if (printer.awaitingReader) {
    OpenPrinterFile();
    if (printer.awaitingReader) return false;
  }
  return printer.file >= 0 && printer.problem.empty();
}

std::string PrinterProblem() {
  if (!printer.problem.empty()) return printer.problem;
  if (printer.awaitingReader) return "it is a FIFO, and no program reads from it";
  return IsFile() && printer.file < 0 ? "not open" : "";
}

void ShowPrinterWarning() {
  console::ClearScreen();
  console::ShowBanner(1, console::Red, "Warning!");
  console::NormalColours();
  // The heading fits one row; the reason goes on over as many as it needs.
  console::WriteCentred(12, WarningHeading());
  int row = 13;
  for (const std::string& line : console::WrappedRows(AsSentence(console::Utf8ToCp437(PrinterProblem())), kWarningWidth))
    if (row <= 23) console::WriteCentred(row++, line);
  console::WaitForEnter(25, console::Red);
  // A failure is told once; the next printout tries again.
  if (!IsFile() || printer.file >= 0 || printer.awaitingReader) printer.problem.clear();
}

}  // namespace printer
