#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "console/screen.h"
#include "estimate/record.h"
#include "estimate_fixture.h"
#include "book/progress.h"
#include "filed_estimates.h"
#include "program_runner.h"
#include "store/store.h"
#include "store/store_hooks.h"

namespace {

using console::HeadlessBackend;
using console::Snapshot;
using testsupport::RunCinquote;
using testsupport::TempDir;

// The 80 cells of row y as text, counted from column 1; column c therefore stands at index c - 1
// of the result.
std::string RowOf(const console::Screen& s, int y) {
  std::string row;
  for (int x = 1; x <= 80; ++x) row += static_cast<char>(s.at(x, y).ch);
  return row;
}

// The first snapshot taken at exactly that time on the simulated clock, or null, which callers
// must check for. The pointer leads into the backend's own list.
const Snapshot* SnapshotAt(const HeadlessBackend& keys, int64_t ms) {
  for (const Snapshot& s : keys.Snapshots())
    if (s.atMs == ms) return &s;
  return nullptr;
}

// Checks the menu as it stands while it waits for a choice, cursor included. It has the shape of a
// check function, so tests can queue it directly as well as call it.
void ExpectMainMenu(const HeadlessBackend& s) {
  // The bar fills columns 2 to 79: 6 blocks, 64 characters of text and 8 blocks make the 78 cells
  // read.
  EXPECT_EQ(s.Text(2, 1, 78),
            std::string(6, '\xDB') + "    Cinquote     ***  Main Menu  ***        Version Number 4.0  " +
                std::string(8, '\xDB'))
      << s.Picture();
  EXPECT_EQ(s.AttrAt(9, 1), 0x1F);
  EXPECT_EQ(s.Text(29, 25, 22), "Press letter choice...");
  const char* entries[] = {" [C]reate an Estimate", " [V]iew an Estimate", " [M]odify an Estimate",
                           " [P]rint an Estimate",  " [D]elete an Estimate", " [U]tilities Menu",
                           " E[X]it This Program"};
  for (int i = 0; i < 7; ++i) {
    // Only the length of the entry is compared, so the blanks that fill the rest of the 21 cells
    // are not tested.
    EXPECT_EQ(s.Text(29, 10 + i, 21).substr(0, std::string(entries[i]).size()), entries[i]);
    EXPECT_EQ(s.AttrAt(30, 10 + i), 0x0F);
  }
  // 201 and 188 are the upper left and lower right corners of a double-line frame in the PC
  // character set. The menu's frame runs from (27, 9) to (52, 17), around the entries on rows 10
  // to 16.
  EXPECT_EQ(s.CharAt(27, 9), 201);
  EXPECT_EQ(s.CharAt(52, 17), 188);
  EXPECT_EQ(s.AttrAt(27, 9), 0x1F);
  EXPECT_EQ(s.CharAt(33, 19), 201);
  EXPECT_EQ(s.CharAt(45, 21), 188);
  EXPECT_EQ(s.Text(35, 20, 9), "Choice?  ");
  // The prompt takes 9 cells from column 35, so the cursor waits in the next one, 44.
  EXPECT_EQ(s.CursorX(), 44);
  EXPECT_EQ(s.CursorY(), 20);
  EXPECT_TRUE(s.CursorShown());
}

TEST(StartUp, TitleScreenThenMainMenuAfterSevenSeconds) {
  TempDir dir;
  HeadlessBackend keys;
  // The check runs at the first wait for a key, which shows that the title held the program for
  // seven seconds without asking for one.
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.ElapsedMs(), 7000);
    ExpectMainMenu(s);
  });
  keys.Type("X");
  ASSERT_EQ(RunCinquote(keys), 0);

  // The first two seconds pass without a wait, so only the snapshots can show the blank screen and
  // the title that follows it.
  const Snapshot* blank = SnapshotAt(keys, 0);
  ASSERT_NE(blank, nullptr);
  EXPECT_FALSE(blank->cursorVisible);
  EXPECT_EQ(RowOf(blank->screen, 2), std::string(80, ' '));
  const Snapshot* title = SnapshotAt(keys, 2000);
  ASSERT_NE(title, nullptr);
  // Index 28 is column 29, where a text of 21 characters starts when centred in 80 columns.
  EXPECT_EQ(RowOf(title->screen, 2).substr(28, 21), "CINQUOTE  Version 4.0");
  EXPECT_EQ(title->screen.at(29, 2).attr, 0x03);
}

