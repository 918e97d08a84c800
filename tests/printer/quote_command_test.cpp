// The quote command through the built program: the client quote of a filed
// estimate on the default printer file, as a PDF per quote, through the
// spooler, and every way it is turned down.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <cstdio>
#include <string>
#include <vector>

#include "binary_run.h"
#include "console/text.h"
#include "estimate_fixture.h"
#include "filing_fixture.h"
#include "printout_checks.h"
#include "private_spooler.h"
#include "test_files.h"

namespace filingtest {
namespace {

using namespace std::chrono_literals;
using printertest::PdfInfo;
using printertest::PdfPages;
using printertest::PrintoutPages;
using testsupport::BinaryRun;

// The name appears as it is filed, in capitals, even where a test asks for it in small letters.
const std::string kQuoted = "printed the quote of 'ACME SPRING CAMPAIGN': 1 page\n";

class QuoteCommand : public FilingTest {
 protected:
  void SetUp() override {
    FilingTest::SetUp();
    Seed({fixture::SampleEstimate(), fixture::NamedEstimate("BRAVO")});
    dir.Write("CQ-LETTERHEAD.TXT", testsupport::ReadTestData("printing/CQ-LETTERHEAD.TXT"));
  }
  BinaryRun Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"-C", dir.path()});
    return testsupport::RunBinary(args);
  }
  // The golden quote, dated as a quote made today is.
  static std::string Golden() {
    std::string golden = testsupport::ReadTestData("printing/sample_quote.prn");
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    golden.replace(golden.find("Tue., Dec. 22, 2026"), 19,
                   console::FormatDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_wday));
    return golden;
  }
};

TEST_F(QuoteCommand, GoesToThePrinterFileAsTheGoldenQuote) {
  // Earlier content shows whether the quote is appended: a program that truncated the file would
  // lose this line.
  dir.Write("LPT1.PRN", "earlier\r\n");
  BinaryRun run = Run({"quote", "acme spring campaign"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, kQuoted);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir.Read("LPT1.PRN"), "earlier\r\n" + Golden()) << "appended, code page 437 and CR LF as they are";
}

TEST_F(QuoteCommand, MakesOnePdfPerQuoteOnThePaperAskedFor) {
  std::string missing = printertest::Missing({"pango-view", "pdfunite", "pdftocairo", "pdftotext", "pdfinfo"});
  if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing << " (pango1.0-tools, poppler-utils)";
  BinaryRun acme = Run({"--printer=pdf:%.pdf", "quote", "ACME SPRING CAMPAIGN"});
  EXPECT_EQ(acme.exitCode, 0) << acme.err;
  EXPECT_EQ(acme.out, kQuoted);
  BinaryRun bravo = Run({"--printer=pdf:%.pdf", "--paper=letter", "quote", "bravo"});
  EXPECT_EQ(bravo.exitCode, 0) << bravo.err;
  const std::string pdf = dir.File("Quote ACME SPRING CAMPAIGN.pdf");
  EXPECT_EQ(PdfPages(pdf), PrintoutPages(Golden()));
  std::map<std::string, std::string> info = PdfInfo(pdf);
  EXPECT_EQ(info["Title"], "Quote ACME SPRING CAMPAIGN");
  EXPECT_EQ(info["Page    1 size"], "595 x 842 pts (A4)");
  EXPECT_EQ(PdfInfo(dir.File("Quote BRAVO.pdf"))["Page    1 size"], "612 x 792 pts (letter)");
  EXPECT_FALSE(dir.Exists("LPT1.PRN"));
}

