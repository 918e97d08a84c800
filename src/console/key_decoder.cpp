#include "console/key_decoder_internal.h"

#include <vector>

namespace console {
namespace {

constexpr uint8_t kEsc = 0x1B;

// An extended key and what the PC keyboard gives for it with Shift, Ctrl and
// Alt held (0: the plain code).
struct ExtendedKey {
  uint8_t plain, shift, ctrl, alt;
};

constexpr ExtendedKey kUp{72, 0, 141, 152};
constexpr ExtendedKey kDown{80, 0, 145, 160};
constexpr ExtendedKey kLeft{75, 0, 115, 155};
constexpr ExtendedKey kRight{77, 0, 116, 157};
constexpr ExtendedKey kHome{71, 0, 119, 151};
constexpr ExtendedKey kEnd{79, 0, 117, 159};
constexpr ExtendedKey kPgUp{73, 0, 132, 153};
constexpr ExtendedKey kPgDn{81, 0, 118, 161};
constexpr ExtendedKey kIns{82, 0, 146, 162};
constexpr ExtendedKey kDel{83, 0, 147, 163};
constexpr ExtendedKey kShiftTab{15, 0, 0, 0};
constexpr ExtendedKey kNone{0, 0, 0, 0};

// F1-F12.
constexpr ExtendedKey FunctionKey(int n) {
  if (n == 11) return ExtendedKey{133, 135, 137, 139};
  if (n == 12) return ExtendedKey{134, 136, 138, 140};
  return ExtendedKey{static_cast<uint8_t>(58 + n), static_cast<uint8_t>(83 + n), static_cast<uint8_t>(93 + n),
                     static_cast<uint8_t>(103 + n)};
}

// xterm's modifier parameter is 1 + (Shift 1, Alt 2, Ctrl 4, Meta 8); Meta
// counts as Alt. Ctrl wins over Alt, Alt over Shift, as one PC code is all
// there is.
uint8_t ScanCode(const ExtendedKey& key, int modifier) {
  int bits = modifier >= 2 ? modifier - 1 : 0;
  uint8_t code = 0;
  if (bits & 4) {
    code = key.ctrl;
  } else if (bits & (2 | 8)) {
    code = key.alt;
  } else if (bits & 1) {
    code = key.shift;
  }
  return code != 0 ? code : key.plain;
}

// The key of a final byte shared by the CSI and SS3 forms.
ExtendedKey KeyOfLetter(uint8_t final) {
  switch (final) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return FunctionKey(1);
    case 'Q': return FunctionKey(2);
    case 'R': return FunctionKey(3);
    case 'S': return FunctionKey(4);
    default: return kNone;
  }
}

// The vt220 form ESC [ n ~ (rxvt's 7 and 8 for Home and End included).
ExtendedKey KeyOfTilde(int n) {
  switch (n) {
    case 1: case 7: return kHome;
    case 2: return kIns;
    case 3: return kDel;
    case 4: case 8: return kEnd;
    case 5: return kPgUp;
    case 6: return kPgDn;
    case 11: case 12: case 13: case 14: case 15: return FunctionKey(n - 10);
    case 17: case 18: case 19: case 20: case 21: return FunctionKey(n - 11);
    case 23: return FunctionKey(11);
    case 24: return FunctionKey(12);
    default: return kNone;
  }
}

bool InRange(uint8_t b, uint8_t lo, uint8_t hi) { return b >= lo && b <= hi; }

// Numeric parameters separated by ';' (an empty one is -1; sub-parameters
// after ':' are ignored). False for private parameter strings (< = > ?).
bool ParseParameters(std::string_view text, std::vector<int>& out) {
  out.clear();
  int value = -1;
  bool inSub = false;
  for (char c : text) {
    if (c == ';') {
      out.push_back(value);
      value = -1;
      inSub = false;
    } else if (c == ':') {
      inSub = true;
    } else if (c >= '0' && c <= '9') {
      if (!inSub) value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 9999) value = 9999;
    } else {
      return false;
    }
  }
  out.push_back(value);
  return true;
}

int ParamOr(const std::vector<int>& params, size_t index, int fallback) {
  return index < params.size() && params[index] >= 0 ? params[index] : fallback;
}

// Longest parameter run a key sequence can sensibly have; beyond it the
// bytes are taken as garbage rather than waited on.
constexpr size_t kMaxSequence = 32;

}  // namespace

void KeyDecoder::Emit(uint8_t code, uint8_t scanCode) { keys_.push_back(KeyEvent{code, scanCode}); }

