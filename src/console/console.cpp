// The console's cell model, window, cursor and keyboard reads.
#include "console/console.h"

#include <algorithm>
#include <cstdio>

#include "console/text.h"

namespace console {
namespace {

// The one state that the functions below work on. StartConsole replaces it whole, so a field added
// here falls back to its default there unless it is carried across as `closeHook` is.
struct ConsoleState {
  Backend* backend = nullptr;
  Screen screen;
  uint8_t attr = 0x07;
  uint8_t startupAttr = 0x07;
  // The window and the cursor, in absolute screen coordinates.
  int winX1 = 1, winY1 = 1, winX2 = kColumns, winY2 = kRows;
  // Kept inside the window by SetWindow, GotoXY, NextRow and StepBack; PutGlyph relies on that, as
  // it indexes the cells unchecked.
  int curX = 1, curY = 1;
  bool cursorVisible = true;
  // Second half of an extended key whose first read (0) has been given.
  int pendingScan = -1;
  CloseHook closeHook = nullptr;
  std::string exitMessage;
};

ConsoleState state;

void Present() { PresentScreen(); }

void ScrollWindowUp() {
  // Top row first, so that each row is read before it is overwritten. In a window one row high
  // nothing is copied and the row is just blanked.
  for (int y = state.winY1; y < state.winY2; ++y)
    for (int x = state.winX1; x <= state.winX2; ++x) state.screen.at(x, y) = state.screen.at(x, y + 1);
  for (int x = state.winX1; x <= state.winX2; ++x) state.screen.at(x, state.winY2) = Cell{' ', state.attr};
}

void NextRow() {
  state.curX = state.winX1;
  if (state.curY < state.winY2) {
    ++state.curY;
  } else {
    ScrollWindowUp();
  }
}

// Writes one cell at the cursor and advances, wrapping at the window's edge.
void PutGlyph(uint8_t ch) {
  state.screen.at(state.curX, state.curY) = Cell{ch, state.attr};
  if (state.curX < state.winX2) {
    ++state.curX;
  } else {
    NextRow();
  }
}

// Moves the cursor one cell back, across a wrapped row when needed.
void StepBack() {
  // PutGlyph has already wrapped after a glyph in the last column: in a full-screen window, one at
  // (80, 5) leaves the cursor at (1, 6), and stepping back gives (80, 5) again. At the window's
  // top-left cell the cursor stays.
  if (state.curX > state.winX1) {
    --state.curX;
  } else if (state.curY > state.winY1) {
    state.curX = state.winX2;
    --state.curY;
  }
}

}  // namespace

void StartConsole(Backend& backend, uint8_t startupAttribute) {
  // Saved across the reset, so that a hook set before the console starts survives. An exit message
  // set earlier does not.
  CloseHook hook = state.closeHook;
  state = ConsoleState{};
  state.closeHook = hook;
  state.backend = &backend;
  // The blink bit is dropped: 0x87 is remembered as 0x07.
  state.startupAttr = startupAttribute & 0x7F;
  state.attr = state.startupAttr;
  for (Cell& c : state.screen.cells) c = Cell{' ', state.attr};
}

void SetCloseHook(CloseHook hook) { state.closeHook = hook; }

void RunCloseHook() {
  if (state.closeHook != nullptr) state.closeHook();
}

void SetExitMessage(std::string_view message) { state.exitMessage = std::string(message); }
const std::string& ExitMessage() { return state.exitMessage; }

void EndProgram(int exitCode) {
  // PresentScreen uses the backend unchecked; this test lets the program end before StartConsole
  // has run.
  if (state.backend != nullptr) Present();
  throw ProgramEnd{exitCode};
}

void PresentScreen() {
  state.backend->Present(state.screen, state.curX, state.curY, state.cursorVisible);
}

// --- attribute and window ---------------------------------------------------

void SetForeground(int colour) {
  uint8_t blink = colour >= 16 ? kBlinkBit : 0;
  // Only the background is kept, so a colour below 16 also ends an earlier blink. Colour 20 on
  // 0x17 gives 0x10 | 0x04 | 0x80 = 0x94.
  state.attr = static_cast<uint8_t>((state.attr & 0x70) | (colour & 0x0F) | blink);
}

void SetBackground(int colour) {
  // Foreground and blink stay: background 1 on 0x87 gives 0x97.
  state.attr = static_cast<uint8_t>((state.attr & 0x8F) | ((colour & 0x07) << 4));
}

void DimForeground() { state.attr = static_cast<uint8_t>(state.attr & ~0x08); }
void RestoreStartupAttribute() { state.attr = state.startupAttr; }
uint8_t CurrentAttribute() { return state.attr; }
void SetAttribute(uint8_t attr) { state.attr = attr; }

void SetWindow(int x1, int y1, int x2, int y2) {
  // Tested before anything is assigned, so a refused window leaves the old window and cursor
  // untouched.
  if (x1 < 1 || y1 < 1 || x2 > kColumns || y2 > kRows || x1 > x2 || y1 > y2) return;
  state.winX1 = x1;
  state.winY1 = y1;
  state.winX2 = x2;
  state.winY2 = y2;
  state.curX = x1;
  state.curY = y1;
}

void ClearWindow() {
  for (int y = state.winY1; y <= state.winY2; ++y)
    for (int x = state.winX1; x <= state.winX2; ++x) state.screen.at(x, y) = Cell{' ', state.attr};
  state.curX = state.winX1;
  state.curY = state.winY1;
}

void ClearToEndOfLine() {
  for (int x = state.curX; x <= state.winX2; ++x) state.screen.at(x, state.curY) = Cell{' ', state.attr};
}

void GotoXY(int x, int y) {
  // With a window starting at column 11, x = 5 is screen column 15.
  int ax = state.winX1 + x - 1;
  int ay = state.winY1 + y - 1;
  if (x < 1 || y < 1 || ax > state.winX2 || ay > state.winY2) return;
  state.curX = ax;
  state.curY = ay;
}

int WhereX() { return state.curX - state.winX1 + 1; }
int WhereY() { return state.curY - state.winY1 + 1; }
void SetCursorVisible(bool visible) { state.cursorVisible = visible; }

// --- output -----------------------------------------------------------------

void WriteChar(uint8_t ch) {
  if (ch == 7) {
    Bell();
    return;
  }
  PutGlyph(ch);
}

void Write(std::string_view text) {
  for (char c : text) WriteChar(static_cast<uint8_t>(c));
}

void WriteRight(std::string_view text, int width) {
  // A text of `width` or more characters gets no padding: 42 in width 5 is led by three spaces, in
  // width 1 by none.
  for (int i = static_cast<int>(text.size()); i < width; ++i) WriteChar(' ');
  Write(text);
}

void WriteInt(long long value, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld", value);
  WriteRight(buf, width);
}

void NewLine() { NextRow(); }

void PutCells(int x, int y, std::string_view text, uint8_t attr) {
  if (x < 1 || x > kColumns || y < 1 || y > kRows) return;
  // Cells lie row after row, so counting on from (80, 1), offset 79, reaches (1, 2) at offset 80.
  int offset = (y - 1) * kColumns + (x - 1);
  for (char c : text) {
    if (offset >= kColumns * kRows) break;
    state.screen.cells[offset++] = Cell{static_cast<uint8_t>(c), attr};
  }
}

const Screen& CurrentScreen() { return state.screen; }

// --- input ------------------------------------------------------------------

int ReadKey() {
  // The second half of an extended key is handed out without presenting or asking the backend. -1
  // marks none, as 0 is a possible scan value.
  if (state.pendingScan >= 0) {
    int scan = state.pendingScan;
    state.pendingScan = -1;
    return scan;
  }
  Present();
  KeyEvent key = state.backend->ReadKey();
  if (key.code == 0) {
    state.pendingScan = key.scan;
    return 0;
  }
  return key.code;
}

int ReadKeystroke() {
  // Must start on a whole key: with a scan code still pending from ReadKey, that code would be
  // taken for an ordinary key.
  int first = ReadKey();
  if (first != 0) return first;
  return kExtendedKey + ReadKey();
}

bool KeyPressed() { return state.pendingScan >= 0 || state.backend->KeyWaiting(); }

void WaitForKeyAvailable() {
  if (state.pendingScan >= 0) return;
  Present();
  state.backend->WaitUntilKeyWaiting();
}

void DiscardKeys() {
  // Without this the next read would give the scan code of a key already discarded.
  state.pendingScan = -1;
  state.backend->DiscardTypedKeys();
}

std::string ReadLine(size_t most) {
  most = std::min(most, kMostLineCharacters);
  std::string line;
  for (;;) {
    int key = ReadKeystroke();
    if (key == 13) {
      NewLine();
      return line;
    }
    if (key == 8) {
      if (!line.empty()) {
        line.pop_back();
        StepBack();
        state.screen.at(state.curX, state.curY) = Cell{' ', state.attr};
      }
      continue;
    }
    bool printable = (key >= 32 && key <= 126) || (key >= 128 && key <= 255);
    if (printable && line.size() < most) {
      line.push_back(static_cast<char>(key));
      PutGlyph(static_cast<uint8_t>(key));
    }
  }
}

std::string ReadLineUntil(std::string_view prompt, const std::function<bool(std::string_view)>& accept) {
  // Taken before the prompt is written, and relative to the window, so `accept` must leave the
  // window as it is.
  int x = WhereX();
  int y = WhereY();
  for (;;) {
    Write(prompt);
    std::string line = ReadLine();
    if (accept(line)) return line;
    GotoXY(x, y);
    ClearToEndOfLine();
  }
}

// --- time and sound -----------------------------------------------------------

void Delay(int milliseconds) {
  Present();
  state.backend->Sleep(milliseconds);
}

void Bell() { state.backend->Bell(); }

void Tone(int hz, int milliseconds) {
  Present();
  state.backend->Tone(hz, milliseconds);
}

Date Today() { return state.backend->Today(); }

std::string TodayText() {
  const Date d = Today();
  return FormatDate(d.year, d.month, d.day, d.weekday);
}

int32_t ReadDate(std::string_view prompt) {
  int32_t day = 0;
  ReadLineUntil(prompt, [&](std::string_view line) {
    day = ParseDate(line, Today().year, CurrentScreenChoices().dates);
    return day != 0;
  });
  return day;
}
TimeOfDay Now() { return state.backend->Now(); }
int64_t Milliseconds() { return state.backend->Milliseconds(); }

}  // namespace console
