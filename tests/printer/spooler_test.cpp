// An estimate printed through lp: on a real spooler, a cupsd of the test's
// own with a PDF queue, and the PDF it makes read back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "printer/printer.h"
#include "print_run.h"
#include "printout_checks.h"
#include "private_spooler.h"

namespace printertest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string WithSystemPrograms() {
  const char* path = std::getenv("PATH");
  return std::string(path != nullptr ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin";
}

TEST(Spooler, EstimatesThroughLpComeOutOfThePdfQueueAsPrinted) {
  ScopedVariable path("PATH", WithSystemPrograms().c_str());
  std::string missing = PrivateSpooler::Missing();
  if (!missing.empty())
    GTEST_SKIP() << "cups is not installed (cups, cups-client, printer-driver-cups-pdf, poppler-utils): no "
                 << missing;
  PrivateSpooler spooler;
  std::string why;
  ASSERT_TRUE(spooler.Start(why)) << why;
  ScopedVariable server("CUPS_SERVER", spooler.Socket().c_str());

  PrintRun run(false);
  run.Use(printer::PrinterKind::Spooler, PrivateSpooler::kQueue);
  auto start = Clock::now();
  ASSERT_TRUE(run.PrintEstimate());
  auto handedOver = Clock::now() - start;
  ASSERT_TRUE(run.PrintEstimate(kHostileName));
  std::printf("[ hand-over ] an estimate to lp took %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(handedOver).count()));

  std::vector<int> jobs = spooler.WaitForEndedJobs(2, 60s);
  ASSERT_EQ(jobs.size(), 2u) << spooler.LogTail();
  std::string sample = spooler.JobPdf(jobs[0]);
  std::string hostile = spooler.JobPdf(jobs[1]);
  ASSERT_FALSE(sample.empty()) << spooler.LogTail();
  ASSERT_FALSE(hostile.empty()) << spooler.LogTail();
  EXPECT_EQ(PdfPages(sample), PrintoutPages(GoldenEstimate())) << sample;
  std::vector<PageText> pages = PdfPages(hostile);
  ASSERT_FALSE(pages.empty());
  EXPECT_EQ(pages[0][1], kHostileName) << "the cover sheet's project name";
  std::vector<std::string> folders = spooler.Folders();
  folders.insert(folders.end(), {run.dir.path(), "/"});
  for (const std::string& folder : folders)
    for (const char* made : {"PWNED", "PWNED2", "PWNED3"})
      EXPECT_FALSE(std::filesystem::exists(folder + "/" + made)) << folder << "/" << made;
  std::remove(sample.c_str());
  std::remove(hostile.c_str());
}

}  // namespace
}  // namespace printertest
