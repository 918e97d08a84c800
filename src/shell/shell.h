// The application shell: start-up, the title and closing screens, the main
// menu and its three sub-menus, and shutdown.
#pragma once

#include "console/console.h"
#include "console/text.h"

namespace shell {

// The whole run on the given backend, from start-up to the end; gives the
// exit code (0 on every path the program controls).
int RunProgram(console::Backend& backend);

// What the office chose for its screens (its date order and sign, from its
// settings), for every run from now on; the design's until then.
void UseScreenChoices(const console::ScreenChoices& choices);

// Back to the start of a run: every subsystem's state (filing::ResetFilingState
// and what it resets), the console's close hook and exit message. The store
// is reset by store::InitStore, which the run calls at its place in start-up.
void ResetProgramState();

void MainMenu();
void CreateEstimateMenu();
void ViewEstimatesMenu();
void UtilitiesMenu();

}  // namespace shell
