// A run of the whole program on the headless backend, for screen-level tests
// that go through the menus.
#pragma once

#include "console/headless.h"
#include "test_files.h"

namespace testsupport {

// Runs the whole program on the backend and gives its exit code. When the
// program waits for a key the script does not hold, the test fails with a
// picture of the screen and -1 is given.
int RunCinquote(console::HeadlessBackend& backend);

}  // namespace testsupport
