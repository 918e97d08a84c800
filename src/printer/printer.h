// The printer. Where printouts go is chosen once, before the program starts:
//
//   file:PATH     appended to the file PATH (opened at start-up); the default
//                 is file:LPT1.PRN in the current directory
//   lp, lp:QUEUE  one job each for the print spooler: `lp [-d QUEUE] -t TITLE`
//   pdf:PATH      a PDF each, replacing PATH; a % in PATH stands for the job
//                 title made safe for a file name (its words, letters with
//                 accents as their plain letters)
//   command:CMD   on the standard input of `/bin/sh -c CMD`, with the job
//                 title in the environment as CINQUOTE_JOB_TITLE
//
// A PDF's pages are all of one paper size, A4 or Letter (SetPaperSize, by
// default the locale's), each printed page scaled to fit it whole.
//
// A printout (StartPrintout, PrintText/PrintLine, FinishPrintout) is gathered
// whole and handed over only at its end, so a job is never split and a
// failure never leaves half a printout: the file is cut back to where it was,
// a PDF is not put in place, a program that fails or takes longer than 30
// seconds counts as a printout not made. Programs get an argument vector,
// never a command line with the title or a file name in it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace printer {

constexpr const char* kPrinterFile = "LPT1.PRN";

enum class PrinterKind { File, Spooler, Pdf, Command };

struct PrinterDestination {
  PrinterKind kind = PrinterKind::File;
  // The path (File, Pdf), the queue ("" for the spooler's default) or the command.
  std::string target = kPrinterFile;
};

// The forms a destination can take, for messages: "file:PATH, lp, ...".
extern const char* const kPrinterForms;
// The destination the text names, or nothing when it is not one of the forms.
std::optional<PrinterDestination> ParsePrinterDestination(std::string_view text);
// Takes effect at the next OpenPrinter.
void SetPrinterDestination(const PrinterDestination& destination);
const PrinterDestination& CurrentPrinterDestination();

enum class PaperSize { A4, Letter };
// "a4" or "letter", in any case; nothing for any other text.
std::optional<PaperSize> ParsePaperSize(std::string_view text);
const char* PaperName(PaperSize paper);  // "A4", "Letter"
// The paper of the locale's paper setting (LC_ALL, else LC_PAPER, else
// LANG): Letter where that locale prints on Letter, else A4. A locale that
// is not installed is judged by its territory (en_US: Letter).
PaperSize LocalePaperSize();
// The paper of every PDF from now on; A4 until set.
void SetPaperSize(PaperSize paper);
PaperSize CurrentPaperSize();

// Opens the printer for the run (the file of a file: destination).
void OpenPrinter();
void ClosePrinter();
// Begins a printout; the title names the job (code page 437, like every text).
void StartPrintout(std::string_view jobTitle);
// Bytes as they are (line ends and form feeds are the caller's).
void PrintText(std::string_view text);
// The text and a CR LF line end.
void PrintLine(std::string_view text);
// Hands the printout over, showing the screen as it stands meanwhile. False
// when the printer is not ready or the hand-over failed; PrinterProblem then
// says why.
bool FinishPrintout();
// A whole printout handed over outside the screens (a command's): the same
// destinations and rules as FinishPrintout, with the printer opened by
// OpenPrinter. Gives "" when it was taken, else one line saying where it
// could not go and why ("The PDF file x.pdf cannot be written: ...").
//
// Its bytes are code page 437 (Cp437), as every printout's, or UTF-8
// (Utf8: well-formed, with the same line ends and form feeds) for a text
// that holds characters the code page lacks. A UTF-8 printout goes to the
// spooler, a command and a PDF as it is (a control byte as its glyph all the
// same); for the printer file, whose bytes are code page 437, each character
// the code page lacks becomes "?", so a caller that has a better stand-in
// (a currency's code for its sign) lays the printer file's printout out in
// code page 437 itself (TakesUtf8).
enum class Encoding { Cp437, Utf8 };
std::string PrintWhole(std::string_view jobTitle, std::string_view bytes, Encoding encoding = Encoding::Cp437);
// Whether the destination gets its printouts as UTF-8 text (the spooler, a
// PDF, a command) rather than the printer file's code page 437 bytes.
bool TakesUtf8(const PrinterDestination& destination);
// True when a file: printer is open and no write has failed; always true for
// the other destinations, whose failures are only known at the hand-over.
bool PrinterReady();
// Why the printer cannot be used ("" when it can).
std::string PrinterProblem();
// The red warning that names the destination and the problem; waits for Enter.
void ShowPrinterWarning();

}  // namespace printer