TEST_F(QuoteCommand, ThroughTheSpoolerKeepsItsAccents) {
  const char* path = std::getenv("PATH");
  // cupsd and lpadmin often live in the sbin folders, which an ordinary user's PATH may lack. The
  // change must come before Missing and Start, which both look for programs there.
  printertest::ScopedVariable systemPath("PATH", (std::string(path ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin").c_str());
  std::string missing = printertest::PrivateSpooler::Missing();
  if (!missing.empty()) GTEST_SKIP() << "cups is not installed: no " << missing;
  printertest::PrivateSpooler spooler;
  std::string why;
  ASSERT_TRUE(spooler.Start(why)) << why;
  // Declared after the spooler and so destroyed before it: the variable is restored while the
  // server still runs, and does not outlive the socket it names.
  printertest::ScopedVariable server("CUPS_SERVER", spooler.Socket().c_str());
  BinaryRun run = Run({"--printer=lp:cqpdf", "quote", "acme spring campaign"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<int> jobs = spooler.WaitForEndedJobs(1, 60s);
  ASSERT_EQ(jobs.size(), 1u) << spooler.LogTail();
  const std::string pdf = spooler.JobPdf(jobs[0]);
  ASSERT_FALSE(pdf.empty()) << spooler.LogTail();
  std::vector<printertest::PageText> pages = PdfPages(pdf);
  EXPECT_EQ(pages, PrintoutPages(Golden()));
  ASSERT_FALSE(pages.empty());
  // Guards the index below: size() - 3 would wrap on a page with fewer lines.
  ASSERT_GE(pages[0].size(), 3u);
  EXPECT_EQ(pages[0].back(), "Thank you for asking us. We look forward to working with you.");
  // The pound sign is a single code page 437 byte in the golden file. Finding it here as UTF-8
  // shows that it was converted on the way to the spooler and not passed on raw.
  EXPECT_EQ(pages[0][pages[0].size() - 3], "Prices in pounds sterling (£), excluding VAT; payment within 30 days.");
  EXPECT_EQ(PdfInfo(pdf)["Pages"], "1");
  // cups-pdf writes to the user's PDF folder, outside both the test's folder and the spooler's, so
  // neither cleanup would remove it.
  std::remove(pdf.c_str());
}

// The office's settings on the printer file, in code page 437, with the
// figures given for this quote standing over the office's.
TEST_F(QuoteCommand, TakesTheOfficesSettingsAndTheFiguresGivenForItAlone) {
  const std::string settings = "currency: \xC2\xA3\ncurrency-code: GBP\nmarkup: 10%\ntax: VAT 20%\n";
  dir.Write("CQ-SETTINGS.TXT", settings);
  BinaryRun run = Run({"quote", "acme spring campaign", "--discount=5%", "--markup=none"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "printed the quote of 'ACME SPRING CAMPAIGN': 2 pages\n") << "the summary carried over";
  const std::vector<std::string> lines = testsupport::SplitLines(dir.Read("LPT1.PRN"), "\r\n");
  auto holds = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  for (const char* line : {"                                                            Subtotal  \x9C" "109808.00",
                           "                                                         Discount 5%   -\x9C" "5490.40",
                           "                                                                 Net  \x9C" "104317.60",
                           "                                                             VAT 20%   \x9C" "20863.52",
                           "                                                           TOTAL GBP  \x9C" "125181.12"})
    EXPECT_TRUE(holds(line)) << line;
  for (const std::string& line : lines) EXPECT_EQ(line.find("Markup"), std::string::npos) << line;
  EXPECT_EQ(dir.Read("CQ-SETTINGS.TXT"), settings) << "the quote's own figures are not the office's";
}

// A sign outside code page 437 prints in a PDF, whose text is UTF-8; the
// file is named by the project, its accents as plain letters.
TEST_F(QuoteCommand, APdfCarriesAnySignAndIsNamedByTheProjectsLetters) {
  std::string missing = printertest::Missing({"pango-view", "pdfunite", "pdftocairo", "pdftotext"});
  if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing << " (pango1.0-tools, poppler-utils)";
  Seed({fixture::NamedEstimate("CAF\x82 NO\x89L P\x83TISSERIE SPOT")});
  dir.Write("CQ-SETTINGS.TXT", "currency: \xE2\x82\xAC\ncurrency-code: EUR\n");
  BinaryRun run = Run({"--printer=pdf:%.pdf", "quote", "caf\xC3\xA9 no\xC3\xABl p\xC3\xA2tisserie spot"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string pdf = dir.File("Quote CAFE NOEL PATISSERIE SPOT.pdf");
  ASSERT_TRUE(dir.Exists("Quote CAFE NOEL PATISSERIE SPOT.pdf")) << run.err;
  std::vector<printertest::PageText> pages = PdfPages(pdf);
  ASSERT_FALSE(pages.empty());
  const auto& page = pages[0];
  EXPECT_NE(std::find(page.begin(), page.end(), "TOTAL EUR \u20ac100.00"), page.end()) << "[" << page.size() << "]";
  EXPECT_EQ(PdfInfo(pdf)["Title"], "Quote CAF\u00e9 NO\u00ebL P\u00e2TISSERIE SPOT") << "as filed";
}

TEST_F(QuoteCommand, WithoutALetterheadFileItPrintsWithoutOneAndSaysSo) {
  // A bare name is resolved against the working directory of the test process, so this relies on
  // that being the fixture's folder.
  std::remove("CQ-LETTERHEAD.TXT");
  BinaryRun run = Run({"quote", "acme spring campaign"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, kQuoted);
  EXPECT_EQ(run.err, "cinquote: note: no CQ-LETTERHEAD.TXT in the folder, so the quote has no letterhead; see the "
                     "man page\n");
  // The nine characters compared are the length of "QUOTATION". The heading must be the very first
  // thing in the file, with no blank lines where the letterhead would have been.
  EXPECT_EQ(dir.Read("LPT1.PRN").substr(0, 9), "QUOTATION");
}

TEST_F(QuoteCommand, IsTurnedDownWithNothingPrinted) {
  ::mkdir(dir.File("folder.pdf").c_str(), 0755);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string letterhead;  // written as CQ-LETTERHEAD.TXT when not empty
    int exitCode;
    std::string error;
    bool fifoLetterhead = false;
  } cases[] = {
      {"no such estimate", {"quote", "nope"}, "", 1, "cinquote: No estimate is filed as 'NOPE'.\n"},
      {"a letterhead that names a field wrongly", {"quote", "bravo"}, "company: A\nadress: B\n", 1,
       "cinquote: The letterhead CQ-LETTERHEAD.TXT cannot be used: line 2: not a field: each line is 'NAME: value', "
       "NAME one of company, address, phone, email, web or closing; nothing was printed.\n"},
      {"a letterhead that is a FIFO", {"quote", "bravo"}, "", 1,
       "cinquote: The letterhead CQ-LETTERHEAD.TXT cannot be used: it is a FIFO, not a regular file; nothing was "
       "printed.\n",
       true},
      {"a PDF path that is a folder", {"--printer=pdf:folder.pdf", "quote", "bravo"}, "", 1,
       "cinquote: The PDF file folder.pdf cannot be written: it is a folder, not a regular file; name a regular "
       "file, a FIFO, a terminal or - for standard output. The quote was not printed.\n"},
      {"a name not in code page 437", {"quote", "\xE2\x82\xAC"}, "", 1,
       "cinquote: The project name holds a character that code page 437 lacks; nothing was printed.\n"},
      {"two names", {"quote", "a", "b"}, "", 2, "cinquote: 'quote' takes one NAME; try 'cinquote --help'\n"},
      {"a printer that is none", {"--printer=lpt1", "quote", "bravo"}, "", 2,
       "cinquote: --printer: 'lpt1' is not a printer; use file:PATH, lp, lp:QUEUE, pdf:PATH or command:CMD\n"},
      {"a paper that is none", {"--paper=a5", "quote", "bravo"}, "", 2,
       "cinquote: '--paper' takes a4 or letter, not 'a5'; try 'cinquote --help'\n"},
      {"a discount past the whole", {"quote", "bravo", "--discount=101%"}, "", 2,
       "cinquote: '--discount': the discount is not a percentage such as 5% (0 to 100); try 'cinquote --help'\n"},
      {"a figure for another command", {"report", "--markup=10%"}, "", 2,
       "cinquote: option '--markup' is for the quote command; try 'cinquote --help'\n"},
      {"the printer for another command", {"--printer=lp", "check"}, "", 2,
       "cinquote: option '--printer' is for the screens and the quote command, not for 'check'; try 'cinquote "
       "--help'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove("CQ-LETTERHEAD.TXT");
    if (!c.letterhead.empty()) dir.Write("CQ-LETTERHEAD.TXT", c.letterhead);
    if (c.fifoLetterhead) {
      ASSERT_EQ(::mkfifo("CQ-LETTERHEAD.TXT", 0644), 0);
    }
    auto start = std::chrono::steady_clock::now();
    BinaryRun run = Run(c.args);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.error);
    EXPECT_FALSE(dir.Exists("LPT1.PRN"));
  }
}

}  // namespace
}  // namespace filingtest
