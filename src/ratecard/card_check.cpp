// The one check of CQ-RATES.DAT before anything that needs the card.
#include <string>

#include "ratecard/rate_file_internal.h"
#include "ratecard/warning_screen_internal.h"

namespace ratecard {

bool RateCardUsable() {
  RateCard scratch;
  CardProblem problem = ReadRateFile(scratch);
  if (problem.ok()) return true;
  ShowRedWarning(CardTitle() + " cannot be used:", DescribeProblem(problem),
                 problem.kind == CardProblem::Kind::Refused
                     ? "Try again in a moment."
                     : "Make a new rate card with  [C]reate New Ratecard  on the Utilities Menu.");
  return false;
}

}  // namespace ratecard
