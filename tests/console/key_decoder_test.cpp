#include "console/key_decoder_internal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using console::KeyDecoder;
using console::KeyEvent;

// A step is one burst of bytes as one read() returned them; kTimeout stands
// for the short wait after a burst running out with nothing more to read.
const std::string kTimeout = "<timeout>";

struct Case {
  const char* name;
  std::vector<std::string> steps;
  std::vector<KeyEvent> keys;  // {code} or {0, scan}
};

KeyEvent K(int code) { return KeyEvent{static_cast<uint8_t>(code), 0}; }
KeyEvent X(int scan) { return KeyEvent{0, static_cast<uint8_t>(scan)}; }

std::string Describe(const std::vector<KeyEvent>& keys) {
  std::string out;
  for (const KeyEvent& k : keys)
    out += k.code != 0 ? std::to_string(k.code) + " " : "x" + std::to_string(k.scan) + " ";
  return out;
}

const Case kCases[] = {
    // Enter, Backspace and control bytes.
    {"CR and LF are Enter", {"\r", "\n"}, {K(13), K(13)}},
    {"CR LF in one burst is one Enter", {"a\r\nb"}, {K('a'), K(13), K('b')}},
    {"only the LF right after a CR is dropped", {"\r\n\n"}, {K(13), K(13)}},
    {"BS and DEL are Backspace", {"\b\x7f"}, {K(8), K(8)}},
    {"control keys are ordinary, NUL is dropped", {std::string("\x03\t\x1a\0\x11", 5)}, {K(3), K(9), K(26), K(17)}},

    // Cursor and editing keys in the xterm, vt220, rxvt and SS3 forms.
    {"arrows", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, {X(72), X(80), X(77), X(75)}},
    {"arrows, application mode", {"\x1bOA\x1bOB\x1bOC\x1bOD"}, {X(72), X(80), X(77), X(75)}},
    {"Home and End", {"\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~"},
     {X(71), X(79), X(71), X(79), X(71), X(79), X(71), X(79)}},
    {"Ins Del PgUp PgDn", {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"}, {X(82), X(83), X(73), X(81)}},

    // Function keys.
    {"F1-F4 as SS3", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, {X(59), X(60), X(61), X(62)}},
    {"F1-F5 as vt220", {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~"}, {X(59), X(60), X(61), X(62), X(63)}},
    {"F1-F5 on the Linux console", {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"}, {X(59), X(60), X(61), X(62), X(63)}},
    {"F6-F12", {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~"},
     {X(64), X(65), X(66), X(67), X(68), X(133), X(134)}},

    // Modifiers give the PC's own codes where it has one.
    {"Shift on function keys", {"\x1b[1;2P\x1b[15;2~\x1b[24;2~\x1bO2Q"}, {X(84), X(88), X(136), X(85)}},
    {"Ctrl and Alt", {"\x1b[1;5A\x1b[1;5D\x1b[5;5~\x1b[1;3C\x1b[3;3~\x1b[21;5~\x1b[1;7H"},
     {X(141), X(115), X(132), X(157), X(163), X(103), X(119)}},
    {"Shift on an arrow is the arrow", {"\x1b[1;2A"}, {X(72)}},
    {"Shift+Tab", {"\x1b[Z"}, {X(15)}},

    // Unknown or broken sequences are dropped whole; what follows decodes.
    {"unknown sequences are dropped", {"\x1b[200~a\x1b[?1;2cb\x1b[1;5Xc\x1bOxd\x1b[99~e\x1b[[Zf"},
     {K('a'), K('b'), K('c'), K('d'), K('e'), K('f')}},
    {"a byte that cannot end a sequence cuts it short", {"\x1b[1;\x01"}, {K(1)}},
    {"a partial sequence runs out and is dropped", {"\x1b[1;", kTimeout, "a"}, {K('a')}},

    // Esc.
    {"a lone Esc after the wait", {"\x1b", kTimeout}, {K(27)}},
    {"no Esc before the wait is over", {"\x1b"}, {}},
    {"a sequence split over two bursts", {"\x1b", "[A", "\x1b[1", ";5B"}, {X(72), X(145)}},
    {"two Escs", {"\x1b\x1b", kTimeout}, {K(27), K(27)}},
    {"Esc then an arrow", {"\x1b\x1b[A"}, {K(27), X(72)}},

    // Alt with a key: Esc and the key in one go are one key that matches
    // nothing, dropped whole; the key after it decodes.
    {"Alt and a letter", {"\x1bxa\x1bNb\x1b" "5c"}, {K('a'), K('b'), K('c')}},
    {"Alt and Enter, Backspace, a control key", {"\x1b\r\x1b\x7f\x1b\x03" "d"}, {K('d')}},
    {"Alt and a character of the code page", {"\x1b\xc3\xa9" "e"}, {K('e')}},
    {"Alt and a letter in two bursts before the wait is over", {"\x1b", "x", "f"}, {K('f')}},
    {"Esc, the wait, then a letter", {"\x1b", kTimeout, "x"}, {K(27), K('x')}},

    // UTF-8 becomes code page 437 where the code page has the character.
    {"characters of the code page", {"\xc3\xa9\xc3\x87\xe2\x96\x91\xc2\xbd\xce\xb1"}, {K(130), K(128), K(176), K(171), K(224)}},
    {"characters it lacks are ignored", {"a\xe2\x82\xac\xf0\x9f\x98\x80\xc3\xbe" "b"}, {K('a'), K('b')}},
    {"a character split over two bursts", {"\xe2\x96", "\x88"}, {K(219)}},
    {"malformed UTF-8 is dropped", {"\xff\xc0\xaf\xe0\x80\x80\xed\xa0\x80\xc3" "a\x80"}, {K('a')}},
    {"a cut-off character is dropped", {"\xc3", kTimeout, "b"}, {K('b')}},
};

TEST(KeyDecoder, DecodesTheBytesTerminalsSend) {
  for (const Case& c : kCases) {
    KeyDecoder decoder;
    std::vector<KeyEvent> got;
    for (const std::string& step : c.steps) {
      if (step == kTimeout) {
        decoder.Expire();
      } else {
        decoder.Feed(step);
      }
      while (decoder.HasKey()) got.push_back(decoder.TakeKey());
    }
    std::vector<KeyEvent> expected = c.keys;
    bool same = got.size() == expected.size();
    for (size_t i = 0; same && i < got.size(); ++i)
      same = got[i].code == expected[i].code && got[i].scan == expected[i].scan;
    EXPECT_TRUE(same) << c.name << ": got " << Describe(got) << "expected " << Describe(expected);
  }
}

TEST(KeyDecoder, WaitsForMoreOnlyInsideASequenceAndClearForgetsEverything) {
  KeyDecoder decoder;
  decoder.Feed("ab\x1b[");
  EXPECT_TRUE(decoder.AwaitingMore());
  decoder.Clear();
  EXPECT_FALSE(decoder.AwaitingMore());
  EXPECT_FALSE(decoder.HasKey());
  decoder.Feed("A");
  ASSERT_TRUE(decoder.HasKey());
  EXPECT_EQ(decoder.TakeKey().code, 'A');  // no Up: the cleared "ESC [" is gone
  EXPECT_FALSE(decoder.AwaitingMore());
}

}  // namespace
