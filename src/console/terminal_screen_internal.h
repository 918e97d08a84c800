// The host terminal through ncursesw (internal to the terminal backend): its
// mode, its size, and the 80 x 25 cells painted at its top-left corner.
#pragma once

#include <string>

#include "console/console.h"

namespace console {

// How a cell shows on a terminal without colours, or when NO_COLOR is set
// and not empty, as a monochrome display shows the attribute byte: a bright
// foreground bold, blink blinking, a background other than black in reverse
// video, a blue foreground on black underlined, everything else normal. A
// full block shows as a solid bar in its foreground (nothing when that is
// black), whatever its background: in reverse video it would vanish.
struct MonochromeLook {
  bool blank = false;  // shown as a space, whatever its character
  bool bold = false, blink = false, underline = false, reverse = false;
  bool operator==(const MonochromeLook&) const = default;
};
MonochromeLook LookWithoutColours(const Cell& cell);

// Colours: the 16 of the cell model where the terminal has them, 8 with
// bright ones as bold where it has 8, else the monochrome look above.
//
// Where the terminal's entry offers a cursor style (Ss), the cursor is a
// steady underline while the program owns the terminal, and the terminal's
// own default style (Ss with 0) is put back whenever it is handed back.
class TerminalScreen {
 public:
  // Starts curses on standard input and output: UTF-8 output, raw input (no
  // signals from keys, no flow control, no CR to LF, no echo), colours.
  // False, with the reason, when the terminal cannot be driven.
  bool Open(std::string& reason);
  // Ends curses: attributes, cursor and the screen as they were.
  void Close();
  // Hands the terminal back for a while (the program is about to stop), as
  // Close does but keeping curses.
  void Suspend();
  // Takes the terminal again after a stop (Suspend, or a stop nobody
  // announced): the program's terminal mode and cursor, the terminal's size;
  // the next Show repaints every cell.
  void Resume();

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
  enum class Palette { Sixteen, EightWithBold, Monochrome } palette_ = Palette::Monochrome;
  // The underline cursor, and the terminal's own; both empty where the
  // terminal offers no cursor style.
  std::string underlineCursor_;
  std::string ownCursor_;
};

}  // namespace console
