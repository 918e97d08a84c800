#include <gtest/gtest.h>

#include <ctime>

#include "console/headless.h"
#include "console/text.h"

namespace {

using namespace console;

TEST(TextHelpers, Cases) {
  EXPECT_EQ(RepeatChar('-', 0), "");
  EXPECT_EQ(RepeatChar(static_cast<char>(219), 78), std::string(78, static_cast<char>(219)));
  // A count above 80 is cut to 80, the width of a screen row.
  EXPECT_EQ(RepeatChar('-', 200).size(), 80u);
  EXPECT_EQ(PadRight("abc", 5), "abc  ");
  EXPECT_EQ(PadRight("abcde", 5), "abcde");
  EXPECT_EQ(Spaces(3), "   ");
  // Only a to z are raised; the bytes 0x82 and 0xE9 pass through unchanged.
  EXPECT_EQ(UpperCaseText("acme 12-b \x82\xE9z"), "ACME 12-B \x82\xE9Z");

  struct Case {
    std::string typed, capitalised;
  };
  // A letter is raised at the start or after a blank, but not after a tab. Before a period it is
  // raised too, as the a in "j.a."; the b that ends "a.b" is not.
  for (const Case& c : std::vector<Case>{
           {"mary ann smith", "Mary Ann Smith"},
           {"1515 main st.", "1515 Main St."},
           {"j.a. smith", "J.A. Smith"},
           {"a.b", "A.b"},
           {"mcDonald", "McDonald"},
           {"tab\tafter", "Tab\tafter"},
           {"", ""},
       }) {
    std::string text = c.typed;
    EXPECT_EQ(CapitalizeWords(text), c.capitalised) << c.typed;
  }
}

TEST(Dates, FormatDate) {
  EXPECT_EQ(FormatDate(1989, 12, 7, 4), "Thu., Dec.  7, 1989");
  EXPECT_EQ(FormatDate(2026, 12, 22, 2), "Tue., Dec. 22, 2026");
  EXPECT_EQ(DayNumberText(1), "Tue., Jan.  1, 1901");
  // The 88 years before 1989 hold 88 * 365 + 22 leap days = 32142 days, and Dec. 7 is day 341:
  // 32142 + 341 = 32483.
  EXPECT_EQ(DayNumberText(32483), "Thu., Dec.  7, 1989");
  EXPECT_EQ(DayNumber(12, 7, 1989), 32483);
}

// Typed dates in 2026: two-digit years 00-46 are 2000-2046, 47-99 are 1947-1999.
TEST(Dates, ParseDate) {
  struct Case {
    const char* typed;
    int month, day, year;  // year 0: refused
  };
  // Both separators must be the same, so 12/7-89 is refused. Blanks may stand before a number but
  // not after it, and an impossible day is refused rather than rolled into the next month.
  const Case cases[] = {
      {"12/7/89", 12, 7, 1989},   {"12-07-89", 12, 7, 1989},  {"12.7.1989", 12, 7, 1989},
      {"12 7 89", 12, 7, 1989},   {"2/29/88", 2, 29, 1988},   {"02/29/88", 2, 29, 1988},
      {"12/7/00", 12, 7, 2000},   {"12/7/2000", 12, 7, 2000}, {"2/29/00", 2, 29, 2000},
      {"1/15/27", 1, 15, 2027},   {"1/15/46", 1, 15, 2046},   {"1/15/47", 1, 15, 1947},
      {" 3/ 4/ 5", 3, 4, 2005},   {"+3/4/05", 3, 4, 2005},    {"12/31/2099", 12, 31, 2099},
      {"1/1/1901", 1, 1, 1901},   {"2/29/89", 0, 0, 0},       {"13/1/89", 0, 0, 0},
      {"13/01/89", 0, 0, 0},      {"0/1/89", 0, 0, 0},        {"1/0/89", 0, 0, 0},
      {"1/32/89", 0, 0, 0},       {"12/89", 0, 0, 0},         {"12/7/", 0, 0, 0},
      {"12 /7/89", 0, 0, 0},      {"12/7-89", 0, 0, 0},       {"12/7/2150", 0, 0, 0},
      {"12/7/1900", 0, 0, 0},     {"12/7/89 ", 0, 0, 0},      {"12/7/-5", 0, 0, 0},
      {"1272", 0, 0, 0},          {"", 0, 0, 0},              {"4/31/89", 0, 0, 0},
      {"99999999999/1/1", 0, 0, 0},
  };
  for (const Case& c : cases) {
    int32_t expected = c.year == 0 ? 0 : DayNumber(c.month, c.day, c.year);
    EXPECT_EQ(ParseDate(c.typed, 2026), expected) << c.typed;
  }
}

// Day first: the same forms and checks with the first two parts the other
// way round.
TEST(Dates, ParseDateDayFirst) {
  struct Case {
    const char* typed;
    int month, day, year;  // year 0: refused
  };
  const Case cases[] = {
      {"2/8/27", 8, 2, 2027},   {"13/01/89", 1, 13, 1989}, {"29.2.88", 2, 29, 1988}, {"31 12 2099", 12, 31, 2099},
      {"02/29/88", 0, 0, 0},    {"12/13/89", 0, 0, 0},     {"31/4/89", 0, 0, 0},     {"29/2/89", 0, 0, 0},
      {"8/27", 0, 0, 0},        {"0/1/89", 0, 0, 0},
  };
  for (const Case& c : cases) {
    int32_t expected = c.year == 0 ? 0 : DayNumber(c.month, c.day, c.year);
    EXPECT_EQ(ParseDate(c.typed, 2026, console::DateOrder::DayFirst), expected) << c.typed;
  }
  EXPECT_EQ(std::string(console::DatePattern(console::DateOrder::DayFirst)), "dd/mm/yy");
  EXPECT_EQ(std::string(console::DatePattern(console::DateOrder::MonthFirst)), "mm/dd/yy");
}

TEST(Dates, EveryDayRoundTripsWithTheRightWeekday) {
  // The counter runs on across months and years, so a skipped or doubled day at a boundary fails
  // at once.
  int32_t n = 1;
  for (int year = 1901; year <= 2099; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= DaysInMonth(month, year); ++day, ++n) {
        ASSERT_EQ(DayNumber(month, day, year), n);
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        // mktime may shift the hour for daylight saving; from noon the shift stays within the same
        // day.
        tm.tm_hour = 12;
        std::mktime(&tm);
        ASSERT_EQ(WeekdayOf(n), tm.tm_wday) << year << "-" << month << "-" << day;
        ASSERT_EQ(DayNumberText(n), FormatDate(year, month, day, tm.tm_wday));
        ASSERT_EQ(DayNumberOfText(DayNumberText(n)), n);
        const CalendarDate back = CalendarDateOf(n);
        ASSERT_TRUE(back.year == year && back.month == month && back.day == day) << n;
      }
    }
  }
}

