// The project name and client data screens.
#include <gtest/gtest.h>

#include <string>

#include "console/text.h"
#include "entry_fixture.h"
#include "estimate/entry.h"
#include "estimate/record.h"

namespace entrytest {
namespace {

using estimate::Working;

using ProjectAndClient = EntryTest;

TEST_F(ProjectAndClient, ProjectNameIsUpperCasedAndCutTo80) {
  // 83 characters are typed and 80 kept: the 78 letters and then BC. The cut falls among different
  // letters, so a limit that is off by one shows.
  const std::string longName = std::string(78, 'a') + "bcdef";
  struct Case {
    std::string typed;
    std::string stored;
  } cases[] = {{"acme productions", "ACME PRODUCTIONS"}, {longName, std::string(78, 'A') + "BC"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Check and Line only queue steps. A check runs later, inside Run, when the program waits for
    // the line queued after it.
    keys.Check([](const HeadlessBackend& s) {
      EXPECT_EQ(BannerText(s, 1), "Project Name Entry");
      EXPECT_EQ(BannerText(s, 25), "Enter Information Item.");
      EXPECT_EQ(s.TrimmedRow(11), "Project Name:");
      EXPECT_EQ(s.Row(13), std::string(80, '-'));
      EXPECT_EQ(s.CursorX(), 1);
      // The name is typed on the row below its label, where 80 characters take the full width.
      EXPECT_EQ(s.CursorY(), 12);
      EXPECT_TRUE(s.CursorShown());
    });
    keys.Line(c.typed);
    // The lambda refers to c, which is still alive because Run consumes the script before this
    // pass of the loop ends.
    keys.Check([&](const HeadlessBackend& s) {
      EXPECT_EQ(s.Text(1, 12, 16), c.stored.substr(0, 16));
      EXPECT_TRUE(s.Shows("Press <Enter> to continue..."));
      EXPECT_FALSE(s.CursorShown());
    });
    keys.Line("");
    Run([] { estimate::EnterProjectName(); });
    EXPECT_EQ(Working.Estimate.ProjectName.str(), c.stored);
  }
}

// Where the office writes dates day first, both prompts say so and read so:
// 2/8/27 is 2 August, 13/01/89 a date, 02/29/88 none. What is filed is
// the date's text as ever.
TEST_F(ProjectAndClient, DatesAreAskedDayFirstWhereTheOfficeWritesThemSo) {
  console::SetScreenChoices({console::DateOrder::DayFirst, '$'});
  keys.SetToday({2027, 7, 1, 4});  // so that 27 is 2027
  keys.Line("acme").Line("").Line("").Line("").Line("").Line("").Line("").Line("").Line("");
  keys.Check([](const HeadlessBackend& s) { EXPECT_EQ(s.TrimmedRow(16), "   Start (dd/mm/yy):"); });
  keys.Line("02/29/88");
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.TrimmedRow(16), "   Start (dd/mm/yy):") << "no 29th month";
  });
  keys.Line("2/8/27");
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.TrimmedRow(16), "   Start (dd/mm/yy):  Mon., Aug.  2, 2027");
    EXPECT_EQ(s.TrimmedRow(17), "Complete (dd/mm/yy):");
  });
  keys.Line("13.01.89");
  keys.Line("").Line("");
  Run([] { estimate::EnterClientData(); });
  EXPECT_EQ(Working.Estimate.StartDate.str(), "Mon., Aug.  2, 2027");
  EXPECT_EQ(Working.Estimate.CompletionDate.str(), "Fri., Jan. 13, 1989");
}

