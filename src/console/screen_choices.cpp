// The office's choices for the screens: the order dates are typed in and
// the sign shown beside money. Set once before the screens start; the
// design's order and '$' until then.
#include <algorithm>

#include "console/text.h"

namespace console {
namespace {

ScreenChoices choices;

}  // namespace

void SetScreenChoices(const ScreenChoices& chosen) { choices = chosen; }

const ScreenChoices& CurrentScreenChoices() { return choices; }

std::string WithMoneySign(std::string_view text) {
  std::string shown(text);
  std::replace(shown.begin(), shown.end(), '$', choices.moneySign);
  return shown;
}

}  // namespace console
