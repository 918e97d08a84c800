// The benchmarks' keys: different random upper-case names, as an operator's
// project names are, of 10 to 40 characters.
#pragma once

#include <cstddef>
#include <random>
#include <set>
#include <string>
#include <vector>

inline std::vector<std::string> RandomNames(size_t count, std::mt19937& random) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  while (names.size() < count) {
    int length = 10 + static_cast<int>(random() % 31);
    std::string name;
    for (int i = 0; i < length; ++i) name += static_cast<char>('A' + random() % 26);
    if (seen.insert(name).second) names.push_back(name);
  }
  return names;
}
