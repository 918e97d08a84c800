// One printout made by the program in a fresh folder, on the destination the
// test chooses: the sample estimate as the main menu's Print makes it, or the
// rate card through the whole program. Stand-ins for lp and for a print
// command record what they get.
#pragma once

#include <optional>
#include <string>

#include "console/headless.h"
#include "estimate/record.h"
#include "printer/printer.h"
#include "printout_checks.h"
#include "program_runner.h"

namespace printertest {

using CheckFn = console::HeadlessBackend::CheckFn;

extern const std::string kSampleProject;
// Would make the files PWNED, PWNED2 and PWNED3 if it reached a shell inside
// double quotes, single quotes or none. Names are filed upper case, so the
// redirections still act in upper case.
extern const std::string kHostileName;

std::string GoldenEstimate();
std::string GoldenRateCard();

class PrintRun {
 public:
  // With stand-ins, the folder's bin/record and bin/lp (first on PATH) keep
  // their standard input, their arguments (one a line), CINQUOTE_JOB_TITLE,
  // and whether they could open a terminal, as input, args, title and tty.
  explicit PrintRun(bool standIns = true);
  ~PrintRun();
  PrintRun(const PrintRun&) = delete;
  PrintRun& operator=(const PrintRun&) = delete;

  void Use(printer::PrinterKind kind, const std::string& target);
  // The filed sample estimate (under another name when given), printed as
  // the main menu's Print does once it has found it. `warning`, when given,
  // sees the warning screen that is then expected.
  bool PrintEstimate(const std::string& name = kSampleProject, CheckFn warning = nullptr);
  // The same for any estimate.
  bool PrintRecord(const estimate::EstimateRecord& e, CheckFn warning = nullptr);
  // The whole program: Utilities, Print Current Rates; `after` sees the
  // screen the printout ends on (its success line, or the warning); Enter,
  // the main menu, X.
  void PrintRateCard(CheckFn after);

  std::string Recorded(const char* what) const { return dir.Read(what); }
  bool ShowedEver(const std::string& text) const;

  testsupport::TempDir dir;
  console::HeadlessBackend keys;

 private:
  ScopedVariable records_;
  std::optional<ScopedVariable> path_;
};

CheckFn ExpectPrinted();
// The red warning: the heading on row 12 (shortened in the middle when
// longer than a row), the reason somewhere on row 13.
CheckFn ExpectWarning(const std::string& heading, const std::string& reason);

}  // namespace printertest
