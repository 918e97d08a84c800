// CQ-RATES.DAT: loading, saving, and the check that warns about a bad card.
#include <sys/stat.h>

#include <string>

#include "console/console.h"
#include "os/files.h"
#include "ratecard/card_file.h"
#include "ratecard/rate_file_internal.h"
#include "ratecard_fixture.h"

namespace ratecardtest {
namespace {

using ratecard::Rates;

TEST_F(RateCardTest, LoadsTheFixtureAndWritesItBackByteForByte) {
  WriteCard(FixtureCard());
  ASSERT_TRUE(ratecard::LoadRateCard());
  EXPECT_EQ(Rates.Card.ItemName[0], "Camera Operator");
  EXPECT_EQ(Rates.Card.ItemName[119], "Character Generator Pro X");
  EXPECT_EQ(Rates.Card.ItemName[2], "");  // a free slot keeps its rates
  // The arguments are group and slot, both counted from 1. Rates are padded to six characters, and
  // a longer one such as 1234.50 is not cut.
  EXPECT_EQ(Rate(3, 3), "  3.00");
  EXPECT_EQ(Rate(1, 21), "1234.50");
  EXPECT_EQ(Rate(2, 2), "135.50");
  EXPECT_EQ(Rate(1, 81), "  0.00");
  EXPECT_EQ(Rates.Card.RateDate, " Tue., Dec. 22, 2026");

  ASSERT_TRUE(ratecard::SaveRateCard());
  EXPECT_EQ(Card(), FixtureCard());
  // The second save shows that the first one left the card in memory as it was.
  ASSERT_TRUE(ratecard::SaveRateCard());
  EXPECT_EQ(Card(), FixtureCard());
  EXPECT_FALSE(dir.Exists("CQ-RATES.TMP"));
}

TEST_F(RateCardTest, SavingStampsTodayAndWidensLargeRates) {
  WriteCard(FixtureCard());
  ASSERT_TRUE(ratecard::LoadRateCard());
  keys.SetToday({2027, 3, 5, 5});
  // Group 3 of slot 1, both indexes counted from 0. It is the fourth line of the file, after the
  // name and the rates of groups 1 and 2.
  Rates.Card.GroupRate[2][0] = real6::Real6FromInt(123456);
  ASSERT_TRUE(ratecard::SaveRateCard());
  auto lines = SplitCrLf(Card());
  ASSERT_EQ(lines.size(), 481u);
  // Nine characters in a field of six: the line grows and no digit is lost.
  EXPECT_EQ(lines[3], "123456.00");
  EXPECT_EQ(lines[480], " Fri., Mar.  5, 2027");
  // A save that succeeds puts the new date into the card in memory as well as into the file.
  EXPECT_EQ(Rates.Card.RateDate, " Fri., Mar.  5, 2027");
}

// Lines the reader accepts although the program never writes them so.
TEST_F(RateCardTest, ReadsNamesAndRatesByTheirFirstCharactersAndWords) {
  struct Case {
    int line;  // 1-based
    std::string text;
    int slot, group;  // group 0: check the slot's name
    std::string expected;
  } cases[] = {
      {1, "Steadicam Operator and Assistant", 1, 0, "Steadicam Operator and As"},
      {1, "Steadicam Operator and Assistant", 1, 1, " 45.00"},
      {2, "   12 per hour", 1, 1, " 12.00"},
      {2, "\t7.5", 1, 1, "  7.50"},
      {3, "+2E1", 1, 2, " 20.00"},
      {6, "-3.25", 2, 1, " -3.25"},
  };
  // Each case changes one line of a fresh fixture. The long name is cut to 25 characters, and the
  // second case shows that the rest of it does not spill into the rate below. Rates may have
  // leading blanks, a tab, a sign, an exponent or words after the number.
  for (const Case& c : cases) {
    auto lines = SplitCrLf(FixtureCard());
    lines[c.line - 1] = c.text;
    WriteCard(JoinCrLf(lines));
    ASSERT_TRUE(ratecard::LoadRateCard()) << c.text;
    std::string got = c.group == 0 ? Rates.Card.ItemName[c.slot - 1] : Rate(c.group, c.slot);
    EXPECT_EQ(got, c.expected) << "line " << c.line << " \"" << c.text << "\"";
  }
}

TEST_F(RateCardTest, AcceptsLineFeedOnlyAndAMissingLastLineEnd) {
  std::string bytes = FixtureCard();
  std::string lf;
  for (char c : bytes)
    if (c != '\r') lf += c;
  // Takes off the final line feed, so that the date line ends with the file.
  lf.pop_back();
  WriteCard(lf);
  ASSERT_TRUE(ratecard::LoadRateCard());
  EXPECT_EQ(Rates.Card.ItemName[1], "Director");
  EXPECT_EQ(Rates.Card.RateDate, " Tue., Dec. 22, 2026");
}

TEST_F(RateCardTest, LoadRateGroupCopiesTheChosenGroupOnly) {
  WriteCard(FixtureCard());
  // This date and the 99 below are marks: if they are still there after the call, LoadRateGroup
  // has not written to them.
  Rates.Card.RateDate = " earlier";
  real6::Real6 lineRate[ratecard::kSlots];
  lineRate[0] = real6::Real6FromInt(99);
  ASSERT_TRUE(ratecard::LoadRateGroup(lineRate));
  EXPECT_EQ(Rates.Card.ItemName[4], "Grip");
  EXPECT_EQ(real6::FormatReal6(lineRate[0], 6, 2), " 99.00") << "no group chosen yet";
  EXPECT_EQ(Rates.Card.RateDate, " earlier") << "line 481 is not read";

  Rates.SelectedGroup = 'S';
  // 'S' picks the second rate of each slot and 'T' the third. Slot 3 has no name in the fixture,
  // yet its rate 2.00 is copied too.
  ASSERT_TRUE(ratecard::LoadRateGroup(lineRate));
  EXPECT_EQ(real6::FormatReal6(lineRate[1], 6, 2), "135.50");
  EXPECT_EQ(real6::FormatReal6(lineRate[20], 6, 2), "1000.00");
  EXPECT_EQ(real6::FormatReal6(lineRate[2], 6, 2), "  2.00");
  Rates.SelectedGroup = 'T';
  ASSERT_TRUE(ratecard::LoadRateGroup(lineRate));
  EXPECT_EQ(real6::FormatReal6(lineRate[1], 6, 2), "150.00");
}

// Every way the card can be unusable: a red warning that says what is wrong
// and how to make a card, Enter, false; loading leaves the card alone.
TEST_F(RateCardTest, WarnsAboutAnUnusableCard) {
  struct Case {
    std::string name;
    int badLine;       // 0: the whole file is replaced by `bytes`
    std::string text;  // the bad line, or the file
    bool directory;    // CQ-RATES.DAT is a directory
    std::string says;
  } cases[] = {
      {"missing", 0, "", false, "the file is missing."},
      {"directory", 0, "", true, "the file cannot be read (Is a directory)."},
      {"empty", 0, "", false, "the file is empty."},
      {"one line", 0, "Director\r\n", false, "the file has only 1 line."},
      {"word after digits", 2, "12abc", false, "line 2 is not a rate."},
      {"empty rate", 479, "", false, "line 479 is not a rate."},
      {"blank rate", 4, "      ", false, "line 4 is not a rate."},
      {"out of range", 400, "1E60", false, "line 400 is not a rate."},
      {"a name where a rate belongs", 8, "Director", false, "line 8 is not a rate."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir here;
    // Prepares one kind of bad card: a directory, the fixture with one line replaced, or a file
    // holding just the text. "missing" and "empty" have the same fields, so the name decides
    // whether an empty file is written.
    if (c.directory) {
      ASSERT_EQ(::mkdir(ratecard::kRateFile, 0755), 0);
    } else if (c.badLine != 0) {
      auto lines = SplitCrLf(FixtureCard());
      lines[c.badLine - 1] = c.text;
      here.Write(ratecard::kRateFile, JoinCrLf(lines));
    } else if (c.name != "missing") {
      here.Write(ratecard::kRateFile, c.text);
    }
    // A mark in memory: it has to survive the failed loads below.
    Rates.Card.ItemName[0] = "kept";
    bool shown = false;
    // The references stay valid because the check runs inside this round of the loop, when
    // RateCardUsable shows its warning.
    keys.Check([&](const console::HeadlessBackend& s) {
          shown = true;
          EXPECT_EQ(s.Text(36, 1, 8), "Warning!");
          EXPECT_EQ(s.AttrAt(36, 1), 0x4F);
          EXPECT_EQ(s.TrimmedRow(10), "               The rate card file CQ-RATES.DAT cannot be used:");
          EXPECT_TRUE(s.Shows(c.says)) << s.Picture();
          EXPECT_TRUE(s.Shows("[C]reate New Ratecard  on the Utilities Menu.")) << s.Picture();
          EXPECT_TRUE(s.Shows("Press <Enter> to continue...")) << s.Picture();
        })
        .Type("\r");
    // The one Enter in the script ends this warning. The two loads that follow have none left, so
    // they must return false without waiting for a key.
    EXPECT_FALSE(ratecard::RateCardUsable());
    EXPECT_TRUE(shown);
    EXPECT_FALSE(ratecard::LoadRateCard());
    // Starts as zeros, so a rate copied into slot 1 before the fault was noticed would show, even
    // with a group chosen.
    real6::Real6 lineRate[ratecard::kSlots] = {};
    Rates.SelectedGroup = 'F';
    EXPECT_FALSE(ratecard::LoadRateGroup(lineRate));
    EXPECT_TRUE(real6::IsZero(lineRate[0]));
    EXPECT_EQ(Rates.Card.ItemName[0], "kept");
    EXPECT_TRUE(keys.ScriptDone());
  }
}

TEST_F(RateCardTest, AGoodCardPassesTheCheckSilently) {
  WriteCard(FixtureCard());
  EXPECT_TRUE(ratecard::RateCardUsable());
  // No key is queued either, so a warning that waits for Enter has no place in this test.
  EXPECT_EQ(keys.Bells(), 0);
}

TEST_F(RateCardTest, AFailedWriteWarnsAndKeepsTheOldFileAndTheCard) {
  WriteCard(FixtureCard());
  ASSERT_TRUE(ratecard::LoadRateCard());
  // Makes memory and file differ, so that the checks can tell the old file from the edit that has
  // to stay in memory.
  Rates.Card.ItemName[0] = "Changed";
  // The temporary file cannot be made when a directory has its name.
  ASSERT_EQ(::mkdir("CQ-RATES.TMP", 0755), 0);
  keys.Check([](const console::HeadlessBackend& s) {
        EXPECT_EQ(s.Text(36, 1, 8), "Warning!");
        EXPECT_TRUE(s.Shows("The rate card file CQ-RATES.DAT cannot be written:")) << s.Picture();
        EXPECT_TRUE(s.Shows("Is a directory.")) << s.Picture();
      })
      .Type("\r");
  EXPECT_FALSE(ratecard::SaveRateCard());
  EXPECT_EQ(Card(), FixtureCard());
  EXPECT_EQ(Rates.Card.ItemName[0], "Changed");
  EXPECT_EQ(Rates.Card.RateDate, " Tue., Dec. 22, 2026");
  EXPECT_TRUE(keys.ScriptDone());
}

// Both ends of a range belong to it: the second category is 21 to 40, twenty slots, and the sixth
// ends at 120.
TEST(CategoryRange, GivesTheSlotsOfEachCategory) {
  const int first[] = {1, 21, 41, 61, 81, 101};
  for (int k = 0; k < ratecard::kCategories; ++k) {
    ratecard::SlotRange range = ratecard::CategoryRange(ratecard::kAllCategories[k]);
    EXPECT_EQ(range.First, first[k]);
    EXPECT_EQ(range.Last, first[k] + 19);
  }
}

// The card a newcomer starts from: every category named, three groups of
// rates, and the file exactly as the program's own save writes it.
TEST_F(RateCardTest, SampleCardIsWhatTheProgramWrites) {
  std::string bytes;
  ASSERT_EQ(os::ReadWholeFile(CINQUOTE_EXAMPLES "/CQ-RATES.DAT", bytes), 0);
  WriteCard(bytes);
  ratecard::RateCard card;
  ASSERT_EQ(ratecard::ReadCardFile(card), "");
  // Guards the substr(1) that follows, which throws on an empty string.
  ASSERT_FALSE(card.RateDate.empty());
  // The stored date begins with a blank, which is taken off before the call and has to come back
  // in the bytes. Passing the card's own date keeps the comparison independent of the day of the
  // run.
  EXPECT_EQ(ratecard::RateFileBytes(card, card.RateDate.substr(1)), bytes);
  for (ratecard::Category category : ratecard::kAllCategories) {
    const auto [first, last] = ratecard::CategoryRange(category);
    int named = 0;
    for (int k = first; k <= last; ++k) {
      // Slots count from 1 and the arrays from 0. The three pointers line up the groups of one
      // slot for the checks below.
      const real6::Real6* rate[3] = {&card.GroupRate[0][k - 1], &card.GroupRate[1][k - 1], &card.GroupRate[2][k - 1]};
      if (card.ItemName[k - 1].empty()) {
        // The sample must have no rates on slots without a name, although the file format allows
        // them.
        for (const real6::Real6* r : rate) EXPECT_TRUE(real6::IsZero(*r)) << k;
        continue;
      }
      ++named;
      // Group 1 is the card's full rate; the other groups never ask more.
      EXPECT_FALSE(real6::IsZero(*rate[0])) << k;
      // Compare gives 0 or more when the first rate is not the smaller one, so equal rates in
      // neighbouring groups pass.
      EXPECT_GE(real6::Compare(*rate[0], *rate[1]), 0) << k;
      EXPECT_GE(real6::Compare(*rate[1], *rate[2]), 0) << k;
      EXPECT_FALSE(real6::IsZero(*rate[2])) << k;
    }
    EXPECT_GE(named, 8) << ratecard::Describe(category).Name;
  }
}

}  // namespace
}  // namespace ratecardtest
