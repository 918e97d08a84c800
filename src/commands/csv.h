// CSV as RFC 4180 has it, for the data the program hands to spreadsheets and
// takes back from them: records of comma-separated fields, each record
// ended by CR LF, a field in double quotes when it holds a comma, a double
// quote (written twice) or a line end. The text is UTF-8; turning code page
// 437 into it and back is the caller's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "real6/real6.h"

namespace commands {

// One record, CR LF included.
std::string CsvRecord(const std::vector<std::string>& fields);

// Text cells and spreadsheets. A spreadsheet takes a cell that begins with
// = + - @ (or a tab or CR before them) for a formula and runs it, so a
// client named "=1+2" would become a live formula: Guarded writes such a
// text with a ' before it, which every spreadsheet shows as text. So that
// the guard can always be taken off again, a text that begins with ' and
// would itself need the guard after it ("'=x") gets one too ("''=x").
// Numbers are never passed through here. Raw writes every text bare, for
// programs that want it as filed.
enum class TextCells { Guarded, Raw };
std::string CsvText(std::string text, TextCells cells);
// A field as a spreadsheet gave it back: one guard taken off where CsvText
// would have put it.
std::string UnguardedText(std::string field);

// A date text as the program files it ("Mon., Feb.  1, 2027") in ISO 8601
// ("2027-02-01"), which sorts and which spreadsheets and databases read as
// a date; "" when the text is not such a date.
std::string IsoDate(std::string_view dateText);
// The same for a day number (1901-2099).
std::string IsoDateOfDay(int32_t dayNumber);
// An ISO 8601 date "YYYY-MM-DD" of 1901-2099 as a day number; 0 for any
// other text.
int32_t DayNumberOfIsoDate(std::string_view iso);

// Money as the program prints it: two decimals, "1250.00", "-3.50".
std::string CsvMoney(real6::Real6 amount);

// Records written field by field onto the end of a text (an output's
// buffer), without a string per field: the bytes CsvRecord gives for the
// same fields.
class CsvLine {
 public:
  explicit CsvLine(std::string& out) : out_(out) {}
  // A field of UTF-8 text.
  void Field(std::string_view text);
  // A text as filed, in code page 437: the field CsvText(Cp437ToUtf8(text),
  // cells) gives.
  void Cp437Text(std::string_view text, TextCells cells);
  // CsvMoney(amount).
  void Money(real6::Real6 amount);
  // IsoDate(dateText); the texts met last are remembered (dates repeat).
  void IsoDateOf(std::string_view dateText);
  // The record's end, CR LF; the next field begins a new record.
  void End();

 private:
  void Separate();
  std::string& out_;
  bool first_ = true;
};

struct CsvRow {
  int number = 0;  // 1 for the first record (the header)
  std::vector<std::string> fields;
};

// Reads CSV text into its records. A record ends at CR LF or at LF alone;
// the last may lack its end; a byte order mark before the first is
// skipped. Gives false and a reason naming the row when a quoted field is
// not closed, a closing quote is followed by anything but a comma or the end
// of the record, or an unquoted field holds a quote.
bool ReadCsv(std::string_view text, std::vector<CsvRow>& rows, std::string& problem);

}  // namespace commands
