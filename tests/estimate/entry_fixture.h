// What the entry screen tests share: a fresh directory with the headless
// console started on it and a fixed day, a small rate card, a log of the
// screens that asked for input, and a field-by-field check of the record.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/headless.h"
#include "estimate/record.h"
#include "test_files.h"

namespace entrytest {

using console::HeadlessBackend;
using estimate::EstimateRecord;
using real6::Real6;

// Monday 16 January 1989.
constexpr console::Date kToday{1989, 1, 16, 1};
constexpr const char* kTodayText = "Mon., Jan. 16, 1989";

// One named slot of the fixture card and its three group rates.
struct CardSlot {
  int slot;
  const char* name;
  double rate[3];
};

// Personnel: 1 Director, 2 Camera Operator, 4 Editor (slot 3 free); Tape: 21
// One-Inch Tape, 22 Betacam Cassette; Production: 41 Studio A; Duplication:
// 61 VHS Copy; Remote: 81 Remote Truck (a rate of 1000 or more); Post
// Production: 101 Online Edit Suite.
extern const std::vector<CardSlot> kFixtureSlots;

// CQ-RATES.DAT for the slots: 481 lines ended by CR LF, rates right-aligned
// in 6 characters with 2 decimals, the last line a blank and a date.
std::string FixtureRateFile();

// Puts the fixture card straight into memory: item names, and the rates of
// group 1 into the rates lines are priced at and the working estimate's
// LineRate (what choosing group 1 for a new estimate does).
void LoadFixtureCardInMemory();

Real6 R6(double value);
Real6 R6(const char* text);  // parsed like a typed number

// A row as TrimmedRow gives it, built from texts at their columns.
std::string Placed(const std::vector<std::pair<int, std::string>>& texts);

// The text of a banner: what stands between the full blocks of the row.
std::string BannerText(const HeadlessBackend& screen, int row);

// Records, at every wait for input, the row-1 title and the row-25 prompt as
// "title | prompt"; the same entry twice in a row is kept once.
class ScreenLog {
 public:
  void Attach(HeadlessBackend& keys);  // a check step: call before each input
  const std::vector<std::string>& entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
};

class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  // Keys for one input: the screen is logged, then the line typed with Enter.
  EntryTest& Field(const std::string& text);
  EntryTest& Fields(const std::vector<std::string>& texts);
  // The project name, the client data (nine texts, the start and completion
  // dates, the estimator) and rate group 1.
  EntryTest& StartOfEstimate(const std::string& projectName,
                             const std::vector<std::string>& clientData = kPlainClientData);
  static const std::vector<std::string> kPlainClientData;  // empty texts, March 1989
  // The log from the first screen after the rate group selection.
  std::vector<std::string> LogAfterRateSelection() const;
  // Runs the screens; a wait the script does not hold fails the test.
  template <typename F>
  void Run(F&& screens) {
    try {
      screens();
      // What the screens left, as the next wait would show it.
      console::PresentScreen();
    } catch (const console::ScriptExhausted& e) {
      ADD_FAILURE() << e.what();
    }
    EXPECT_TRUE(keys.ScriptDone()) << "keys left over; the screen:\n" << keys.Picture();
  }

  testsupport::TempDir dir;
  HeadlessBackend keys;
  ScreenLog log;
};

// The record with every text set and every number in its place, compared
// field by field over all 4092 bytes (each table element on its own).
void ExpectSameRecord(const EstimateRecord& actual, const EstimateRecord& expected);

}  // namespace entrytest
