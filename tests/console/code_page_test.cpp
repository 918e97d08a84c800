// UTF-8 text turned into code page 437 bytes.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"

namespace {

using namespace console;

TEST(CodePage, Utf8ToCp437TakesWhatTheCodePageHas) {
  struct Case {
    std::string utf8;
    bool ok;
    std::string bytes, bad;
  };
  const Case cases[] = {
      {"", true, "", ""},
      {"Caf\xC3\xA9 \xE2\x95\x94\xE2\x95\x90", true, "Caf\x82 \xC9\xCD", ""},  // é, ╔, ═
      {"a\tb", true, "a\tb", ""},                                        // ASCII stands for itself
      {"\xC2\xA0", true, "\xFF", ""},                                    // no-break space is 255
      {"ab\xE2\x82\xAC", false, "ab", "\xE2\x82\xAC"},                  // the euro sign: none
      {"\xE2\x98\xBA", false, "", "\xE2\x98\xBA"},                      // ☺ is a control code's glyph
      {"x\xC3", false, "x", "\xC3"},                                     // cut short
      {"\xC0\xAF", false, "", "\xC0"},                                   // overlong
      {"\xED\xA0\x80", false, "", "\xED"},                               // a surrogate
  };
  for (const Case& c : cases) {
    std::string out, bad;
    EXPECT_EQ(Utf8ToCp437(c.utf8, out, bad), c.ok) << c.utf8;
    EXPECT_EQ(out, c.bytes) << c.utf8;
    EXPECT_EQ(bad, c.bad) << c.utf8;
  }
  // Every byte of the upper half comes back from its glyph.
  for (int b = 128; b < 256; ++b) {
    std::string out, bad;
    std::string byte(1, static_cast<char>(b));
    EXPECT_TRUE(Utf8ToCp437(Cp437ToUtf8(byte), out, bad));
    EXPECT_EQ(out, byte) << b;
  }
}

}  // namespace
