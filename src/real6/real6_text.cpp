// Real6 to and from decimal text, exactly.
//
// A Real6 is mantissa * 2^exponent, so its decimal expansion is finite: at
// most 40 + 167 * log2(5) bits of digits, about 130 digits. Both directions
// work on those exact digits with a small fixed-size unsigned big integer, so
// that a half is a half and every rounding happens exactly once where it is
// meant to.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "real6/real6.h"
#include "real6/big_nat_internal.h"
#include "real6/real6_internal.h"

namespace real6 {

using namespace detail;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One unit more in the last place of a digit string: 129 gives 130, 999
// gives 1000.
void AddUnitInLastPlace(std::string& digits) {
  int i = static_cast<int>(digits.size()) - 1;
  while (i >= 0 && digits[i] == '9') digits[i--] = '0';
  if (i >= 0)
    ++digits[i];
  else
    digits.insert(digits.begin(), '1');
}

// Keeps the first `keep` digits of a digit string, rounded by the next one,
// halves away from zero; a carry out of the front adds a leading 1. keep < 0
// stands for a position before the first digit: everything goes, giving 0.
void RoundDigits(std::string& digits, int keep) {
  if (keep < 0) {
    digits.clear();
    return;
  }
  if (keep >= static_cast<int>(digits.size())) return;
  bool up = digits[keep] >= '5';
  digits.resize(keep);
  if (up) AddUnitInLastPlace(digits);
}

// sign * digits * 10^power in plain notation; digits has no leading zero.
std::string PlainDecimal(bool negative, std::string digits, int power) {
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    ++power;
  }
  std::string text = negative ? "-" : "";
  int length = static_cast<int>(digits.size());
  if (power >= 0) return text + digits + std::string(power, '0');
  if (length > -power) return text + digits.substr(0, length + power) + "." + digits.substr(length + power);
  return text + "0." + std::string(-power - length, '0') + digits;
}

// The exact decimal digits of a non-zero value and the power of ten of the
// last one.
std::string ExactDigits(const Unpacked& u, int& power) {
  BigNat n(u.mantissa);
  power = 0;
  if (u.exponent >= 0) {
    n.ShiftLeft(u.exponent);
  } else {
    // m / 2^k = m * 5^k / 10^k; 5^13 is the largest power that fits a limb.
    for (int k = -u.exponent; k > 0; k -= 13) {
      uint32_t factor = 1;
      for (int j = 0; j < std::min(k, 13); ++j) factor *= 5;
      n.MultiplyAdd(factor);
    }
    power = u.exponent;
  }
  // No Real6 comes near the bound; should a change bring one past it, the
  // value reads as zero rather than as bytes from past the number.
  if (n.Failed()) return "";
  return n.TakeDecimalDigits();
}

// The decimal number D * 10^q, D given as its significant digits (no leading
// zero), rounded to a Real6.
Rounding DecimalToReal6(bool negative, const BigNat& d, int q, Real6& out) {
  BigNat numerator = d;
  BigNat denominator(1);
  for (int k = 0; k < q; ++k) numerator.MultiplyAdd(10);
  for (int k = 0; k < -q; ++k) denominator.MultiplyAdd(10);
  // Scale by 2^shift so that the quotient lies in (2^41, 2^43): its integer
  // part then holds the 40 bits and the rounding bit below them, which is
  // all a round-half-away-from-zero needs.
  int shift = 42 - (numerator.BitLength() - denominator.BitLength());
  if (shift > 0)
    numerator.ShiftLeft(shift);
  else
    denominator.ShiftLeft(-shift);
  constexpr int kTopBit = 42;
  denominator.ShiftLeft(kTopBit);
  uint64_t quotient = 0;
  for (int bit = kTopBit; bit >= 0; --bit) {
    if (Compare(numerator, denominator) >= 0) {
      numerator.Subtract(denominator);
      quotient |= uint64_t{1} << bit;
    }
    denominator.ShiftRightOne();
  }
  if (numerator.Failed() || denominator.Failed()) return Rounding::kOverflow;  // not a number
  return RoundToReal6(negative, quotient, -shift, out);
}

// More significant digits than this are cut. That keeps every rounding
// exact: cutting lowers the value by less than one unit of the last kept
// digit, a rounding boundary of a Real6 has at most about 130 significant
// digits so none lies inside such a step, and a value on a boundary rounds
// up (away from zero) either way.
constexpr int kKeptDigits = 200;

}  // namespace