// The system's files, each read taking a millisecond of the headless
// clock (a slow disk), and what row 4 showed whenever it changed.
class SlowDisk final : public store::FileLayer {
 public:
  // Keeps a reference to the backend, which must outlive this object.
  explicit SlowDisk(HeadlessBackend& backend) : backend_(backend) {}
  int Open(const char* name, int32_t& handle) override { return files_.Open(name, handle); }
  int OpenForReading(const char* name, int32_t& handle) override { return files_.OpenForReading(name, handle); }
  int Create(const char* name, int32_t& handle) override { return files_.Create(name, handle); }
  int CreateNew(const char* name, int32_t& handle) override { return files_.CreateNew(name, handle); }
  int Remove(const char* name) override { return files_.Remove(name); }
  int Position(int32_t handle, int64_t offset) override { return files_.Position(handle, offset); }
  int Read(int32_t handle, void* buffer, int32_t size, int32_t& transferred) override {
    // The clock moves before the read, so even a read that fails costs its millisecond. Only Read
    // and ReadMapped tick; the other calls pass straight through.
    Tick();
    return files_.Read(handle, buffer, size, transferred);
  }
  int ReadMapped(int32_t handle, int64_t offset, int32_t size, void* into) override {
    Tick();
    return files_.ReadMapped(handle, offset, size, into);
  }
  int Write(int32_t handle, const void* buffer, int32_t size, int32_t& transferred) override {
    return files_.Write(handle, buffer, size, transferred);
  }
  int Length(int32_t handle, int64_t& length) override { return files_.Length(handle, length); }
  int Flush(int32_t handle) override { return files_.Flush(handle); }
  int Close(int32_t handle) override { return files_.Close(handle); }
  int Rename(const char* from, const char* to) override { return files_.Rename(from, to); }
  int RenameNew(const char* from, const char* to) override { return files_.RenameNew(from, to); }
  int Identify(int32_t handle, store::FileIdentity& identity, bool settled) override {
    return files_.Identify(handle, identity, settled);
  }
  int LockChanges(int32_t handle, bool take) override { return files_.LockChanges(handle, take); }
  int SystemError() const override { return files_.SystemError(); }

  // Row 4 after a change, with the time and the title read at the same moment.
  struct Seen {
    int64_t atMs;
    std::string title, line;
  };
  std::vector<Seen> seen;

 private:
  void Tick() {
    // The time is advanced first and the row read after it, so whatever the program drew since the
    // last read is recorded at this read. Equal neighbours are dropped, while a line that returns
    // after another one is kept.
    backend_.Advance(1);
    std::string line = backend_.TrimmedRow(4);
    if (seen.empty() || seen.back().line != line)
      seen.push_back({backend_.ElapsedMs(), backend_.Row(2).substr(28, 21), line});
  }
  HeadlessBackend& backend_;
  // Taken from the system layer directly, not from the layer in use, which is this object itself
  // during the test.
  store::FileLayer& files_ = store::SystemFileLayer();
};

// After a kill the start checks the data set while the title stands: once
// it has taken about a second, a line under the title says how far it has
// come, and it goes when the check is done. A start after a clean close
// shows none (the title test above: the menu at 7 s).
TEST(StartUp, TheCheckAfterAKillSaysUnderTheTitleHowFarItHasCome) {
  TempDir dir;
  testsupport::FileStraight(2000, true);  // a kill leaves its last change in the log
  HeadlessBackend keys;
  SlowDisk disk(keys);
  store::SetFileLayer(&disk);
  keys.Check([](const HeadlessBackend& s) {
    ExpectMainMenu(s);
    EXPECT_EQ(s.TrimmedRow(4), "");  // the line gone once the check is done
  });
  keys.Type("X");
  const int exitCode = RunCinquote(keys);
  store::SetFileLayer(nullptr);
  ASSERT_EQ(exitCode, 0);

  // The check, then the play of the log into the files: each step's line
  // with its percentage, rising.
  const std::string steps[] = {"Checking the estimate data set ... ",
                               "Writing the changes from the log into the estimate data set ... "};
  std::vector<int> percents[2];
  for (const SlowDisk::Seen& seen : disk.seen) {
    if (seen.line.empty()) continue;
    SCOPED_TRACE(seen.line);
    EXPECT_GE(seen.atMs, 7000 + book::kProgressAfterMs);
    EXPECT_EQ(seen.title, "CINQUOTE  Version 4.0");
    const size_t left = seen.line.find_first_not_of(' ');
    EXPECT_EQ(left + 1, (80 - (seen.line.size() - left)) / 2);  // centred, as WriteCentred centres
    const int step = seen.line.find(steps[0]) == left ? 0 : 1;
    ASSERT_EQ(seen.line.find(steps[step]), left);
    EXPECT_TRUE(step == 1 || percents[1].empty());
    percents[step].push_back(std::stoi(seen.line.substr(left + steps[step].size())));
  }
  ASSERT_GE(percents[0].size(), 10u);
  for (const std::vector<int>& shown : percents) {
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    if (!shown.empty()) {
      EXPECT_LE(shown.back(), 100);
    }
  }
}

TEST(StartUp, XShowsTheClosingScreenAndRestoresTheStartAttribute) {
  TempDir dir;
  HeadlessBackend keys;
  keys.Type("x");
  EXPECT_EQ(RunCinquote(keys), 0);
  const Snapshot* closing = keys.LastSnapshotShowing("Thanks for choosing CINQUOTE!");
  ASSERT_NE(closing, nullptr);
  EXPECT_EQ(RowOf(closing->screen, 2).substr(24, 29), "Thanks for choosing CINQUOTE!");
  EXPECT_EQ(closing->screen.at(25, 2).attr, 0x83);  // blinking cyan
  EXPECT_FALSE(closing->cursorVisible);
  // The menu comes at 7000 ms, so the closing screen accounts for the other 7000.
  EXPECT_EQ(keys.ElapsedMs(), 14000);
  for (const console::Cell& c : keys.screen().cells) EXPECT_EQ(c, (console::Cell{' ', 0x07}));
  EXPECT_EQ(console::CurrentAttribute(), 0x07);
}