// Only what FormatDate writes for a valid date reads back as one.
TEST(Dates, ADateTextReadsBackOnlyAsTheProgramWritesIt) {
  struct Case {
    const char* text;
    int year, month, day;  // 0: not a date
  };
  // Feb. 30, 2028 carries the weekday of Mar. 1, so the weekday alone would not give it away.
  const Case cases[] = {
      {"Mon., Feb.  1, 2027", 2027, 2, 1},   {"Tue., Dec. 22, 2026", 2026, 12, 22},
      {"Tue., Jan.  1, 1901", 1901, 1, 1},   {"Thu., Dec. 31, 2099", 2099, 12, 31},
      {"Tue., Feb. 29, 2028", 2028, 2, 29},  {"Sun., Feb.  1, 2027", 0, 0, 0},  // not that day's name
      {"Mon., Feb. 01, 2027", 0, 0, 0},      {"Mon., Feb. 1, 2027", 0, 0, 0},
      {"Mon., Feb.  1, 2027 ", 0, 0, 0},     {"Wed., Feb. 30, 2028", 0, 0, 0},
      {"Mon., Foo.  1, 2027", 0, 0, 0},      {"Mon., Jan.  1, 1900", 0, 0, 0},
      {"Thu., Jan.  1, 2100", 0, 0, 0},      {"Mon.,  Feb.  1, 2027", 0, 0, 0},
      {"Mon., Feb. +1, 2027", 0, 0, 0},      {"", 0, 0, 0},
      {"garbled", 0, 0, 0},                  {"Mon., Feb.  1, 20x7", 0, 0, 0},
  };
  for (const Case& c : cases) {
    const int32_t expected = c.year == 0 ? 0 : DayNumber(c.month, c.day, c.year);
    EXPECT_EQ(DayNumberOfText(c.text), expected) << c.text;
  }
}

TEST(Dates, ReadDateAsksAgainOnTheSameRow) {
  HeadlessBackend keys;
  StartConsole(keys);
  keys.Line("13/1/89").Check([](const HeadlessBackend& s) {
    EXPECT_EQ(s.TrimmedRow(16), "   Start (mm/dd/yy):");  // the refused line is cleared, the prompt written again
    // The prompt starts at column 4 and is 19 characters long with its two closing blanks: 4 + 19
    // = 23.
    EXPECT_EQ(s.CursorX(), 23);
    EXPECT_EQ(s.CursorY(), 16);
  });
  keys.Line("02/29/88");
  GotoXY(4, 16);
  EXPECT_EQ(ReadDate("Start (mm/dd/yy):  "), DayNumber(2, 29, 1988));
  EXPECT_EQ(WhereY(), 17);
}

}  // namespace
