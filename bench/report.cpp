#include "report.h"

#include <algorithm>
#include <cstdio>

// Sorts its own copy and needs at least one value. For an even count it takes the upper middle
// one: 1, 2, 3, 4 gives 3.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double PerSecond(size_t count, std::chrono::steady_clock::time_point start) {
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return static_cast<double>(count) / took.count();
}

std::string RoundsText(const std::vector<double>& values) {
  std::string text;
  char one[32];
  for (double v : values) {
    std::snprintf(one, sizeof one, "%s%.2f", text.empty() ? "" : ",", v);
    text += one;
  }
  return text;
}

void PrintRatio(const std::string& measure, const char* otherName, const std::vector<double>& mine,
                const std::vector<double>& other, const std::string& note) {
  std::vector<double> ratios;
  for (size_t i = 0; i < mine.size(); ++i) ratios.push_back(mine[i] / other[i]);
  std::printf("%s store=%.0f %s=%.0f ratio=%.2f rounds=%s%s%s\n", measure.c_str(), Median(mine), otherName,
              Median(other), Median(ratios), RoundsText(ratios).c_str(), note.empty() ? "" : " ", note.c_str());
}
