// The office's settings: its currency, the order it writes dates in, the
// figures a quote adds to an estimate's total (markup, contingency,
// discount, tax), and the quote's validity and terms. A plain record, read
// from and written as a small text (ParseOfficeSettings, FormatOfficeSettings),
// so that wherever the text is kept (CQ-SETTINGS.TXT in the folder, an
// example is examples/CQ-SETTINGS.TXT) it reads back the same. UTF-8, one
// field a line, each at most once, in any order:
//
//   # a comment; blank lines are skipped too
//   currency: £                   the sign on every amount; any UTF-8, at most
//                                 4 characters; none: amounts bare ($ on the screens)
//   currency-code: GBP            three capital letters, or none
//   dates: dd/mm/yy               or mm/dd/yy (the default): the screens' date order
//   markup: Agency fee 12.5%      [NAME] PERCENT on the priced lines (name "Markup")
//   markup-on-misc: no            yes (the default) or no: also on the misc items
//   contingency: 5%               PERCENT of the subtotal with its markup
//   discount: 5%                  PERCENT of the amount before it, or an AMOUNT
//   tax: VAT 20%                  NAME PERCENT on the net, or none
//   zero-rated: Tape Stock, Miscellaneous   groups the tax does not apply to
//   valid-days: 30                days a quote stands, 1-3650, or none
//   terms: Payment within 30 days of the invoice.   one line, or none
//   acceptance: yes               no (the default) or yes: a block on the
//                                 quote where the client signs to accept it
//
// A name before its colon in any case, blanks around the value dropped. A
// PERCENT is 0 to 1000 (a discount at most 100) with up to 4 decimals and a
// '%' ("8.875%"); an AMOUNT up to 12 digits and 2 decimals ("250", "99.50").
// A NAME and the terms are text of code page 437 (at most 30 and 78
// characters). A sign that code page 437 lacks ("€") needs the code beside
// it: the printer file, whose bytes are that code page, prints the code in
// its place. Each field not given, and "none" (or nothing) after its colon,
// is the default.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/text.h"

namespace printing {

constexpr const char* kSettingsFile = "CQ-SETTINGS.TXT";
constexpr size_t kSettingsMaxBytes = 16 * 1024;

// A percentage exactly, in millionths of the whole: 12.5% is 125000.
using Millionths = int64_t;
constexpr Millionths kWhole = 1000000;

// A rate with the name it is printed with: "Agency fee" 12.5%, "VAT" 20%.
struct NamedRate {
  std::string name;  // code page 437
  Millionths rate = 0;
  bool operator==(const NamedRate&) const = default;
};

struct Discount {
  enum class Kind { None, Percent, Amount };
  Kind kind = Kind::None;
  Millionths rate = 0;  // of a Percent
  int64_t cents = 0;    // of an Amount, 0 to 999999999999.99
  bool operator==(const Discount&) const = default;
};

// The groups a quote prices, for zero-rating: the six categories in their
// order (bits 0-5) and the miscellaneous items (bit 6).
constexpr int kMiscGroup = 6;  // after ratecard::kCategories
constexpr uint8_t GroupBit(int group) { return static_cast<uint8_t>(1u << group); }

// What a quote adds to the estimate's total. Every rate 0 is no such line.
struct QuoteFigures {
  NamedRate markup{"Markup", 0};
  bool markupOnMisc = true;
  Millionths contingency = 0;
  Discount discount;
  NamedRate tax;  // no tax while its rate is 0 and it has no name
  uint8_t zeroRated = 0;  // GroupBit of each group the tax does not apply to
  bool operator==(const QuoteFigures&) const = default;
};

struct OfficeSettings {
  std::string currencySign;  // UTF-8; "" for none
  std::string currencyCode;  // "GBP"; "" for none
  console::DateOrder dates = console::DateOrder::MonthFirst;
  QuoteFigures figures;
  int validDays = 0;   // 0: no "valid until"
  std::string terms;   // code page 437; "" for none
  bool acceptance = false;  // the block for the client's signature
  bool operator==(const OfficeSettings&) const = default;
};

// Reads the settings from the text's bytes; "" or why they cannot be
// used, naming the line ("line 4: ...").
std::string ParseOfficeSettings(std::string_view text, OfficeSettings& settings);

// Every field, one line each in the order above, defaults included: a text
// that ParseOfficeSettings reads back to the same settings.
std::string FormatOfficeSettings(const OfficeSettings& settings);

// The names of the fields, for messages: "currency, currency-code, ...".
extern const char* const kSettingsFields;

// Takes one field's value into the settings, as its line would ("" or why
// not, without a line number): for a setting given for one quote only.
std::string ApplyOfficeSetting(OfficeSettings& settings, std::string_view field, std::string_view value);

// The settings' text with one field set: its line replaced where it has one
// (the other lines, comments included, kept as they are), else added at the
// end; an empty value takes the line out. The text is not read again here:
// ParseOfficeSettings says whether the result can be used. Gives "" or why
// not (a field of no such name).
std::string SetOfficeSettingLine(std::string& text, std::string_view field, std::string_view value);

// What the screens show: the date order, and the sign where it is one
// character of code page 437 (a blank where it is not: the screens have one
// cell for it); '$' without one.
console::ScreenChoices ScreenChoicesOf(const OfficeSettings& settings);

// "12.5%": a rate as the settings and the quote write it.
std::string PercentText(Millionths rate);

}  // namespace printing
