#include <gtest/gtest.h>

#include "console/console.h"
#include "console/headless.h"

namespace {

using namespace console;

class ConsoleModel : public ::testing::Test {
 protected:
  void SetUp() override { StartConsole(keys); }
  HeadlessBackend keys;
  // The console's live cells: these tests look at the model itself.
  ScreenView model{CurrentScreen()};
};

TEST_F(ConsoleModel, WritingTheLastColumnWrapsAtOnceAndTheBottomRowScrolls) {
  GotoXY(79, 1);
  Write("ab");
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 2);

  GotoXY(1, 2);
  Write("second row");
  GotoXY(1, 25);
  Write("last");
  GotoXY(80, 25);
  Write("z");  // the bottom-right cell: the screen scrolls up at once
  EXPECT_EQ(model.Text(1, 1, 10), "second row");
  EXPECT_EQ(model.Text(1, 24, 4), "last");
  EXPECT_EQ(model.CharAt(80, 24), 'z');
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 25);

  NewLine();  // an end of line on the bottom row scrolls again
  EXPECT_EQ(model.Text(1, 23, 4), "last");
}

TEST_F(ConsoleModel, WindowsClipCursorClearAndScroll) {
  SetWindow(10, 5, 20, 7);
  EXPECT_EQ(WhereX(), 1);
  GotoXY(12, 1);  // outside the window: ignored
  EXPECT_EQ(WhereX(), 1);
  SetBackground(Blue);
  ClearWindow();
  EXPECT_EQ(model.AttrAt(10, 5), 0x17);
  EXPECT_EQ(model.AttrAt(21, 5), 0x07);
  Write("0123456789abc");  // wraps inside the window
  EXPECT_EQ(model.Text(10, 5, 11), "0123456789a");
  EXPECT_EQ(model.Text(10, 6, 2), "bc");
  GotoXY(5, 3);
  ClearToEndOfLine();
  EXPECT_EQ(model.CharAt(21, 7), ' ');
  SetWindow(0, 1, 80, 25);  // does not fit: ignored
  EXPECT_EQ(WhereX(), 5);
  SetWindow(1, 1, 80, 25);
}

TEST_F(ConsoleModel, AttributesAndControlBytes) {
  SetForeground(Cyan + 16);
  SetBackground(Red);
  EXPECT_EQ(CurrentAttribute(), 0x80 | 0x40 | 0x03);
  SetForeground(White);
  EXPECT_EQ(CurrentAttribute(), 0x4F);
  DimForeground();
  EXPECT_EQ(CurrentAttribute(), 0x47);
  RestoreStartupAttribute();
  EXPECT_EQ(CurrentAttribute(), 0x07);

  GotoXY(1, 1);
  Write(std::string("a\x07" "b\r\n\x01", 6));
  EXPECT_EQ(keys.Bells(), 1);
  EXPECT_EQ(model.Text(1, 1, 5), "ab\r\n\x01");  // shown as glyphs; only byte 7 acts
  WriteRight("42", 5);
  WriteInt(-7, 0);
  EXPECT_EQ(model.Text(6, 1, 7), "   42-7");
}

TEST_F(ConsoleModel, LineInputEchoesBackspacesAndEnds) {
  keys.Type("ab\bc").Extended(72).Type("\t\x01" "d\r");
  GotoXY(3, 4);
  EXPECT_EQ(ReadLine(), "acd");
  EXPECT_EQ(model.Text(3, 4, 4), "acd ");
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 5);

  // Backspace on an empty line does nothing; it moves back over a wrapped row;
  // past 126 characters keys are ignored.
  keys.Type("\b").Type(std::string(130, 'x')).Type("\b\r");
  GotoXY(1, 10);
  EXPECT_EQ(ReadLine(), std::string(125, 'x'));
  EXPECT_EQ(model.CharAt(46, 11), ' ');
  EXPECT_EQ(model.CharAt(45, 11), 'x');

  keys.Type(std::string(80, 'y')).Type("\b\r");  // back from column 1 of the wrapped row
  GotoXY(1, 15);
  EXPECT_EQ(ReadLine(), std::string(79, 'y'));
  EXPECT_EQ(model.CharAt(80, 15), ' ');

  keys.Type("\x81\r");  // a code page 437 character above 127 is kept
  EXPECT_EQ(ReadLine(), "\x81");
}

TEST_F(ConsoleModel, ExtendedKeysReadAsTwoCodesOrOneKeystroke) {
  keys.Extended(80).Extended(45).Type("q");
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 80);
  EXPECT_EQ(ReadKeystroke(), kExtendedKey + 45);
  EXPECT_EQ(ReadKeystroke(), 'q');
}

TEST_F(ConsoleModel, KeysWaitUntilReadAndFlushDropsThem) {
  keys.PreType("abc");
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 'a');
  DiscardKeys();
  EXPECT_FALSE(KeyPressed());
  keys.Type("z");
  WaitForKeyAvailable();
  EXPECT_TRUE(KeyPressed());  // left unread
  EXPECT_EQ(ReadKey(), 'z');
  EXPECT_THROW(ReadKey(), ScriptExhausted);
}

TEST_F(ConsoleModel, DelaysAndTonesCostVirtualTime) {
  Delay(2000);
  Tone(600, 200);
  EXPECT_EQ(keys.ElapsedMs(), 2200);
  ASSERT_EQ(keys.Tones().size(), 1u);
  EXPECT_EQ(keys.Tones()[0].hz, 600);
  EXPECT_THROW(EndProgram(0), ProgramEnd);
}

}  // namespace
