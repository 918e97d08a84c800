#include "print_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

#include "printer/printer_handover_internal.h"
#include "estimate/record.h"
#include "estimate_fixture.h"
#include "printing/printing.h"
#include "ratecard/ratecard.h"

namespace printertest {
namespace {

using console::HeadlessBackend;

// The terminal probe runs in a subshell because a failed redirection on the special builtin ":"
// ends a POSIX shell, and then "none" would never be recorded.
constexpr const char* kRecorder =
    "#!/bin/sh\n"
    "cat > \"$RECORDS/input\"\n"
    "printf '%s\\n' \"$@\" > \"$RECORDS/args\"\n"
    "printf '%s' \"$CINQUOTE_JOB_TITLE\" > \"$RECORDS/title\"\n"
    "if (: < /dev/tty) 2>/dev/null; then echo terminal; else echo none; fi > \"$RECORDS/tty\"\n";

}  // namespace

const std::string kSampleProject = "ACME SPRING CAMPAIGN";
const std::string kHostileName = "A\"; >PWNED; \"'; >PWNED3; '$(>PWNED2)";

std::string GoldenEstimate() { return testsupport::ReadTestData("printing/sample_estimate.prn"); }
std::string GoldenRateCard() { return testsupport::ReadTestData("ratecard/fixture_card.prn"); }

// records_ takes its value from dir, so dir must stay declared before it in the class.
PrintRun::PrintRun(bool standIns) : records_("RECORDS", dir.path().c_str()) {
  if (!standIns) return;
  ::mkdir(dir.File("bin").c_str(), 0755);
  for (const char* name : {"bin/record", "bin/lp"}) {
    dir.Write(name, kRecorder);
    ::chmod(dir.File(name).c_str(), 0755);
  }
  const char* path = std::getenv("PATH");
  path_.emplace("PATH", (dir.File("bin") + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str());
}

// The printer settings outlive the object, so they are put back here; otherwise a short time limit
// set by one test would carry over into the next.
PrintRun::~PrintRun() {
  printer::ClosePrinter();
  printer::SetPrinterDestination({});
  printer::SetHandOverTimeLimit(std::chrono::seconds(30));
}

void PrintRun::Use(printer::PrinterKind kind, const std::string& target) {
  printer::SetPrinterDestination({kind, target});
}

bool PrintRun::PrintEstimate(const std::string& name, CheckFn warning) {
  estimate::EstimateRecord e = fixture::SampleEstimate();
  e.ProjectName.set(name);
  return PrintRecord(e, std::move(warning));
}

bool PrintRun::PrintRecord(const estimate::EstimateRecord& e, CheckFn warning) {
  console::StartConsole(keys);
  estimate::ResetEstimateState();
  fixture::WriteRateCard();
  estimate::Working.Estimate = e;
  estimate::Working.ViewMode = true;
  printer::OpenPrinter();
  // The whole script is queued before the print call that consumes it. A warning that is expected
  // but never shown leaves its keys unread, which the ScriptDone check reports.
  keys.Line("");
  if (warning) keys.Check(warning).Type("\r");
  bool printed = printing::PrintEstimate();
  printer::ClosePrinter();
  EXPECT_TRUE(keys.ScriptDone()) << keys.Picture();
  return printed;
}

void PrintRun::PrintRateCard(CheckFn after) {
  dir.Write(ratecard::kRateFile, testsupport::ReadTestData("ratecard/fixture_card.dat"));
  keys.Type("u").Type("p").Check(after).Type("\r");
  // Reaching the main menu again shows that the program goes on, after a failed printout as well.
  keys.Check([](const HeadlessBackend& s) { EXPECT_TRUE(s.Shows("***  Main Menu  ***")) << s.Picture(); }).Type("x");
  EXPECT_EQ(testsupport::RunCinquote(keys), 0);
  EXPECT_TRUE(keys.ScriptDone()) << keys.Picture();
}

// Searches every snapshot, so text since overwritten on the screen still counts.
bool PrintRun::ShowedEver(const std::string& text) const {
  for (const auto& snapshot : keys.Snapshots())
    if (HeadlessBackend::Picture(snapshot.screen).find(text) != std::string::npos) return true;
  return false;
}

CheckFn ExpectPrinted() {
  return [](const HeadlessBackend& s) {
    EXPECT_TRUE(s.Row(13).find("Rate Card Printed.") != std::string::npos) << s.Picture();
  };
}

CheckFn ExpectWarning(const std::string& heading, const std::string& reason) {
  return [heading, reason](const HeadlessBackend& s) {
    EXPECT_TRUE(s.Row(1).find("Warning!") != std::string::npos) << s.Picture();
    EXPECT_EQ(s.AttrAt(2, 1) & 0x0f, console::Red);
    std::string row = s.TrimmedRow(12);
    row.erase(0, std::min(row.size(), row.find_first_not_of(' ')));
    // A heading of 90 characters, for example, must fill exactly 78, keep its first 20 and contain
    // "..."; one of 78 or fewer must appear unchanged.
    if (heading.size() <= 78) {
      EXPECT_EQ(row, heading) << s.Picture();
    } else {
      EXPECT_EQ(row.size(), 78u) << s.Picture();
      EXPECT_EQ(row.substr(0, 20), heading.substr(0, 20)) << s.Picture();
      EXPECT_NE(row.find("..."), std::string::npos) << s.Picture();
    }
    EXPECT_TRUE(s.Row(13).find(reason) != std::string::npos) << "reason " << reason << "\n" << s.Picture();
  };
}

}  // namespace printertest
