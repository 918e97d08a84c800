// The real terminal, through ncursesw. (Placeholder until it is built.)
#pragma once

#include "console/console.h"

namespace console {

// Runs the program on the terminal of standard input and output; gives the
// exit code. The terminal is restored on every way out.
int RunOnTerminal(int (*program)(Backend&));

}  // namespace console
