// Printouts on every destination, through the estimate's and the rate card's
// print paths: the bytes each destination receives, the PDF's pages read
// back, a project name full of shell syntax that runs nothing, and the
// warning for every way a hand-over fails, after which the program goes on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "os/clock.h"
#include "printer/printer.h"
#include "printer/printer_handover_internal.h"
#include "print_run.h"
#include "printout_checks.h"
#include "program_runner.h"

namespace printertest {
namespace {

using namespace std::chrono_literals;
using console::HeadlessBackend;
using printer::PrinterDestination;
using printer::PrinterKind;

std::vector<std::string> Lines(const std::string& text) { return testsupport::SplitLines(text, "\n"); }

// --- what each destination receives ------------------------------------------

constexpr const char* kTextDocument = "document-format=text/plain;charset=utf-8";

struct Destination {
  const char* name;
  printer::PrinterKind kind;
  std::string target;
  // Where the printout lands: a file of the folder.
  const char* received;
  // What lands there: the printout's bytes as they are, or its text in UTF-8.
  bool utf8;
  // The arguments the program was given, for a job title and the
  // characters per inch its widest line needs; null when there are none.
  std::function<std::vector<std::string>(const std::string&, const std::string&)> arguments;
};

const std::vector<Destination>& Destinations() {
  static const std::vector<Destination> destinations = {
      {"file in a sub-folder", printer::PrinterKind::File, "printouts/LPT2.PRN", "printouts/LPT2.PRN", false, nullptr},
      {"command", printer::PrinterKind::Command, "\"$RECORDS/bin/record\" one 'two words'", "input", true,
       [](const std::string&, const std::string&) { return std::vector<std::string>{"one", "two words"}; }},
      {"spooler's default queue", printer::PrinterKind::Spooler, "", "input", true,
       [](const std::string& title, const std::string& cpi) {
         return std::vector<std::string>{"-o", kTextDocument, "-t", title, "-o", "cpi=" + cpi};
       }},
      {"spooler queue", printer::PrinterKind::Spooler, "cqpdf", "input", true,
       [](const std::string& title, const std::string& cpi) {
         return std::vector<std::string>{"-o", kTextDocument, "-d", "cqpdf", "-t", title, "-o", "cpi=" + cpi};
       }},
  };
  return destinations;
}

void ExpectReceived(const PrintRun& run, const Destination& d, const std::string& golden, const std::string& title,
                    const std::string& cpi) {
  EXPECT_EQ(run.Recorded(d.received), d.utf8 ? Utf8Text(golden) : golden);
  if (!d.arguments) return;
  EXPECT_EQ(Lines(run.Recorded("args")), d.arguments(title, cpi));
  EXPECT_EQ(run.Recorded("title"), d.kind == printer::PrinterKind::Command ? title : "");
  EXPECT_EQ(run.Recorded("tty"), "none\n") << "the printer's program has no terminal";
}

TEST(PrinterDestinations, EstimateAndRateCardArriveAsTheGoldenPrintouts) {
  for (const Destination& d : Destinations()) {
    for (bool card : {false, true}) {
      SCOPED_TRACE(std::string(d.name) + (card ? ", rate card" : ", estimate"));
      PrintRun run;
      ::mkdir(run.dir.File("printouts").c_str(), 0755);
      run.Use(d.kind, d.target);
      if (card) {
        run.PrintRateCard(ExpectPrinted());
      } else {
        EXPECT_TRUE(run.PrintEstimate());
      }
      // The widest lines, 81 and 83 characters, keep whole in 8 inches at
      // 10.2 and 10.4 characters per inch.
      ExpectReceived(run, d, card ? GoldenRateCard() : GoldenEstimate(), card ? "Rate card" : kSampleProject,
                     card ? "10.2" : "10.4");
    }
  }
}

TEST(PrinterDestinations, PrinterFileKeepsEarlierPrintoutsAndTakesEachWhole) {
  PrintRun run;
  run.dir.Write("PRINTS.PRN", "earlier printout\r\n");
  run.Use(printer::PrinterKind::File, "PRINTS.PRN");
  EXPECT_TRUE(run.PrintEstimate());
  EXPECT_EQ(run.dir.Read("PRINTS.PRN"), "earlier printout\r\n" + GoldenEstimate());

  // A file that cannot grow past 20000 bytes takes part of the second
  // estimate and fails: the part is cut off again.
  const std::string before = run.dir.Read("PRINTS.PRN");
  ASSERT_LT(before.size(), 20000u);
  ASSERT_GT(before.size() + GoldenEstimate().size(), 20000u);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 20000;
  auto* oldAction = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  bool printed = run.PrintEstimate(kSampleProject, ExpectWarning("The printer file PRINTS.PRN cannot be written:",
                                                                 "File too large."));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldAction);
  EXPECT_FALSE(printed);
  const std::string after = run.dir.Read("PRINTS.PRN");
  EXPECT_EQ(after.size(), before.size());
  EXPECT_TRUE(after == before) << "the file is as it was";
}

// --- PDF ---------------------------------------------------------------------

// Every page of the PDF on the one paper pdfinfo names.
void ExpectPaper(const std::string& pdf, int pages, const std::string& size) {
  std::map<std::string, std::string> info = PdfInfo(pdf);
  ASSERT_EQ(info["Pages"], std::to_string(pages)) << pdf;
  for (int page = 1; page <= pages; ++page) {
    char key[32];
    std::snprintf(key, sizeof key, "Page %4d size", page);
    EXPECT_EQ(info[key], size) << "page " << page;
  }
}

TEST(PrinterDestinations, PdfPagesAreOfThePaperChosenAndWideLinesShrinkToFitIt) {
  std::string missing = Missing({"pango-view", "pdfunite", "pdftocairo", "pdftotext", "pdfinfo"});
  if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing << " (pango1.0-tools, poppler-utils)";
  testsupport::TempDir dir;
  // One line of 80 columns, one of 160: both pages are drawn at about half
  // the size, on the same upright sheet, every line whole.
  const std::string narrow = std::string(80, 'n'), wide = "wide " + std::string(150, 'w') + " end";
  const std::string printout = narrow + "\r\n\f\r\n" + wide + "\r\n\f";
  struct Case {
    printer::PaperSize paper;
    const char* size;
  } cases[] = {{printer::PaperSize::A4, "595 x 842 pts (A4)"}, {printer::PaperSize::Letter, "612 x 792 pts (letter)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(printer::PaperName(c.paper));
    printer::SetPaperSize(c.paper);
    ASSERT_EQ(printer::WritePdfPrintout("wide.pdf", {printout, "Wide \x82t\xE9"}), "");
    printer::SetPaperSize(printer::PaperSize::A4);
    ExpectPaper(dir.File("wide.pdf"), 2, c.size);
    EXPECT_EQ(PdfPages(dir.File("wide.pdf")), PrintoutPages(printout)) << "no line folded or cut";
    EXPECT_EQ(PdfInfo(dir.File("wide.pdf"))["Title"], "Wide \u00e9t\u0398") << "the title in its own letters";
  }
}

}  // namespace
}  // namespace printertest

