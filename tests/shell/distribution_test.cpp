// What ships beside the program: the man page renders without a warning,
// and an install puts the program and the page where a system finds them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "binary_run.h"
#include "test_files.h"

namespace {

// Runs a command line of fixed words (paths of the build) and gives what it
// wrote to the stream it was given, and its status.
int RunCapturing(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  return pclose(pipe);
}

TEST(Distribution, ManPageRendersWithoutAWarning) {
  std::string warnings, page;
  const std::string file = std::string(CINQUOTE_SOURCE_DIR) + "/cinquote.1";
  ASSERT_EQ(RunCapturing("groff -man -Tutf8 -ww '" + file + "' 2>&1 >/dev/null", warnings), 0) << warnings;
  EXPECT_EQ(warnings, "");
  ASSERT_EQ(RunCapturing("groff -man -Tutf8 -ww -P-cbou '" + file + "' 2>/dev/null", page), 0);
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "COMMANDS", "FILES", "ENVIRONMENT",
                              "EXIT STATUS", "EXAMPLES"})
    EXPECT_NE(page.find(std::string("\n") + section + "\n"), std::string::npos) << section;
  for (const char* word : {"ESTIMATE.DAT", "ESTIMATE.IDX", "CQ-RATES.DAT", "LPT1.PRN", "CQSTORE.ERR", "NO_COLOR",
                           "TERM", "CINQUOTE_PRINTER", "--printer=lp:Office_Laser", "crontab", "export --what=lines",
                           "--raw-text", "--reprice", "--group=N", "estimate_date_iso", "REPORTING BUGS", "COPYRIGHT",
                           "restore BACKUP_DIR", "ESTIMATE.WAL.N"})
    EXPECT_NE(page.find(word), std::string::npos) << word;
  // A command's heading stands whole on its own line, its text below it.
  for (const char* heading : {"export [--what=WHAT] [--raw-text] [FILE]\n", "report [OPTIONS]\n",
                              "copy [--reprice [--group=N]] SOURCE NEW\n", "import --what=ratecard FILE\n"})
    EXPECT_NE(page.find(std::string("\n       ") + heading + "              "), std::string::npos) << heading;
}

// mandoc's checker, stricter than groff: no warning at all (a date it can
// read, no empty blocks, no unknown escapes).
TEST(Distribution, ManPagePassesMandocLint) {
  std::string output;
  if (RunCapturing("command -v mandoc >/dev/null", output) != 0) GTEST_SKIP() << "needs mandoc";
  const std::string file = std::string(CINQUOTE_SOURCE_DIR) + "/cinquote.1";
  EXPECT_EQ(RunCapturing("mandoc -Tlint '" + file + "' 2>&1", output), 0) << output;
  EXPECT_EQ(output, "");
}

// What the README and the man page say of the crash log and of a backup is
// what the program does: the log 16 MiB and written out in full, a backup
// without one; and X on the Rate Selection Menu ends the program.
TEST(Distribution, TheReadmeAndManPageTellWhatTheProgramDoes) {
  testsupport::TempDir dir;
  dir.Write("ESTIMATE.DAT", "");  // a first start cut short: repair makes the data set, and its log
  const testsupport::BinaryRun repair = testsupport::RunBinary({"-C", dir.path(), "repair"});
  ASSERT_EQ(repair.exitCode, 0) << repair.err;
  struct stat log {};
  ASSERT_EQ(::stat(dir.File("ESTIMATE.WAL").c_str(), &log), 0);
  EXPECT_EQ(log.st_size, 16 * 1024 * 1024);
  EXPECT_GE(static_cast<int64_t>(log.st_blocks) * 512, log.st_size) << "every block written, none a hole";
  const testsupport::BinaryRun backup = testsupport::RunBinary({"-C", dir.path(), "backup"});
  ASSERT_EQ(backup.exitCode, 0) << backup.err;
  const std::filesystem::path made = *std::filesystem::directory_iterator(dir.File("BACKUP"));
  EXPECT_TRUE(std::filesystem::exists(made / "ESTIMATE.DAT"));
  EXPECT_FALSE(std::filesystem::exists(made / "ESTIMATE.WAL"));

  std::string readme, page;
  ASSERT_EQ(RunCapturing("cat '" + std::string(CINQUOTE_SOURCE_DIR) + "/README.md'", readme), 0);
  // One long line a paragraph, so that no phrase is broken or hyphenated.
  ASSERT_EQ(RunCapturing("groff -man -Tutf8 -rLL=2000n -P-cbou '" + std::string(CINQUOTE_SOURCE_DIR) +
                             "/cinquote.1' 2>/dev/null | tr -s ' \\n' '  '",
                         page),
            0);
  for (const std::string& said : {std::string("the crash log, 16 MiB, written out in full"),
                                  std::string("A backup carries no crash log"),
                                  std::string("on the Rate Selection Menu, where an estimate"),
                                  std::string("`X` ends the program")})
    EXPECT_NE(readme.find(said), std::string::npos) << said;
  for (const char* said : {"It is 16 MiB, written out in full", "it is closed cleanly and carries no ESTIMATE.WAL",
                           "on the Rate Selection Menu, where an estimate being entered or revised takes its rate "
                           "group, X ends the program"})
    EXPECT_NE(page.find(said), std::string::npos) << said;
}

TEST(Distribution, InstallPutsTheProgramAndItsManPageUnderThePrefix) {
  testsupport::TempDir prefix;
  std::string output;
  ASSERT_EQ(RunCapturing("'" + std::string(CINQUOTE_CMAKE) + "' --install '" + CINQUOTE_BUILD_DIR + "' --prefix '" +
                             prefix.path() + "' 2>&1",
                         output),
            0)
      << output;
  EXPECT_TRUE(std::filesystem::exists(prefix.File("share/man/man1/cinquote.1")));
  std::string page;
  ASSERT_EQ(RunCapturing("cat '" + std::string(CINQUOTE_SOURCE_DIR) + "/cinquote.1'", page), 0);
  EXPECT_EQ(prefix.Read("share/man/man1/cinquote.1"), page);
  ASSERT_EQ(RunCapturing("'" + prefix.File("bin/cinquote") + "' --version", output), 0);
  EXPECT_EQ(output.rfind("Cinquote 4.0\n", 0), 0u) << output;
}

}  // namespace
