#include "monkey.h"

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "printer/printer.h"
#include "console/text.h"
#include "estimate/record.h"
#include "ratecard/category.h"
#include "ratecard/ratecard.h"
#include "real6/real6.h"
#include "filed_estimates.h"
#include "shell/shell.h"

namespace monkey {
namespace {

using console::HeadlessBackend;
using console::KeyEvent;
using console::ScreenView;
using estimate::EstimateRecord;
using ratecard::Category;
using real6::Real6;

// A fixed day, a Tuesday, given to the program and used by the model too, so that both work out
// the same estimate date and the same years.
constexpr console::Date kToday{2026, 12, 22, 2};
constexpr uint8_t kEnter = 13;
// A relative name: the card lies in the current directory, where both the monkey and the program
// open it.
constexpr const char* kCardFile = "CQ-RATES.DAT";
// Keys allowed after the budget to walk the program out to its exit; a new
// rate card alone can take several hundred.
constexpr int kWindDownKeys = 5000;

// Thrown from a wait when the program does not come to its end.
struct GaveUp {};

// --- chance ---------------------------------------------------------------------

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {  // splitmix64: the same stream on every platform
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number from 0 to n - 1. n must be above 0, as the remainder by zero is undefined.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  // The draw runs from 0 to 99, so 0 is never true and 100 is always true.
  bool Percent(int p) { return Below(100) < p; }
  // An index drawn with the given weights.
  int Weighted(std::initializer_list<int> weights) {
    // The draw walks down the weights: with {0, 15, 10} and a draw of 17 it passes 0, then 15, and
    // the 2 left falls into index 2. An index of weight 0 cannot be drawn, which the planners use
    // to rule a choice out, but the sum must be above 0.
    int total = 0;
    for (int w : weights) total += w;
    int r = Below(total), i = 0;
    for (int w : weights) {
      if (r < w) return i;
      r -= w;
      ++i;
    }
    // No draw gets here, since r starts below the sum of the weights; the line gives the function
    // a result on every path.
    return i - 1;
  }
  // The text must hold at least one character, as Below needs a positive bound.
  char Pick(std::string_view from) { return from[static_cast<size_t>(Below(static_cast<int>(from.size())))]; }

 private:
  uint64_t state_;
};

// A plain key has its character in code and scan 0; an extended key has code 0 and its number in
// scan. Send and Taken tell the two apart by code 0 alone.
KeyEvent Plain(char c) { return KeyEvent{static_cast<uint8_t>(c), 0}; }
KeyEvent Extended(int scan) { return KeyEvent{0, static_cast<uint8_t>(scan)}; }

// --- the rate card --------------------------------------------------------------

// Three named slots in every category (the third after a gap), rates with
// cents, and one rate of four figures.
void WriteMonkeyCard() {
  std::ofstream out(kCardFile, std::ios::binary | std::ios::trunc);
  for (int k = 1; k <= ratecard::kSlots; ++k) {
    // The place within the category, from 1, so the pattern of names repeats in each one.
    int inCategory = (k - 1) % ratecard::kSlotsPerCategory + 1;
    bool named = inCategory == 1 || inCategory == 2 || inCategory == 5;
    out << (named ? "Item " + std::to_string(k) : "") << "\r\n";
    for (int g = 1; g <= 3; ++g) {
      char rate[32];
      // Slot 2 in group 1 gets 10 + 0.5, written as " 10.50". The width of 6 is a minimum, so
      // 1234.56 comes out whole in 7 characters.
      std::snprintf(rate, sizeof rate, "%6.2f", k == 1 && g == 1 ? 1234.56 : g * 10 + k * 0.25);
      out << rate << "\r\n";
    }
  }
  // The date closes the card and brings it to four lines a slot plus one, the least that ReadCard
  // accepts.
  out << " Tue., Dec. 22, 2026\r\n";
}

// The card as the program reads it: lines end at LF (a CR before it
// dropped), a name is the first 25 characters of its line, a rate the
// first word of its line.
struct Card {
  // Set only once all the rates have been read. While it is false, the names and rates may be
  // partly filled.
  bool usable = false;
  std::string name[ratecard::kSlots];
  // Indexed by rate group and then by slot, both from 0.
  Real6 rate[3][ratecard::kSlots];
};

Card ReadCard() {
  Card card;
  std::ifstream in(kCardFile, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find('\n', start);
    std::string line = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // A CR is dropped only in front of a LF; a last line without a LF is kept as it stands.
    if (end != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end == std::string::npos ? bytes.size() : end + 1;
  }
  // A short or missing file leaves the card unusable here, before any line is indexed.
  if (lines.size() < 4 * ratecard::kSlots + 1) return card;
  for (int k = 0; k < ratecard::kSlots; ++k) {
    card.name[k] = lines[4 * k].substr(0, ratecard::kItemNameLength);
    for (int g = 0; g < 3; ++g)
      if (!real6::ParseFirstWord(lines[4 * k + 1 + g], card.rate[g][k])) return card;
  }
  card.usable = true;
  return card;
}

// --- reading the screen ------------------------------------------------------------

// The text of a banner: from the first character after the bar's full
// blocks to the next block (a category screen writes its total into the
// bar further right).
std::string Banner(const ScreenView& view, int row) {
  std::string text = view.Row(row);
  size_t first = text.find_first_not_of("\xDB ");
  if (first == std::string::npos) return "";
  // Without a block further right find gives npos; npos - first is still longer than the text, so
  // substr takes all that is left.
  text = text.substr(first, text.find('\xDB', first) - first);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Screens from ProjectName on hold a field to type in, and ScreenKey hands them to StartLine by
// its default branch. A new screen that takes a single key therefore needs a case of its own
// there, and its keys in KeysTaken.
enum class Screen {
  Unknown, FatalStop, Aborted, WaitEnter, ItemsOrRates, Confirm, SaveYesNo, AskYesNo,
  MainMenu, CreateMenu, ViewMenu, UtilitiesMenu, RateSelection, CardMenu,
  ProjectName, ClientData, CategoryEntry, MiscEntry, FindName, ModifyName, DeleteName, PrintReady,
  ItemsEntry, RatesEntry,
};

// Sets category only when the title matches; otherwise the caller's value is left as it was.
bool CategoryTitled(const std::string& title, Category& category) {
  for (Category c : ratecard::kAllCategories)
    if (title == ratecard::Describe(c).Name) {
      category = c;
      return true;
    }
  return false;
}

// The first match wins, so the order counts. Stops and prompts that appear on screens with other
// titles are tested before the titles: a "View Estimate" page that asks for Enter is WaitEnter,
// whatever its banner says.
Screen Classify(const ScreenView& view) {
  const std::string title = Banner(view, 1);
  Category category;
  if (view.Shows("Record Store Error")) return Screen::FatalStop;
  if (title == "Cinquote - Program Aborted") return Screen::Aborted;
  if (Banner(view, 25) == "Press <Enter> to continue...") return Screen::WaitEnter;
  if (Contains(view.Row(20), "[I]tems or [R]ates?")) return Screen::ItemsOrRates;
  if (title == "Warning!" && Contains(view.Row(14), "Is this what you want to do?")) return Screen::Confirm;
  if (Contains(view.Row(13), "Save this estimate [Y/N]?")) return Screen::SaveYesNo;
  if (view.Shows("Update another estimate? (y/n)") || view.Shows("Try another estimate name? (y/n)"))
    return Screen::AskYesNo;
  if (Contains(title, "***  Main Menu  ***")) return Screen::MainMenu;
  if (title == "###  Create Estimate Menu  ###") return Screen::CreateMenu;
  if (title == "<<<  View Estimates Menu  >>>") return Screen::ViewMenu;
  if (title == ">>>  Utilities Menu  <<<") return Screen::UtilitiesMenu;
  if (title == "===  Rate Selection Menu  ===") return Screen::RateSelection;
  // Only the start is compared, as this banner may go on after these words.
  if (title.rfind("^^^ Modify Existing Rate Card", 0) == 0) return Screen::CardMenu;
  if (title == "Project Name Entry") return Screen::ProjectName;
  if (title == "Client Data Entry") return Screen::ClientData;
  if (CategoryTitled(title, category)) return Screen::CategoryEntry;
  if (title == "Miscellaneous Expenses") return Screen::MiscEntry;
  if (title == "Find A Filed Estimate") return Screen::FindName;
  if (title == "Modify A Filed Estimate") return Screen::ModifyName;
  if (title == "Delete A Filed Estimate") return Screen::DeleteName;
  if (title == "Print Estimate" && view.Shows("Turn on printer")) return Screen::PrintReady;
  if (title == "Items Entry") return Screen::ItemsEntry;
  if (title == "Rates Entry") return Screen::RatesEntry;
  return Screen::Unknown;
}

// The keys a single-key screen acts on; any other plain key, and every
// extended key, must leave it as it is. Empty: not a single-key screen.
std::string_view KeysTaken(Screen screen) {
  // Letters are listed in upper case, and Taken folds the typed key to match. The two stop screens
  // give an empty list, so they are not held to the rule that an ignored key changes nothing.
  switch (screen) {
    case Screen::MainMenu: return "CDMPUVX";
    case Screen::CreateMenu: return "CPTFDROMX";
    case Screen::ViewMenu: return "NPX";
    case Screen::UtilitiesMenu: return "VPCMLNX";
    case Screen::RateSelection: return "123X";
    case Screen::CardMenu: return "PTFDROX";
    case Screen::ItemsOrRates: return "IRX";
    case Screen::Confirm: case Screen::SaveYesNo: case Screen::AskYesNo: return "YN";
    case Screen::WaitEnter: return "\r";
    default: return "";
  }
}

bool Taken(Screen screen, KeyEvent key) {
  // Extended keys are ruled out before the letters are looked at, so one whose scan number equals
  // a letter does not count as that letter.
  if (key.code == 0) return false;
  char c = static_cast<char>(key.code >= 'a' && key.code <= 'z' ? key.code - 'a' + 'A' : key.code);
  return KeysTaken(screen).find(c) != std::string_view::npos;
}

// --- what an estimate holds ------------------------------------------------------------

struct ClientField {
  int row;
  bool capitalised;
  size_t capacity;  // the most that can be typed
  void (*set)(EstimateRecord& e, std::string_view text);
};

// The typed rows of the client data screen (rows 16 and 17 are the dates).
const ClientField kClientFields[] = {
    {6, true, 25, [](EstimateRecord& e, std::string_view t) { e.ClientName.set(t); }},
    {7, true, 50, [](EstimateRecord& e, std::string_view t) { e.ClientAddress[0].set(t); }},
    {8, true, 50, [](EstimateRecord& e, std::string_view t) { e.ClientAddress[1].set(t); }},
    {9, true, 50, [](EstimateRecord& e, std::string_view t) { e.ClientAddress[2].set(t); }},
    {10, true, 25, [](EstimateRecord& e, std::string_view t) { e.ContactName.set(t); }},
    {11, false, 14, [](EstimateRecord& e, std::string_view t) { e.ContactPhone.set(t); }},
    {12, false, 50, [](EstimateRecord& e, std::string_view t) { e.Remark[0].set(t); }},
    {13, false, 50, [](EstimateRecord& e, std::string_view t) { e.Remark[1].set(t); }},
    {14, false, 50, [](EstimateRecord& e, std::string_view t) { e.Remark[2].set(t); }},
    {18, true, 25, [](EstimateRecord& e, std::string_view t) { e.EstimateBy.set(t); }},
};
constexpr int kLastRemarkRow = 14;  // the estimate date is set once it is typed
constexpr int kStartDateRow = 16, kCompletionDateRow = 17;

// Null for a row without a text field, the two date rows among them.
const ClientField* ClientFieldAt(int row) {
  for (const ClientField& f : kClientFields)
    if (f.row == row) return &f;
  return nullptr;
}

// The fields that differ between two estimates, by name; empty when they agree.
std::string Difference(const EstimateRecord& want, const EstimateRecord& got) {
  std::string out;
  auto text = [&](const char* name, const std::string& a, const std::string& b) {
    if (a != b) out += std::string(name) + ": want '" + a + "', filed '" + b + "'\n";
  };
  // The values are compared exactly but printed with four decimals, so a reported pair can look
  // alike when the difference is smaller than that.
  auto number = [&](const std::string& name, Real6 a, Real6 b) {
    if (!(a == b))
      out += name + ": want " + real6::FormatReal6(a, 0, 4) + ", filed " + real6::FormatReal6(b, 0, 4) + "\n";
  };
  text("ProjectName", want.ProjectName.str(), got.ProjectName.str());
  text("ClientName", want.ClientName.str(), got.ClientName.str());
  for (int i = 0; i < 3; ++i) text("ClientAddress", want.ClientAddress[i].str(), got.ClientAddress[i].str());
  text("ContactName", want.ContactName.str(), got.ContactName.str());
  text("ContactPhone", want.ContactPhone.str(), got.ContactPhone.str());
  for (int i = 0; i < 3; ++i) text("Remark", want.Remark[i].str(), got.Remark[i].str());
  text("EstimateDate", want.EstimateDate.str(), got.EstimateDate.str());
  text("StartDate", want.StartDate.str(), got.StartDate.str());
  text("CompletionDate", want.CompletionDate.str(), got.CompletionDate.str());
  text("EstimateBy", want.EstimateBy.str(), got.EstimateBy.str());
  // Lines are named from 1 in the report: "LineRate 3" is LineRate[2].
  for (int i = 0; i < estimate::kLines; ++i) {
    const std::string line = " " + std::to_string(i + 1);
    number("LineRate" + line, want.LineRate[i], got.LineRate[i]);
    number("LineUnits" + line, want.LineUnits[i], got.LineUnits[i]);
    number("LineNumber" + line, want.LineNumber[i], got.LineNumber[i]);
    number("LineAmount" + line, want.LineAmount[i], got.LineAmount[i]);
  }
  for (int k = 0; k < estimate::kMiscItems; ++k) {
    text("MiscText", want.MiscText[k].str(), got.MiscText[k].str());
    number("MiscAmount " + std::to_string(k + 1), want.MiscAmount[k], got.MiscAmount[k]);
  }
  for (int c = 0; c < ratecard::kCategories; ++c)
    number("CategoryTotal " + std::to_string(c + 1), want.CategoryTotal[c], got.CategoryTotal[c]);
  number("MiscTotal", want.MiscTotal, got.MiscTotal);
  number("EstimateTotal", want.EstimateTotal, got.EstimateTotal);
  return out;
}

// The key a typed name finds: upper case, cut to the key length.
std::string KeyOf(const std::string& typed) { return console::UpperCaseText(typed).substr(0, 80); }

// A missing file counts as 0 bytes, so the printer file need not exist before the first print.
long FileSize(const char* name) {
  std::ifstream in(name, std::ios::binary | std::ios::ate);
  return in ? static_cast<long>(in.tellg()) : 0;
}

// Counts places that do not overlap. part must not be empty, because the search would then find
// the same place again without end.
int Count(std::string_view text, std::string_view part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// --- the monkey -----------------------------------------------------------------------

enum class Field {
  // What a typed line is for. This is finer than Screen, since one screen can hold several kinds
  // of field, such as units and number.
  ProjectName, ClientText, Date, Units, Number, MiscText, MiscAmount,
  FindName, ModifyName, DeleteName, PrintReady, ItemName, Rate,
};

class Monkey {
 public:
  Monkey(uint64_t seed, int budget) : random_(seed), seed_(seed), budget_(budget) {}

  // filed_ lives on from run to run, as the files do, so a later run can find and revise what an
  // earlier one saved. After a failure the current run is carried to its end, but no new one is
  // started.
  Outcome Run() {
    WriteMonkeyCard();
    while (out_.reach.keys < budget_ && out_.failures.empty()) RunProgramOnce();
    return out_;
  }

 private:
  // One estimate being entered: what it must hold once filed.
  struct Draft {
    // Set by the create menu or by a modify name that was found; cleared by a save, a revision, X
    // at the rate groups or a return to the main menu.
    bool active = false;
    bool modify = false;
    std::string key;  // the filed estimate being revised
    EstimateRecord e{};
    Card card;        // read at the rate group choice, as the program reads it
    Real6 chosen[ratecard::kSlots]{};  // the chosen group's rates: a line priced takes its own
  };

  // The line being typed, and where it goes.
  struct Line {
    bool active = false;
    Field field{};
    int row = 0;
    Category category{};
    int slot = 0;  // 0-based estimate line of a units or number field
    int item = 0;  // 0-based miscellaneous item
    std::string plan;
    size_t next = 0;
    std::string typed;  // what ReadLine holds
    size_t most = 126;  // the most characters ReadLine keeps: the field's capacity
  };

  // Checked at the next wait.
  struct Expectation {
    // Set with the key just sent and compared at the next wait, with the copy of the screen kept
    // below.
    bool sameScreen = false;  // an ignored key
    console::Screen screen{};
    std::string what;
    bool lookup = false;      // a name was looked up
    bool found = false;
    std::string key;
    Field field{};
  };

  void Fail(const std::string& what) {
    // Carries the seed so that the same keys can be sent again; after twenty messages the rest are
    // dropped, as one mistake can show up at many waits.
    if (out_.failures.size() < 20) out_.failures.push_back("seed " + std::to_string(seed_) + ": " + what);
  }

  void RunProgramOnce() {
    HeadlessBackend keys;
    keys.SetToday(kToday);
    // Points at a local of this method, so keys_ may be used only until the method returns.
    keys_ = &keys;
    seen_ = 0;
    line_ = Line{};
    draft_ = Draft{};
    expect_ = Expectation{};
    // Output from earlier runs is already counted; starting at the present size leaves it out.
    printed_ = FileSize(printer::kPrinterFile);
    // The first link of a chain: Step sends one key and queues the next check itself.
    keys.Check([this](const HeadlessBackend&) { Step(); });
    ++out_.reach.runs;
    int exitCode = 0;
    try {
      exitCode = shell::RunProgram(keys);
    } catch (const GaveUp&) {
      Fail("the program did not come to its end within " + std::to_string(kWindDownKeys) +
           " keys after the budget; the screen:\n" + keys.Picture());
      // GaveUp cut through the program in the middle of its work, so its state is reset here for
      // whatever runs next. The files are not compared after such an end.
      shell::ResetProgramState();
      return;
    }
    // No wait follows the last key, so the screens and printer output after it are read here. This
    // must come before CheckFiles, which needs each filing seen to be in filed_ already.
    ScanSnapshots();
    WatchPrinter();
    if (exitCode != 0) Fail("exit code " + std::to_string(exitCode));
    CheckFiles();
  }

  // After every run: the data set passes the checker and holds exactly
  // the estimates the monkey saw filed, with what it typed for them.
  void CheckFiles() {
    testsupport::FiledEstimates filed = testsupport::ReadFiledEstimates();
    // A data set that the checker refuses is reported once, without comparing its estimates.
    if (!filed.problem.empty()) {
      Fail(filed.problem);
      return;
    }
    std::map<std::string, EstimateRecord> onFile;
    for (size_t i = 0; i < filed.keys.size(); ++i) onFile[filed.keys[i]] = filed.estimates[i];
    // Compared both ways: this loop finds estimates lost or changed, and the one after it finds
    // estimates on file that should have been deleted or were never seen being filed.
    for (const auto& [key, want] : filed_) {
      auto it = onFile.find(key);
      if (it == onFile.end()) {
        Fail("'" + key + "' was filed and is not on file");
        continue;
      }
      std::string difference = Difference(want, it->second);
      if (!difference.empty()) Fail("'" + key + "' on file differs from what was typed:\n" + difference);
    }
    for (const auto& [key, e] : onFile)
      if (filed_.count(key) == 0) Fail("'" + key + "' is on file, but no filing of it was seen");
  }

  // --- every wait ------------------------------------------------------------------

  void Step() {
    // The order matters: the scan brings filed_ and notFoundSeen_ up to date, the expectation is
    // judged by them, and only then is a key chosen that may set a new expectation.
    ScanSnapshots();
    WatchPrinter();
    CheckExpectation();
    if (out_.reach.keys >= budget_) windDown_ = true;
    // With a budget of 1000 keys the wind-down starts at 1000, and the run is given up at 6000.
    if (out_.reach.keys >= budget_ + kWindDownKeys) throw GaveUp{};
    Send(line_.active ? LineKey() : ScreenKey());
  }

  void Send(KeyEvent key) {
    // Code 0 marks an extended key. The key is queued before the check, so the program takes the
    // key and then meets the check at its next wait.
    if (key.code == 0)
      keys_->Extended(key.scan);
    else
      keys_->Type(std::string(1, static_cast<char>(key.code)));
    keys_->Check([this](const HeadlessBackend&) { Step(); });
    ++out_.reach.keys;
  }

  // What the screens said between two waits: the confirmations, and the
  // messages that answer a lookup.
  void ScanSnapshots() {
    const auto& snapshots = keys_->Snapshots();
    // seen_ stays where the last scan ended, so a snapshot is looked at once. This catches
    // messages that come and go between two waits.
    for (; seen_ < snapshots.size(); ++seen_) {
      ScreenView view(snapshots[seen_].screen);
      if (view.Shows("Estimate saved.")) OnSaved();
      if (view.Shows("Revised estimate has been filed.")) OnRevised();
      if (view.Shows("Project name exists.  Try another name.")) OnNameOnFile();
      if (view.Shows("A record was not found for that project.")) notFoundSeen_ = true;
    }
  }

  void WatchPrinter() {
    long size = FileSize(printer::kPrinterFile);
    // Nothing was added since the last look. Otherwise only the new bytes are read, so a heading
    // is not counted twice.
    if (size <= printed_) return;
    std::ifstream in(printer::kPrinterFile, std::ios::binary);
    in.seekg(printed_);
    std::string added((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out_.reach.prints += Count(added, "Page 1 of 4");
    out_.reach.rateCardPrints += Count(added, "Production Rate Card");
    printed_ = size;
  }

  void OnSaved() {
    const std::string key = draft_.e.ProjectName.str();
    if (!draft_.active || draft_.modify) Fail("'Estimate saved.' with no new estimate being entered");
    // A save must be of a name that the model does not hold; the draft is then copied into filed_
    // under its project name.
    if (filed_.count(key) != 0) Fail("'" + key + "' saved although it was on file");
    filed_[key] = draft_.e;
    ++out_.reach.saves;
    draft_.active = false;
  }

  void OnNameOnFile() {
    const std::string key = draft_.e.ProjectName.str();
    if (filed_.count(key) == 0) Fail("'Project name exists.' for '" + key + "', which is not on file");
  }

  void OnRevised() {
    if (!draft_.active || !draft_.modify) {
      Fail("'Revised estimate has been filed.' with no estimate being revised");
      return;
    }
    // Filed under the key that the lookup found, so the revision replaces the model's copy of that
    // estimate.
    filed_[draft_.key] = draft_.e;
    ++out_.reach.modifies;
    draft_.active = false;
  }

  void CheckExpectation() {
    const ScreenView now = keys_->View();
    // All cells are compared, attributes as well as characters, so a change of colour alone also
    // fails.
    if (expect_.sameScreen && !(keys_->screen().cells == expect_.screen.cells))
      Fail(expect_.what + " changed the screen from\n" + ScreenView(expect_.screen).Picture() + "to\n" +
           now.Picture());
    // Equal values mean a contradiction: on file and yet reported missing, or not on file and no
    // such message.
    if (expect_.lookup && expect_.found == notFoundSeen_)
      Fail("'" + expect_.key + "' was " + (expect_.found ? "on file but not found" : "found but not on file"));
    // A view that was found must show the right estimate. The client's name is compared, at column
    // 23 of row 6, and only if the view has come up by this wait.
    if (expect_.lookup && expect_.found && expect_.field == Field::FindName &&
        Banner(now, 1) == "View Estimate") {
      const std::string client = filed_[expect_.key].ClientName.str();
      if (now.Text(23, 6, static_cast<int>(client.size())) != client)
        Fail("'" + expect_.key + "' is shown with another client:\n" + now.Picture());
    }
    // An expectation covers one key only; leaving it set would hold the next key to it as well.
    expect_ = Expectation{};
    notFoundSeen_ = false;
  }

  // --- a screen that waits for one key ----------------------------------------------

  KeyEvent ScreenKey() {
    const ScreenView view = keys_->View();
    const Screen screen = Classify(view);
    const std::string title = Banner(view, 1);
    // Noise is drawn first and stands unless a sensible key replaces it: usually four times in
    // five, and whenever the run is winding down.
    KeyEvent key = Noise();
    bool valid = windDown_ || random_.Percent(80);
    switch (screen) {
      case Screen::FatalStop:
        Fail("the store stopped the program:\n" + view.Picture());
        key = Plain('\r');
        break;
      case Screen::Aborted:
        key = Plain('\r');
        break;
      case Screen::WaitEnter:
        // Enter is favoured to keep pages turning: 80 in 100, half of the other 20, and now and
        // then by noise, about 91 in all.
        if (valid || random_.Percent(50)) key = Plain('\r');
        if (key.code == kEnter && title == "View Estimate") ++out_.reach.views;
        // The summary after entry (blue; the display's is green) has
        // added up the estimated total.
        if (title == "Summarized Estimate" && (view.AttrAt(2, 1) & 0x0F) == console::Blue && draft_.active)
          AddUpTotal();
        break;
      case Screen::MainMenu:
        // Back at the main menu an estimate that was not filed is given up, so a save reported
        // after this without a new entry is an error.
        draft_.active = false;
        if (valid) key = Plain("CVMPDUX"[Choose({30, 12, 12, 8, 8, 8, 2})]);
        break;
      case Screen::CreateMenu:
        draft_ = Draft{};
        draft_.active = true;
        if (valid) key = Plain(windDown_ ? 'X' : "CPTFDROMX"[random_.Weighted({60, 4, 4, 4, 4, 4, 4, 4, 6})]);
        break;
      case Screen::ViewMenu:
        if (valid) key = Plain("NPX"[Choose({40, 40, 20})]);
        break;
      case Screen::UtilitiesMenu:
        if (valid) key = Plain("VPLNCMX"[Choose({20, 15, 20, 20, 1, 4, 20})]);
        break;
      case Screen::RateSelection:
        if (valid) key = Plain(windDown_ ? '1' : "123X"[random_.Weighted({33, 33, 33, 1})]);
        // Called with whatever key was drawn, since noise can also be a digit from 1 to 3 or an x
        // and is then a real choice.
        OnRateKey(key);
        break;
      case Screen::CardMenu:
        if (valid) key = Plain("PTFDROX"[Choose({5, 5, 5, 5, 5, 5, 40})]);
        break;
      case Screen::ItemsOrRates:
        if (valid) key = Plain("IRX"[Choose({45, 45, 10})]);
        break;
      case Screen::Confirm:
        // A new card takes several hundred keys: seldom.
        if (valid) key = Plain(view.Shows("entire new file") ? "YN"[Choose({20, 80})] : "YN"[Choose({60, 40})]);
        break;
      case Screen::SaveYesNo:
        if (valid) key = Plain("YN"[Choose({85, 15})]);
        break;
      case Screen::AskYesNo:
        if (valid) key = Plain("yn"[Choose({35, 65})]);
        break;
      case Screen::Unknown:
        // Counted, not failed. In the wind-down Enter, Esc and x are tried at random to get off
        // the screen.
        ++out_.reach.unknownScreens;
        if (windDown_) key = Plain("\r\x1bx"[random_.Below(3)]);
        break;
      default:
        // The noise key is dropped here, and the first key of the line is sent in its place.
        return StartLine(screen, view);
    }
    // A key outside the screen's list must change nothing: a q at the main menu, for example. The
    // screen is copied now because the backend's own will move on.
    if (!KeysTaken(screen).empty() && !Taken(screen, key)) {
      expect_.sameScreen = true;
      expect_.screen = keys_->screen();
      expect_.what = "a key the screen does not take (" + std::to_string(key.code) + "/" + std::to_string(key.scan) + ")";
    }
    return key;
  }

  // In the wind-down the last choice (the way out) always wins.
  int Choose(std::initializer_list<int> weights) {
    // The weights of each list that comes here must therefore end with the way out: X on the
    // menus, no on the questions.
    if (!windDown_) return random_.Weighted(weights);
    return static_cast<int>(weights.size()) - 1;
  }

  KeyEvent Noise() {
    static constexpr int kExtended[] = {72, 80, 75, 77, 71, 79, 73, 81, 82, 83, 59, 60, 61, 62, 63, 64, 65,
                                        66, 67, 68, 133, 134, 15, 84, 88, 89, 94, 99, 104, 110, 141, 145};
    // The weights add up to 100, so they read as percentages: letters 30, digits 20, extended keys
    // 15. Some of these keys are valid on the current screen by chance, so callers test what was
    // drawn.
    switch (random_.Weighted({10, 5, 20, 30, 8, 7, 15, 4, 1})) {
      case 0: return Plain('\r');
      case 1: return Plain('\x1b');
      case 2: return Plain(random_.Pick("0123456789"));
      case 3: return Plain(random_.Pick("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
      case 4: return Plain('\b');
      case 5: return Plain(random_.Pick("\x01\x03\x09\x11\x13\x1a\x1c\x7f"));
      case 6: return Extended(kExtended[random_.Below(static_cast<int>(std::size(kExtended)))]);
      case 7: return Plain(random_.Pick(" .-/,"));
      default: return Plain(random_.Pick("\x82\xe1\x9c"));
    }
  }

  void OnRateKey(KeyEvent key) {
    if (key.code == 'x' || key.code == 'X') {
      ++out_.reach.aborts;
      draft_.active = false;
      return;
    }
    if (key.code < '1' || key.code > '3') return;
    if (!draft_.active) {
      Fail("a rate group chosen with no estimate being entered");
      return;
    }
    // Read from disk at this moment, as the card may have been changed since the last choice.
    draft_.card = ReadCard();
    if (!draft_.card.usable) Fail("the rate card cannot be read at the rate group choice");
    // A new estimate takes them all at once; a revision only in the lines
    // it prices again.
    for (int k = 0; k < ratecard::kSlots; ++k) {
      // '2' - '1' is 1, the second group. The rates are set aside in chosen even for a revision,
      // where Price takes them up line by line.
      draft_.chosen[k] = draft_.card.rate[key.code - '1'][k];
      if (!draft_.modify) draft_.e.LineRate[k] = draft_.chosen[k];
    }
  }

  void AddUpTotal() {
    EstimateRecord& e = draft_.e;
    // The categories are added in order and the miscellaneous total last. Difference compares the
    // result exactly, so this order should not be changed lightly.
    Real6 total = real6::Add(e.CategoryTotal[0], e.CategoryTotal[1]);
    for (int k = 2; k < ratecard::kCategories; ++k) total = real6::Add(total, e.CategoryTotal[k]);
    e.EstimateTotal = real6::Add(total, e.MiscTotal);
  }

  // --- a line typed into a field ---------------------------------------------------

  KeyEvent StartLine(Screen screen, const ScreenView& view) {
    line_ = Line{};
    line_.active = true;
    const int x = keys_->CursorX(), y = keys_->CursorY();
    line_.row = y;
    auto lost = [&](const std::string& what) {
      Fail("lost track: " + what + " at (" + std::to_string(x) + ", " + std::to_string(y) + ")\n" + view.Picture());
    };
    auto needDraft = [&] {
      if (!draft_.active) lost("an entry screen with no estimate being entered");
    };
    switch (screen) {
      case Screen::ProjectName:
        needDraft();
        line_.field = Field::ProjectName;
        line_.most = 80;
        line_.plan = PlanProjectName();
        break;
      case Screen::ClientData:
        needDraft();
        if (x != 23) lost("a client field");
        line_.field = y == kStartDateRow || y == kCompletionDateRow ? Field::Date : Field::ClientText;
        if (line_.field == Field::ClientText && ClientFieldAt(y) == nullptr) lost("a client field");
        line_.plan = line_.field == Field::Date ? PlanDate() : PlanText();
        if (line_.field == Field::ClientText) line_.most = ClientFieldAt(y)->capacity;
        break;
      case Screen::CategoryEntry: {
        needDraft();
        CategoryTitled(Banner(view, 1), line_.category);
        line_.slot = NamedSlot(line_.category, y - 5);
        if ((x != 42 && x != 51) || line_.slot < 0) lost("a units or number field");
        line_.field = x == 51 ? Field::Number : Field::Units;
        line_.plan = line_.field == Field::Units ? PlanUnits() : PlanNumber();
        break;
      }
      case Screen::MiscEntry:
        needDraft();
        line_.item = y - 8;
        if ((x != 5 && x != 70) || line_.item < 0 || line_.item >= estimate::kMiscItems) lost("a miscellaneous field");
        line_.field = x == 5 ? Field::MiscText : Field::MiscAmount;
        // The first item starts a pass: a fresh list for a new estimate, the
        // items as they stand for a revision.
        if (line_.field == Field::MiscText && line_.item == 0) StartMiscPass();
        if (line_.field == Field::MiscText) line_.most = 55;
        line_.plan = line_.field == Field::MiscText ? PlanMiscText() : PlanAmount();
        break;
      case Screen::FindName:
      case Screen::ModifyName:
      case Screen::DeleteName:
        line_.field = screen == Screen::FindName ? Field::FindName
                      : screen == Screen::ModifyName ? Field::ModifyName : Field::DeleteName;
        line_.most = 80;
        line_.plan = PlanFiledName();
        break;
      case Screen::PrintReady:
        line_.field = Field::PrintReady;
        break;
      case Screen::ItemsEntry:
        line_.field = Field::ItemName;
        line_.most = 25;
        line_.plan = windDown_ || random_.Percent(70) ? "" : "item " + std::to_string(random_.Below(100));
        break;
      default:  // Screen::RatesEntry
        line_.field = Field::Rate;
        line_.plan = windDown_ ? "1" : PlanAmount();
        break;
    }
    return LineKey();
  }

  // The 0-based estimate line shown on row 5 + n of a category screen, or -1.
  int NamedSlot(Category category, int n) const {
    // Slots without a name take no row, so only named ones use up n. With slots 1, 2 and 5 of a
    // category named, n = 2 gives the fifth. The range counts from 1 and the result from 0.
    const auto range = ratecard::CategoryRange(category);
    for (int slot = range.First; slot <= range.Last; ++slot)
      if (!draft_.card.name[slot - 1].empty() && n-- == 0) return slot - 1;
    return -1;
  }

  void StartMiscPass() {
    EstimateRecord& e = draft_.e;
    for (int k = 0; k < estimate::kMiscItems; ++k) {
      shownItem_[k] = draft_.modify && (e.MiscText[k].length != 0 || !real6::IsZero(e.MiscAmount[k]));
      if (draft_.modify) continue;
      e.MiscText[k].clear();
      e.MiscAmount[k] = Real6{};
    }
    if (!draft_.modify) e.MiscTotal = Real6{};
  }

  // The sum of the ten items as they stand.
  void AddUpMisc() {
    Real6 total;
    for (const Real6& amount : draft_.e.MiscAmount) total = real6::Add(total, amount);
    draft_.e.MiscTotal = total;
  }

  KeyEvent LineKey() {
    KeyEvent key;
    if (!windDown_ && random_.Percent(6))
      key = Noise();
    else if (line_.next < line_.plan.size())
      key = Plain(line_.plan[line_.next++]);
    else
      key = Plain('\r');
    // As ReadLine takes it: printable keys kept (at most the field's
    // capacity), Backspace, Enter; everything else, extended keys included,
    // ignored.
    if (key.code == kEnter) {
      FinishLine();
    } else if (key.code == 8) {
      if (!line_.typed.empty()) line_.typed.pop_back();
    } else if (((key.code >= 32 && key.code <= 126) || key.code >= 128) && line_.typed.size() < line_.most) {
      line_.typed.push_back(static_cast<char>(key.code));
    }
    return key;
  }

  static bool IsCommand(const std::string& line, char upper) {
    // The command is the whole line, in either case: "x" leaves a field, while "xy" is text.
    return line.size() == 1 && (line[0] == upper || line[0] == upper - 'A' + 'a');
  }

  // The line ends: what the program makes of it.
  void FinishLine() {
    line_.active = false;
    EstimateRecord& e = draft_.e;
    std::string typed = line_.typed;
    switch (line_.field) {
      case Field::ProjectName:
        e.ProjectName.set(console::UpperCaseText(typed));
        break;
      case Field::ClientText: {
        const ClientField* f = ClientFieldAt(line_.row);
        if (f == nullptr) break;
        if (f->capitalised) console::CapitalizeWords(typed);
        if (!typed.empty()) f->set(e, typed);
        if (line_.row == kLastRemarkRow)
          e.EstimateDate.set(console::FormatDate(kToday.year, kToday.month, kToday.day, kToday.weekday));
        break;
      }
      case Field::Date:
        if (int32_t day = console::ParseDate(typed, kToday.year); day != 0) {
          (line_.row == kStartDateRow ? e.StartDate : e.CompletionDate).set(console::DayNumberText(day));
        }
        break;
      case Field::Units:
        if (IsCommand(typed, 'P') || IsCommand(typed, 'X')) break;
        if (!typed.empty()) e.LineUnits[line_.slot] = real6::NumberText(typed);
        if (!ratecard::Describe(line_.category).NumberColumn) Price();
        break;
      case Field::Number:
        if (!typed.empty() && !IsCommand(typed, 'P') && !IsCommand(typed, 'X'))
          e.LineNumber[line_.slot] = real6::NumberText(typed);
        Price();
        break;
      case Field::MiscText:
        // Enter keeps an item's text; X keeps an item of a revision and all
        // after it as they stand.
        if (typed.empty()) typed = e.MiscText[line_.item].str();
        if (!(IsCommand(typed, 'X') && shownItem_[line_.item])) e.MiscText[line_.item].set(typed);
        if (IsCommand(typed, 'X') && draft_.modify) AddUpMisc();
        break;
      case Field::MiscAmount: {
        // A blank line keeps the amount of an item of a revision.
        if (shownItem_[line_.item] && typed.find_first_not_of(' ') == std::string::npos) {
          AddUpMisc();
          break;
        }
        Real6 amount;
        if (!real6::ParseFirstWord(typed, amount)) break;  // asked again in place
        e.MiscAmount[line_.item] = amount;
        AddUpMisc();
        break;
      }
      case Field::FindName:
      case Field::ModifyName:
      case Field::DeleteName:
        LookUp(typed);
        break;
      default:
        break;
    }
  }

  // A line is priced at the chosen group's rate (rate x units, then x number
  // where the category has one) and the category total is the sum of all
  // its lines.
  void Price() {
    EstimateRecord& e = draft_.e;
    const int i = line_.slot;
    // A revision takes the new rate only here, so lines that are not priced again keep the rate
    // they were filed with.
    e.LineRate[i] = draft_.chosen[i];
    // At 10.50 a unit, 4 units come to 42.00; in a category with a number column, a number of 2
    // makes it 84.00.
    Real6 amount = real6::Multiply(e.LineRate[i], e.LineUnits[i]);
    if (ratecard::Describe(line_.category).NumberColumn) amount = real6::Multiply(amount, e.LineNumber[i]);
    e.LineAmount[i] = amount;
    const auto range = ratecard::CategoryRange(line_.category);
    Real6 total;
    // Summed afresh over the whole category, so pricing a line twice does not count it twice.
    for (int k = range.First; k <= range.Last; ++k) total = real6::Add(total, e.LineAmount[k - 1]);
    e.CategoryTotal[ratecard::IndexOf(line_.category)] = total;
  }

  void LookUp(const std::string& typed) {
    const std::string key = KeyOf(typed);
    // The key is in upper case by now, so a typed x leaves as well, and no lookup is expected.
    if (key == "X") return;  // the way out
    expect_.lookup = true;
    expect_.key = key;
    expect_.field = line_.field;
    // The model's answer, judged at the next wait against the message that the program shows for a
    // missing name.
    expect_.found = filed_.count(key) != 0;
    if (!expect_.found) return;
    if (line_.field == Field::ModifyName) {
      draft_ = Draft{};
      draft_.active = true;
      draft_.modify = true;
      draft_.key = key;
      // A copy: filed_ keeps the old estimate until the program says that the revision was filed.
      draft_.e = filed_[key];
    } else if (line_.field == Field::DeleteName) {
      // Taken out as soon as the name is entered. If the program does not delete it, CheckFiles
      // finds it on file without a filing.
      filed_.erase(key);
      ++out_.reach.deletes;
    }
  }

  // --- what to type ----------------------------------------------------------------

  std::string Word() {
    static const char* const kWords[] = {"acme", "studio", "north", "films", "tape", "spring", "west",
                                         "media", "blue", "river", "promo", "launch"};
    return kWords[random_.Below(static_cast<int>(std::size(kWords)))];
  }

  std::string Junk(int length) {
    std::string text;
    // The letters mix digits with signs, points and e, so some results read as numbers and others
    // break off halfway. A length of 0 gives an empty text.
    for (int i = 0; i < length; ++i) text += random_.Pick("abcXYZ019 .-/+eE");
    return text;
  }

  std::string Long(int length) {
    std::string text;
    while (static_cast<int>(text.size()) < length) text += Word() + " ";
    // The words overshoot the length, and the cut makes it exact, if need be in the middle of a
    // word.
    return text.substr(0, static_cast<size_t>(length));
  }

  std::string AnyFiledName() {
    // filed_ must not be empty. Callers see to this by giving the choice a weight of 0 while
    // nothing is filed.
    auto it = filed_.begin();
    std::advance(it, random_.Below(static_cast<int>(filed_.size())));
    std::string name = it->first;
    // Typed in lower case now and then: the program finds it all the same.
    if (random_.Percent(50))
      for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
  }

  std::string PlanProjectName() {
    if (windDown_) return "";
    switch (random_.Weighted({55, filed_.empty() ? 0 : 15, 5, 5, 20})) {
      // The counter runs on through all runs of one seed, so names such as "project 7-3" do not
      // repeat. The other cases try a name already on file, an empty one, and one of 85
      // characters, beyond the 80 of a key.
      case 0: return "project " + std::to_string(seed_) + "-" + std::to_string(++names_);
      case 1: return AnyFiledName();
      case 2: return "";
      case 3: return Long(85);
      default: return Word() + " " + Junk(random_.Below(8));
    }
  }

  std::string PlanText() {
    if (windDown_) return "";
    switch (random_.Weighted({55, 25, 10, 10})) {
      case 0: return Word() + (random_.Percent(50) ? " " + Word() : "");
      case 1: return "";
      case 2: return Long(60);
      default: return "j. " + Word() + ".x";
    }
  }

  std::string PlanDate() {
    if (windDown_) return "1/15/27";
    if (random_.Percent(15)) {
      // Doubtful dates. The model need not know which are refused, as FinishLine puts the typed
      // text through ParseDate itself.
      static const char* const kBad[] = {"13/40/27", "abc", "", "2/30/27", "1/1", "12/7/2150", "0/5/27"};
      return kBad[random_.Below(static_cast<int>(std::size(kBad)))];
    }
    // Days stop at 28, so the day exists in any month drawn.
    const int month = 1 + random_.Below(12), day = 1 + random_.Below(28);
    // One in five has a full year from 1990 to 2029; the others have two digits, where %02d turns
    // 7 into 07.
    const int year = random_.Percent(20) ? 1990 + random_.Below(40) : random_.Below(100);
    char text[32];
    std::snprintf(text, sizeof text, random_.Percent(80) ? "%d/%d/%02d" : "%d-%d-%02d", month, day, year);
    return text;
  }

  std::string PlanUnits() {
    // Leaves the field at once, so the wind-down does not go through the whole category.
    if (windDown_) return "x";
    switch (random_.Weighted({50, 15, 10, 8, 5, 12})) {
      case 0: return std::to_string(1 + random_.Below(20));
      case 1: return std::to_string(random_.Below(10)) + "." + std::to_string(random_.Below(100));
      case 2: return "";
      case 3: return "x";
      case 4: return "p";
      default: {
        // Numbers with signs, exponents, blanks or trailing letters. FinishLine reads them with
        // NumberText, so no expected value is listed here.
        static const char* const kOdd[] = {"abc", "1e2", "-3", "1.", ".5", "12abc", "1E+", " 7", "2 "};
        return kOdd[random_.Below(static_cast<int>(std::size(kOdd)))];
      }
    }
  }

  std::string PlanNumber() {
    if (windDown_) return "x";
    switch (random_.Weighted({60, 15, 10, 5, 10})) {
      case 0: return std::to_string(1 + random_.Below(5));
      case 1: return "";
      case 2: return "x";
      case 3: return "p";
      default: return Junk(1 + random_.Below(4));
    }
  }

  std::string PlanMiscText() {
    if (windDown_) return "x";
    switch (random_.Weighted({50, 25, 10, 15})) {
      case 0: return Word() + " " + Word();
      case 1: return "x";
      case 2: return "";
      default: return Long(70);
    }
  }

  std::string PlanAmount() {
    // An amount that cannot be read is asked for again in place, so the wind-down types one that
    // can.
    if (windDown_) return "1";
    switch (random_.Weighted({70, 10, 20})) {
      // The cents run from 10 to 99 and so need no leading zero.
      case 0: return std::to_string(random_.Below(2000)) + "." + std::to_string(10 + random_.Below(90));
      case 1: return "0";
      default: return Junk(random_.Below(4));
    }
  }

  std::string PlanFiledName() {
    if (windDown_) return "x";
    switch (random_.Weighted({filed_.empty() ? 0 : 75, 15, 10})) {
      // The weight of 0 while nothing is filed keeps AnyFiledName from being called on an empty
      // map.
      case 0: return AnyFiledName();
      case 1: return Word() + " " + Junk(3);
      default: return "x";
    }
  }

  Random random_;
  uint64_t seed_;
  int budget_;
  Outcome out_;
  std::map<std::string, EstimateRecord> filed_;  // what must be on file, by key
  Draft draft_;
  Line line_;
  Expectation expect_;
  bool notFoundSeen_ = false;
  bool shownItem_[estimate::kMiscItems] = {};  // the items a revision's pass of the list shows
  // Stays set once the budget is used up; Run starts no further run after that.
  bool windDown_ = false;
  // Not reset between runs, as the files keep the names of the earlier ones.
  int names_ = 0;
  HeadlessBackend* keys_ = nullptr;
  size_t seen_ = 0;  // snapshots read
  long printed_ = 0;  // bytes of the printer file seen
};

}  // namespace

// Works in the current directory, which must hold no estimates at the start: CheckFiles reports
// those it did not see being filed. With keys at 0 or below the rate card is written but the
// program is not started.
Outcome RunMonkey(uint64_t seed, int keys) { return Monkey(seed, keys).Run(); }

std::string Describe(const Reach& r) {
  // One line for a test's output, showing how far the random keys got; many waits on unknown
  // screens mean that Classify no longer knows a screen.
  std::ostringstream out;
  out << r.saves << " saves, " << r.modifies << " modifies, " << r.deletes << " deletes, " << r.prints
      << " prints (" << r.rateCardPrints << " rate card prints, " << r.views << " views; " << r.runs << " runs, "
      << r.aborts << " aborts, " << r.keys << " keys, " << r.unknownScreens << " waits on unknown screens)";
  return out.str();
}

}  // namespace monkey
