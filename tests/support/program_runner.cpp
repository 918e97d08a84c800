/*
 * Runs the program inside the test process and turns an exhausted key script into a recorded,
 * non-fatal failure.
 */
#include "program_runner.h"

#include <gtest/gtest.h>

#include "shell/shell.h"

namespace testsupport {

int RunCinquote(console::HeadlessBackend& backend) {
  try {
    return shell::RunProgram(backend);
  } catch (const console::ScriptExhausted& e) {
    ADD_FAILURE() << e.what();
    return -1;
  }
}

}  // namespace testsupport
