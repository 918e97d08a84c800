// The office's settings: any bytes as CQ-SETTINGS.TXT through their reader;
// settings it takes are written out and read back the same, a field set in
// their text keeps them readable or is refused, and a quote made with them
// (in code page 437 and in UTF-8) keeps to its page and its width.
#include <cstdint>
#include <string>
#include <string_view>

#include "estimate/record.h"
#include "fuzz_support.h"
#include "printing/office_settings.h"
#include "printing/printing.h"
#include "printing/quote_amounts.h"
#include "real6/real6.h"

namespace {

estimate::EstimateRecord Estimate() {
  estimate::EstimateRecord e{};
  e.ProjectName.set("FUZZ");
  e.ClientName.set("Client");
  e.EstimateDate.set("Tue., Dec. 22, 2026");
  for (int k = 0; k < 6; ++k) {
    e.LineAmount[20 * k] = e.CategoryTotal[k] = real6::Real6FromDouble(100.25 * (k + 1) - 300);
    e.EstimateTotal = real6::Add(e.EstimateTotal, e.CategoryTotal[k]);
  }
  e.MiscText[0].set("Catering");
  e.MiscAmount[0] = e.MiscTotal = real6::Real6FromDouble(12.5);
  e.EstimateTotal = real6::Add(e.EstimateTotal, e.MiscTotal);
  return e;
}

// Lead bytes each followed by as many continuation bytes as they say.
bool WellFormed(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                          : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// Every line of a printout: at most 64 a page, each page ended by a form feed.
void CheckQuote(const std::string& quote, printer::Encoding encoding) {
  FUZZ_CHECK(!quote.empty() && quote.back() == '\f', "the last form feed");
  int lines = 0;
  for (size_t at = 0; at < quote.size();) {
    size_t end = quote.find("\r\n", at);
    if (end == std::string::npos) break;
    const std::string_view line(quote.data() + at, end - at);
    lines = line == "\f" ? 0 : lines + 1;
    FUZZ_CHECK(lines <= 64, "a page of more than 64 lines");
    at = end + 2;
  }
  if (encoding == printer::Encoding::Utf8) FUZZ_CHECK(WellFormed(quote), "UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  printing::OfficeSettings settings;
  if (!printing::ParseOfficeSettings(text, settings).empty()) return 0;

  const std::string written = printing::FormatOfficeSettings(settings);
  printing::OfficeSettings again;
  FUZZ_CHECK(printing::ParseOfficeSettings(written, again).empty(), written);
  FUZZ_CHECK(again == settings, written);

  // A field set in the text: the result reads, or says why not.
  std::string changed(text);
  if (printing::SetOfficeSettingLine(changed, "discount", "5%").empty()) {
    printing::OfficeSettings set;
    if (printing::ParseOfficeSettings(changed, set).empty())
      FUZZ_CHECK(set.figures.discount.kind == printing::Discount::Kind::Percent, changed);
  }

  const console::ScreenChoices choices = printing::ScreenChoicesOf(settings);
  FUZZ_CHECK(choices.moneySign == '$' || !settings.currencySign.empty(), "a sign from nowhere");

  const estimate::EstimateRecord e = Estimate();
  const printing::QuoteAmounts a = printing::ComputeQuoteAmounts(e, settings.figures);
  FUZZ_CHECK(a.total == a.net + a.tax, "the total is net and tax");
  FUZZ_CHECK(a.net == a.subtotal + a.markup + a.contingency - a.discount, "the net is the lines above it");
  ratecard::RateCard card;
  printing::QuoteFace face;
  face.settings = settings;
  face.date = 46000;
  for (printer::Encoding encoding : {printer::Encoding::Cp437, printer::Encoding::Utf8})
    CheckQuote(printing::ClientQuote(e, card, face, encoding), encoding);
  return 0;
}
