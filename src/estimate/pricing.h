// How an estimate is priced: the arithmetic of the category screens and the
// summary, in one place, for them and for anything that prices an estimate
// without them. Every product and sum is a Real6, rounded once per step, so
// the order of the steps is part of the result.
#pragma once

#include "estimate/record.h"
#include "ratecard/category.h"

namespace estimate {

// The amount of line i (1-120) from its rate, units and number: rate x
// units, then x number for a category that has a number column.
Real6 PricedAmount(const EstimateRecord& e, int line);
// The sum of the category's 20 line amounts as they stand, in line order.
Real6 CategoryTotalOf(const EstimateRecord& e, ratecard::Category category);
// The sum of the ten miscellaneous amounts as they stand, in item order.
Real6 MiscTotalOf(const EstimateRecord& e);
// The estimated total: the six category totals added in order, then the
// miscellaneous total.
Real6 EstimateTotalOf(const EstimateRecord& e);

}  // namespace estimate
