// Code page 437 and the Unicode characters that show it on a terminal.
#include <array>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "console/cp437.h"

namespace console {
namespace {

// Byte 0 shows as a blank; 1-31 and 127 as the glyphs the PC's screen font has.
constexpr std::array<char32_t, 256> kGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

char32_t Cp437ToUnicode(uint8_t ch) { return kGlyphs[ch]; }

void AppendCp437AsUtf8(std::string& out, uint8_t byte) {
  // Every glyph of the code page lies below U+10000: one to three bytes.
  const char32_t c = kGlyphs[byte];
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char byte : text) AppendCp437AsUtf8(out, static_cast<uint8_t>(byte));
  return out;
}

// Gives -1 for a character the code page lacks. U+0000 gives 0, a valid result, so callers must
// test for a negative value.
int UnicodeToCp437(char32_t codePoint) {
  // Typed characters: ASCII stands for itself; above it, the code page's
  // upper half (the glyphs of the control codes are not typed characters).
  static const std::unordered_map<char32_t, int> upper = [] {
    std::unordered_map<char32_t, int> m;
    for (int b = 128; b < 256; ++b) m.emplace(kGlyphs[b], b);
    return m;
  }();
  // Comes before the lookup because the map holds no ASCII: a carriage return, 13, stays 13.
  if (codePoint < 128) return static_cast<int>(codePoint);
  auto it = upper.find(codePoint);
  return it == upper.end() ? -1 : it->second;
}

namespace {

// The length of the well-formed UTF-8 character at the start of text and
// its code point; 0 when the bytes there are not one (a stray or missing
// continuation byte, an overlong form, a surrogate, past U+10FFFF).
size_t DecodeCharacter(std::string_view text, char32_t& cp) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  // Reads the first byte unchecked, so callers pass text that is not empty. cp may be half built
  // when 0 is returned and counts only with a non-zero length.
  uint8_t lead = byte(0);
  // Leads 0xC0 and 0xC1 could only begin overlong forms, and those above 0xF4 only code points
  // past U+10FFFF, so they get length 0, as do continuation bytes.
  size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                  : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (length == 0 || length > text.size()) return 0;
  // The shift keeps the payload bits of the lead: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four.
  cp = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    // Only the second byte can have tighter bounds. After 0xE0 a byte below 0xA0 would encode less
    // than U+0800, and after 0xED one above 0x9F a surrogate; 0xF0 and 0xF4 are bounded the same
    // way at U+10000 and U+10FFFF.
    uint8_t lo = 0x80, hi = 0xBF;
    if (k == 1 && lead == 0xE0) lo = 0xA0;
    if (k == 1 && lead == 0xED) hi = 0x9F;
    if (k == 1 && lead == 0xF0) lo = 0x90;
    if (k == 1 && lead == 0xF4) hi = 0x8F;
    if (byte(k) < lo || byte(k) > hi) return 0;
    cp = (cp << 6) | (byte(k) & 0x3F);
  }
  return length;
}

// The upper case of a letter the code page has in lower case (Latin-1, ÿ,
// ƒ, and the Greek), or the character itself.
char32_t UpperOf(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 0x20;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;  // à-þ, not ÷
  switch (c) {
    case 0xFF: return 0x178;   // ÿ
    case 0x192: return 0x191;  // ƒ
    case 0xB5: return 0x39C;   // µ, the Greek mu
    case 0x3B1: case 0x3B4: case 0x3B5: case 0x3C0: case 0x3C4: case 0x3C6: return c - 0x20;  // α δ ε π τ φ
    case 0x3C3: return 0x3A3;  // σ
    default: return c;
  }
}

}  // namespace

std::u32string FoldedCase(std::string_view cp437) {
  std::u32string folded;
  folded.reserve(cp437.size());
  for (char byte : cp437) folded += UpperOf(kGlyphs[static_cast<uint8_t>(byte)]);
  return folded;
}

bool FoldedCaseOfUtf8(std::string_view utf8, std::u32string& folded) {
  folded.clear();
  while (!utf8.empty()) {
    char32_t cp = 0;
    const size_t length = DecodeCharacter(utf8, cp);
    if (length == 0) return false;
    folded += UpperOf(cp);
    utf8.remove_prefix(length);
  }
  return true;
}

bool FoldedFromCp437(char32_t folded) {
  static const std::u32string all = [] {
    std::string bytes;
    for (int b = 32; b < 256; ++b)
      if (b != 127) bytes += static_cast<char>(b);  // the typed characters
    return FoldedCase(bytes);
  }();
  return all.find(folded) != std::u32string::npos;
}

// Strict conversion: stops at the first character that does not convert, leaving in out what came
// before it and in bad the offending character. Both strings are cleared first, so text must not
// point into either.
bool Utf8ToCp437(std::string_view text, std::string& out, std::string& bad) {
  out.clear();
  bad.clear();
  while (!text.empty()) {
    char32_t cp = 0;
    size_t length = DecodeCharacter(text, cp);
    int code = length == 0 ? -1 : UnicodeToCp437(cp);
    if (code < 0) {
      bad = std::string(text.substr(0, length == 0 ? 1 : length));
      return false;
    }
    out += static_cast<char>(code);
    text.remove_prefix(length);
  }
  return true;
}

// Makes arbitrary bytes printable in a message. The limit counts characters and escapes, not
// bytes, and text of exactly that many gets no ellipsis.
std::string MessageText(std::string_view bytes, size_t most) {
  std::string out;
  size_t shown = 0;
  auto escape = [&out](const char* format, unsigned value) {
    char code[16];
    std::snprintf(code, sizeof code, format, value);
    out += code;
  };
  while (!bytes.empty()) {
    if (shown == most) {
      out += "\xE2\x80\xA6";  // U+2026, the ellipsis
      break;
    }
    char32_t cp = 0;
    size_t length = DecodeCharacter(bytes, cp);
    if (length == 0 || cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
      escape("\\x%02x", static_cast<uint8_t>(bytes[0]));
      // Only one byte is consumed, even of a valid character: U+0085, bytes C2 85, comes out as
      // \xc2 and then, as a stray byte, \x85.
      length = 1;
    } else if ((cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2069) ||
               cp == 0xFEFF || cp == 0x061C) {
      escape("\\u{%04x}", static_cast<unsigned>(cp));
    } else {
      out.append(bytes.substr(0, length));
    }
    bytes.remove_prefix(length);
    ++shown;
  }
  return out;
}

std::string Cp437MessageText(std::string_view cp437, size_t most) {
  std::string out;
  for (size_t shown = 0; shown < cp437.size(); ++shown) {
    if (shown == most) {
      out += "\xE2\x80\xA6";  // U+2026, the ellipsis
      break;
    }
    const uint8_t byte = static_cast<uint8_t>(cp437[shown]);
    if (byte < 0x20 || byte == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", byte);
      out += code;
    } else {
      AppendCp437AsUtf8(out, byte);
    }
  }
  return out;
}

// Lossy counterpart of the overload above: a character without a code becomes one '?', and
// malformed input gives one '?' per byte rejected.
std::string Utf8ToCp437(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    char32_t cp = 0;
    size_t length = DecodeCharacter(text, cp);
    int code = length == 0 ? -1 : UnicodeToCp437(cp);
    out += code < 0 ? '?' : static_cast<char>(code);
    // A malformed byte must still move the view by one, or the loop would never end.
    text.remove_prefix(length == 0 ? 1 : length);
  }
  return out;
}

}  // namespace console
