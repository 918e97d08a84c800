// The display of a filed estimate: nine screens in green, figures in light grey.
#pragma once

#include "ratecard/category.h"

namespace estimate {

// Shows the working estimate screen after screen; gives false when the rate
// card could not be read (the warning was shown first).
bool ViewEstimate();
void ViewCategory(ratecard::Category category);
void ViewMiscExpenses();
void ViewSummary();

}  // namespace estimate