std::string detail::FormatReal6ByDigits(Real6 v, int width, int decimals) {
  decimals = std::max(decimals, 0);
  Unpacked u = Unpack(v);

  // The exact value: `digits` with the last `fraction` of them after the point.
  std::string digits;
  int fraction = 0;
  if (u.mantissa != 0) {
    int power = 0;
    digits = ExactDigits(u, power);
    fraction = -power;
  }

  // First 11 significant digits, the rest shown as zeros; then the decimals.
  constexpr int kSignificant = 11;
  if (static_cast<int>(digits.size()) > kSignificant) {
    size_t length = digits.size();
    RoundDigits(digits, kSignificant);
    digits.append(length - kSignificant, '0');
  }
  if (fraction > decimals) {
    RoundDigits(digits, static_cast<int>(digits.size()) - (fraction - decimals));
    fraction = decimals;
  }

  std::string whole, part;
  int length = static_cast<int>(digits.size());
  if (length <= fraction) {
    whole = "0";
    part = std::string(fraction - length, '0') + digits;
  } else {
    whole = digits.substr(0, length - fraction);
    part = digits.substr(length - fraction);
  }
  part.append(decimals - fraction, '0');

  std::string text;
  bool shownNonZero = digits.find_first_not_of('0') != std::string::npos;
  if (u.negative && shownNonZero) text = "-";
  text += whole;
  if (decimals > 0) text += "." + part;
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string detail::ShortestTextByTrial(Real6 v) {
  Unpacked u = Unpack(v);
  if (u.mantissa == 0) return "0";
  int power = 0;
  const std::string exact = ExactDigits(u, power);
  if (exact.empty()) return "0";
  const int length = static_cast<int>(exact.size());
  // With k digits, the texts nearest the value on either side are the cut
  // digits and one unit above them; when neither reads back, no other text
  // of k digits does. The nearer one is tried first (a half goes up).
  for (int k = 1; k < length; ++k) {
    std::string below = exact.substr(0, k);
    std::string above = below;
    AddUnitInLastPlace(above);
    if (exact[k] >= '5') std::swap(below, above);
    for (const std::string& digits : {below, above}) {
      std::string text = PlainDecimal(u.negative, digits, power + (length - k));
      Real6 back;
      if (ParseReal6(text, back) && Compare(back, v) == 0) return text;
    }
  }
  return PlainDecimal(u.negative, exact, power);
}

// ------------------------------------------------------- the fast paths
//
// Most values met (amounts, rates, units of everyday size) are turned into
// text in machine integers instead of exact digit strings, with the same
// result byte for byte: a value m * 2^e is scaled by 10^s to an integer N of
// 18 or 19 digits, N = floor(v * 10^s), whose digits are the value's exact
// digits as far as they go. Both conversions decide only by digits that N
// holds: FormatReal6 rounds by one digit at a time (the 12th significant
// one, then the one after the decimals), and ShortestText's candidates are
// N's leading digits, tried against the bounds of what reads back to the
// value, scaled the same way and compared exactly. Values outside the range
// where every step fits (128 bits on the way, 64 for N) take the exact
// digit strings.
namespace {

// 10^0 .. 10^19.
constexpr int kMaxPower = 19;
struct Powers {
  uint64_t of[kMaxPower + 1];
  constexpr Powers() : of{} {
    uint64_t p = 1;
    for (int i = 0; i <= kMaxPower; ++i, p *= 10) of[i] = p;
  }
};
constexpr Powers kTen;
struct FivePowers {
  u128 of[38];
  constexpr FivePowers() : of{} {
    u128 p = 1;
    for (int i = 0; i < 38; ++i, p *= 5) of[i] = p;
  }
};
constexpr FivePowers kFive;

int DigitCount(uint64_t n) {
  int count = 1;
  while (count <= kMaxPower && n >= kTen.of[count]) ++count;
  return count;
}

// The digits of n (no leading zero; "0" for 0) into `to`, which has room
// for 20; gives their count.
int WriteDigits(uint64_t n, char* to) {
  char buffer[20];
  int length = 0;
  do {
    buffer[length++] = static_cast<char>('0' + static_cast<int>(n % 10));
    n /= 10;
  } while (n != 0);
  for (int i = 0; i < length; ++i) to[i] = buffer[length - 1 - i];
  return length;
}

// Where the fast path works: the power s of ten that brings a value of
// binary exponent e (mantissa in [2^39, 2^40)) to 18 or 19 digits, and
// whether every product below fits (s from 0 to 37).
bool FastScale(int e, int& s) {
  if (e < -95 || e > 10) return false;
  // v lies in [2^(e+39), 2^(e+40)): its first digit's power of ten is
  // floor((e + 39) log10 2) or one more.
  const int power = static_cast<int>(std::floor((e + 39) * 0.30102999566398120));
  s = 17 - power;
  return s >= 0 && s <= 37;
}

// x * 2^f * 10^s rounded down, and whether it was an integer; x below 2^42
// and s in [0, 37], so that x * 5^s fits 128 bits, and the result near the
// fast path's scale (below 10^19 for v and the bounds around it).
uint64_t Scaled(uint64_t x, int f, int s, bool& exact) {
  const u128 a = static_cast<u128>(x) * kFive.of[s];
  const int shift = f + s;
  exact = true;
  if (shift >= 0) return static_cast<uint64_t>(a << shift);
  if (-shift >= 128) {
    exact = a == 0;
    return 0;
  }
  const u128 q = a >> -shift;
  exact = (q << -shift) == a;
  return static_cast<uint64_t>(q);
}

// sign * c * 10^-s in plain notation, as PlainDecimal writes it.
std::string PlainScaled(bool negative, uint64_t c, int s) {
  char digits[20];
  int length = WriteDigits(c, digits);
  while (length > 1 && digits[length - 1] == '0' && s > 0) {
    --length;
    --s;
  }
  char text[64];
  int at = 0;
  if (negative) text[at++] = '-';
  auto put = [&](const char* from, int count) {
    for (int i = 0; i < count; ++i) text[at++] = from[i];
  };
  if (s <= 0) {
    put(digits, length);
  } else if (length > s) {
    put(digits, length - s);
    text[at++] = '.';
    put(digits + (length - s), s);
  } else {
    text[at++] = '0';
    text[at++] = '.';
    for (int i = 0; i < s - length; ++i) text[at++] = '0';
    put(digits, length);
  }
  return std::string(text, static_cast<size_t>(at));
}

}  // namespace

std::string FormatReal6(Real6 v, int width, int decimals) {
  const Unpacked u = Unpack(v);
  int s = 0;
  if (u.mantissa == 0 || decimals < 0 || decimals > 9 || !FastScale(u.exponent, s))
    return FormatReal6ByDigits(v, width, decimals);
  bool exact = false;
  const uint64_t n = Scaled(u.mantissa, u.exponent, s, exact);
  const int count = DigitCount(n);
  // Eleven significant digits, rounded by the twelfth: r * 10^p.
  const int drop = count - 11;
  uint64_t r = n / kTen.of[drop];
  if (n / kTen.of[drop - 1] % 10 >= 5) ++r;
  const int p = drop - s;
  // Then the decimals, rounded by the digit after them: y * 10^-decimals.
  // r is at most 10^11, so y fits while p + decimals is at most 8; a large
  // value with many decimals takes the digit strings.
  if (p + decimals > 8) return FormatReal6ByDigits(v, width, decimals);
  uint64_t y;
  if (p >= -decimals) {
    y = r * kTen.of[p + decimals];
  } else {
    const int t = -decimals - p;
    y = t > 13 ? 0 : r / kTen.of[t] + (r / kTen.of[t - 1] % 10 >= 5 ? 1 : 0);
  }
  char digits[20];
  char text[40];
  int length = 0;
  if (u.negative && y != 0) text[length++] = '-';
  const int all = WriteDigits(y, digits);
  // At least one digit before the point: zeros in front of a short y.
  const int wholeDigits = all > decimals ? all - decimals : 0;
  if (wholeDigits == 0) text[length++] = '0';
  for (int i = 0; i < wholeDigits; ++i) text[length++] = digits[i];
  if (decimals > 0) {
    text[length++] = '.';
    for (int i = 0; i < decimals - (all - wholeDigits); ++i) text[length++] = '0';
    for (int i = wholeDigits; i < all; ++i) text[length++] = digits[i];
  }
  std::string shown;
  if (length < width) shown.assign(static_cast<size_t>(width - length), ' ');
  shown.append(text, static_cast<size_t>(length));
  return shown;
}

std::string ShortestText(Real6 v) {
  const Unpacked u = Unpack(v);
  int s = 0;
  if (u.mantissa == 0 || !FastScale(u.exponent, s)) return ShortestTextByTrial(v);
  // What reads back to v (its magnitude): from the midpoint below it, which
  // rounds away from zero to v, up to the one above it, which does not; the
  // step below a mantissa of 2^39 is half the one above. Scaled by 10^s and
  // rounded up, so that an integer c is in when low <= c < high.
  bool exact = false;
  const uint64_t n = Scaled(u.mantissa, u.exponent, s, exact);
  const uint64_t m4 = u.mantissa * 4;
  const uint64_t lowFloor = Scaled(m4 - (u.mantissa == kHiddenBit ? 1 : 2), u.exponent - 2, s, exact);
  const uint64_t low = lowFloor + (exact ? 0 : 1);
  const uint64_t highFloor = Scaled(m4 + 2, u.exponent - 2, s, exact);
  const uint64_t high = highFloor + (exact ? 0 : 1);
  const int count = DigitCount(n);
  // With k digits, the texts nearest the value on either side are its digits
  // cut there and one unit above them; the nearer one first (a half goes up).
  for (int k = 1; k < count; ++k) {
    const uint64_t unit = kTen.of[count - k];
    const uint64_t below = n / unit * unit;
    const uint64_t above = below + unit;
    const bool upFirst = n / (unit / 10) % 10 >= 5;
    for (const uint64_t c : {upFirst ? above : below, upFirst ? below : above})
      if (c >= low && c < high) return PlainScaled(u.negative, c, s);
  }
  return ShortestTextByTrial(v);
}

bool ParseReal6(std::string_view text, Real6& out) {
  size_t n = text.size();
  size_t i = 0;
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  size_t wholeStart = i;
  while (i < n && IsDigit(text[i])) ++i;
  size_t wholeEnd = i;
  size_t fractionStart = i, fractionEnd = i;
  if (i < n && text[i] == '.') {
    fractionStart = ++i;
    while (i < n && IsDigit(text[i])) ++i;
    fractionEnd = i;
  }
  if (wholeEnd == wholeStart && fractionEnd == fractionStart) return false;
  int exponent = 0;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool exponentNegative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) exponentNegative = text[i++] == '-';
    size_t digitsStart = i;
    while (i < n && IsDigit(text[i])) exponent = std::min(exponent * 10 + (text[i++] - '0'), 1000);
    if (i == digitsStart || exponent > 63) return false;
    if (exponentNegative) exponent = -exponent;
  }
  if (i != n) return false;

  // The digits before and after the point as one sequence; value = that
  // integer * 10^(exponent - fraction digits).
  size_t wholeCount = wholeEnd - wholeStart;
  size_t total = wholeCount + (fractionEnd - fractionStart);
  auto digitAt = [&](size_t k) {
    return text[k < wholeCount ? wholeStart + k : fractionStart + (k - wholeCount)];
  };
  size_t first = 0;
  while (first < total && digitAt(first) == '0') ++first;
  if (first == total) {  // zero, whatever its sign
    out = Real6{};
    return true;
  }
  size_t last = total - 1;
  while (digitAt(last) == '0') --last;
  int significant = static_cast<int>(last - first + 1);
  // q: the power of ten of the last significant digit.
  long q = static_cast<long>(exponent) - static_cast<long>(fractionEnd - fractionStart) +
           static_cast<long>(total - 1 - last);
  long magnitude = significant - 1 + q;  // value in [10^magnitude, 10^(magnitude + 1))
  if (magnitude >= 39) return false;     // 10^39 > 2^127
  if (magnitude <= -41) {                // below 10^-40, far under 2^-128: 0
    out = Real6{};
    return true;
  }

  BigNat d;
  int kept = std::min(significant, kKeptDigits);
  for (int k = 0; k < kept; ++k) d.MultiplyAdd(10, digitAt(first + k) - '0');
  q += significant - kept;
  Real6 value;
  if (DecimalToReal6(negative, d, static_cast<int>(q), value) == Rounding::kOverflow) return false;
  out = value;  // an underflow has left six zero bytes
  return true;
}

Real6 NumberText(std::string_view text) {
  Real6 r;
  return ParseReal6(text, r) ? r : Real6{};
}

// Blanks are spaces and tabs: a typed line never holds a tab, and a rate
// file edited by hand may.
namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

bool ParseFirstWord(std::string_view text, Real6& out) {
  size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  size_t end = start;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  if (end == start) return false;
  return ParseReal6(text.substr(start, end - start), out);
}

}  // namespace real6
