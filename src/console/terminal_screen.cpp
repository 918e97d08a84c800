#include "console/terminal_screen_internal.h"

#include <curses.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace console {
namespace {

SCREEN* session = nullptr;

// What each code page 437 byte shows as. A glyph the terminal's font would
// not show one column wide becomes '?', so a row never shifts.
std::array<wchar_t, 256> glyphs;

// The PC's colour numbers in curses' order; +8 gives the bright ones.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The program speaks UTF-8 to the terminal. Only the character type follows
// the locale: numbers are formatted the same everywhere.
void ChooseUtf8() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

// Raw input as the program wants it, whatever curses' raw() leaves on:
// no signals, flow control or CR translation; bytes one at a time.
void SetRawInput() {
  termios mode;
  if (tcgetattr(STDIN_FILENO, &mode) != 0) return;
  mode.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP | BRKINT | PARMRK);
  mode.c_lflag &= ~(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &mode);
  def_prog_mode();  // so curses restores this mode, not its own, should it ever reset the terminal
}

// A string capability of the terminal's entry, or nullptr when it has none.
const char* Capability(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  return value != nullptr && value != reinterpret_cast<char*>(-1) ? value : nullptr;
}

void AppendCapability(std::string& out, const char* name) {
  if (const char* value = Capability(name)) out += value;
}

// Bytes straight to the terminal, after what curses has sent.
void SendToTerminal(const std::string& bytes) {
  if (bytes.empty()) return;
  std::fflush(stdout);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// NO_COLOR set and not empty: the user asks for no colours.
bool ColoursRefused() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && value[0] != '\0';
}

}  // namespace

MonochromeLook LookWithoutColours(const Cell& cell) {
  constexpr uint8_t kFullBlock = 219;
  int fg = cell.attr & 0x0F;
  int bg = (cell.attr >> 4) & 0x07;
  MonochromeLook look;
  look.bold = (fg & 8) != 0;
  look.blink = (cell.attr & kBlinkBit) != 0;
  if (cell.ch == kFullBlock) {
    // Reverse video would paint the block in the background's shade and
    // make a bar vanish: the block shows its foreground, as in colour.
    look.blank = fg == 0;
  } else if (bg != 0) {
    look.reverse = true;
  } else {
    look.underline = (fg & 7) == 1;
  }
  return look;
}

bool TerminalScreen::Open(std::string& reason) {
  ChooseUtf8();
  // The terminal's entry is looked up on its own first: newterm, refused a
  // TERM that is unset or unknown, keeps the screen it began to make, and
  // curses gives no way to free it; the entry, when found, is freed again
  // and newterm reads it anew.
  int found = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &found) == OK) {
    del_curterm(cur_term);
    session = newterm(nullptr, stdout, stdin);
  }
  if (session == nullptr) {
    const char* term = std::getenv("TERM");
    reason = std::string("cannot drive the terminal type \"") + (term != nullptr ? term : "") + "\"";
    return false;
  }
  set_term(session);
  open_ = true;
  raw();
  noecho();
  nonl();
  typeahead(-1);  // curses must never look at the input: the backend reads it
  scrollok(stdscr, FALSE);
  SetRawInput();

  for (int b = 0; b < 256; ++b) {
    wchar_t g = static_cast<wchar_t>(Cp437ToUnicode(static_cast<uint8_t>(b)));
    glyphs[b] = wcwidth(g) == 1 ? g : L'?';
  }

  palette_ = Palette::Monochrome;
  if (!ColoursRefused() && has_colors() && start_color() == OK) {
    if (COLORS >= 16 && COLOR_PAIRS > 128) {
      palette_ = Palette::Sixteen;
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg)
          init_pair(static_cast<short>(1 + fg + 16 * bg), static_cast<short>(kCursesColour[fg & 7] + (fg & 8)),
                    kCursesColour[bg]);
    } else if (COLORS >= 8 && COLOR_PAIRS > 64) {
      palette_ = Palette::EightWithBold;
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 8; ++fg)
          init_pair(static_cast<short>(1 + fg + 8 * bg), kCursesColour[fg], kCursesColour[bg]);
    }
  }
  // DECSCUSR-style Ss takes the style number; 4 is a steady underline, 0 the
  // terminal's own default, what it was before. (Se, the entry's "reset",
  // is a steady block in many entries: tmux's and xterm's send ESC [ 2 SP q.)
  const char* setStyle = Capability("Ss");
  underlineCursor_.clear();
  ownCursor_.clear();
  if (setStyle != nullptr) {
    if (const char* underline = tiparm(setStyle, 4)) underlineCursor_ = underline;
    if (const char* own = tiparm(setStyle, 0); own != nullptr && !underlineCursor_.empty()) ownCursor_ = own;
    if (ownCursor_.empty()) underlineCursor_.clear();
  }
  SendToTerminal(underlineCursor_);
  repaintAll_ = true;
  return true;
}

