#include "real6/real6.h"

#include "real6/big_nat_internal.h"
#include "real6/real6_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>


namespace {

using real6::Add;
using real6::Compare;
using real6::FormatReal6;
using real6::Multiply;
using real6::Negate;
using real6::NumberText;
using real6::ParseFirstWord;
using real6::ParseReal6;
using real6::Real6;
using real6::Real6FromDouble;
using real6::Real6FromInt;
using real6::Real6ToDouble;
using real6::ShortestText;
using u128 = unsigned __int128;
using Bytes = std::array<uint8_t, 6>;

Real6 Make(Bytes b) {
  Real6 r;
  for (int i = 0; i < 6; ++i) r.bytes[i] = b[i];
  return r;
}

std::string Hex(Real6 v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02X %02X %02X %02X %02X %02X", v.bytes[0], v.bytes[1], v.bytes[2],
                v.bytes[3], v.bytes[4], v.bytes[5]);
  return buf;
}

Real6 Parsed(const char* text) {
  Real6 r;
  EXPECT_TRUE(ParseReal6(text, r)) << text;
  return r;
}

const Real6 kZero{};
const Real6 kLargest = Make({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F});
const Real6 kTwoTo40 = Make({0xA9, 0, 0, 0, 0, 0});

// Typed text -> stored bytes -> shown text, in one table.
TEST(Real6, TextBytesAndShownForm) {
  struct Case {
    std::string typed;
    std::optional<Bytes> bytes;
    int width, decimals;
    std::string shown;
  };
  const Case cases[] = {
      {"1", Bytes{0x81, 0, 0, 0, 0, 0}, 1, 2, "1.00"},
      {"-1.0", Bytes{0x81, 0, 0, 0, 0, 0x80}, 1, 2, "-1.00"},
      {"0.5", Bytes{0x80, 0, 0, 0, 0, 0}, 1, 0, "1"},
      {"10", Bytes{0x84, 0, 0, 0, 0, 0x20}, 1, 0, "10"},
      {"100", Bytes{0x87, 0, 0, 0, 0, 0x48}, 8, 2, "  100.00"},
      {"0.01", Bytes{0x7A, 0x71, 0x3D, 0x0A, 0xD7, 0x23}, 1, 2, "0.01"},
      {"0", Bytes{0, 0, 0, 0, 0, 0}, 1, 2, "0.00"},
      {"-0.000", Bytes{0, 0, 0, 0, 0, 0}, 1, 0, "0"},
      {"0.005", std::nullopt, 1, 2, "0.01"},
      {"2.5", std::nullopt, 1, 0, "3"},
      {"-2.5", std::nullopt, 1, 0, "-3"},
      {"0.4", std::nullopt, 1, 0, "0"},
      {"1234.5", std::nullopt, 6, 2, "1234.50"},
      // Stored just below the typed value; shown as typed, then rounded.
      {"1.005", std::nullopt, 1, 2, "1.01"},
      {"2.675", std::nullopt, 1, 2, "2.68"},
      {"-0.004", std::nullopt, 5, 2, " 0.00"},
      {"-0.005", std::nullopt, 1, 2, "-0.01"},
      {"-1234.5", std::nullopt, 12, 2, "    -1234.50"},
      {"12.3456", std::nullopt, 10, 2, "     12.35"},
      {"0.000123", std::nullopt, 1, 6, "0.000123"},
      {"3", std::nullopt, 1, 3, "3.000"},
      // Halves at the 40th bit go away from zero (ulp 2 above 2^40).
      {"1099511627777", Bytes{0xA9, 0x01, 0, 0, 0, 0}, 1, 0, "1099511627800"},
      {"-1099511627777", Bytes{0xA9, 0x01, 0, 0, 0, 0x80}, 1, 0, "-1099511627800"},
      {"1099511627779", Bytes{0xA9, 0x02, 0, 0, 0, 0}, 1, 0, "1099511627800"},
      {"1099511627776.99", Bytes{0xA9, 0, 0, 0, 0, 0}, 1, 0, "1099511627800"},
      {"1099511627777.0000000000000000000000001", Bytes{0xA9, 0x01, 0, 0, 0, 0}, 1, 0, "1099511627800"},
      // At most 11 significant digits, the rest shown as 0.
      {"123456789012345", std::nullopt, 1, 2, "123456789010000.00"},
      {"99999999999.5", std::nullopt, 1, 0, "100000000000"},
      {"1.7E38", std::nullopt, 1, 0, "170000000000000000000000000000000000000"},
      // The range ends: just under 2^127 rounds down to the largest value.
      {"170141183460391860479231967448702910463", Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 1, 0,
       "170141183460000000000000000000000000000"},
      {"2.9387358770557188E-39", Bytes{0x01, 0, 0, 0, 0, 0}, 1, 2, "0.00"},
      {"1E-39", Bytes{0, 0, 0, 0, 0, 0}, 1, 2, "0.00"},
      // The accepted forms of the grammar.
      {".5", Bytes{0x80, 0, 0, 0, 0, 0}, 1, 1, "0.5"},
      {"+5.", std::nullopt, 1, 0, "5"},
      {"   -.25e+01", std::nullopt, 1, 1, "-2.5"},
      {"1e-3", std::nullopt, 1, 3, "0.001"},
      {"0.000001E006", Bytes{0x81, 0, 0, 0, 0, 0}, 1, 0, "1"},
      {"100000000000000E-0063", std::nullopt, 1, 0, "0"},
      // Texts longer than any rounding needs.
      {"1099511627776." + std::string(300, '9'), Bytes{0xA9, 0, 0, 0, 0, 0}, 1, 0, "1099511627800"},
      {"1099511627777." + std::string(300, '0') + "1", Bytes{0xA9, 0x01, 0, 0, 0, 0}, 1, 0, "1099511627800"},
      {"-0." + std::string(300, '0') + "1", Bytes{0, 0, 0, 0, 0, 0}, 1, 1, "0.0"},
      {std::string(300, '0') + "1", Bytes{0x81, 0, 0, 0, 0, 0}, 1, 0, "1"},
      {"0." + std::string(39, '0') + std::string(250, '7'), Bytes{0, 0, 0, 0, 0, 0}, 1, 2, "0.00"},
      {std::string(38, '9') + "." + std::string(250, '3'), std::nullopt, 1, 0, "1" + std::string(38, '0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Real6 v;
    ASSERT_TRUE(ParseReal6(c.typed, v));
    if (c.bytes) {
      EXPECT_EQ(Hex(v), Hex(Make(*c.bytes)));
    }
    EXPECT_EQ(NumberText(c.typed), v);
    EXPECT_EQ(FormatReal6(v, c.width, c.decimals), c.shown);
  }
}

TEST(Real6, TextsThatAreNotNumbers) {
  const char* refused[] = {"",   " ",    ".",   "+",   "-",    "E5",   "1E",   "1E+", "2 ",   "1E64",
                           "0E64", "inf", "nan", "0x10", "1.2.3", "--1", "1e5x", "1,5", "+-1", "5 5",
                           // Rounded magnitude 2^127 or more.
                           "1E63", "1.8E38", "-1.8E38", "170141183460391860479231967448702910464"};
  for (const char* text : refused) {
    Real6 v = Make({1, 2, 3, 4, 5, 6});
    EXPECT_FALSE(ParseReal6(text, v)) << '"' << text << '"';
    EXPECT_EQ(v, Make({1, 2, 3, 4, 5, 6})) << "changed by " << text;
    EXPECT_EQ(NumberText(text), kZero) << '"' << text << '"';
  }
}

TEST(Real6, FirstWordRule) {
  struct Case {
    const char* line;
    bool number;
    double value;
  };
  const Case cases[] = {
      {"12 abc", true, 12},  {"   -3.5  x y", true, -3.5}, {"7", true, 7},   {"12abc", false, 0},
      {"", false, 0},        {"    ", false, 0},            {"x 12", false, 0}, {"1E99 5", false, 0},
  };
  for (const Case& c : cases) {
    Real6 v;
    ASSERT_EQ(ParseFirstWord(c.line, v), c.number) << '"' << c.line << '"';
    if (c.number) {
      EXPECT_EQ(Real6ToDouble(v), c.value) << c.line;
    }
  }
}

TEST(Real6, ExponentZeroIsZeroWhateverTheOtherBytes) {
  const Real6 junk = Make({0, 0xFF, 0x12, 0x34, 0x56, 0xFF});
  const Real6 three = Real6FromInt(3);
  EXPECT_TRUE(real6::IsZero(junk));
  EXPECT_FALSE(real6::IsNegative(junk));
  EXPECT_EQ(Real6ToDouble(junk), 0.0);
  EXPECT_EQ(FormatReal6(junk, 1, 2), "0.00");
  EXPECT_EQ(Compare(junk, kZero), 0);
  EXPECT_EQ(Add(junk, three), three);
  EXPECT_EQ(Add(three, junk), three);
  EXPECT_EQ(Add(junk, junk), kZero);
  EXPECT_EQ(Multiply(junk, three), kZero);
  EXPECT_EQ(Negate(junk), kZero);
}

TEST(Real6, SumsProductsAndTheirEnds) {
  const Real6 one = Real6FromInt(1);
  const Real6 minusOne = Real6FromInt(-1);
  const Real6 oneAndHalf = Real6FromDouble(1.5);
  struct Case {
    const char* what;
    Real6 result;
    Real6 expected;
  };
  const Case cases[] = {
      // One operand at least 2^40 times the other: the sum is that operand,
      // although rounding 2^40 + 1 would give 2^40 + 2, and 2^40 - 1 fits.
      {"2^40 + 1", Add(kTwoTo40, one), kTwoTo40},
      {"1 + 2^40", Add(one, kTwoTo40), kTwoTo40},
      {"2^40 - 1", Add(kTwoTo40, minusOne), kTwoTo40},
      {"-1 - 2^40", Add(minusOne, Negate(kTwoTo40)), Negate(kTwoTo40)},
      // Just inside the rule the exact sum is rounded.
      {"2^40 + 1.5", Add(kTwoTo40, oneAndHalf), Make({0xA9, 0x01, 0, 0, 0, 0})},
      {"2^40 - 1.5", Add(kTwoTo40, Negate(oneAndHalf)), Make({0xA8, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
      {"x - x", Add(Real6FromDouble(-2.75), Real6FromDouble(2.75)), kZero},
      {"0.01 + 0.01", Add(Parsed("0.01"), Parsed("0.01")), Make({0x7B, 0x71, 0x3D, 0x0A, 0xD7, 0x23})},
      {"-3 * 0.5", Multiply(Real6FromInt(-3), Real6FromDouble(0.5)), Real6FromDouble(-1.5)},
      {"-3 * -3", Multiply(Real6FromInt(-3), Real6FromInt(-3)), Real6FromInt(9)},
      {"0 * -3", Multiply(kZero, Real6FromInt(-3)), kZero},
      // Beyond the range: the largest magnitude with the sign; below it: 0.
      {"largest * 2", Multiply(kLargest, Real6FromInt(2)), kLargest},
      {"largest * -2", Multiply(kLargest, Real6FromInt(-2)), Negate(kLargest)},
      {"largest + largest", Add(kLargest, kLargest), kLargest},
      {"tiny * -tiny", Multiply(Real6FromDouble(0x1p-100), Real6FromDouble(-0x1p-100)), kZero},
      {"2^-64 * 2^-64", Multiply(Real6FromDouble(0x1p-64), Real6FromDouble(0x1p-64)), Make({1, 0, 0, 0, 0, 0})},
      {"cancelling to below 2^-128", Add(Make({1, 1, 0, 0, 0, 0}), Make({1, 0, 0, 0, 0, 0x80})), kZero},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(c.result), Hex(c.expected)) << c.what;
}

TEST(Real6, ConversionsAndComparison) {
  EXPECT_EQ(Hex(Real6FromInt(1099511627777)), "A9 01 00 00 00 00");  // a half: away from zero
  EXPECT_EQ(Hex(Real6FromInt(INT64_MIN)), "C0 00 00 00 00 80");
  EXPECT_EQ(Hex(Real6FromDouble(1099511627777.0)), "A9 01 00 00 00 00");
  EXPECT_EQ(Real6FromDouble(-0.0), kZero);
  EXPECT_EQ(Real6FromDouble(__builtin_nan("")), kZero);
  EXPECT_EQ(Real6FromDouble(-__builtin_inf()), Negate(kLargest));
  EXPECT_EQ(Real6ToDouble(kLargest), 0x1.fffffffffep126);
  EXPECT_EQ(Real6ToDouble(Make({1, 0, 0, 0, 0, 0})), 0x1p-128);
  for (double d : {0.1, -1234.5678, 1e30, 3e-35}) {
    // Exact both ways for a value of 40 bits.
    double forty = Real6ToDouble(Real6FromDouble(d));
    EXPECT_EQ(Real6ToDouble(Real6FromDouble(forty)), forty);
    EXPECT_NEAR(forty, d, std::abs(d) * 0x1p-40);
  }
  const Real6 ordered[] = {Negate(kLargest), Real6FromInt(-2), Real6FromDouble(-0.5), kZero,
                           Make({1, 0, 0, 0, 0, 0}), Real6FromDouble(0.5), Real6FromInt(2), kLargest};
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) EXPECT_EQ(Compare(ordered[i], ordered[j]), (i > j) - (i < j)) << i << " " << j;
}

// --- exact reference for random sums and products ---------------------------
//
// A value is sign * m * 2^x with m an integer; the reference rounds m by
// comparing twice the dropped remainder with the unit, and works on integers
// of at most 125 bits, so the random exponents stay close enough.

struct Exact {
  bool negative = false;
  u128 m = 0;  // 0 for zero
  int x = 0;
};

Exact Decode(Real6 v) {
  Exact e;
  if (v.bytes[0] == 0) return e;
  uint64_t f = 0;
  for (int i = 0; i < 5; ++i) f |= static_cast<uint64_t>(v.bytes[i + 1]) << (8 * i);
  e.negative = f >> 39;
  e.m = (f & ((uint64_t{1} << 39) - 1)) + (uint64_t{1} << 39);
  e.x = v.bytes[0] - 129 - 39;
  return e;
}

int Bits(u128 n) {
  int b = 0;
  for (; n; n >>= 1) ++b;
  return b;
}

// The expected stored result of the exact value e.
Real6 Expected(Exact e) {
  if (e.m == 0) return Real6{};
  int drop = Bits(e.m) - 40;
  if (drop > 0) {
    u128 unit = u128{1} << drop;
    u128 kept = e.m >> drop;
    u128 remainder = e.m - (kept << drop);
    if (2 * remainder >= unit) ++kept;
    e.m = kept;
    e.x += drop;
    if (Bits(e.m) > 40) {
      e.m >>= 1;
      ++e.x;
    }
  } else {
    e.m <<= -drop;
    e.x += drop;
  }
  int biased = e.x + 129 + 39;
  if (biased > 255) return e.negative ? Negate(kLargest) : kLargest;
  if (biased < 1) return Real6{};
  uint64_t f = static_cast<uint64_t>(e.m) - (uint64_t{1} << 39) + (e.negative ? uint64_t{1} << 39 : 0);
  Real6 r;
  r.bytes[0] = static_cast<uint8_t>(biased);
  for (int i = 0; i < 5; ++i) r.bytes[i + 1] = static_cast<uint8_t>(f >> (8 * i));
  return r;
}

Real6 RandomReal6(std::mt19937_64& rng, int lowExponent, int highExponent) {
  Real6 r;
  uint64_t f = rng();
  if (rng() % 4 == 0) f &= ~((uint64_t{1} << 30) - 1);  // short mantissas make ties common
  r.bytes[0] = static_cast<uint8_t>(lowExponent + rng() % (highExponent - lowExponent + 1));
  for (int i = 1; i <= 5; ++i) r.bytes[i] = static_cast<uint8_t>(f >> (8 * i));
  return r;
}

TEST(Real6, RandomProductsAgainstExactReference) {
  std::mt19937_64 rng(20260101);
  for (int n = 0; n < 4000; ++n) {
    // Mostly mid-range, a quarter over the whole range to reach both ends.
    bool wide = n % 4 == 0;
    Real6 a = RandomReal6(rng, wide ? 1 : 90, wide ? 255 : 170);
    Real6 b = RandomReal6(rng, wide ? 1 : 90, wide ? 255 : 170);
    Exact x = Decode(a), y = Decode(b);
    Exact product{x.negative != y.negative, x.m * y.m, x.x + y.x};
    ASSERT_EQ(Hex(Multiply(a, b)), Hex(Expected(product))) << Hex(a) << " * " << Hex(b);
  }
}

TEST(Real6, RandomSumsAgainstExactReference) {
  std::mt19937_64 rng(19891207);
  for (int n = 0; n < 4000; ++n) {
    Real6 a = RandomReal6(rng, 100, 150);
    int e = a.bytes[0];
    Real6 b = RandomReal6(rng, e - 42, e + 42);
    Exact x = Decode(a), y = Decode(b);
    int low = std::min(x.x, y.x);
    u128 ma = x.m << (x.x - low), mb = y.m << (y.x - low);  // at most 122 bits
    Real6 expected;
    if (ma >= mb << 40) {
      expected = a;
    } else if (mb >= ma << 40) {
      expected = b;
    } else if (x.negative == y.negative) {
      expected = Expected({x.negative, ma + mb, low});
    } else {
      expected = ma >= mb ? Expected({x.negative, ma - mb, low}) : Expected({y.negative, mb - ma, low});
    }
    ASSERT_EQ(Hex(Add(a, b)), Hex(expected)) << Hex(a) << " + " << Hex(b);
  }
}

// Decimal texts D / 10^k: the stored value must be the nearest 40-bit value,
// a half going to the larger magnitude. Checked exactly: with v = m * 2^x,
// (2m - 1) * 2^(x-1) <= D / 10^k < (2m + 1) * 2^(x-1), the lower bound
// halved at a power of two where the spacing below is finer.
TEST(Real6, RandomDecimalTextsRoundToNearest) {
  std::mt19937_64 rng(1234567);
  for (int n = 0; n < 4000; ++n) {
    uint64_t d = 1 + rng() % 1000000000000ull;
    if (n % 3 == 0) d = (rng() % 2000000) * 5;  // more halves
    if (d == 0) d = 5;
    int k = static_cast<int>(rng() % 9);
    std::string text = std::to_string(d);
    if (k > 0) {
      if (static_cast<int>(text.size()) <= k) text.insert(0, k + 1 - text.size(), '0');
      text.insert(text.size() - k, ".");
    }
    Real6 v;
    ASSERT_TRUE(ParseReal6(text, v)) << text;
    Exact e = Decode(v);
    u128 pow10 = 1;
    for (int i = 0; i < k; ++i) pow10 *= 10;
    // Scale both sides by 2^(2 - x) (x is at least -70 here).
    int scale = 2 - e.x;
    ASSERT_GE(scale, 0) << text;
    u128 lhs = static_cast<u128>(d) << scale;
    u128 upper = (4 * e.m + 2) * pow10;
    u128 lower = (e.m == (u128{1} << 39) ? 4 * e.m - 1 : 4 * e.m - 2) * pow10;
    EXPECT_TRUE(lower <= lhs && lhs < upper) << text << " -> " << Hex(v);
  }
}

// Shown texts of random values m * 2^x against a reference in 128-bit
// decimal arithmetic: 11 significant digits, then the decimals.
TEST(Real6, RandomShownTextsAgainstExactReference) {
  std::mt19937_64 rng(424242);
  auto pow10 = [](int p) {
    u128 r = 1;
    while (p-- > 0) r *= 10;
    return r;
  };
  for (int n = 0; n < 3000; ++n) {
    // m of 1-40 bits and x small enough that m * 5^-x fits 126 bits.
    int bits = 1 + static_cast<int>(rng() % 40);
    u128 m = (rng() & ((uint64_t{1} << bits) - 1)) | (uint64_t{1} << (bits - 1));
    int lowest = -(126 - bits) * 3 / 7;
    int x = lowest + static_cast<int>(rng() % (40 - lowest + 1));
    bool negative = rng() % 2;
    Real6 v = Expected({negative, m, x});  // exact: at most 40 bits
    int decimals = static_cast<int>(rng() % 4);

    u128 digits = m;  // the exact value is digits / 10^fraction
    int fraction = 0;
    for (; x < 0; ++x, ++fraction) digits *= 5;
    for (; x > 0; --x) digits *= 2;
    int count = 0;
    for (u128 t = digits; t; t /= 10) ++count;
    if (count > 11) digits = (digits + pow10(count - 11) / 2) / pow10(count - 11) * pow10(count - 11);
    if (fraction - decimals > 38)  // digits < 10^38: the value is below half a unit
      digits = 0;
    else if (fraction > decimals)
      digits = (digits + pow10(fraction - decimals) / 2) / pow10(fraction - decimals);
    else
      digits *= pow10(decimals - fraction);
    std::string text;
    for (u128 t = digits; t; t /= 10) text.insert(text.begin(), static_cast<char>('0' + t % 10));
    if (static_cast<int>(text.size()) <= decimals) text.insert(0, decimals + 1 - text.size(), '0');
    if (decimals > 0) text.insert(text.size() - decimals, ".");
    if (negative && digits != 0) text.insert(0, "-");
    ASSERT_EQ(FormatReal6(v, 1, decimals), text) << Hex(v);
  }
}

}  // namespace

namespace {

// Units and numbers handed to other programs: the fewest digits that read
// back to the stored bytes, in plain notation.
TEST(Real6, ShortestTextReadsBackExactly) {
  struct Case {
    Real6 value;
    std::string text;
  };
  const Case cases[] = {
      {kZero, "0"},
      {Make({0, 1, 2, 3, 4, 0x85}), "0"},  // E = 0 is 0 whatever the rest
      {Parsed("2.5"), "2.5"},
      {Parsed("-2.5"), "-2.5"},
      {Parsed("3"), "3"},
      {Parsed("0.1"), "0.1"},
      {Parsed("0.01"), "0.01"},
      {Parsed("1234567.125"), "1234567.125"},
      {Parsed("100"), "100"},
      {Parsed("1E20"), "100000000000000000000"},
      {Parsed("1.5E-10"), "0.00000000015"},
      {Parsed("0.333333333333333333"), "0.3333333333335"},  // 13 digits: the step is 2^-41
      {kTwoTo40, "1099511627776"},
      {Real6FromInt(1099511627778), "1099511627778"},  // 2^40 + 2: the step there is 2
      {Make({0x01, 0, 0, 0, 0, 0}), "0.000000000000000000000000000000000000002938735877056"},  // 2^-128
      {kLargest, "170141183460300000000000000000000000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShortestText(c.value), c.text) << Hex(c.value);
    Real6 back;
    ASSERT_TRUE(ParseReal6(ShortestText(c.value), back)) << c.text;
    EXPECT_EQ(Compare(back, c.value), 0) << c.text;
  }
}

// Every value, whatever its exponent, comes back from its text with at most
// 14 significant digits (40 bits never need more).
TEST(Real6, RandomValuesSurviveTheirShortestText) {
  std::mt19937_64 random(11);
  for (int i = 0; i < 20000; ++i) {
    Real6 v;
    uint64_t bits = random();
    for (int b = 0; b < 6; ++b) v.bytes[b] = static_cast<uint8_t>(bits >> (8 * b));
    if (v.bytes[0] == 0xFF) v.bytes[0] = 0xFE;  // the largest exponent saturates when read back
    std::string text = ShortestText(v);
    Real6 back;
    ASSERT_TRUE(ParseReal6(text, back)) << text;
    ASSERT_EQ(Compare(back, v), 0) << Hex(v) << " " << text;
    std::string digits;
    for (char c : text)
      if (c >= '0' && c <= '9') digits += c;
    digits.erase(0, digits.find_first_not_of('0'));
    digits.erase(digits.find_last_not_of('0') + 1);
    EXPECT_LE(digits.size(), 14u) << text;
  }
}

// The fast paths of both conversions give the bytes of the exact digit
// strings for every value: random bytes of every exponent (most of them
// outside the fast range, for the way out of it), values of everyday size
// (mantissas of few bits, whose texts are short, and of all 40), the
// mantissa 2^39 (a step below half the one above), halves in the last
// place shown, and 11 nines that carry into a twelfth digit.
TEST(Real6, FastTextsAreTheExactDigitsTexts) {
  std::mt19937_64 random(2026);
  std::vector<Real6> values;
  for (int i = 0; i < 20000; ++i) {
    Real6 v;
    uint64_t bits = random();
    for (int b = 0; b < 6; ++b) v.bytes[b] = static_cast<uint8_t>(bits >> (8 * b));
    values.push_back(v);
  }
  for (int i = 0; i < 20000; ++i) {
    const int bits = 1 + static_cast<int>(random() % 40);
    const uint64_t m = (random() & ((uint64_t{1} << bits) - 1)) | (uint64_t{1} << (bits - 1));
    const int exponent = -110 + static_cast<int>(random() % 140);  // of the value's last bit
    Real6 v = Real6FromDouble(std::ldexp(static_cast<double>(m), exponent));
    if (random() % 2) v = Negate(v);
    values.push_back(v);
  }
  for (int e = -100; e <= 20; ++e) values.push_back(Real6FromDouble(std::ldexp(1.0, e)));
  for (const char* text : {"0.125", "0.375", "2.5", "-2.5", "0.005", "1.005", "99999999999.5", "9999999999.95",
                           "999999999999", "0.0000000000005", "123456789012345", "1E15", "1E-20", "0.1", "1"})
    values.push_back(Parsed(text));
  for (const Real6& v : values) {
    ASSERT_EQ(ShortestText(v), real6::detail::ShortestTextByTrial(v)) << Hex(v);
    for (int decimals : {0, 1, 2, 3, 4, 9, 10}) {
      const int width = static_cast<int>(random() % 16);
      ASSERT_EQ(FormatReal6(v, width, decimals), real6::detail::FormatReal6ByDigits(v, width, decimals))
          << Hex(v) << " with " << decimals << " decimals in " << width;
    }
  }
}

// The big integer under the conversions checks its bounds in every build:
// a step past its last limb, or below zero, writes nothing outside it and
// marks it failed, and a reading that met one is not a number.
TEST(BigNat, StepsPastItsBoundsFailInsteadOfWritingPastIt) {
  using real6::detail::BigNat;
  struct Case {
    const char* what;
    void (*step)(BigNat& n);
  } cases[] = {
      {"shifted past the last limb", [](BigNat& n) { n.ShiftLeft(BigNat::kLimbs * 32); }},
      {"shifted by more than it can hold at all", [](BigNat& n) { n.ShiftLeft(1 << 30); }},
      {"multiplied past the last limb",
       [](BigNat& n) {
         for (int i = 0; i < BigNat::kLimbs + 2; ++i) n.MultiplyAdd(0xFFFFFFFFu, 0xFFFFFFFFu);
       }},
      {"less a larger number", [](BigNat& n) { n.Subtract(BigNat(2)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct Guarded {
      uint32_t before = 0x5A5A5A5A;
      BigNat n{1};
      uint32_t after = 0x5A5A5A5A;
    } g;
    EXPECT_FALSE(g.n.Failed());
    c.step(g.n);
    EXPECT_TRUE(g.n.Failed());
    EXPECT_EQ(g.before, 0x5A5A5A5Au);
    EXPECT_EQ(g.after, 0x5A5A5A5Au);
  }
  BigNat sound(12345);
  sound.ShiftLeft(100);
  sound.MultiplyAdd(10, 7);
  EXPECT_FALSE(sound.Failed());
}

}  // namespace
