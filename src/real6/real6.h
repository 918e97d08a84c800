// Real6: the 6-byte real number of every rate, quantity, amount and total in
// the estimate record and the rate card.
//
//   byte 0     exponent E, biased by 129; E = 0 means 0 whatever the rest holds
//   bytes 1-5  40-bit little-endian field: bits 0-38 the fraction F,
//              bit 39 the sign S (1 = negative)
//   value      (-1)^S * 2^(E - 129) * (1 + F / 2^39)
//
// So the mantissa has 40 significant bits (an implied leading 1), the
// smallest non-zero magnitude is 2^-128 and the largest is just under 2^127.
//
// Sums and products are computed exactly on the 40-bit mantissas and rounded
// once to 40 significant bits, to nearest, halves away from zero. When one
// operand of a sum is at least 2^40 times the other in magnitude, the sum is
// the larger operand. Results beyond the range saturate at the largest
// magnitude with their sign; results below 2^-128 become 0. Every zero a
// function here gives is six zero bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace real6 {

struct Real6 {
  uint8_t bytes[6] = {0, 0, 0, 0, 0, 0};
  // Byte equality: two zeros with different junk after E = 0 differ here;
  // use Compare for values.
  bool operator==(const Real6&) const = default;
};
static_assert(sizeof(Real6) == 6);

Real6 Add(Real6 a, Real6 b);
Real6 Multiply(Real6 a, Real6 b);
// The value with the other sign (0 stays six zero bytes).
Real6 Negate(Real6 v);
// -1, 0 or 1 as a is below, equal to or above b in value.
int Compare(Real6 a, Real6 b);
bool IsZero(Real6 v);
bool IsNegative(Real6 v);

// Exact up to 40 significant bits, else rounded once.
Real6 Real6FromInt(int64_t value);
// Exact for a double with at most 40 significant bits, else rounded once.
// Infinities saturate with their sign; NaN gives 0.
Real6 Real6FromDouble(double value);
// Always exact: a double holds every Real6.
double Real6ToDouble(Real6 v);

// Fixed-point text: rounded to 11 significant decimal digits, then to
// `decimals` decimals, halves away from zero; "0" before the point below 1;
// no point for 0 decimals; a minus sign only when a non-zero digit is shown.
// Right-aligned in `width` characters, and wider when it needs more.
// 0.005 with 2 decimals is "0.01"; 2.5 with 0 is "3"; a typed 1.005 (stored
// just below it) is "1.01".
std::string FormatReal6(Real6 v, int width, int decimals);

// The shortest decimal text that ParseReal6 reads back to exactly this
// value: the fewest significant digits, and of two such texts the one
// nearer the value. Plain notation, never an exponent: 2.5 is "2.5", a
// typed 0.1 (stored just off it) is "0.1", 1E20 is "100000000000000000000";
// "-" before a negative value, "0" for zero. For data handed to other
// programs, where FormatReal6 would round (2.5 with 0 decimals is "3").
std::string ShortestText(Real6 v);

// Reads a number in the form
//   spaces [+|-] ( digits [ "." digits-or-nothing ] | "." digits )
//          [ (E|e) [+|-] digits ]        (exponent at most 63)
// with nothing after it. The decimal value is rounded once to 40 bits,
// nearest, halves away from zero. Gives false when the text is not such a
// number or its magnitude rounds to 2^127 or more; a non-zero magnitude
// below 2^-128 reads as 0. `out` is set only when the result is true.
bool ParseReal6(std::string_view text, Real6& out);
// The category screens' rule: a text that is not a number counts as 0.
Real6 NumberText(std::string_view text);
// The word rule of a typed amount and of a rate line: the first word
// (blanks are spaces and tabs) must be a number, the rest is ignored
// ("12 abc" is 12, "12abc" is not a number). False for an empty or blank text.
bool ParseFirstWord(std::string_view text, Real6& out);

}  // namespace real6
