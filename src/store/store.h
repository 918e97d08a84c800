// The indexed record store. (Placeholder: the program's start-up and stop
// hooks only; the record store itself is being built.)
#pragma once

#include <cstdint>

namespace store {

// What the fatal stop needs from the program around it. The program
// installs the console versions at start-up; without them the stop draws
// nothing and ends by throwing StoreStopped.
struct StopClock {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
};

struct StopDisplay {
  void (*ErrorTone)() = nullptr;
  // Draws the error window, writes the error number and message and the
  // closing line, waits for a key, and leaves the window on screen with
  // the whole screen as the output window again.
  void (*ShowErrorWindow)(int errorNumber, const char* message, const char* closingLine) = nullptr;
  void (*ReadClock)(StopClock& clock) = nullptr;
  // Ends the program; never returns.
  void (*EndProgram)(int exitCode) = nullptr;
};

struct StoreStopped {
  int exitCode = 0;
};

void SetStopDisplay(const StopDisplay& display);

using StopProc = void (*)();
// Called once before a fatal stop; empty after InitStore.
void SetStopHook(StopProc hook);

void InitStore();

}  // namespace store
