// What ships beside the program: the man page renders without a warning,
// and an install puts the program and the page where a system finds them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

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
