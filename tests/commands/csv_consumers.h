// The programs that take the CSV the commands write, run for real: Python's
// csv module, gnumeric's ssconvert and sqlite3. Each test skips with a
// message when the program is not installed (.ci/run installs them).
#pragma once

#include <string>
#include <vector>

namespace filingtest {

// Whether a program of this name is on PATH.
bool Installed(const std::string& program);

// The rows of a CSV file as Python's csv module reads them, as the JSON
// text json.dumps(rows, ensure_ascii=False) gives; "" when Python failed.
std::string PythonCsvRows(const std::string& file);
// The same JSON text for rows given here, to compare with it.
std::string JsonRows(const std::vector<std::vector<std::string>>& rows);

// A cell of the sheet that ssconvert makes of a CSV file: what it stored
// there, a formula, a text or a number.
struct SheetCell {
  int row = 0, column = 0;  // from 0
  enum class Kind { Formula, Text, Number, Other } kind = Kind::Other;
  std::string content;      // as stored (a formula with its "=")
};
// Every cell of the first sheet, in the order ssconvert wrote them; empty
// when it failed (the reason in `problem`).
std::vector<SheetCell> SpreadsheetCells(const std::string& csvFile, std::string& problem);

}  // namespace filingtest
