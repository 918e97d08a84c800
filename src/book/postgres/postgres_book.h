// The estimate book on a PostgreSQL server: one book shared by every
// operator of an office, each change one short transaction, no lock held
// while anyone types.
//
// The book is a database made by InitPostgresBook: in its schema `cinquote`
// the table `estimate` holds each estimate as its exact 4092-byte record
// under its name (bytea, so that the server orders names byte by byte, as
// the folder's index does, whatever the database's collation), beside
// readable columns for SQL users (the texts, the dates, every total as
// NUMERIC, who changed it last and when); `rate_card` holds CQ-RATES.DAT's
// bytes; `deleted_estimate` says who deleted a name and when. A trigger
// moves an estimate's version on with every change, whoever makes it (a psql
// session included), so a change made since an operator brought an
// estimate up is always seen and refused, never overwritten.
//
// Who may do what is the server's. The book belongs to a role of its own
// that cannot log in, PREFIX_owner (never the superuser), which owns its
// tables and functions; the group roles PREFIX_viewer (read),
// PREFIX_producer (also file, revise, delete) and PREFIX_ratekeeper (also
// change the rate card) use it, and an administrator gives a person one of
// them. PREFIX is "cinquote" unless init was given another, so that two
// books on one server can have people of their own.
//
// The connection string is whatever libpq takes; a password never appears in
// anything the book says.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "estimate/record.h"
#include "book/book.h"

namespace book {

// The schema this program reads and writes.
constexpr int kBookSchemaVersion = 2;

// The prefix of a book's roles when init is given none.
constexpr const char* kDefaultRolePrefix = "cinquote";
// "" when `prefix` may name a book's roles (1 to 40 lower-case letters,
// digits and _, beginning with a letter, not pg_), else why not.
std::string CheckRolePrefix(std::string_view prefix);

// "" when libpq takes `conninfo` as a connection string, else why not in
// words that repeat none of it.
std::string CheckBookAddress(const std::string& conninfo);

// The book at `conninfo`. It connects when first used (OpenForScreens or
// any call), and again whenever its connection was lost. A statement whose
// answer has not come within `answerTimeout` is cancelled on the server and
// given up (a change then settled as when the connection is cut); the
// server stops it itself a second later. A connection idle for `idleLimit`
// is ended by the server (PostgreSQL 14 and later), and the next call makes
// another without a word.
std::unique_ptr<Book> NewPostgresBook(const std::string& conninfo,
                                      std::chrono::milliseconds answerTimeout = std::chrono::seconds(20),
                                      std::chrono::milliseconds idleLimit = std::chrono::minutes(1));

// What `init` did: the book made, upgraded, mended or found current, and the
// roles. Init makes the book whole from whatever state it is in (a table,
// function or trigger missing, a wrong owner or right), so that it mends
// whatever the check finds. `rolePrefix` names the book's roles ("": the
// book's own, "cinquote" for a new one); another than the book's gives the
// book to those roles, and the old ones keep nothing on it.
struct PostgresBookInit {
  bool done = false;
  std::vector<std::string> said;        // UTF-8 lines for the operator
  std::string error;                    // not done: why (UTF-8, one line)
  // The connecting role may not make the group roles: the statements an
  // administrator runs (then init again, which grants them the book).
  std::vector<std::string> statementsToRun;
  std::vector<std::string> warnings;    // the server's, as it ran (UTF-8 lines)
};
PostgresBookInit InitPostgresBook(const std::string& conninfo, const std::string& rolePrefix = "");

// What the check of a book finds: whether it is a book of this program's
// schema, whether everything init makes is there as init makes it (its
// tables, functions, triggers, roles, their owner and rights), and each
// estimate as one moment saw it: whether its record
// decodes (its name the key it is filed under, a filed record's first four
// bytes, every text within its field), whether its totals hold (each
// category's the sum of its lines, the miscellaneous total the sum of its
// items, the estimated total the sum of those), and whether its readable
// columns are the ones its record makes.
struct PostgresBookCheck {
  enum class State {
    Checked,   // read through: `faults` lists what is wrong (nothing: consistent)
    Unusable,  // reached, but not a book this program reads (`error` says why)
    Failed,    // not reached, or the reading failed (`error`)
  };
  struct Fault {
    std::string name;  // the estimate's (code page 437)
    std::string what;  // UTF-8, a phrase ("its Tape total is 5.00, and its lines add up to 605.00")
  };
  State state = State::Failed;
  std::string where;  // the book, for messages ("office on db1:5432")
  int estimates = 0;
  std::optional<std::string> card;  // its bytes, for the caller to read
  // What is not as init makes it, each a phrase in UTF-8 ("the trigger
  // note_deletion on cinquote.estimate is missing"); init mends them all.
  std::vector<std::string> bookFaults;
  std::vector<Fault> faults;
  std::string error;  // UTF-8, a phrase ending in "."
  // What the book's server does that puts filed changes at risk, as
  // sentences (UTF-8): it acknowledges a commit before any standby has it.
  std::vector<std::string> warnings;
};
PostgresBookCheck CheckPostgresBook(const std::string& conninfo);

// Loading a folder's estimates and rate card into the book, all or nothing.
struct PostgresBookLoad {
  enum class State { Loaded, NamesTaken, CardTaken, Failed };
  State state = State::Failed;
  int loaded = 0;
  std::vector<std::string> taken;  // NamesTaken: the names already in the book (code page 437)
  std::string error;               // Failed: why (UTF-8)
  std::vector<std::string> warnings;  // the server's, as it ran (UTF-8 lines)
};
// `next` gives the estimates one by one (false when there are no more);
// `card` is the rate card's bytes, or none. A name already in the book
// refuses the whole load; so does a rate card there that is not the same.
PostgresBookLoad LoadPostgresBook(const std::string& conninfo, const std::function<bool(estimate::EstimateRecord&)>& next,
                              const std::optional<std::string>& card);

// Replacing everything in the book with a folder's estimates and rate card
// (a restore), all or nothing: every estimate of the book taken out, the
// folder's filed, and its rate card put over the book's (the book's card
// kept when the folder has none). No one else changes an estimate
// meanwhile; reading goes on. Only the book's owner (a member of
// PREFIX_owner, or a superuser) or a rate keeper may replace the book: for
// anyone else nothing is changed, and `error` says who may.
struct PostgresBookRestore {
  bool done = false;
  std::string where;               // the book, for messages ("office on db1:5432")
  int replaced = 0;                // the estimates that were in the book
  int restored = 0;                // the folder's, filed
  std::vector<std::string> gone;   // names in the book that the folder lacks (code page 437, in key order)
  bool cardThere = false;          // the book had a rate card
  bool cardChanged = false;        // the folder's card was put over it (or made)
  std::string error;               // not done: why (UTF-8)
  std::vector<std::string> warnings;  // the server's, as it ran (UTF-8 lines)
};
PostgresBookRestore RestorePostgresBook(const std::string& conninfo,
                                        const std::function<bool(estimate::EstimateRecord&)>& next,
                                        const std::optional<std::string>& card);

// Everything in the book as one moment saw it: each estimate in name order
// to `each` (which may stop the walk by giving false), and the rate card.
struct PostgresBookRead {
  bool done = false;
  int estimates = 0;
  std::optional<std::string> card;
  std::string error;  // not done: why (UTF-8)
  std::vector<std::string> warnings;  // the server's, as it ran (UTF-8 lines)
};
PostgresBookRead ReadPostgresBook(const std::string& conninfo,
                              const std::function<bool(const estimate::EstimateRecord&)>& each);

}  // namespace book
