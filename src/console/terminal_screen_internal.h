// The host terminal through ncursesw (internal to the terminal backend): its
// mode, its size, and the 80 x 25 cells painted at its top-left corner.
#pragma once

#include <string>

#include "console/console.h"

namespace console {

class TerminalScreen {
 public:
  // Starts curses on standard input and output: UTF-8 output, raw input (no
  // signals from keys, no flow control, no CR to LF, no echo), colours.
  // False, with the reason, when the terminal cannot be driven.
  bool Open(std::string& reason);
  // Ends curses: attributes, cursor and the screen as they were.
  void Close();

  // Takes the terminal's new size after a SIGWINCH; the next Show repaints
  // every cell.
  void Resize();
  bool TooSmall() const;

  // Paints the cells and places the cursor; while the terminal is smaller
  // than 80 x 25 shows only one line asking for more room instead.
  void Show(const Screen& screen, int cursorX, int cursorY, bool cursorVisible);
  void Bell();

  // Bytes that put the terminal's display back without curses (for the crash
  // handler).
  std::string ResetSequence() const;

 private:
  void ShowSizeMessage();

  bool open_ = false;
  bool repaintAll_ = true;
  enum class Palette { Sixteen, EightWithBold, None } palette_ = Palette::None;
};

}  // namespace console
