// Real6 encoding, exact arithmetic and conversions.
//
// Every result is computed exactly in integers first (a product of two
// 40-bit mantissas needs 80 bits, a sum of aligned mantissas at most 81) and
// rounded once at the end, so no value depends on the host's floating point.
#include "real6/real6.h"

#include <cmath>
#include <utility>

#include "real6/real6_internal.h"

namespace real6 {

namespace detail {

Unpacked Unpack(Real6 v) {
  Unpacked u;
  if (v.bytes[0] == 0) return u;
  uint64_t field = 0;
  for (int i = 5; i >= 1; --i) field = (field << 8) | v.bytes[i];
  u.negative = (field >> 39) & 1;
  u.mantissa = kHiddenBit | (field & (kHiddenBit - 1));
  u.exponent = v.bytes[0] - kExponentOffset;
  return u;
}

namespace {

Real6 Encode(bool negative, uint64_t mantissa, int biasedExponent) {
  Real6 r;
  uint64_t field = (mantissa & (kHiddenBit - 1)) | (negative ? kHiddenBit : 0);
  r.bytes[0] = static_cast<uint8_t>(biasedExponent);
  for (int i = 1; i <= 5; ++i) r.bytes[i] = static_cast<uint8_t>(field >> (8 * (i - 1)));
  return r;
}

}  // namespace

Rounding RoundToReal6(bool negative, u128 n, int exponent, Real6& out) {
  out = Real6{};
  if (n == 0) return Rounding::kInRange;
  int length = BitLength(n);
  uint64_t mantissa;
  if (length > kMantissaBits) {
    int shift = length - kMantissaBits;
    // Keep one bit more than needed: when it is set the dropped part is at
    // least half a unit, and a half rounds away from zero, so adding 1 at
    // that bit and dropping it rounds correctly without looking further.
    mantissa = static_cast<uint64_t>(((n >> (shift - 1)) + 1) >> 1);
    exponent += shift;
  } else {
    mantissa = static_cast<uint64_t>(n) << (kMantissaBits - length);
    exponent -= kMantissaBits - length;
  }
  if (mantissa == kMantissaLimit) {  // rounded up past 40 bits
    mantissa >>= 1;
    ++exponent;
  }
  int biased = exponent + kExponentOffset;
  if (biased > 255) {
    out = Encode(negative, kMantissaLimit - 1, 255);
    return Rounding::kOverflow;
  }
  if (biased < 1) return Rounding::kUnderflow;
  out = Encode(negative, mantissa, biased);
  return Rounding::kInRange;
}

}  // namespace detail

using namespace detail;

namespace {

bool MagnitudeBelow(const Unpacked& a, const Unpacked& b) {
  if (a.exponent != b.exponent) return a.exponent < b.exponent;
  return a.mantissa < b.mantissa;
}

Real6 Rounded(bool negative, u128 n, int exponent) {
  Real6 r;
  RoundToReal6(negative, n, exponent, r);  // saturation and flush to 0 are the results
  return r;
}

}  // namespace

Real6 Add(Real6 a, Real6 b) {
  Unpacked big = Unpack(a);
  Unpacked small = Unpack(b);
  if (big.mantissa == 0) return small.mantissa == 0 ? Real6{} : b;
  if (small.mantissa == 0) return a;
  if (MagnitudeBelow(big, small)) {
    std::swap(big, small);
    std::swap(a, b);
  }
  // Normalised mantissas: |big| >= |small| means big's exponent is at least
  // small's, and the distance d decides the 2^40 rule with at most 81 bits.
  int d = big.exponent - small.exponent;
  if (d > kMantissaBits) return a;
  u128 bigAligned = static_cast<u128>(big.mantissa) << d;
  if (bigAligned >= static_cast<u128>(small.mantissa) << kMantissaBits) return a;
  u128 n = big.negative == small.negative ? bigAligned + small.mantissa : bigAligned - small.mantissa;
  return Rounded(big.negative, n, small.exponent);
}

Real6 Multiply(Real6 a, Real6 b) {
  Unpacked x = Unpack(a);
  Unpacked y = Unpack(b);
  if (x.mantissa == 0 || y.mantissa == 0) return Real6{};
  return Rounded(x.negative != y.negative, static_cast<u128>(x.mantissa) * y.mantissa,
                 x.exponent + y.exponent);
}

Real6 Negate(Real6 v) {
  if (v.bytes[0] == 0) return Real6{};
  v.bytes[5] ^= 0x80;
  return v;
}

int Compare(Real6 a, Real6 b) {
  Unpacked x = Unpack(a);
  Unpacked y = Unpack(b);
  int signX = x.mantissa == 0 ? 0 : (x.negative ? -1 : 1);
  int signY = y.mantissa == 0 ? 0 : (y.negative ? -1 : 1);
  if (signX != signY) return signX < signY ? -1 : 1;
  if (signX == 0) return 0;
  int magnitude = MagnitudeBelow(x, y) ? -1 : (MagnitudeBelow(y, x) ? 1 : 0);
  return signX * magnitude;
}

bool IsZero(Real6 v) { return v.bytes[0] == 0; }

bool IsNegative(Real6 v) { return v.bytes[0] != 0 && (v.bytes[5] & 0x80); }

Real6 Real6FromInt(int64_t value) {
  bool negative = value < 0;
  // Unsigned negation, so that the most negative value has a magnitude too.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  return Rounded(negative, magnitude, 0);
}

Real6 Real6FromDouble(double value) {
  if (std::isnan(value) || value == 0.0) return Real6{};
  bool negative = std::signbit(value);
  if (std::isinf(value)) return Rounded(negative, 1, 1000);
  int exponent = 0;
  double fraction = std::frexp(std::fabs(value), &exponent);  // [0.5, 1)
  // 53 bits hold every double's significand, subnormals included.
  auto n = static_cast<uint64_t>(std::ldexp(fraction, 53));
  return Rounded(negative, n, exponent - 53);
}

double Real6ToDouble(Real6 v) {
  Unpacked u = Unpack(v);
  if (u.mantissa == 0) return 0.0;
  double magnitude = std::ldexp(static_cast<double>(u.mantissa), u.exponent);
  return u.negative ? -magnitude : magnitude;
}

}  // namespace real6
