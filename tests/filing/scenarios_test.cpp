// The filing actions driven through the whole program: save, find, view,
// print, next and previous, modify, delete. After each run the data set is
// opened again and checked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "estimate/record.h"
#include "filing_fixture.h"

namespace filingtest {
namespace {

using fixture::NamedEstimate;

// Reads the units of the first estimate line, stored as a six-byte real, so that a test can tell
// whether a record it expects untouched still has its seeded value.
double Units(const EstimateRecord& e) { return real6::Real6ToDouble(e.LineUnits[0]); }

// Gives -1 when stat fails, so a missing file can never match an expected size. Two missing files
// would compare equal, though, so a before and after comparison also needs a look at the contents.
// The name is taken relative to the working directory.
off_t FileSize(const char* name) {
  struct stat st {};
  return stat(name, &st) == 0 ? st.st_size : -1;
}

TEST_F(FilingTest, FirstRunInAnEmptyDirectoryCreatesBothFilesWithoutAMessage) {
  // The keys are a script: everything is queued before RunProgram, and a Check queued between keys
  // looks at the screen the program has reached by then. A key too many or too few shifts all that
  // follow.
  keys.Check([](const HeadlessBackend& s) { EXPECT_TRUE(s.Shows("Choice?")) << s.Picture(); }).Type("x");
  RunProgram();
  // The data file is not empty although no estimate is filed: it already has 4092 bytes, the
  // length the server book's test expects of one record. FiledNames below shows that those bytes
  // do not count as an estimate.
  EXPECT_EQ(FileSize("ESTIMATE.DAT"), 4092);
  EXPECT_EQ(FileSize("ESTIMATE.IDX"), 3209);
  // The search covers the snapshots of the whole run, so a null pointer means that the message was
  // not on any of them, not merely that it is gone from the last screen.
  EXPECT_EQ(keys.LastSnapshotShowing("Index rebuilt"), nullptr);
  EXPECT_EQ(keys.LastSnapshotShowing("Aborted"), nullptr);
  EXPECT_TRUE(FiledNames().empty());
}

TEST_F(FilingTest, SavingAskForAnotherNameWhileTheNameIsOnFile) {
  EnterEstimate(keys, "alpha", "First Client");
  keys.Check([](const HeadlessBackend& s) {
        EXPECT_EQ(s.TrimmedRow(13), std::string(25, ' ') + "Save this estimate [Y/N]?") << s.Picture();
      })
      .Type("q")  // ignored without a sound
      .Type("y");
  // The name differs from the first only in case. Names are filed in capitals, so "alpha" and
  // "Alpha" are both ALPHA and the second must collide. The clash comes up only on saving, after
  // the whole estimate has been entered.
  EnterEstimate(keys, "Alpha", "Second Client");
  keys.Type("Y");
  // The name is on file: the message, then the project name screen again.
  keys.Check([](const HeadlessBackend& s) {
        // Only the name is asked for again. What was entered before it must survive, which is why
        // BETA is expected below with "Second Client" without the client being typed a second
        // time.
        EXPECT_TRUE(s.Shows("Project Name Entry")) << s.Picture();
      })
      .Line("beta")
      .Type("\r");
  EnterEstimate(keys, "gamma", "Third Client");
  keys.Type("n");  // not filed
  keys.Type("x");
  RunProgram();

  // Asserted rather than expected, because the next line dereferences the pointer and a null one
  // would crash the test program instead of failing this test.
  const console::Snapshot* duplicate = keys.LastSnapshotShowing("Project name exists.  Try another name.");
  ASSERT_NE(duplicate, nullptr);
  EXPECT_EQ(RowText(duplicate->screen, 13), std::string(16, ' ') + "Project name exists.  Try another name.");
  EXPECT_NE(keys.LastSnapshotShowing("Estimate saved."), nullptr);

  auto filed = Filed();
  // Three estimates were entered but two are filed: gamma was answered with "n". Filed gives them
  // in name order, which the indexes below rely on.
  ASSERT_EQ(filed.size(), 2u);
  EXPECT_EQ(filed[0].ProjectName.str(), "ALPHA");
  EXPECT_EQ(filed[0].ClientName.str(), "First Client");
  EXPECT_EQ(filed[1].ProjectName.str(), "BETA");
  EXPECT_EQ(filed[1].ClientName.str(), "Second Client");
  EXPECT_EQ(filed[1].EstimateDate.str(), "Tue., Dec. 22, 2026");
}

TEST_F(FilingTest, FindInLowerCaseShowsTheNineScreensThenTheViewMenu) {
  Seed({fixture::SampleEstimate()});
  keys.Type("v").Line("acme spring campaign");
  ViewNineScreens(keys);
  keys.Check([](const HeadlessBackend& s) { EXPECT_TRUE(s.Shows("<<<  View Estimates Menu  >>>")) << s.Picture(); })
      .Type("x")
      .Type("x");
  RunProgram();
  const char* titles[] = {"View Estimate",   "Personnel",   "Tape",
                          "Production",      "Duplication", "Remote",
                          "Post Production", "Miscellaneous Estimate", "Summarized Estimate"};
  // One screen can leave several snapshots in a row, so a title is added only when it differs from
  // the last one added: Personnel, Personnel, Tape becomes Personnel, Tape. Titles outside the
  // list are passed over. A screen returned to later would be added again and fail the comparison,
  // so the order is tested as well as the presence.
  std::vector<std::string> seen;
  for (const auto& snap : keys.Snapshots()) {
    std::string title = Title(snap.screen);
    for (const char* t : titles)
      if (title == t && (seen.empty() || seen.back() != title)) seen.push_back(title);
  }
  EXPECT_EQ(seen, std::vector<std::string>(std::begin(titles), std::end(titles)));
  EXPECT_EQ(FiledNames(), std::vector<std::string>{"ACME SPRING CAMPAIGN"});
}

TEST_F(FilingTest, NameNotOnFileAsksAgainInTheSameMode) {
  Seed({fixture::SampleEstimate()});
  keys.Type("p").Line("no such project");
  keys.Check([](const HeadlessBackend& s) {
        EXPECT_EQ(s.TrimmedRow(17), "    A record was not found for that project.");
        EXPECT_EQ(s.TrimmedRow(18), "    Try again or enter [X] to exit.");
      })
      .Type("\r");
  // The Find screen again, still printing.
  keys.Line("Acme Spring Campaign").Line("").Type("x");
  RunProgram();
  // Only printing fills this file, so its size shows that the second name was still taken as a
  // print request after the miss.
  EXPECT_GT(dir.Read("LPT1.PRN").size(), 10000u);
  EXPECT_EQ(ScreensTitled(keys, "Find A Filed Estimate").empty(), false);
  EXPECT_EQ(FiledNames().size(), 1u);
}

TEST_F(FilingTest, NextAndPreviousStepInNameOrderToBothEnds) {
  // Filed out of name order.
  Seed({NamedEstimate("BRAVO"), NamedEstimate("ALPHA"), NamedEstimate("CHARLIE")});
  keys.Type("v").Line("bravo");
  ViewNineScreens(keys);
  keys.Type("n");
  ViewNineScreens(keys);  // CHARLIE
  keys.Type("v").Line("bravo");
  ViewNineScreens(keys);
  keys.Type("p");
  ViewNineScreens(keys);  // ALPHA
  keys.Type("v").Line("charlie");
  ViewNineScreens(keys);
  keys.Type("n").Type("\r");  // no more
  keys.Type("v").Line("alpha");
  ViewNineScreens(keys);
  keys.Type("p").Type("\r");  // the start
  keys.Type("x");
  RunProgram();

  // Row 3 of the first view screen carries the project name, so this list tells which estimate
  // each find or step opened. Four finds and two successful steps make six entries; the "n" at
  // CHARLIE and the "p" at ALPHA must add none.
  std::vector<std::string> viewed;
  for (const console::Snapshot* snap : ScreensTitled(keys, "View Estimate"))
    viewed.push_back(BannerText(snap->screen, 3));
  EXPECT_EQ(viewed, (std::vector<std::string>{"BRAVO", "CHARLIE", "BRAVO", "ALPHA", "CHARLIE", "ALPHA"}));

  const console::Snapshot* end = keys.LastSnapshotShowing("No more Estimate records.");
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(RowText(end->screen, 13), std::string(25, ' ') + "No more Estimate records.");
  // The position is column first, then row, counted from 1: after 25 spaces the message starts at
  // column 26. The whole attribute is compared here, while the prompt's check below masks with
  // 0x0f to compare the foreground colour alone.
  EXPECT_EQ(end->screen.at(26, 13).attr, 0x0f);
  EXPECT_TRUE(RowText(end->screen, 25).find("Press <Enter> to continue...") != std::string::npos);
  EXPECT_EQ(end->screen.at(2, 25).attr & 0x0f, console::Green);
  const console::Snapshot* start = keys.LastSnapshotShowing("Start of Estimate records reached.");
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(RowText(start->screen, 13), std::string(23, ' ') + "Start of Estimate records reached.");
  EXPECT_EQ(FiledNames(), (std::vector<std::string>{"ALPHA", "BRAVO", "CHARLIE"}));
}

// A revision at other rates, left early with X: the line priced again takes
// the new group's rate with its new amount; every line the operator did not
// reach keeps its filed rate beside its filed amount, on file and on paper.
TEST_F(FilingTest, ModifyPricesAgainOnlyTheLinesItReachesAtTheRatesOfTheGroupChosen) {
  const EstimateRecord sample = fixture::SampleEstimate();
  Seed({NamedEstimate("ALPHA"), sample, NamedEstimate("OMEGA")});
  const off_t dataSize = FileSize("ESTIMATE.DAT");
  keys.Type("m").Line("acme spring campaign");
  for (int i = 0; i < 9; ++i) keys.Line("");  // the filed client texts are kept
  keys.Line("02/01/27").Line("02/12/27").Line("").Type("\r");
  keys.Type("2");                        // rate group 2
  keys.Line("").Line("").Line("x");      // Personnel line 1 repriced as filed: 2 x 1
  keys.Line("x").Line("x").Type("\r").Line("x").Line("x");
  keys.Line("Crew meals").Line("80").Line("x");  // over Catering; X keeps the items from 2 on
  keys.Type("\r");  // the summary, no save offered
  keys.Check([](const HeadlessBackend& s) {
        EXPECT_EQ(s.TrimmedRow(13), std::string(25, ' ') + "Update another estimate? (y/n)") << s.Picture();
      })
      .Type("n");
  keys.Type("p").Line("acme spring campaign").Line("");  // printed as filed now
  keys.Type("x");
  RunProgram();

  EXPECT_NE(keys.LastSnapshotShowing("Revised estimate has been filed."), nullptr);
  EXPECT_EQ(keys.LastSnapshotShowing("Save this estimate"), nullptr);
  EXPECT_EQ(FileSize("ESTIMATE.DAT"), dataSize) << "rewritten in place";
  auto filed = Filed();
  ASSERT_EQ(filed.size(), 3u);
  const EstimateRecord& e = filed[0];
  ASSERT_EQ(e.ProjectName.str(), "ACME SPRING CAMPAIGN");
  EXPECT_EQ(e.ClientName.str(), "Acme Productions");
  EXPECT_EQ(e.StartDate.str(), "Mon., Feb.  1, 2027");
  EXPECT_EQ(real6::Real6ToDouble(e.LineRate[0]), 2001.0) << "group 2's rate of slot 1";
  EXPECT_EQ(real6::Real6ToDouble(e.LineAmount[0]), 2 * 2001.0);
  for (int k = 2; k <= 120; ++k) {
    EXPECT_EQ(e.LineRate[k - 1], sample.LineRate[k - 1]) << "slot " << k << " keeps its filed rate";
    EXPECT_EQ(e.LineAmount[k - 1], sample.LineAmount[k - 1]) << "slot " << k << " keeps its filed amount";
  }
  EXPECT_EQ(e.MiscText[0].str(), "Crew meals");
  for (int k = 2; k <= 10; ++k) {
    EXPECT_EQ(e.MiscText[k - 1].str(), sample.MiscText[k - 1].str()) << "item " << k << " keeps its filed text";
    EXPECT_EQ(e.MiscAmount[k - 1], sample.MiscAmount[k - 1]) << "item " << k << " keeps its filed amount";
  }
  EXPECT_EQ(real6::Real6ToDouble(e.MiscTotal), 80.0 + 25 + 120);
  EXPECT_EQ(filed[1].ProjectName.str(), "ALPHA");
  EXPECT_EQ(filed[2].ProjectName.str(), "OMEGA");

  // On paper every line reads rate x units x number = amount.
  const std::string printout = dir.Read("LPT1.PRN");
  for (const char* line : {"Producer                                          2001.00      2      1   4002.00\r\n",
                           "Director                                          650.00      2      1   1300.00\r\n",
                           "Camera Operator                                   325.50      2      2   1302.00\r\n",
                           "One Inch Tape                                      45.00            10   450.00\r\n"})
    EXPECT_NE(printout.find(line), std::string::npos) << line;
}

// A revision passed through with Enter and X files the miscellaneous items
// as they were, and so the same totals.
TEST_F(FilingTest, ModifyPassedThroughKeepsTheMiscellaneousItems) {
  const EstimateRecord sample = fixture::SampleEstimate();
  Seed({sample});
  keys.Type("m").Line("acme spring campaign");
  for (int i = 0; i < 9; ++i) keys.Line("");
  keys.Line("02/01/27").Line("02/12/27").Line("").Type("\r");
  keys.Type("1");
  keys.Line("x").Line("x").Line("x").Type("\r").Line("x").Line("x");  // every category as filed
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.TrimmedRow(8), " 1. Catering" + std::string(56, ' ') + "$350.00") << s.Picture();
  });
  for (int i = 0; i < 7; ++i) keys.Line("");  // three items, text and amount, and the X that ends the list
  keys.Type("\r").Type("n");
  keys.Type("x");
  RunProgram();

  EXPECT_NE(keys.LastSnapshotShowing("Revised estimate has been filed."), nullptr);
  auto filed = Filed();
  ASSERT_EQ(filed.size(), 1u);
  const EstimateRecord& e = filed[0];
  for (int k = 1; k <= 10; ++k) {
    EXPECT_EQ(e.MiscText[k - 1].str(), sample.MiscText[k - 1].str()) << "item " << k;
    EXPECT_EQ(e.MiscAmount[k - 1], sample.MiscAmount[k - 1]) << "item " << k;
  }
  EXPECT_EQ(e.MiscTotal, sample.MiscTotal);
  EXPECT_EQ(e.EstimateTotal, sample.EstimateTotal);
}

