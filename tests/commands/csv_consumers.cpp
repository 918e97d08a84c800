/*
 * Checks CSV files by handing them to outside programs and turning what those make of them into
 * values a test can compare. One path has Python parse the file and print its rows as JSON, which
 * JsonRows builds from expected rows to match as plain strings. The other converts the file to a
 * sheet in XML beside it, then picks the cells out with a regex.
 */
#include "csv_consumers.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <utility>

#include "binary_run.h"

namespace filingtest {

bool Installed(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path == nullptr ? "" : path);
  for (std::string folder; std::getline(folders, folder, ':');)
    if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

std::string PythonCsvRows(const std::string& file) {
  testsupport::BinaryRun run = testsupport::RunOther(
      {"python3", "-c",
       "import csv, json, sys\n"
       "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
       "    print(json.dumps(list(csv.reader(f)), ensure_ascii=False), end='')\n",
       file});
  // An empty file still gives "[]", so "" is left to mean failure.
  return run.exitCode == 0 ? run.out : "";
}

std::string JsonRows(const std::vector<std::vector<std::string>>& rows) {
  auto text = [](const std::string& s) {
    std::string json = "\"";
    for (char c : s) {
      switch (c) {
        case '"': json += "\\\""; break;
        case '\\': json += "\\\\"; break;
        case '\n': json += "\\n"; break;
        case '\r': json += "\\r"; break;
        case '\t': json += "\\t"; break;
        default:
          if (static_cast<unsigned char>(c) < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned char>(c));
            json += code;
          } else {
            json += c;
          }
      }
    }
    return json + "\"";
  };
  std::string json = "[";
  for (size_t r = 0; r < rows.size(); ++r) {
    json += r == 0 ? "[" : ", [";
    // The space after each comma matches json.dumps's default separators: {{"a", "b"}, {}} gives
    // [["a", "b"], []].
    for (size_t f = 0; f < rows[r].size(); ++f) json += (f == 0 ? "" : ", ") + text(rows[r][f]);
    json += "]";
  }
  return json + "]";
}

namespace {

std::string XmlUnescaped(std::string text) {
  // &amp; must come last: "&amp;lt;" stands for the text "&lt;", and decoding the ampersand first
  // would turn it into "<".
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, plain] : entities)
    for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
      text.replace(at, std::string(entity).size(), plain);
  return text;
}

}  // namespace

std::vector<SheetCell> SpreadsheetCells(const std::string& csvFile, std::string& problem) {
  // Gnumeric's own XML, uncompressed: a cell holding a formula has no value
  // type; a text is type 60, a number 40.
  const std::string sheet = csvFile + ".gnumeric.xml";
  testsupport::BinaryRun run = testsupport::RunOther({"ssconvert", "-T", "Gnumeric_XmlIO:sax:0", csvFile, sheet});
  std::vector<SheetCell> cells;
  if (run.exitCode != 0) {
    problem = "ssconvert failed: " + run.err;
    return cells;
  }
  std::ifstream in(sheet);
  const std::regex cell(R"re(<gnm:Cell Row="(\d+)" Col="(\d+)"( ValueType="(\d+)")?[^>]*>(.*)</gnm:Cell>)re");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, cell)) continue;
    SheetCell c;
    c.row = std::stoi(m[1]);
    c.column = std::stoi(m[2]);
    // Group 3 is the optional ValueType attribute; unmatched, it marks a formula.
    c.kind = !m[3].matched ? SheetCell::Kind::Formula
             : m[4] == "60" ? SheetCell::Kind::Text
             : m[4] == "40" ? SheetCell::Kind::Number
                            : SheetCell::Kind::Other;
    c.content = XmlUnescaped(m[5]);
    cells.push_back(c);
  }
  std::remove(sheet.c_str());
  // A run that succeeds but yields no cells is reported too, so an empty result comes with a
  // reason.
  if (cells.empty()) problem = "no cell read from ssconvert's sheet";
  return cells;
}

}  // namespace filingtest
