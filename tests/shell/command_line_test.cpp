// What the command line is read into (its refusals are tested through the
// built program).
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "printer/printer.h"

namespace {

using shell::Action;

// Puts a program name in front of the words, since the parser takes the argument list of main,
// where the first entry is the program itself. The words come by value because argv needs pointers
// to characters that may be changed, and these copies stay alive until the parser has returned.
shell::ParsedCommandLine Parse(std::vector<std::string> words) {
  words.insert(words.begin(), "cinquote");
  std::vector<char*> argv;
  // The pointers are taken only after the insertion above, which may move the strings and would
  // leave earlier pointers dangling.
  for (std::string& w : words) argv.push_back(w.data());
  // main's argv ends in a null pointer that argc does not count, so argc comes from words and not
  // from argv: two words give argc 3 and four pointers.
  argv.push_back(nullptr);
  return shell::ParseCommandLine(static_cast<int>(words.size()), argv.data());
}

TEST(CommandLine, OptionsAnywhereBeforeTheEndOfOptions) {
  // One command line and what it must be read into. An empty directory or printer means that the
  // option was not given, and Estimates is what a line without --what gets.
  struct Case {
    std::vector<std::string> words;
    Action action;
    std::string directory, printer;
    commands::ExportWhat what;
    std::vector<std::string> operands;
  };
  using W = commands::ExportWhat;
  const Case cases[] = {
      {{}, Action::Screens, "", "", W::Estimates, {}},
      {{"-C", "q", "--printer=lp"}, Action::Screens, "q", "lp", W::Estimates, {}},
      {{"--printer", "file:out.prn", "--directory=q"}, Action::Screens, "q", "file:out.prn", W::Estimates, {}},
      {{"-Cq", "check"}, Action::Check, "q", "", W::Estimates, {}},
      {{"export", "out.csv", "--what=lines", "-C", "q"}, Action::Export, "q", "", W::Lines, {"out.csv"}},
      {{"export", "--wh=ratecard"}, Action::Export, "", "", W::RateCard, {}},  // a unique abbreviation
      {{"export", "--", "-odd name.csv"}, Action::Export, "", "", W::Estimates, {"-odd name.csv"}},
      {{"import", "--what=ratecard", "r.csv"}, Action::Import, "", "", W::RateCard, {"r.csv"}},
      {{"backup"}, Action::Backup, "", "", W::Estimates, {}},
      {{"copy", "old job", "new job"}, Action::Copy, "", "", W::Estimates, {"old job", "new job"}},
      {{"check", "extra", "--help"}, Action::Help, "", "", W::Estimates, {}},
      {{"--version", "frobnicate"}, Action::Version, "", "", W::Estimates, {}},
      {{"export", "--quiet", "-"}, Action::Export, "", "", W::Estimates, {"-"}},
  };
  for (const Case& c : cases) {
    shell::ParsedCommandLine parsed = Parse(c.words);
    // Names the case in a failure by its first word; the line without words has no element 0 to
    // read.
    const std::string shown = c.words.empty() ? "(none)" : c.words[0];
    // Stops the test at the first line refused, as the fields below are compared only for a line
    // that was accepted.
    ASSERT_EQ(parsed.misuse, "") << shown;
    EXPECT_EQ(parsed.line.action, c.action) << shown;
    EXPECT_EQ(parsed.line.directory, c.directory) << shown;
    EXPECT_EQ(parsed.line.printer, c.printer) << shown;
    EXPECT_EQ(parsed.line.what, c.what) << shown;
    EXPECT_EQ(parsed.line.operands, c.operands) << shown;
    // The expected value comes from the words themselves, so the table needs no column for it.
    // This holds while no case passes --quiet as an operand after "--".
    EXPECT_EQ(parsed.line.quiet, std::find(c.words.begin(), c.words.end(), "--quiet") != c.words.end()) << shown;
  }
}

// The printer for the screens: --printer, else CINQUOTE_PRINTER, else the
// printer file; a destination of neither form is refused, named by where it
// came from.
TEST(CommandLine, ChoosesThePrinterFromTheOptionOrTheEnvironment) {
  using printer::PrinterKind;
  // The end shared by the refusals; the start names the option or the variable that the bad text
  // came from.
  const std::string kForms = "use file:PATH, lp, lp:QUEUE, pdf:PATH or command:CMD";
  // An option that is given wins even when it is bad: "bad" with the variable "lp" is refused, not
  // replaced by lp. An empty variable counts as unset, and only the first colon divides, so
  // "file:/tmp/x:y.prn" keeps its second one in the target.
  struct Case {
    std::string option;    // --printer, "" when not given
    const char* variable;  // CINQUOTE_PRINTER, null when unset
    bool chosen;
    printer::PrinterKind kind;  // the printer chosen
    const char* target;
    std::string error;
  } cases[] = {
      {"", nullptr, true, printer::PrinterKind::File, "LPT1.PRN", ""},
      {"", "", true, printer::PrinterKind::File, "LPT1.PRN", ""},
      {"lp", nullptr, true, printer::PrinterKind::Spooler, "", ""},
      {"lp:Office Laser", nullptr, true, printer::PrinterKind::Spooler, "Office Laser", ""},
      {"pdf:out/%.pdf", nullptr, true, printer::PrinterKind::Pdf, "out/%.pdf", ""},
      {"command:lpr -P x", nullptr, true, printer::PrinterKind::Command, "lpr -P x", ""},
      {"file:/tmp/x:y.prn", nullptr, true, printer::PrinterKind::File, "/tmp/x:y.prn", ""},
      {"", "lp:cqpdf", true, printer::PrinterKind::Spooler, "cqpdf", ""},
      {"file:A.PRN", "lp:cqpdf", true, printer::PrinterKind::File, "A.PRN", ""},
      {"lpr", nullptr, false, printer::PrinterKind::File, "", "--printer: 'lpr' is not a printer; " + kForms},
      {"lp:", nullptr, false, printer::PrinterKind::File, "", "--printer: 'lp:' is not a printer; " + kForms},
      {"file:", nullptr, false, printer::PrinterKind::File, "", "--printer: 'file:' is not a printer; " + kForms},
      {"PDF:x.pdf", nullptr, false, printer::PrinterKind::File, "", "--printer: 'PDF:x.pdf' is not a printer; " + kForms},
      {"", "printer", false, printer::PrinterKind::File, "", "CINQUOTE_PRINTER: 'printer' is not a printer; " + kForms},
      {"bad", "lp", false, printer::PrinterKind::File, "", "--printer: 'bad' is not a printer; " + kForms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("--printer=" + c.option + (c.variable ? std::string(" CINQUOTE_PRINTER=") + c.variable : ""));
    // The destination is shared by the whole process; resetting it keeps the choice of the case
    // before from passing for this one.
    printer::SetPrinterDestination({});
    std::string error;
    EXPECT_EQ(shell::ChoosePrinter(c.option, c.variable, error), c.chosen);
    EXPECT_EQ(error, c.error);
    // After a refusal only the result and the message are checked, not the destination.
    if (c.chosen) {
      EXPECT_EQ(printer::CurrentPrinterDestination().kind, c.kind);
      EXPECT_EQ(printer::CurrentPrinterDestination().target, c.target);
    }
  }
  // Leaves the default destination for the tests that run after this one in the same process.
  printer::SetPrinterDestination({});
}

// Looks for the bare texts anywhere in the help, so its layout can change freely while an option,
// variable or form that drops out is reported by name.
TEST(CommandLine, HelpListsThePrinterOptionAndItsForms) {
  const std::string help = shell::HelpText();
  for (const char* text : {"--printer=DEST", "CINQUOTE_PRINTER", "file:PATH", "lp:QUEUE", "pdf:PATH", "command:CMD",
                           "CINQUOTE_JOB_TITLE", "--help"})
    EXPECT_NE(help.find(text), std::string::npos) << text;
}

}  // namespace
