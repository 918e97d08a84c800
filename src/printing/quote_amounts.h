// The commercial layer of a quote: what the office's figures (markup,
// contingency, discount, tax) make of a filed estimate's total, worked out
// when the quote is made and never filed. A pure function of the estimate
// and the figures, so the same figures give the same amounts every time.
//
// Every amount is exact to the cent, in whole cents (Cents, over WideInt:
// no binary fraction anywhere). The estimate's figures come in as the cents
// that the program prints for them (two decimals, as FormatReal6 rounds),
// so the subtotal is the filed total as the design prints it. Then, each
// line rounded once to the cent, halves away from zero (0.005 is 0.01,
// -0.005 is -0.01):
//
//   Subtotal      S  = the filed total
//   Markup        Mk = round(m x S), or of S less the misc total when the
//                      markup is not on the misc items
//   Contingency   C  = round(c x (S + Mk))
//   Discount      D  = round(d x (S + Mk + C)), or the amount given
//   Net           N  = S + Mk + C - D
//   Tax           T  = round(t x B), B the taxable part of the net
//   Total            = N + T
//
// B is N when nothing is zero-rated, 0 when everything is; else the share
// of the net that the taxable groups carry through the same steps, worked
// out exactly and rounded once (the quote prints it: "VAT 20% on 900.00").
// A discount amount is shared by the groups in proportion to S + Mk + C.
#pragma once

#include <cstdint>
#include <string>

#include "estimate/record.h"
#include "printing/office_settings.h"
#include "printing/wide_int.h"
#include "real6/real6.h"

namespace printing {

// An amount of money in whole cents, exactly.
class Cents {
 public:
  Cents() = default;
  static Cents FromCents(int64_t cents) { return Cents(WideInt(cents)); }
  static Cents FromCents(const WideInt& cents) { return Cents(cents); }
  // The amount a Real6 prints as with two decimals (FormatReal6): the
  // printout's figure, to the cent.
  static Cents OfReal6(real6::Real6 v);

  friend Cents operator+(const Cents& a, const Cents& b) { return Cents(a.value_ + b.value_); }
  friend Cents operator-(const Cents& a, const Cents& b) { return Cents(a.value_ - b.value_); }
  friend Cents operator-(const Cents& a) { return Cents(-a.value_); }
  friend bool operator==(const Cents& a, const Cents& b) { return Compare(a.value_, b.value_) == 0; }
  bool IsZero() const { return value_.IsZero(); }
  bool IsNegative() const { return value_.IsNegative(); }
  const WideInt& value() const { return value_; }

  // Two decimals, as the program prints money: "1234.56", "-0.50", "0.00".
  std::string Text() const;
  // With the office's sign before the figure: "£1234.56", "-£0.50"; bare
  // when the sign is "".
  std::string Text(const std::string& sign) const;

 private:
  explicit Cents(WideInt value) : value_(value) {}
  WideInt value_;
};

// amount x numerator / denominator, rounded once to the cent, halves away
// from zero; denominator not 0.
Cents Scaled(const Cents& amount, const WideInt& numerator, const WideInt& denominator);

struct QuoteAmounts {
  Cents subtotal, markup, contingency, discount, net;
  Cents taxBase;  // the taxable part of the net (the net when nothing is zero-rated)
  Cents tax, total;
  // What the quote says of how they came: a markup that leaves out misc
  // items there are; a tax base that is not the whole net.
  bool markupLeavesOutMisc = false;
  bool partlyZeroRated = false;
};

QuoteAmounts ComputeQuoteAmounts(const estimate::EstimateRecord& e, const QuoteFigures& figures);

// Whether the figures change anything: any markup, contingency, discount or
// tax. Without, the quote's summary is the filed total alone, as designed.
bool FiguresApply(const QuoteFigures& figures);

}  // namespace printing
