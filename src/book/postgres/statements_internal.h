// Inside the server book: the statements of the server book, each run with
// its values as parameters. Names are bytea, so
// every comparison and every ORDER BY on them is byte by byte: the folder's
// key order, whatever the database's collation.
#pragma once

#include "book/postgres/session_internal.h"

namespace book::statements {

// The schema version the book says it has (cinquote.book).
extern const pg::Statement kSchemaVersion;
// Which parts the role may change: estimates, rate card, and whether the
// server takes no changes at all (a standby).
extern const pg::Statement kMayChange;

// name, record, version of the estimate named at most $1, the greatest such
// (an exact find, and where a miss leaves the position).
extern const pg::Statement kAtMost;
extern const pg::Statement kAfter;    // the first whose name is greater than $1
extern const pg::Statement kBefore;   // the last whose name is less than $1
extern const pg::Statement kAtLeast;  // the first whose name is not less than $1
extern const pg::Statement kFirst;
extern const pg::Statement kLast;
extern const pg::Statement kNameBefore;   // only the name: where a miss leaves the position
extern const pg::Statement kNamesFirst;   // up to $1 names from the first
extern const pg::Statement kNamesAfter;   // up to $2 names after $1
// version, changed_by, changed_at (seconds since 1970) of the estimate $1.
extern const pg::Statement kWhoChanged;
// deleted_by, deleted_at of the name $1, when it was deleted.
extern const pg::Statement kWhoDeleted;

// $1 name, $2 record, $3 new version, then the readable columns; nothing
// when the name is taken; gives the version.
extern const pg::Statement kInsert;
// The same values and $20 the version read; nothing when it is not filed
// as that version.
extern const pg::Statement kUpdate;
// $1 name, $2 the version read; nothing when it is not filed as that
// version.
extern const pg::Statement kDelete;
// Every record in name order.
extern const pg::Statement kAllRecords;
// Every estimate taken out (a restore); gives their names.
extern const pg::Statement kDeleteAll;

extern const pg::Statement kCard;         // card, version
extern const pg::Statement kCardWho;      // version, changed_by, changed_at
// $1 card, $2 new version, $3 its date: made when there is none
// (kCardMake), put over the one read as $4 (kCardReplace), or over
// whatever is there (kCardPut, a restore's, in a transaction that holds the
// book).
extern const pg::Statement kCardMake;
extern const pg::Statement kCardReplace;
extern const pg::Statement kCardPut;

}  // namespace book::statements
