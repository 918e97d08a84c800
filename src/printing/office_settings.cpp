// The office's settings and their text.
#include "printing/office_settings.h"

#include <algorithm>
#include <string>
#include <vector>

#include "console/console.h"
#include "printing/field_lines_internal.h"
#include "ratecard/category.h"

namespace printing {
namespace {

constexpr size_t kLongestName = 30;
constexpr size_t kLongestTerms = 78;
constexpr size_t kLongestSign = 4;
constexpr Millionths kMostPercent = 1000 * kWhole / 100;  // 1000%
constexpr int kMostValidDays = 3650;
constexpr int kAmountDigits = 12;
constexpr const char* kNone = "none";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "12.5%", "8.875 %": up to 4 decimals, at most `most`.
bool ParsePercent(std::string_view text, Millionths most, Millionths& rate) {
  if (text.empty() || text.back() != '%') return false;
  text.remove_suffix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
  if (whole.empty() || whole.size() > 4 || fraction.size() > 4 || (point != std::string_view::npos && fraction.empty()))
    return false;
  Millionths value = 0;
  for (char c : whole) {
    if (!IsDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  // A percent is ten thousand millionths; each decimal a tenth of that.
  Millionths unit = kWhole / 100;
  value *= unit;
  for (char c : fraction) {
    if (!IsDigit(c)) return false;
    unit /= 10;
    value += (c - '0') * unit;
  }
  if (value > most) return false;
  rate = value;
  return true;
}

// "250", "99.50": a positive amount of at most 12 digits and 2 decimals.
bool ParseAmount(std::string_view text, int64_t& cents) {
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
  if (whole.empty() || whole.size() > kAmountDigits || fraction.size() > 2 ||
      (point != std::string_view::npos && fraction.empty()))
    return false;
  int64_t value = 0;
  for (char c : whole) {
    if (!IsDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  for (size_t k = 0; k < 2; ++k) {
    const char c = k < fraction.size() ? fraction[k] : '0';
    if (!IsDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  cents = value;
  return true;
}

bool IsNone(const std::string& value) { return value.empty() || Lower(value) == kNone; }

// [NAME] PERCENT: the rate is the last word ("8.875 %" one word too). ""
// or why not.
std::string ParseNamedRate(std::string value, const char* defaultName, NamedRate& rate) {
  const std::string why = "is not a rate such as " + std::string(defaultName != nullptr ? "10% or Agency fee 12.5%" : "VAT 20%");
  if (!value.empty() && value.back() == '%') {
    size_t k = value.size() - 1;
    while (k > 0 && value[k - 1] == ' ') --k;
    value.erase(k, value.size() - 1 - k);
  }
  const size_t space = value.find_last_of(' ');
  const std::string percent = space == std::string::npos ? value : value.substr(space + 1);
  std::string name = space == std::string::npos ? "" : Trimmed(value.substr(0, space));
  NamedRate parsed;
  if (!ParsePercent(percent, kMostPercent, parsed.rate)) return why;
  if (name.empty()) {
    if (defaultName == nullptr) return "needs its name before the rate, as in VAT 20%";
    name = defaultName;
  }
  if (std::string bad = Cp437Value(name, kLongestName, parsed.name); !bad.empty()) return "name " + bad;
  rate = parsed;
  return "";
}

// The groups by the names the quote prints them under ("Tape Stock"), or by
// the categories' own ("Tape").
const char* const kMiscName = "Miscellaneous";

bool GroupOfName(const std::string& name, int& group) {
  const std::string lower = Lower(name);
  for (ratecard::Category c : ratecard::kAllCategories) {
    const ratecard::CategoryInfo& info = ratecard::Describe(c);
    if (lower == Lower(info.PrintedLabel) || lower == Lower(info.Name)) {
      group = ratecard::IndexOf(c);
      return true;
    }
  }
  if (lower == Lower(kMiscName) || lower == "misc") {
    group = kMiscGroup;
    return true;
  }
  return false;
}

std::string GroupName(int group) {
  return group == kMiscGroup ? kMiscName : ratecard::Describe(ratecard::kAllCategories[static_cast<size_t>(group)]).PrintedLabel;
}

// The code points of a UTF-8 text; false when it is not well-formed.
bool CodePoints(std::string_view text, std::vector<char32_t>& points) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                       : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    if (length == 0 || i + static_cast<size_t>(length) > text.size()) return false;
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    points.push_back(point);
    i += static_cast<size_t>(length);
  }
  return true;
}

// What a currency sign may not hold: blanks, digits, signs of a figure,
// control codes, and the invisible characters that hide or reorder text.
bool FitForSign(char32_t c) {
  if (c <= ' ' || (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || (c >= 0x7F && c <= 0xA0)) return false;
  if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
      (c >= 0x205F && c <= 0x206F) || c == 0xFEFF)
    return false;
  return true;
}

std::string TakeSign(const std::string& value, std::string& sign) {
  if (IsNone(value)) {
    sign.clear();
    return "";
  }
  std::vector<char32_t> points;
  if (!CodePoints(value, points)) return "is no UTF-8";
  if (points.size() > kLongestSign) return "is longer than " + std::to_string(kLongestSign) + " characters";
  for (char32_t c : points)
    if (!FitForSign(c)) return "holds a blank, a digit, a sign of a figure or a control character";
  sign = value;
  return "";
}

// Whether every character of the sign is in code page 437.
bool SignInCp437(const std::string& sign) {
  std::string cp437, bad;
  return console::Utf8ToCp437(sign, cp437, bad);
}

// "250.00"
std::string AmountText(int64_t cents) {
  return std::to_string(cents / 100) + "." + std::to_string(100 + cents % 100).substr(1);
}

std::string YesNo(bool yes) { return yes ? "yes" : "no"; }

std::string TakeYesNo(const std::string& value, bool byDefault, bool& yes) {
  const std::string lower = Lower(value);
  if (lower.empty()) yes = byDefault;
  else if (lower == "yes" || lower == "no") yes = lower == "yes";
  else return "is neither yes nor no";
  return "";
}

// Each field: its name, how its value is taken ("" or why not, a phrase
// after "the NAME"), and how it is written.
struct Field {
  const char* name;
  std::string (*take)(OfficeSettings&, const std::string&);
  std::string (*show)(const OfficeSettings&);
};

std::string ShowRate(const NamedRate& rate, const char* defaultName) {
  const std::string name = console::Cp437ToUtf8(rate.name);
  return defaultName != nullptr && rate.name == defaultName ? PercentText(rate.rate) : name + " " + PercentText(rate.rate);
}

const Field kFieldTable[] = {
    {"currency", [](OfficeSettings& s, const std::string& v) { return TakeSign(v, s.currencySign); },
     [](const OfficeSettings& s) { return s.currencySign.empty() ? std::string(kNone) : s.currencySign; }},
    {"currency-code",
     [](OfficeSettings& s, const std::string& v) -> std::string {
       if (IsNone(v)) {
         s.currencyCode.clear();
         return "";
       }
       if (v.size() != 3 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
         return "is not three capital letters, as in GBP or EUR";
       s.currencyCode = v;
       return "";
     },
     [](const OfficeSettings& s) { return s.currencyCode.empty() ? std::string(kNone) : s.currencyCode; }},
    {"dates",
     [](OfficeSettings& s, const std::string& v) -> std::string {
       const std::string lower = Lower(v);
       if (lower.empty() || lower == "mm/dd/yy") s.dates = console::DateOrder::MonthFirst;
       else if (lower == "dd/mm/yy") s.dates = console::DateOrder::DayFirst;
       else return "is neither mm/dd/yy nor dd/mm/yy";
       return "";
     },
     [](const OfficeSettings& s) { return std::string(console::DatePattern(s.dates)); }},
    {"markup",
     [](OfficeSettings& s, const std::string& v) -> std::string {
       if (IsNone(v)) {
         s.figures.markup = QuoteFigures{}.markup;
         return "";
       }
       return ParseNamedRate(v, "Markup", s.figures.markup);
     },
     [](const OfficeSettings& s) {
       const NamedRate& m = s.figures.markup;
       return m == QuoteFigures{}.markup ? std::string(kNone) : ShowRate(m, "Markup");
     }},
    {"markup-on-misc", [](OfficeSettings& s, const std::string& v) { return TakeYesNo(v, true, s.figures.markupOnMisc); },
     [](const OfficeSettings& s) { return YesNo(s.figures.markupOnMisc); }},
    {"contingency",
     [](OfficeSettings& s, const std::string& v) -> std::string {
       if (IsNone(v)) {
         s.figures.contingency = 0;
         return "";
       }
       return ParsePercent(v, kMostPercent, s.figures.contingency) ? "" : "is not a percentage such as 5% (0 to 1000)";
     },
     [](const OfficeSettings& s) {
       return s.figures.contingency == 0 ? std::string(kNone) : PercentText(s.figures.contingency);
     }},
    {"discount",
     [](OfficeSettings& s, const std::string& v) -> std::string {
       Discount d;
       if (IsNone(v)) {
       } else if (!v.empty() && v.back() == '%') {
         d.kind = Discount::Kind::Percent;
         if (!ParsePercent(v, kWhole, d.rate)) return "is not a percentage such as 5% (0 to 100)";
       } else {
         d.kind = Discount::Kind::Amount;
         if (!ParseAmount(v, d.cents))
           return "is neither a percentage such as 5% nor an amount such as 250.00 (12 digits at most)";
       }
       s.figures.discount = d;
       return "";
     },
     [](const OfficeSettings& s) {
       const Discount& d = s.figures.discount;
       if (d.kind == Discount::Kind::Percent) return PercentText(d.rate);
       if (d.kind == Discount::Kind::Amount) return AmountText(d.cents);
       return std::string(kNone);
     }},
    {"tax",
     [](OfficeSettings& s, const std::string& v) -> std::string {
       if (IsNone(v)) {
         s.figures.tax = NamedRate{};
         return "";
       }
       return ParseNamedRate(v, nullptr, s.figures.tax);
     },
     [](const OfficeSettings& s) {
       return s.figures.tax.name.empty() ? std::string(kNone) : ShowRate(s.figures.tax, nullptr);
     }},
    {"zero-rated",
     [](OfficeSettings& s, const std::string& v) -> std::string {
       uint8_t groups = 0;
       if (!IsNone(v)) {
         size_t start = 0;
         while (start <= v.size()) {
           size_t comma = v.find(',', start);
           const std::string name = Trimmed(v.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
           int group = 0;
           if (!GroupOfName(name, group))
             return "names '" + console::MessageText(name, 30) +
                    "', which is no group: give the categories as the quote prints them (Tape Stock, Post "
                    "Production ...) or Miscellaneous, parted by commas";
           groups |= GroupBit(group);
           if (comma == std::string::npos) break;
           start = comma + 1;
         }
       }
       s.figures.zeroRated = groups;
       return "";
     },
     [](const OfficeSettings& s) {
       std::string names;
       for (int g = 0; g <= kMiscGroup; ++g)
         if (s.figures.zeroRated & GroupBit(g)) names += (names.empty() ? "" : ", ") + GroupName(g);
       return names.empty() ? std::string(kNone) : names;
     }},
    {"valid-days",
     [](OfficeSettings& s, const std::string& v) -> std::string {
       if (IsNone(v)) {
         s.validDays = 0;
         return "";
       }
       int days = 0;
       for (char c : v) {
         if (!IsDigit(c) || days > kMostValidDays) return "is not a number of days from 1 to 3650";
         days = days * 10 + (c - '0');
       }
       if (days < 1 || days > kMostValidDays) return "is not a number of days from 1 to 3650";
       s.validDays = days;
       return "";
     },
     [](const OfficeSettings& s) { return s.validDays == 0 ? std::string(kNone) : std::to_string(s.validDays); }},
    {"terms",
     [](OfficeSettings& s, const std::string& v) -> std::string {
       if (IsNone(v)) {
         s.terms.clear();
         return "";
       }
       return Cp437Value(v, kLongestTerms, s.terms);
     },
     [](const OfficeSettings& s) { return s.terms.empty() ? std::string(kNone) : console::Cp437ToUtf8(s.terms); }},
    {"acceptance", [](OfficeSettings& s, const std::string& v) { return TakeYesNo(v, false, s.acceptance); },
     [](const OfficeSettings& s) { return YesNo(s.acceptance); }},
};

const Field* FieldNamed(std::string_view name) {
  const std::string lower = Lower(name);
  for (const Field& field : kFieldTable)
    if (lower == field.name) return &field;
  return nullptr;
}

}  // namespace

const char* const kSettingsFields =
    "currency, currency-code, dates, markup, markup-on-misc, contingency, discount, tax, zero-rated, valid-days, "
    "terms or acceptance";

std::string PercentText(Millionths rate) {
  // Four decimals of a percent at most, trailing zeros dropped.
  std::string text = std::to_string(rate / (kWhole / 100));
  std::string fraction = std::to_string(rate % (kWhole / 100) + kWhole / 100).substr(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return text + (fraction.empty() ? "" : "." + fraction) + "%";
}

std::string ParseOfficeSettings(std::string_view text, OfficeSettings& settings) {
  settings = OfficeSettings{};
  if (text.size() > kSettingsMaxBytes) return "it is longer than " + std::to_string(kSettingsMaxBytes / 1024) + " KB";
  std::vector<const Field*> seen;
  int currencyLine = 0;
  for (const FieldLine& line : FieldLines(text)) {
    const Field* field = line.named ? FieldNamed(line.field) : nullptr;
    if (field == nullptr)
      return AtLine(line) + "not a field: each line is 'NAME: value', NAME one of " + kSettingsFields;
    if (std::find(seen.begin(), seen.end(), field) != seen.end()) return AtLine(line) + "a second " + field->name + " line";
    seen.push_back(field);
    if (std::string why = field->take(settings, line.value); !why.empty())
      return AtLine(line) + "the " + field->name + " " + why;
    if (field == FieldNamed("currency")) currencyLine = line.number;
  }
  if (!settings.currencySign.empty() && !SignInCp437(settings.currencySign) && settings.currencyCode.empty())
    return "line " + std::to_string(currencyLine) +
           ": the currency sign is not in code page 437, which the printer file prints: give a currency-code too, "
           "printed there in its place";
  return "";
}

std::string FormatOfficeSettings(const OfficeSettings& settings) {
  std::string text;
  for (const Field& field : kFieldTable) text += std::string(field.name) + ": " + field.show(settings) + "\n";
  return text;
}

std::string ApplyOfficeSetting(OfficeSettings& settings, std::string_view name, std::string_view value) {
  const Field* field = FieldNamed(name);
  if (field == nullptr) return "'" + console::MessageText(name, 30) + "' is not a field; the fields are " + kSettingsFields;
  OfficeSettings changed = settings;
  if (std::string why = field->take(changed, Trimmed(value)); !why.empty()) return "the " + std::string(field->name) + " " + why;
  settings = changed;
  return "";
}

std::string SetOfficeSettingLine(std::string& text, std::string_view name, std::string_view value) {
  const Field* field = FieldNamed(name);
  if (field == nullptr) return "'" + console::MessageText(name, 30) + "' is not a field; the fields are " + kSettingsFields;
  for (char c : value)
    if (static_cast<unsigned char>(c) < 32 || c == 127) return "the value holds a line end or a control character";
  const std::string trimmed = Trimmed(value);
  const std::string replacement = trimmed.empty() ? "" : std::string(field->name) + ": " + trimmed;
  // Each line with its end; the field's first line is the one replaced.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const size_t next = end == std::string::npos ? text.size() : end + 1;
    std::string_view raw = std::string_view(text).substr(start, next - start);
    std::vector<FieldLine> parsed = FieldLines(raw);
    if (start == 0 && raw.substr(0, 3) == "\xEF\xBB\xBF") start += 3;  // the mark stays where it is
    if (!parsed.empty() && parsed[0].named && FieldNamed(parsed[0].field) == field) {
      const bool crlf = raw.size() >= 2 && raw.substr(raw.size() - 2) == "\r\n";
      const std::string ending = end == std::string::npos ? "" : crlf ? "\r\n" : "\n";
      text.replace(start, next - start, replacement.empty() ? "" : replacement + ending);
      return "";
    }
    start = next;
  }
  if (replacement.empty()) return "";
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += replacement + "\n";
  return "";
}

console::ScreenChoices ScreenChoicesOf(const OfficeSettings& settings) {
  console::ScreenChoices choices;
  choices.dates = settings.dates;
  if (!settings.currencySign.empty()) {
    std::string cp437, bad;
    const bool one = console::Utf8ToCp437(settings.currencySign, cp437, bad) && cp437.size() == 1;
    choices.moneySign = one ? cp437[0] : ' ';
  }
  return choices;
}

}  // namespace printing
