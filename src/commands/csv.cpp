#include "commands/csv.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "console/console.h"
#include "console/text.h"

namespace commands {
namespace {

bool NeedsQuotes(std::string_view field) { return field.find_first_of(",\"\r\n") != std::string_view::npos; }

// The field as it stands, or in quotes with each quote doubled when it
// holds a comma, a quote or a line end.
void AppendField(std::string& out, std::string_view field) {
  if (!NeedsQuotes(field)) {
    out.append(field);
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// Leading apostrophes are skipped before the test, so "'=x" counts as well as "=x", while "'tis"
// or a text of apostrophes alone does not.
bool NeedsGuard(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == '\'') ++i;
  return i < text.size() && std::string_view("=+-@\t\r").find(text[i]) != std::string_view::npos;
}

}  // namespace

std::string CsvRecord(const std::vector<std::string>& fields) {
  std::string record;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) record += ',';
    AppendField(record, fields[i]);
  }
  record += "\r\n";
  return record;
}

std::string CsvText(std::string text, TextCells cells) {
  if (cells == TextCells::Guarded && NeedsGuard(text)) text.insert(0, 1, '\'');
  return text;
}

std::string UnguardedText(std::string field) {
  // The test looks at what would remain: "'=x" becomes "=x" and "''=x" becomes "'=x", but "'tis"
  // keeps its apostrophe because CsvText would not have added it.
  if (field.size() > 1 && field[0] == '\'' && NeedsGuard(std::string_view(field).substr(1))) field.erase(0, 1);
  return field;
}

std::string IsoDate(std::string_view dateText) {
  const int32_t day = console::DayNumberOfText(dateText);
  return day == 0 ? "" : IsoDateOfDay(day);
}

std::string IsoDateOfDay(int32_t day) {
  const console::CalendarDate d = console::CalendarDateOf(day);
  char iso[16];
  std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", d.year, d.month, d.day);
  return iso;
}

int32_t DayNumberOfIsoDate(std::string_view iso) {
  // The length is settled first, so the fixed positions read here and cut out below all exist.
  if (iso.size() != 10 || iso[4] != '-' || iso[7] != '-') return 0;
  int parts[3] = {};
  const std::string_view texts[3] = {iso.substr(0, 4), iso.substr(5, 2), iso.substr(8, 2)};
  for (int k = 0; k < 3; ++k) {
    for (char c : texts[k]) {
      if (c < '0' || c > '9') return 0;
      parts[k] = parts[k] * 10 + (c - '0');
    }
  }
  const int year = parts[0], month = parts[1], day = parts[2];
  // The month is checked before DaysInMonth is asked about it. "2027-02-29" gives 0, as that
  // February has 28 days.
  if (year < 1901 || year > 2099 || month < 1 || month > 12 || day < 1 || day > console::DaysInMonth(month, year))
    return 0;
  return console::DayNumber(month, day, year);
}

std::string CsvMoney(real6::Real6 amount) { return real6::FormatReal6(amount, 0, 2); }

void CsvLine::Separate() {
  if (!first_) out_ += ',';
  first_ = false;
}

void CsvLine::Field(std::string_view text) {
  Separate();
  AppendField(out_, text);
}

namespace {

// What a code page 437 byte asks of a CSV field: nothing (printable ASCII,
// which stands for itself in UTF-8), quotes (a comma, a quote), or its
// glyph's UTF-8 bytes (every other byte: a CR, LF or tab becomes a glyph,
// so no byte of the text ever needs quotes for a line end).
enum : uint8_t { kPlain = 0, kQuoted = 1, kGlyph = 2 };
struct ByteKinds {
  uint8_t of[256];
  constexpr ByteKinds() : of{} {
    for (int b = 0; b < 256; ++b) of[b] = b >= 32 && b < 127 ? kPlain : kGlyph;
    of[static_cast<uint8_t>(',')] = kQuoted;
    of[static_cast<uint8_t>('"')] = kQuoted;
  }
};
constexpr ByteKinds kByteKinds;

}  // namespace

