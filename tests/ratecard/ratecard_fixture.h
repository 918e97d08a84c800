// What the rate card tests share: a fresh directory, the headless console
// started on it, a clean rate card state, and the fixture card.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "test_files.h"
#include "ratecard/ratecard_internal.h"

namespace ratecardtest {

// The fixture card: named slots 1, 2, 5 (Personnel), 21, 22 (Tape, one rate
// of 1000 or more), 41, 61, 101 and 120 (a name of exactly 25 characters);
// slot 3 is free but keeps rates 1, 2, 3; Remote is empty. Dated
// " Tue., Dec. 22, 2026", the headless backend's day.
inline std::string FixtureCard() { return testsupport::ReadTestData("ratecard/fixture_card.dat"); }

// The lines of a file with CR LF line ends, and back.
inline std::vector<std::string> SplitCrLf(const std::string& bytes) { return testsupport::SplitLines(bytes, "\r\n"); }
inline std::string JoinCrLf(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& line : lines) bytes += line + "\r\n";
  return bytes;
}

class RateCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console::StartConsole(keys);
    ratecard::ResetRateCardState();
  }
  void WriteCard(const std::string& bytes) { dir.Write(ratecard::kRateFile, bytes); }
  std::string Card() const { return dir.Read(ratecard::kRateFile); }
  static std::string Rate(int group, int slot) {
    return real6::FormatReal6(ratecard::Rates.Card.GroupRate[group - 1][slot - 1], 6, 2);
  }

  testsupport::TempDir dir;
  console::HeadlessBackend keys;
};

}  // namespace ratecardtest