KeyEvent KeyDecoder::TakeKey() {
  KeyEvent key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::Clear() {
  keys_.clear();
  partial_.clear();
  lastWasCr_ = false;
}

void KeyDecoder::Feed(std::string_view burst) {
  lastWasCr_ = false;
  partial_.append(burst);
  while (!partial_.empty() && DecodeOne()) {
  }
}

void KeyDecoder::Expire() {
  if (partial_.size() == 1 && static_cast<uint8_t>(partial_[0]) == kEsc) Emit(27);
  partial_.clear();
}

bool KeyDecoder::DecodeOne() {
  uint8_t b = static_cast<uint8_t>(partial_[0]);
  size_t used = 1;
  bool cr = false;
  if (b == kEsc) {
    used = DecodeEscape();
  } else if (b >= 0x80) {
    used = DecodeUtf8();
  } else if (b == 13) {
    Emit(13);
    cr = true;
  } else if (b == 10) {
    if (!lastWasCr_) Emit(13);
  } else if (b == 8 || b == 127) {
    Emit(8);
  } else if (b != 0) {
    Emit(b);
  }
  if (used == 0) return false;
  lastWasCr_ = cr;
  partial_.erase(0, used);
  return true;
}

size_t KeyDecoder::DecodeEscape() {
  std::string_view rest = partial_;
  if (rest.size() < 2) return 0;
  uint8_t introducer = static_cast<uint8_t>(rest[1]);
  if (introducer == kEsc) {
    // Esc, then another Esc that may start a sequence of its own.
    Emit(27);
    return 1;
  }
  // Alt with a key: terminals send Esc and the key at once. It is no key of
  // the PC keyboard the program knows, and above all not the key alone.
  // (The rest of a UTF-8 character after it is dropped as stray bytes.)
  if (introducer != '[' && introducer != 'O') return 2;

  size_t i = 2;
  if (introducer == '[' && rest.size() > 2 && rest[2] == '[') {
    // Linux console: ESC [ [ A to ESC [ [ E are F1 to F5.
    if (rest.size() < 4) return 0;
    uint8_t final = static_cast<uint8_t>(rest[3]);
    if (InRange(final, 'A', 'E')) {
      Emit(0, FunctionKey(final - 'A' + 1).plain);
      return 4;
    }
    return InRange(final, 0x40, 0x7E) ? 4 : 3;
  }

  size_t paramsStart = i;
  while (i < rest.size() && InRange(static_cast<uint8_t>(rest[i]), 0x30, 0x3F)) ++i;
  size_t paramsEnd = i;
  while (i < rest.size() && InRange(static_cast<uint8_t>(rest[i]), 0x20, 0x2F)) ++i;
  if (i > kMaxSequence) return i;  // garbage: dropped, decoding goes on after it
  if (i >= rest.size()) return 0;
  uint8_t final = static_cast<uint8_t>(rest[i]);
  // A byte that cannot end a sequence cuts it short: what came before is
  // dropped and the byte is decoded on its own.
  if (!InRange(final, 0x40, 0x7E)) return i;

  std::vector<int> params;
  bool plain = paramsEnd == i && ParseParameters(rest.substr(paramsStart, paramsEnd - paramsStart), params);
  if (plain) {
    ExtendedKey key = kNone;
    int modifier = 1;
    if (introducer == 'O') {
      // SS3 letters; some terminals put the modifier in front of the letter.
      key = KeyOfLetter(final);
      modifier = ParamOr(params, params.size() - 1, 1);
    } else if (final == '~') {
      key = KeyOfTilde(ParamOr(params, 0, 0));
      modifier = ParamOr(params, 1, 1);
    } else if (final == 'Z') {
      key = kShiftTab;
    } else {
      key = KeyOfLetter(final);
      modifier = ParamOr(params, 1, 1);
    }
    if (key.plain != 0) Emit(0, ScanCode(key, modifier));
  }
  return i + 1;
}

size_t KeyDecoder::DecodeUtf8() {
  std::string_view rest = partial_;
  uint8_t lead = static_cast<uint8_t>(rest[0]);
  size_t length;
  char32_t cp;
  if (InRange(lead, 0xC2, 0xDF)) {
    length = 2;
    cp = lead & 0x1F;
  } else if (InRange(lead, 0xE0, 0xEF)) {
    length = 3;
    cp = lead & 0x0F;
  } else if (InRange(lead, 0xF0, 0xF4)) {
    length = 4;
    cp = lead & 0x07;
  } else {
    return 1;  // a stray continuation byte or an invalid lead: dropped
  }
  for (size_t k = 1; k < length; ++k) {
    if (k >= rest.size()) return 0;
    uint8_t b = static_cast<uint8_t>(rest[k]);
    uint8_t lo = 0x80, hi = 0xBF;
    if (k == 1) {
      // Overlong forms, surrogates and code points past U+10FFFF.
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    }
    if (!InRange(b, lo, hi)) return k;  // malformed: dropped, the byte decoded on its own
    cp = (cp << 6) | (b & 0x3F);
  }
  int code = UnicodeToCp437(cp);
  if (code > 0) Emit(static_cast<uint8_t>(code));
  return length;
}

}  // namespace console
