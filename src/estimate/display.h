// The display of a filed estimate: nine screens in green, figures in light grey.
#pragma once

#include <string_view>

namespace estimate {

// Shows the working estimate screen after screen; gives false when the rate
// card could not be read (the warning was shown first).
bool ViewEstimate();
void ViewCategory(std::string_view name);
void ViewMiscExpenses();
void ViewSummary();

}  // namespace estimate
