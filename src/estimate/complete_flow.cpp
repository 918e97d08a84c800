// The complete estimate, section after section with the steps back, and a
// single section from the Create Estimate menu.
#include <algorithm>
#include <iterator>

#include "estimate/entry.h"
#include "estimate/record.h"
#include "ratecard/ratecard.h"

namespace estimate {
namespace {

using ratecard::Category;

// A section is entered; while the operator asks for the previous one, the
// previous section and then this one are run again.
void EnterWithStepBack(void (*previous)(), void (*current)()) {
  current();
  while (Working.GoBack) {
    previous();
    current();
  }
}

void Personnel() { EnterCategory(Category::Personnel); }
void Tape() { EnterCategory(Category::Tape); }
void Production() { EnterCategory(Category::Production); }
void Duplication() { EnterCategory(Category::Duplication); }
void Remote() { EnterCategory(Category::Remote); }
void PostProduction() { EnterCategory(Category::PostProduction); }

void PersonnelAndTape() {
  Personnel();
  Tape();
}

// The Rate Selection Menu. A new estimate takes the group's rates in every
// line at once, as its lines are all to be priced; a revision takes them
// only in the lines its category screens price again (EnterCategory), and
// a line the operator does not reach keeps its filed rate beside its filed
// amount.
void ChooseRateGroup() {
  ratecard::RateSelectionMenu(Working.ChosenRates);
  if (!Working.ModifyMode) std::copy(std::begin(Working.ChosenRates), std::end(Working.ChosenRates), Working.Estimate.LineRate);
}

// What every single section starts with; false when the rate card cannot
// be used.
bool EnterSectionHeading() {
  if (!ratecard::RateCardUsable()) return false;
  EnterProjectName();
  EnterClientData();
  ChooseRateGroup();
  return true;
}

}  // namespace

bool EnterCompleteEstimate() {
  // The card is checked before anything is asked: without it no line could
  // be priced, and the operator would have typed the client data for nothing.
  if (!ratecard::RateCardUsable()) return false;
  if (!Working.ModifyMode) EnterProjectName();
  EnterClientData();
  ChooseRateGroup();

  // P in Personnel has no earlier section: it leads to Tape like X, and Tape
  // then offers no P. The loop test reads GoBack as the last screen left it.
  PersonnelAndTape();
  while (Working.GoBack) PersonnelAndTape();
  EnterWithStepBack(Tape, Production);
  EnterWithStepBack(Production, Duplication);
  EnterWithStepBack(Duplication, Remote);
  EnterWithStepBack(Remote, PostProduction);
  // An amount of 0 typed in the list steps back to Post Production, then the
  // list again: a fresh one for a new estimate, as it stands for a revision.
  EnterWithStepBack(PostProduction, EnterMiscExpenses);
  return true;
}

// P or an amount of 0 end a single section like X: nobody reads GoBack here.
bool EnterSingleCategory(Category category) {
  if (!EnterSectionHeading()) return false;
  EnterCategory(category);
  return true;
}

bool EnterSingleMisc() {
  if (!EnterSectionHeading()) return false;
  EnterMiscExpenses();
  return true;
}

}  // namespace estimate
