// Signals while the program owns the terminal (internal to the terminal
// backend).
//
// Handlers only set flags and wake the backend's wait through a pipe; the
// backend acts on the flags in its next wait (or the one in progress). No
// handler allocates or calls curses.
//   SIGHUP, SIGTERM, SIGINT, SIGQUIT: end the program in order. Raw mode never
//     makes SIGINT or SIGQUIT from the keyboard, so those come from kill. A
//     signal that was ignored when the program started stays ignored.
//   SIGWINCH: the terminal's size changed.
//   SIGTSTP: the backend hands the terminal back and stops the program
//     (StopProgram); SIGCONT, after that or after any other stop: it takes
//     the terminal again and repaints. Raw mode never makes SIGTSTP from the
//     keyboard, so it comes from kill. Ignored at start: stays ignored.
//   SIGXFSZ: ignored, so that a write past the file-size limit fails with
//     EFBIG and the store stops the program in order, instead of the signal
//     killing it in the middle of a write.
//   SIGSEGV, SIGBUS, SIGFPE, SIGABRT: put the terminal back (termios and a
//     reset sequence written with write(2)), then let the action that was
//     there before ours (the default one, or a sanitizer's report) handle it.
#pragma once

#include <termios.h>

#include <string_view>

namespace console::terminal_signals {

// Installs the handlers; `saved` is the terminal mode the crash handler puts
// back. Call before curses starts, so that curses keeps its hands off them.
void Install(const termios& saved);
// What the crash handler writes to standard output (attributes off, cursor
// on, the normal screen back); at most 255 bytes are kept.
void SetResetSequence(std::string_view bytes);
// Puts back the actions that were there before Install.
void Uninstall();

// Becomes readable when a handler has run; Drain empties it.
int WakeFd();
void DrainWake();

bool EndRequested();
// True once for each burst of SIGWINCH.
bool TakeResize();
// True once for each burst of SIGTSTP.
bool TakeStop();
// True once for each burst of SIGCONT.
bool TakeContinue();
// Stops the program as SIGTSTP does by default, and returns once it has been
// continued. (The system does not stop a program whose process group no
// shell can resume; it then returns at once.)
void StopProgram();

}  // namespace console::terminal_signals
