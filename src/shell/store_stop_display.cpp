/*
 * Puts the record store's fatal stop on the console, through function pointers handed to the store
 * by the installing function. The error window rests on the frame drawing, and both change the
 * console's shared output window, cursor and colours. Cursor positions count from the current
 * output window, so the SetWindow calls must keep their order.
 */
#include "shell/store_stop_display_internal.h"

#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "store/store.h"

namespace shell {
namespace {

using namespace console;

// (hi - lo + 1) div 2 - length div 2.
int CentreOffset(int length, int lo, int hi) { return (hi - lo + 1) / 2 - length / 2; }

void PutFrameChar(int x, int y, uint8_t ch) {
  GotoXY(x, y);
  WriteChar(ch);
}

// A framed window from (x1, y1) to (x2, y2) with its title on the top row;
// afterwards the output window is the text area, two columns and one row
// inside the frame.
void DrawFrameWindow(int x1, int y1, int x2, int y2, const std::string& title) {
  SetWindow(x1, y1, x2, y2);
  SetBackground(Black);
  ClearWindow();
  SetWindow(1, 1, 80, 25);
  SetForeground(White);
  PutFrameChar(x1, y1, 201);
  for (int x = x1 + 1; x < x2; ++x) PutFrameChar(x, y1, 205);
  PutFrameChar(x2, y1, 187);
  for (int y = y1 + 1; y < y2; ++y) PutFrameChar(x2, y, 186);
  PutFrameChar(x1, y2, 200);
  for (int x = x1 + 1; x < x2; ++x) PutFrameChar(x, y2, 205);
  PutFrameChar(x2, y2, 188);
  for (int y = y2 - 1; y > y1; --y) PutFrameChar(x1, y, 186);
  // Positions now count from the frame's corner, so row 1 below is its top edge and the title
  // overwrites part of that line.
  SetWindow(x1, y1, x2, y2);
  GotoXY(CentreOffset(static_cast<int>(title.size()) + 2, x1, x2), 1);
  Write(" " + title + " ");
  SetForeground(White);
  SetBackground(Black);
  SetWindow(x1 + 2, y1 + 1, x2 - 2, y2 - 1);
}

void ShowErrorWindow(int errorNumber, const char* message, const char* closingLine) {
  // These give left 5 and top 18: the frame covers columns 5 to 75 and rows 18 to 23, with four
  // text rows inside.
  int left = CentreOffset(70, 1, 80);
  int top = CentreOffset(5, 1, 25) + 8;
  DrawFrameWindow(left, top, left + 70, top + 5, "Record Store Error");
  std::string errorLine = std::to_string(errorNumber) + message;
  GotoXY(2, 2);
  Write(errorLine);
  std::string closing = closingLine;
  GotoXY(33 - static_cast<int>(closing.size()) / 2, 4);
  Write(closing);
  // Set before the wait for a key, so the message is already in place while the window is up.
  SetExitMessage("Record Store Error " + errorLine);
  ReadKeystroke();
  SetWindow(1, 1, 80, 25);
  GotoXY(1, 24);
  DimForeground();
  ClearToEndOfLine();
}

void ReadClock(store::StopClock& clock) {
  Date d = Today();
  TimeOfDay t = Now();
  clock = store::StopClock{d.year, d.month, d.day, t.hour, t.minute, t.second};
}

void End(int exitCode) { EndProgram(exitCode); }

}  // namespace

void InstallStoreStopDisplay() {
  store::StopDisplay display;
  display.ErrorTone = &ErrorTone;
  display.ShowErrorWindow = &ShowErrorWindow;
  display.ReadClock = &ReadClock;
  display.EndProgram = &End;
  store::SetStopDisplay(display);
}

}  // namespace shell
