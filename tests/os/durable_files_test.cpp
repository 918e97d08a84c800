// Files replaced and copied durably: the new bytes land whole under the
// target's name, never through a link planted as the temporary file, and a
// failure leaves the old file whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "os/files.h"
#include "test_files.h"

namespace {

TEST(FileReplace, ANewFileReplacesTheTargetAndALinkIsNeverWrittenThrough) {
  testsupport::TempDir dir;
  dir.Write("CQ-RATES.DAT", "old card\r\n");
  std::filesystem::create_directory("elsewhere");
  dir.Write("elsewhere/TARGET", "precious\n");
  ASSERT_EQ(symlink("elsewhere/TARGET", "CQ-RATES.TMP"), 0);

  EXPECT_EQ(os::ReplaceFile("CQ-RATES.DAT", "CQ-RATES.TMP", "new card\r\n"), 0);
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
  EXPECT_EQ(os::ReplaceFile("CQ-RATES.DAT", "missing/CQ-RATES.TMP", "new card\r\n"), ENOENT);
  std::filesystem::create_directory("CQ-RATES.NEW");  // a rename over a folder fails
  EXPECT_NE(os::ReplaceFile("CQ-RATES.NEW", "CQ-RATES.TMP", "new card\r\n"), 0);
  EXPECT_FALSE(dir.Exists("CQ-RATES.TMP"));
  EXPECT_EQ(dir.Read("CQ-RATES.DAT"), "old card\r\n");
}

TEST(Files, ReplaceLeavesTheOldFileWholeWhenItFails) {
  testsupport::TempDir dir;
  dir.Write("CARD", "old");
  EXPECT_EQ(os::ReplaceFile("CARD", "CARD.TMP", "new"), 0);
  EXPECT_EQ(dir.Read("CARD"), "new");
  EXPECT_FALSE(dir.Exists("CARD.TMP"));

  // The target cannot be renamed over: a folder of that name.
  ASSERT_EQ(mkdir("FOLDER", 0755), 0);
  EXPECT_NE(os::ReplaceFile("FOLDER", "FOLDER.TMP", "new"), 0);
  EXPECT_FALSE(dir.Exists("FOLDER.TMP"));
  EXPECT_EQ(os::ReplaceFile("CARD", "missing/CARD.TMP", "newer"), ENOENT);
  EXPECT_EQ(dir.Read("CARD"), "new");
}

TEST(Files, CopyMakesANewFileOnly) {
  testsupport::TempDir dir;
  std::string big(300000, 'x');
  big[123456] = 'y';
  dir.Write("A", big);
  EXPECT_EQ(os::CopyFileFlushed("A", "B"), 0);
  EXPECT_EQ(dir.Read("B"), big);
  EXPECT_EQ(os::CopyFileFlushed("A", "B"), EEXIST);
  EXPECT_EQ(os::CopyFileFlushed("MISSING", "C"), ENOENT);
  EXPECT_FALSE(dir.Exists("C"));
  std::string read;
  EXPECT_EQ(os::ReadWholeFile("B", read), 0);
  EXPECT_EQ(read, big);
  EXPECT_EQ(os::FlushFolder("."), 0);
  EXPECT_EQ(os::FlushFolder("MISSING"), ENOENT);
}

// An output named by the user replaces only a regular file; it is written
// straight into a FIFO; a link, a device or a folder is left as it is.
TEST(Files, AnOutputReplacesOnlyARegularFile) {
  testsupport::TempDir dir;
  dir.Write("OLD.csv", "old");
  dir.Write("TARGET", "precious");
  ASSERT_EQ(symlink("TARGET", "LINK.csv"), 0);
  ASSERT_EQ(mkdir("FOLDER", 0755), 0);
  ASSERT_EQ(mkfifo("PIPE", 0600), 0);

  EXPECT_EQ(os::WriteOutputFile("NEW.csv", "new"), "");
  EXPECT_EQ(dir.Read("NEW.csv"), "new");
  EXPECT_EQ(os::WriteOutputFile("OLD.csv", "newer"), "");
  EXPECT_EQ(dir.Read("OLD.csv"), "newer");

  struct Case {
    const char* path;
    const char* refusal;
  };
  for (const Case& c : {Case{"LINK.csv", "it is a symbolic link"}, Case{"FOLDER", "it is a folder"},
                        Case{"/dev/full", "it is a device"}}) {
    std::string why = os::WriteOutputFile(c.path, "bytes");
    EXPECT_EQ(why.rfind(c.refusal, 0), 0u) << c.path << ": " << why;
  }
  struct stat info;
  ASSERT_EQ(lstat("LINK.csv", &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(dir.Read("TARGET"), "precious");
  ASSERT_EQ(stat("/dev/full", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_FALSE(dir.Exists("LINK.csv.tmp"));

  std::string read;
  std::thread reader([&] { os::ReadWholeFile("PIPE", read); });
  EXPECT_EQ(os::WriteOutputFile("PIPE", "through the pipe"), "");
  reader.join();
  EXPECT_EQ(read, "through the pipe");
  ASSERT_EQ(lstat("PIPE", &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// Two runs writing one output at once (two exports to one file) each put
// their own bytes in place whole, or say they could not: neither puts the
// other's half-written file in place as its own, and nothing is left beside
// the file afterwards.
TEST(Files, TwoOutputsToOnePathNeverTakeEachOthersBytes) {
  testsupport::TempDir dir;
  dir.Write("report.csv", "old");
  os::Output first, second;
  ASSERT_EQ(os::OpenOutput("report.csv", first), "");
  ASSERT_EQ(os::WriteOutput(first, "first, whole"), 0);
  ASSERT_EQ(os::OpenOutput("report.csv", second), "");
  ASSERT_EQ(os::WriteOutput(second, "second, half"), 0);

  EXPECT_EQ(os::FinishOutput(first), "");
  EXPECT_EQ(dir.Read("report.csv"), "first, whole");
  ASSERT_EQ(os::WriteOutput(second, " and the rest"), 0);
  EXPECT_EQ(os::FinishOutput(second), "");
  EXPECT_EQ(dir.Read("report.csv"), "second, half and the rest");

  os::Output abandoned;
  ASSERT_EQ(os::OpenOutput("report.csv", abandoned), "");
  ASSERT_EQ(os::WriteOutput(abandoned, "never"), 0);
  os::AbandonOutput(abandoned);
  EXPECT_EQ(dir.Read("report.csv"), "second, half and the rest");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"report.csv"});
}

// A run killed between naming its new file beside the output and renaming
// it over the output leaves PATH.PID-N.tmp: the next output to that path
// removes those of runs that are no more, and leaves alone those of a run
// that lives, and every other name.
TEST(Files, AnOutputRemovesWhatKilledRunsLeftBesideIt) {
  testsupport::TempDir dir;
  const pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string dead = std::to_string(gone), alive = std::to_string(getpid());
  const std::vector<std::string> leftovers = {"report.csv." + dead + "-0.tmp", "report.csv." + dead + "-12.tmp"};
  const std::vector<std::string> kept = {"report.csv." + alive + "-0.tmp", "report.csv." + dead + "-x.tmp",
                                         "report.csv." + dead + ".tmp",     "other.csv." + dead + "-0.tmp",
                                         "report.csv." + dead + "-0.tmp.1"};
  for (const std::string& name : leftovers) dir.Write(name, "cut");
  for (const std::string& name : kept) dir.Write(name, "kept");
  for (bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "written as it goes" : "written whole");
    if (streamed) {
      for (const std::string& name : leftovers) dir.Write(name, "cut");
      os::Output out;
      ASSERT_EQ(os::OpenOutput("report.csv", out), "");
      ASSERT_EQ(os::WriteOutput(out, "new"), 0);
      ASSERT_EQ(os::FinishOutput(out), "");
    } else {
      ASSERT_EQ(os::WriteOutputFile("report.csv", "new"), "");
    }
    EXPECT_EQ(dir.Read("report.csv"), "new");
    for (const std::string& name : leftovers) EXPECT_FALSE(std::filesystem::exists(name)) << name;
    for (const std::string& name : kept) EXPECT_TRUE(std::filesystem::exists(name)) << name;
  }
}

// An input named by the user is read only from a regular file and only up
// to its bound: a device that never ends, a FIFO without a writer (which
// would block for ever) and a folder are refused at once.
TEST(Files, AnInputIsARegularFileWithinItsBound) {
  testsupport::TempDir dir;
  dir.Write("card.csv", "abc");
  dir.Write("exact.csv", std::string(100, 'x'));
  dir.Write("long.csv", std::string(101, 'x'));
  ASSERT_EQ(symlink("card.csv", "LINK.csv"), 0);
  ASSERT_EQ(mkfifo("PIPE", 0600), 0);
  ASSERT_EQ(mkdir("FOLDER", 0755), 0);
  struct Case {
    const char* path;
    std::string why, bytes;
  };
  const Case cases[] = {
      {"card.csv", "", "abc"},
      {"LINK.csv", "", "abc"},  // reading through a link changes nothing
      {"exact.csv", "", std::string(100, 'x')},
      {"long.csv", "it is longer than 100 bytes", ""},
      {"/dev/zero", "it is a device, not a regular file", ""},
      {"PIPE", "it is a FIFO, not a regular file", ""},
      {"FOLDER", "it is a folder, not a regular file", ""},
      {"MISSING", "No such file or directory", ""},
  };
  for (const Case& c : cases) {
    std::string bytes = "stale";
    EXPECT_EQ(os::ReadInputFile(c.path, 100, bytes), c.why) << c.path;
    EXPECT_EQ(bytes, c.bytes) << c.path;
  }
}

}  // namespace
