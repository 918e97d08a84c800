// Where the commands meet paths, files and names from outside, through the
// built program: an output never replaces what is not a regular file, an
// input is bounded and never waits, a message never carries raw outside
// bytes, a copy is filed only under a name the screens can reach, and a
// backup is never lost to a power cut or a second backup.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "commands/commands.h"
#include "commands_fixture.h"
#include "csv_consumers.h"
#include "filed_estimates.h"
#include "filing/filing.h"
#include "store/store.h"

namespace filingtest {
namespace {

namespace fs = std::filesystem;

class OutsideTest : public CommandsTest {
 protected:
  std::string Here() const { return fs::canonical(dir.path()).string(); }
};

// No byte that a terminal obeys: escape (0x1B), CR, NUL, other C0 and DEL.
bool HoldsRawControls(const std::string& text) {
  for (char c : text)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) return true;
  return false;
}

TEST_F(OutsideTest, AnExportReplacesOnlyARegularFile) {
  SeedThree();
  const std::string csv = Run({"export"}).out;
  ASSERT_FALSE(csv.empty());
  dir.Write("TARGET", "precious");
  ASSERT_EQ(symlink("TARGET", "link.csv"), 0);
  ASSERT_EQ(mkdir("folder.csv", 0755), 0);
  const std::string kinds = ", not a regular file; name a regular file, a FIFO, a terminal or - for standard output.\n";
  struct Case {
    std::string file, kind;
  };
  for (const Case& c : {Case{"link.csv", "a symbolic link"}, Case{"folder.csv", "a folder"},
                        Case{"/dev/full", "a device"}, Case{"/dev/null", "a device"}}) {
    BinaryRun run = Run({"export", c.file});
    EXPECT_EQ(run.exitCode, 1) << c.file;
    EXPECT_EQ(run.err, "cinquote: Cannot write " + c.file + (c.file[0] == '/' ? "" : " (in " + Here() + ")") +
                           ": it is " + c.kind + kinds);
  }
  struct stat info;
  ASSERT_EQ(lstat("link.csv", &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(dir.Read("TARGET"), "precious");
  ASSERT_EQ(stat("/dev/full", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_FALSE(dir.Exists("link.csv.tmp"));

  // A FIFO and a terminal are written straight into, "-" is standard output.
  ASSERT_EQ(mkfifo("pipe.csv", 0600), 0);
  std::string piped;
  std::thread reader([&] {
    std::ifstream in(dir.File("pipe.csv"), std::ios::binary);
    piped.assign(std::istreambuf_iterator<char>(in), {});
  });
  BinaryRun run = Run({"export", "pipe.csv"});
  reader.join();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(piped, csv);
  ASSERT_EQ(lstat("pipe.csv", &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));

  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  // Held open by the test, so that the export's close is not the terminal's
  // last: after the last close a read of the master may lose what is still
  // in the terminal's buffer (which holds the whole export).
  ASSERT_LT(csv.size(), 2048u) << "the terminal's buffer must hold the whole export";
  const int held = open(terminal.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0);
  run = Run({"export", terminal});
  std::string shown;  // without the CR that the terminal puts before each LF
  char buffer[4096];
  pollfd ready{master, POLLIN, 0};
  while (shown.size() < csv.size() && poll(&ready, 1, 5000) == 1) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    shown.append(buffer, static_cast<size_t>(n));
    for (size_t at = shown.find("\r\r\n"); at != std::string::npos; at = shown.find("\r\r\n", at)) shown.erase(at, 1);
  }
  close(held);
  close(master);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(shown, csv);
  EXPECT_EQ(Run({"export", "-"}).out, csv);
}

TEST_F(OutsideTest, AnImportReadsOnlyABoundedRegularFileAndNeverWaits) {
  Seed({});
  const std::string card = dir.Read("CQ-RATES.DAT");
  ASSERT_EQ(mkfifo("pipe.csv", 0600), 0);
  dir.Write("huge.csv", std::string(commands::kMostRateCardCsvBytes + 1, 'x'));
  // A writer that comes only if the import waits for one, and too late.
  bool waited = false;
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    int fd = open(dir.File("pipe.csv").c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      waited = true;
      close(fd);
    }
  });
  struct Case {
    std::string file, why;
  };
  for (const Case& c : {Case{"/dev/zero", "it is a device, not a regular file"},
                        Case{"pipe.csv", "it is a FIFO, not a regular file"},
                        Case{"huge.csv", "it is longer than 1048576 bytes"}}) {
    const auto start = std::chrono::steady_clock::now();
    BinaryRun run = Run({"import", "--what=ratecard", c.file});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500)) << c.file;
    EXPECT_EQ(run.exitCode, 1) << c.file;
    EXPECT_EQ(run.err, "cinquote: Cannot read " + c.file + (c.file[0] == '/' ? "" : " (in " + Here() + ")") + ": " +
                           c.why + "; nothing was changed.\n");
  }
  late.join();
  EXPECT_FALSE(waited);
  EXPECT_EQ(dir.Read("CQ-RATES.DAT"), card);
  // Up to the bound the file is read, and judged as CSV.
  dir.Write("full.csv", std::string(commands::kMostRateCardCsvBytes, 'x'));
  BinaryRun run = Run({"import", "--what=ratecard", "full.csv"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err.rfind("cinquote: row 1: no column 'category'\n", 0), 0u) << run.err.substr(0, 200);
}

// What a file holds reaches the terminal escaped and cut short, and a file
// of bad rows gives a few dozen lines, not one a row.
TEST_F(OutsideTest, MessagesNeverEchoRawOutsideBytes) {
  Seed({});
  std::string csv = "category,slot,name,rate_1,rate_2,rate_3\r\n";
  csv += "Personnel,1,\"\x1b[2J\x1b[HCleared\",1,2,3\r\n";
  csv += "Personnel,2,\"Hidden\rcause\",1,2,3\r\n";
  const char withNul[] = "Personnel,3,\"cut\0here\",1,2,3\r\n";
  csv += std::string(withNul, sizeof withNul - 1);
  csv += "Personnel,4," + std::string(500'000, 'N') + ",1,2,3\r\n";
  for (int row = 0; row < 50'000; ++row) csv += "x\r\n";
  dir.Write("bad.csv", csv);
  BinaryRun run = Run({"import", "--what=ratecard", "bad.csv"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_FALSE(HoldsRawControls(run.err)) << run.err.substr(0, 300);
  const std::vector<std::string> lines = testsupport::SplitLines(run.err, "\n");
  ASSERT_EQ(lines.size(), 32u);  // 30 problems, how many more, and that nothing changed
  EXPECT_EQ(lines[0], "cinquote: row 2: name '\\x1b[2J\\x1b[HCleared' holds a control character");
  EXPECT_EQ(lines[1], "cinquote: row 3: name 'Hidden\\x0dcause' holds a control character");
  EXPECT_EQ(lines[2], "cinquote: row 4: name 'cut\\x00here' holds a control character");
  EXPECT_EQ(lines[3], "cinquote: row 5: name '" + std::string(40, 'N') + "\xE2\x80\xA6' has 500000 characters, at most 25");
  EXPECT_EQ(lines[4], "cinquote: row 6: 1 fields, the header has 6");
  EXPECT_EQ(lines[30], "cinquote: and 49975 more problems, not shown");
  EXPECT_EQ(lines[31], "cinquote: CQ-RATES.DAT was left as it was.");

  // Names and words of the command line, and paths, the same.
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"copy", "BRAVO", "\x1b[2JNEW"},
       "The new name '\\x1b[2JNEW' holds a control character, which the project name screen cannot take; nothing was "
       "filed."},
      {{"copy", "\x1b[2J", "NEW"}, "No estimate is filed as '\\x1b[2J'; nothing was filed."},
      {{"import", "--what=ratecard", "no\rfile"},
       "Cannot read no\\x0dfile (in " + Here() + "): No such file or directory; nothing was changed."},
      {{"frob\x1b[2J"}, "unknown command 'frob\\x1b[2J'; try 'cinquote --help'"},
      {{"--\x1b[2J"}, "unknown option '--\\x1b[2J'; try 'cinquote --help'"},
      {{"export", "--what=\x9b" "2J"}, "'--what' takes estimates, lines or ratecard, not '\\x9b2J'; try 'cinquote --help'"},
  };
  for (const Case& c : cases) {
    BinaryRun refused = Run(c.args);
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_EQ(refused.err, "cinquote: " + c.error + "\n");
  }
  BinaryRun nowhere = testsupport::RunBinary({"-C", "no\x1b[2Jwhere", "check"});
  EXPECT_EQ(nowhere.err, "cinquote: cannot work in 'no\\x1b[2Jwhere': No such file or directory\n");
}

// Bytes from outside reach a terminal escaped in the other messages too: a
// damaged key's bytes as the checker names them (check, repair, backup,
// restore, load: the folder is checked before the book is reached), a letterhead line's field name, --paper, restore's BACKUP_DIR
// and a --book host.
TEST_F(OutsideTest, ADamagedKeyAndEveryOtherNameGivenAreEchoedEscaped) {
  const std::string key = "\x1b[31MRED";  // as the screens file it: upper case
  const std::string shown = "\\x1b[31MRED";
  Seed({fixture::NamedEstimate(key)});
  ASSERT_EQ(Run({"backup", "whole"}).exitCode, 0);
  const std::string whole = (*fs::directory_iterator("whole")).path().string();
  fs::rename(whole, "whole/\x1b[2Jgood");
  std::string idx = dir.Read("ESTIMATE.IDX");
  idx[3209 + 5] = 9;  // the key's entry points past the data file
  dir.Write("ESTIMATE.IDX", idx);
  ASSERT_EQ(mkdir("damaged", 0755), 0);
  for (const char* file : {"ESTIMATE.DAT", "ESTIMATE.IDX"}) fs::copy_file(file, std::string("damaged/") + file);
  ASSERT_EQ(mkdir("\x1b[2Jempty", 0755), 0);
  dir.Write("CQ-LETTERHEAD.TXT", "company: Acme\n\x1b[2J: \x01\n");
  struct Case {
    std::vector<std::string> args;
    std::string said;  // on standard output or error, escaped
  };
  const Case cases[] = {
      {{"check"}, "key '" + shown + "' names record"},
      {{"backup"}, "key '" + shown + "' names record"},
      {{"restore", "damaged"}, "key '" + shown + "' names record"},
      {{"--book=host=/nowhere dbname=quotes", "load", "damaged"}, "key '" + shown + "' names record"},
      {{"restore", "\x1b[2Jempty"}, "\\x1b[2Jempty is not a backup of the data set"},
      {{"--paper=\x1b[2J", "quote", key}, "'--paper' takes a4 or letter, not '\\x1b[2J'"},
      {{"--book=host=/nowhere/\x1b[2J dbname=quotes", "check"}, "quotes on /nowhere/\\x1b[2J"},
      {{"repair"}, "key '" + shown + "' names record"},
      {{"quote", key}, "cannot be used: line 2: the \\x1b[2j holds a control character"},
      {{"restore", "whole/\x1b[2Jgood"}, "restored 1 estimate from whole/\\x1b[2Jgood"},
  };
  for (const Case& c : cases) {
    const BinaryRun run = Run(c.args);
    SCOPED_TRACE(c.args[0]);
    EXPECT_FALSE(HoldsRawControls(run.out + run.err)) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find(c.said), std::string::npos) << run.out << run.err;
  }
}

// The new name of a copy follows the project name screen: what can be typed
// there, not empty, not blank, at most 80 characters and never cut.
TEST_F(OutsideTest, ACopyIsFiledOnlyUnderANameTheScreensCanReach) {
  SeedThree();
  const std::string dat = dir.Read("ESTIMATE.DAT"), idx = dir.Read("ESTIMATE.IDX");
  const std::string control = "holds a control character, which the project name screen cannot take";
  struct Case {
    std::string name, error;
  };
  const Case refused[] = {
      {"", "The new name is empty"},
      {"   ", "The new name is blank"},
      {" \xC2\xA0 ", "The new name is blank"},  // a no-break space shows as a blank too
      {"TAB\tNAME", "The new name 'TAB\\x09NAME' " + control},
      {"LINE\nFEED", "The new name 'LINE\\x0aFEED' " + control},
      {"\x1b", "The new name '\\x1b' " + control},
      {"DEL\x7f", "The new name 'DEL\\x7f' " + control},
      {"\xE2\x98\xBA SMILE", "The new name '\xE2\x98\xBA SMILE' holds '\xE2\x98\xBA', which code page 437 lacks"},
      {std::string(81, 'N'), "The new name has 81 characters; a project name has at most 80"},
  };
  for (const Case& c : refused) {
    BinaryRun run = Run({"copy", "BRAVO", c.name});
    EXPECT_EQ(run.exitCode, 1) << c.error;
    EXPECT_EQ(run.err, "cinquote: " + c.error + "; nothing was filed.\n");
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(dir.Read("ESTIMATE.DAT"), dat);
  EXPECT_EQ(dir.Read("ESTIMATE.IDX"), idx);

  // At the limit, and with what the code page has beyond ASCII.
  const std::string longest = std::string(79, 'l') + "\xC3\xA9";
  ASSERT_EQ(Run({"copy", "BRAVO", longest}).exitCode, 0);
  ASSERT_EQ(Run({"copy", "BRAVO", " caf\xC3\xA9 "}).exitCode, 0);
  const std::vector<std::string> names = FiledNames();
  EXPECT_NE(std::find(names.begin(), names.end(), std::string(79, 'L') + "\x82"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), " CAF\x82 "), names.end());
}

// Two backups in one second get a folder each; one cut short leaves a
// hidden folder that the next backup removes, unless a backup still works
// in it.
TEST_F(OutsideTest, BackupsOfOneSecondAndBackupsCutShort) {
  SeedThree();
  // The names of the next seconds stand already, as a backup just made would.
  std::time_t now = std::time(nullptr);
  for (int s = 0; s < 5; ++s) {
    std::time_t at = now + s;
    std::tm t{};
    localtime_r(&at, &t);
    char name[64];
    std::strftime(name, sizeof name, "cinquote-%Y%m%d-%H%M%S", &t);
    fs::create_directories(dir.File("BACKUP/") + name);
  }
  fs::create_directories(dir.File("BACKUP/.partial-cinquote-20260101-000000-AbCdEf"));
  dir.Write("BACKUP/.partial-cinquote-20260101-000000-AbCdEf/ESTIMATE.DAT", "half");
  fs::create_directories(dir.File("BACKUP/.partial-cinquote-20260101-000001-GhIjKl"));
  const int working = open(dir.File("BACKUP/.partial-cinquote-20260101-000001-GhIjKl").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(working, LOCK_EX | LOCK_NB), 0);

  BinaryRun first = Run({"backup"}), second = Run({"backup"});
  close(working);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ASSERT_EQ(second.exitCode, 0) << second.err;
  const std::regex made("backed up 3 estimates to " + Here() + "/BACKUP/(cinquote-\\d{8}-\\d{6}-([23]))\n");
  std::smatch m1, m2;
  ASSERT_TRUE(std::regex_match(first.out, m1, made)) << first.out;
  ASSERT_TRUE(std::regex_match(second.out, m2, made)) << second.out;
  EXPECT_NE(m1[1], m2[1]);
  for (const std::string& folder : {m1[1].str(), m2[1].str()})
    EXPECT_EQ(dir.Read("BACKUP/" + folder + "/ESTIMATE.DAT"), dir.Read("ESTIMATE.DAT"));
  EXPECT_FALSE(dir.Exists("BACKUP/.partial-cinquote-20260101-000000-AbCdEf"));
  EXPECT_TRUE(dir.Exists("BACKUP/.partial-cinquote-20260101-000001-GhIjKl"));
  // Only that one is hidden: each backup's own folder got its name.
  int hidden = 0;
  for (const auto& entry : fs::directory_iterator(dir.File("BACKUP")))
    hidden += entry.path().filename().string().front() == '.';
  EXPECT_EQ(hidden, 1);
}

// The folder a backup makes is flushed into the data folder, so a power cut
// after "backed up" cannot take the whole BACKUP folder with it: strace
// sees the data folder's fsync after the mkdir.
TEST_F(OutsideTest, TheBackupFolderIsFlushedIntoTheDataFolder) {
  if (!Installed("strace")) GTEST_SKIP() << "needs strace";
  SeedThree();
  // LeakSanitizer cannot run under ptrace.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string noLeakCheck = "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
  BinaryRun traced = testsupport::RunOther({"env", noLeakCheck, "strace", "-f", "-o", dir.File("trace.txt"), "-e",
                                            "trace=mkdir,mkdirat,openat,fsync,fdatasync", CINQUOTE_BINARY, "-C",
                                            dir.path(), "backup", "nightly/BACKUP"});
  ASSERT_EQ(traced.exitCode, 0) << traced.err;
  std::ifstream trace(dir.File("trace.txt"));
  std::vector<std::string> calls;
  for (std::string line; std::getline(trace, line);) calls.push_back(line);
  // Each folder made, then its parent opened and flushed.
  for (const auto& [made, parent] : {std::pair<std::string, std::string>{"\"nightly\"", "\".\""},
                                     {"\"nightly/BACKUP\"", "\"nightly\""}}) {
    size_t at = 0;
    while (at < calls.size() && !(calls[at].find("mkdir") != std::string::npos &&
                                  calls[at].find(made + ",") != std::string::npos && calls[at].find("= 0") != std::string::npos))
      ++at;
    ASSERT_LT(at, calls.size()) << "no mkdir of " << made;
    std::string fd;
    for (size_t k = at + 1; k < calls.size() && fd.empty(); ++k) {
      std::smatch m;
      if (std::regex_search(calls[k], m, std::regex("openat\\(AT_FDCWD, " + parent + ", [^)]*O_DIRECTORY[^)]*\\) = (\\d+)")))
        fd = m[1];
    }
    ASSERT_FALSE(fd.empty()) << "the parent of " << made << " is never opened after it";
    bool flushed = false;
    for (size_t k = at + 1; k < calls.size(); ++k) flushed = flushed || calls[k].find("fsync(" + fd + ")") != std::string::npos;
    EXPECT_TRUE(flushed) << "the parent of " << made << " is never flushed";
  }
}

// An export into a FIFO waits for a program to read it no longer than its
// limit (30 seconds; shortened here): to open it, and for each piece.
TEST_F(OutsideTest, AnExportIntoAFifoNobodyReadsGivesUpAfterItsWait) {
  testsupport::FileStraight(3000);  // more CSV than a FIFO holds
  ASSERT_EQ(mkfifo("out.csv", 0600), 0);
  commands::SetExportFifoWait(std::chrono::milliseconds(300));
  store::InitStore();
  filing::ResetFilingState();
  const commands::CommandOutcome unopened =
      commands::ExportCommand(commands::ExportWhat::Estimates, commands::TextCells::Guarded, "out.csv");
  EXPECT_EQ(unopened.exitCode, 1);
  EXPECT_EQ(unopened.errors, std::vector<std::string>{"Cannot write out.csv (in " + Here() +
                                                      "): no program opened it for reading within the time limit."});
  // Opened, and never read: the first pieces fill the FIFO, the next waits.
  const int reader = open("out.csv", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const commands::CommandOutcome unread =
      commands::ExportCommand(commands::ExportWhat::Estimates, commands::TextCells::Guarded, "out.csv");
  close(reader);
  commands::SetExportFifoWait(std::chrono::seconds(30));
  EXPECT_EQ(unread.exitCode, 1);
  EXPECT_EQ(unread.errors, std::vector<std::string>{"Cannot write out.csv (in " + Here() +
                                                    "): it took no more within the time limit."});
  EXPECT_EQ(Run({"check"}).out, "consistent: 3000 estimates\n") << "the data set let go";
}

// A backup refused once its folder is made takes the folders it made away
// again, the missing parents too; a folder that was there stays.
TEST_F(OutsideTest, ARefusedBackupLeavesNoFolderItMade) {
  SeedThree();
  std::string idx = dir.Read("ESTIMATE.IDX");
  idx[3209 + 5] = 9;  // an index entry pointing past the data file
  dir.Write("ESTIMATE.IDX", idx);
  ASSERT_EQ(mkdir("kept", 0755), 0);
  for (const char* folder : {"nightly/deep/BACKUP", "kept/BACKUP"}) {
    BinaryRun run = Run({"backup", folder});
    EXPECT_EQ(run.exitCode, 1) << folder;
    EXPECT_NE(run.err.find("not consistent"), std::string::npos) << run.err;
  }
  EXPECT_FALSE(fs::exists("nightly"));
  EXPECT_TRUE(fs::is_directory("kept"));
  EXPECT_TRUE(fs::is_empty("kept"));
}

// A change made whose report cannot be written to standard output (a full
// disk, standard output closed) is said on standard error, with exit
// status 4: never 1, which says nothing changed and may be tried again.
TEST_F(OutsideTest, AChangeMadeWhoseReportCannotBeWrittenSaysSoWithStatus4) {
  SeedThree();
  ASSERT_EQ(Run({"export", "--what=ratecard", "card.csv"}).exitCode, 0);
  const BinaryRun backup = Run({"backup", "bk"});
  ASSERT_EQ(backup.exitCode, 0) << backup.err;
  const std::string backupFolder = backup.out.substr(backup.out.rfind(' ') + 1, backup.out.size() - backup.out.rfind(' ') - 2);
  struct Stdout {
    const char* redirect;
    const char* why;
  };
  const Stdout outs[] = {{">/dev/full", "No space left on device"}, {">&-", "Bad file descriptor"}};
  struct Case {
    std::vector<std::string> args;
    std::string report;  // how the report starts
  };
  int copies = 0;
  for (const Stdout& out : outs) {
    const Case cases[] = {
        {{"restore", backupFolder}, "restored 3 estimates from "},
        {{"copy", "BRAVO", "COPY " + std::to_string(++copies)}, "copied 'BRAVO' to 'COPY "},
        {{"backup", "bk"}, "backed up 4 estimates to " + Here() + "/bk/cinquote-"},
        {{"import", "--what=ratecard", "card.csv"}, "imported the rate card: "},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.args[0] + " " + out.redirect);
      std::vector<std::string> words = {"sh", "-c", std::string("exec \"$@\" ") + out.redirect, "sh", CINQUOTE_BINARY,
                                        "-C", dir.path()};
      words.insert(words.end(), c.args.begin(), c.args.end());
      const BinaryRun run = testsupport::RunOther(words);
      EXPECT_EQ(run.exitCode, 4);
      const std::string said = "cinquote: Cannot write to standard output: " + std::string(out.why) +
                               "; this was done all the same:\ncinquote: " + c.report;
      EXPECT_EQ(run.err.substr(0, said.size()), said) << run.err;
    }
  }
  const std::vector<std::string> names = FiledNames();
  EXPECT_EQ(names.size(), 4u);
  EXPECT_NE(std::find(names.begin(), names.end(), "COPY 2"), names.end()) << "the last copy filed";
  EXPECT_EQ(std::distance(fs::directory_iterator("bk"), fs::directory_iterator{}), 3) << "each backup made";
}

// A reader beside the screens copies the data set into the temporary folder:
// a TMPDIR that names no folder is said, with exit 1, never an abort; an
// empty TMPDIR stands for /tmp, as mktemp(1) takes it.
TEST_F(OutsideTest, AReaderBesideTheScreensSaysWhenTmpdirIsNoFolder) {
  SeedThree();
  dir.Write("plain", "a file");
  const int screens = open("ESTIMATE.DAT", O_RDWR);  // the data set held as the screens hold it
  ASSERT_GE(screens, 0);
  ASSERT_EQ(flock(screens, LOCK_EX | LOCK_NB), 0);
  struct Case {
    std::string tmpdir;
    std::string why;  // "" for done
  };
  const Case cases[] = {{dir.File("missing"), "No such file or directory"}, {dir.File("plain"), "Not a directory"},
                        {"", ""}};
  const std::vector<std::vector<std::string>> commands = {
      {"check"}, {"report"}, {"export"}, {"quote", "ACME SPRING CAMPAIGN"}};
  for (const Case& c : cases) {
    for (const std::vector<std::string>& command : commands) {
      std::vector<std::string> words = {"env", "TMPDIR=" + c.tmpdir, CINQUOTE_BINARY, "-C", dir.path()};
      words.insert(words.end(), command.begin(), command.end());
      BinaryRun run = testsupport::RunOther(words);
      SCOPED_TRACE("TMPDIR='" + c.tmpdir + "' " + command[0]);
      if (c.why.empty()) {
        EXPECT_EQ(run.exitCode, 0) << run.err;
        continue;
      }
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.err, "cinquote: Cannot make a folder for a copy of the data set in " + c.tmpdir +
                             " (the temporary folder, TMPDIR): " + c.why + ".\n");
      EXPECT_EQ(run.out, "");
    }
  }
  close(screens);
}

// Whatever escapes the program's own handling ends in the last handler of
// main: said, exit 1, nothing changed. Here operator new fails as when
// memory runs out, for the copy of a long name read from the command line.
TEST_F(OutsideTest, AnExceptionThatEscapesEverythingElseEndsInAMessageAndExit1) {
  SeedThree();
  const auto before = Files();
  // The preloaded allocator stands before the sanitizer's runtime.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string linkOrder = "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
  BinaryRun run = testsupport::RunOther({"env", std::string("LD_PRELOAD=") + FAILING_NEW_LIBRARY,
                                         "CINQUOTE_FAILING_NEW_BYTES=65536", linkOrder, CINQUOTE_BINARY, "-C",
                                         dir.path(), "copy", "BRAVO", std::string(100'000, 'N')});
  EXPECT_EQ(run.exitCode, 1) << "not ended by a signal";
  EXPECT_EQ(run.err, "cinquote: internal error: std::bad_alloc\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(Files(), before);
}

}  // namespace
}  // namespace filingtest