void CsvLine::Cp437Text(std::string_view text, TextCells cells) {
  Separate();
  uint8_t kinds = kPlain;
  for (char c : text) kinds |= kByteKinds.of[static_cast<uint8_t>(c)];
  size_t lead = 0;
  while (lead < text.size() && text[lead] == '\'') ++lead;
  const bool guard = cells == TextCells::Guarded && lead < text.size() &&
                     std::string_view("=+-@").find(text[lead]) != std::string_view::npos;
  const bool quoted = (kinds & kQuoted) != 0;
  if (quoted) out_ += '"';
  if (guard) out_ += '\'';
  if (kinds == kPlain) {
    out_.append(text);
    return;
  }
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (kByteKinds.of[byte] == kGlyph) {
      console::AppendCp437AsUtf8(out_, byte);
      continue;
    }
    if (c == '"') out_ += '"';
    out_ += c;
  }
  if (quoted) out_ += '"';
}

void CsvLine::Money(real6::Real6 amount) {
  // Digits, a point and a sign: never quoted.
  Separate();
  out_.append(CsvMoney(amount));
}

namespace {

// A date text as FormatDate writes it and its ISO form, in a table of a
// few hundred places by a hash of the text: the dates of a data set repeat.
constexpr size_t kDateText = 19;
struct RememberedDate {
  char text[kDateText];
  char iso[10];
  uint8_t isoLength = 0;
  bool used = false;
};
// Shared by all CsvLine objects; a text that falls on an occupied place overwrites it.
RememberedDate rememberedDates[256];

}  // namespace

void CsvLine::IsoDateOf(std::string_view dateText) {
  // Any other length gives an empty field unparsed, which also keeps the copy into the fixed array
  // within bounds.
  if (dateText.size() != kDateText) return Field("");
  uint32_t hash = 2166136261u;
  for (char c : dateText) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  RememberedDate& place = rememberedDates[hash % std::size(rememberedDates)];
  // The hash (32-bit FNV-1a) only picks the place; the whole text is compared, so two dates
  // sharing a place cannot be mixed up. A text that is no date is remembered too, with length 0.
  if (!place.used || std::string_view(place.text, kDateText) != dateText) {
    const std::string iso = IsoDate(dateText);
    std::copy(dateText.begin(), dateText.end(), place.text);
    std::copy(iso.begin(), iso.end(), place.iso);
    place.isoLength = static_cast<uint8_t>(iso.size());
    place.used = true;
  }
  Field(std::string_view(place.iso, place.isoLength));
}

void CsvLine::End() {
  out_ += "\r\n";
  first_ = true;
}

// On failure, rows still holds the records read before the faulty one.
bool ReadCsv(std::string_view text, std::vector<CsvRow>& rows, std::string& problem) {
  rows.clear();
  problem.clear();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t i = 0;
  const size_t n = text.size();
  int number = 0;
  // A CR without LF after it is ordinary field data. Callers must check that the position is
  // inside the text.
  auto endsRecord = [&](size_t at) {
    return text[at] == '\n' || (text[at] == '\r' && at + 1 < n && text[at + 1] == '\n');
  };
  // A final line end adds no record, but a blank line gives one with a single empty field.
  while (i < n) {
    CsvRow row;
    row.number = ++number;
    auto fail = [&](const std::string& why) {
      problem = "row " + std::to_string(row.number) + ": " + why;
      return false;
    };
    for (;;) {
      std::string field;
      if (i < n && text[i] == '"') {
        ++i;
        // Commas and line ends are plain data in here, so row numbers count records, not lines of
        // text.
        for (;;) {
          if (i >= n) return fail("a quoted field is not closed");
          if (text[i] == '"') {
            if (i + 1 < n && text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          field += text[i++];
        }
        if (i < n && text[i] != ',' && !endsRecord(i))
          return fail("text after the closing quote of field " + std::to_string(row.fields.size() + 1));
      } else {
        while (i < n && text[i] != ',' && !endsRecord(i)) {
          if (text[i] == '"') return fail("a quote inside unquoted field " + std::to_string(row.fields.size() + 1));
          field += text[i++];
        }
      }
      row.fields.push_back(std::move(field));
      if (i < n && text[i] == ',') {
        ++i;
        continue;
      }
      // Only a record end or the end of the text leads here, so a CR at this point has its LF
      // behind it.
      if (i < n && text[i] == '\r') ++i;
      if (i < n && text[i] == '\n') ++i;
      break;
    }
    rows.push_back(std::move(row));
  }
  return true;
}

}  // namespace commands
