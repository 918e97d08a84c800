// Real6: the 6-byte real number of every rate, quantity, amount and total in
// the estimate record and the rate card.
//
//   byte 0     exponent E, biased by 129; E = 0 means 0 whatever the rest holds
//   bytes 1-5  40-bit little-endian field: bits 0-38 the fraction F,
//              bit 39 the sign S (1 = negative)
//   value      (-1)^S * 2^(E - 129) * (1 + F / 2^39)
//
// Sums and products are computed exactly on the 40-bit mantissas and rounded
// once to 40 significant bits, to nearest, halves away from zero. When one
// operand of a sum is at least 2^40 times the other in magnitude, the sum is
// the larger operand. Results beyond the range saturate at the largest
// magnitude; results below 2^-128 become 0. Zero is always six zero bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace estimate {

struct Real6 {
  uint8_t bytes[6] = {0, 0, 0, 0, 0, 0};
  bool operator==(const Real6&) const = default;
};
static_assert(sizeof(Real6) == 6);

Real6 Add(Real6 a, Real6 b);
Real6 Multiply(Real6 a, Real6 b);
bool IsZero(Real6 v);
bool IsNegative(Real6 v);

Real6 Real6FromInt(int64_t value);
// A double rounded once to 40 significant bits (for tests and conversions
// where the value is exact in a double).
Real6 Real6FromDouble(double value);
double Real6ToDouble(Real6 v);

// Fixed-point text: rounded to 11 significant decimal digits, then to
// `decimals` decimals, halves away from zero; right-aligned in `width`
// characters and wider when it needs more. A minus sign only when a non-zero
// digit is shown. 0.005 with 2 decimals is "0.01"; 2.5 with 0 is "3".
std::string FormatReal6(Real6 v, int width, int decimals);

// Reads a number in the form
//   spaces [+|-] ( digits [ "." digits-or-nothing ] | "." digits )
//          [ (E|e) [+|-] digits ]        (exponent at most 63)
// with nothing after it. The decimal value is rounded once to 40 bits. Gives
// false when the text is not such a number or its magnitude rounds to 2^127
// or more.
bool ParseReal6(std::string_view text, Real6& out);
// The category screens' rule: a text that is not a number counts as 0.
Real6 NumberText(std::string_view text);

// Reads a number typed at the cursor: the first word of the line must be a
// number (the rest of the line is ignored). An empty line, or a first word
// that is not a number, puts the cursor back where it was, clears to the end
// of the line and reads again.
Real6 ReadNumberField();

}  // namespace estimate
