// The benchmark's lines: medians over rounds and the ratio lines.
#pragma once

#include <chrono>
#include <string>
#include <vector>

double Median(std::vector<double> values);

// Operations per second since `start`.
double PerSecond(size_t count, std::chrono::steady_clock::time_point start);

// "a,b,c" with two decimals each.
std::string RoundsText(const std::vector<double>& values);

// One line: the medians of both sides' rates, the median of the rounds'
// ratios (mine / other, so above 1 means faster), the rounds' ratios, and
// the note when there is one.
void PrintRatio(const std::string& measure, const char* otherName, const std::vector<double>& mine,
                const std::vector<double>& other, const std::string& note = "");
