// The command line: the options, the printer chosen from them or from the
// environment, --help, and one line on standard error with exit code 2 for
// every misuse.
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "console/printer.h"

namespace {

using console::PrinterKind;

// argv as main gets it, from words.
struct Arguments {
  explicit Arguments(std::vector<std::string> words) : words_(std::move(words)) {
    words_.insert(words_.begin(), "cinquote");
    for (auto& w : words_) pointers_.push_back(w.data());
    pointers_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

const std::string kForms = "use file:PATH, lp, lp:QUEUE, pdf:PATH or command:CMD\n";

TEST(CommandLine, ChoosesThePrinterOrEndsWithTheRightCodeAndMessage) {
  struct Case {
    std::vector<std::string> words;
    const char* variable;  // CINQUOTE_PRINTER, null when unset
    int exitCode;          // -1: the program runs
    PrinterKind kind;      // the printer chosen when it runs
    const char* target;
    std::string err;
  } cases[] = {
      {{}, nullptr, -1, PrinterKind::File, "LPT1.PRN", ""},
      {{}, "", -1, PrinterKind::File, "LPT1.PRN", ""},
      {{"--printer=lp"}, nullptr, -1, PrinterKind::Spooler, "", ""},
      {{"--printer", "lp:Office Laser"}, nullptr, -1, PrinterKind::Spooler, "Office Laser", ""},
      {{"--printer=pdf:out/%.pdf"}, nullptr, -1, PrinterKind::Pdf, "out/%.pdf", ""},
      {{"--printer=command:lpr -P x"}, nullptr, -1, PrinterKind::Command, "lpr -P x", ""},
      {{"--printer=file:/tmp/x:y.prn"}, nullptr, -1, PrinterKind::File, "/tmp/x:y.prn", ""},
      {{}, "lp:cqpdf", -1, PrinterKind::Spooler, "cqpdf", ""},
      {{"--printer=file:A.PRN"}, "lp:cqpdf", -1, PrinterKind::File, "A.PRN", ""},
      {{"--printer=lpr"}, nullptr, 2, PrinterKind::File, "", "cinquote: --printer: 'lpr' is not a printer; " + kForms},
      {{"--printer=lp:"}, nullptr, 2, PrinterKind::File, "", "cinquote: --printer: 'lp:' is not a printer; " + kForms},
      {{"--printer=file:"}, nullptr, 2, PrinterKind::File, "", "cinquote: --printer: 'file:' is not a printer; " + kForms},
      {{"--printer=PDF:x.pdf"}, nullptr, 2, PrinterKind::File, "", "cinquote: --printer: 'PDF:x.pdf' is not a printer; " + kForms},
      {{}, "printer", 2, PrinterKind::File, "", "cinquote: CINQUOTE_PRINTER: 'printer' is not a printer; " + kForms},
      {{"--printer=bad"}, "lp", 2, PrinterKind::File, "", "cinquote: --printer: 'bad' is not a printer; " + kForms},
      {{"--printer"}, nullptr, 2, PrinterKind::File, "", "cinquote: option '--printer' needs a value; see 'cinquote --help'\n"},
      {{"--colour"}, nullptr, 2, PrinterKind::File, "", "cinquote: unknown option '--colour'; see 'cinquote --help'\n"},
      {{"-p"}, nullptr, 2, PrinterKind::File, "", "cinquote: unknown option '-p'; see 'cinquote --help'\n"},
      {{"--help=yes"}, nullptr, 2, PrinterKind::File, "", "cinquote: option '--help' takes no value; see 'cinquote --help'\n"},
      {{"print"}, nullptr, 2, PrinterKind::File, "", "cinquote: unexpected argument 'print'; see 'cinquote --help'\n"},
      {{"--printer=lp", "extra"}, nullptr, 2, PrinterKind::File, "", "cinquote: unexpected argument 'extra'; see 'cinquote --help'\n"},
  };
  for (Case& c : cases) {
    std::string shown;
    for (const auto& w : c.words) shown += " [" + w + "]";
    SCOPED_TRACE(shown + (c.variable ? std::string(" with CINQUOTE_PRINTER=") + c.variable : ""));
    console::SetPrinterDestination({});
    Arguments args(c.words);
    std::ostringstream out, err;
    EXPECT_EQ(shell::PrepareRun(args.argc(), args.argv(), c.variable, out, err), c.exitCode);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), c.err);
    if (c.exitCode < 0) {
      EXPECT_EQ(console::CurrentPrinterDestination().kind, c.kind);
      EXPECT_EQ(console::CurrentPrinterDestination().target, c.target);
    }
  }
  console::SetPrinterDestination({});
}

TEST(CommandLine, HelpListsThePrinterOptionAndItsFormsAndEnds) {
  Arguments args({"--help", "--printer=nonsense"});
  std::ostringstream out, err;
  EXPECT_EQ(shell::PrepareRun(args.argc(), args.argv(), nullptr, out, err), 0);
  EXPECT_EQ(err.str(), "");
  for (const char* text : {"--printer=DEST", "CINQUOTE_PRINTER", "file:PATH", "lp:QUEUE", "pdf:PATH", "command:CMD",
                           "CINQUOTE_JOB_TITLE", "--help"})
    EXPECT_NE(out.str().find(text), std::string::npos) << text;
}

}  // namespace
