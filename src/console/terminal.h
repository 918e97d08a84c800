// The real terminal, through ncursesw.
//
// The 80 x 25 cells are painted at the top-left of the terminal of standard
// input and output, in code page 437 glyphs and the 16 colours (bright ones
// as bold where the terminal has only 8; on a terminal without colours, or
// with NO_COLOR set and not empty, as a monochrome display shows them); a
// smaller terminal shows one line asking for at least 80x25 until it grows.
// The cursor is a steady underline where the terminal offers cursor styles.
// Keys are decoded from the raw bytes (see key_decoder_internal.h). SIGHUP,
// SIGTERM, SIGINT and SIGQUIT, and the end of input, run the close hook and
// end the program with exit code 0; SIGTSTP hands the terminal back and
// stops the program, SIGCONT takes the terminal again and repaints it.
// SIGXFSZ is ignored: a write past the file-size limit fails instead.
#pragma once

#include "console/console.h"

namespace console {

// Runs the program on the terminal and gives its exit code. The terminal is
// restored on every way out, typed keys never read are discarded, and the
// console's exit message, when there is one, is then printed on standard
// error. Gives 1 without running the program when standard input and output
// are not a terminal curses can drive.
int RunOnTerminal(int (*program)(Backend&));

}  // namespace console