// The name asked for by view, print, modify and delete stops at the 80
// characters a project name holds, so that the row shows what is looked up
// and the rule below it stays.
TEST_F(FilingTest, EveryNamePromptTakesNoMoreThanAProjectNameHolds) {
  struct Case {
    const char* choice;
    const char* back;  // from "not found" back to the main menu
  };
  const Case cases[] = {{"v", "\rx\rx"}, {"p", "\rx\r"}, {"m", "n"}, {"d", "x\r"}};  // V: its menu follows
  for (const Case& c : cases) {
    keys.Type(c.choice).Type(std::string(80, 'a') + "bcd").Check([&c](const HeadlessBackend& s) {
      EXPECT_EQ(s.TrimmedRow(12), std::string(80, 'a')) << c.choice;
      EXPECT_EQ(s.TrimmedRow(13), std::string(80, '-')) << c.choice;
    });
    keys.Type("\r").Type(c.back);
  }
  keys.Type("x");
  RunProgram();
}

TEST_F(FilingTest, ModifyOfANameNotOnFileOffersAnotherName) {
  Seed({NamedEstimate("ALPHA")});
  keys.Type("m").Line("beta");
  keys.Check([](const HeadlessBackend& s) {
        EXPECT_EQ(s.TrimmedRow(13), "    A record was not found for that project.");
        EXPECT_EQ(s.TrimmedRow(14), "    Try another estimate name? (y/n)");
      })
      .Type("k")  // only beeps
      .Type("y")
      .Line("x")
      .Type("x");
  RunProgram();
  EXPECT_EQ(FiledNames(), std::vector<std::string>{"ALPHA"});
  EXPECT_EQ(Units(Filed()[0]), 1.0);
}

