#include <gtest/gtest.h>

#include "program_runner.h"

namespace {

using console::HeadlessBackend;
using testsupport::RunCinquote;
using testsupport::TempDir;

TEST(MainMenu, XEndsWithExitCodeZero) {
  TempDir dir;
  HeadlessBackend keys;
  keys.Check([](const HeadlessBackend& s) { EXPECT_TRUE(s.Shows("Choice?")) << s.Picture(); }).Type("x");
  EXPECT_EQ(RunCinquote(keys), 0);
}

}  // namespace
