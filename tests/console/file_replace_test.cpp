// The durable replace of a file: the new bytes land whole under the target's
// name and never through a link planted as the temporary file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "console/files.h"
#include "program_runner.h"

namespace {

TEST(FileReplace, ANewFileReplacesTheTargetAndALinkIsNeverWrittenThrough) {
  testsupport::TempDir dir;
  dir.Write("CQ-RATES.DAT", "old card\r\n");
  std::filesystem::create_directory("elsewhere");
  dir.Write("elsewhere/TARGET", "precious\n");
  ASSERT_EQ(symlink("elsewhere/TARGET", "CQ-RATES.TMP"), 0);

  EXPECT_EQ(console::ReplaceFile("CQ-RATES.DAT", "CQ-RATES.TMP", "new card\r\n"), 0);
  EXPECT_EQ(dir.Read("CQ-RATES.DAT"), "new card\r\n");
  struct stat st {};
  ASSERT_EQ(lstat("CQ-RATES.DAT", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_FALSE(dir.Exists("CQ-RATES.TMP"));
  EXPECT_EQ(dir.Read("elsewhere/TARGET"), "precious\n");
}

TEST(FileReplace, AFailureLeavesTheTargetAsItWas) {
  testsupport::TempDir dir;
  dir.Write("CQ-RATES.DAT", "old card\r\n");
  EXPECT_EQ(console::ReplaceFile("CQ-RATES.DAT", "missing/CQ-RATES.TMP", "new card\r\n"), ENOENT);
  std::filesystem::create_directory("CQ-RATES.NEW");  // a rename over a folder fails
  EXPECT_NE(console::ReplaceFile("CQ-RATES.NEW", "CQ-RATES.TMP", "new card\r\n"), 0);
  EXPECT_FALSE(dir.Exists("CQ-RATES.TMP"));
  EXPECT_EQ(dir.Read("CQ-RATES.DAT"), "old card\r\n");
}

}  // namespace
