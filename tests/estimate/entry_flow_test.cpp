// The complete estimate and single sections, from the project name to the
// summary, priced from the fixture CQ-RATES.DAT.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry_fixture.h"
#include "estimate/entry.h"
#include "estimate/record.h"
#include "ratecard/ratecard.h"

namespace entrytest {
namespace {

using estimate::Working;
using Log = std::vector<std::string>;

// The prompt tells how a section was reached, so the logs can tell the ways apart. P is on offer
// on the usual way through a complete estimate, missing in the section that follows a P or a
// miscellaneous amount of 0, and a single section has the item wording instead.
constexpr const char* kUsual = "Enter [Number] or [P] for previous or [X] for next.";
constexpr const char* kNoPrevious = "Enter [Number] or [X] for next.";
constexpr const char* kItemNext = "Enter [Item] or [X] for next.";
constexpr const char* kMiscItem = "Enter [Item] or [X] for Summary.";
constexpr const char* kMiscAmount = "Enter [Amount] or [0] for last.";
constexpr const char* kContinue = "Press <Enter> to continue...";

// A summary row: the label at column 20, the value right-aligned in 10.
std::string Summary(const std::string& label, const std::string& value) {
  // "Total $" is 7 characters and starts at 43, the category labels are longer and start at 20;
  // both end with their $ in column 49, directly before the value.
  int column = label == "Total $" ? 43 : 20;
  // The value may have at most 10 characters, because the subtraction is unsigned. "841.00" gets 4
  // blanks and so stands in columns 54 to 59.
  return Placed({{column, label}, {50, std::string(10 - value.size(), ' ') + value}});
}

// Joins the two texts exactly as ScreenLog does, so expected and recorded entries compare as plain
// strings.
std::string Entry(const std::string& title, const std::string& prompt) { return title + " | " + prompt; }

class EstimateFlow : public EntryTest {
 protected:
  // Plays the keys scripted so far, so every Field and Check must be queued before this call. The
  // ASSERT leaves only the lambda: if the entry returns false the summary is not shown, and the
  // test goes on to its own checks.
  void RunComplete() {
    Run([] {
      ASSERT_TRUE(estimate::EnterCompleteEstimate());
      estimate::ShowSummary();
    });
  }
  // X at the first line of every category from Production to Post Production.
  EstimateFlow& LeaveCategories(int count) {
    // With 4 this passes Production, Duplication, Remote and Post Production; the tests that also
    // skip Personnel and Tape pass 6. An X at the first line leaves without the "Press <Enter>"
    // wait, so one key line per category is enough.
    for (int i = 0; i < count; ++i) Field("x");
    return *this;
  }
  // The width of 1 is less than any amount needs, so the text has no leading blanks and compares
  // directly with "750.00".
  static std::string Money(real6::Real6 v) { return real6::FormatReal6(v, 1, 2); }
};

// The fixture's group 1 rates in a record, all other lines at 0.
void PutGroupOneRates(estimate::EstimateRecord& r) {
  // Slots count from 1 and the record's arrays from 0, so Studio A in slot 41 goes to
  // LineRate[40].
  for (const CardSlot& s : kFixtureSlots) r.LineRate[s.slot - 1] = R6(s.rate[0]);
}

// Each category's keys are its fields and then an empty line for the "Press <Enter>" wait.
// Personnel asks units and number for slots 1, 2 and 4, passing over the free slot 3: 2.5 x 3 x
// 100.00 = 750.00, 2 x 1 x 45.50 = 91.00, and two empty fields for the Editor give 0. Tape asks
// for units only, so its two texts are two lines.
TEST_F(EstimateFlow, CompleteEstimateFromProjectNameToSummary) {
  StartOfEstimate("acme productions");
  Fields({"2.5", "3", "2", "1", "", ""}).Field("");  // Personnel: 750.00 + 91.00 + 0.00
  Fields({"4", "2"}).Field("");                 // Tape: 120.00 + 24.50
  Fields({"1", "2"}).Field("");                 // Production: 500.00
  Fields({"10", "3"}).Field("");                // Duplication: 150.00
  Field("X");                                   // Remote: left at once
  Fields({"8", "1"}).Field("");                 // Post Production: 1400.00
  Fields({"Catering", "250", "Travel credit", "-40.50", "x"});
  // The summary's wait is logged by hand here, because its Enter is queued with keys.Line below
  // and not with Field, which would log it itself.
  log.Attach(keys);
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(BannerText(s, 3), "ACME PRODUCTIONS");
    EXPECT_EQ(s.TrimmedRow(10), Summary("Personnel....................$", "841.00"));
    EXPECT_EQ(s.TrimmedRow(11), Summary("Tape Stock...................$", "144.50"));
    EXPECT_EQ(s.TrimmedRow(12), Summary("Production Facilities........$", "500.00"));
    EXPECT_EQ(s.TrimmedRow(13), Summary("Duplicating/Transfer.........$", "150.00"));
    EXPECT_EQ(s.TrimmedRow(14), Summary("Remote Facilities............$", "0.00"));
    EXPECT_EQ(s.TrimmedRow(15), Summary("Post Production..............$", "1400.00"));
    EXPECT_EQ(s.TrimmedRow(16), Summary("Miscellaneous................$", "209.50"));
    // The total takes in the miscellaneous sum with its negative item: 841.00 + 144.50 + 500.00 +
    // 150.00 + 0.00 + 1400.00 + 209.50 = 3245.00.
    EXPECT_EQ(s.TrimmedRow(18), Summary("Total $", "3245.00"));
  });
  keys.Line("");
  RunComplete();

