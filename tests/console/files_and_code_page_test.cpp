// Files replaced and copied durably, and UTF-8 text turned into code page
// 437 bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "console/console.h"
#include "console/files.h"
#include "test_files.h"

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

TEST(Files, ReplaceLeavesTheOldFileWholeWhenItFails) {
  testsupport::TempDir dir;
  dir.Write("CARD", "old");
  EXPECT_EQ(ReplaceFile("CARD", "CARD.TMP", "new"), 0);
  EXPECT_EQ(dir.Read("CARD"), "new");
  EXPECT_FALSE(dir.Exists("CARD.TMP"));

  // The target cannot be renamed over: a folder of that name.
  ASSERT_EQ(mkdir("FOLDER", 0755), 0);
  EXPECT_NE(ReplaceFile("FOLDER", "FOLDER.TMP", "new"), 0);
  EXPECT_FALSE(dir.Exists("FOLDER.TMP"));
  EXPECT_EQ(ReplaceFile("CARD", "missing/CARD.TMP", "newer"), ENOENT);
  EXPECT_EQ(dir.Read("CARD"), "new");
}

TEST(Files, CopyMakesANewFileOnly) {
  testsupport::TempDir dir;
  std::string big(300000, 'x');
  big[123456] = 'y';
  dir.Write("A", big);
  EXPECT_EQ(CopyFileFlushed("A", "B"), 0);
  EXPECT_EQ(dir.Read("B"), big);
  EXPECT_EQ(CopyFileFlushed("A", "B"), EEXIST);
  EXPECT_EQ(CopyFileFlushed("MISSING", "C"), ENOENT);
  EXPECT_FALSE(dir.Exists("C"));
  std::string read;
  EXPECT_EQ(ReadWholeFile("B", read), 0);
  EXPECT_EQ(read, big);
  EXPECT_EQ(FlushFolder("."), 0);
  EXPECT_EQ(FlushFolder("MISSING"), ENOENT);
}

}  // namespace
