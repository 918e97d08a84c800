// The office's settings: their text read, written and changed a line at a
// time, and what the screens take of them.
#include <gtest/gtest.h>

#include <string>

#include "console/text.h"
#include "printing/office_settings.h"
#include "test_files.h"

namespace {

using printing::OfficeSettings;

constexpr const char* kBristol =
    "\xEF\xBB\xBF# Northlight's settings\r\n"
    "Currency:  \xC2\xA3 \r\n"
    "currency-code: GBP\n"
    "\n"
    "dates: DD/MM/YY\n"
    "markup: Agency fee 12.5%\n"
    "markup-on-misc: no\n"
    "contingency: 5%\n"
    "discount: 250.5\n"
    "tax: Sales tax 8.875 %\n"
    "zero-rated: tape stock, Misc\n"
    "valid-days: 30\n"
    "terms: Payment within 30 days; prices in \xC2\xA3.\n"
    "acceptance: Yes\n";

TEST(OfficeSettings, ReadEveryFieldAndWriteThemBackTheSame) {
  OfficeSettings s;
  ASSERT_EQ(printing::ParseOfficeSettings(kBristol, s), "");
  EXPECT_EQ(s.currencySign, "\xC2\xA3");
  EXPECT_EQ(s.currencyCode, "GBP");
  EXPECT_EQ(s.dates, console::DateOrder::DayFirst);
  EXPECT_EQ(s.figures.markup, (printing::NamedRate{"Agency fee", 125000}));
  EXPECT_FALSE(s.figures.markupOnMisc);
  EXPECT_EQ(s.figures.contingency, 50000);
  EXPECT_EQ(s.figures.discount, (printing::Discount{printing::Discount::Kind::Amount, 0, 25050}));
  EXPECT_EQ(s.figures.tax, (printing::NamedRate{"Sales tax", 88750}));
  EXPECT_EQ(s.figures.zeroRated, printing::GroupBit(1) | printing::GroupBit(printing::kMiscGroup));
  EXPECT_EQ(s.validDays, 30);
  EXPECT_EQ(s.terms, "Payment within 30 days; prices in \x9C.") << "code page 437, as the quote prints it";
  EXPECT_TRUE(s.acceptance);

  const std::string text = printing::FormatOfficeSettings(s);
  EXPECT_EQ(text,
            "currency: \xC2\xA3\ncurrency-code: GBP\ndates: dd/mm/yy\nmarkup: Agency fee 12.5%\nmarkup-on-misc: no\n"
            "contingency: 5%\ndiscount: 250.50\ntax: Sales tax 8.875%\nzero-rated: Tape Stock, Miscellaneous\n"
            "valid-days: 30\nterms: Payment within 30 days; prices in \xC2\xA3.\nacceptance: yes\n");
  OfficeSettings again;
  ASSERT_EQ(printing::ParseOfficeSettings(text, again), "");
  EXPECT_EQ(again, s);

  // Nothing at all is every default, and so is "none".
  OfficeSettings defaults;
  ASSERT_EQ(printing::ParseOfficeSettings("", defaults), "");
  EXPECT_EQ(defaults, OfficeSettings{});
  EXPECT_EQ(printing::FormatOfficeSettings(defaults),
            "currency: none\ncurrency-code: none\ndates: mm/dd/yy\nmarkup: none\nmarkup-on-misc: yes\n"
            "contingency: none\ndiscount: none\ntax: none\nzero-rated: none\nvalid-days: none\nterms: none\n"
            "acceptance: no\n");
  ASSERT_EQ(printing::ParseOfficeSettings(printing::FormatOfficeSettings(defaults), again), "");
  EXPECT_EQ(again, OfficeSettings{});
}

TEST(OfficeSettings, TheExampleFileIsOneTheProgramReads) {
  OfficeSettings s;
  EXPECT_EQ(printing::ParseOfficeSettings(testsupport::ReadTestData("../../examples/CQ-SETTINGS.TXT"), s), "");
  EXPECT_EQ(s.currencyCode, "GBP");
}

TEST(OfficeSettings, AFileWithAFaultIsRefusedNamingItsLine) {
  struct Case {
    std::string text;
    std::string why;
  } cases[] = {
      {"currency: \xC2\xA3\n# a comment\n\nmark-up: 10%\n",
       "line 4: not a field: each line is 'NAME: value', NAME one of currency, currency-code, dates, markup, "
       "markup-on-misc, contingency, discount, tax, zero-rated, valid-days, terms or acceptance"},
      {"tax VAT 20%\n", "line 1: not a field: each line is 'NAME: value', NAME one of currency, currency-code, dates, "
                        "markup, markup-on-misc, contingency, discount, tax, zero-rated, valid-days, terms or acceptance"},
      {"tax: VAT 20%\ntax: VAT 5%\n", "line 2: a second tax line"},
      {"markup: ten\n", "line 1: the markup is not a rate such as 10% or Agency fee 12.5%"},
      {"markup: 1000.5%\n", "line 1: the markup is not a rate such as 10% or Agency fee 12.5%"},
      {"markup: 10.12345%\n", "line 1: the markup is not a rate such as 10% or Agency fee 12.5%"},
      {"tax: 20%\n", "line 1: the tax needs its name before the rate, as in VAT 20%"},
      {"tax: Taxe sur la valeur ajout\xC3\xA9" "e (TVA) 20%\n", "line 1: the tax name is longer than 30 characters"},
      {"discount: 101%\n", "line 1: the discount is not a percentage such as 5% (0 to 100)"},
      {"discount: -5\n",
       "line 1: the discount is neither a percentage such as 5% nor an amount such as 250.00 (12 digits at most)"},
      {"discount: 1.005\n",
       "line 1: the discount is neither a percentage such as 5% nor an amount such as 250.00 (12 digits at most)"},
      {"dates: yy/mm/dd\n", "line 1: the dates is neither mm/dd/yy nor dd/mm/yy"},
      {"currency-code: gbp\n", "line 1: the currency-code is not three capital letters, as in GBP or EUR"},
      {"currency: \xC2\xA3\xC2\xA3\xC2\xA3\xC2\xA3\xC2\xA3\n", "line 1: the currency is longer than 4 characters"},
      {"currency: \xE2\x80\xAE$\n",
       "line 1: the currency holds a blank, a digit, a sign of a figure or a control character"},
      {"currency: \xFF\n", "line 1: the currency is no UTF-8"},
      {"dates: dd/mm/yy\ncurrency: \xE2\x82\xAC\n",
       "line 2: the currency sign is not in code page 437, which the printer file prints: give a currency-code too, "
       "printed there in its place"},
      {"zero-rated: Tape Stock, Catering\n",
       "line 1: the zero-rated names 'Catering', which is no group: give the categories as the quote prints them "
       "(Tape Stock, Post Production ...) or Miscellaneous, parted by commas"},
      {"valid-days: 0\n", "line 1: the valid-days is not a number of days from 1 to 3650"},
      {"terms: Net 30 days \xE2\x82\xAC\n",
       "line 1: the terms holds a character that code page 437 lacks (or bytes that are no UTF-8)"},
      {"markup: 10%\n" + std::string(16 * 1024, '#'), "it is longer than 16 KB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    OfficeSettings s;
    EXPECT_EQ(printing::ParseOfficeSettings(c.text, s), c.why);
  }
  OfficeSettings euro;
  EXPECT_EQ(printing::ParseOfficeSettings("currency: \xE2\x82\xAC\ncurrency-code: EUR\n", euro), "")
      << "with its code the euro sign is fine";
}

TEST(OfficeSettings, OneFieldIsSetInPlaceAndEveryOtherLineKept) {
  struct Case {
    const char* what;
    std::string text, field, value, expected;
  } cases[] = {
      {"replaced where it stands", "# ours\r\nMARKUP: 5%\r\ntax: VAT 20%\r\n", "markup", "Agency fee 10%",
       "# ours\r\nmarkup: Agency fee 10%\r\ntax: VAT 20%\r\n"},
      {"added at the end", "tax: VAT 20%", "Discount", " 5% ", "tax: VAT 20%\ndiscount: 5%\n"},
      {"nothing, taken out", "tax: VAT 20%\nmarkup: 5%\n", "tax", "", "markup: 5%\n"},
      {"into a new file", "", "dates", "dd/mm/yy", "dates: dd/mm/yy\n"},
      {"the mark before the first line kept", "\xEF\xBB\xBF" "dates: mm/dd/yy\n", "dates", "dd/mm/yy",
       "\xEF\xBB\xBF" "dates: dd/mm/yy\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = c.text;
    EXPECT_EQ(printing::SetOfficeSettingLine(text, c.field, c.value), "");
    EXPECT_EQ(text, c.expected);
  }
  std::string text = "tax: VAT 20%\n";
  EXPECT_EQ(printing::SetOfficeSettingLine(text, "vat", "20%"),
            "'vat' is not a field; the fields are currency, currency-code, dates, markup, markup-on-misc, "
            "contingency, discount, tax, zero-rated, valid-days, terms or acceptance");
  EXPECT_EQ(printing::SetOfficeSettingLine(text, "terms", "Net 30\ndiscount: 90%"),
            "the value holds a line end or a control character");
  EXPECT_EQ(text, "tax: VAT 20%\n");
}

TEST(OfficeSettings, AQuoteOfItsOwnTakesAFieldAsItsLineWould) {
  OfficeSettings s;
  ASSERT_EQ(printing::ParseOfficeSettings("markup: Agency fee 12.5%\ndiscount: 5%\n", s), "");
  EXPECT_EQ(printing::ApplyOfficeSetting(s, "discount", "100"), "");
  EXPECT_EQ(s.figures.discount, (printing::Discount{printing::Discount::Kind::Amount, 0, 10000}));
  EXPECT_EQ(printing::ApplyOfficeSetting(s, "markup", "ten"),
            "the markup is not a rate such as 10% or Agency fee 12.5%");
  EXPECT_EQ(s.figures.markup.rate, 125000) << "unchanged by a value refused";
}

TEST(OfficeSettings, TheScreensShowTheSignWhereItIsOneCellOfTheirCodePage) {
  struct Case {
    const char* settings;
    char sign;
    console::DateOrder dates;
  } cases[] = {
      {"", '$', console::DateOrder::MonthFirst},
      {"currency: \xC2\xA3\ndates: dd/mm/yy\n", '\x9C', console::DateOrder::DayFirst},
      {"currency: \xE2\x82\xAC\ncurrency-code: EUR\n", ' ', console::DateOrder::MonthFirst},
      {"currency: kr\n", ' ', console::DateOrder::MonthFirst},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    OfficeSettings s;
    ASSERT_EQ(printing::ParseOfficeSettings(c.settings, s), "");
    EXPECT_EQ(printing::ScreenChoicesOf(s).moneySign, c.sign);
    EXPECT_EQ(printing::ScreenChoicesOf(s).dates, c.dates);
  }
}

}  // namespace
