// Entering an estimate: the project name and client data screens, the six
// category screens, the miscellaneous expenses, the summary and the flow
// that strings them together.
#pragma once

#include "ratecard/category.h"

namespace estimate {

void EnterCategory(ratecard::Category category);
void EnterProjectName();
void EnterClientData();
void EnterMiscExpenses();
// Shows the totals and computes EstimateTotal; the caller offers the save.
void ShowSummary();
// The complete flow. Checks the rate card before anything is asked; gives
// false when it cannot be used (the warning has been shown and the caller
// returns to the main menu without a summary).
bool EnterCompleteEstimate();
// One section from the Create Estimate menu: project name, client data, rate
// group, then the category, or the miscellaneous expenses for Misc.
// Gives false like EnterCompleteEstimate.
bool EnterSingleCategory(ratecard::Category category);
bool EnterSingleMisc();

}  // namespace estimate