  // Neighbouring equal entries are kept once, so all six Personnel fields make a single entry.
  // Miscellaneous alternates between the item and the amount prompt and therefore shows every
  // change. Remote has no continue entry because it was left by X.
  EXPECT_EQ(log.entries(), (Log{
      Entry("Project Name Entry", "Enter Information Item."),
      Entry("Project Name Entry", kContinue),
      Entry("Client Data Entry", "Enter Information Item."),
      Entry("Client Data Entry", kContinue),
      Entry("===  Rate Selection Menu  ===", "Press letter choice..."),
      Entry("Personnel", kUsual), Entry("Personnel", kContinue),
      Entry("Tape", kUsual), Entry("Tape", kContinue),
      Entry("Production", kUsual), Entry("Production", kContinue),
      Entry("Duplication", kUsual), Entry("Duplication", kContinue),
      Entry("Remote", kUsual),
      Entry("Post Production", kUsual), Entry("Post Production", kContinue),
      Entry("Miscellaneous Expenses", kMiscItem), Entry("Miscellaneous Expenses", kMiscAmount),
      Entry("Miscellaneous Expenses", kMiscItem), Entry("Miscellaneous Expenses", kMiscAmount),
      Entry("Miscellaneous Expenses", kMiscItem),
      Entry("Summarized Estimate", kContinue)}));

  // The record starts at zero, so whatever is not set below is expected to be zero or empty, such
  // as the client texts and the Editor's line.
  estimate::EstimateRecord expected{};
  expected.ProjectName.set("ACME PRODUCTIONS");
  expected.EstimateDate.set(kTodayText);
  expected.StartDate.set("Wed., Mar.  1, 1989");
  expected.CompletionDate.set("Fri., Mar. 31, 1989");
  // The rates of all named slots belong in the record, also those of lines without units: Remote
  // Truck keeps its rate although that section was left at once.
  PutGroupOneRates(expected);
  struct Line {
    int line;
    double units, number, amount;
  };
  // Tape lines keep a number of 0; their amount is rate x units alone, 4 x 30.00 = 120.00 for slot
  // 21.
  for (const Line& l : {Line{1, 2.5, 3, 750}, Line{2, 2, 1, 91}, Line{21, 4, 0, 120}, Line{22, 2, 0, 24.5},
                        Line{41, 1, 2, 500}, Line{61, 10, 3, 150}, Line{101, 8, 1, 1400}}) {
    expected.LineUnits[l.line - 1] = R6(l.units);
    expected.LineNumber[l.line - 1] = R6(l.number);
    expected.LineAmount[l.line - 1] = R6(l.amount);
  }
  expected.MiscText[0].set("Catering");
  expected.MiscText[1].set("Travel credit");
  // The X that ends the list is stored as typed in the next free text, while its amount stays 0.
  expected.MiscText[2].set("x");
  expected.MiscAmount[0] = R6(250.0);
  expected.MiscAmount[1] = R6(-40.5);
  // The six category totals in card order, from Personnel to Post Production. The miscellaneous
  // sum has its own field and is not among them.
  const double totals[] = {841, 144.5, 500, 150, 0, 1400};
  for (int k = 0; k < 6; ++k) expected.CategoryTotal[k] = R6(totals[k]);
  expected.MiscTotal = R6(209.5);
  expected.EstimateTotal = R6(3245.0);
  ExpectSameRecord(Working.Estimate, expected);
}

