// The quote's amounts, worked out exactly in whole cents.
#include "printing/quote_amounts.h"

#include "ratecard/category.h"

namespace printing {

Cents Cents::OfReal6(real6::Real6 v) {
  // The printed figure's digits without its point are its cents.
  std::string text = real6::FormatReal6(v, 0, 2);
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.erase(0, 1);
  text.erase(text.size() - 3, 1);
  WideInt cents;
  WideInt::FromDecimal(text, negative, cents);  // digits only: it always reads
  return Cents(cents);
}

std::string Cents::Text() const {
  std::string digits = value_.MagnitudeDigits();
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  digits.insert(digits.size() - 2, ".");
  return (value_.IsNegative() ? "-" : "") + digits;
}

std::string Cents::Text(const std::string& sign) const {
  const std::string figure = Text();
  if (sign.empty()) return figure;
  return value_.IsNegative() ? "-" + sign + figure.substr(1) : sign + figure;
}

Cents Scaled(const Cents& amount, const WideInt& numerator, const WideInt& denominator) {
  return Cents::FromCents(DivideRounded(amount.value() * numerator, denominator));
}

bool FiguresApply(const QuoteFigures& f) {
  return f.markup.rate != 0 || f.contingency != 0 || f.discount.kind != Discount::Kind::None || !f.tax.name.empty();
}

namespace {

// The subtotal split in two by zero-rating: each part, and each part's
// markup base (the part less its misc items when the markup leaves them out).
struct Part {
  Cents amount, markupBase;
};

}  // namespace

QuoteAmounts ComputeQuoteAmounts(const estimate::EstimateRecord& e, const QuoteFigures& f) {
  const WideInt whole(kWhole);
  QuoteAmounts a;
  const Cents misc = Cents::OfReal6(e.MiscTotal);
  a.subtotal = Cents::OfReal6(e.EstimateTotal);
  const Cents markupBase = f.markupOnMisc ? a.subtotal : a.subtotal - misc;
  a.markupLeavesOutMisc = !f.markupOnMisc && f.markup.rate != 0 && !misc.IsZero();
  a.markup = Scaled(markupBase, f.markup.rate, whole);
  a.contingency = Scaled(a.subtotal + a.markup, f.contingency, whole);
  const Cents before = a.subtotal + a.markup + a.contingency;
  switch (f.discount.kind) {
    case Discount::Kind::None: break;
    case Discount::Kind::Percent: a.discount = Scaled(before, f.discount.rate, whole); break;
    case Discount::Kind::Amount: a.discount = Cents::FromCents(f.discount.cents); break;
  }
  a.net = before - a.discount;
  a.taxBase = a.net;

  // The zero-rated part of the subtotal; the taxable part is the rest, so
  // that the two always make the subtotal.
  Part zero;
  for (int g = 0; g < ratecard::kCategories; ++g)
    if (f.zeroRated & GroupBit(g)) zero.amount = zero.amount + Cents::OfReal6(e.CategoryTotal[g]);
  zero.markupBase = zero.amount;
  if (f.zeroRated & GroupBit(kMiscGroup)) {
    zero.amount = zero.amount + misc;
    if (f.markupOnMisc) zero.markupBase = zero.markupBase + misc;
  }
  if (!f.tax.name.empty() && !(zero.amount.IsZero() && zero.markupBase.IsZero())) {
    a.partlyZeroRated = true;
    const Part taxable{a.subtotal - zero.amount, markupBase - zero.markupBase};
    // The taxable part through the same steps, exactly: in millionths after
    // the markup, in millionths of millionths after the contingency.
    const WideInt withContingency = (taxable.amount.value() * whole + taxable.markupBase.value() * WideInt(f.markup.rate)) *
                                    WideInt(kWhole + f.contingency);
    const WideInt scale = whole * whole;
    WideInt base;
    if (f.discount.kind == Discount::Kind::Amount && !before.IsZero()) {
      // Its share of the discount is in proportion to its share of `before`:
      // it keeps net / before of itself.
      base = DivideRounded(withContingency * a.net.value(), scale * before.value());
    } else if (f.discount.kind == Discount::Kind::Amount) {
      // Nothing to share in proportion to: the discount counts as taxable.
      base = DivideRounded(withContingency, scale) - WideInt(f.discount.cents);
    } else {
      const Millionths kept = kWhole - (f.discount.kind == Discount::Kind::Percent ? f.discount.rate : 0);
      base = DivideRounded(withContingency * WideInt(kept), scale * whole);
    }
    a.taxBase = Cents::FromCents(base);
  }
  if (!f.tax.name.empty()) a.tax = Scaled(a.taxBase, f.tax.rate, whole);
  a.total = a.net + a.tax;
  return a;
}

}  // namespace printing
