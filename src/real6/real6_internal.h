// Inside Real6: the unpacked form and the one rounding step that every
// arithmetic and text conversion ends in. Not for use outside real6*.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "real6/real6.h"

namespace real6::detail {

using u128 = unsigned __int128;

constexpr int kMantissaBits = 40;
constexpr uint64_t kHiddenBit = uint64_t{1} << 39;
constexpr uint64_t kMantissaLimit = uint64_t{1} << 40;
// value = mantissa * 2^(E - kExponentOffset) with mantissa in [2^39, 2^40):
// the bias 129 plus the 39 fraction bits.
constexpr int kExponentOffset = 129 + 39;

// A non-zero Real6 as sign * mantissa * 2^exponent, mantissa in [2^39, 2^40);
// or zero, with mantissa 0.
struct Unpacked {
  bool negative = false;
  uint64_t mantissa = 0;
  int exponent = 0;
};

Unpacked Unpack(Real6 v);

enum class Rounding { kInRange, kOverflow, kUnderflow };

// Rounds sign * n * 2^exponent once to 40 significant bits, nearest, halves
// away from zero, and encodes it. Overflow gives the largest magnitude with
// the sign, underflow (a rounded magnitude below 2^-128) six zero bytes; the
// result says which happened. n = 0 is zero, in range.
Rounding RoundToReal6(bool negative, u128 n, int exponent, Real6& out);

// The conversions to text on the exact decimal digits of the value (a
// string of up to some 130 digits): what FormatReal6 and ShortestText give
// for every value, and give themselves where their fast paths do not reach.
std::string FormatReal6ByDigits(Real6 v, int width, int decimals);
std::string ShortestTextByTrial(Real6 v);

// Number of significant bits of n (0 for 0).
inline int BitLength(u128 n) {
  int bits = 0;
  if (n >> 64) {
    bits = 64;
    n >>= 64;
  }
  uint64_t low = static_cast<uint64_t>(n);
  return low == 0 ? bits : bits + 64 - __builtin_clzll(low);
}

}  // namespace real6::detail
