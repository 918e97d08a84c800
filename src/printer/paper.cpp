// The paper a PDF is laid out on: chosen by an option, else by the locale's
// paper setting.
#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "printer/printer.h"

namespace printer {
namespace {

PaperSize chosen = PaperSize::A4;

std::string Lower(std::string_view text) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The locale's name for LC_PAPER as setlocale would take it from the
// environment: LC_ALL, else LC_PAPER, else LANG.
std::string PaperLocaleName() {
  for (const char* name : {"LC_ALL", "LC_PAPER", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

// The territories whose locales print on Letter (glibc's LC_PAPER of 279 x
// 216 mm), for a locale named but not installed.
bool LetterTerritory(const std::string& name) {
  size_t underscore = name.find('_');
  if (underscore == std::string::npos) return false;
  std::string territory = name.substr(underscore + 1, 2);
  for (const char* letter : {"US", "CA", "MX", "PH", "CL", "CO", "VE", "CR", "GT", "PA", "SV", "PR", "DO", "NI"})
    if (territory == letter) return true;
  return false;
}

}  // namespace

std::optional<PaperSize> ParsePaperSize(std::string_view text) {
  std::string lower = Lower(text);
  if (lower == "a4") return PaperSize::A4;
  if (lower == "letter") return PaperSize::Letter;
  return std::nullopt;
}

const char* PaperName(PaperSize paper) { return paper == PaperSize::Letter ? "Letter" : "A4"; }

PaperSize LocalePaperSize() {
  const std::string name = PaperLocaleName();
  // The installed locale says it in millimetres (as `locale -k LC_PAPER`
  // shows); one that is not installed is known by its territory.
  if (locale_t paper = ::newlocale(LC_PAPER_MASK, name.c_str(), static_cast<locale_t>(0))) {
    // glibc gives these two as numbers in the place of the string.
    auto height = static_cast<unsigned>(reinterpret_cast<uintptr_t>(::nl_langinfo_l(_NL_PAPER_HEIGHT, paper)));
    auto width = static_cast<unsigned>(reinterpret_cast<uintptr_t>(::nl_langinfo_l(_NL_PAPER_WIDTH, paper)));
    ::freelocale(paper);
    return height == 279 && width == 216 ? PaperSize::Letter : PaperSize::A4;
  }
  return LetterTerritory(name) ? PaperSize::Letter : PaperSize::A4;
}

void SetPaperSize(PaperSize paper) { chosen = paper; }
PaperSize CurrentPaperSize() { return chosen; }

}  // namespace printer
