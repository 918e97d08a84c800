// The program's own memory: its peak resident size once the main menu is up.
#pragma once

#include <string>

// Starts the program in `folder` on a pseudo-terminal of 80 x 25, waits for
// its main menu, and gives its peak resident size then (VmHWM, KiB). The
// program starts with every signal at its default disposition and none
// blocked, whatever this process inherited (under nohup a hang-up is
// ignored, and the program keeps a signal it finds ignored ignored); it is
// ended with a hang-up, which it answers by closing in order, and killed
// when it has not ended 10 s later. -1 when the menu does not come within
// a minute.
long MenuPeakKiB(const std::string& program, const std::string& folder);

// The same start, watched for its own memory (heap, stack, anonymous maps;
// not the pages of the files it maps) as AnonymousPeakKiB does: sampled
// from /proc every 0.1 ms or so until the main menu is up. `seconds` gets
// the time from the start to the menu.
long MenuAnonymousPeakKiB(const std::string& program, const std::string& folder, double& seconds);
