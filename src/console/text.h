// Text helpers and the program's dates: plain functions that draw nothing
// and read no key (the console's own clock and typed dates are in console.h).
//
// Dates are typed as month, day and year (or, where the office writes them
// so, day, month and year: DateOrder); a year typed with one or two digits
// is taken within the century around today (from 79 years back to 20 years
// ahead), a longer year as it stands. Valid dates run from 1 January
// 1901 to 31 December 2099, where every fourth year is a leap year. Day
// numbers count from 1 January 1901 = day 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

std::string RepeatChar(char ch, int count);  // cut to 80 characters
std::string UpperCaseText(std::string_view text);  // a-z only
std::string Spaces(int count);
std::string PadRight(std::string_view text, int width);  // never cuts
// Capitalises the letter after a word break (space, BS, LF, FF, CR), the
// letter before a full stop that is not the last character, and the first
// letter; never lowers a letter.
std::string& CapitalizeWords(std::string& text);

// "Thu., Dec.  7, 1989": day name, month name, day, year.
std::string FormatDate(int year, int month, int day, int weekday);
int DaysInMonth(int month, int year);  // full year
int DaysInYear(int year);              // full year
int32_t DayNumber(int month, int day, int year);  // full year 1901-2099
int WeekdayOf(int32_t dayNumber);                 // 0 = Sunday
std::string DayNumberText(int32_t dayNumber);
// A date text as FormatDate writes it for a valid date ("Mon., Feb.  1,
// 2027"), read back: its day number, or 0 when the text is anything else (a
// name, day or year out of place, a day the month lacks, a day name that is
// not that date's, a year outside 1901-2099).
int32_t DayNumberOfText(std::string_view text);
// The year, month and day of a day number >= 1.
struct CalendarDate {
  int year, month, day;
};
CalendarDate CalendarDateOf(int32_t dayNumber);

// The order a typed date's first two parts come in: month first
// ("mm/dd/yy", as designed) or day first ("dd/mm/yy").
enum class DateOrder { MonthFirst, DayFirst };
// "mm/dd/yy" or "dd/mm/yy", for the prompts that ask for a date.
const char* DatePattern(DateOrder order);

// Parses a typed date; gives its day number, or 0 when the line is not a
// valid date. currentYear is the year of the system date, for two-digit years.
int32_t ParseDate(std::string_view line, int currentYear, DateOrder order = DateOrder::MonthFirst);

// What the office chose for its screens, the same for the whole run: the
// order dates are typed in, and the sign shown where the screens show money
// ('$' as designed; one code page 437 byte, a blank where the office's sign
// has no such byte). What is filed never depends on them.
struct ScreenChoices {
  DateOrder dates = DateOrder::MonthFirst;
  char moneySign = '$';
};
void SetScreenChoices(const ScreenChoices& choices);
const ScreenChoices& CurrentScreenChoices();
// `text` with every '$' the design shows there as the office's sign.
std::string WithMoneySign(std::string_view text);

}  // namespace console