TEST(MainMenu, KeysOutsideTheMenuChangeNothing) {
  TempDir dir;
  HeadlessBackend keys;
  // Filled by the first check and compared by the second. Both hold it by reference, so it must
  // live until the run is over.
  console::Screen menu;
  keys.Check([&](const HeadlessBackend& s) { menu = s.screen(); });
  // Down is 0 + 80 ("P"), Shift+F5 is 0 + 88 ("X"): neither acts as a letter.
  keys.Type("q1 \r\x1b").Extended(80).Extended(88).Type("\x03");
  keys.Check([&](const HeadlessBackend& s) {
    EXPECT_EQ(s.screen().cells, menu.cells);
    EXPECT_EQ(s.Bells(), 0);
  });
  keys.Type("x");
  EXPECT_EQ(RunCinquote(keys), 0);
}

TEST(MainMenu, LowerCaseLettersSelectAndTheMenuIsRedrawnAfterwards) {
  TempDir dir;
  HeadlessBackend keys;
  // The script goes into a submenu and back twice; the main menu must be complete after each
  // return, not just after the start.
  keys.Type("u").Check([](const HeadlessBackend& s) {
    EXPECT_TRUE(s.Shows(">>>  Utilities Menu  <<<")) << s.Picture();
  });
  keys.Type("x").Check(ExpectMainMenu).Type("c").Check([](const HeadlessBackend& s) {
    EXPECT_TRUE(s.Shows("###  Create Estimate Menu  ###")) << s.Picture();
  });
  keys.Type("x").Check(ExpectMainMenu).Type("x");
  EXPECT_EQ(RunCinquote(keys), 0);
}

TEST(MainMenu, AKeyTypedDuringTheTitleScreenSelectsAtOnce) {
  TempDir dir;
  HeadlessBackend keys;
  // Typed before the program starts, so the key is already waiting when the title ends. The first
  // wait is then in the utilities menu, still at 7000 ms: the key does not cut the title short.
  keys.PreType("u");
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.ElapsedMs(), 7000);
    EXPECT_TRUE(s.Shows(">>>  Utilities Menu  <<<")) << s.Picture();
  });
  keys.Type("x").Type("x");
  EXPECT_EQ(RunCinquote(keys), 0);
}

// Counts outside the test because the hook captures nothing.
int closeHookCalls = 0;

TEST(AbortProgram, ShowsItsScreenFlushesWaitsClosesAndEndsWithZero) {
  HeadlessBackend keys;
  console::StartConsole(keys);
  closeHookCalls = 0;
  console::SetCloseHook([] { ++closeHookCalls; });
  // This text must be thrown away before the wait; if it were not, its first letter would end the
  // abort screen before the check could see it.
  keys.PreType("typed too early");
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.Text(27, 1, 26), "Cinquote - Program Aborted");
    EXPECT_EQ(s.AttrAt(27, 1), 0x4F);
    EXPECT_EQ(s.Text(27, 13, 26), "Could not create data set.");
    EXPECT_EQ(s.Text(32, 25, 16), "Press any key...");
    // The hook must not have run while the message still stands; it is counted once after the key.
    EXPECT_EQ(closeHookCalls, 0);
  });
  keys.Type("k");
  // AbortProgram ends by throwing ProgramEnd, so the test can catch the end and look at the
  // console afterwards. A plain return would be a failure.
  try {
    console::AbortProgram("Could not create data set.");
    FAIL() << "AbortProgram returned";
  } catch (const console::ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 0);
  }
  EXPECT_EQ(closeHookCalls, 1);
  EXPECT_EQ(keys.Bells(), 1);
  EXPECT_TRUE(console::KeyPressed());  // the key that ended the wait is left unread
  EXPECT_EQ(console::CurrentAttribute(), 0x07);
  EXPECT_EQ(keys.TrimmedRow(1), "");
  // The hook stays set in the process, so it is removed for the tests that follow.
  console::SetCloseHook(nullptr);
}

TEST(AbortProgram, AnEmptyMessageLeavesRowThirteenBlank) {
  HeadlessBackend keys;
  console::StartConsole(keys);
  keys.Check([](const HeadlessBackend& s) {
    for (int x = 1; x <= 80; ++x) {  // blanks, or the bar's blocks in black
      bool blank = s.CharAt(x, 13) == ' ' || (s.CharAt(x, 13) == 219 && (s.AttrAt(x, 13) & 0x0F) == 0);
      EXPECT_TRUE(blank) << x;
    }
  });
  keys.Type(" ");
  EXPECT_THROW(console::AbortProgram(""), console::ProgramEnd);
}

}  // namespace
