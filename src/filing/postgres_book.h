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
// Who may do what is the server's: the group roles cinquote_viewer (read),
// cinquote_producer (also file, revise, delete) and cinquote_ratekeeper
// (also change the rate card); an administrator gives a person one of them.
//
// The connection string is whatever libpq takes; a password never appears in
// anything the book says.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "estimate/record.h"
#include "filing/book.h"

namespace filing {

// The schema this program reads and writes.
constexpr int kBookSchemaVersion = 1;

constexpr const char* kViewerRole = "cinquote_viewer";
constexpr const char* kProducerRole = "cinquote_producer";
constexpr const char* kRateKeeperRole = "cinquote_ratekeeper";

// "" when libpq takes `conninfo` as a connection string, else why not in
// words that repeat none of it.
std::string CheckBookAddress(const std::string& conninfo);

// The book at `conninfo`. It connects when first used (OpenForScreens or
// any call), and again whenever its connection was lost. A statement whose
// answer has not come within `answerTimeout` is given up and its connection
// dropped (a change then settled as when the connection is cut).
std::unique_ptr<Book> NewPostgresBook(const std::string& conninfo,
                                      std::chrono::milliseconds answerTimeout = std::chrono::seconds(20));

// What `init` did: the book made, upgraded or found current, and the roles.
struct PostgresBookInit {
  bool done = false;
  std::vector<std::string> said;        // UTF-8 lines for the operator
  std::string error;                    // not done: why (UTF-8, one line)
  // The connecting role may not make the group roles: the statements an
  // administrator runs (then init again, which grants them the book).
  std::vector<std::string> statementsToRun;
};
PostgresBookInit InitPostgresBook(const std::string& conninfo);

// Loading a folder's estimates and rate card into the book, all or nothing.
struct PostgresBookLoad {
  enum class State { Loaded, NamesTaken, CardTaken, Failed };
  State state = State::Failed;
  int loaded = 0;
  std::vector<std::string> taken;  // NamesTaken: the names already in the book (code page 437)
  std::string error;               // Failed: why (UTF-8)
};
// `next` gives the estimates one by one (false when there are no more);
// `card` is the rate card's bytes, or none. A name already in the book
// refuses the whole load; so does a rate card there that is not the same.
PostgresBookLoad LoadPostgresBook(const std::string& conninfo, const std::function<bool(estimate::EstimateRecord&)>& next,
                              const std::optional<std::string>& card);

// Everything in the book as one moment saw it: each estimate in name order
// to `each` (which may stop the walk by giving false), and the rate card.
struct PostgresBookRead {
  bool done = false;
  int estimates = 0;
  std::optional<std::string> card;
  std::string error;  // not done: why (UTF-8)
};
PostgresBookRead ReadPostgresBook(const std::string& conninfo,
                              const std::function<bool(const estimate::EstimateRecord&)>& each);

}  // namespace filing
