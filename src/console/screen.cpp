// Bars, banners, frames, pauses and the yes/no key.
#include "console/screen.h"

#include <algorithm>
#include <string>
#include <vector>

#include "console/console.h"

namespace console {
namespace {

// A full block hides the cell's background, so a bar made of it takes its colour from the
// foreground alone.
constexpr uint8_t kFullBlock = 219;
constexpr int kEnter = 13;

}  // namespace

void ErrorBeep() {
  Bell();
  Tone(600, 200);
  Tone(200, 350);
}

void ErrorTone() {
  Bell();
  Tone(220, 200);
}

// The 28 characters of the Enter prompt start at (80 - 28) / 2 = 26. Callers cut long text to 78
// first, which gives column 1.
int CentredColumn(int length) { return (kColumns - length) / 2; }

void WriteAt(int x, int y, std::string_view text) {
  GotoXY(x, y);
  Write(text);
}

void WriteCentred(int row, std::string_view text) { WriteAt(CentredColumn(static_cast<int>(text.size())), row, text); }

void ClearScreen() {
  SetBackground(Black);
  ClearWindow();
}

void DrawBar(int row, int colour) {
  GotoXY(2, row);
  SetForeground(colour);
  Write(std::string(78, static_cast<char>(kFullBlock)));
}

void ShowBanner(int row, int colour, std::string_view text) {
  DrawBar(row, colour);
  // The text replaces blocks of the bar, so its background must be the bar's colour or it would
  // stand in a gap.
  SetBackground(colour);
  SetForeground(White);
  WriteCentred(row, text);
}

void WaitForEnter(int row, int colour) {
  DrawBar(row, colour);
  ShowBanner(25, colour, "Press <Enter> to continue...");
  while (ReadKeystroke() != kEnter) {
  }
}

void FlushKeyboard() { DiscardKeys(); }

bool AskYesNo() {
  for (;;) {
    int key = ReadKey();
    if (key == 0) {
      // An extended key: both of its reads beep, and its scan code is never
      // taken for a letter (Shift+F6 is 89, a "Y"; Alt+F7 is 110, an "n").
      WriteChar(7);
      ReadKey();
      WriteChar(7);
      continue;
    }
    if (key == 'y' || key == 'Y') return true;
    if (key == 'n' || key == 'N') return false;
    WriteChar(7);
  }
}

void WriteDirect(int x, int y, std::string_view text, int foreground, int background) {
  if (text.empty()) return;
  // The terminal takes three bits of the attribute as background, so keep that to 0-7; white (15)
  // on red (4) gives 15 + 64 = 79.
  PutCells(x, y, text, static_cast<uint8_t>(foreground + 16 * background));
}

void DrawBox(int x1, int y1, int x2, int y2, int foreground, int background) {
  // A span of at least 2 each way leaves one cell inside the frame.
  if (x1 < 1 || x2 > 80 || y1 < 1 || y2 > 25 || x2 - x1 < 2 || y2 - y1 < 2) return;
  auto put = [&](int x, int y, uint8_t ch) {
    WriteDirect(x, y, std::string(1, static_cast<char>(ch)), foreground, background);
  };
  put(x1, y1, 201);
  put(x2, y1, 187);
  put(x1, y2, 200);
  put(x2, y2, 188);
  // The edges stop short of the corners already placed: the box 33,19 to 45,21 gets sides on row
  // 20 only.
  for (int y = y1 + 1; y < y2; ++y) put(x1, y, 186);
  for (int y = y1 + 1; y < y2; ++y) put(x2, y, 186);
  for (int x = x1 + 1; x < x2; ++x) put(x, y1, 205);
  for (int x = x1 + 1; x < x2; ++x) put(x, y2, 205);
}

void HideCursor() { SetCursorVisible(false); }
void ShowCursor() { SetCursorVisible(true); }

void ClearRegion(int x1, int y1, int x2, int y2) {
  // ClearWindow blanks just the current window, so the window is narrowed first; the caller's own
  // window is not put back.
  SetWindow(x1, y1, x2, y2);
  SetBackground(Black);
  ClearWindow();
  SetWindow(1, 1, 80, 25);
}

// A terminal always shows colour: there is no display kind to find out.
void DetectVideo() {}

void NormalColours() {
  SetForeground(White);
  SetBackground(Black);
}

void DimColours() {
  SetForeground(LightGrey);
  SetBackground(Black);
}

void DrawMenuScreen(int colour, std::string_view title, int top, int bottom,
                    std::initializer_list<std::string_view> entries, std::string_view banner) {
  HideCursor();
  ClearScreen();
  ShowBanner(1, colour, title);
  ShowBanner(25, colour, banner);
  DrawBox(27, top, 52, bottom, White, colour);
  NormalColours();
  // Nothing clips the entries: the frame holds bottom - top - 1 of them, each up to 23 characters
  // (columns 29 to 51).
  int row = top + 1;
  for (std::string_view entry : entries) {
    GotoXY(29, row++);
    Write(entry);
  }
  DrawBox(33, 19, 45, 21, White, colour);
  // The prompt's nine characters fill columns 35 to 43, so column 44, where the answer goes, is
  // blanked separately.
  GotoXY(44, 20);
  Write(" ");
  GotoXY(35, 20);
  Write("Choice?  ");
  ShowCursor();
}

// Letters in `keys` must be upper case, since a typed 'q' (113) is compared as 'Q' (81).
char TakeChoice(std::string_view keys) {
  for (;;) {
    int key = ReadKeystroke();
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    // The range test comes before the cast, which could otherwise cut an extended key down to a
    // byte found in `keys`.
    if (key < kExtendedKey && keys.find(static_cast<char>(key)) != std::string_view::npos)
      return static_cast<char>(key);
  }
}

void AbortProgram(std::string_view message) {
  ErrorBeep();
  ClearScreen();
  ShowBanner(1, Red, "Cinquote - Program Aborted");
  // A message wider than the bar goes on over the rows below, broken at spaces.
  int row = 13;
  for (const std::string& line : WrappedRows(message, 78))
    if (row <= 23) ShowBanner(row++, Black, line);
  ShowBanner(25, Red, "Press any key...");
  DimColours();
  FlushKeyboard();
  WaitForKeyAvailable();
  RunCloseHook();
  ClearWindow();
  SetExitMessage(std::string("Cinquote - Program Aborted: ") + std::string(message));
  EndProgram(0);
}

std::vector<std::string> WrappedRows(std::string_view text, size_t width) {
  std::vector<std::string> rows(1);
  while (!text.empty()) {
    size_t space = text.find(' ');
    std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    if (!rows.back().empty() && rows.back().size() + 1 + word.size() > width) rows.emplace_back();
    if (!rows.back().empty()) rows.back() += ' ';
    // A word wider than a row fills rows of its own.
    while (rows.back().size() + word.size() > width) {
      const size_t room = width - rows.back().size();
      rows.back() += word.substr(0, room);
      word.remove_prefix(room);
      rows.emplace_back();
    }
    rows.back() += word;
  }
  return rows;
}

void ShowRedWarning(std::string_view first, std::string_view second, std::string_view third) {
  constexpr size_t kWidth = 78;
  ErrorBeep();
  HideCursor();
  ClearScreen();
  ShowBanner(1, Red, "Warning!");
  NormalColours();
  std::vector<std::string> rows;
  for (std::string_view text : {first, second, third}) {
    if (!rows.empty()) rows.emplace_back();
    for (std::string& row : WrappedRows(text, kWidth)) rows.push_back(std::move(row));
  }
  // Centred on row 12, below the banner and above row 25's.
  const int top = std::max(3, 12 - (static_cast<int>(rows.size()) - 1) / 2);
  for (size_t i = 0; i < rows.size() && top + static_cast<int>(i) <= 23; ++i)
    WriteCentred(top + static_cast<int>(i), rows[i]);
  WaitForEnter(25, Red);
}

}  // namespace console
