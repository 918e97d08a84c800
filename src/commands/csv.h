// CSV as RFC 4180 has it, for the data the program hands to spreadsheets and
// takes back from them: records of comma-separated fields, each record
// ended by CR LF, a field in double quotes when it holds a comma, a double
// quote (written twice) or a line end. The text is UTF-8; turning code page
// 437 into it and back is the caller's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "real6/real6.h"

namespace commands {

// One record, CR LF included.
std::string CsvRecord(const std::vector<std::string>& fields);

// Money as the program prints it: two decimals, "1250.00", "-3.50".
std::string CsvMoney(real6::Real6 amount);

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
