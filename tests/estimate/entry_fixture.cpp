#include "entry_fixture.h"

#include <cstring>

#include "console/console.h"
#include "card_in_memory.h"

namespace entrytest {

// Slots count from 1, with 20 to a category: Personnel starts at 1, Tape at 21, Remote at 81. Slot
// 3 is left free between named ones so that listings have a gap to skip. The three rates belong to
// groups 1 to 3.
const std::vector<CardSlot> kFixtureSlots = {
    {1, "Director", {100.00, 150.00, 200.00}},
    {2, "Camera Operator", {45.50, 50.00, 55.00}},
    {4, "Editor", {60.00, 65.00, 70.00}},
    {21, "One-Inch Tape", {30.00, 32.00, 34.00}},
    {22, "Betacam Cassette", {12.25, 13.00, 14.00}},
    {41, "Studio A", {250.00, 275.00, 300.00}},
    {61, "VHS Copy", {5.00, 6.00, 7.00}},
    {81, "Remote Truck", {1500.00, 1750.00, 2000.00}},
    {101, "Online Edit Suite", {175.00, 200.00, 225.00}},
};

// Each slot takes four lines, a name and three rates. A slot without an entry still gets an empty
// name and three zero rates, because position in the file is what ties a line to its slot.
std::string FixtureRateFile() {
  std::string file;
  for (int k = 1; k <= ratecard::kSlots; ++k) {
    const CardSlot* named = nullptr;
    for (const CardSlot& s : kFixtureSlots)
      if (s.slot == k) named = &s;
    file += std::string(named ? named->name : "") + "\r\n";
    for (int g = 0; g < 3; ++g)
      file += real6::FormatReal6(R6(named ? named->rate[g] : 0.0), 6, 2) + "\r\n";
  }
  return file + " Mon., Jan.  2, 1989\r\n";
}

void LoadFixtureCardInMemory() {
  for (const CardSlot& s : kFixtureSlots) {
    ratecardtest::CardInMemory().ItemName[s.slot - 1] = s.name;
    // Group 1 chosen: the rates lines are priced at, and those of a new estimate.
    estimate::Working.ChosenRates[s.slot - 1] = R6(s.rate[0]);
    estimate::Working.Estimate.LineRate[s.slot - 1] = R6(s.rate[0]);
  }
}

Real6 R6(double value) { return real6::Real6FromDouble(value); }

Real6 R6(const char* text) {
  Real6 v;
  // A text that does not parse fails the test but does not stop it.
  EXPECT_TRUE(real6::ParseReal6(text, v)) << text;
  return v;
}

std::string Placed(const std::vector<std::pair<int, std::string>>& texts) {
  std::string row;
  for (const auto& [column, text] : texts) {
    // replace throws when its position lies past the end, so the row is first filled with blanks.
    // For "Director" at column 5 an empty row grows to 4 blanks.
    if (row.size() < static_cast<size_t>(column - 1)) row.resize(column - 1, ' ');
    row.replace(column - 1, text.size(), text);
  }
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

std::string BannerText(const HeadlessBackend& screen, int row) {
  std::string text = screen.Row(row);
  // Skips the bar and blanks on the left, then stops at the next bar character. A row of nothing
  // but bar gives "".
  size_t start = text.find_first_not_of("\xDB ");
  if (start == std::string::npos) return "";
  size_t end = text.find('\xDB', start);
  text = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

void ScreenLog::Attach(HeadlessBackend& keys) {
  // The queued check keeps a pointer to this log, so the log must stay in place until the script
  // has run.
  keys.Check([this](const HeadlessBackend& s) {
    std::string entry = BannerText(s, 1) + " | " + BannerText(s, 25);
    // Several fields on one screen make one entry, while a screen that is returned to later is
    // listed again.
    if (entries_.empty() || entries_.back() != entry) entries_.push_back(entry);
  });
}

void EntryTest::SetUp() {
  keys.SetToday(kToday);
  console::StartConsole(keys);
  estimate::ResetEstimateState();
  dir.Write(ratecard::kRateFile, FixtureRateFile());
}

void EntryTest::TearDown() {
  estimate::ResetEstimateState();
}

EntryTest& EntryTest::Field(const std::string& text) {
  // The check goes in before the line, so it records the screen on which the answer is typed.
  log.Attach(keys);
  keys.Line(text);
  return *this;
}

EntryTest& EntryTest::Fields(const std::vector<std::string>& texts) {
  for (const std::string& t : texts) Field(t);
  return *this;
}

// Nine fields are left empty, but both dates need a value, since an empty date is refused and
// asked again.
const std::vector<std::string> EntryTest::kPlainClientData = {"", "", "", "", "", "", "", "", "",
                                                              "03/01/89", "03/31/89", ""};

EntryTest& EntryTest::StartOfEstimate(const std::string& projectName,
                                      const std::vector<std::string>& clientData) {
  Field(projectName).Field("");  // the name, then Enter on the closing prompt
  Fields(clientData).Field("");
  log.Attach(keys);
  // The menu takes a single key without Enter, so Field, which queues a whole line, does not fit
  // and the log is attached by hand.
  keys.Type("1");
  return *this;
}

std::vector<std::string> EntryTest::LogAfterRateSelection() const {
  const auto& all = log.entries();
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].find("Rate Selection Menu") != std::string::npos)
      return std::vector<std::string>(all.begin() + static_cast<long>(i) + 1, all.end());
  ADD_FAILURE() << "no rate group selection in the log";
  return {};
}

namespace {

struct FieldSpan {
  std::string name;
  size_t offset;
  size_t size;
};

// The record's fields at their offsets, tables split into their elements.
std::vector<FieldSpan> RecordFields() {
  // The offsets are written out as numbers so that a moved or resized member is noticed. Text
  // fields have one byte more than their longest text: 81 for a project name of 80.
  std::vector<FieldSpan> f = {{"StoreLink", 0, 4},       {"ProjectName", 4, 81},
                              {"ClientName", 85, 26},    {"ClientAddress 1", 111, 51},
                              {"ClientAddress 2", 162, 51}, {"ClientAddress 3", 213, 51},
                              {"ContactName", 264, 26},  {"ContactPhone", 290, 15},
                              {"Remark 1", 305, 51},     {"Remark 2", 356, 51},
                              {"Remark 3", 407, 51},     {"EstimateDate", 458, 20},
                              {"StartDate", 478, 20},    {"CompletionDate", 498, 20},
                              {"EstimateBy", 518, 26}};
  const char* tables[] = {"LineRate", "LineUnits", "LineNumber", "LineAmount"};
  // Each table is 120 * 6 = 720 bytes. LineNumber 2 is at 544 + 720 * 2 + 6 * 1 = 1990.
  for (int t = 0; t < 4; ++t)
    for (int i = 1; i <= 120; ++i)
      f.push_back({std::string(tables[t]) + " " + std::to_string(i), static_cast<size_t>(544 + 720 * t + 6 * (i - 1)), 6});
  for (int k = 1; k <= 10; ++k) f.push_back({"MiscText " + std::to_string(k), static_cast<size_t>(3424 + 56 * (k - 1)), 56});
  for (int k = 1; k <= 10; ++k) f.push_back({"MiscAmount " + std::to_string(k), static_cast<size_t>(3984 + 6 * (k - 1)), 6});
  for (int k = 1; k <= 6; ++k) f.push_back({"CategoryTotal " + std::to_string(k), static_cast<size_t>(4044 + 6 * (k - 1)), 6});
  f.push_back({"MiscTotal", 4080, 6});
  f.push_back({"EstimateTotal", 4086, 6});
  return f;
}

std::string Hex(const uint8_t* bytes, size_t size) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    if (i) out += ' ';
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

}  // namespace

// Compares the raw bytes of every field, so two records with equal texts still differ if other
// bytes in a field do. Hex output with the field name shows where.
void ExpectSameRecord(const EstimateRecord& actual, const EstimateRecord& expected) {
  uint8_t a[estimate::kRecordSize], e[estimate::kRecordSize];
  std::memcpy(a, &actual, sizeof a);
  std::memcpy(e, &expected, sizeof e);
  size_t covered = 0;
  for (const FieldSpan& f : RecordFields()) {
    // Each field must begin where the one before ended, so no byte of the record goes unchecked;
    // the last ends at 4086 + 6 = 4092.
    EXPECT_EQ(f.offset, covered) << f.name;
    covered = f.offset + f.size;
    EXPECT_EQ(Hex(a + f.offset, f.size), Hex(e + f.offset, f.size)) << f.name;
  }
  EXPECT_EQ(covered, static_cast<size_t>(estimate::kRecordSize));
}

}  // namespace entrytest
