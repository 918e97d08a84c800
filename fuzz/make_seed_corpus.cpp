// Writes the seed corpus of every fuzz target from files the program itself
// writes: rate cards saved by the rate card's own save, data sets filed by
// the whole program driven through its screens on the headless console,
// records and numbers taken from them, and the key strings of real
// terminals from their terminfo descriptions.
//
//   make_seed_corpus <corpus folder>      (fuzz/corpus in the tree)
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "estimate/record.h"
#include "fuzz_support.h"
#include "printing/office_settings.h"
#include "ratecard/rate_file_internal.h"
#include "ratecard/ratecard_internal.h"
#include "real6/real6.h"
#include "shell/shell.h"
#include "store/store.h"
#include "terminfo_keys.h"

namespace {

using console::HeadlessBackend;
using fuzzsupport::FileBytes;
using real6::Real6;

std::string root;

void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
  std::filesystem::create_directories(root + "/" + target);
  std::string path = root + "/" + target + "/" + name;
  fuzzsupport::PutFile(path.c_str(), bytes);
  std::printf("%-18s %-28s %7zu bytes\n", target.c_str(), name.c_str(), bytes.size());
}

// --- rate cards -----------------------------------------------------------------

// Every category names at least two slots, so that an estimate can price
// one line of each and leave at the second.
const std::pair<int, const char*> kNames[] = {
    {1, "Producer"},     {2, "Director"},         {3, "Camera Operator"}, {21, "One Inch Tape"},
    {22, "Betacam SP"},  {41, "Studio A"},        {42, "Studio B"},       {61, "Dub 3/4 to VHS"},
    {62, "Dub to DVD"},  {81, "Remote Truck"},    {82, "Generator"},      {101, "Online Edit"},
    {102, "Audio Mix"},  {120, "Character Generator Pro X"},
};

std::string SavedCard(const ratecard::RateCard& card) {
  ratecard::Rates.Card = card;
  if (!ratecard::SaveRateCard()) std::abort();
  return FileBytes(ratecard::kRateFile);
}

void MakeRateCards() {
  ratecard::RateCard named;
  for (const auto& [slot, name] : kNames) named.ItemName[slot - 1] = name;
  for (int g = 0; g < ratecard::kGroups; ++g)
    for (int k = 0; k < ratecard::kSlots; ++k)
      named.GroupRate[g][k] = real6::Real6FromDouble((g + 1) * 100 + k + 0.25 * g);
  ratecard::RateCard wide = named;
  wide.ItemName[4] = "A Name Of Exactly 25 Char";
  wide.GroupRate[0][0] = real6::Real6FromDouble(1234567.89);
  wide.GroupRate[1][0] = real6::Real6FromDouble(-12.5);
  wide.GroupRate[2][0] = real6::Real6FromDouble(0.005);
  // Every slot named, so that every line of a record is on screen; its
  // rates are never shown (the screens show the rates filed with the
  // estimate) and, being zero, cost nothing to read.
  ratecard::RateCard everySlot;
  for (int k = 0; k < ratecard::kSlots; ++k) everySlot.ItemName[k] = "Item " + std::to_string(k + 1);
  Seed("rate_card", "free-slots", SavedCard(ratecard::RateCard{}));
  Seed("rate_card", "every-slot-named", SavedCard(everySlot));
  Seed("rate_card", "wide-rates", SavedCard(wide));
  // The card the estimates below are priced from; written last, so it stays.
  Seed("rate_card", "named-slots", SavedCard(named));
}

// --- the office's settings -------------------------------------------------------

// The settings as the program writes them: every default, and every field
// given (a sign outside code page 437 with its code).
void MakeOfficeSettings() {
  Seed("office_settings", "defaults", printing::FormatOfficeSettings({}));
  printing::OfficeSettings office;
  const char* text =
      "currency: \xE2\x82\xAC\ncurrency-code: EUR\ndates: dd/mm/yy\nmarkup: Agency fee 12.5%\nmarkup-on-misc: no\n"
      "contingency: 5%\ndiscount: 250\ntax: VAT 20%\nzero-rated: Tape Stock, Miscellaneous\nvalid-days: 30\n"
      "terms: Payment within 30 days.\nacceptance: yes\n";
  if (!printing::ParseOfficeSettings(text, office).empty()) std::abort();
  Seed("office_settings", "every-field", printing::FormatOfficeSettings(office));
}

