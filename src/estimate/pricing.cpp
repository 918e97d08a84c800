#include "estimate/pricing.h"

namespace estimate {

Real6 PricedAmount(const EstimateRecord& e, int line) {
  Real6 amount = real6::Multiply(e.LineRate[line - 1], e.LineUnits[line - 1]);
  // Lines without a number column are left alone, since their stored number of 0 would wipe out
  // the amount.
  if (ratecard::Describe(ratecard::CategoryOfSlot(line)).NumberColumn)
    amount = real6::Multiply(amount, e.LineNumber[line - 1]);
  return amount;
}

Real6 CategoryTotalOf(const EstimateRecord& e, ratecard::Category category) {
  const auto [first, last] = ratecard::CategoryRange(category);
  Real6 total;
  for (int i = first; i <= last; ++i) total = real6::Add(total, e.LineAmount[i - 1]);
  return total;
}

Real6 MiscTotalOf(const EstimateRecord& e) {
  Real6 total;
  for (const Real6& amount : e.MiscAmount) total = real6::Add(total, amount);
  return total;
}

Real6 EstimateTotalOf(const EstimateRecord& e) {
  Real6 total = real6::Add(e.CategoryTotal[0], e.CategoryTotal[1]);
  for (int k = 2; k < ratecard::kCategories; ++k) total = real6::Add(total, e.CategoryTotal[k]);
  return real6::Add(total, e.MiscTotal);
}

}  // namespace estimate
