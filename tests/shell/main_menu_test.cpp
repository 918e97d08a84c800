#include <gtest/gtest.h>

#include "console/screen.h"
#include "program_runner.h"

namespace {

using console::HeadlessBackend;
using console::Snapshot;
using testsupport::RunCinquote;
using testsupport::TempDir;

std::string RowOf(const console::Screen& s, int y) {
  std::string row;
  for (int x = 1; x <= 80; ++x) row += static_cast<char>(s.at(x, y).ch);
  return row;
}

const Snapshot* SnapshotAt(const HeadlessBackend& keys, int64_t ms) {
  for (const Snapshot& s : keys.Snapshots())
    if (s.atMs == ms) return &s;
  return nullptr;
}

void ExpectMainMenu(const HeadlessBackend& s) {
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
    EXPECT_EQ(s.Text(29, 10 + i, 21).substr(0, std::string(entries[i]).size()), entries[i]);
    EXPECT_EQ(s.AttrAt(30, 10 + i), 0x0F);
  }
  EXPECT_EQ(s.CharAt(27, 9), 201);
  EXPECT_EQ(s.CharAt(52, 17), 188);
  EXPECT_EQ(s.AttrAt(27, 9), 0x1F);
  EXPECT_EQ(s.CharAt(33, 19), 201);
  EXPECT_EQ(s.CharAt(45, 21), 188);
  EXPECT_EQ(s.Text(35, 20, 9), "Choice?  ");
  EXPECT_EQ(s.CursorX(), 44);
  EXPECT_EQ(s.CursorY(), 20);
  EXPECT_TRUE(s.CursorShown());
}

TEST(StartUp, TitleScreenThenMainMenuAfterSevenSeconds) {
  TempDir dir;
  HeadlessBackend keys;
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.ElapsedMs(), 7000);
    ExpectMainMenu(s);
  });
  keys.Type("X");
  ASSERT_EQ(RunCinquote(keys), 0);

  const Snapshot* blank = SnapshotAt(keys, 0);
  ASSERT_NE(blank, nullptr);
  EXPECT_FALSE(blank->cursorVisible);
  EXPECT_EQ(RowOf(blank->screen, 2), std::string(80, ' '));
  const Snapshot* title = SnapshotAt(keys, 2000);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(RowOf(title->screen, 2).substr(28, 21), "CINQUOTE  Version 4.0");
  EXPECT_EQ(title->screen.at(29, 2).attr, 0x03);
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
  EXPECT_EQ(keys.ElapsedMs(), 14000);
  for (const console::Cell& c : keys.screen().cells) EXPECT_EQ(c, (console::Cell{' ', 0x07}));
  EXPECT_EQ(console::CurrentAttribute(), 0x07);
}

TEST(MainMenu, KeysOutsideTheMenuChangeNothing) {
  TempDir dir;
  HeadlessBackend keys;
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
  keys.PreType("u");
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.ElapsedMs(), 7000);
    EXPECT_TRUE(s.Shows(">>>  Utilities Menu  <<<")) << s.Picture();
  });
  keys.Type("x").Type("x");
  EXPECT_EQ(RunCinquote(keys), 0);
}

int closeHookCalls = 0;

TEST(AbortProgram, ShowsItsScreenFlushesWaitsClosesAndEndsWithZero) {
  HeadlessBackend keys;
  console::StartConsole(keys);
  closeHookCalls = 0;
  console::SetCloseHook([] { ++closeHookCalls; });
  keys.PreType("typed too early");
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.Text(27, 1, 26), "Cinquote - Program Aborted");
    EXPECT_EQ(s.AttrAt(27, 1), 0x4F);
    EXPECT_EQ(s.Text(27, 13, 26), "Could not create data set.");
    EXPECT_EQ(s.Text(32, 25, 16), "Press any key...");
    EXPECT_EQ(closeHookCalls, 0);
  });
  keys.Type("k");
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
