// Signals while the built program runs in a real terminal: SIGHUP, SIGTERM
// and SIGINT end it in order wherever they come, a save (and its wait for a
// command copying the data set) included, and leave
// a data set the checker passes; SIGTSTP stops it with the terminal handed
// back, and SIGCONT brings its screen back whole.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "estimate_fixture.h"
#include "terminal_steps.h"
#include "filed_estimates.h"
#include "os/files.h"
#include "test_files.h"
#include "tmux_session.h"

namespace {

using namespace std::chrono_literals;
using termtest::TmuxSession;

long long FileSize(const char* name) {
  struct stat st;
  return stat(name, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

class EndSignal : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { fixture::WriteRateCard(); }
  testsupport::TempDir dir;
};

TEST_P(EndSignal, InTheMiddleOfAnEntryEndsInOrderWithNothingFiled) {
  TmuxSession tmux(dir.path(), termtest::RecordedRun(CINQUOTE_BINARY), TmuxSession::RecordingOutput{});
  ASSERT_TRUE(tmux.started()) << tmux.error();
  ASSERT_NO_FATAL_FAILURE(termtest::BeginEstimate(tmux, "signalled job"));
  tmux.Type("half a cli");
  ASSERT_TRUE(tmux.WaitForRow(6, "half a cli")) << tmux.Screen();

  ASSERT_TRUE(tmux.Signal("cinquote", GetParam()));
  ASSERT_NO_FATAL_FAILURE(termtest::ExpectOrderlyEnd(tmux, dir.path()));
  testsupport::FiledEstimates filed = testsupport::ReadFiledEstimates();
  EXPECT_EQ(filed.problem, "");
  EXPECT_TRUE(filed.keys.empty());
}

// Every flush of the files made slow (strace delays each fsync and
// fdatasync), so that the signal comes while the save is still writing: the
// save goes on to its end, and the program ends after it.
TEST_P(EndSignal, InTheMiddleOfASaveLetsTheSaveFinishThenEndsInOrder) {
  std::string slowFlushes =
      "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "  // LeakSanitizer cannot run under ptrace
      "strace -f -qq --seccomp-bpf -o /dev/null -e trace=fsync,fdatasync "
      "-e inject=fsync,fdatasync:delay_enter=500000 " +
      termtest::ShellQuote(CINQUOTE_BINARY);
  TmuxSession tmux(dir.path(), termtest::RecordedCommand(slowFlushes), TmuxSession::RecordingOutput{});
  ASSERT_TRUE(tmux.started()) << tmux.error();
  ASSERT_NO_FATAL_FAILURE(termtest::BeginEstimate(tmux, "signalled job"));
  ASSERT_NO_FATAL_FAILURE(termtest::EnterClientData(tmux, "signalled client", "mary jones"));
  ASSERT_NO_FATAL_FAILURE(termtest::PriceUpToSave(tmux));
  long long before = FileSize("ESTIMATE.DAT");
  pid_t program = tmux.FindProcess("cinquote");
  ASSERT_GT(program, 0);

  tmux.Type("y");
  // The record is written: the save is under way, its flushes still to come.
  ASSERT_TRUE(termtest::WaitUntil([&] { return FileSize("ESTIMATE.DAT") > before; }, 20s));
  ASSERT_EQ(kill(program, GetParam()), 0);
  ASSERT_NO_FATAL_FAILURE(termtest::ExpectOrderlyEnd(tmux, dir.path()));
  testsupport::FiledEstimates filed = testsupport::ReadFiledEstimates();
  EXPECT_EQ(filed.problem, "");
  EXPECT_EQ(filed.keys, std::vector<std::string>{"SIGNALLED JOB"});
}

// A save beside a command that copies the data set waits for it, saying so
// where the save's answer comes; SIGTERM ends the program in order in the
// middle of that wait, at once, with nothing filed and the data set whole.
TEST_P(EndSignal, WhileASaveWaitsForACopyEndsInOrderAtOnce) {
  TmuxSession tmux(dir.path(), termtest::RecordedRun(CINQUOTE_BINARY), TmuxSession::RecordingOutput{});
  ASSERT_TRUE(tmux.started()) << tmux.error();
  ASSERT_NO_FATAL_FAILURE(termtest::BeginEstimate(tmux, "waiting job"));
  ASSERT_NO_FATAL_FAILURE(termtest::EnterClientData(tmux, "waiting client", "mary jones"));
  ASSERT_NO_FATAL_FAILURE(termtest::PriceUpToSave(tmux));
  pid_t program = tmux.FindProcess("cinquote");
  ASSERT_GT(program, 0);
  // A command copying the data set holds its change lock shared.
  const int copying = open("ESTIMATE.DAT", O_RDONLY);
  ASSERT_EQ(os::LockChanges(copying, os::ChangeLock::Shared), 0);

  tmux.Type("y");
  ASSERT_TRUE(tmux.WaitForRow(13, "Waiting up to 60 seconds for a command that reads the data set...")) << tmux.Screen();
  ASSERT_EQ(kill(program, GetParam()), 0);
  ASSERT_NO_FATAL_FAILURE(termtest::ExpectOrderlyEnd(tmux, dir.path()));
  close(copying);
  testsupport::FiledEstimates filed = testsupport::ReadFiledEstimates();
  EXPECT_EQ(filed.problem, "");
  EXPECT_TRUE(filed.keys.empty());
}

INSTANTIATE_TEST_SUITE_P(HangupTerminateInterrupt, EndSignal, ::testing::Values(SIGHUP, SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return std::string(param.param == SIGHUP    ? "SIGHUP"
                                              : param.param == SIGTERM ? "SIGTERM"
                                                                       : "SIGINT");
                         });

// SIGTSTP as a shell's job control sees it (the program runs as a foreground
// job of its own): the program hands the terminal back and stops; SIGCONT
// takes the terminal again and repaints every cell; typing goes on.
TEST(StopSignal, StopsWithTheTerminalHandedBackAndComesBackWhole) {
  testsupport::TempDir dir;
  fixture::WriteRateCard();
  TmuxSession tmux(dir.path(),
                   termtest::RecordedCommand(termtest::ShellQuote(FOREGROUND_JOB) + " " +
                                             termtest::ShellQuote(CINQUOTE_BINARY)),
                   TmuxSession::RecordingOutput{});
  ASSERT_TRUE(tmux.started()) << tmux.error();
  ASSERT_NO_FATAL_FAILURE(termtest::BeginEstimate(tmux, "stopped job"));
  tmux.Type("half a cli");
  ASSERT_TRUE(tmux.WaitForRow(6, "half a cli")) << tmux.Screen();
  auto cells = tmux.SteadyCells();
  TmuxSession::Cursor cursor = tmux.CursorState();
  std::string device = tmux.TerminalDevice();
  ASSERT_FALSE(device.empty());
  ASSERT_FALSE(termtest::IsCookedMode(termtest::TerminalModes(device)));
  pid_t program = tmux.FindProcess("cinquote");
  ASSERT_GT(program, 0);

  ASSERT_EQ(kill(program, SIGTSTP), 0);
  ASSERT_TRUE(termtest::WaitUntil([&] { return termtest::ProcessState(program) == 'T'; })) << tmux.Screen();
  // Handed back: cooked mode, the normal screen (no alternate screen), the
  // terminal's own cursor style.
  EXPECT_TRUE(termtest::IsCookedMode(termtest::TerminalModes(device))) << termtest::TerminalModes(device);
  EXPECT_TRUE(termtest::WaitUntil([&] { return !tmux.WaitFor("Client Data Entry", 0ms); })) << tmux.Screen();
  EXPECT_TRUE(termtest::WaitForLastCursorStyle(tmux, termtest::kTerminalsOwnCursor));

  ASSERT_EQ(kill(program, SIGCONT), 0);
  ASSERT_TRUE(tmux.WaitForRow(6, "half a cli")) << tmux.Screen();
  EXPECT_FALSE(termtest::IsCookedMode(termtest::TerminalModes(device)));
  EXPECT_TRUE(tmux.SteadyCells() == cells) << tmux.Screen();
  TmuxSession::Cursor back = tmux.CursorState();
  EXPECT_EQ(back.x, cursor.x);
  EXPECT_EQ(back.y, cursor.y);
  EXPECT_TRUE(termtest::WaitForLastCursorStyle(tmux, termtest::kUnderlineCursor));

  // Keys reach the program again, one by one.
  tmux.Type("ent");
  ASSERT_TRUE(tmux.WaitForRow(6, "half a client")) << tmux.Screen();
  ASSERT_EQ(kill(program, SIGTERM), 0);
  ASSERT_NO_FATAL_FAILURE(termtest::ExpectOrderlyEnd(tmux, dir.path()));
}

}  // namespace
