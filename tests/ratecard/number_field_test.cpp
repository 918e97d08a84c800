// The number field of the rate entry and the miscellaneous amounts: a line
// read until its first word is a number.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/headless.h"
#include "real6/real6.h"

namespace {

// Typing a number into a field: blank lines and words that are not numbers
// are cleared and asked again; the first word that is a number is taken.
TEST(NumberField, AsksAgainUntilANumber) {
  console::HeadlessBackend keys;
  console::StartConsole(keys);
  console::GotoXY(30, 7);
  auto fieldIsBlankAndWaiting = [](const console::HeadlessBackend& s) {
    EXPECT_EQ(s.Text(30, 7, 51), std::string(51, ' ')) << s.Picture();
    EXPECT_EQ(s.CursorX(), 30);
    EXPECT_EQ(s.CursorY(), 7);
  };
  keys.Line("")
      .Check(fieldIsBlankAndWaiting)
      .Line("   ")
      .Check(fieldIsBlankAndWaiting)
      .Line("12abc")
      .Check(fieldIsBlankAndWaiting)
      .Line("1E64")
      .Check(fieldIsBlankAndWaiting)
      .Line("  -12.5 dollars");
  real6::Real6 v;
  console::ReadLineUntil("", [&](std::string_view line) { return real6::ParseFirstWord(line, v); });
  EXPECT_EQ(real6::Real6ToDouble(v), -12.5);
  EXPECT_TRUE(keys.ScriptDone());
}

}  // namespace
