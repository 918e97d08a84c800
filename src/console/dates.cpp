// Date texts, day numbers and typed dates.
#include <charconv>
#include <cstdio>
#include <utility>

#include "console/text.h"

namespace console {
namespace {

constexpr const char* kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// The empty entry 0 lets months index from 1.
constexpr const char* kMonthNames[13] = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Between these years a leap year is simply one divisible by 4: 2000 is one, and the exceptions
// 1900 and 2100 lie outside.
constexpr int kFirstYear = 1901;
constexpr int kLastYear = 2099;

// A part of a typed date: leading blanks, an optional sign, digits, nothing
// else. Gives false for anything else, and for numbers too large to be a date.
bool ParsePart(std::string_view part, long& value, int& digits) {
  size_t i = 0;
  while (i < part.size() && part[i] == ' ') ++i;
  bool negative = false;
  if (i < part.size() && (part[i] == '+' || part[i] == '-')) negative = part[i++] == '-';
  size_t start = i;
  long v = 0;
  for (; i < part.size(); ++i) {
    char c = part[i];
    if (c < '0' || c > '9') return false;
    // Checked before multiplying, so v stays at or below 1000000009 and fits a 32-bit long.
    if (v > 100000000) return false;
    v = v * 10 + (c - '0');
  }
  // Leading zeros count as digits, so FullYear expands 26 but takes 0026 as typed.
  digits = static_cast<int>(i - start);
  if (digits == 0) return false;
  value = negative ? -v : v;
  return true;
}

// A year typed with one or two digits lies from 79 years before to 20 years
// after the current year.
long FullYear(long typed, int digits, int currentYear) {
  if (digits > 2 || typed < 0) return typed;
  // For 2026 the window is 1947 to 2046: 47 gives 1947 at once, while 46 gives 1946, which is
  // below lowest and moves to 2046.
  long lowest = currentYear - 79;
  long year = lowest - lowest % 100 + typed;
  if (year < lowest) year += 100;
  return year;
}

}  // namespace

// month must be 1 to 12 and weekday not negative, as both index tables. The blank before a
// one-digit day keeps the width that DayNumberOfText depends on, as in "Tue., Dec. 22, 2026".
std::string FormatDate(int year, int month, int day, int weekday) {
  std::string text = std::string(kDayNames[weekday % 7]) + "., " + kMonthNames[month] + ". ";
  if (day < 10) text += ' ';
  text += std::to_string(day) + ", " + std::to_string(year);
  return text;
}

int DaysInMonth(int month, int year) {
  switch (month) {
    case 4: case 6: case 9: case 11: return 30;
    case 2: return year % 4 == 0 ? 29 : 28;
    default: return 31;
  }
}

int DaysInYear(int year) { return year % 4 == 0 ? 366 : 365; }

// Counts 1 January 1901 as day 1, so 0 is free to mean no date. 1 February 1902 is 365 + 31 + 1 =
// 397.
int32_t DayNumber(int month, int day, int year) {
  int32_t n = 0;
  for (int y = kFirstYear; y < year; ++y) n += DaysInYear(y);
  for (int m = 1; m < month; ++m) n += DaysInMonth(m, year);
  return n + day;
}

// Day 1 was a Tuesday, index 2 in kDayNames.
int WeekdayOf(int32_t dayNumber) { return static_cast<int>((dayNumber + 1) % 7); }

// Inverse of DayNumber, for numbers from 1. The strict comparisons keep a period's last day inside
// it: 365 stays in 1901 and ends as 31 December, while 366 leaves 1 for 1 January 1902.
CalendarDate CalendarDateOf(int32_t dayNumber) {
  int32_t r = dayNumber;
  int y = kFirstYear;
  while (DaysInYear(y) < r) r -= DaysInYear(y++);
  int m = 1;
  while (DaysInMonth(m, y) < r) r -= DaysInMonth(m++, y);
  return {y, m, static_cast<int>(r)};
}

std::string DayNumberText(int32_t dayNumber) {
  CalendarDate d = CalendarDateOf(dayNumber);
  return FormatDate(d.year, d.month, d.day, WeekdayOf(dayNumber));
}

int32_t DayNumberOfText(std::string_view text) {
  // "Www., Mmm. dd, yyyy": 19 characters, the day right-aligned in two.
  if (text.size() != 19 || text.substr(3, 3) != "., " || text.substr(9, 2) != ". " || text.substr(13, 2) != ", ")
    return 0;
  int month = 0;
  for (int m = 1; m <= 12; ++m)
    if (text.substr(6, 3) == kMonthNames[m]) month = m;
  int day = 0, year = 0;
  const std::string_view dayText = text[11] == ' ' ? text.substr(12, 1) : text.substr(11, 2);
  const std::string_view yearText = text.substr(15, 4);
  for (auto [part, value] : {std::pair{dayText, &day}, std::pair{yearText, &year}}) {
    // from_chars stops without an error at a later non-digit, so the end pointer is checked too:
    // "20x6" would otherwise read as 20.
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), *value);
    if (error != std::errc() || end != part.data() + part.size()) return 0;
  }
  if (month == 0 || year < kFirstYear || year > kLastYear || day < 1 || day > DaysInMonth(month, year)) return 0;
  // The day name must be this date's: then the text is exactly what
  // FormatDate writes for it (a leading zero or a sign would not be).
  const int32_t n = DayNumber(month, day, year);
  return FormatDate(year, month, day, WeekdayOf(n)) == text ? n : 0;
}

const char* DatePattern(DateOrder order) { return order == DateOrder::DayFirst ? "dd/mm/yy" : "mm/dd/yy"; }

int32_t ParseDate(std::string_view line, int currentYear, DateOrder order) {
  size_t sep = std::string_view::npos;
  for (char candidate : {'/', '-', '.', ' '}) {
    if (line.find(candidate) != std::string_view::npos) {
      sep = line.find(candidate);
      break;
    }
  }
  if (sep == std::string_view::npos) return 0;
  char separator = line[sep];
  std::string_view firstPart = line.substr(0, sep);
  std::string_view rest = line.substr(sep + 1);
  std::string_view secondPart, yearPart;
  size_t second = rest.find(separator);
  if (second == std::string_view::npos) {
    yearPart = rest;  // the second part is missing
  } else {
    secondPart = rest.substr(0, second);
    yearPart = rest.substr(second + 1);
  }
  const bool dayFirst = order == DateOrder::DayFirst;
  std::string_view monthPart = dayFirst ? secondPart : firstPart;
  std::string_view dayPart = dayFirst ? firstPart : secondPart;
  long month = 0, day = 0, year = 0;
  int digits = 0, yearDigits = 0;
  if (!ParsePart(monthPart, month, digits) || !ParsePart(dayPart, day, digits) ||
      !ParsePart(yearPart, year, yearDigits))
    return 0;
  year = FullYear(year, yearDigits, currentYear);
  if (year < kFirstYear || year > kLastYear || month < 1 || month > 12) return 0;
  if (day < 1 || day > DaysInMonth(static_cast<int>(month), static_cast<int>(year))) return 0;
  return DayNumber(static_cast<int>(month), static_cast<int>(day), static_cast<int>(year));
}

}  // namespace console