TEST_F(FilingTest, DeleteRemovesAtOnceAndFindThenReportsTheNameMissing) {
  Seed({NamedEstimate("ALPHA"), NamedEstimate("BRAVO")});
  // No key answers this miss: the message goes away by itself, so the next line typed is already
  // the second name. An extra Enter here would be taken as an answer to the name prompt.
  keys.Type("d").Line("nothing here");
  keys.Line("alpha");  // deleted without a question: the main menu next
  keys.Type("v").Line("alpha");
  keys.Check([](const HeadlessBackend& s) {
        EXPECT_EQ(s.TrimmedRow(17), "    A record was not found for that project.") << s.Picture();
      })
      .Type("\r")
      .Line("x")
      .Type("x")  // the View Estimates menu
      .Type("x");
  RunProgram();
  // The miss on the Delete screen stands for 3.5 s, then the screen asks again.
  bool missShown = false;
  // All the Delete screens are searched, because the message is on only some of them and the last
  // one need not show it.
  for (const console::Snapshot* snap : ScreensTitled(keys, "Delete A Filed Estimate"))
    missShown |= RowText(snap->screen, 17) == "    A record was not found for that project.";
  EXPECT_TRUE(missShown);
  EXPECT_EQ(FiledNames(), std::vector<std::string>{"BRAVO"});
}