// P in Tape runs Personnel again without P on offer, then Tape as usual.
// Personnel is drawn afresh, so its typed 2.5 units now show as 3.
TEST_F(EstimateFlow, PInTapeRerunsPersonnel) {
  // The keys follow the detour: Personnel left by x after its first line, P in Tape, then x for
  // the second Personnel, x for the second Tape, four categories, the miscellaneous list and the
  // summary.
  StartOfEstimate("tape back");
  Fields({"2.5", "3", "x"});
  Field("p");
  keys.Check([](const HeadlessBackend& s) {
    // Only the display is rounded. The amount still comes from the stored 2.5 units, 2.5 x 3 x
    // 100.00 = 750.00; with 3 units it would be 900.00.
    EXPECT_EQ(s.TrimmedRow(5), Placed({{5, "Director"}, {31, "100.00"}, {39, "x"}, {42, "3"}, {48, "x"}, {51, "3"},
                                       {57, "="}, {65, "    750.00"}}));
  });
  Field("x").Field("x");
  LeaveCategories(4).Field("x").Field("");
  RunComplete();
  EXPECT_EQ(LogAfterRateSelection(),
            (Log{Entry("Personnel", kUsual), Entry("Tape", kUsual), Entry("Personnel", kNoPrevious),
                 Entry("Tape", kUsual), Entry("Production", kUsual), Entry("Duplication", kUsual),
                 Entry("Remote", kUsual), Entry("Post Production", kUsual),
                 Entry("Miscellaneous Expenses", kMiscItem), Entry("Summarized Estimate", kContinue)}));
  // Leaving the second Personnel by X at its first line must not lose what the first pass entered.
  EXPECT_EQ(Money(Working.Estimate.CategoryTotal[0]), "750.00");
}

// P in Personnel has nowhere to go back to: Tape follows without P on offer.
// X as the first miscellaneous item goes to the summary with a total of 0
// and the X kept as the first item's text.
TEST_F(EstimateFlow, PInPersonnelAndXAsFirstMiscItem) {
  StartOfEstimate("first back");
  Field("P").Field("x");
  LeaveCategories(4).Field("X");
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.TrimmedRow(16), Summary("Miscellaneous................$", "0.00"));
  });
  Field("");
  RunComplete();
  EXPECT_EQ(LogAfterRateSelection(),
            (Log{Entry("Personnel", kUsual), Entry("Tape", kNoPrevious), Entry("Production", kUsual),
                 Entry("Duplication", kUsual), Entry("Remote", kUsual), Entry("Post Production", kUsual),
                 Entry("Miscellaneous Expenses", kMiscItem), Entry("Summarized Estimate", kContinue)}));
  EXPECT_EQ(Working.Estimate.MiscText[0].str(), "X");
  EXPECT_TRUE(real6::IsZero(Working.Estimate.MiscAmount[0]));
  EXPECT_TRUE(real6::IsZero(Working.Estimate.MiscTotal));
  // The P typed in Personnel must not leave the flag set once the estimate is complete.
  EXPECT_FALSE(Working.GoBack);
}

