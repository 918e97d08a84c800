// The quote's amounts against a table worked out by hand: each line of the
// summary rounded once to the cent, halves away from zero.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "estimate/record.h"
#include "printing/office_settings.h"
#include "printing/quote_amounts.h"
#include "real6/real6.h"

namespace {

using printing::Cents;
using printing::Discount;
using printing::GroupBit;
using printing::QuoteFigures;

real6::Real6 Figure(const std::string& text) {
  real6::Real6 v;
  EXPECT_TRUE(real6::ParseReal6(text, v)) << text;
  return v;
}

// An estimate as filed: the category totals (Personnel first) and the misc
// total given, the total their sum as the program adds it.
estimate::EstimateRecord Filed(const std::vector<std::string>& categories, const std::string& misc = "0") {
  estimate::EstimateRecord e{};
  real6::Real6 total;
  for (size_t k = 0; k < categories.size(); ++k) {
    e.CategoryTotal[k] = Figure(categories[k]);
    total = real6::Add(total, e.CategoryTotal[k]);
  }
  e.MiscTotal = Figure(misc);
  e.EstimateTotal = real6::Add(total, e.MiscTotal);
  return e;
}

QuoteFigures Figures(const std::string& text) {
  printing::OfficeSettings settings;
  EXPECT_EQ(printing::ParseOfficeSettings(text, settings), "") << text;
  return settings.figures;
}

TEST(QuoteAmounts, MatchTheTableWorkedOutByHand) {
  struct Case {
    const char* what;
    estimate::EstimateRecord e;
    std::string figures;
    // subtotal, markup, contingency, discount, net, tax base, tax, total
    std::vector<std::string> expected;
  };
  const std::string maxReal6 = "170141183460314489226776631181521715200";
  const Case cases[] = {
      {"no figures: the filed total alone", Filed({"1000", "250.5"}), "",
       {"1250.50", "0.00", "0.00", "0.00", "1250.50", "1250.50", "0.00", "1250.50"}},
      {"every step, each on the one before", Filed({"1000"}), "markup: 10%\ncontingency: 5%\ndiscount: 5%\ntax: VAT 20%\n",
       {"1000.00", "100.00", "55.00", "57.75", "1097.25", "1097.25", "219.45", "1316.70"}},
      {"a half cent goes up", Filed({"0.05"}), "markup: 10%\n",
       {"0.05", "0.01", "0.00", "0.00", "0.06", "0.06", "0.00", "0.06"}},
      {"a tax of 8.875%", Filed({"12.34"}), "tax: Sales tax 8.875%\n",
       {"12.34", "0.00", "0.00", "0.00", "12.34", "12.34", "1.10", "13.44"}},
      {"a discount amount", Filed({"1000"}), "discount: 99.99\ntax: VAT 20%\n",
       {"1000.00", "0.00", "0.00", "99.99", "900.01", "900.01", "180.00", "1080.01"}},
      {"markup on the priced lines only", Filed({"1000"}, "200"), "markup: 10%\nmarkup-on-misc: no\ntax: VAT 20%\n",
       {"1200.00", "100.00", "0.00", "0.00", "1300.00", "1300.00", "260.00", "1560.00"}},
      {"tape stock zero-rated", Filed({"1000", "500"}), "markup: 10%\ndiscount: 5%\ntax: VAT 20%\nzero-rated: Tape Stock\n",
       {"1500.00", "150.00", "0.00", "82.50", "1567.50", "1045.00", "209.00", "1776.50"}},
      {"a discount amount shared in proportion", Filed({"100", "200"}), "discount: 10\ntax: VAT 20%\nzero-rated: Tape\n",
       {"300.00", "0.00", "0.00", "10.00", "290.00", "96.67", "19.33", "309.33"}},
      {"zero-rated misc without its markup", Filed({"1000"}, "200"),
       "markup: 10%\nmarkup-on-misc: no\ncontingency: 10%\ntax: VAT 20%\nzero-rated: Miscellaneous\n",
       {"1200.00", "100.00", "130.00", "0.00", "1430.00", "1210.00", "242.00", "1672.00"}},
      {"everything zero-rated", Filed({"0", "500"}), "markup: 12.5%\ntax: VAT 20%\nzero-rated: Tape Stock\n",
       {"500.00", "62.50", "0.00", "0.00", "562.50", "0.00", "0.00", "562.50"}},
      {"zero-rated groups that hold nothing", Filed({"1000"}), "tax: VAT 20%\nzero-rated: Tape Stock, Miscellaneous\n",
       {"1000.00", "0.00", "0.00", "0.00", "1000.00", "1000.00", "200.00", "1200.00"}},
      {"a credit: negative all through", Filed({"-1000"}), "markup: 10%\ndiscount: 5%\ntax: VAT 20%\n",
       {"-1000.00", "-100.00", "0.00", "-55.00", "-1045.00", "-1045.00", "-209.00", "-1254.00"}},
      {"a negative half cent goes away from zero", Filed({"-0.25"}), "tax: VAT 10%\n",
       {"-0.25", "0.00", "0.00", "0.00", "-0.25", "-0.25", "-0.03", "-0.28"}},
      {"a discount past the total", Filed({"100"}), "discount: 150\ntax: VAT 20%\n",
       {"100.00", "0.00", "0.00", "150.00", "-50.00", "-50.00", "-10.00", "-60.00"}},
      {"a discount amount on nothing counts as taxable", Filed({"100", "-100"}), "discount: 10\ntax: VAT 20%\nzero-rated: Tape\n",
       {"0.00", "0.00", "0.00", "10.00", "-10.00", "90.00", "18.00", "8.00"}},
      {"a total as the program adds it: 0.1 + 0.2", Filed({"0.1", "0.2"}), "tax: VAT 20%\n",
       {"0.30", "0.00", "0.00", "0.00", "0.30", "0.30", "0.06", "0.36"}},
      {"the largest total, as printed to 11 digits", Filed({maxReal6}),
       "markup: 12.5%\ncontingency: 5%\ndiscount: 5%\ntax: Sales tax 8.875%\n",
       {"170141183460000000000000000000000000000.00", "21267647932500000000000000000000000000.00",
        "9570441569625000000000000000000000000.00", "10048963648106250000000000000000000000.00",
        "190930309314018750000000000000000000000.00", "190930309314018750000000000000000000000.00",
        "16945064951619164062500000000000000000.00", "207875374265637914062500000000000000000.00"}},
      {"the largest negative total, a group zero-rated", Filed({"-" + maxReal6, "0.01"}),
       "markup: 1000%\ntax: VAT 20%\nzero-rated: Tape\n",
       {"-170141183460000000000000000000000000000.00", "-1701411834600000000000000000000000000000.00", "0.00",
        "0.00", "-1871553018060000000000000000000000000000.00", "-1871553018060000000000000000000000000000.11",
        "-374310603612000000000000000000000000000.02", "-2245863621672000000000000000000000000000.02"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const printing::QuoteAmounts a = printing::ComputeQuoteAmounts(c.e, Figures(c.figures));
    const std::vector<std::string> got = {a.subtotal.Text(), a.markup.Text(), a.contingency.Text(), a.discount.Text(),
                                          a.net.Text(),      a.taxBase.Text(), a.tax.Text(),       a.total.Text()};
    EXPECT_EQ(got, c.expected);
  }
}

TEST(QuoteAmounts, SayWhatTheQuoteMustTellOfHowTheyCame) {
  const QuoteFigures onlyPriced = Figures("markup: 10%\nmarkup-on-misc: no\ntax: VAT 20%\nzero-rated: Tape\n");
  const printing::QuoteAmounts withMisc = printing::ComputeQuoteAmounts(Filed({"100", "10"}, "5"), onlyPriced);
  EXPECT_TRUE(withMisc.markupLeavesOutMisc);
  EXPECT_TRUE(withMisc.partlyZeroRated);
  const printing::QuoteAmounts plain = printing::ComputeQuoteAmounts(Filed({"100"}), onlyPriced);
  EXPECT_FALSE(plain.markupLeavesOutMisc) << "no misc items to leave out";
  EXPECT_FALSE(plain.partlyZeroRated) << "the zero-rated group holds nothing";
  EXPECT_FALSE(printing::FiguresApply(QuoteFigures{}));
  EXPECT_TRUE(printing::FiguresApply(Figures("discount: 0%\n"))) << "a discount line, if of nothing";
}

TEST(QuoteAmounts, CentsAreWrittenAsTheProgramPrintsMoney) {
  struct Case {
    int64_t cents;
    const char* sign;
    const char* text;
  } cases[] = {{0, "", "0.00"}, {5, "", "0.05"}, {-5, "", "-0.05"}, {123456, "\xC2\xA3", "\xC2\xA3" "1234.56"},
               {-50, "\xE2\x82\xAC", "-\xE2\x82\xAC" "0.50"}, {-1, "CHF ", "-CHF 0.01"}};
  for (const Case& c : cases) EXPECT_EQ(Cents::FromCents(c.cents).Text(c.sign), c.text);
  // The figure a Real6 prints as, to the cent: 1.005 is stored just below
  // it and printed 1.01, so it is 101 cents here too.
  EXPECT_EQ(Cents::OfReal6(Figure("1.005")).Text(), "1.01");
  EXPECT_EQ(Cents::OfReal6(Figure("-0.004")).Text(), "0.00");
}

}  // namespace
