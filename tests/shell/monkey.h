// The monkey: an operator who types at random, but knows the screens well
// enough to get through them. It drives the whole program on the headless
// console (virtual clock) in the current directory, with a seeded stream of
// keys: at every wait it looks at the screen, and either gives an answer the
// screen takes (a menu letter, a name, a number, a date, Enter ...) or a
// key at random (Enter, Esc, digits, letters, arrows, function keys,
// control keys). While it types it keeps its own account of what every
// estimate it is entering should hold, from what it typed alone, and of
// what is on file.
//
// When the program ends (E[X]it, or X at the Rate Selection Menu, which
// aborts it by design) the data set must pass the checker and hold exactly
// the estimates whose filing the screen confirmed, with what was typed for
// them; the program is then started again on the same files until the keys
// are used up, and at the end the monkey walks the program out to its exit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace monkey {

// How far the monkey got.
struct Reach {
  int saves = 0;           // "Estimate saved."
  int modifies = 0;        // "Revised estimate has been filed."
  int deletes = 0;         // a filed estimate deleted
  int prints = 0;          // estimates printed
  int rateCardPrints = 0;
  int views = 0;           // filed estimates shown (their first screen)
  int runs = 0;            // times the program was started
  int aborts = 0;          // runs ended at the Rate Selection Menu
  int keys = 0;            // keys typed
  int unknownScreens = 0;  // waits on a screen the monkey did not know
};

struct Outcome {
  Reach reach;
  // Everything that went wrong: a failed check after a run, or a screen
  // that disagreed with what the monkey knew. Empty for a good run.
  std::vector<std::string> failures;
};

// Writes the monkey's rate card into the current directory and runs the
// program on about `keys` keys drawn from `seed`.
Outcome RunMonkey(uint64_t seed, int keys);

std::string Describe(const Reach& reach);

}  // namespace monkey
