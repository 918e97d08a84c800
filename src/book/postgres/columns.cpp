#include "book/postgres/columns_internal.h"

#include <sys/random.h>

#include <climits>
#include <ctime>
#include <string>

#include "console/cp437.h"
#include "console/text.h"
#include "real6/real6.h"

namespace book {
namespace {

// Two or four digits at `at`, or -1.
int DigitsAt(std::string_view text, size_t at, size_t count) {
  if (at + count > text.size()) return -1;
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    const char c = text[i];
    if (c == ' ' && i == at && count == 2) continue;  // " 7"
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string TwoDigits(int n) { return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10); }

pg::Value DateValue(std::string_view text) {
  std::string iso = IsoDateOf(text);
  return iso.empty() ? pg::NullValue() : pg::TextValue(iso);
}

pg::Value MoneyValue(real6::Real6 amount) { return pg::TextValue(real6::FormatReal6(amount, 1, 2)); }

}  // namespace

std::string IsoDateOf(std::string_view text) {
  if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  // "Ddd., Mmm. DD, YYYY": the month by its name, then the whole text made
  // again from the date found, so that a day name or a form that does not
  // fit gives no date.
  if (text.size() != 19) return "";
  const int day = DigitsAt(text, 11, 2);
  const int year = DigitsAt(text, 15, 4);
  if (day < 1 || year < 1901 || year > 2099) return "";
  for (int month = 1; month <= 12; ++month) {
    if (day > console::DaysInMonth(month, year)) continue;
    const int weekday = console::WeekdayOf(console::DayNumber(month, day, year));
    if (console::FormatDate(year, month, day, weekday) == text)
      return std::to_string(year) + "-" + TwoDigits(month) + "-" + TwoDigits(day);
  }
  return "";
}

std::vector<pg::Value> ReadableColumns(const estimate::EstimateRecord& r) {
  auto text = [](const std::string& cp437) { return pg::TextValue(console::Cp437ToUtf8(cp437)); };
  std::vector<pg::Value> values = {
      text(r.ProjectName.str()),    text(r.ClientName.str()),    text(r.ContactName.str()),
      text(r.ContactPhone.str()),   text(r.EstimateBy.str()),    DateValue(r.EstimateDate.str()),
      DateValue(r.StartDate.str()), DateValue(r.CompletionDate.str()),
  };
  for (const real6::Real6& total : r.CategoryTotal) values.push_back(MoneyValue(total));
  values.push_back(MoneyValue(r.MiscTotal));
  values.push_back(MoneyValue(r.EstimateTotal));
  return values;
}

std::vector<pg::Value> EstimateValues(const estimate::EstimateRecord& record, int64_t version) {
  std::vector<pg::Value> values = {
      pg::BytesValue(record.ProjectName.str()),
      pg::BytesValue(std::string_view(reinterpret_cast<const char*>(&record), sizeof record)),
      pg::Int8Value(version)};
  for (pg::Value& v : ReadableColumns(record)) values.push_back(std::move(v));
  return values;
}

pg::Value CardDateValue(std::string_view card) {
  while (!card.empty() && (card.back() == '\n' || card.back() == '\r')) card.remove_suffix(1);
  const size_t start = card.rfind('\n');
  return DateValue(card.substr(start == std::string_view::npos ? 0 : start + 1));
}

int64_t NewVersion() {
  uint64_t n = 0;
  while (n == 0) {
    if (getrandom(&n, sizeof n, 0) != static_cast<ssize_t>(sizeof n)) n = static_cast<uint64_t>(std::time(nullptr));
    n &= static_cast<uint64_t>(INT64_MAX);
  }
  return static_cast<int64_t>(n);
}

}  // namespace book
