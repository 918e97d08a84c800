// Inside printing: the files of the office kept as "name: value" lines (the
// letterhead, the settings), read the one way.
//
//   # a comment; blank lines are skipped too
//   Name:  value                 the name in any case, blanks around both dropped
//
// UTF-8, lines ended by LF or CR LF, a byte-order mark before the first
// skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace printing {

struct FieldLine {
  int number = 0;     // from 1, counting every line of the file
  bool named = false; // false for a line without a colon
  std::string field;  // the name in lower case
  std::string value;  // UTF-8 as the file has it
};

// The lines that are neither blank nor comments, in order.
std::vector<FieldLine> FieldLines(std::string_view text);

// "line N: ", for a message about that line.
std::string AtLine(const FieldLine& line);

// A value in code page 437, for a printout: "" or why it cannot be one ("holds
// a character that code page 437 lacks (or bytes that are no UTF-8)", "holds a
// control character", "is longer than N characters").
std::string Cp437Value(const std::string& utf8, size_t most, std::string& value);

std::string Trimmed(std::string_view text);
std::string Lower(std::string_view text);

}  // namespace printing
