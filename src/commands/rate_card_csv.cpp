/*
 * Turns a rate card into CSV text and turns such text back into a card that replaces the card
 * file. Going out, each slot becomes one record. Coming back, the header is matched first to learn
 * where the columns stand, then each row is checked in full and its problems gathered, so that one
 * run reports as many faults as it can. The card is built in memory along the way and is written
 * at the very end, when no problem has been found; until then nothing on disk changes.
 */
#include "commands/rate_card_csv.h"

#include <array>
#include <cstdio>
#include <map>
#include <optional>

#include "console/console.h"
#include "commands/csv.h"
#include "ratecard/card_file.h"

namespace commands {
namespace {

using namespace ratecard;

constexpr std::array<const char*, 7> kColumns = {"category", "slot", "name", "rate_1", "rate_2", "rate_3",
                                                 "card_date"};
// These values index both kColumns and the positions FindColumns fills in, so their order must
// match the names above. Group g's rate stands at kRate1 + g.
enum Column { kCategory, kSlot, kName, kRate1 };
constexpr int kRequiredColumns = kRate1 + kGroups;  // card_date is not read back
constexpr size_t kQuotedLength = 40;  // characters of a field quoted in a problem

// The date as the card's last line holds it, without the space before it.
std::string DateOfCard(const RateCard& card) {
  std::string_view date = card.RateDate;
  if (!date.empty() && date.front() == ' ') date.remove_prefix(1);
  return console::Cp437ToUtf8(date);
}

// The length and digit checks come before std::stoi so that it cannot throw: "1000", "-5" and " 5"
// are refused there, "0" and "000" by the range. Leading zeros pass, so "007" is slot 7.
std::optional<int> SlotNumber(const std::string& field) {
  if (field.empty() || field.size() > 3 || field.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  int slot = std::stoi(field);
  if (slot < 1 || slot > kSlots) return std::nullopt;
  return slot;
}

// A field of the file, quoted for a problem line.
std::string Quoted(std::string_view field) { return "'" + console::MessageText(field, kQuotedLength) + "'"; }

// The item name in code page 437, or "" and why not.
std::string CheckedName(const std::string& field, std::string& why) {
  std::string name, bad;
  if (!console::Utf8ToCp437(field, name, bad)) {
    // A single byte from 0x80 up is never a whole UTF-8 character.
    if (bad.size() == 1 && static_cast<uint8_t>(bad[0]) >= 0x80) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", static_cast<uint8_t>(bad[0]));
      why = "name " + Quoted(field) + " holds byte " + hex + ", which is not UTF-8 text";
    } else {
      why = "name " + Quoted(field) + ": " + Quoted(bad) + " has no code page 437 form";
    }
    return "";
  }
  // The cast matters where char is signed: a code page 437 letter from 0x80 up would be negative
  // there and pass for a control character.
  for (char c : name)
    if (static_cast<uint8_t>(c) < 32 || c == 127) {
      why = "name " + Quoted(field) + " holds a control character";
      return "";
    }
  // Measured after conversion, where a character is one byte; an accented letter that takes two
  // bytes in UTF-8 counts once. A name that is too long is still returned, so the caller must go
  // by `why`.
  if (name.size() > static_cast<size_t>(kItemNameLength))
    why = "name " + Quoted(field) + " has " + std::to_string(name.size()) + " characters, at most " +
          std::to_string(kItemNameLength);
  return name;
}

// Where each column the import reads stands in a row; false and the
// problems when the header lacks one or has one twice.
bool FindColumns(const CsvRow& header, std::array<int, kRequiredColumns>& at, std::vector<std::string>& problems) {
  std::map<std::string, int> seen;
  for (size_t i = 0; i < header.fields.size(); ++i) {
    // emplace keeps the first position of a name and reports a second one. This covers columns the
    // import ignores too, and two columns with empty headers.
    if (!seen.emplace(header.fields[i], static_cast<int>(i)).second)
      problems.push_back("row 1: column " + Quoted(header.fields[i]) + " twice");
  }
  for (int c = 0; c < kRequiredColumns; ++c) {
    auto it = seen.find(kColumns[c]);
    if (it == seen.end())
      problems.push_back(std::string("row 1: no column '") + kColumns[c] + "'");
    else
      at[c] = it->second;
  }
  return problems.empty();
}

// At most kMostRowProblems lines of problems, then one saying how many more.
void KeepFirstProblems(std::vector<std::string>& problems) {
  // With 35 problems, the first 30 stay and the last line reads "and 5 more problems, not shown".
  if (problems.size() <= static_cast<size_t>(kMostRowProblems)) return;
  const size_t more = problems.size() - kMostRowProblems;
  problems.resize(kMostRowProblems);
  problems.push_back("and " + std::to_string(more) + " more " + (more == 1 ? "problem" : "problems") + ", not shown");
}

}  // namespace

std::string RateCardCsv(const RateCard& card, TextCells cells) {
  std::string csv = CsvRecord({kColumns.begin(), kColumns.end()});
  const std::string date = DateOfCard(card);
  for (int k = 1; k <= kSlots; ++k) {
    csv += CsvRecord({Describe(CategoryOfSlot(k)).Name, std::to_string(k),
                      CsvText(console::Cp437ToUtf8(card.ItemName[k - 1]), cells),
                      CsvMoney(card.GroupRate[0][k - 1]), CsvMoney(card.GroupRate[1][k - 1]),
                      CsvMoney(card.GroupRate[2][k - 1]), date});
  }
  return csv;
}

CardImport ImportRateCardCsv(std::string_view csv, std::string_view dateText) {
  CardImport result;
  std::vector<CsvRow> rows;
  std::string problem;
  if (!ReadCsv(csv, rows, problem)) {
    result.problems.push_back(problem);
    return result;
  }
  if (rows.empty()) {
    result.problems.push_back("the file is empty: no header row");
    return result;
  }
  std::array<int, kRequiredColumns> at{};
  if (!FindColumns(rows.front(), at, result.problems)) {
    KeepFirstProblems(result.problems);
    return result;
  }

  RateCard card;
  std::array<int, kSlots> rowOfSlot{};  // 0: no row yet
  for (size_t r = 1; r < rows.size(); ++r) {
    const CsvRow& row = rows[r];
    const std::string where = "row " + std::to_string(row.number) + ": ";
    if (row.fields.size() == 1 && row.fields[0].empty()) continue;  // a blank line
    // Must come before any field is read: the positions in `at` were taken from the header, so
    // they are in range just for rows of the same length.
    if (row.fields.size() != rows.front().fields.size()) {
      result.problems.push_back(where + std::to_string(row.fields.size()) + " fields, the header has " +
                                std::to_string(rows.front().fields.size()));
      continue;
    }
    std::vector<std::string> why;
    const std::string& slotField = row.fields[at[kSlot]];
    std::optional<int> slot = SlotNumber(slotField);
    if (!slot) {
      why.push_back("slot " + Quoted(slotField) + " is not a slot number 1-" + std::to_string(kSlots));
    } else if (rowOfSlot[*slot - 1] != 0) {
      why.push_back("slot " + slotField + " again (first in row " + std::to_string(rowOfSlot[*slot - 1]) + ")");
    } else {
      // The slot is marked as seen before the rest of the row is checked, so a row with a bad name
      // or rate is not reported as missing as well.
      rowOfSlot[*slot - 1] = row.number;
      const char* category = Describe(CategoryOfSlot(*slot)).Name;
      if (row.fields[at[kCategory]] != category)
        why.push_back("slot " + slotField + " is in " + category + ", not " + Quoted(row.fields[at[kCategory]]));
    }
    std::string nameProblem;
    // The guard comes off first, so it does not count towards the name's length.
    std::string name = CheckedName(UnguardedText(row.fields[at[kName]]), nameProblem);
    if (!nameProblem.empty()) why.push_back(nameProblem);
    Real6 rates[kGroups];
    for (int g = 0; g < kGroups; ++g) {
      const std::string& field = row.fields[at[kRate1 + g]];
      if (!real6::ParseFirstWord(field, rates[g]))
        why.push_back(std::string(kColumns[kRate1 + g]) + " " + Quoted(field) + " is not a rate");
    }
    // A row's faults are joined into one entry, so it counts once towards the limit. Rows without
    // a valid slot end here too, which makes the use of *slot below sound.
    if (!why.empty()) {
      std::string line = where + why.front();
      for (size_t i = 1; i < why.size(); ++i) line += "; " + why[i];
      result.problems.push_back(line);
      continue;
    }
    card.ItemName[*slot - 1] = name;
    for (int g = 0; g < kGroups; ++g) card.GroupRate[g][*slot - 1] = rates[g];
  }
  std::string missing;
  for (int k = 1; k <= kSlots; ++k)
    if (rowOfSlot[k - 1] == 0) missing += (missing.empty() ? "" : ", ") + std::to_string(k);
  // All missing slots share one line, such as "no row for slot 7, 12". It comes last, so a long
  // list of bad rows can push it into the count of those not shown.
  if (!missing.empty()) result.problems.push_back("no row for slot " + missing);
  if (!result.problems.empty()) {
    KeepFirstProblems(result.problems);
    return result;
  }

  result.writeError = WriteCardFile(card, dateText, result.writeRefusal);
  // Counted whether or not the write succeeded; check ok() before taking it as the number filed.
  for (const std::string& name : card.ItemName)
    if (!name.empty()) ++result.namedSlots;
  return result;
}

}  // namespace commands
