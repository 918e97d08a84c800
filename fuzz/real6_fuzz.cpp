// Real6: text to number, any six bytes to text at every width and decimals
// the screens and printouts use, and sums and products of any two.
//
// Input: six bytes of a, six bytes of b (missing bytes are 0), then a text.
//
// The round-trip property: the text of a number, read back, is a number
// whose text is that same text. So a number that came from such a text (at
// most 11 significant digits, at most the decimals shown) reads back from
// its text exactly; a number with more digits than the text keeps cannot,
// and only its text is stable.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "real6/real6.h"

namespace {

using real6::Real6;

struct Format {
  int width, decimals;
};
// Units and numbers on screen; on paper; rates; printed totals; amounts and totals on screen.
constexpr Format kFormats[] = {{1, 0}, {4, 0}, {6, 2}, {8, 2}, {10, 2}};

std::string Hex(Real6 v) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : v.bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
    out += ' ';
  }
  return out;
}

// The program stores every zero as six zero bytes.
bool Valid(Real6 v) { return v.bytes[0] != 0 || v == Real6{}; }
Real6 Canonical(Real6 v) { return v.bytes[0] == 0 ? Real6{} : v; }

void CheckText(Real6 a) {
  for (const Format& f : kFormats) {
    std::string text = real6::FormatReal6(a, f.width, f.decimals);
    std::string what = Hex(a) + "as (" + std::to_string(f.width) + ", " + std::to_string(f.decimals) + "): '" + text + "'";
    FUZZ_CHECK(static_cast<int>(text.size()) >= f.width, what);
    size_t digits = text.find_first_not_of(' ');
    FUZZ_CHECK(digits != std::string::npos, what);
    if (text[digits] == '-') ++digits;
    size_t point = text.find('.');
    FUZZ_CHECK(f.decimals == 0 ? point == std::string::npos : point != std::string::npos &&
                                 text.size() - point - 1 == static_cast<size_t>(f.decimals), what);
    Real6 back;
    FUZZ_CHECK(real6::ParseReal6(text, back), what);
    FUZZ_CHECK(Valid(back), what + " reads as " + Hex(back));
    FUZZ_CHECK(real6::FormatReal6(back, f.width, f.decimals) == text, what + " reads as " + Hex(back));
  }
}

void CheckArithmetic(Real6 a, Real6 b) {
  const Real6 zero{};
  const Real6 one = real6::Real6FromInt(1);
  std::string what = Hex(a) + "and " + Hex(b);
  Real6 sum = real6::Add(a, b);
  Real6 product = real6::Multiply(a, b);
  FUZZ_CHECK(Valid(sum) && Valid(product), what);
  FUZZ_CHECK(sum == real6::Add(b, a), what);
  FUZZ_CHECK(product == real6::Multiply(b, a), what);
  FUZZ_CHECK(real6::Add(a, zero) == Canonical(a) && real6::Add(zero, a) == Canonical(a), what);
  FUZZ_CHECK(real6::Multiply(a, one) == Canonical(a) && real6::Multiply(a, zero) == zero, what);
  FUZZ_CHECK(real6::Add(a, real6::Negate(a)) == zero, what);
  FUZZ_CHECK(real6::Negate(real6::Negate(a)) == Canonical(a), what);
  FUZZ_CHECK(real6::Compare(a, b) == -real6::Compare(b, a) && real6::Compare(a, a) == 0, what);
  // Adding a positive number never lowers a value, a negative one never raises it.
  int sign = real6::Compare(b, zero);
  FUZZ_CHECK(real6::Compare(sum, a) * sign >= 0, what);
  FUZZ_CHECK(real6::Real6FromDouble(real6::Real6ToDouble(a)) == Canonical(a), what);
}

void CheckParse(std::string_view text) {
  Real6 read;
  if (real6::ParseReal6(text, read)) FUZZ_CHECK(Valid(read), std::string(text) + " reads as " + Hex(read));
  FUZZ_CHECK(Valid(real6::NumberText(text)), std::string(text));
  Real6 word;
  if (real6::ParseFirstWord(text, word)) FUZZ_CHECK(Valid(word), std::string(text) + " reads as " + Hex(word));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Real6 a, b;
  std::memcpy(a.bytes, data, size < 6 ? size : 6);
  if (size > 6) std::memcpy(b.bytes, data + 6, size < 12 ? size - 6 : 6);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  text.remove_prefix(size < 12 ? size : 12);

  CheckText(a);
  CheckText(b);
  CheckArithmetic(a, b);
  CheckParse(text);
  Real6 read;
  if (real6::ParseReal6(text, read)) CheckText(read);
  return 0;
}
