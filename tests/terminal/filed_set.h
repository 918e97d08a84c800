// The estimate data set that runs of the program left in the current
// directory, as the store's checker and a walk in key order see it.
#pragma once

#include <string>
#include <vector>

namespace termtest {

struct FiledSet {
  bool consistent = false;
  std::string problem;             // what the checker found wrong
  std::vector<std::string> names;  // the project names in key order, when consistent
};

FiledSet ReadFiledSet();

}  // namespace termtest
