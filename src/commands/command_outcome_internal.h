// Inside the commands: the outcomes they share.
#pragma once

#include <string>

#include "commands/commands.h"
#include "filing/estimate_set.h"
#include "filing/filing.h"

namespace commands {

using filing::SetAccess;
using filing::TakenSet;

inline CommandOutcome Failed(int exitCode, std::string line) {
  CommandOutcome outcome;
  outcome.exitCode = exitCode;
  outcome.errors.push_back(std::move(line));
  return outcome;
}

// "1 estimate", "2 estimates".
inline std::string Counted(int n, const std::string& thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

// Takes the data set for a command that needs it consistent; false with the
// outcome that turns the command away (the lock is then given back).
bool TakeConsistentSet(SetAccess access, TakenSet& taken, CommandOutcome& refusal);
// A reader (export, backup) turns away a data set whose log held changes
// that could not be played: what it would give out would lack them. True
// with the outcome that says so.
bool RefusedForReaders(const TakenSet& taken, CommandOutcome& refusal);

}  // namespace commands
