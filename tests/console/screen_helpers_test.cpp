#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "console/screen.h"

namespace {

using namespace console;

class ScreenHelpers : public ::testing::Test {
 protected:
  void SetUp() override { StartConsole(keys); }
  HeadlessBackend keys;
  // The console's live cells: these tests look at the model itself.
  ScreenView model{CurrentScreen()};
};

constexpr char kBlock = static_cast<char>(219);

TEST_F(ScreenHelpers, BannersAreCentredOverABarInTheirColour) {
  ShowBanner(1, Blue, "Find A Filed Estimate");
  EXPECT_EQ(model.CharAt(1, 1), ' ');
  EXPECT_EQ(model.Text(2, 1, 27), std::string(27, kBlock));
  EXPECT_EQ(model.AttrAt(2, 1), 0x01);  // the bar: blue blocks over black
  EXPECT_EQ(model.Text(29, 1, 21), "Find A Filed Estimate");
  EXPECT_EQ(model.AttrAt(29, 1), 0x1F);  // the text: white on blue
  EXPECT_EQ(model.CharAt(79, 1), 219);
  EXPECT_EQ(model.CharAt(80, 1), ' ');
  EXPECT_EQ(CurrentAttribute(), 0x1F);

  ShowBanner(25, Green, "Press <Enter> to continue...");
  EXPECT_EQ(model.Text(26, 25, 28), "Press <Enter> to continue...");

  ShowBanner(5, Black, "");
  EXPECT_EQ(WhereX(), 40);

  // A name of 80 characters cannot be centred: it starts where the bar left
  // the cursor, at column 80, and runs on into the next row.
  std::string name(80, 'N');
  name[0] = 'A';
  ShowBanner(2, Black, name);
  EXPECT_EQ(model.CharAt(80, 2), 'A');
  EXPECT_EQ(model.Text(1, 3, 79), std::string(79, 'N'));
}

// A text in rows of at most a width, broken at its spaces; a word wider than
// a row fills rows of its own.
TEST_F(ScreenHelpers, WrappedRowsKeepEveryCharacter) {
  const std::string export_ =
      "it is a folder, not a regular file; name a regular file, a FIFO, a terminal or - for standard output.";
  struct Case {
    std::string text;
    size_t width;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"", 78, {""}},
      {"short", 78, {"short"}},
      {std::string(78, 'w'), 78, {std::string(78, 'w')}},
      {export_, 78,
       {"it is a folder, not a regular file; name a regular file, a FIFO, a terminal or",
        "- for standard output."}},
      {"ab " + std::string(20, 'x') + " cd", 8, {"ab", "xxxxxxxx", "xxxxxxxx", "xxxx cd"}},
  };
  for (const Case& c : cases) EXPECT_EQ(WrappedRows(c.text, c.width), c.rows) << c.text;
}

// The red warning: three short texts on rows 10, 12 and 14; a long one over
// the rows it needs, the texts after it moved down, each row centred.
TEST_F(ScreenHelpers, ARedWarningShowsEachTextWhole) {
  const std::string longText = "Cannot write out.csv: it is a folder, not a regular file; name a regular file, a "
                               "FIFO, a terminal or - for standard output.";
  keys.Type("\r\r");
  ShowRedWarning("First.", "Second.", "Third.");
  EXPECT_EQ(model.Text(37, 10, 6), "First.");
  EXPECT_EQ(model.Text(36, 12, 7), "Second.");
  EXPECT_EQ(model.Text(37, 14, 6), "Third.");
  ShowRedWarning("The export failed:", longText, "Nothing was written.");
  std::vector<std::string> rows;
  for (int row = 10; row <= 16; ++row) {
    std::string text = model.Text(1, row, 80);
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, std::min(text.size(), text.find_first_not_of(' ')));
    rows.push_back(text);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"The export failed:", "",
                                            "Cannot write out.csv: it is a folder, not a regular file; name a regular file,",
                                            "a FIFO, a terminal or - for standard output.", "", "Nothing was written.",
                                            ""}));
}