TEST_F(FilingTest, WithoutAUsableRateCardViewPrintAndModifyReturnToTheMainMenu) {
  struct Case {
    const char* key;
    const char* warnedAt;  // the screen the warning replaced
  };
  const Case cases[] = {{"v", "View Estimate"}, {"p", "Print Estimate"}, {"m", "Client Data Entry"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The cases share one directory, so each starts by removing what the last one left; otherwise
    // the sample would already be on file when it is seeded.
    std::remove("ESTIMATE.DAT");
    std::remove("ESTIMATE.IDX");
    std::remove("LPT1.PRN");
    fixture::WriteRateCard();
    Seed({fixture::SampleEstimate()});
    const std::string filed = dir.Read("ESTIMATE.DAT");
    // The card is taken away only after seeding, so the estimate is on file and will be found, and
    // the missing card is the only obstacle.
    std::remove("CQ-RATES.DAT");
    // A new backend drops the snapshots of the case before, which the searches below would
    // otherwise find. It also loses the date, so that is set again.
    keys = HeadlessBackend();
    keys.SetToday(kToday);
    keys.Type(c.key).Line("acme spring campaign");
    keys.Check([](const HeadlessBackend& s) { EXPECT_TRUE(s.Shows("CQ-RATES.DAT")) << s.Picture(); })
        .Type("\r")
        .Check([](const HeadlessBackend& s) { EXPECT_TRUE(s.Shows("Choice?")) << s.Picture(); })
        .Type("x");
    RunProgram();
    EXPECT_TRUE(ScreensTitled(keys, c.warnedAt).empty());
    EXPECT_TRUE(ScreensTitled(keys, "<<<  View Estimates Menu  >>>").empty());
    EXPECT_EQ(dir.Read("LPT1.PRN"), "");
    // Compared byte for byte, so a modify that gave up halfway through a write would show.
    EXPECT_EQ(dir.Read("ESTIMATE.DAT"), filed);
  }
}

TEST_F(FilingTest, XLeavesEveryNamePrompt) {
  // An estimate really named X is filed, so the test can tell leaving a prompt from finding that
  // name. If "x" were looked up, it would be viewed, printed, modified or, at the Delete prompt,
  // removed; the checks at the end rule out the view, the printout and the removal.
  Seed({NamedEstimate("X"), NamedEstimate("ALPHA")});
  keys.Type("v").Line("x").Type("x");  // the View Estimates menu follows the find
  keys.Type("p").Line("X");
  keys.Type("m").Line("x");
  keys.Type("d").Line("x");
  keys.Type("x");
  RunProgram();
  EXPECT_EQ(FiledNames(), (std::vector<std::string>{"ALPHA", "X"}));
  EXPECT_EQ(ScreensTitled(keys, "View Estimate").size(), 0u);
  EXPECT_EQ(dir.Read("LPT1.PRN"), "");
}

}  // namespace
}  // namespace filingtest