// A new estimate: names capitalised, phone and remarks as typed, the
// estimate date today, a start date of 13/01/89 refused and asked again,
// 02/29/88 taken (1988 is a leap year).
TEST_F(ProjectAndClient, NewClientData) {
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(BannerText(s, 1), "Client Data Entry");
    EXPECT_EQ(BannerText(s, 25), "Enter Information Item.");
    EXPECT_EQ(s.TrimmedRow(6), "        Client Name:");
    EXPECT_EQ(s.CursorX(), 23);
    EXPECT_EQ(s.CursorY(), 6);
  });
  // Nine answers in screen order: client name, three address lines, contact name, phone and three
  // remarks.
  keys.Line("john smith").Line("12 main st.").Line("suite 4").Line("");
  keys.Line("mary o'neil").Line("555-1234 ext a").Line("call before noon").Line("").Line("");
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.TrimmedRow(6), "        Client Name:  John Smith");
    EXPECT_EQ(s.TrimmedRow(7), "            Address:  12 Main St.");
    EXPECT_EQ(s.TrimmedRow(11), "      Contact Phone:  555-1234 ext a");
    // No line is queued for this date: it is filled in from the day set in the fixture, and the
    // next question is the start date.
    EXPECT_EQ(s.TrimmedRow(15), std::string("      Estimate Date:  ") + kTodayText);
    EXPECT_EQ(s.TrimmedRow(16), "   Start (mm/dd/yy):");
  });
  keys.Line("13/01/89");
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.TrimmedRow(16), "   Start (mm/dd/yy):");
    // After a refusal the cursor is back at the first data column, with nothing left of the typed
    // text.
    EXPECT_EQ(s.CursorX(), 23);
  });
  keys.Line("02/29/88");
  keys.Check([](const HeadlessBackend& s) {
    // A date that is taken is replaced on its row by the full date text, which is also what the
    // record stores.
    EXPECT_EQ(s.TrimmedRow(16), "   Start (mm/dd/yy):  Mon., Feb. 29, 1988");
    EXPECT_EQ(s.TrimmedRow(17), "Complete (mm/dd/yy):");
  });
  keys.Line("1/2/89");  // before the start: no date is checked against another
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.TrimmedRow(17), "Complete (mm/dd/yy):  Mon., Jan.  2, 1989");
    EXPECT_EQ(s.TrimmedRow(18), "   This Estimate By:");
  });
  keys.Line("pat lee");
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.TrimmedRow(18), "   This Estimate By:  Pat Lee");
    EXPECT_TRUE(s.Shows("Press <Enter> to continue..."));
    EXPECT_FALSE(s.CursorShown());
  });
  keys.Line("");
  Run([] { estimate::EnterClientData(); });

  const estimate::EstimateRecord& e = Working.Estimate;
  EXPECT_EQ(e.ClientName.str(), "John Smith");
  EXPECT_EQ(e.ClientAddress[0].str(), "12 Main St.");
  EXPECT_EQ(e.ClientAddress[1].str(), "Suite 4");
  EXPECT_EQ(e.ClientAddress[2].str(), "");
  // The apostrophe does not start a new word, so the n stays small.
  EXPECT_EQ(e.ContactName.str(), "Mary O'neil");
  EXPECT_EQ(e.ContactPhone.str(), "555-1234 ext a");
  EXPECT_EQ(e.Remark[0].str(), "call before noon");
  EXPECT_EQ(e.EstimateDate.str(), kTodayText);
  EXPECT_EQ(e.StartDate.str(), "Mon., Feb. 29, 1988");
  EXPECT_EQ(e.CompletionDate.str(), "Mon., Jan.  2, 1989");
  EXPECT_EQ(e.EstimateBy.str(), "Pat Lee");
}

// A revision: Enter keeps each filed value, a shorter new value is written
// over the old one without clearing the row, the dates are typed again and
// the estimate date becomes today's.
TEST_F(ProjectAndClient, RevisedClientData) {
  estimate::EstimateRecord& e = Working.Estimate;
  e.ClientName.set("Northwind Studios");
  e.ContactPhone.set("555-0000");
  // 50 characters fill a remark completely, so keeping it with Enter must not shorten it.
  e.Remark[2].set(std::string(50, 'r'));
  e.EstimateDate.set("Fri., Dec. 30, 1988");
  e.EstimateBy.set("Pat Lee");
  // With ModifyMode on, the screen offers the filed values and an empty line keeps them.
  Working.ModifyMode = true;
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.TrimmedRow(6), "        Client Name:  Northwind Studios");
  });
  keys.Line("abc");
  keys.Check([](const HeadlessBackend& s) {
    // Only the first three letters are overwritten, "Nor" by "Abc". The leftover is on the screen
    // alone: the record holds just "Abc" at the end.
    EXPECT_EQ(s.TrimmedRow(6), "        Client Name:  Abcthwind Studios");
  });
  // The eight fields kept are three address lines, contact name, phone and three remarks.
  for (int field = 0; field < 8; ++field) keys.Line("");
  // After the two dates, one Enter keeps the name of the estimator and the last answers the
  // closing prompt.
  keys.Line("03/01/89").Line("03/31/89").Line("").Line("");
  Run([] { estimate::EnterClientData(); });
  EXPECT_EQ(e.ClientName.str(), "Abc");
  EXPECT_EQ(e.ContactPhone.str(), "555-0000");
  EXPECT_EQ(e.Remark[2].str(), std::string(50, 'r'));
  EXPECT_EQ(e.EstimateDate.str(), kTodayText);
  EXPECT_EQ(e.StartDate.str(), "Wed., Mar.  1, 1989");
  EXPECT_EQ(e.EstimateBy.str(), "Pat Lee");
}