// glibc's newlocale splits LOCPATH into a list of folders (argz) that it
// keeps and never frees: the C library's own leak, met only with LOCPATH
// set, as the test below sets it. The sanitizer build's LeakSanitizer is
// told to pass over it.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace printertest {
namespace {

// The locale's paper: a locale made for the test (localedef into a folder
// of its own, found through LOCPATH) says it in millimetres; one that is not
// installed is judged by its territory.
TEST(PrinterDestinations, ThePaperFollowsTheLocalesPaperSetting) {
  testsupport::TempDir dir;
  const bool made = Missing({"localedef"}).empty() &&
                    std::system(("localedef -i en_US -f UTF-8 " + dir.File("en_US.UTF-8") + " 2>/dev/null").c_str()) ==
                        0 &&
                    std::system(("localedef -i de_DE -f UTF-8 " + dir.File("de_DE.UTF-8") + " 2>/dev/null").c_str()) ==
                        0;
  ScopedVariable locales("LOCPATH", dir.path().c_str());
  ScopedVariable all("LC_ALL", nullptr);
  struct Case {
    const char* paperVariable;
    const char* lang;
    printer::PaperSize expected;
    bool needsMadeLocales;
  } cases[] = {
      {"en_US.UTF-8", nullptr, printer::PaperSize::Letter, true},
      {"de_DE.UTF-8", "en_US.UTF-8", printer::PaperSize::A4, true},
      {nullptr, "en_US.UTF-8", printer::PaperSize::Letter, true},
      {"en_CA.UTF-8", nullptr, printer::PaperSize::Letter, false},  // not installed
      {"fr_FR.UTF-8", nullptr, printer::PaperSize::A4, false},      // not installed
      {nullptr, nullptr, printer::PaperSize::A4, false},
      {"C", "en_US.UTF-8", printer::PaperSize::A4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("LC_PAPER=") + (c.paperVariable ? c.paperVariable : "(unset)") +
                 " LANG=" + (c.lang ? c.lang : "(unset)"));
    if (c.needsMadeLocales && !made) continue;
    ScopedVariable paper("LC_PAPER", c.paperVariable);
    ScopedVariable lang("LANG", c.lang);
    EXPECT_EQ(printer::PaperName(printer::LocalePaperSize()), printer::PaperName(c.expected));
  }
  if (!made) GTEST_SKIP() << "localedef could not make en_US and de_DE: only the territory rule was tried";
}

// A PDF's path that is not a regular file is never replaced: a link stays a
// link and its target untouched, a device or a folder stays; a FIFO is
// written into when a program reads it, and refused at once when none does.
TEST(PrinterFailures, APdfPathThatIsNoRegularFileIsNeverReplaced) {
  std::string missing = Missing({"pango-view", "pdfunite", "pdftocairo"});
  if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing << " (pango1.0-tools, poppler-utils)";
  testsupport::TempDir dir;
  const std::string card = "Rate card\r\n\f";
  dir.Write("target.pdf", "kept");
  ASSERT_EQ(::symlink(dir.File("target.pdf").c_str(), dir.File("link.pdf").c_str()), 0);
  ::mkdir(dir.File("folder.pdf").c_str(), 0755);
  // A device node of /dev/full's kind, made here (root only).
  const bool device = ::mknod(dir.File("device.pdf").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
  ASSERT_EQ(::mkfifo(dir.File("unread.pdf").c_str(), 0644), 0);
  struct Case {
    const char* path;
    const char* reason;
  } cases[] = {
      {"link.pdf", "it is a symbolic link"},
      {"folder.pdf", "it is a folder"},
      {"device.pdf", "it is a device"},
      {"unread.pdf", "no program reads from it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (std::string(c.path) == "device.pdf" && !device) continue;
    struct stat before {};
    ASSERT_EQ(::lstat(dir.File(c.path).c_str(), &before), 0);
    auto start = std::chrono::steady_clock::now();
    std::string why = printer::WritePdfPrintout(c.path, {card, "Rate card"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(why.substr(0, std::string(c.reason).size()), c.reason) << why;
    struct stat after {};
    ASSERT_EQ(::lstat(dir.File(c.path).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the same file as before";
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
  EXPECT_EQ(dir.Read("target.pdf"), "kept");

  // A program that reads the FIFO gets the PDF through it.
  ASSERT_EQ(::mkfifo(dir.File("read.pdf").c_str(), 0644), 0);
  std::thread reader([&] { dir.Write("through.pdf", dir.Read("read.pdf")); });
  // The reader opens the FIFO first: the PDF is written only once one does.
  std::string why;
  for (int tries = 0; tries < 100; ++tries) {
    why = printer::WritePdfPrintout("read.pdf", {card, "Rate card"});
    if (why != "no program reads from it") break;
    std::this_thread::sleep_for(20ms);
  }
  reader.join();
  EXPECT_EQ(why, "");
  EXPECT_EQ(PdfPages(dir.File("through.pdf")), PrintoutPages(card));
}

TEST(PrinterDestinations, PdfPagesReadBackAsThePrintoutsPages) {
  std::string missing = Missing({"pango-view", "pdfunite", "pdftotext"});
  if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing << " (pango1.0-tools, poppler-utils)";
  {
    SCOPED_TRACE("estimate, named by its title");
    PrintRun run;
    ::mkdir(run.dir.File("out").c_str(), 0755);
    run.Use(printer::PrinterKind::Pdf, "out/%.pdf");
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(run.PrintEstimate());
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("[ hand-over ] an estimate to pdf: took %lld ms\n", static_cast<long long>(took.count()));
    const std::string pdf = run.dir.File("out/ACME SPRING CAMPAIGN.pdf");
    std::vector<PageText> pages = PdfPages(pdf);
    EXPECT_EQ(pages.size(), 5u) << "the cover sheet and four pages";
    EXPECT_EQ(pages, PrintoutPages(GoldenEstimate()));
    ExpectPaper(pdf, 5, "595 x 842 pts (A4)");
    std::map<std::string, std::string> info = PdfInfo(pdf);
    EXPECT_EQ(info["Title"], kSampleProject);
    EXPECT_EQ(info["Creator"], "Cinquote");
    EXPECT_EQ(info["CreationDate"].substr(0, 4), std::to_string(os::ReadLocalTime().year)) << info["CreationDate"];
  }
  {
    SCOPED_TRACE("rate card, twice to one file");
    PrintRun run;
    run.Use(printer::PrinterKind::Pdf, "card.pdf");
    run.PrintRateCard(ExpectPrinted());
    PrintRun again;
    again.Use(printer::PrinterKind::Pdf, run.dir.File("card.pdf"));
    again.PrintRateCard(ExpectPrinted());
    std::vector<PageText> pages = PdfPages(run.dir.File("card.pdf"));
    EXPECT_EQ(pages.size(), 2u) << "replaced, not appended";
    EXPECT_EQ(pages, PrintoutPages(GoldenRateCard()));
    // 81 columns, not the estimate's 83: the same paper all the same.
    ExpectPaper(run.dir.File("card.pdf"), 2, "595 x 842 pts (A4)");
    EXPECT_EQ(PdfInfo(run.dir.File("card.pdf"))["Title"], "Rate card");
    // An ordinary new file's mode, not a temporary file's private one.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(run.dir.File("card.pdf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
  }
}

// --- shell syntax in a title -------------------------------------------------

TEST(PrinterDestinations, AProjectNameOfShellSyntaxRunsNothing) {
  const std::string pdfTools = Missing({"pango-view", "pdfunite"});
  struct Case {
    const char* name;
    printer::PrinterKind kind;
    std::string target;
  } cases[] = {
      {"command", printer::PrinterKind::Command, "\"$RECORDS/bin/record\""},
      {"spooler", printer::PrinterKind::Spooler, ""},
      {"pdf named by the title", printer::PrinterKind::Pdf, "%.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.kind == printer::PrinterKind::Pdf && !pdfTools.empty()) continue;
    PrintRun run;
    run.Use(c.kind, c.target);
    EXPECT_TRUE(run.PrintEstimate(kHostileName));
    for (const char* made : {"PWNED", "PWNED2", "PWNED3"}) EXPECT_FALSE(run.dir.Exists(made)) << made;
    if (c.kind == printer::PrinterKind::Command) {
      EXPECT_EQ(run.Recorded("title"), kHostileName);
    } else if (c.kind == printer::PrinterKind::Spooler) {
      EXPECT_EQ(Lines(run.Recorded("args"))[3], kHostileName);
    } else {
      EXPECT_TRUE(run.dir.Exists("A_PWNED_PWNED3_PWNED2.pdf"));
    }
  }
}

// --- failures ----------------------------------------------------------------

bool Gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, name, state;
  if (!(stat >> pidText >> name >> state)) return true;
  return state == "Z";  // ended, waiting for a parent to collect it
}

TEST(PrinterFailures, EachShowsTheWarningWithItsReasonAndTheProgramGoesOn) {
  const bool pdfTools = Missing({"pango-view", "pdfunite"}).empty();
  testsupport::TempDir scratch;
  const std::string lockedFolder = UnwritableFolder(scratch.path());
  const std::string emptyFolder = scratch.File("nothing");
  ::mkdir(emptyFolder.c_str(), 0755);
  struct Case {
    const char* name;
    printer::PrinterKind kind;
    std::string target;
    std::string heading;
    std::string reason;
    bool emptyPath = false;  // nothing to be found on PATH
    bool needsPdfTools = false;
  } cases[] = {
      {"command not found", printer::PrinterKind::Command, "no-such-printer-command",
       "The print command no-such-printer-command failed:", "no-such-printer-command: not found"},
      {"command says why it fails", printer::PrinterKind::Command, "echo 'printer on fire' >&2; exit 1",
       "The print command echo 'printer on fire' >&2; exit 1 failed:", "printer on fire."},
      {"command fails silently", printer::PrinterKind::Command, "cat > /dev/null; exit 3",
       "The print command cat > /dev/null; exit 3 failed:", "exit status 3."},
      {"command killed", printer::PrinterKind::Command, "kill -9 $$", "The print command kill -9 $$ failed:",
       "ended by signal 9 (Killed)."},
      {"command hangs", printer::PrinterKind::Command, "sleep 60 & echo $! > background.pid; sleep 60",
       "The print command sleep 60 & echo $! > background.pid; sleep 60 failed:",
       "no answer after 0.5 seconds; stopped."},
      {"no spooler", printer::PrinterKind::Spooler, "", "The print spooler (lp) did not take the printout:",
       "lp not found; install the Debian package cups-client.", true},
      {"printer file in a folder that cannot be written", printer::PrinterKind::File, lockedFolder + "/LPT1.PRN",
       "The printer file " + lockedFolder + "/LPT1.PRN cannot be written:",
       CreateError(lockedFolder + "/LPT1.PRN") + "."},
      {"printer file that is a symbolic link", printer::PrinterKind::File, "LPT1.PRN",
       "The printer file LPT1.PRN cannot be written:",
       "it is a symbolic link, and printouts are never written through one."},
      {"no PDF tools", printer::PrinterKind::Pdf, "card.pdf", "The PDF file card.pdf cannot be written:",
       "the PDF tools are missing; install pango1.0-tools and poppler-utils.", true},
      {"PDF in a folder that cannot be written", printer::PrinterKind::Pdf, lockedFolder + "/card.pdf",
       "The PDF file " + lockedFolder + "/card.pdf cannot be written:",
       CreateError(lockedFolder + "/card.pdf") + ".", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsPdfTools && !pdfTools) continue;
    PrintRun run;
    std::optional<ScopedVariable> path;
    if (c.emptyPath) path.emplace("PATH", emptyFolder.c_str());
    printer::SetHandOverTimeLimit(500ms);
    const std::string elsewhere = scratch.File("elsewhere.txt");
    if (std::string(c.name) == "printer file that is a symbolic link") {
      scratch.Write("elsewhere.txt", "kept\n");
      ASSERT_EQ(::symlink(elsewhere.c_str(), run.dir.File("LPT1.PRN").c_str()), 0);
    }
    run.Use(c.kind, c.target);
    auto start = std::chrono::steady_clock::now();
    run.PrintRateCard(ExpectWarning(c.heading, c.reason));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_FALSE(run.ShowedEver("Rate Card Printed."));
    if (scratch.Exists("elsewhere.txt")) {
      EXPECT_EQ(scratch.Read("elsewhere.txt"), "kept\n");
    }
    if (run.dir.Exists("background.pid")) {
      // The limit stops the whole process group, the command's own children too.
      pid_t background = std::stoi(run.dir.Read("background.pid"));
      auto deadline = std::chrono::steady_clock::now() + 5s;
      while (!Gone(background) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
      EXPECT_TRUE(Gone(background));
    }
  }
}

// A reason wider than the screen goes on over the rows below, broken at its
// spaces, and ends as it should: nothing of it is cut off.
TEST(PrinterFailures, ALongReasonIsShownWhole) {
  const std::string reason =
      "the printer in room 4 is out of paper, and so is the one in room 5; ask the office for a new box of A4";
  PrintRun run;
  run.Use(printer::PrinterKind::Command, "echo '" + reason + "' >&2; exit 1");
  run.PrintRateCard([&reason](const console::HeadlessBackend& s) {
    std::string shown;
    for (int row = 13; row <= 23; ++row) {
      std::string text = s.TrimmedRow(row);
      EXPECT_LE(text.size(), 79u);
      text.erase(0, std::min(text.size(), text.find_first_not_of(' ')));
      if (!text.empty()) shown += (shown.empty() ? "" : " ") + text;
    }
    EXPECT_EQ(shown, reason + ".") << s.Picture();
  });
}

TEST(PrinterFailures, AnEstimateNotTakenCountsAsNotPrinted) {
  PrintRun run;
  run.Use(printer::PrinterKind::Command, "cat > half-taken; echo 'out of paper' >&2; exit 1");
  EXPECT_FALSE(run.PrintEstimate(kSampleProject, ExpectWarning("The print command cat > half-taken; echo 'out of "
                                                               "paper' >&2; exit 1 failed:",
                                                               "out of paper.")));
  // The command got the whole printout before it failed.
  EXPECT_EQ(run.dir.Read("half-taken"), Utf8Text(GoldenEstimate()));
}

}  // namespace
}  // namespace printertest

namespace printertest {
namespace {

// --- hand-overs at their edges -----------------------------------------------

TEST(HandOver, APdfPageOverflowsAt66LinesAndKeepsWideLinesAndGlyphsWhole) {
  std::string missing = Missing({"pango-view", "pdfunite", "pdftotext"});
  if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing << " (pango1.0-tools, poppler-utils)";
  testsupport::TempDir dir;
  // 70 numbered lines, one of 120 characters, one of code page 437 letters
  // and frame characters; then a form feed and a page of one line.
  std::string printout, expected;
  for (int i = 1; i <= 70; ++i) {
    std::string line = "line " + std::to_string(i);
    if (i == 3) line += " " + std::string(100, 'w') + " end";
    if (i == 5) line += " Caf\x82 \xC9\xCD\xCD\xBB \xE1\xE3";
    printout += line + "\r\n";
  }
  printout += "\f\r\nlast page\r\n\f";
  ASSERT_EQ(printer::WritePdfPrintout("long.pdf", {printout, "LONG"}), "");
  std::vector<PageText> pages = PdfPages(dir.File("long.pdf"));
  std::vector<PageText> expectedPages = PrintoutPages(printout);
  ASSERT_EQ(expectedPages.size(), 2u);
  // A line printer goes on on a new sheet after 66 lines.
  expectedPages.insert(expectedPages.begin() + 1,
                       PageText(expectedPages[0].begin() + 66, expectedPages[0].end()));
  expectedPages[0].resize(66);
  EXPECT_EQ(pages, expectedPages);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0][4], "line 5 Café ╔══╗ ßπ");
}

// A file name from a job's title: its words, a letter with an accent as
// its plain letters (in capitals among capitals), every other run of
// bytes one '_'.
TEST(HandOver, APdfIsNamedByItsTitlesWordsAndPlainLetters) {
  struct Case {
    const char* title;
    const char* name;
  } cases[] = {
      {"Quote CAF\x82 NO\x89L P\x83TISSERIE SPOT", "Quote CAFE NOEL PATISSERIE SPOT"},
      {"Q-2027-0042 Caf\x82 No\x89l", "Q-2027-0042 Cafe Noel"},
      {"\x90" "COLE  \x91ON", "ECOLE aeON"},
      {"A\"; >PWNED; \"'; >PWNED3; '$(>PWNED2)", "A_PWNED_PWNED3_PWNED2"},
      {"  ../up/../..  ", "up_.._.."},  // never a /: no other folder
      {"\xDB\xDB", "printout"},
  };
  for (const Case& c : cases) EXPECT_EQ(printer::FileNameTitle(c.title), c.name) << c.title;
}

// A printout given as UTF-8 keeps its characters on the way to a spooler,
// a command and a PDF, each counted as one column; a control byte still
// goes as its glyph.
TEST(HandOver, AUtf8PrintoutKeepsItsCharactersAndCountsThemAsColumns) {
  const std::string printout = "Total \xE2\x82\xAC" "12.00\r\nbell\x07\r\n\f";
  EXPECT_EQ(printer::Utf8Printout(printout, printer::Encoding::Utf8), "Total \xE2\x82\xAC" "12.00\nbell\xE2\x80\xA2\n\f");
  EXPECT_EQ(printer::LongestLine(printout, printer::Encoding::Utf8), 12u);
  EXPECT_EQ(printer::LongestLine(printout, printer::Encoding::Cp437), 14u) << "code page 437: a byte a column";
  std::string missing = Missing({"pango-view", "pdfunite", "pdftotext"});
  if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing << " (pango1.0-tools, poppler-utils)";
  testsupport::TempDir dir;
  ASSERT_EQ(printer::WritePdfPrintout("euro.pdf", {printout, "EURO", printer::Encoding::Utf8}), "");
  std::vector<PageText> pages = PdfPages(dir.File("euro.pdf"));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0][0], "Total \u20ac12.00");
}

TEST(HandOver, ACommandThatReadsLittleOrNothingStillEndsTheHandOver) {
  const std::string big(1 << 20, 'x');  // far more than a pipe holds
  for (const char* command : {"true", "head -c 10 > /dev/null", "exec 0<&-; sleep 0.1"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(printer::HandToCommand(command, {big, "BIG"}), "");
  }
}

}  // namespace
}  // namespace printertest
