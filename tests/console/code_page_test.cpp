// UTF-8 text turned into code page 437 bytes.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"

namespace {

using namespace console;

// Outside bytes in a message: nothing that moves the cursor, clears the
// screen, reorders or hides text or ends the line gets through.
TEST(CodePage, MessageTextEscapesWhatATerminalWouldObey) {
  struct Case {
    std::string bytes;
    size_t most;
    std::string shown;
  };
  const Case cases[] = {
      {"Caf\xC3\xA9 \xE2\x82\xAC 5", 60, "Caf\xC3\xA9 \xE2\x82\xAC 5"},     // printable UTF-8 stays
      {"\x1b[2Jname", 60, "\\x1b[2Jname"},                              // an escape sequence
      {"why\rhidden", 60, "why\\x0dhidden"},                             // a CR
      {std::string("cut\0here", 8), 60, "cut\\x00here"},                 // a NUL
      {"tab\tand\nline\x7f", 60, "tab\\x09and\\x0aline\\x7f"},
      {"\xC2\x9B" "31m", 60, "\\xc2\\x9b31m"},                           // a C1 control (CSI)
      {"bad \xC3 and \xFF", 60, "bad \\xc3 and \\xff"},                 // not UTF-8
      {"\xE2\x80\xAE" "evil", 60, "\\u{202e}evil"},                       // right-to-left override
      {"zero\xE2\x80\x8Bwidth", 60, "zero\\u{200b}width"},
      {"abcdef", 3, "abc\xE2\x80\xA6"},                                 // cut, with an ellipsis
      {"abc", 3, "abc"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9\xE2\x80\xA6"},  // characters, not bytes
      {"", 60, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageText(c.bytes, c.most), c.shown) << c.shown;
  // A long value is cut at the default length.
  const std::string shown = MessageText(std::string(10'000'000, 'A'));
  EXPECT_EQ(shown, std::string(kMessageTextLength, 'A') + "\xE2\x80\xA6");
}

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
