// What the estimate data set in the current directory holds, read the way a
// test checks it after a run: the checker first, then every estimate in name
// order through a fresh open. And a large data set made there quickly.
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

// `count` estimates ("JOB n") filed straight through the store, without a
// flush each (their filing is not what is tested), and closed cleanly. With
// `thenKilled`, one more is filed by a run that ends without closing, as a
// kill leaves it: that change waits in the log.
void FileStraight(int count, bool thenKilled = false);

}  // namespace testsupport
