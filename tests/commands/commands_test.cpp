// The commands outside the screens, through the built program: what each
// prints, its exit code and what it leaves on disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/file.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "commands_fixture.h"
#include "book/estimate_set.h"
#include "filing/filing.h"
#include "filed_estimates.h"
#include "filing_fixture.h"
#include "commands/csv.h"
#include "os/end_request.h"
#include "os/files.h"
#include "real6/real6.h"
#include "store/store.h"
#include "store/store_hooks.h"

namespace filingtest {
namespace {

namespace fs = std::filesystem;

TEST_F(CommandsTest, HelpVersionAndMisuse) {
  BinaryRun help = testsupport::RunBinary({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("Usage: cinquote [-C DIR] [--printer=DEST] [--paper=PAPER]\n", 0), 0u) << help.out;
  for (const char* word : {"check", "repair", "export", "backup", "restore", "import", "copy", "report", "quote", "--what", "--directory",
                           "--raw-text", "--reprice", "--group", "--by=client|month", "--format=text|csv", "--client",
                           "--project", "--from", "--to", "--quiet"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  EXPECT_EQ(help.err, "");
  // As the GNU standards ask: --help ends with where to report faults,
  // --version with the copyright and the licence.
  const std::vector<std::string> helpLines = testsupport::SplitLines(help.out, "\n");
  EXPECT_EQ(helpLines.back(), "Report faults to: maintainers@users.noreply.c-seed-29d3f255.example");
  BinaryRun version = testsupport::RunBinary({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  const std::vector<std::string> versionLines = testsupport::SplitLines(version.out, "\n");
  ASSERT_EQ(versionLines.size(), 6u) << version.out;
  EXPECT_EQ(versionLines[0], "Cinquote 4.0");
  EXPECT_EQ(versionLines[1].rfind("build ", 0), 0u);
  EXPECT_GT(versionLines[1].size(), std::string("build ").size());
  EXPECT_EQ(versionLines[2], "Copyright (C) 2026 the Cinquote maintainers.");
  EXPECT_EQ(versionLines[3], "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.");
  EXPECT_EQ(versionLines[4], "This is free software: you are free to change and redistribute it.");
  EXPECT_EQ(versionLines[5], "There is NO WARRANTY, to the extent permitted by law.");

  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-q"}, "unknown option '-q'"},
      {{"--help=all"}, "option '--help' takes no argument"},
      {{"check", "-C"}, "option '-C' needs an argument"},
      {{"--what=lines"}, "option '--what' is for the export and import commands"},
      {{"--what=lines", "check"}, "option '--what' is for the export and import commands"},
      {{"export", "--what=everything"}, "'--what' takes estimates, lines or ratecard, not 'everything'"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"check", "extra"}, "'check' takes no arguments"},
      {{"export", "a.csv", "b.csv"}, "'export' takes at most a FILE"},
      {{"copy", "ONE"}, "'copy' takes SOURCE and NEW"},
      {{"restore"}, "'restore' takes one BACKUP_DIR"},
      {{"import", "cards.csv"}, "'import' takes --what=ratecard (only the rate card is imported)"},
      {{"import", "--what=lines", "cards.csv"}, "'import' takes --what=ratecard (only the rate card is imported)"},
      {{"--printer=lp", "check"}, "option '--printer' is for the screens and the quote command, not for 'check'"},
      {{"--quiet"}, "option '--quiet' is for the commands"},
  };
  for (const Case& c : cases) {
    BinaryRun run = Run(c.args);
    EXPECT_EQ(run.exitCode, 2) << c.error;
    EXPECT_EQ(run.err, "cinquote: " + c.error + "; try 'cinquote --help'\n");
    EXPECT_EQ(run.out, "");
  }
  BinaryRun nowhere = testsupport::RunBinary({"-C", dir.File("missing"), "check"});
  EXPECT_EQ(nowhere.exitCode, 2);
  EXPECT_EQ(nowhere.err, "cinquote: cannot work in '" + dir.File("missing") + "': No such file or directory\n");
  dir.Write("plain", "");
  BinaryRun notAFolder = testsupport::RunBinary({"--directory=" + dir.File("plain"), "check"});
  EXPECT_EQ(notAFolder.exitCode, 2);
  EXPECT_EQ(notAFolder.err, "cinquote: cannot work in '" + dir.File("plain") + "': Not a directory\n");
  EXPECT_FALSE(dir.Exists("ESTIMATE.DAT"));
}

TEST_F(CommandsTest, WithoutADataSetNothingIsMade) {
  const auto before = Files();
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"check"}, {"export"}, {"export", "--what=lines"}, {"backup"}, {"repair"}, {"copy", "A", "B"}}) {
    BinaryRun run = Run(args);
    EXPECT_EQ(run.exitCode, 1) << args[0];
    EXPECT_EQ(run.err, "cinquote: There is no estimate data set here.\n") << args[0];
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(Files(), before);
  EXPECT_FALSE(dir.Exists("BACKUP"));
}

TEST_F(CommandsTest, CheckCountsAndNamesWhatIsWrong) {
  SeedThree();
  BinaryRun run = testsupport::RunBinary({"check"});  // the current folder, without -C
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "consistent: 3 estimates\n");
  EXPECT_EQ(run.err, "");

  // An index entry pointing past the data file.
  std::string idx = dir.Read("ESTIMATE.IDX");
  const std::string dat = dir.Read("ESTIMATE.DAT");
  idx[3209 + 5] = 9;
  dir.Write("ESTIMATE.IDX", idx);
  run = Run({"check"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out.rfind("not consistent: ESTIMATE.IDX: key ", 0), 0u) << run.out;
  EXPECT_EQ(dir.Read("ESTIMATE.IDX"), idx);
  EXPECT_EQ(dir.Read("ESTIMATE.DAT"), dat);
  run = Run({"export"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("not consistent"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("'cinquote repair' mends it."), std::string::npos) << run.err;

  // A data file of another record size is not used at all.
  dir.Write("ESTIMATE.DAT", std::string("\xFF\xFF\xFF\xFF\0\0\0\0\0\0\0\0\x64\0", 14) + std::string(86, '\0'));
  run = Run({"check"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "not usable: ESTIMATE.DAT has records of 100 bytes, not 4092.\n");
  run = Run({"repair"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "cinquote: ESTIMATE.DAT has records of 100 bytes, not 4092.\n");
  EXPECT_EQ(dir.Read("ESTIMATE.IDX"), idx);
}

// A kill leaves the changes since the last checkpoint in the log alone:
// check, which plays nothing, counts them with the estimates and is no
// alarm (exit 0); repair writes them into the files, keeping every estimate
// whose save had returned.
TEST_F(CommandsTest, RepairWritesWhatAKillLeftInTheLog) {
  Seed({});
  int damagedAfter = 0;
  int returned = 0;
  std::mt19937 rng(11);
  for (int round = 1; round <= 300 && damagedAfter == 0; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      try {
        HeadlessBackend quiet;
        console::StartConsole(quiet);
        filing::ResetFilingState();
        store::InitStore();
        filing::OpenEstimateSet();
        for (int n = 0;; ++n) {
          estimate::Working.Estimate = fixture::NamedEstimate("KILLED " + std::to_string(round) + "-" + std::to_string(n));
          if (book::InsertWorkingEstimate() && write(fds[1], "+", 1) != 1) break;
        }
      } catch (...) {
      }
      _exit(3);
    }
    close(fds[1]);
    usleep(2000 + static_cast<useconds_t>(rng() % 20000));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    char mark;
    while (read(fds[0], &mark, 1) == 1) ++returned;
    close(fds[0]);
    BinaryRun check = Run({"check"});
    ASSERT_EQ(check.exitCode, 0) << check.out << check.err;
    if (check.out.find(" waiting in the log, written at the next start\n") != std::string::npos) damagedAfter = round;
  }
  ASSERT_GT(damagedAfter, 0) << "no kill left a change in the log";
  SCOPED_TRACE("left by kill " + std::to_string(damagedAfter));
  BinaryRun left = Run({"check"});
  EXPECT_EQ(left.exitCode, 0);
  EXPECT_EQ(left.out.rfind("consistent: ", 0), 0u) << left.out;
  const std::string waiting = left.out.substr(left.out.find("; ") + 2);
  EXPECT_TRUE(waiting == "1 change waiting in the log, written at the next start\n" ||
              (waiting.find(" changes waiting in the log, written at the next start\n") != std::string::npos))
      << left.out;

  BinaryRun repair = Run({"repair"});
  EXPECT_EQ(repair.exitCode, 0) << repair.err;
  EXPECT_NE(repair.out.find(" from ESTIMATE.WAL written into the files\n"), std::string::npos) << repair.out;
  BinaryRun check = Run({"check"});
  EXPECT_EQ(check.exitCode, 0);
  // Every save that returned, and perhaps the one each kill cut short.
  const int filed = static_cast<int>(FiledNames().size());
  EXPECT_TRUE(filed >= returned && filed <= returned + damagedAfter) << filed << " filed, " << returned << " returned";
  EXPECT_EQ(check.out, "consistent: " + std::to_string(filed) + " estimate" + (filed == 1 ? "" : "s") + "\n");
  EXPECT_EQ(repair.out.substr(0, repair.out.find(";")), check.out.substr(0, check.out.size() - 1));
  repair = Run({"repair"});
  EXPECT_EQ(repair.exitCode, 0);
  EXPECT_EQ(repair.out, check.out.substr(0, check.out.size() - 1) + "; nothing to repair\n");
}

TEST_F(CommandsTest, RepairMakesAnEmptyDataSetLeftByAFirstRunAfresh) {
  struct Case {
    const char* what;
    std::string data, index;  // index "-": none
  } cases[] = {
      {"the data file empty, no index", "", "-"},
      {"both torn inside their headers", std::string(4092, '\0'), std::string(700, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove("ESTIMATE.IDX");
    dir.Write("ESTIMATE.DAT", c.data);
    if (c.index != "-") dir.Write("ESTIMATE.IDX", c.index);
    BinaryRun run = Run({"repair"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "made an empty data set: neither ESTIMATE.DAT nor ESTIMATE.IDX could hold an estimate (a first start cut "
              "short)\n");
    EXPECT_EQ(Run({"check"}).out, "consistent: 0 estimates\n");
    std::remove("ESTIMATE.WAL");
  }
}

TEST_F(CommandsTest, ExportedEstimatesReadBackAsFiled) {
  SeedThree();
  const std::vector<EstimateRecord> filed = Filed();
  const std::string dat = dir.Read("ESTIMATE.DAT"), idx = dir.Read("ESTIMATE.IDX");
  const auto datTime = fs::last_write_time("ESTIMATE.DAT");
  BinaryRun run = Run({"export"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const auto rows = CsvFields(run.out);
  ASSERT_EQ(rows.size(), filed.size() + 1);
  EXPECT_EQ(rows[0], (std::vector<std::string>{
                         "project", "client", "address_1", "address_2", "address_3", "contact", "phone", "remark_1",
                         "remark_2", "remark_3", "estimate_date", "estimate_date_iso", "start_date", "start_date_iso",
                         "completion_date", "completion_date_iso", "estimated_by", "personnel", "tape", "production",
                         "duplication", "remote", "post_production", "misc", "total", "net", "tax",
                         "total_with_tax"}));
  for (size_t i = 0; i < filed.size(); ++i) {
    const EstimateRecord& e = filed[i];
    std::vector<std::string> expected = {Utf8(e.ProjectName),      Utf8(e.ClientName),      Utf8(e.ClientAddress[0]),
                                         Utf8(e.ClientAddress[1]), Utf8(e.ClientAddress[2]), Utf8(e.ContactName),
                                         Utf8(e.ContactPhone),     Utf8(e.Remark[0]),       Utf8(e.Remark[1]),
                                         Utf8(e.Remark[2]),        Utf8(e.EstimateDate),    "2026-12-22",
                                         Utf8(e.StartDate),        i == 0 ? "2027-01-04" : "",
                                         Utf8(e.CompletionDate),   i == 0 ? "2027-01-15" : "",
                                         Utf8(e.EstimateBy)};
    for (const real6::Real6& t : e.CategoryTotal) expected.push_back(Money(t));
    expected.push_back(Money(e.MiscTotal));
    expected.push_back(Money(e.EstimateTotal));
    // Without the office's figures its quote comes to the design's total.
    for (const std::string& quoted : {Money(e.EstimateTotal), std::string("0.00"), Money(e.EstimateTotal)})
      expected.push_back(quoted);
    EXPECT_EQ(rows[i + 1], expected) << i;
  }
  // Name order, and the texts as a spreadsheet shows them.
  EXPECT_EQ(rows[1][0], "ACME SPRING CAMPAIGN");
  EXPECT_EQ(rows[1][24], "109808.00");
  EXPECT_EQ(rows[2][0], "BRAVO");
  EXPECT_EQ(rows[3][0], "ZULU, \"QUOTED\" JOB");
  EXPECT_EQ(rows[3][1], "Caf\xC3\xA9 Cr\xC3\xA8me");
  EXPECT_NE(run.out.find("\r\n\"ZULU, \"\"QUOTED\"\" JOB\",Caf\xC3\xA9 Cr\xC3\xA8me,,,,,,\"line one, with a comma\","),
            std::string::npos);

  // To a file, the same bytes; the data set is only read.
  BinaryRun toFile = Run({"export", "--what=estimates", "all.csv"});
  EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
  EXPECT_EQ(toFile.out, "");
  EXPECT_EQ(dir.Read("all.csv"), run.out);
  EXPECT_FALSE(dir.Exists("all.csv.tmp"));
  EXPECT_EQ(dir.Read("ESTIMATE.DAT"), dat);
  EXPECT_EQ(dir.Read("ESTIMATE.IDX"), idx);
  EXPECT_EQ(fs::last_write_time("ESTIMATE.DAT"), datTime);
  BinaryRun nowhere = Run({"export", "missing/all.csv"});
  EXPECT_EQ(nowhere.exitCode, 1);
  EXPECT_EQ(nowhere.err, "cinquote: Cannot write missing/all.csv (in " + fs::canonical(dir.path()).string() +
                             "): No such file or directory.\n");
}

// The office's figures fill the quote's columns: net, tax and the total
// with it, exact to the cent, after the design's total.
TEST_F(CommandsTest, ExportedEstimatesCarryTheirQuotesFiguresAfterTheTotal) {
  SeedThree();
  dir.Write("CQ-SETTINGS.TXT", "markup: 10%\ndiscount: 5%\ntax: VAT 20%\nzero-rated: Tape Stock\n");
  BinaryRun run = Run({"export"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto rows = CsvFields(run.out);
  ASSERT_EQ(rows[1][0], "ACME SPRING CAMPAIGN");
  EXPECT_EQ(std::vector<std::string>(rows[1].begin() + 24, rows[1].end()),
            (std::vector<std::string>{"109808.00", "114749.36", "22823.43", "137572.79"}));
}

// A file-size limit makes the write fail (EFBIG); the command says so and
// leaves nothing half-written, instead of being killed by SIGXFSZ.
TEST_F(CommandsTest, AFileSizeLimitIsAFailedWriteNotAKill) {
  SeedThree();
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit small = before;
  small.rlim_cur = 256;  // bytes: less than the export, more than its message
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  BinaryRun run = Run({"export", "all.csv"});  // the child takes the limit with it
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  // The export reads the data set in place; the limit stops its output.
  EXPECT_EQ(run.err, "cinquote: Cannot write all.csv (in " + fs::canonical(dir.path()).string() +
                         "): File too large.\n");
  EXPECT_FALSE(dir.Exists("all.csv"));
  EXPECT_FALSE(dir.Exists("all.csv.tmp"));
}

TEST_F(CommandsTest, ExportedLinesAreThePricedLinesAndMiscItems) {
  Seed({fixture::SampleEstimate(), QuotedEstimate()});
  BinaryRun run = Run({"export", "--what=lines", "-"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "project,category,slot,item,rate,units,number,amount\r\n"
            "ACME SPRING CAMPAIGN,Personnel,1,Producer,450.00,2,1,900.00\r\n"
            "ACME SPRING CAMPAIGN,Personnel,2,Director,650.00,2,1,1300.00\r\n"
            "ACME SPRING CAMPAIGN,Personnel,4,Camera Operator,325.50,2,2,1302.00\r\n"
            "ACME SPRING CAMPAIGN,Tape,21,One Inch Tape,45.00,10,,450.00\r\n"
            "ACME SPRING CAMPAIGN,Tape,22,Betacam SP,38.75,4,,155.00\r\n"
            "ACME SPRING CAMPAIGN,Production,41,Studio A,1200.00,1,2,2400.00\r\n"
            "ACME SPRING CAMPAIGN,Duplication,61,,12.00,3,1,36.00\r\n"
            "ACME SPRING CAMPAIGN,Remote,81,Remote Truck,2500.00,40,1,100000.00\r\n"
            "ACME SPRING CAMPAIGN,Post Production,101,Online Edit,275.00,8,1,2200.00\r\n"
            "ACME SPRING CAMPAIGN,Post Production,120,Audio Sweetening,95.00,6,1,570.00\r\n"
            "ACME SPRING CAMPAIGN,Misc,1,Catering,,,,350.00\r\n"
            "ACME SPRING CAMPAIGN,Misc,2,,,,,25.00\r\n"
            "ACME SPRING CAMPAIGN,Misc,3,Location permit,,,,120.00\r\n"
            "\"ZULU, \"\"QUOTED\"\" JOB\",Personnel,1,Producer,100.00,2.5,3,750.00\r\n");
  // Each amount read back is the stored one.
  const auto rows = CsvFields(run.out);
  const EstimateRecord acme = Filed()[0];
  for (size_t r = 1; r < 11; ++r) {
    const int slot = std::stoi(rows[r][2]);
    EXPECT_EQ(rows[r][7], Money(acme.LineAmount[slot - 1]));
    real6::Real6 units;
    ASSERT_TRUE(real6::ParseReal6(rows[r][5], units));
    EXPECT_EQ(real6::Compare(units, acme.LineUnits[slot - 1]), 0);
  }

  // The item names come from the current card.
  std::remove("CQ-RATES.DAT");
  run = Run({"export", "--what=lines"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "cinquote: The rate card CQ-RATES.DAT cannot be used: the file is missing.\n");
}

TEST_F(CommandsTest, RateCardGoesOutAndComesBackByteForByteButItsDate) {
  Seed({});
  const std::string card = dir.Read("CQ-RATES.DAT");
  BinaryRun out = Run({"export", "--what=ratecard", "card.csv"});
  ASSERT_EQ(out.exitCode, 0) << out.err;
  const auto rows = CsvFields(dir.Read("card.csv"));
  ASSERT_EQ(rows.size(), 121u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"category", "slot", "name", "rate_1", "rate_2", "rate_3", "card_date"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"Personnel", "1", "Producer", "1001.00", "2001.00", "3001.00",
                                               "Tue., Dec. 22, 2026"}));

  BinaryRun in = Run({"import", "--what=ratecard", "card.csv"});
  ASSERT_EQ(in.exitCode, 0) << in.err;
  EXPECT_EQ(in.out, "imported the rate card: 10 named slots, dated " + Today() + "\n");
  std::string now = dir.Read("CQ-RATES.DAT");
  const size_t dateLine = card.rfind("\r\n", card.size() - 3) + 2;
  EXPECT_EQ(now.substr(0, dateLine), card.substr(0, dateLine));
  EXPECT_EQ(now.substr(dateLine), " " + Today() + "\r\n");
}

TEST_F(CommandsTest, ImportRefusesEveryBadRowAndChangesNothing) {
  Seed({});
  const std::string card = dir.Read("CQ-RATES.DAT");
  ASSERT_EQ(Run({"export", "--what=ratecard", "card.csv"}).exitCode, 0);
  std::string csv = dir.Read("card.csv");
  csv.replace(csv.find("Producer"), 8, "Producer \xE2\x82\xAC");
  csv.replace(csv.find("Director,1002.00"), 16, "Director,lots");
  dir.Write("bad.csv", csv);
  BinaryRun run = Run({"import", "--what=ratecard", "bad.csv"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "cinquote: row 2: name 'Producer \xE2\x82\xAC': '\xE2\x82\xAC' has no code page 437 form\n"
            "cinquote: row 3: rate_1 'lots' is not a rate\n"
            "cinquote: CQ-RATES.DAT was left as it was.\n");
  EXPECT_EQ(dir.Read("CQ-RATES.DAT"), card);
  run = Run({"import", "--what=ratecard", "nothing.csv"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "cinquote: Cannot read nothing.csv (in " + fs::canonical(dir.path()).string() +
                         "): No such file or directory; nothing was changed.\n");
  EXPECT_EQ(dir.Read("CQ-RATES.DAT"), card);
  EXPECT_FALSE(dir.Exists("CQ-RATES.TMP"));
}

TEST_F(CommandsTest, BackupIsAWholeCopyThatChecks) {
  SeedThree();
  BinaryRun run = Run({"backup"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string prefix = "backed up 3 estimates to " + fs::canonical(dir.path()).string() + "/BACKUP/cinquote-";
  ASSERT_EQ(run.out.rfind(prefix, 0), 0u) << run.out;
  const std::string folder = run.out.substr(run.out.find(" to ") + 4, run.out.size() - run.out.find(" to ") - 5);
  EXPECT_EQ(fs::path(folder).filename().string().size(), std::string("cinquote-YYYYMMDD-HHMMSS").size());
  std::vector<std::string> inside;
  for (const auto& entry : fs::directory_iterator(folder)) inside.push_back(entry.path().filename());
  std::sort(inside.begin(), inside.end());
  EXPECT_EQ(inside, (std::vector<std::string>{"CQ-RATES.DAT", "ESTIMATE.DAT", "ESTIMATE.IDX"}));
  for (const std::string& file : inside) EXPECT_EQ(dir.Read("BACKUP/" + fs::path(folder).filename().string() + "/" + file), dir.Read(file)) << file;
  BinaryRun check = testsupport::RunBinary({"-C", folder, "check"});
  EXPECT_EQ(check.exitCode, 0);
  EXPECT_EQ(check.out, "consistent: 3 estimates\n");
  // Only the finished folder is left in BACKUP.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.File("BACKUP")), fs::directory_iterator()), 1);

  // Into a folder given, made with its parents; without a rate card.
  std::remove("CQ-RATES.DAT");
  run = Run({"backup", "saved/nightly"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("backed up 3 estimates (no rate card) to "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("/saved/nightly/cinquote-"), std::string::npos) << run.out;
}

TEST_F(CommandsTest, CopyFilesATemplateDatedToday) {
  SeedThree();
  BinaryRun run = Run({"copy", "acme spring campaign", "acme fall campaign"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "copied 'ACME SPRING CAMPAIGN' to 'ACME FALL CAMPAIGN'\n");
  const std::vector<EstimateRecord> filed = Filed();
  ASSERT_EQ(filed.size(), 4u);
  EstimateRecord copy = filed[0], source = filed[1];
  ASSERT_EQ(copy.ProjectName.str(), "ACME FALL CAMPAIGN");
  EXPECT_EQ(copy.EstimateDate.str(), Today());
  copy.ProjectName = source.ProjectName;
  copy.EstimateDate = source.EstimateDate;
  EXPECT_EQ(std::memcmp(&copy, &source, sizeof copy), 0);

  const std::string dat = dir.Read("ESTIMATE.DAT"), idx = dir.Read("ESTIMATE.IDX");
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {{"copy", "NO SUCH JOB", "NEW JOB"}, "No estimate is filed as 'NO SUCH JOB'; nothing was filed."},
           {{"copy", "bravo", "Acme Fall Campaign"}, "An estimate is already filed as 'ACME FALL CAMPAIGN'; nothing was filed."},
           {{"copy", "BRAVO", "\xE2\x82\xAC JOB"},
            "The new name '\xE2\x82\xAC JOB' holds '\xE2\x82\xAC', which code page 437 lacks; nothing was filed."}}) {
    run = Run(c.args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "cinquote: " + c.error + "\n");
  }
  EXPECT_EQ(dir.Read("ESTIMATE.DAT"), dat);
  EXPECT_EQ(dir.Read("ESTIMATE.IDX"), idx);
}

// After a clean close the commands that read or file one estimate (quote,
// copy) take the data set as the screens' start does: unchecked, reading
// the estimate they need and the index pages that lead to it. So a fault
// that the last run wrote and its clean close then vouched for (here a
// record's link, spoiled before the close) stops neither, as it stops not
// the screens; check still finds it, and the commands that read every
// estimate, which check beside, still refuse. Held by another copy the set
// is turned away as ever.
TEST_F(CommandsTest, OneEstimateCommandsTakeTheSetAsTheScreensDo) {
  SeedThree();
  store::InitStore();
  {
    store::DataSet set;
    store::TAOpen(set, "ESTIMATE.DAT", estimate::kRecordSize, "ESTIMATE.IDX", estimate::kProjectNameLength);
    ASSERT_EQ(store::StoreOK(), 1);
    EstimateRecord e;
    store::Key bravo = store::MakeKey("BRAVO");
    store::TARead(set, &e, bravo, true);
    ASSERT_EQ(store::StoreOK(), 1);
    const int fd = open("ESTIMATE.DAT", O_WRONLY | O_CLOEXEC);
    const uint8_t link[4] = {5, 0, 0, 0};
    ASSERT_EQ(pwrite(fd, link, sizeof link, off_t{store::CurrentRecNo()} * estimate::kRecordSize), 4);
    close(fd);
    store::Key acme = store::MakeKey("ACME SPRING CAMPAIGN");
    store::TARead(set, &e, acme, true);
    store::TAUpdate(set, &e, acme);  // a change, so that the close writes its mark anew
    store::TAClose(set);
  }
  ASSERT_TRUE(store::ClosedCleanly("ESTIMATE.DAT", estimate::kRecordSize, "ESTIMATE.IDX", estimate::kProjectNameLength));

  BinaryRun check = Run({"check"});
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_NE(check.out.find("is live but its link is 5, not 0"), std::string::npos) << check.out;
  BinaryRun quote = Run({"quote", "acme spring campaign"});
  EXPECT_EQ(quote.exitCode, 0) << quote.err;
  EXPECT_EQ(quote.out, "printed the quote of 'ACME SPRING CAMPAIGN': 1 page\n");
  BinaryRun copy = Run({"copy", "acme spring campaign", "acme fall campaign"});
  EXPECT_EQ(copy.exitCode, 0) << copy.err;
  EXPECT_EQ(copy.out, "copied 'ACME SPRING CAMPAIGN' to 'ACME FALL CAMPAIGN'\n");
  BinaryRun exported = Run({"export"});
  EXPECT_EQ(exported.exitCode, 1);
  EXPECT_NE(exported.err.find("not consistent"), std::string::npos) << exported.err;

  const int held = open("ESTIMATE.DAT", O_RDWR | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const std::string dat = dir.Read("ESTIMATE.DAT");
  BinaryRun turnedAway = Run({"copy", "bravo", "charlie"});
  EXPECT_EQ(turnedAway.exitCode, 3) << turnedAway.err;
  EXPECT_EQ(dir.Read("ESTIMATE.DAT"), dat);
  close(held);
}

// Where no log can be made (no room for it here), the data set goes on
// without one, and check says so, and what it costs.
TEST_F(CommandsTest, CheckSaysWhenNoLogCanBeMade) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  testsupport::SmallDisk disk(dir.File("disk"));
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.error();
  ASSERT_EQ(chdir("disk"), 0);
  SeedThree();
  ASSERT_EQ(chdir(".."), 0);
  ASSERT_FALSE(dir.Exists("disk/ESTIMATE.WAL"));
  BinaryRun check = testsupport::RunBinary({"-C", dir.File("disk"), "check"});
  EXPECT_EQ(check.exitCode, 0);
  EXPECT_EQ(check.out,
            "consistent: 3 estimates; ESTIMATE.WAL cannot be made here (No space left on device): each change costs "
            "three flushes, and every start checks the whole data set.\n");
  EXPECT_FALSE(dir.Exists("disk/ESTIMATE.WA$"));
  // Where one can be made, nothing is said.
  SeedThree();
  EXPECT_EQ(Run({"check"}).out, "consistent: 3 estimates\n");
}

// Error texts tell the truth: a full disk gives the system's reason and no
// pointer at a CQSTORE.ERR that could not be written; a folder in place of
// the log is said the same way by check and by repair.
TEST_F(CommandsTest, ErrorTextsTellTheTruth) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs as the full disk";
  testsupport::SmallDisk disk(dir.File("disk"));
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.error();
  {
    ASSERT_EQ(chdir("disk"), 0);
    SeedThree();
    ASSERT_EQ(testsupport::FillDisk("FILLER"), "");
    ASSERT_EQ(chdir(".."), 0);
  }
  BinaryRun full = testsupport::RunBinary({"-C", dir.File("disk"), "copy", "BRAVO", "CHARLIE"});
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_EQ(full.err,
            "cinquote: The record store stopped on ESTIMATE.DAT with error 101 (Disk write error: No space left on "
            "device); CQSTORE.ERR could not be written.\n");
  EXPECT_FALSE(dir.Exists("disk/CQSTORE.ERR"));

  SeedThree();
  ASSERT_TRUE(fs::remove(dir.File("ESTIMATE.WAL")));
  ASSERT_TRUE(fs::create_directory(dir.File("ESTIMATE.WAL")));
  const auto before = Files();
  const std::string said = "ESTIMATE.WAL cannot be read as the data set's log (Is a directory); nothing was changed.";
  BinaryRun check = Run({"check"});
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_EQ(check.out, "not usable: " + said + "\n");
  BinaryRun repair = Run({"repair"});
  EXPECT_EQ(repair.exitCode, 1);
  EXPECT_EQ(repair.err, "cinquote: " + said + "\n");
  EXPECT_EQ(Files(), before);
}

// The lock as a running copy of the program holds it (the terminal tests
// hold it with the real program): every command that changes the data set
// is turned away at once; the readers work beside it, and wait for a change
// in progress (the change lock held alone) to end.
TEST_F(CommandsTest, ChangesAreRefusedWhileTheDataSetIsHeldAndReadersWaitForAChange) {
  SeedThree();
  ASSERT_EQ(Run({"export", "--what=ratecard", "card.csv"}).exitCode, 0);
  const auto before = Files();
  int fd = open("ESTIMATE.DAT", O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"repair"}, {"import", "--what=ratecard", "card.csv"}, {"copy", "BRAVO", "CHARLIE"}}) {
    BinaryRun run = Run(args);
    EXPECT_EQ(run.exitCode, 3) << args[0];
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "cinquote: The estimate data set is in use by another copy of the program.\n");
  }
  EXPECT_EQ(Run({"check"}).out, "consistent: 3 estimates\n");
  EXPECT_EQ(Run({"export"}).exitCode, 0);
  EXPECT_EQ(Run({"export", "--what=ratecard"}).out, dir.Read("card.csv"));
  EXPECT_EQ(Files(), before);
  BinaryRun backup = Run({"backup"});
  EXPECT_EQ(backup.exitCode, 0) << backup.err;
  EXPECT_EQ(backup.out.rfind("backed up 3 estimates to ", 0), 0u) << backup.out;

  // A change in progress: the readers wait for it to end, then read.
  ASSERT_EQ(os::LockChanges(fd, os::ChangeLock::Alone), 0);
  std::thread change([fd] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    os::LockChanges(fd, os::ChangeLock::Free);
  });
  const auto started = std::chrono::steady_clock::now();
  BinaryRun waited = Run({"check"});
  const auto took = std::chrono::steady_clock::now() - started;
  change.join();
  EXPECT_EQ(waited.out, "consistent: 3 estimates\n");
  EXPECT_GE(took, std::chrono::milliseconds(350));
  close(fd);
}

// What an export into a FIFO wrote there and on its standard error, the
// FIFO opened for reading only after `wait` (so that the export takes
// longer than that): standard error a terminal (a pseudo-terminal) or a
// pipe.
struct SlowExport {
  std::string csv, err;
  int exitCode = -1;
};
SlowExport ExportSlowly(const std::string& folder, bool terminal, bool quiet, std::chrono::milliseconds wait) {
  std::vector<std::string> words = {CINQUOTE_BINARY, "-C", folder, "export", "out.csv"};
  if (quiet) words.insert(words.begin() + 3, "--quiet");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int errors = -1, pipeEnds[2] = {-1, -1};
  std::fflush(nullptr);
  pid_t child;
  if (terminal) {
    child = forkpty(&errors, nullptr, nullptr, nullptr);
  } else {
    if (pipe(pipeEnds) != 0) return {};
    child = fork();
    errors = pipeEnds[0];
  }
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    if (!terminal) dup2(pipeEnds[1], STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (!terminal) close(pipeEnds[1]);
  SlowExport run;
  auto drain = [&](int fd, std::string& into) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) into.append(buffer, static_cast<size_t>(n));
    return n > 0;
  };
  const auto readFrom = std::chrono::steady_clock::now() + wait;
  int fifo = -1;
  bool errorsOpen = true, fifoOpen = true;
  while (errorsOpen || fifoOpen) {
    if (fifo < 0 && std::chrono::steady_clock::now() >= readFrom)
      fifo = open((folder + "/out.csv").c_str(), O_RDONLY | O_NONBLOCK);
    pollfd fds[2] = {{errorsOpen ? errors : -1, POLLIN, 0}, {fifo >= 0 && fifoOpen ? fifo : -1, POLLIN, 0}};
    poll(fds, 2, 20);
    if (errorsOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) errorsOpen = drain(errors, run.err);
    if (fifo >= 0 && fifoOpen && (fds[1].revents & (POLLIN | POLLHUP)) != 0) fifoOpen = drain(fifo, run.csv);
  }
  close(fifo);
  close(errors);
  int status = 0;
  waitpid(child, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A command that runs past about a second on a terminal says on its
// standard error how far it has come, on one line it writes over and blanks
// when it is done; never with --quiet, never where standard error is no
// terminal, and never in what it writes out.
TEST_F(CommandsTest, ALongCommandOnATerminalSaysHowFarItHasCome) {
  testsupport::FileStraight(3000);  // more CSV than a FIFO holds: the export waits for its reader
  ASSERT_EQ(mkfifo(dir.File("out.csv").c_str(), 0600), 0);
  const std::string expected = Run({"export"}).out;
  const auto wait = std::chrono::milliseconds(1300);
  struct Case {
    const char* what;
    bool terminal, quiet, shown;
  } cases[] = {{"on a terminal", true, false, true}, {"with --quiet", true, true, false},
               {"into a pipe", false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SlowExport run = ExportSlowly(dir.path(), c.terminal, c.quiet, wait);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.csv, expected);
    if (!c.shown) {
      EXPECT_EQ(run.err, "");
      continue;
    }
    const std::string line = "\rcinquote: Exporting the estimates ... ";
    ASSERT_NE(run.err.find(line), std::string::npos) << run.err;
    // Each showing the whole line again, its percentage rising, and at the
    // end the line blanked, the cursor back at its start.
    std::vector<int> percents;
    for (size_t at = run.err.find(line); at != std::string::npos; at = run.err.find(line, at + 1))
      percents.push_back(std::stoi(run.err.substr(at + line.size())));
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_LE(percents.back(), 100);
    const size_t last = run.err.rfind('\r', run.err.size() - 2);
    EXPECT_EQ(run.err.back(), '\r');
    EXPECT_EQ(run.err.substr(last + 1, run.err.size() - last - 2).find_first_not_of(' '), std::string::npos)
        << run.err.substr(last);
  }
}

// The data set held as a command that reads it holds it: marked as a
// reader, then locked shared; let go the other way round.
void HoldAsReader(int fd) {
  ASSERT_GE(fd, 0);
  ASSERT_EQ(os::SetMark(fd, os::Mark::Reader), 0);
  ASSERT_EQ(flock(fd, LOCK_SH | LOCK_NB), 0);
}

void LetReaderGo(int fd) {
  flock(fd, LOCK_UN);
  os::ClearMark(fd, os::Mark::Reader);
}

// A command that reads the data set holds it shared, marked as a reader:
// the screens' start waits for it instead of turning away, and a reader
// that comes while they wait reads a copy beside them, so that it cannot
// keep them waiting.
TEST_F(CommandsTest, TheScreensWaitForAReaderAndReadersAfterThemReadBesideThem) {
  SeedThree();
  const int reader = open("ESTIMATE.DAT", O_RDONLY);
  ASSERT_NO_FATAL_FAILURE(HoldAsReader(reader));
  BinaryRun during;
  std::thread another([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    during = Run({"check"});
    LetReaderGo(reader);
  });
  HeadlessBackend quiet;
  quiet.Type("\r\r");
  console::StartConsole(quiet);
  filing::ResetFilingState();
  store::InitStore();
  const auto started = std::chrono::steady_clock::now();
  filing::OpenEstimateSet();
  const auto took = std::chrono::steady_clock::now() - started;
  another.join();
  close(reader);
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_EQ(during.exitCode, 0) << during.err;
  EXPECT_EQ(during.out, "consistent: 3 estimates\n");
  // Held for the screens now: a reader reads beside them, a change is
  // turned away at once.
  EXPECT_EQ(Run({"check"}).out, "consistent: 3 estimates\n");
  EXPECT_EQ(Run({"copy", "BRAVO", "CHARLIE"}).exitCode, 3);
  filing::ResetFilingState();
  EXPECT_EQ(FiledNames().size(), 3u);
}

// One who waits for a reader while ESTIMATE.DAT is put back under the name
// (a restore that got the lock first) must end up holding the file the name
// now gives, not the one it opened before: else a second copy could take
// the new file and both would write into it.
TEST_F(CommandsTest, TheLockIsHeldOnTheFileTheNameGivesAfterItWasReplaced) {
  SeedThree();
  const int reader = open("ESTIMATE.DAT", O_RDONLY);
  ASSERT_NO_FATAL_FAILURE(HoldAsReader(reader));
  std::thread restorer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::filesystem::copy_file("ESTIMATE.DAT", "ESTIMATE.DAT.new");
    std::filesystem::rename("ESTIMATE.DAT.new", "ESTIMATE.DAT");
    LetReaderGo(reader);
  });
  filing::ResetFilingState();
  bool inUse = true;
  const std::string why = book::LockEstimateSet(book::SetAccess::Exclusive, inUse);
  restorer.join();
  close(reader);
  EXPECT_EQ(why, "");
  EXPECT_FALSE(inUse);
  const int another = open("ESTIMATE.DAT", O_RDWR);
  ASSERT_GE(another, 0);
  EXPECT_NE(flock(another, LOCK_EX | LOCK_NB), 0) << "the data set's file is not locked";
  close(another);
  filing::ResetFilingState();
}

// A change in the screens waits for a command copying the data set (its
// change lock held shared) for a bounded time and past it is turned away,
// saying why, nothing filed; a command that comes while the change waits
// copies after it; told to end (SIGTERM) while it waits, the change gives up
// at once, and the close that follows does not wait for the copy either:
// the log keeps every change, and the next start has them all.
TEST_F(CommandsTest, AChangeWaitsForACopyWithinABoundAndNotOnceToldToEnd) {
  SeedThree();
  fs::create_directory(dir.File("tmp"));
  HeadlessBackend quiet;
  quiet.Type("\r\r");
  console::StartConsole(quiet);
  filing::ResetFilingState();
  store::InitStore();
  os::PrepareEndRequest();
  filing::OpenEstimateSet();
  const int copying = open("ESTIMATE.DAT", O_RDONLY);
  ASSERT_EQ(os::LockChanges(copying, os::ChangeLock::Shared), 0);
  auto waiting = [copying] {
    while (!os::Marked(copying, os::Mark::ChangeWaiter)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };

  book::SetReadersWait(200);
  estimate::Working.Estimate = fixture::NamedEstimate("DELTA");
  book::BookResult refused = book::InsertWorkingEstimate();
  EXPECT_EQ(refused.status, book::BookStatus::Unreachable);
  EXPECT_EQ(refused.reason,
            "A command of another copy of the program (a check, an export, a report, a quote or a backup) is still "
            "reading the estimate data set; try again when it is done.");

  book::SetReadersWait(book::kReadersWaitSeconds * 1000);
  book::BookResult filed;
  std::thread change([&filed] { filed = book::InsertWorkingEstimate(); });
  waiting();
  // A check beside the screens, started while the change waits.
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  std::fflush(nullptr);
  const std::string tmp = "TMPDIR=" + dir.File("tmp");
  std::vector<std::string> words = {CINQUOTE_BINARY, "-C", dir.path(), "check"};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t check = fork();
  ASSERT_GE(check, 0);
  if (check == 0) {
    dup2(out[1], STDOUT_FILENO);
    putenv(const_cast<char*>(tmp.c_str()));
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  while (fs::is_empty(dir.File("tmp"))) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  os::LockChanges(copying, os::ChangeLock::Free);
  change.join();
  EXPECT_TRUE(filed.Done()) << filed.reason;
  std::string said;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  waitpid(check, nullptr, 0);
  EXPECT_EQ(said, "consistent: 4 estimates; 1 change waiting in the log, written at the next start\n");

  ASSERT_EQ(os::LockChanges(copying, os::ChangeLock::Shared), 0);
  estimate::Working.Estimate = fixture::NamedEstimate("ECHO");
  book::BookResult ended;
  std::thread told([&ended] { ended = book::InsertWorkingEstimate(); });
  waiting();
  os::NoteEndRequest();
  told.join();
  EXPECT_EQ(ended.status, book::BookStatus::Unreachable);
  EXPECT_EQ(ended.reason, "The program is ending.");
  // The copy goes on until the close has returned, or a while longer.
  std::atomic<bool> closed{false}, letGo{false};
  std::thread copy([&] {
    for (int i = 0; i < 3000 && !closed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    letGo = true;
    os::LockChanges(copying, os::ChangeLock::Free);
  });
  filing::CloseEstimateSet();
  closed = true;
  EXPECT_FALSE(letGo) << "the close waited for the copy";
  copy.join();
  close(copying);
  os::PrepareEndRequest();
  filing::ResetFilingState();
  EXPECT_EQ(FiledNames(), (std::vector<std::string>{"ACME SPRING CAMPAIGN", "BRAVO", "DELTA", "ZULU, \"QUOTED\" JOB"}));
}

// Files an estimate and stops without closing, as a kill leaves the data
// set: the change waits in the log.
void FileWithoutClosing(const std::string& name) {
  HeadlessBackend quiet;
  quiet.Type("\r\r");
  console::StartConsole(quiet);
  filing::ResetFilingState();
  store::InitStore();
  filing::OpenEstimateSet();
  estimate::Working.Estimate = fixture::NamedEstimate(name);
  ASSERT_TRUE(book::InsertWorkingEstimate());
  filing::ResetFilingState();
}

// restore puts a backup in place: checked, the current log (of the files it
// replaces, holding a later change) kept aside, the three files replaced,
// the result checked; a backup that is a copy of a data folder with changes
// waiting in its log brings them too. On any fault nothing changes.
TEST_F(CommandsTest, RestorePutsABackupInPlaceOrChangesNothing) {
  SeedThree();
  BinaryRun backup = Run({"backup", "saved"});
  ASSERT_EQ(backup.exitCode, 0) << backup.err;
  const std::string folder = backup.out.substr(backup.out.find(" to ") + 4, backup.out.size() - backup.out.find(" to ") - 5);
  const std::string card = dir.Read("CQ-RATES.DAT");
  ASSERT_EQ(Run({"copy", "BRAVO", "CHARLIE"}).exitCode, 0);
  FileWithoutClosing("DELTA");
  dir.Write("CQ-RATES.DAT", card.substr(0, card.size() / 2));
  const std::string log = dir.Read("ESTIMATE.WAL");

  BinaryRun restored = Run({"restore", folder});
  EXPECT_EQ(restored.exitCode, 0) << restored.err;
  EXPECT_EQ(restored.out, "restored 3 estimates from " + folder + "; the log of the files it replaced is kept as ESTIMATE.WAL.1\n");
  EXPECT_EQ(Run({"check"}).out, "consistent: 3 estimates\n");
  EXPECT_EQ(dir.Read("ESTIMATE.DAT"), dir.Read(fs::relative(folder, dir.path()).string() + "/ESTIMATE.DAT"));
  EXPECT_EQ(dir.Read("CQ-RATES.DAT"), card);
  EXPECT_EQ(dir.Read("ESTIMATE.WAL.1"), log);
  EXPECT_FALSE(dir.Exists("ESTIMATE.WAL"));
  for (const auto& [name, bytes] : Files()) EXPECT_EQ(name.rfind(".restore", 0), std::string::npos) << name;

  // From a copy of a data folder whose log holds a change.
  fs::create_directory(dir.File("rescue"));
  ASSERT_EQ(chdir("rescue"), 0);
  SeedThree();
  FileWithoutClosing("ECHO");
  ASSERT_EQ(chdir(".."), 0);
  restored = Run({"restore", dir.File("rescue")});
  EXPECT_EQ(restored.exitCode, 0) << restored.err;
  EXPECT_EQ(restored.out.rfind("restored 4 estimates from ", 0), 0u) << restored.out;
  EXPECT_EQ(FiledNames().size(), 4u);

  // Faults: nothing changes.
  std::remove("ESTIMATE.WAL");
  fs::create_directory(dir.File("broken"));
  dir.Write("broken/ESTIMATE.DAT", dir.Read("ESTIMATE.DAT"));
  std::string index = dir.Read("ESTIMATE.IDX");
  index[3209 + 5] = 9;  // a key naming a record past the data file
  dir.Write("broken/ESTIMATE.IDX", index);
  fs::create_directory(dir.File("half"));
  dir.Write("half/ESTIMATE.DAT", dir.Read("ESTIMATE.DAT"));
  // A backup whose log cannot be played: said of the backup's own log, and
  // nothing kept of the copy that was tried.
  fs::create_directory(dir.File("damaged"));
  for (const char* name : {"ESTIMATE.DAT", "ESTIMATE.IDX", "ESTIMATE.WAL"})
    dir.Write(std::string("damaged/") + name, dir.Read(std::string("rescue/") + name));
  std::string damagedLog = dir.Read("damaged/ESTIMATE.WAL");
  damagedLog[20] ^= 1;
  dir.Write("damaged/ESTIMATE.WAL", damagedLog);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    std::string error;  // its start
  } cases[] = {
      {"not a backup", {"restore", dir.File("half")}, 1, "cinquote: " + dir.File("half") + " is not a backup of the data set: it has no ESTIMATE.IDX"},
      {"a backup that is not consistent", {"restore", dir.File("broken")}, 1, "cinquote: The backup is not consistent: ESTIMATE.IDX"},
      {"a backup whose log is damaged", {"restore", dir.File("damaged")}, 1,
       "cinquote: The backup's log cannot be played: " + dir.File("damaged") +
           "/ESTIMATE.WAL is damaged: its header cannot be read, and the 1 whole change after it cannot be played; "
           "nothing was changed.\n"},
  };
  const auto before = Files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BinaryRun run = Run(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
    EXPECT_EQ(Files(), before);
  }
  // A name of the data set that holds what is not a regular file (a
  // folder in place of the rate card), and a copy of the program on it.
  std::remove("CQ-RATES.DAT");
  fs::create_directory(dir.File("CQ-RATES.DAT"));
  dir.Write("CQ-RATES.DAT/inside", "");
  const auto withFolder = Files();
  BinaryRun run = Run({"restore", folder});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "cinquote: Cannot replace CQ-RATES.DAT: it is a folder, not a regular file; nothing was changed.\n");
  EXPECT_EQ(Files(), withFolder);
  int fd = open("ESTIMATE.DAT", O_RDWR);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  run = Run({"restore", folder});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.err, "cinquote: The estimate data set is in use by another copy of the program.\n");
  close(fd);
  EXPECT_EQ(Files(), withFolder);
}

// What a restore cut short leaves is never trusted and never left half
// done. Decided (its marker stands beside the copies of the backup), it is
// finished by the next run that takes the data set, whatever that run is,
// even over a change that waits in the current log, which is kept aside
// whole. Not decided, its copies and a log left under their names (here one
// written for files just like the backup's, which a play would take in) are
// removed by the next restore, which brings the backup it is given and
// nothing else.
TEST_F(CommandsTest, ARestoreCutShortIsFinishedOrItsLeftoversRemoved) {
  SeedThree();
  BinaryRun backup = Run({"backup", "saved"});
  ASSERT_EQ(backup.exitCode, 0) << backup.err;
  const std::string folder = backup.out.substr(backup.out.find(" to ") + 4, backup.out.size() - backup.out.find(" to ") - 5);
  const std::string saved = fs::relative(folder, dir.path()).string();
  ASSERT_EQ(Run({"copy", "BRAVO", "CHARLIE"}).exitCode, 0);
  FileWithoutClosing("DELTA");
  ASSERT_EQ(Run({"check"}).out, "consistent: 5 estimates; 1 change waiting in the log, written at the next start\n");
  const std::string log = dir.Read("ESTIMATE.WAL");
  auto noLeftovers = [this] {
    for (const auto& [name, bytes] : Files()) EXPECT_EQ(name.rfind(".restore", 0), std::string::npos) << name;
  };

  for (auto [from, to] : {std::pair{"ESTIMATE.DAT", ".restore.DAT"}, std::pair{"ESTIMATE.IDX", ".restore.IDX"},
                          std::pair{"CQ-RATES.DAT", ".restore.RATES"}})
    dir.Write(to, dir.Read(saved + "/" + from));
  dir.Write(".restore.READY", "");
  BinaryRun check = Run({"check"});
  EXPECT_EQ(check.exitCode, 0) << check.err;
  EXPECT_EQ(check.out, "consistent: 3 estimates\n");
  EXPECT_EQ(dir.Read("ESTIMATE.DAT"), dir.Read(saved + "/ESTIMATE.DAT"));
  EXPECT_EQ(dir.Read("ESTIMATE.WAL.1"), log);
  noLeftovers();

  // A copy of the backup with a change waiting in its log, as a leftover
  // log of a restore cut short, and copies of another data set.
  fs::create_directory(dir.File("pending"));
  for (const char* name : {"ESTIMATE.DAT", "ESTIMATE.IDX", "CQ-RATES.DAT"})
    dir.Write(std::string("pending/") + name, dir.Read(saved + "/" + name));
  ASSERT_EQ(chdir("pending"), 0);
  FileWithoutClosing("ECHO");
  ASSERT_EQ(chdir(".."), 0);
  ASSERT_EQ(Run({"copy", "BRAVO", "FOXTROT"}).exitCode, 0);
  dir.Write(".restore.WAL", dir.Read("pending/ESTIMATE.WAL"));
  dir.Write(".restore.DAT", dir.Read("ESTIMATE.DAT"));
  dir.Write(".restore.IDX", dir.Read("ESTIMATE.IDX"));
  BinaryRun restored = Run({"restore", folder});
  EXPECT_EQ(restored.exitCode, 0) << restored.err;
  EXPECT_EQ(restored.out.rfind("restored 3 estimates from " + folder, 0), 0u) << restored.out;
  EXPECT_EQ(Run({"check"}).out, "consistent: 3 estimates\n");
  EXPECT_EQ(dir.Read("ESTIMATE.DAT"), dir.Read(saved + "/ESTIMATE.DAT"));
  noLeftovers();
}

// Ended by SIGTERM, SIGINT or SIGHUP in the middle of its work, a command
// removes what it made for itself and ends as the signal ends a program (a
// shell's status 128 + N): an export beside the screens with its whole copy
// of the data set in TMPDIR, stopped writing into a FIFO nobody empties; a
// restore with its copies of the backup, waiting for a command that copies
// the data set; a backup with its hidden folder, waiting for a change. The
// data set is as it was.
TEST_F(CommandsTest, ASignalEndsACommandWithoutWhatItMadeForItself) {
  testsupport::FileStraight(2000);
  ASSERT_EQ(Run({"backup", "saved"}).exitCode, 0);
  const std::string saved = dir.File("saved/" + fs::directory_iterator(dir.File("saved"))->path().filename().string());
  fs::create_directory(dir.File("tmp"));
  ASSERT_EQ(mkfifo(dir.File("out.csv").c_str(), 0600), 0);
  const int data = open("ESTIMATE.DAT", O_RDWR);
  ASSERT_GE(data, 0);
  auto holdersHold = [data](bool screens, os::ChangeLock change) {
    ASSERT_EQ(flock(data, screens ? LOCK_EX | LOCK_NB : LOCK_UN), 0);
    ASSERT_EQ(os::LockChanges(data, change), 0);
  };
  auto entries = [](const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) names.push_back(entry.path().string());
    return names;
  };
  struct Case {
    const char* what;
    int signal;
    std::vector<std::string> args;
    bool screens;
    os::ChangeLock change;
    std::function<bool()> underWay;  // what it made for itself stands
  } cases[] = {
      {"an export beside the screens, its output full", SIGTERM, {"export", "out.csv"}, true, os::ChangeLock::Free,
       [&] {
         for (const auto& entry : fs::directory_iterator(dir.File("tmp")))
           if (fs::exists(entry.path() / "ESTIMATE.DAT")) return true;
         return false;
       }},
      {"a restore waiting for a command copying the data set", SIGINT, {"restore", saved}, false,
       os::ChangeLock::Shared, [&] { return dir.Exists(".restore.IDX"); }},
      {"a backup beside the screens waiting for a change", SIGHUP, {"backup", "nightly"}, true, os::ChangeLock::Alone,
       [&] { return fs::exists(dir.File("nightly")) && !fs::is_empty(dir.File("nightly")); }},
  };
  const auto before = Files();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(holdersHold(c.screens, c.change));
    std::vector<std::string> words = {CINQUOTE_BINARY, "-C", dir.path()};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string tmp = "TMPDIR=" + dir.File("tmp");
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      putenv(const_cast<char*>(tmp.c_str()));
      execv(argv[0], argv.data());
      _exit(127);
    }
    // The FIFO read by nobody: opened, never emptied.
    const int fifo = open(dir.File("out.csv").c_str(), O_RDONLY | O_NONBLOCK);
    int status = 0;
    bool ended = false;
    while (!c.underWay() && !ended) {
      ended = waitpid(child, &status, WNOHANG) == child;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(ended) << "it ended by itself, status " << status;
    if (fifo >= 0) {
      pollfd readable{fifo, POLLIN, 0};
      while (c.signal == SIGTERM && poll(&readable, 1, 5) == 0) {
      }
    }
    kill(child, c.signal);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(fifo);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
    EXPECT_EQ(entries(dir.File("tmp")), std::vector<std::string>{});
    if (fs::exists(dir.File("nightly"))) {
      EXPECT_EQ(entries(dir.File("nightly")), std::vector<std::string>{});
    }
    auto now = Files();
    now.erase("CQSTORE.ERR");
    EXPECT_EQ(now, before);
    ASSERT_NO_FATAL_FAILURE(holdersHold(false, os::ChangeLock::Free));
  }
  close(data);
}

// A damaged log: check says which change failed and how many whole ones
// follow it (exit 1, nothing changed); repair keeps the log aside under a
// name of its own, writes what can be played, says all that (exit 1), and
// the next check finds nothing wrong.
TEST_F(CommandsTest, ADamagedLogIsSaidAndKeptAside) {
  SeedThree();
  FileWithoutClosing("DELTA");
  std::string log = dir.Read("ESTIMATE.WAL");
  log[20] ^= 1;  // its header
  dir.Write("ESTIMATE.WAL", log);
  const auto before = Files();
  BinaryRun check = Run({"check"});
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_EQ(check.out,
            "consistent: 4 estimates; ESTIMATE.WAL is damaged: its header cannot be read, and the 1 whole change "
            "after it cannot be played\n");
  EXPECT_EQ(Files(), before);
  BinaryRun repair = Run({"repair"});
  EXPECT_EQ(repair.exitCode, 1);
  EXPECT_EQ(repair.out,
            "consistent: 4 estimates; nothing to repair; ESTIMATE.WAL is damaged: its header cannot be read, and the 1 "
            "whole change after it cannot be played; the log is kept as ESTIMATE.WAL.1\n");
  EXPECT_EQ(dir.Read("ESTIMATE.WAL.1"), log);
  EXPECT_EQ(Run({"check"}).out, "consistent: 4 estimates\n");
}

// Readers beside the screens: a copy of the program that holds the data set
// files estimates one after the other, as fast as it can, while check,
// export and backup run again and again. Each sees every change wholly in
// or wholly out: the estimates filed so far, in order, none of them torn;
// and a change waits for at most one copy. Then the filer is killed, and a
// backup takes the changes it left waiting in the log.
TEST_F(CommandsTest, ReadersBesideTheScreensSeeEveryChangeWhollyInOrOut) {
  Seed({});
  constexpr int kFiled = 200;
  auto nameOf = [](int n) {
    char name[16];
    std::snprintf(name, sizeof name, "JOB %03d", n);
    return std::string(name);
  };
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    double slowest = 0;
    try {
      HeadlessBackend quiet;
      quiet.Type("\r\r");
      console::StartConsole(quiet);
      filing::ResetFilingState();
      store::InitStore();
      filing::OpenEstimateSet();
      for (int n = 0;; ++n) {
        estimate::Working.Estimate = fixture::NamedEstimate(nameOf(n), n);
        const auto started = std::chrono::steady_clock::now();
        if (!book::InsertWorkingEstimate()) break;
        const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        if (n < kFiled && took > slowest) slowest = took;
        if (n + 1 == kFiled && write(fds[1], &slowest, sizeof slowest) != sizeof slowest) break;
        // An operator's pace, so that the readers run among the changes,
        // and on until it is killed.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
      }
    } catch (...) {
    }
    _exit(3);
  }
  close(fds[1]);
  int readers = 0, seen = 0;
  double slowest = -1;
  auto wholeRun = [&](const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] != nameOf(static_cast<int>(i))) return false;
    return true;
  };
  for (;;) {
    pollfd done{fds[0], POLLIN, 0};
    if (poll(&done, 1, 0) == 1) {
      ASSERT_EQ(read(fds[0], &slowest, sizeof slowest), static_cast<ssize_t>(sizeof slowest));
      break;
    }
    ++readers;
    BinaryRun check = Run({"check"});
    ASSERT_EQ(check.exitCode, 0) << check.out << check.err;
    ASSERT_EQ(check.out.rfind("consistent: ", 0), 0u) << check.out;
    BinaryRun exported = Run({"export"});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    std::vector<std::string> names;
    for (const std::vector<std::string>& row : CsvFields(exported.out))
      if (row[0] != "project") names.push_back(row[0]);
    ASSERT_TRUE(wholeRun(names)) << exported.out;
    ASSERT_GE(static_cast<int>(names.size()), seen);
    seen = static_cast<int>(names.size());
    BinaryRun backup = Run({"backup", dir.File("saved/" + std::to_string(readers))});
    ASSERT_EQ(backup.exitCode, 0) << backup.err;
    const std::string folder = backup.out.substr(backup.out.find(" to ") + 4, backup.out.size() - backup.out.find(" to ") - 5);
    BinaryRun checked = testsupport::RunBinary({"-C", folder, "check"});
    EXPECT_EQ(checked.exitCode, 0) << checked.out;
    EXPECT_FALSE(fs::exists(folder + "/ESTIMATE.WAL"));
  }
  close(fds[0]);
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  std::printf("[ readers  ] %d rounds of check, export and backup beside %d changes; the slowest change took %.1f ms\n",
              readers, kFiled, slowest);
  EXPECT_GT(readers, 1);

  // Killed: what it filed is in the log, and a backup takes it.
  BinaryRun backup = Run({"backup", dir.File("after-kill")});
  ASSERT_EQ(backup.exitCode, 0) << backup.err;
  const std::string folder = backup.out.substr(backup.out.find(" to ") + 4, backup.out.size() - backup.out.find(" to ") - 5);
  BinaryRun checked = testsupport::RunBinary({"-C", folder, "check"});
  EXPECT_EQ(checked.exitCode, 0);
  const int filed = std::stoi(checked.out.substr(std::string("consistent: ").size()));
  EXPECT_GE(filed, kFiled);
  EXPECT_EQ(backup.out.rfind("backed up " + std::to_string(filed) + " estimates to ", 0), 0u) << backup.out;
}

}  // namespace
}  // namespace filingtest