void TerminalScreen::Close() {
  if (!open_) return;
  endwin();
  SendToTerminal(ownCursor_);
  delscreen(session);
  session = nullptr;
  open_ = false;
}

void TerminalScreen::Suspend() {
  if (!open_) return;
  endwin();
  SendToTerminal(ownCursor_);
}

void TerminalScreen::Resume() {
  if (!open_) return;
  reset_prog_mode();
  SendToTerminal(underlineCursor_);
  Resize();
}

void TerminalScreen::Resize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    resizeterm(size.ws_row, size.ws_col);
  repaintAll_ = true;
}

bool TerminalScreen::TooSmall() const { return LINES < kRows || COLS < kColumns; }

void TerminalScreen::ShowSizeMessage() {
  std::string text = "Please make the terminal at least 80x25 (it is " + std::to_string(COLS) + "x" +
                     std::to_string(LINES) + ").";
  werase(stdscr);
  wattrset(stdscr, A_NORMAL);
  mvwaddnstr(stdscr, 0, 0, text.c_str(), COLS);
  curs_set(0);
  clearok(curscr, TRUE);
  wrefresh(stdscr);
  repaintAll_ = true;
}

void TerminalScreen::Show(const Screen& screen, int cursorX, int cursorY, bool cursorVisible) {
  if (TooSmall()) {
    ShowSizeMessage();
    return;
  }
  if (repaintAll_) {
    werase(stdscr);
    clearok(curscr, TRUE);
    repaintAll_ = false;
  }
  for (int y = 1; y <= kRows; ++y) {
    for (int x = 1; x <= kColumns; ++x) {
      const Cell& cell = screen.at(x, y);
      int fg = cell.attr & 0x0F;
      int bg = (cell.attr >> 4) & 0x07;
      attr_t attrs = A_NORMAL;
      short pair = 0;
      wchar_t text[2] = {glyphs[cell.ch], L'\0'};
      switch (palette_) {
        case Palette::Sixteen:
          pair = static_cast<short>(1 + fg + 16 * bg);
          break;
        case Palette::EightWithBold:
          pair = static_cast<short>(1 + (fg & 7) + 8 * bg);
          if (fg & 8) attrs |= A_BOLD;
          break;
        case Palette::Monochrome: {
          MonochromeLook look = LookWithoutColours(cell);
          if (look.blank) text[0] = L' ';
          if (look.bold) attrs |= A_BOLD;
          if (look.underline) attrs |= A_UNDERLINE;
          if (look.reverse) attrs |= A_REVERSE;
          break;
        }
      }
      if (cell.attr & kBlinkBit) attrs |= A_BLINK;
      cchar_t cc;
      setcchar(&cc, text, attrs, pair, nullptr);
      // The bottom-right cell of an 80 x 25 terminal gives ERR (the cursor
      // cannot move on) but is stored; curses paints it without scrolling.
      mvwadd_wch(stdscr, y - 1, x - 1, &cc);
    }
  }
  curs_set(cursorVisible ? 1 : 0);
  wmove(stdscr, cursorY - 1, cursorX - 1);
  wrefresh(stdscr);
}

void TerminalScreen::Bell() { beep(); }

std::string TerminalScreen::ResetSequence() const {
  std::string out;
  AppendCapability(out, "sgr0");
  AppendCapability(out, "cnorm");
  out += ownCursor_;
  AppendCapability(out, "rmcup");
  return out;
}

}  // namespace console
