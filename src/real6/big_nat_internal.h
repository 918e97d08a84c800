// Inside Real6: the unsigned big integer that the exact decimal
// conversions work on. Not for use outside real6*.cpp (and its tests).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace real6::detail {

// Unsigned integer of up to kLimbs * 32 bits, least significant limb first.
// The largest numbers met: a Real6 times 5^167 (about 430 bits) when
// formatting, and a 200-digit decimal scaled by up to 2^180 or 10^240 when
// reading (under 900 bits). Those bounds are checked at every step all the
// same, in every build: a step that would reach past the last limb, or
// below zero, writes nothing outside the number and marks it Failed, and
// the conversion that made it gives up.
class BigNat {
 public:
  static constexpr int kLimbs = 48;

  explicit BigNat(uint64_t value = 0) {
    limb_[0] = static_cast<uint32_t>(value);
    limb_[1] = static_cast<uint32_t>(value >> 32);
    size_ = 2;
    Trim();
  }

  bool IsZero() const { return size_ == 0; }
  // A step went past kLimbs or below zero: the value means nothing.
  bool Failed() const { return failed_; }

  int BitLength() const {
    if (size_ == 0) return 0;
    return 32 * (size_ - 1) + 32 - __builtin_clz(limb_[size_ - 1]);
  }

  void MultiplyAdd(uint32_t factor, uint32_t addend = 0) {
    uint64_t carry = addend;
    for (int i = 0; i < size_; ++i) {
      uint64_t t = static_cast<uint64_t>(limb_[i]) * factor + carry;
      limb_[i] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    if (carry) Push(static_cast<uint32_t>(carry));
    Trim();
  }

  // Divides in place and gives the remainder.
  uint32_t Divide(uint32_t divisor) {
    uint64_t remainder = 0;
    for (int i = size_ - 1; i >= 0; --i) {
      uint64_t t = (remainder << 32) | limb_[i];
      limb_[i] = static_cast<uint32_t>(t / divisor);
      remainder = t % divisor;
    }
    Trim();
    return static_cast<uint32_t>(remainder);
  }

  void ShiftLeft(int bits) {
    if (size_ == 0 || bits <= 0) return;
    int limbs = bits / 32;
    int rest = bits % 32;
    if (limbs > kLimbs || size_ + limbs + 1 > kLimbs) {
      failed_ = true;
      return;
    }
    limb_[size_ + limbs] = 0;
    for (int i = size_ - 1; i >= 0; --i) {
      limb_[i + limbs + 1] |= rest ? limb_[i] >> (32 - rest) : 0;
      limb_[i + limbs] = limb_[i] << rest;
    }
    for (int i = 0; i < limbs; ++i) limb_[i] = 0;
    size_ += limbs + 1;
    Trim();
  }

  void ShiftRightOne() {
    for (int i = 0; i < size_; ++i) {
      uint32_t next = i + 1 < size_ ? limb_[i + 1] : 0;
      limb_[i] = (limb_[i] >> 1) | (next << 31);
    }
    Trim();
  }

  friend int Compare(const BigNat& a, const BigNat& b) {
    if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
    for (int i = a.size_ - 1; i >= 0; --i)
      if (a.limb_[i] != b.limb_[i]) return a.limb_[i] < b.limb_[i] ? -1 : 1;
    return 0;
  }

  // this -= other; other must not be larger (else Failed, and 0).
  void Subtract(const BigNat& other) {
    if (Compare(*this, other) < 0) {
      failed_ = true;
      *this = BigNat();
      failed_ = true;
      return;
    }
    int64_t borrow = 0;
    for (int i = 0; i < size_; ++i) {
      int64_t t = static_cast<int64_t>(limb_[i]) - (i < other.size_ ? other.limb_[i] : 0) - borrow;
      borrow = t < 0;
      limb_[i] = static_cast<uint32_t>(t + (borrow << 32));
    }
    Trim();
  }

  // The decimal digits, without leading zeros ("" for 0). Consumes the value.
  std::string TakeDecimalDigits() {
    std::string digits;
    while (!IsZero()) {
      uint32_t chunk = Divide(1000000000);
      for (int k = 0; k < 9; ++k, chunk /= 10) digits.push_back(static_cast<char>('0' + chunk % 10));
    }
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    std::reverse(digits.begin(), digits.end());
    return digits;
  }

 private:
  void Push(uint32_t value) {
    if (size_ == kLimbs) {
      failed_ = true;
      return;
    }
    limb_[size_++] = value;
  }
  // Every step writes only limbs below the new size, so the limbs from
  // size_ up stay zero and only the size needs trimming.
  void Trim() {
    while (size_ > 0 && limb_[size_ - 1] == 0) --size_;
  }

  uint32_t limb_[kLimbs] = {};  // limb_[i] == 0 for every i >= size_
  int size_ = 0;
  bool failed_ = false;
};

}  // namespace real6::detail
