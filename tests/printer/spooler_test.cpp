// An estimate printed through lp: on a real spooler, a cupsd of the test's
// own with a PDF queue, and the PDF it makes read back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "estimate/record.h"
#include "estimate_fixture.h"
#include "printer/printer.h"
#include "print_run.h"
#include "printout_checks.h"
#include "private_spooler.h"

namespace printertest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The system folders go last, so programs found earlier on the caller's PATH still win. With PATH
// unset the result is "/usr/bin:/bin:/usr/sbin:/sbin".
std::string WithSystemPrograms() {
  const char* path = std::getenv("PATH");
  return std::string(path != nullptr ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin";
}

// Sends four jobs to one queue and tells them apart by order alone: the sample, the hostile name,
// the accents and the rate card. WaitForEndedJobs sorts by number, so pdfs[0] to pdfs[3] follow
// that order; a job added in between shifts the indexes below.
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
  // The time is only printed; no limit is set on it.
  auto start = Clock::now();
  ASSERT_TRUE(run.PrintEstimate());
  auto handedOver = Clock::now() - start;
  ASSERT_TRUE(run.PrintEstimate(kHostileName));
  std::printf("[ hand-over ] an estimate to lp took %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(handedOver).count()));
  // Accents are code page 437 bytes in the record: é, ë and â.
  estimate::EstimateRecord accents = fixture::SampleEstimate();
  accents.ProjectName.set("ACCENTS");
  // A hex escape takes in every hex digit that follows. Here a space, an l and a t end them; a
  // letter from a to f would need the string split.
  accents.ClientName.set("Caf\x82 No\x89l P\x83tisserie");
  ASSERT_TRUE(run.PrintRecord(accents));
  // The rate card ends in a form feed and a line end.
  run.PrintRateCard(ExpectPrinted());

  std::vector<int> jobs = spooler.WaitForEndedJobs(4, 60s);
  ASSERT_EQ(jobs.size(), 4u) << spooler.LogTail();
  std::vector<std::string> pdfs;
  for (int job : jobs) {
    pdfs.push_back(spooler.JobPdf(job));
    ASSERT_FALSE(pdfs.back().empty()) << spooler.LogTail();
  }
  const std::string& sample = pdfs[0];
  const std::string& hostile = pdfs[1];
  EXPECT_EQ(PdfPages(sample), PrintoutPages(GoldenEstimate())) << sample;
  EXPECT_EQ(PdfInfo(sample)["Pages"], "5") << "the cover sheet and four pages, no blank sheet after them";
  std::vector<PageText> pages = PdfPages(hostile);
  ASSERT_FALSE(pages.empty());
  // Pages drops empty lines, so index 1 is the second line that holds text, not the second line on
  // the sheet.
  EXPECT_EQ(pages[0][1], kHostileName) << "the cover sheet's project name";
  pages = PdfPages(pdfs[2]);
  ASSERT_GT(pages.size(), 1u);
  EXPECT_EQ(pages[0][2], "Café Noël Pâtisserie") << "the cover sheet's client";
  EXPECT_EQ(pages[1][3], "Café Noël Pâtisserie") << "the first page's heading";
  EXPECT_EQ(PdfPages(pdfs[3]), PrintoutPages(GoldenRateCard()));
  EXPECT_EQ(PdfInfo(pdfs[3])["Pages"], "2") << "two pages, no blank third";
  // The hostile name must come out as plain text and leave no trace: none of the three files may
  // exist in the spooler's folders, the PDF folder, the run's own folder or the root.
  std::vector<std::string> folders = spooler.Folders();
  folders.insert(folders.end(), {run.dir.path(), "/"});
  for (const std::string& folder : folders)
    for (const char* made : {"PWNED", "PWNED2", "PWNED3"})
      EXPECT_FALSE(std::filesystem::exists(folder + "/" + made)) << folder << "/" << made;
  // The PDFs lie outside the spooler's folder, so its destructor does not remove them.
  for (const std::string& pdf : pdfs) std::remove(pdf.c_str());
}

}  // namespace
}  // namespace printertest
