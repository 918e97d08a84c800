// The application shell: start-up, the title and closing screens, the main
// menu and its three sub-menus, and shutdown.
#pragma once

#include "console/console.h"

namespace shell {

// The whole run on the given backend, from start-up to the end; gives the
// exit code (0 on every path the program controls).
int RunProgram(console::Backend& backend);

void MainMenu();
void CreateEstimateMenu();
void ViewEstimatesMenu();
void UtilitiesMenu();

}  // namespace shell
