// The commands that work on an estimate book on a PostgreSQL server, given
// by its connection string (whatever libpq takes): making it, filling it
// from a folder, and writing it out as one.
#pragma once

#include <string>

#include "commands/commands.h"

namespace commands {

// Makes the book's tables, or upgrades an older book (a newer one is
// refused), and the three group roles; says which statements an
// administrator runs where the connecting role may not make roles.
CommandOutcome InitBookCommand(const std::string& conninfo);

// Takes the estimates and the rate card of the folder `folder` into the
// book in one transaction: all of them, or (a name already in the book, a
// different rate card there) none, the names listed.
CommandOutcome LoadBookCommand(const std::string& conninfo, const std::string& folder);

// Writes the book into the new folder `folder` as the folder's files
// (ESTIMATE.DAT, ESTIMATE.IDX closed cleanly, CQ-RATES.DAT), each record and
// the card byte for byte; the folder gets its name only once it is whole.
CommandOutcome DumpBookCommand(const std::string& conninfo, const std::string& folder);

}  // namespace commands