TEST_F(ScreenHelpers, DrawBoxWritesTheFrameCellsOnly) {
  GotoXY(5, 5);
  SetAttribute(0x07);
  DrawBox(27, 9, 52, 17, White, Blue);
  EXPECT_EQ(model.CharAt(27, 9), 201);
  EXPECT_EQ(model.CharAt(52, 9), 187);
  EXPECT_EQ(model.CharAt(27, 17), 200);
  EXPECT_EQ(model.CharAt(52, 17), 188);
  int horizontal = 0, vertical = 0;
  for (int x = 1; x <= 80; ++x) horizontal += (model.CharAt(x, 9) == 205) + (model.CharAt(x, 17) == 205);
  for (int y = 1; y <= 25; ++y) vertical += (model.CharAt(27, y) == 186) + (model.CharAt(52, y) == 186);
  EXPECT_EQ(horizontal, 48);
  EXPECT_EQ(vertical, 14);
  EXPECT_EQ(model.AttrAt(27, 9), 0x1F);
  EXPECT_EQ(model.CharAt(30, 12), ' ');  // the inside is not painted
  EXPECT_EQ(model.AttrAt(30, 12), 0x07);
  EXPECT_EQ(WhereX(), 5);  // the cursor does not move
  EXPECT_EQ(CurrentAttribute(), 0x07);

  Screen before = CurrentScreen();
  DrawBox(10, 1, 11, 5, White, Blue);  // too narrow
  DrawBox(10, 1, 15, 2, White, Blue);  // too low
  DrawBox(0, 1, 15, 5, White, Blue);   // off the screen
  EXPECT_EQ(CurrentScreen().cells, before.cells);

  WriteDirect(79, 25, "abc", White, Red);  // dropped past the last cell
  EXPECT_EQ(model.Text(79, 25, 2), "ab");
  WriteDirect(81, 1, "x", White, Red);
  Screen expected = before;
  expected.at(79, 25) = Cell{'a', 0x4F};
  expected.at(80, 25) = Cell{'b', 0x4F};
  EXPECT_EQ(CurrentScreen().cells, expected.cells);
}

TEST_F(ScreenHelpers, WaitForEnterIgnoresEveryOtherKeySilently) {
  keys.Type("xy ").Extended(28).Type("\r");
  WaitForEnter(25, Cyan);
  EXPECT_TRUE(keys.ScriptDone());
  EXPECT_EQ(keys.Bells(), 0);
  EXPECT_EQ(model.Text(26, 25, 28), "Press <Enter> to continue...");
  EXPECT_EQ(model.AttrAt(26, 25), 0x3F);
}

TEST_F(ScreenHelpers, AskYesNoBeepsOnEveryOtherCode) {
  keys.Type("q").Extended(21).Type("y");
  EXPECT_TRUE(AskYesNo());
  EXPECT_EQ(keys.Bells(), 3);  // q, then the 0 and the scan code of the extended key
  keys.Type("n");
  EXPECT_FALSE(AskYesNo());
}

TEST_F(ScreenHelpers, AskYesNoTakesNoAnswerFromTheScanCodeOfAnExtendedKey) {
  keys.Extended(89).Extended(110).Type("n");  // Shift+F6 ("Y"), Alt+F7 ("n")
  EXPECT_FALSE(AskYesNo());
  EXPECT_EQ(keys.Bells(), 4);
  EXPECT_TRUE(keys.ScriptDone());
}

TEST_F(ScreenHelpers, ErrorBeepRingsOnceAndTakesItsTime) {
  ErrorBeep();
  EXPECT_EQ(keys.Bells(), 1);
  ASSERT_EQ(keys.Tones().size(), 2u);
  EXPECT_EQ(keys.Tones()[0].hz, 600);
  EXPECT_EQ(keys.Tones()[1].milliseconds, 350);
  EXPECT_EQ(keys.ElapsedMs(), 550);
}

TEST_F(ScreenHelpers, ClearRegionBlanksOnlyItsRows) {
  for (int y = 1; y <= 25; ++y) WriteDirect(1, y, std::string(80, 'o'), White, Blue);
  GotoXY(7, 7);
  ClearRegion(1, 10, 80, 17);
  for (int y = 1; y <= 25; ++y) {
    bool cleared = y >= 10 && y <= 17;
    EXPECT_EQ(model.CharAt(40, y), cleared ? ' ' : 'o') << y;
  }
  EXPECT_EQ(model.AttrAt(1, 10) & 0x70, 0);
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
}

TEST_F(ScreenHelpers, FlushKeyboardDropsWaitingKeysWithoutWaiting) {
  FlushKeyboard();
  keys.PreType("abc");
  FlushKeyboard();
  EXPECT_FALSE(KeyPressed());
}

}  // namespace
