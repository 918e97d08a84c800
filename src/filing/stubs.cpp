// Placeholders until filing is built.
#include "filing/filing.h"

namespace filing {

void ResetFilingState() {}
void OpenEstimateSet() {}
void CloseEstimateSet() {}
void SaveEstimatePrompt() {}
void SaveEstimate() {}
bool FindEstimate(FindMode) { return true; }
void ModifyEstimate() {}
void DeleteEstimate() {}
void NextEstimate() {}
void PreviousEstimate() {}
void ListEstimates() {}
void ListEstimateNames() {}

}  // namespace filing
