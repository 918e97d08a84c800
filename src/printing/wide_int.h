// The signed whole number that the quote's amounts are worked out in,
// exactly (quote_amounts.h).
//
// 512 bits of magnitude and a sign. The largest numbers met: an amount in
// cents (a Real6 below 2^127 shown with two decimals: below 2^135) times
// three factors of millionths below 2^24 each, times a discount in cents
// below 2^50: under 2^260. So no step comes near the last limb; a step that
// would all the same is stopped by an assert, never wrapped silently.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <string>
#include <string_view>

namespace printing {

class WideInt {
 public:
  static constexpr int kLimbs = 16;  // of 32 bits, least significant first

  WideInt() = default;
  WideInt(int64_t value) : negative_(value < 0) {  // NOLINT: a plain number stands for itself
    uint64_t magnitude = value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    limb_[0] = static_cast<uint32_t>(magnitude);
    limb_[1] = static_cast<uint32_t>(magnitude >> 32);
  }

  // A run of decimal digits (nothing else, at most 150 of them), with a sign.
  static bool FromDecimal(std::string_view digits, bool negative, WideInt& out) {
    if (digits.empty() || digits.size() > 150) return false;
    WideInt value;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      value.MultiplySmall(10, static_cast<uint32_t>(c - '0'));
    }
    value.negative_ = negative && !value.IsZero();
    out = value;
    return true;
  }

  bool IsZero() const {
    for (uint32_t l : limb_)
      if (l != 0) return false;
    return true;
  }
  bool IsNegative() const { return negative_; }

  // The digits of the magnitude, "0" for zero.
  std::string MagnitudeDigits() const {
    WideInt rest = *this;
    std::string digits;
    while (!rest.IsZero()) {
      uint32_t chunk = rest.DivideSmall(1000000000);
      for (int k = 0; k < 9; ++k, chunk /= 10) digits.insert(digits.begin(), static_cast<char>('0' + chunk % 10));
    }
    const size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
  }

  friend WideInt operator-(WideInt a) {
    a.negative_ = !a.negative_ && !a.IsZero();
    return a;
  }
  friend WideInt operator+(const WideInt& a, const WideInt& b) {
    if (a.negative_ == b.negative_) {
      WideInt sum = AddMagnitudes(a, b);
      sum.negative_ = a.negative_ && !sum.IsZero();
      return sum;
    }
    // Opposite signs: the larger magnitude less the smaller, with its sign.
    const bool aLarger = CompareMagnitudes(a, b) >= 0;
    WideInt difference = aLarger ? SubtractMagnitudes(a, b) : SubtractMagnitudes(b, a);
    difference.negative_ = (aLarger ? a.negative_ : b.negative_) && !difference.IsZero();
    return difference;
  }
  friend WideInt operator-(const WideInt& a, const WideInt& b) { return a + -b; }
  friend WideInt operator*(const WideInt& a, const WideInt& b) {
    WideInt product;
    for (int i = 0; i < kLimbs; ++i) {
      if (a.limb_[i] == 0) continue;
      uint64_t carry = 0;
      for (int j = 0; i + j < kLimbs; ++j) {
        uint64_t t = static_cast<uint64_t>(a.limb_[i]) * b.limb_[j] + product.limb_[i + j] + carry;
        product.limb_[i + j] = static_cast<uint32_t>(t);
        carry = t >> 32;
      }
      // What would reach past the last limb: nothing, by the bounds above.
      assert(carry == 0);
      for (int j = kLimbs - i; j < kLimbs; ++j) assert(b.limb_[j] == 0);
    }
    product.negative_ = (a.negative_ != b.negative_) && !product.IsZero();
    return product;
  }
  friend int Compare(const WideInt& a, const WideInt& b) {
    const WideInt d = a - b;
    return d.IsZero() ? 0 : d.negative_ ? -1 : 1;
  }

