// Any 4092 bytes as a filed estimate: shown on the nine display screens and
// printed, as View and Print do after a find.
//
// Only what a record's fields say may reach the screen or the paper: the
// characters of a text up to its length (a length byte above the field's
// capacity counts as the capacity), and the value of a number. So the same
// record with every byte that carries no meaning changed — the store's
// first four bytes, the bytes after each text, a length byte above the
// capacity, the bytes after a zero exponent — must look and print exactly
// the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "printer/printer.h"
#include "estimate/display.h"
#include "estimate/record.h"
#include "fuzz_support.h"
#include "printing/printing.h"

namespace {

using estimate::EstimateRecord;
using estimate::Working;

struct Output {
  std::vector<console::Snapshot> screens;
  std::string printed;
};

Output ViewAndPrint(const EstimateRecord& record) {
  fuzzsupport::RemoveFile(printer::kPrinterFile);
  console::HeadlessBackend keys;
  for (int i = 0; i < 12; ++i) keys.Type("\r");
  console::StartConsole(keys);
  estimate::ResetEstimateState();
  printer::OpenPrinter();
  {
    estimate::ScopedFlag viewing(Working.ViewMode);
    Working.Estimate = record;
    FUZZ_CHECK(estimate::ViewEstimate(), "the card is usable");
    FUZZ_CHECK(std::memcmp(&Working.Estimate, &record, sizeof record) == 0, "the view changed the estimate");
    FUZZ_CHECK(printing::PrintEstimate(), "the printer is ready");
    FUZZ_CHECK(std::memcmp(&Working.Estimate, &record, sizeof record) == 0, "the printout changed the estimate");
  }
  printer::ClosePrinter();
  return Output{keys.Snapshots(), fuzzsupport::FileBytes(printer::kPrinterFile)};
}

template <int N>
void Blur(estimate::Text<N>& text) {
  if (text.length > N) {
    text.length = text.length == 255 ? N + 1 : 255;
    return;
  }
  for (int i = text.length; i < N; ++i) text.chars[i] = static_cast<char>(text.chars[i] ^ 0x5A);
}

void Blur(real6::Real6& v) {
  if (v.bytes[0] != 0) return;
  for (int i = 1; i < 6; ++i) v.bytes[i] ^= 0xA5;
}

template <typename T, size_t N>
void BlurAll(T (&items)[N]) {
  for (T& item : items) Blur(item);
}

// The record with every byte that carries no meaning changed.
EstimateRecord Blurred(EstimateRecord e) {
  for (uint8_t& b : e.StoreLink) b ^= 0xFF;
  Blur(e.ProjectName);
  Blur(e.ClientName);
  BlurAll(e.ClientAddress);
  Blur(e.ContactName);
  Blur(e.ContactPhone);
  BlurAll(e.Remark);
  Blur(e.EstimateDate);
  Blur(e.StartDate);
  Blur(e.CompletionDate);
  Blur(e.EstimateBy);
  BlurAll(e.LineRate);
  BlurAll(e.LineUnits);
  BlurAll(e.LineNumber);
  BlurAll(e.LineAmount);
  BlurAll(e.MiscText);
  BlurAll(e.MiscAmount);
  BlurAll(e.CategoryTotal);
  Blur(e.MiscTotal);
  Blur(e.EstimateTotal);
  return e;
}

bool SameScreens(const std::vector<console::Snapshot>& a, const std::vector<console::Snapshot>& b, size_t& at) {
  if (a.size() != b.size()) {
    at = std::min(a.size(), b.size());
    return false;
  }
  for (at = 0; at < a.size(); ++at)
    if (!(a[at].screen.cells == b[at].screen.cells) || a[at].cursorX != b[at].cursorX ||
        a[at].cursorY != b[at].cursorY)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::EnterScratchDirectory();
  fuzzsupport::PutFile("CQ-RATES.DAT", fuzzsupport::FileBytes(CINQUOTE_FUZZ_RATE_CARD));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EstimateRecord record{};
  std::memcpy(&record, data, size < sizeof record ? size : sizeof record);

  Output plain = ViewAndPrint(record);
  Output blurred = ViewAndPrint(Blurred(record));
  size_t at = 0;
  FUZZ_CHECK(SameScreens(plain.screens, blurred.screens, at),
             "screen " + std::to_string(at) + ":\n" +
                 (at < plain.screens.size() ? console::HeadlessBackend::Picture(plain.screens[at].screen) : "none") +
                 "\nwith the meaningless bytes changed:\n" +
                 (at < blurred.screens.size() ? console::HeadlessBackend::Picture(blurred.screens[at].screen)
                                              : "none"));
  FUZZ_CHECK(plain.printed == blurred.printed, "the printouts differ");
  FUZZ_CHECK(plain.printed.size() > 0, "something was printed");
  return 0;
}
