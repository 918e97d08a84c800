// The program's own memory: its peaks once the main menu is up.
#pragma once

#include <string>

#include "process_runs.h"

// Starts the program in `folder` on a pseudo-terminal of 80 x 25, waits for
// its main menu, and gives its memory then: the anonymous and the mapped
// files' peaks sampled from /proc every 0.1 ms or so until the menu is up
// (as process_runs.h counts them), and the peak resident size (VmHWM, all of
// it, as the system counts it). The program starts with every signal at its default disposition and
// none blocked, whatever this process inherited (under nohup a hang-up is
// ignored, and the program keeps a signal it finds ignored ignored); it is
// ended with a hang-up, which it answers by closing in order, and killed
// when it has not ended 10 s later. All -1 when the menu does not come
// within a minute. `seconds` gets the time from the start to the menu.
MemoryPeaks MenuMemoryPeaks(const std::string& program, const std::string& folder, double& seconds);