  // a / b to the nearest whole number, halves away from zero; b not zero.
  friend WideInt DivideRounded(const WideInt& a, const WideInt& b) {
    assert(!b.IsZero());
    WideInt quotient, remainder;
    DivideMagnitudes(a, b, quotient, remainder);
    // Up when the remainder is at least half the divisor: 2r >= |b|.
    WideInt twice = AddMagnitudes(remainder, remainder);
    WideInt divisor = b;
    divisor.negative_ = false;
    if (CompareMagnitudes(twice, divisor) >= 0) quotient = AddMagnitudes(quotient, WideInt(1));
    quotient.negative_ = (a.negative_ != b.negative_) && !quotient.IsZero();
    return quotient;
  }

 private:
  void MultiplySmall(uint32_t factor, uint32_t addend) {
    uint64_t carry = addend;
    for (uint32_t& l : limb_) {
      uint64_t t = static_cast<uint64_t>(l) * factor + carry;
      l = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    assert(carry == 0);
  }
  uint32_t DivideSmall(uint32_t divisor) {
    uint64_t remainder = 0;
    for (int i = kLimbs - 1; i >= 0; --i) {
      uint64_t t = (remainder << 32) | limb_[i];
      limb_[i] = static_cast<uint32_t>(t / divisor);
      remainder = t % divisor;
    }
    return static_cast<uint32_t>(remainder);
  }
  static int CompareMagnitudes(const WideInt& a, const WideInt& b) {
    for (int i = kLimbs - 1; i >= 0; --i)
      if (a.limb_[i] != b.limb_[i]) return a.limb_[i] < b.limb_[i] ? -1 : 1;
    return 0;
  }
  static WideInt AddMagnitudes(const WideInt& a, const WideInt& b) {
    WideInt sum;
    uint64_t carry = 0;
    for (int i = 0; i < kLimbs; ++i) {
      uint64_t t = static_cast<uint64_t>(a.limb_[i]) + b.limb_[i] + carry;
      sum.limb_[i] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    assert(carry == 0);
    return sum;
  }
  // |a| - |b|, with |a| >= |b|.
  static WideInt SubtractMagnitudes(const WideInt& a, const WideInt& b) {
    WideInt difference;
    int64_t borrow = 0;
    for (int i = 0; i < kLimbs; ++i) {
      int64_t t = static_cast<int64_t>(a.limb_[i]) - b.limb_[i] - borrow;
      borrow = t < 0;
      difference.limb_[i] = static_cast<uint32_t>(t + (borrow << 32));
    }
    assert(borrow == 0);
    return difference;
  }
  bool FitsIn128() const {
    for (int i = 4; i < kLimbs; ++i)
      if (limb_[i] != 0) return false;
    return true;
  }
  unsigned __int128 Low128() const {
    unsigned __int128 v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 32) | limb_[i];
    return v;
  }
  static WideInt Of128(unsigned __int128 v) {
    WideInt w;
    for (int i = 0; i < 4; ++i, v >>= 32) w.limb_[i] = static_cast<uint32_t>(v);
    return w;
  }
  int BitLength() const {
    for (int i = kLimbs - 1; i >= 0; --i)
      if (limb_[i] != 0) return 32 * i + 32 - __builtin_clz(limb_[i]);
    return 0;
  }
  bool Bit(int n) const { return (limb_[n / 32] >> (n % 32)) & 1; }
  // |a| = q |b| + r, 0 <= r < |b|: in machine integers where both fit (the
  // everyday amounts), else long division a bit at a time.
  static void DivideMagnitudes(const WideInt& a, const WideInt& b, WideInt& q, WideInt& r) {
    if (a.FitsIn128() && b.FitsIn128()) {
      const unsigned __int128 x = a.Low128(), y = b.Low128();
      q = Of128(x / y);
      r = Of128(x % y);
      return;
    }
    q = WideInt();
    r = WideInt();
    WideInt divisor = b;
    divisor.negative_ = false;
    for (int n = a.BitLength() - 1; n >= 0; --n) {
      r = AddMagnitudes(r, r);
      r.limb_[0] |= a.Bit(n) ? 1u : 0u;
      if (CompareMagnitudes(r, divisor) >= 0) {
        r = SubtractMagnitudes(r, divisor);
        q.limb_[n / 32] |= 1u << (n % 32);
      }
    }
  }

  bool negative_ = false;  // never set for zero
  std::array<uint32_t, kLimbs> limb_ = {};
};

}  // namespace printing