// An amount of 0 for the third item leads back to Post Production and then
// to a fresh, empty list.
TEST_F(EstimateFlow, MiscAmountZeroStepsBackToPostProduction) {
  StartOfEstimate("zero back");
  LeaveCategories(6);
  Fields({"Catering", "10", "Travel", "20 dollars", "Oops", "  ", "0"});
  Field("x");
  // This check runs at the first wait of the new list: number 1 is offered again with the rule
  // right below it, and the running total is gone from row 1.
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.TrimmedRow(8), " 1.");
    EXPECT_EQ(s.TrimmedRow(9), "    " + std::string(54, '-'));
    EXPECT_EQ(s.TrimmedRow(10), "");
    EXPECT_EQ(s.Row(1).find("Total $"), std::string::npos);
  });
  Field("x").Field("");
  RunComplete();
  // The last four entries are enough, since the ones before them only alternate between item and
  // amount. Post Production comes without P on offer because it was reached by stepping back.
  const Log entries = LogAfterRateSelection();
  const Log tail(entries.end() - 4, entries.end());
  EXPECT_EQ(tail, (Log{Entry("Miscellaneous Expenses", kMiscAmount), Entry("Post Production", kNoPrevious),
                       Entry("Miscellaneous Expenses", kMiscItem), Entry("Summarized Estimate", kContinue)}));
  // The closing x overwrites "Catering" and the second text is empty, which shows that the old
  // items were dropped and not just hidden.
  EXPECT_EQ(Working.Estimate.MiscText[0].str(), "x");
  EXPECT_EQ(Working.Estimate.MiscText[1].str(), "");
  EXPECT_TRUE(real6::IsZero(Working.Estimate.MiscAmount[0]));
  EXPECT_TRUE(real6::IsZero(Working.Estimate.MiscTotal));
}

// Ten items fill rows 8 to 17 and end with the closing prompt; the blank
// line and the word typed into an amount field are asked again in place.
TEST_F(EstimateFlow, TenMiscItemsEndWithTheClosingPrompt) {
  StartOfEstimate("ten items");
  LeaveCategories(6);
  for (int k = 1; k <= 10; ++k) {
    Field("item " + std::to_string(k));
    // Item 2 stands in row 9. After each refused input the cursor must be back in column 70, right
    // behind the $, and the word "twelve" must be wiped from the 10 columns of the field.
    if (k == 2) {
      Field("");
      keys.Check([](const HeadlessBackend& s) { EXPECT_EQ(s.CursorX(), 70); });
      Field("twelve");
      keys.Check([](const HeadlessBackend& s) {
        EXPECT_EQ(s.CursorX(), 70);
        EXPECT_EQ(s.Text(69, 9, 11), "$          ");
      });
    }
    Field(std::to_string(k));
  }
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(BannerText(s, 25), kContinue);
    // " 1. item 1" takes 10 columns and 58 blanks follow; "10. item 10" takes 11 and 57 follow.
    // Both put the $ in column 69, with the amount shown as typed.
    EXPECT_EQ(s.TrimmedRow(8), " 1. item 1" + std::string(58, ' ') + "$1");
    EXPECT_EQ(s.TrimmedRow(17), "10. item 10" + std::string(57, ' ') + "$10");
    EXPECT_EQ(s.TrimmedRow(18), "");
    // The running total in row 1 is 1 + 2 + ... + 10 = 55.
    EXPECT_EQ(s.Text(58, 1, 17), "Total $     55.00");
  });
  // This Enter answers the closing prompt. No eleventh item is asked, so the next wait is already
  // the summary's.
  Field("");
  keys.Check([](const HeadlessBackend& s) { EXPECT_EQ(BannerText(s, 1), "Summarized Estimate"); });
  Field("");
  RunComplete();
  EXPECT_EQ(Money(Working.Estimate.MiscTotal), "55.00");
  EXPECT_EQ(Money(Working.Estimate.MiscAmount[9]), "10.00");
  EXPECT_FALSE(Working.GoBack);
}