// --- data sets --------------------------------------------------------------------

// Main menu C, Create menu C, and a complete estimate: client data, rate
// group, the first named line of every category, one miscellaneous item,
// the summary and Y to save.
void EnterEstimate(HeadlessBackend& keys, const std::string& name, int n) {
  const std::string units = std::to_string(n % 7 + 1), number = std::to_string(n % 3 + 1);
  keys.Type("c").Type("c");
  keys.Line(name).Type("\r");
  for (const char* field : {"acme productions", "12 main street", "suite 4", "springfield", "john smith",
                            "(555) 123-4567", "Two day shoot", "", "Client supplies props"})
    keys.Line(field);
  keys.Line("01/04/27").Line("1/15/2027").Line("mary jones").Type("\r");
  keys.Type(std::string(1, static_cast<char>('1' + n % 3)));
  keys.Line(units).Line(number).Line("x");  // Personnel
  keys.Line(units).Line("x");               // Tape: no number column
  for (int category = 2; category < ratecard::kCategories; ++category) keys.Line(units).Line(number).Line("x");
  keys.Line("Travel").Line(std::to_string(100 + n) + ".50").Line("x");
  keys.Type("\r");  // the summary
  keys.Type("y");
}

// Runs the whole program on the keys, then X at the main menu.
void RunProgram(HeadlessBackend& keys) {
  keys.Type("x");
  try {
    shell::RunProgram(keys);
  } catch (const console::ScriptExhausted& e) {
    std::fprintf(stderr, "%s\n", e.what());
    std::abort();
  }
  if (!keys.ScriptDone()) std::abort();
}

struct SetFiles {
  std::string data, index;
  std::string log;  // "": no log in the seed
};

SetFiles Files() { return SetFiles{FileBytes("ESTIMATE.DAT"), FileBytes("ESTIMATE.IDX"), ""}; }

std::string DataSetInput(const SetFiles& files, bool dataPresent = true, bool indexPresent = true) {
  const bool withLog = !files.log.empty();
  std::string bytes(1, static_cast<char>((dataPresent ? 0 : 1) | (indexPresent ? 0 : 2) | (withLog ? 4 : 0)));
  const std::string data = dataPresent ? files.data : "", index = indexPresent ? files.index : "";
  auto length = [&bytes](size_t n) {
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(static_cast<uint32_t>(n) >> (8 * i));
  };
  length(data.size());
  if (withLog) length(index.size());
  return bytes + data + index + files.log;
}

// A log without the zero blocks after its last batch, which hold nothing
// (the store makes its log whole at once, 16 MB of them).
std::string Trimmed(std::string log) {
  const size_t last = log.find_last_not_of('\0');
  const size_t block = 4096;
  log.resize(last == std::string::npos ? block : (last / block + 1) * block);
  return log;
}

// The set in the folder opened by the store alone, changed (an estimate
// filed, one revised, one deleted) and left as a kill leaves it: the
// changes in its log (version 4, records in zero runs) and in the files as
// far as they got them. Closed afterwards.
SetFiles KilledAfterChanges() {
  store::InitStore();
  store::DataSet set;
  store::TAOpen(set, "ESTIMATE.DAT", estimate::kRecordSize, "ESTIMATE.IDX", estimate::kProjectNameLength);
  if (store::StoreOK() != 1) std::abort();
  estimate::EstimateRecord e;
  store::Key key;
  store::TARewind(set);
  store::TANext(set, &e, key);
  if (store::StoreOK() != 1) std::abort();
  const std::string first(store::KeyView(key));
  e.ProjectName = {};
  e.ProjectName.set("FILED BEFORE THE KILL");
  store::Key filed = store::MakeKey(e.ProjectName.str());
  store::TAInsert(set, &e, filed);
  e.ClientName.set("Revised Client");
  store::TAUpdate(set, &e, filed);
  store::Key gone = store::MakeKey(first);
  store::TADelete(set, gone);
  SetFiles files = Files();
  files.log = Trimmed(FileBytes("ESTIMATE.WAL"));
  store::TAClose(set);
  return files;
}

