// Inside the server book: what a book is made of besides its rows, in one
// place: its roles, its tables, its functions and triggers, and who may do
// what with each. Init makes a book so (schema.cpp), and the check finds
// where a book is not so (check.cpp), both from the tables of
// book_objects.cpp: what init makes is what the check looks for.
//
// The book belongs to a role of its own, PREFIX_owner, that cannot log in:
// it owns the schema, every table and every function, so that a function
// that runs as its owner (SECURITY DEFINER) runs with the book's rights
// alone, never a superuser's. Beside it PREFIX_viewer reads,
// PREFIX_producer (a member of the viewer) also files, revises and deletes,
// and PREFIX_ratekeeper (a member of the producer) also changes the rate
// card. PREFIX is "cinquote" unless init was given another, so that two
// books on one server can have people of their own; the book says its
// prefix in cinquote.book.
//
// Every function of the book is made one way (FunctionSql):
//   - owned by the book's owner;
//   - SET search_path = pg_catalog, pg_temp: no name it uses can be taken
//     over by a schema, table or function someone else made (the temporary
//     schema last, where it can shadow nothing);
//   - EXECUTE taken from PUBLIC and given only to the role its row names (a
//     trigger function to nobody: a trigger fires without it, and without
//     it nobody can put the function on a table of their own);
//   - a SECURITY DEFINER trigger function begins by refusing to run unless
//     it fires from the one table of the book it was made for, so that even
//     someone who may execute it cannot make it write for another table.
// A new function is a row of kFunctionRows (book_objects.cpp); a new table
// a row of kTableRows with its grants, and a step of the schema that makes
// it; a new trigger a row of kTriggerRows. Init then makes each, and the
// check looks for each.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "book/postgres/session_internal.h"

namespace book::objects {

enum class Role : uint8_t { Owner, Viewer, Producer, RateKeeper, Nobody };

// The name of a role of the book whose roles have this prefix
// ("cinquote_producer"). A prefix CheckRolePrefix passed is lower-case
// letters, digits and _, and every name ends in a suffix, so that no name
// is a keyword and none needs quoting in SQL.
std::string RoleName(std::string_view prefix, Role role);

// A grant of the book: `privileges` ("INSERT, UPDATE, DELETE") on an object.
struct Grant {
  Role to = Role::Nobody;
  const char* privileges = nullptr;
};

struct BookTable {
  const char* name;  // "cinquote.estimate"
  Grant grants[2];
};

struct BookFunction {
  const char* name;        // with its arguments as the server names them: "cinquote.new_version()"
  const char* returns;     // "bigint", "trigger"
  const char* language;    // "sql" or "plpgsql"
  const char* volatility;  // "VOLATILE", "STABLE"
  bool definer;            // SECURITY DEFINER: runs with the owner's rights
  // A SECURITY DEFINER trigger function: the one table it may fire from.
  const char* firesFrom;
  Role runBy;  // who may call it (Nobody: a trigger function)
  // sql: the query; plpgsql: the statements between BEGIN and END.
  const char* body;
};

struct BookTrigger {
  const char* name;
  const char* table;
  const char* when;      // "BEFORE INSERT OR UPDATE"
  const char* function;  // "cinquote.stamp()"
};

// The book's (book_objects.cpp), and what the viewer may do with its schema.
extern const std::span<const BookTable> kTables;
extern const std::span<const BookFunction> kFunctions;
extern const std::span<const BookTrigger> kTriggers;
extern const Grant kSchemaGrant;

// The function as init makes it (CREATE OR REPLACE FUNCTION ...), and the
// source the server keeps of it (pg_proc.prosrc), which the check compares.
std::string FunctionSql(const BookFunction& function);
std::string FunctionSource(const BookFunction& function);
// The trigger as the server describes it (pg_get_triggerdef with only
// pg_catalog on the search path), which is also how init makes it.
std::string TriggerSql(const BookTrigger& trigger);

// What the server says of a book before anything is read from it: whether
// the schema and the table cinquote.book are there, the schema version it
// says (none: no table, or no row), and the prefix of its roles (recorded,
// else that of the schema's owner when it is a book's owner, else
// "cinquote").
struct BookState {
  bool schema = false;
  bool bookTable = false;
  std::optional<int64_t> version;
  std::string roles;
  bool rolesRecorded = false;
};
// Reads it; a failure is the answer that failed.
bool ReadBookState(pg::Session& session, BookState& state, pg::Answer& failure);

// Each of the four roles of a prefix, owner, viewer, producer and rate
// keeper in that order, as the server has it.
struct RoleState {
  std::string name;
  bool there = false;
  bool canLogIn = false;
  bool superuser = false;
  bool member = true;  // of the role before it, as the producer is of the viewer (true: nothing to be)
};
bool ReadRoles(pg::Session& session, std::string_view prefix, std::vector<RoleState>& roles, pg::Answer& failure);

// Everything in the book that is not as init makes it for roles of
// `prefix`, each a phrase in UTF-8 ("the trigger note_deletion on
// cinquote.estimate is missing"); `tables` gets the book's tables that are
// there. Run with only pg_catalog on the search path (SET LOCAL in a
// transaction), so that names come back qualified whatever the role's
// settings. False when a statement failed (`failure`).
bool FindFaults(pg::Session& session, std::string_view prefix, std::vector<std::string>& faults,
                std::vector<std::string>& tables, pg::Answer& failure);

// Who holds a right on an object of the book other than its owner: one row
// each, as init takes them away before it grants the book's own.
struct Holder {
  std::string kind;     // "SCHEMA", "TABLE", "FUNCTION"
  std::string object;   // "cinquote.estimate", "cinquote.new_version()"
  std::string grantee;  // quoted for SQL, or PUBLIC
};
bool FindHolders(pg::Session& session, std::vector<Holder>& holders, pg::Answer& failure);

}  // namespace book::objects
