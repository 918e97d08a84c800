// Placeholders for the data set itself until the record store is there.
#include "filing/estimate_set.h"
#include "filing/filing.h"

namespace filing {

void ResetFilingState() {}
void OpenEstimateSet() {}
void CloseEstimateSet() {}
bool InsertWorkingEstimate() { return true; }
bool ReadEstimate(const std::string&) { return false; }
bool UpdateEstimate(const std::string&) { return false; }
bool DeleteEstimateRecord(const std::string&) { return false; }
bool ReadNextEstimate() { return false; }
bool ReadPreviousEstimate() { return false; }
void RewindEstimates() {}

}  // namespace filing