// A single section from the Create Estimate menu: the item prompt, the other
// sections at 0 in the summary.
TEST_F(EstimateFlow, SingleSectionEstimate) {
  Working.SingleSectionMode = true;
  // The twelve texts are the client name, three address lines, contact, phone, three remarks, the
  // two dates and the estimator. Names and address come back with capital initials and the dates
  // written out, while the remark "two cameras" stays as typed.
  StartOfEstimate("studio day", {"northwind studios", "1 harbour rd.", "", "", "kim park", "(555) 010-2030",
                                 "two cameras", "", "", "1/9/89", "1/10/89", "lee"});
  Fields({"1.5", "2"}).Field("");
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.TrimmedRow(11), Summary("Tape Stock...................$", "0.00"));
    // Studio A at 250.00 x 1.5 units x 2 = 750.00, which is also the whole total.
    EXPECT_EQ(s.TrimmedRow(12), Summary("Production Facilities........$", "750.00"));
    EXPECT_EQ(s.TrimmedRow(18), Summary("Total $", "750.00"));
  });
  Field("");
  Run([] {
    ASSERT_TRUE(estimate::EnterSingleCategory(ratecard::Category::Production));
    estimate::ShowSummary();
  });
  EXPECT_EQ(LogAfterRateSelection(), (Log{Entry("Production", kItemNext), Entry("Production", kContinue),
                                          Entry("Summarized Estimate", kContinue)}));

  estimate::EstimateRecord expected{};
  expected.ProjectName.set("STUDIO DAY");
  expected.ClientName.set("Northwind Studios");
  expected.ClientAddress[0].set("1 Harbour Rd.");
  expected.ContactName.set("Kim Park");
  expected.ContactPhone.set("(555) 010-2030");
  expected.Remark[0].set("two cameras");
  expected.EstimateDate.set(kTodayText);
  expected.StartDate.set("Mon., Jan.  9, 1989");
  expected.CompletionDate.set("Tue., Jan. 10, 1989");
  expected.EstimateBy.set("Lee");
  // Even for a single section the record carries the rates of all categories, not just those of
  // Production.
  PutGroupOneRates(expected);
  expected.LineUnits[40] = R6(1.5);
  expected.LineNumber[40] = R6(2.0);
  expected.LineAmount[40] = R6(750.0);
  expected.CategoryTotal[2] = R6(750.0);
  expected.EstimateTotal = R6(750.0);
  ExpectSameRecord(Working.Estimate, expected);
}

// In a single section P and an amount of 0 end the section like X.
TEST_F(EstimateFlow, SingleSectionEndsAtStepBack) {
  struct Case {
    const char* section;
    bool (*enter)();
    std::vector<std::string> keys;
    Log log;
  } cases[] = {
      {"Personnel",
       [] { return estimate::EnterSingleCategory(ratecard::Category::Personnel); },
       {"p"},
       {Entry("Personnel", kItemNext), Entry("Summarized Estimate", kContinue)}},
      {"Misc",
       [] { return estimate::EnterSingleMisc(); },
       {"Fee", "0"},
       {Entry("Miscellaneous Expenses", kMiscItem), Entry("Miscellaneous Expenses", kMiscAmount),
        Entry("Summarized Estimate", kContinue)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    // The framework has already called SetUp once, so each case first undoes the set-up before it.
    // The new backend and log drop the previous case's script and entries, and the framework's own
    // TearDown matches the last SetUp.
    TearDown();
    keys = HeadlessBackend();
    log = ScreenLog();
    SetUp();
    Working.SingleSectionMode = true;
    StartOfEstimate("one section").Fields(c.keys).Field("");
    Run([&] {
      ASSERT_TRUE(c.enter());
      estimate::ShowSummary();
    });
    EXPECT_EQ(LogAfterRateSelection(), c.log);
  }
}

// Without a usable rate card nothing is asked: the warning, Enter, and back.
// In a revision the check comes before the client data.
TEST_F(EstimateFlow, UnusableRateCardStopsBeforeAnyInput) {
  struct Case {
    const char* what;
    bool modify;
    bool (*entry)();
  } cases[] = {
      {"complete", false, [] { return estimate::EnterCompleteEstimate(); }},
      {"revision", true, [] { return estimate::EnterCompleteEstimate(); }},
      {"single section", false, [] { return estimate::EnterSingleCategory(ratecard::Category::Tape); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    keys = HeadlessBackend();
    SetUp();
    // Overwrites the card that SetUp put in place with an empty file. The single Enter below is
    // for the warning; any further wait would run out of script and fail the case.
    dir.Write(ratecard::kRateFile, "");
    Working.ModifyMode = c.modify;
    keys.Line("");
    // Starts as true so that a call cut short by an exhausted script, which never assigns it, also
    // fails the check below.
    bool entered = true;
    Run([&] { entered = c.entry(); });
    EXPECT_FALSE(entered);
    EXPECT_EQ(keys.LastSnapshotShowing("Project Name Entry"), nullptr);
    EXPECT_EQ(keys.LastSnapshotShowing("Client Data Entry"), nullptr);
  }
}

}  // namespace
}  // namespace entrytest
