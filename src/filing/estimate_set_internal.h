// Inside filing: the one estimate data set and the store calls the screens
// make on it. Each call works on the working estimate as its record buffer
// and gives the store's result flag (true = found, filed, deleted, stepped).
#pragma once

#include <string>

namespace filing {

constexpr const char* kDataFileName = "ESTIMATE.DAT";
constexpr const char* kIndexFileName = "ESTIMATE.IDX";

// Files the working estimate under its project name; false when that name
// is already on file (nothing was written).
bool InsertWorkingEstimate();
// Reads the estimate filed under exactly this key (cut to 80 characters).
bool ReadEstimate(const std::string& key);
// Rewrites the estimate filed under the key with the working estimate.
bool UpdateEstimate(const std::string& key);
bool DeleteEstimateRecord(const std::string& key);
// One step in name order from the current index position.
bool ReadNextEstimate();
bool ReadPreviousEstimate();
// The next step forward gives the first estimate in name order.
void RewindEstimates();

}  // namespace filing
