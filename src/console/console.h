// The console: an 80 x 25 text screen of code page 437 cells, the keyboard,
// the clock, tones and the printer, as every screen of the program sees them.
//
// All drawing goes into the program's own cell model; a backend (the real
// terminal, or the headless one of the tests) presents it and supplies keys,
// time and sound. Coordinates are 1-based: column 1-80, row 1-25. Cursor
// positions given to GotoXY and returned by WhereX/WhereY are relative to the
// current window, as on the original text console.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "console/cp437.h"

namespace console {

constexpr int kColumns = 80;
constexpr int kRows = 25;

// Attribute byte: foreground in bits 0-3, background (0-7) in bits 4-6,
// blink in bit 7.
constexpr uint8_t kBlinkBit = 0x80;

enum Colour : int {
  Black = 0, Blue = 1, Green = 2, Cyan = 3, Red = 4, Magenta = 5, Brown = 6,
  LightGrey = 7, DarkGrey = 8, LightBlue = 9, LightGreen = 10, LightCyan = 11,
  LightRed = 12, LightMagenta = 13, Yellow = 14, White = 15,
};

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

struct Screen {
  std::array<Cell, kColumns * kRows> cells{};
  Cell& at(int x, int y) { return cells[(y - 1) * kColumns + (x - 1)]; }
  const Cell& at(int x, int y) const { return cells[(y - 1) * kColumns + (x - 1)]; }
};

struct Date {
  int year = 0, month = 0, day = 0;
  int weekday = 0;  // 0 = Sunday
};

struct TimeOfDay {
  int hour = 0, minute = 0, second = 0;
};

// A key as the keyboard delivers it: an ordinary key is a code 1-255 (code
// page 437); an extended key (arrows, function keys ...) has code 0 and its
// PC scan code.
struct KeyEvent {
  uint8_t code = 0;
  uint8_t scan = 0;
};

// The platform under the console. Two implementations: the real terminal
// (terminal.h) and the scripted one of the tests (headless.h).
class Backend {
 public:
  virtual ~Backend() = default;
  // Shows the cell model; called before every wait.
  virtual void Present(const Screen& screen, int cursorX, int cursorY, bool cursorVisible) = 0;
  // True when a key has been typed and not read yet.
  virtual bool KeyWaiting() = 0;
  // Takes the next typed key, waiting for one when none has been typed.
  virtual KeyEvent ReadKey() = 0;
  // Waits until a key has been typed, and leaves it unread.
  virtual void WaitUntilKeyWaiting() = 0;
  // Drops every key typed and not read yet.
  virtual void DiscardTypedKeys() = 0;
  virtual void Sleep(int milliseconds) = 0;
  // One audible bell.
  virtual void Bell() = 0;
  // A tone of hz for the given time; the terminal has no tones, so it just waits.
  virtual void Tone(int hz, int milliseconds) = 0;
  virtual Date Today() = 0;
  virtual TimeOfDay Now() = 0;
  // A steady clock in milliseconds (from any start): how long work takes.
  virtual int64_t Milliseconds() = 0;
};

// Thrown by EndProgram and caught by the program's entry point, so that every
// way out of the program passes through one place that restores the terminal.
struct ProgramEnd {
  int exitCode = 0;
};

// --- set-up -----------------------------------------------------------------

// Installs the backend and resets the console to its start state: a cleared
// screen in light grey on black, full-screen window, cursor at (1, 1) and
// visible, no pending keys. The start-up attribute is remembered.
void StartConsole(Backend& backend, uint8_t startupAttribute = 0x07);

// The procedure that closes what must be closed before the program ends early
// (the estimate data set); set at start-up, run by AbortProgram and when the
// terminal goes away. Empty until set.
using CloseHook = void (*)();
void SetCloseHook(CloseHook hook);
void RunCloseHook();

// A message that must still be readable after the program has ended (the
// abort message, a fatal store error): the terminal backend prints it on
// standard error once the terminal is restored.
void SetExitMessage(std::string_view message);
const std::string& ExitMessage();

[[noreturn]] void EndProgram(int exitCode);

// Shows the cell model now. The console does this before every wait for a
// key or through a delay, and EndProgram does it before the program ends;
// the program calls it where a screen must be seen before something slow
// that does not wait (a printout handed over) and at its very end.
void PresentScreen();

// --- attribute and window ---------------------------------------------------

void SetForeground(int colour);  // 16 and up: colour mod 16 with blink
void SetBackground(int colour);  // 0-7
void DimForeground();            // clears the intensity bit of the foreground
void RestoreStartupAttribute();
uint8_t CurrentAttribute();
void SetAttribute(uint8_t attr);

// A window that does not fit the screen is ignored. The cursor goes to the
// window's top-left cell.
void SetWindow(int x1, int y1, int x2, int y2);
void ClearWindow();        // spaces in the current attribute; cursor to top-left
void ClearToEndOfLine();   // from the cursor to the window's right edge
void GotoXY(int x, int y); // relative to the window; outside it: ignored
int WhereX();
int WhereY();
void SetCursorVisible(bool visible);

// --- output -----------------------------------------------------------------

// Texts are bytes of code page 437. Byte 7 rings the bell and moves nothing;
// every other byte is shown as its glyph. Writing the window's last column
// moves the cursor to the next row at once; passing the bottom row scrolls
// the window up.
void Write(std::string_view text);
void WriteChar(uint8_t ch);
void WriteRight(std::string_view text, int width);  // right-aligned in width, never cut
void WriteInt(long long value, int width = 0);
void NewLine();  // column 1 of the next row, scrolling at the bottom

// Cells written straight into the screen, bypassing window, cursor and
// attribute; past column 80 they continue on the next row, past row 25 they
// are dropped.
void PutCells(int x, int y, std::string_view text, uint8_t attr);
const Screen& CurrentScreen();

// --- input ------------------------------------------------------------------

// One read of the keyboard: an ordinary key gives its code, an extended key
// gives two reads, 0 and then its scan code.
int ReadKey();
// One whole keystroke: an ordinary key gives its code 1-255, an extended key
// gives kExtendedKey + its scan code, so that it never matches a letter.
constexpr int kExtendedKey = 0x100;
int ReadKeystroke();
bool KeyPressed();
void WaitForKeyAvailable();
void DiscardKeys();

// Reads a typed line with echo at the cursor: printable keys (32-126 and the
// code page 437 characters above 127) are echoed and kept, at most `most`
// (no more than 126), and those after are neither kept nor shown, so that a
// field never shows more than it keeps; Backspace removes the last; Enter
// ends the line and moves to the next row.
constexpr size_t kMostLineCharacters = 126;
std::string ReadLine(size_t most = kMostLineCharacters);
// Writes the prompt (which may be empty) at the cursor and reads a line,
// until `accept` takes one; gives that line. A refused line is cleared from
// where the prompt began to the end of the row, and the prompt written again.
std::string ReadLineUntil(std::string_view prompt, const std::function<bool(std::string_view)>& accept);
// Writes the prompt at the cursor and reads lines until one is a valid date
// (console::ParseDate, text.h) in the screens' date order
// (CurrentScreenChoices); each refused line is cleared and the prompt
// written again in place. Gives its day number.
int32_t ReadDate(std::string_view prompt);

// --- time and sound -----------------------------------------------------------

void Delay(int milliseconds);
void Bell();
void Tone(int hz, int milliseconds);
Date Today();
// Today's date as FormatDate (text.h) writes it.
std::string TodayText();
TimeOfDay Now();
// The backend's steady clock, in milliseconds.
int64_t Milliseconds();

}  // namespace console
