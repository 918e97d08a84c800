// The built program in a real terminal: an estimate entered and saved in one
// run is found and viewed in the next; a save that meets the file-size limit
// ends in the store's fatal stop.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "estimate_fixture.h"
#include "terminal_steps.h"
#include "filed_estimates.h"
#include "test_files.h"
#include "tmux_session.h"

namespace {

using termtest::AtField;
using termtest::TmuxSession;

long long FileSize(const char* name) {
  struct stat st;
  return stat(name, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

TEST(FilingTerminal, EstimateSavedInOneRunIsFoundAndViewedInTheNext) {
  testsupport::TempDir dir;
  fixture::WriteRateCard();
  {
    TmuxSession tmux(dir.path(), termtest::RecordedRun(CINQUOTE_BINARY));
    ASSERT_TRUE(tmux.started()) << tmux.error();
    ASSERT_NO_FATAL_FAILURE(termtest::BeginEstimate(tmux, "terminal job"));
    ASSERT_NO_FATAL_FAILURE(termtest::EnterClientData(tmux, "terminal client", "mary jones"));
    ASSERT_NO_FATAL_FAILURE(termtest::PriceUpToSave(tmux));
    tmux.Type("y");
    ASSERT_TRUE(tmux.WaitFor("Estimate saved.")) << tmux.Screen();
    ASSERT_TRUE(tmux.WaitFor("Choice?")) << tmux.Screen();
    tmux.Type("x");
    ASSERT_NO_FATAL_FAILURE(termtest::ExpectOrderlyEnd(tmux, dir.path()));
  }
  std::remove("exit.txt");
  {
    TmuxSession tmux(dir.path(), termtest::RecordedRun(CINQUOTE_BINARY));
    ASSERT_TRUE(tmux.started()) << tmux.error();
    ASSERT_TRUE(tmux.WaitFor("Choice?")) << tmux.Screen();
    tmux.Type("v");
    AtField(tmux, "Find A Filed Estimate", 1, 12);
    tmux.Type("Terminal Job");
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitForRow(1, "View Estimate")) << tmux.Screen();
    EXPECT_EQ(tmux.Row(6), "        Client Name:  Terminal Client");
    EXPECT_EQ(tmux.Row(18), "   This Estimate By:  Mary Jones");
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitForRow(1, "Personnel")) << tmux.Screen();
    EXPECT_EQ(tmux.Row(5),
              "    Producer                  1001.00 x  3     x  2     =          6006.00");
    for (const char* title : {"Tape", "Production", "Duplication", "Remote", "Post Production",
                              "Miscellaneous Estimate", "Summarized Estimate"}) {
      tmux.Press("Enter");
      ASSERT_TRUE(tmux.WaitForRow(1, title)) << tmux.Screen();
    }
    EXPECT_NE(tmux.Row(10).find("Personnel....................$   6006.00"), std::string::npos) << tmux.Screen();
    tmux.Press("Enter");
    ASSERT_TRUE(tmux.WaitFor("View Estimates Menu")) << tmux.Screen();
    tmux.Type("x");
    ASSERT_TRUE(tmux.WaitFor("Choice?")) << tmux.Screen();
    tmux.Type("x");
    ASSERT_NO_FATAL_FAILURE(termtest::ExpectOrderlyEnd(tmux, dir.path()));
  }
}

// The office's settings reach the screens of the built program: dates asked
// and read day first (2/8/27 files 2 August), its sign where the design
// shows $; what is filed is the date's text as ever.
TEST(FilingTerminal, TheOfficesDateOrderAndSignReachTheScreens) {
  testsupport::TempDir dir;
  fixture::WriteRateCard();
  dir.Write("CQ-SETTINGS.TXT", "dates: dd/mm/yy\ncurrency: \xC2\xA3\n");
  TmuxSession tmux(dir.path(), termtest::RecordedRun(CINQUOTE_BINARY));
  ASSERT_TRUE(tmux.started()) << tmux.error();
  ASSERT_NO_FATAL_FAILURE(termtest::BeginEstimate(tmux, "office job"));
  ASSERT_NO_FATAL_FAILURE(termtest::EnterClientData(tmux, "office client", "ann", {"dd/mm/yy", "2/8/27", "13/8/27"}));
  ASSERT_NO_FATAL_FAILURE(termtest::PriceUpToSummary(tmux));
  EXPECT_NE(tmux.Row(10).find("Personnel....................\u00a3   6006.00"), std::string::npos) << tmux.Screen();
  tmux.Press("Enter");
  ASSERT_TRUE(tmux.WaitFor("Save this estimate [Y/N]?")) << tmux.Screen();
  tmux.Type("y");
  ASSERT_TRUE(tmux.WaitFor("Estimate saved.")) << tmux.Screen();
  ASSERT_TRUE(tmux.WaitFor("Choice?")) << tmux.Screen();
  tmux.Type("x");
  ASSERT_NO_FATAL_FAILURE(termtest::ExpectOrderlyEnd(tmux, dir.path()));
  const testsupport::FiledEstimates filed = testsupport::ReadFiledEstimates();
  ASSERT_EQ(filed.problem, "");
  ASSERT_EQ(filed.estimates.size(), 1u);
  EXPECT_EQ(filed.estimates[0].StartDate.str(), "Mon., Aug.  2, 2027");
  EXPECT_EQ(filed.estimates[0].CompletionDate.str(), "Fri., Aug. 13, 2027");
}

// A file-size limit that the empty data set fits under but a record more
// does not: the write fails (instead of SIGXFSZ killing the program in the
// middle of it) and the store stops the program in order.
TEST(FilingTerminal, ASaveBeyondTheFileSizeLimitEndsInTheStoresWriteError) {
  testsupport::TempDir dir;
  fixture::WriteRateCard();
  // 8 blocks of 512 bytes: 4096, just above the empty ESTIMATE.DAT (4092).
  TmuxSession tmux(dir.path(), "ulimit -f 8; " + termtest::RecordedRun(CINQUOTE_BINARY));
  ASSERT_TRUE(tmux.started()) << tmux.error();
  // No log can be made under the limit: said once, at the start.
  ASSERT_TRUE(tmux.WaitFor("ESTIMATE.WAL cannot be made here (File too large): each change costs three")) << tmux.Screen();
  EXPECT_TRUE(tmux.WaitFor("flushes, and every start checks the whole data set.")) << tmux.Screen();
  tmux.Press("Enter");
  ASSERT_NO_FATAL_FAILURE(termtest::BeginEstimate(tmux, "limited job"));
  ASSERT_NO_FATAL_FAILURE(termtest::EnterClientData(tmux, "limited client", "mary jones"));
  ASSERT_NO_FATAL_FAILURE(termtest::PriceUpToSave(tmux));
  ASSERT_EQ(FileSize("ESTIMATE.DAT"), 4092);
  tmux.Type("y");

  ASSERT_TRUE(tmux.WaitFor("101: Disk write error")) << tmux.Screen();
  EXPECT_TRUE(tmux.WaitFor("See CQSTORE.ERR for more information")) << tmux.Screen();
  EXPECT_TRUE(tmux.WaitFor("Record Store Error")) << tmux.Screen();
  tmux.Press("Enter");
  termtest::RunResult end = termtest::WaitForEnd(dir.path());
  ASSERT_TRUE(end.ended) << tmux.Screen();
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_TRUE(end.CookedMode()) << end.stty;
  EXPECT_EQ(end.stderrText, "Record Store Error 101: Disk write error\n");
  EXPECT_NE(dir.Read("CQSTORE.ERR").find("\r\nError 101: Disk write error\r\n"), std::string::npos)
      << dir.Read("CQSTORE.ERR");
  // The estimate is not filed, and nothing is left half-written.
  testsupport::FiledEstimates filed = testsupport::ReadFiledEstimates();
  EXPECT_EQ(filed.problem, "");
  EXPECT_TRUE(filed.keys.empty());
}

}  // namespace
