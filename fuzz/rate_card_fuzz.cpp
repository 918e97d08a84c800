// The rate card: any bytes as CQ-RATES.DAT through the loader, then the
// card's view and printout, and the rate group load the estimate screens use.
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/headless.h"
#include "printer/printer.h"
#include "fuzz_support.h"
#include "ratecard/rate_file_internal.h"
#include "ratecard/ratecard.h"

namespace {

using ratecard::RateCard;
using real6::Real6;

// A value whose first byte is zero passes only if its other five bytes are zero too, so zero has a
// single accepted form.
bool Valid(Real6 v) { return v.bytes[0] != 0 || v == Real6{}; }

int ScreensTitled(const console::HeadlessBackend& keys, std::string_view title) {
  int count = 0;
  for (const console::Snapshot& s : keys.Snapshots())
    if (console::ScreenView(s.screen).Text(37, 1, static_cast<int>(title.size())) == title) ++count;
  return count;
}

// Counts CR LF pairs, not pieces of text: "a\r\n\r\nb" gives 2, because the unended "b" is left
// out.
int Lines(std::string_view bytes) {
  int count = 0;
  for (size_t at = bytes.find("\r\n"); at != std::string_view::npos; at = bytes.find("\r\n", at + 2)) ++count;
  return count;
}

// Overwrites the rate file with its own rewrite of the card, so it has to run after everything
// that reads the input's bytes from that file.
void CheckCard(const RateCard& card) {
  for (int k = 0; k < ratecard::kSlots; ++k) {
    FUZZ_CHECK(card.ItemName[k].size() <= static_cast<size_t>(ratecard::kItemNameLength), card.ItemName[k]);
    FUZZ_CHECK(card.ItemName[k].find('\n') == std::string::npos, card.ItemName[k]);
    for (int g = 0; g < ratecard::kGroups; ++g) FUZZ_CHECK(Valid(card.GroupRate[g][k]), "slot " + std::to_string(k));
  }
  FUZZ_CHECK(card.RateDate.size() <= 255, card.RateDate);
  // Written again and read back, the card says the same.
  fuzzsupport::PutFile(ratecard::kRateFile, ratecard::RateFileBytes(card, "date"));
  RateCard again;
  FUZZ_CHECK(ratecard::ReadRateFile(again).ok(), "the card as written");
  // The rewrite was given "date" instead of the card's own RateDate, so only names and rates are
  // compared.
  for (int k = 0; k < ratecard::kSlots; ++k) {
    FUZZ_CHECK(again.ItemName[k] == card.ItemName[k], card.ItemName[k]);
    // Rates are compared by their text, so a difference too small for the text to show is
    // accepted.
    for (int g = 0; g < ratecard::kGroups; ++g)
      FUZZ_CHECK(ratecard::RateText(again.GroupRate[g][k]) == ratecard::RateText(card.GroupRate[g][k]),
                 ratecard::RateText(card.GroupRate[g][k]));
  }
}

}  // namespace

// Runs once per process, before the first input; the rate and printer files of every later run
// land in this scratch directory.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::EnterScratchDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzzsupport::PutFile(ratecard::kRateFile, bytes);
  // Without this, output left by the previous input could pass for this one's when nothing is
  // printed.
  fuzzsupport::RemoveFile(printer::kPrinterFile);

  console::HeadlessBackend keys;
  // Enter presses for the waits in the screens below, queued before the console starts.
  for (int i = 0; i < 12; ++i) keys.Type("\r");
  console::StartConsole(keys);
  // One process runs many inputs, so card state left by the last one must not reach this one.
  ratecard::ResetRateCardState();
  printer::OpenPrinter();

  RateCard card;
  // This direct read is the reference verdict: the view, the printout and the group load are each
  // held to it below.
  const bool usable = ratecard::ReadRateFile(card).ok();
  ratecard::ViewRates();
  ratecard::PrintRateCard();
  Real6 lineRate[ratecard::kSlots];
  const bool loaded = ratecard::LoadRateGroup(lineRate);
  printer::ClosePrinter();
  // Read only after the printer is closed, so that the whole printout is in the file.
  const std::string printed = fuzzsupport::FileBytes(printer::kPrinterFile);

  FUZZ_CHECK(loaded == usable, "the group load and the check agree");
  if (!usable) {
    FUZZ_CHECK(printed.empty(), "nothing printed from a card that cannot be used");
    FUZZ_CHECK(ScreensTitled(keys, "Rates") == 0, "no rate screen from a card that cannot be used");
    return 0;
  }
  FUZZ_CHECK(ScreensTitled(keys, "Rates") == ratecard::kCategories, "one screen per category");
  int named = 0;
  for (const std::string& name : card.ItemName) named += name.empty() ? 0 : 1;
  // rfind from position 0 matches only at the very start, so nothing may be printed before this
  // heading.
  FUZZ_CHECK(printed.rfind("        Production Rate Card        Effective:" + card.RateDate + "\r\n", 0) == 0,
             printed.substr(0, 200));
  // One line per category and per named slot, plus four fixed ones: 14 names give kCategories +
  // 18.
  FUZZ_CHECK(Lines(printed) == 2 + ratecard::kCategories + named + 2, printed);
  CheckCard(card);
  return 0;
}
