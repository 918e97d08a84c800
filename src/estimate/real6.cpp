// PROVISIONAL: approximate Real6 through long double, until the exact
// integer implementation replaces it.
#include "estimate/real6.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"

namespace estimate {

double Real6ToDouble(Real6 v) {
  if (v.bytes[0] == 0) return 0.0;
  uint64_t field = 0;
  // Byte 5 is the most significant, so it goes in first and ends up on top with the sign bit.
  for (int i = 5; i >= 1; --i) field = (field << 8) | v.bytes[i];
  bool negative = (field >> 39) & 1;
  uint64_t fraction = field & ((uint64_t{1} << 39) - 1);
  double m = 1.0 + static_cast<double>(fraction) / static_cast<double>(uint64_t{1} << 39);
  // For example, 10 is held as exponent byte 132 and a fraction of one quarter: 1.25 * 2^3.
  double value = std::ldexp(m, v.bytes[0] - 129);
  return negative ? -value : value;
}

Real6 Real6FromDouble(double value) {
  Real6 r;
  if (value == 0.0 || !std::isfinite(value)) return r;
  bool negative = value < 0;
  int e = 0;
  double m = std::frexp(std::fabs(value), &e);  // m in [0.5, 1)
  uint64_t mant = static_cast<uint64_t>(std::llround(std::ldexp(m, 40)));
  // Rounding can carry a mantissa of nearly all ones up to 2^40, one bit too many; halving it and
  // raising the exponent keeps the value.
  if (mant >> 40) {
    mant >>= 1;
    ++e;
  }
  // frexp gives a mantissa below 1 where the format wants 1 to 2, hence the 1 taken off. For 1.0,
  // e is 1 and the byte becomes 129.
  int biased = e - 1 + 129;
  if (biased <= 0) return r;
  if (biased > 255) biased = 255, mant = (uint64_t{1} << 40) - 1;
  // The mask drops the mantissa's leading 1, which is implied, and the sign takes its bit.
  uint64_t field = (mant & ((uint64_t{1} << 39) - 1)) | (negative ? uint64_t{1} << 39 : 0);
  r.bytes[0] = static_cast<uint8_t>(biased);
  for (int i = 1; i <= 5; ++i) r.bytes[i] = static_cast<uint8_t>(field >> (8 * (i - 1)));
  return r;
}

Real6 Add(Real6 a, Real6 b) { return Real6FromDouble(Real6ToDouble(a) + Real6ToDouble(b)); }
Real6 Multiply(Real6 a, Real6 b) { return Real6FromDouble(Real6ToDouble(a) * Real6ToDouble(b)); }
bool IsZero(Real6 v) { return v.bytes[0] == 0; }
// The top bit of byte 5 is the sign; the exponent is tested first so that a zero never counts as
// negative.
bool IsNegative(Real6 v) { return v.bytes[0] != 0 && (v.bytes[5] & 0x80); }
Real6 Real6FromInt(int64_t value) { return Real6FromDouble(static_cast<double>(value)); }

std::string FormatReal6(Real6 v, int width, int decimals) {
  char buf[512];
  double x = Real6ToDouble(v);
  // The small push away from zero makes halves round outwards, where printf alone may round 2.5 to
  // "2".
  std::snprintf(buf, sizeof buf, "%.*f", decimals, x + (x >= 0 ? 1e-9 : -1e-9));
  std::string s = buf;
  // Turns "-0.00" into "0.00", before padding so that the width still comes out right.
  if (s[0] == '-' && s.find_first_of("123456789") == std::string::npos) s.erase(0, 1);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), ' ');
  return s;
}

bool ParseReal6(std::string_view text, Real6& out) {
  std::string s(text);
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i == s.size()) return false;
  char* end = nullptr;
  double v = std::strtod(s.c_str() + i, &end);
  // Refuses text with no number or with anything after it, even a space; out is then left
  // untouched.
  if (end == s.c_str() + i || *end != '\0') return false;
  out = Real6FromDouble(v);
  return true;
}

Real6 NumberText(std::string_view text) {
  Real6 r;
  return ParseReal6(text, r) ? r : Real6{};
}

// The cursor position is saved before reading, so that each retry starts at the same place.
Real6 ReadNumberField() {
  int x = console::WhereX();
  int y = console::WhereY();
  for (;;) {
    std::string line = console::ReadLine();
    size_t start = line.find_first_not_of(' ');
    if (start != std::string::npos) {
      size_t end = line.find(' ', start);
      Real6 value;
      // Only the first word is passed on, because ParseReal6 refuses trailing text: "12 days"
      // gives 12.
      if (ParseReal6(line.substr(start, end == std::string::npos ? std::string::npos : end - start), value))
        return value;
    }
    console::GotoXY(x, y);
    console::ClearToEndOfLine();
  }
}

}  // namespace estimate