// Every text field takes no more characters than it holds: a longer line
// stops at the capacity on the screen as on file, so what the field showed
// is what is filed. Each field is typed ten characters too long (digits, so
// that the capitalised fields keep them as typed; the phone as the issue's
// number with its country code).
TEST_F(ProjectAndClient, EveryTextFieldTakesNoMoreThanItHolds) {
  struct Case {
    int row;
    const char* label;
    std::string typed;
    std::string (*filed)(const estimate::EstimateRecord& e);
    size_t capacity;
  };
  auto digits = [](size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text.push_back(static_cast<char>('0' + i % 10));
    return text;
  };
  using R = const estimate::EstimateRecord&;
  const Case cases[] = {
      {6, "        Client Name:  ", digits(35), [](R e) { return e.ClientName.str(); }, 25},
      {7, "            Address:  ", digits(60), [](R e) { return e.ClientAddress[0].str(); }, 50},
      {8, "            Address:  ", digits(60), [](R e) { return e.ClientAddress[1].str(); }, 50},
      {9, "            Address:  ", digits(60), [](R e) { return e.ClientAddress[2].str(); }, 50},
      {10, "       Contact Name:  ", digits(35), [](R e) { return e.ContactName.str(); }, 25},
      {11, "      Contact Phone:  ", "+44 117 496 1234", [](R e) { return e.ContactPhone.str(); }, 14},
      {12, "             Remark:  ", digits(60), [](R e) { return e.Remark[0].str(); }, 50},
      {13, "             Remark:  ", digits(60), [](R e) { return e.Remark[1].str(); }, 50},
      {14, "             Remark:  ", digits(60), [](R e) { return e.Remark[2].str(); }, 50},
      {18, "   This Estimate By:  ", digits(35), [](R e) { return e.EstimateBy.str(); }, 25},
  };
  for (const Case& c : cases) {
    if (c.row == 18) keys.Line("03/01/89").Line("03/31/89");
    keys.Type(c.typed);
    keys.Check([&c](const HeadlessBackend& s) {
      EXPECT_EQ(s.TrimmedRow(c.row), c.label + c.typed.substr(0, c.capacity)) << "row " << c.row << " as typed";
    });
    keys.Type("\r");
  }
  keys.Line("");
  Run([] { estimate::EnterClientData(); });
  for (const Case& c : cases) EXPECT_EQ(c.filed(Working.Estimate), c.typed.substr(0, c.capacity)) << "row " << c.row;
  EXPECT_EQ(Working.Estimate.ContactPhone.str(), "+44 117 496 12");
}

// The project name stops at 80 characters, the width of its row: the next
// row keeps its rule.
TEST_F(ProjectAndClient, ProjectNameTakesNoMoreThan80) {
  keys.Type(std::string(80, 'a') + "bcdefghij");
  keys.Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.Row(12), std::string(80, 'a'));
    EXPECT_EQ(s.Row(13), std::string(80, '-'));
  });
  keys.Type("\r").Line("");
  Run([] { estimate::EnterProjectName(); });
  EXPECT_EQ(Working.Estimate.ProjectName.str(), std::string(80, 'A'));
}

}  // namespace
}  // namespace entrytest
