// The built program running its screens in a real terminal, on a folder
// given with -C, holds the data set: every command that would change it is
// turned away at once and leaves the files alone; the readers (check,
// export, backup) work beside it; and the screens wait for a reader.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "binary_run.h"
#include "estimate_fixture.h"
#include "os/files.h"
#include "test_files.h"
#include "tmux_session.h"

namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> FilesIn(const testsupport::TempDir& dir, const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir.File(folder)))
    files[entry.path().filename()] = dir.Read(folder + "/" + entry.path().filename().string());
  return files;
}

TEST(CommandsTerminal, TheRunningProgramHoldsItsDataSetAgainstEveryCommand) {
  testsupport::TempDir dir;
  fixture::WriteRateCard();
  ASSERT_EQ(mkdir("quotes", 0755), 0);
  fs::rename("CQ-RATES.DAT", "quotes/CQ-RATES.DAT");
  dir.Write("card.csv", "");
  // As RecordedRun, with -C on the data folder.
  const std::string command = termtest::ShellQuote(CINQUOTE_BINARY) +
                              " -C quotes 2>stderr.txt; code=$?; stty -a >stty.txt 2>&1;"
                              " echo EXIT=$code >exit.tmp; mv exit.tmp exit.txt";
  termtest::TmuxSession tmux(dir.path(), command);
  ASSERT_TRUE(tmux.started()) << tmux.error();
  ASSERT_TRUE(tmux.WaitFor("Choice?")) << tmux.Screen();
  const auto before = FilesIn(dir, "quotes");
  EXPECT_EQ(before.count("ESTIMATE.DAT"), 1u);

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"repair"}, {"import", "--what=ratecard", dir.File("card.csv")}, {"copy", "A", "B"}}) {
    std::vector<std::string> line = {"-C", dir.File("quotes")};
    line.insert(line.end(), args.begin(), args.end());
    testsupport::BinaryRun run = testsupport::RunBinary(line);
    EXPECT_EQ(run.exitCode, 3) << args[0];
    EXPECT_EQ(run.err, "cinquote: The estimate data set is in use by another copy of the program.\n") << args[0];
    EXPECT_EQ(run.out, "");
  }
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"check"}, {"export"}, {"backup", dir.File("saved")}}) {
    std::vector<std::string> line = {"-C", dir.File("quotes")};
    line.insert(line.end(), args.begin(), args.end());
    testsupport::BinaryRun run = testsupport::RunBinary(line);
    EXPECT_EQ(run.exitCode, 0) << args[0] << ": " << run.err;
    EXPECT_EQ(run.err, "") << args[0];
  }
  EXPECT_EQ(FilesIn(dir, "quotes"), before);

  tmux.Type("x");
  termtest::RunResult end = termtest::WaitForEnd(dir.path());
  ASSERT_TRUE(end.ended) << tmux.Screen();
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_EQ(end.stderrText, "");
  // Every file of the run is in the folder given.
  EXPECT_FALSE(dir.Exists("ESTIMATE.DAT"));
  EXPECT_FALSE(dir.Exists("ESTIMATE.IDX"));
  testsupport::BinaryRun check = testsupport::RunBinary({"-C", dir.File("quotes"), "check"});
  EXPECT_EQ(check.exitCode, 0);
  EXPECT_EQ(check.out, "consistent: 0 estimates\n");
}

// The screens' start that finds the data set held by a command that reads
// it waits for the command with a line under the title saying so, and goes
// on once it is done.
TEST(CommandsTerminal, TheScreensWaitUnderTheTitleForACommandThatReads) {
  testsupport::TempDir dir;
  fixture::WriteRateCard();
  // A first start's data file, held by a reader as a command holds it.
  dir.Write("ESTIMATE.DAT", "");
  // (Not inherited by tmux, which would hold it on.)
  const int reader = open("ESTIMATE.DAT", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(os::SetMark(reader, os::Mark::Reader), 0);
  ASSERT_EQ(flock(reader, LOCK_SH | LOCK_NB), 0);
  termtest::TmuxSession tmux(dir.path(), termtest::RecordedRun(CINQUOTE_BINARY));
  ASSERT_TRUE(tmux.started()) << tmux.error();
  ASSERT_TRUE(tmux.WaitFor("Waiting for a command that reads the estimate data set to end...")) << tmux.Screen();
  const std::vector<std::string> rows = tmux.Rows();
  ASSERT_GE(rows.size(), 4u);
  EXPECT_NE(rows[1].find("CINQUOTE  Version 4.0"), std::string::npos) << tmux.Screen();
  EXPECT_NE(rows[3].find("Waiting for a command"), std::string::npos) << tmux.Screen();
  close(reader);
  ASSERT_TRUE(tmux.WaitFor("Choice?")) << tmux.Screen();
  tmux.Type("x");
  termtest::RunResult end = termtest::WaitForEnd(dir.path());
  ASSERT_TRUE(end.ended) << tmux.Screen();
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_EQ(end.stderrText, "");
  EXPECT_EQ(testsupport::RunBinary({"-C", dir.path(), "check"}).out, "consistent: 0 estimates\n");
}

}  // namespace
