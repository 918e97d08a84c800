// What the estimate data set in the current directory holds, read the way a
// test checks it after a run: the checker first, then every estimate in name
// order through a fresh open.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "estimate/record.h"
#include "store/store.h"

namespace testsupport {

struct FiledEstimates {
  std::string problem;                              // empty when the set passes the checker and opens
  std::vector<estimate::EstimateRecord> estimates;  // in name order
  std::vector<std::string> keys;                    // the index's key of each
};

FiledEstimates ReadFiledEstimates();

}  // namespace testsupport
