// The commands that work on an estimate book on a PostgreSQL server, given
// by its connection string (whatever libpq takes): making it, filling it
// from a folder, writing it out as one, backing it up and restoring it,
// checking it; and the commands that read and file estimates (export,
// report, quote, copy, import) run on it instead of the folder's data set.
#pragma once

#include <functional>
#include <string>

#include "commands/commands.h"
#include "os/clock.h"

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

// The dump as a backup: into a new folder `folder`/cinquote-YYYYMMDD-HHMMSS
// (folder made when missing; -2, -3, ... after a backup of the same
// second), named only once it is whole, as the folder's backup is.
CommandOutcome BackupBookCommand(const std::string& conninfo, const std::string& folder, const os::LocalTime& now);

// Replaces everything in the book with the backup (or any folder of the
// program's files) `backup`, in one transaction: the folder's data set
// checked first under its shared lock, then every estimate of the book
// taken out and the folder's filed, its rate card put over the book's.
// Says what it replaced (the count, and the names the backup lacks, which
// are gone from the book), then what it restored. The restore command's
// form for a book (--book with restore BACKUP_DIR).
CommandOutcome RestoreBookCommand(const std::string& conninfo, const std::string& backup);

// The check of a book: its schema current, and every estimate (as one
// moment saw them) decoding, its totals holding and its readable columns
// those of its record; the rate card read. "consistent: N estimates ..."
// (exit 0), or each fault on a line of its own (exit 1).
CommandOutcome CheckBookCommand(const std::string& conninfo);
// The repair of a book: the server keeps it whole, so it says so and
// changes nothing (exit 0 once the book answers).
CommandOutcome RepairBookCommand(const std::string& conninfo);

// Runs a command that reads or files estimates and the rate card through
// the book (export, report, quote, copy, import: commands.h) on the book at
// `conninfo`: installed as the book for the run, nothing of the folder's
// data set taken, and a failure of the book midway made its outcome. The
// printer and the letterhead stay the folder's.
CommandOutcome RunOnBook(const std::string& conninfo, const std::function<CommandOutcome()>& command);

}  // namespace commands
