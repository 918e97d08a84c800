// copy --reprice through the built program: the copy of an estimate priced
// at last year's rates comes out exactly as the screens price the same
// entries on today's card, Real6 for Real6.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "commands_fixture.h"

namespace filingtest {
namespace {

// The units and numbers typed, with figures whose products round.
struct Entry {
  int line;
  const char* units;
  const char* number;  // nullptr for a line without a number (Tape)
};
const Entry kEntries[] = {{1, "2.5", "3"}, {2, "0.1", "7"}, {21, "1.3", nullptr}, {101, "0.07", "13"}};

// An estimate filed as the screens file one priced in rate group 2 of the
// card as it was: all 120 rates of the group, the lines typed above.
EstimateRecord FiledLastYear() {
  EstimateRecord e = fixture::NamedEstimate("OLD JOB");
  for (int k = 1; k <= estimate::kLines; ++k) e.LineRate[k - 1] = fixture::Value(2000 + k);
  e.LineUnits[0] = e.LineNumber[0] = e.LineAmount[0] = {};
  for (const Entry& entry : kEntries) {
    e.LineUnits[entry.line - 1] = real6::NumberText(entry.units);
    if (entry.number != nullptr) e.LineNumber[entry.line - 1] = real6::NumberText(entry.number);
    e.LineAmount[entry.line - 1] = fixture::Value(1);  // whatever the old rates gave
  }
  e.CategoryTotal[0] = fixture::Value(99);
  e.MiscText[0].set("Catering");
  e.MiscAmount[0] = e.MiscTotal = fixture::Value(350.25);
  e.EstimateTotal = fixture::Value(12345);
  return e;
}

// The card with new group 2 rates for the slots of the lines.
void RaiseRates(const testsupport::TempDir& dir) {
  std::vector<std::string> lines = testsupport::SplitLines(dir.Read("CQ-RATES.DAT"), "\r\n");
  // Slot k's group g rate is line 4 (k - 1) + 1 + g, counted from 1.
  auto rate = [&lines](int slot, const char* text) { lines[static_cast<size_t>(4 * (slot - 1) + 2)] = text; };
  rate(1, "2100.55");
  rate(2, "333.33");
  rate(21, "19.99");
  rate(101, "0.07");
  std::string card;
  for (const std::string& line : lines) card += line + "\r\n";
  dir.Write("CQ-RATES.DAT", card);
}

// The same entries typed into the screens, group 2, filed as NAME.
void TypeEstimate(HeadlessBackend& keys, const std::string& name) {
  keys.Type("c").Type("c");
  keys.Line(name).Type("\r");
  keys.Line("Client Of Old Job");
  for (int i = 0; i < 8; ++i) keys.Line("");
  keys.Line("01/04/27").Line("01/15/27").Line("").Type("\r");
  keys.Type("2");
  keys.Line("2.5").Line("3").Line("0.1").Line("7").Line("x");  // Personnel: lines 1 and 2, X at line 4
  keys.Line("1.3").Line("x");                                   // Tape: line 21
  keys.Line("x");                                               // Production
  keys.Type("\r");                                              // Duplication: no named slot
  keys.Line("x");                                               // Remote
  keys.Line("0.07").Line("13").Line("x");                       // Post Production: line 101
  keys.Line("Catering").Line("350.25").Line("x");               // the miscellaneous list
  keys.Type("\r").Type("y");                                    // the summary, filed
}

TEST_F(CommandsTest, ARepricedCopyIsPricedAsTheScreensPriceIt) {
  Seed({FiledLastYear()});
  RaiseRates(dir);
  BinaryRun run = Run({"copy", "old job", "new job", "--reprice"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  TypeEstimate(keys, "SCREEN JOB");
  keys.Type("x");
  RunProgram();

  const std::vector<EstimateRecord> filed = Filed();  // NEW JOB, OLD JOB, SCREEN JOB
  ASSERT_EQ(filed.size(), 3u);
  const EstimateRecord &copy = filed[0], &old = filed[1], &typed = filed[2];
  EXPECT_EQ(run.out, "copied 'OLD JOB' to 'NEW JOB', re-priced from the rate card of Tue., Dec. 22, 2026 in rate "
                     "group 2 (the group its filed rates match): 4 priced lines, total " +
                         Money(typed.EstimateTotal) + " (was 12345.00)\n");
  for (int k = 1; k <= estimate::kLines; ++k) {
    if (fixture::ItemName(k).empty()) continue;
    EXPECT_EQ(std::memcmp(&copy.LineRate[k - 1], &typed.LineRate[k - 1], 6), 0) << "rate of line " << k;
  }
  EXPECT_EQ(std::memcmp(copy.LineAmount, typed.LineAmount, sizeof copy.LineAmount), 0);
  EXPECT_EQ(std::memcmp(copy.CategoryTotal, typed.CategoryTotal, sizeof copy.CategoryTotal), 0);
  EXPECT_EQ(std::memcmp(&copy.MiscTotal, &typed.MiscTotal, 6), 0);
  EXPECT_EQ(std::memcmp(&copy.EstimateTotal, &typed.EstimateTotal, 6), 0);
  EXPECT_EQ(Money(copy.LineAmount[0]), "15754.13");  // 2100.55 x 2.5 x 3
  // What was entered stays; the source is untouched.
  EXPECT_EQ(std::memcmp(copy.LineUnits, old.LineUnits, sizeof copy.LineUnits), 0);
  EXPECT_EQ(std::memcmp(copy.LineNumber, old.LineNumber, sizeof copy.LineNumber), 0);
  EXPECT_EQ(copy.MiscText[0].str(), "Catering");
  EXPECT_EQ(Money(old.EstimateTotal), "12345.00");
}

// A filed estimate whose rates match no group of the card must be told its
// group; a line in a slot the card no longer names keeps its filed rate.
TEST_F(CommandsTest, ARepricedCopyNeedsItsGroupAndKeepsLinesTheCardNoLongerNames) {
  Seed({fixture::SampleEstimate()});  // its rates are none of the card's
  const std::string dat = dir.Read("ESTIMATE.DAT");
  BinaryRun run = Run({"copy", "ACME SPRING CAMPAIGN", "ACME AGAIN", "--reprice"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "cinquote: Cannot tell which rate group 'ACME SPRING CAMPAIGN' was priced in: its filed rates "
                     "match no group of the rate card better than another. Give it with --group=1, 2 or 3; nothing "
                     "was filed.\n");
  EXPECT_EQ(dir.Read("ESTIMATE.DAT"), dat);

  run = Run({"copy", "ACME SPRING CAMPAIGN", "ACME AGAIN", "--reprice", "--group=3"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const EstimateRecord copy = Filed()[0];
  ASSERT_EQ(copy.ProjectName.str(), "ACME AGAIN");
  // Group 3 of the card rates slot k at 3000 + k.
  EXPECT_EQ(Money(copy.LineAmount[0]), "6002.00");    // 3001 x 2 x 1
  EXPECT_EQ(Money(copy.LineAmount[3]), "12016.00");   // 3004 x 2 x 2
  EXPECT_EQ(Money(copy.LineAmount[20]), "30210.00");  // Tape: 3021 x 10
  EXPECT_EQ(Money(copy.CategoryTotal[0]), "24022.00");
  EXPECT_EQ(Money(copy.LineRate[60]), "12.00");  // slot 61 is free on the card: as filed
  EXPECT_EQ(Money(copy.LineAmount[60]), "36.00");
  EXPECT_EQ(Money(copy.CategoryTotal[3]), "36.00");
  EXPECT_EQ(Money(copy.MiscTotal), "495.00");
  EXPECT_NE(run.out.find(" in rate group 3: 9 priced lines, total "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("; line 61 kept at the filed rate: the rate card names no item there\n"), std::string::npos)
      << run.out;

  // Without a card nothing is filed; the options belong to copy.
  std::remove("CQ-RATES.DAT");
  run = Run({"copy", "ACME SPRING CAMPAIGN", "ACME THIRD", "--reprice", "--group=3"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "cinquote: The rate card CQ-RATES.DAT cannot be used: the file is missing. Nothing was filed.\n");
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {{"copy", "A", "B", "--group=2"}, "option '--group' goes with --reprice"},
           {{"copy", "A", "B", "--reprice", "--group=4"}, "'--group' takes 1, 2 or 3, not '4'"},
           {{"export", "--reprice"}, "option '--reprice' is for the copy command"}}) {
    run = Run(c.args);
    EXPECT_EQ(run.exitCode, 2) << c.error;
    EXPECT_EQ(run.err, "cinquote: " + c.error + "; try 'cinquote --help'\n");
  }
}

}  // namespace
}  // namespace filingtest
