// Inside the commands: the outcomes they share.
#pragma once

#include <functional>
#include <string>

#include "commands/commands.h"
#include "commands/reading_copy_internal.h"
#include "estimate/record.h"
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
// The data set as `copy` takes it between two changes (the commands then
// work in the copy's folder, until it goes), checked, its log played, and
// opened for reading; false with the refusal (nothing held).
bool OpenEstimatesToRead(ReadingCopy& copy, CommandOutcome& refusal);
// Every filed estimate of the opened set in name order, handed to `each`.
// This and the two below are the only calls by which the commands read and
// file estimates.
void ForEachFiledEstimate(const std::function<void(const estimate::EstimateRecord&)>& each);
// The estimate filed under exactly this key, of the opened set; false when
// none is.
bool ReadFiledEstimate(const std::string& key, estimate::EstimateRecord& e);
// Files the estimate under its project name in the set opened alone; false
// when that name is filed already (nothing was written).
bool FileNewEstimate(const estimate::EstimateRecord& e);

// A file the user named, for a message: escaped as console::MessageText
// does, and a relative path followed by the folder it is taken from
// ("rates.csv (in /home/ann/quotes)"), since with -C that is not where the
// user stands.
std::string NamedFile(const std::string& path);

}  // namespace commands