SetFiles MakeDataSets() {
  HeadlessBackend first;
  RunProgram(first);
  Seed("data_set", "new-set", DataSetInput(Files()));
  Seed("data_set", "first-run", DataSetInput(SetFiles{}, false, false));

  HeadlessBackend two;
  EnterEstimate(two, "alpha", 1);
  EnterEstimate(two, "Bravo Spring Campaign", 2);
  RunProgram(two);
  const SetFiles afterTwo = Files();

  HeadlessBackend more;
  EnterEstimate(more, "charlie", 3);
  more.Type("d").Line("alpha");
  RunProgram(more);
  const SetFiles three = Files();
  Seed("data_set", "one-deleted", DataSetInput(three));
  Seed("data_set", "index-missing", DataSetInput(three, true, false));
  Seed("data_set", "data-missing", DataSetInput(three, false, true));
  // The records of a later run beside the index of an earlier one, as a
  // run killed between filing a record and indexing it leaves them.
  Seed("data_set", "index-behind", DataSetInput(SetFiles{three.data, afterTwo.index, ""}));
  // With the log beside them: as the clean close left it, and as a kill
  // after three changes leaves it. (A log names the files' identities, their
  // inodes and times, so these two come out different at every making.)
  SetFiles withLog = three;
  withLog.log = Trimmed(FileBytes("ESTIMATE.WAL"));
  Seed("data_set", "closed-with-its-log", DataSetInput(withLog));
  Seed("data_set", "killed-after-changes", DataSetInput(KilledAfterChanges()));

  // Enough names for an index of two levels, and a free chain.
  std::filesystem::remove("ESTIMATE.DAT");
  std::filesystem::remove("ESTIMATE.IDX");
  HeadlessBackend many;
  for (int n = 0; n < 40; ++n) EnterEstimate(many, "PROJECT " + std::to_string(1000 + 37 * n % 1000), n);
  for (int n : {5, 17, 29}) many.Type("d").Line("PROJECT " + std::to_string(1000 + 37 * n % 1000));
  RunProgram(many);
  Seed("data_set", "forty-three-deleted", DataSetInput(Files()));
  return three;
}

// --- records and numbers -------------------------------------------------------------

void MakeRecordsAndNumbers(const SetFiles& set) {
  const size_t size = estimate::kRecordSize;
  for (size_t n = 1; (n + 1) * size <= set.data.size(); ++n) {
    const std::string record = set.data.substr(n * size, size);
    Seed("estimate_screens", "record-" + std::to_string(n), record);
    estimate::EstimateRecord e;
    std::memcpy(&e, record.data(), size);
    auto pair = [](Real6 a, Real6 b, const std::string& text) {
      return std::string(reinterpret_cast<const char*>(a.bytes), 6) + std::string(reinterpret_cast<const char*>(b.bytes), 6) + text;
    };
    Seed("real6", "rate-units-" + std::to_string(n),
         pair(e.LineRate[0], e.LineUnits[0], real6::FormatReal6(e.LineAmount[0], 10, 2)));
    Seed("real6", "totals-" + std::to_string(n),
         pair(e.EstimateTotal, e.MiscAmount[0], ratecard::RateText(e.LineRate[20])));
  }
}

// --- keys ---------------------------------------------------------------------------

void MakeKeyStreams() {
  int pattern = 0;
  for (const char* type : {"xterm", "xterm-256color", "screen", "tmux", "linux", "vt220", "rxvt"}) {
    std::vector<std::string> keys = fuzzsupport::TerminfoKeys(type);
    if (keys.empty()) continue;
    // Typed text, Enter as CR LF, the keys, a character in UTF-8, a lone Esc.
    std::string stream(1, static_cast<char>(pattern++ * 37));
    stream += "Abc 12.50\r\n";
    for (const std::string& key : keys) stream += key;
    stream += "\xc3\xa9\x1b";
    Seed("key_decoder", type, stream);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  root = std::filesystem::absolute(argv[1]).string();
  fuzzsupport::EnterScratchDirectory();
  HeadlessBackend quiet;
  console::StartConsole(quiet);
  MakeRateCards();
  MakeOfficeSettings();
  const SetFiles three = MakeDataSets();
  MakeRecordsAndNumbers(three);
  MakeKeyStreams();
  return 0;
}
