// The server book's tables, its schema version and its roles: what init
// makes, upgrades, mends and grants.
//
// Init runs as one transaction under an advisory lock, so two inits at once
// take turns and a failed one leaves nothing behind. It makes the book
// whole whatever state it finds it in, and so mends whatever the check
// finds (check.cpp): the book's functions made again (book_objects.cpp),
// then every step of the schema, then the triggers, the owner and the
// rights; the version the book says is the last step's. Every step is
// written so that it can run again on a book that took it (IF NOT EXISTS),
// and init runs them all every time: a book whose table was dropped, or
// whose version row is gone, gets them back. Init then checks the book as
// the check does and gives up (nothing changed) unless nothing is left to
// find. The group roles are cluster-wide: they are made only where missing,
// and where the connecting role may not make roles, the statements an
// administrator runs are given instead.
#include <string>
#include <vector>

#include "book/postgres/book_objects_internal.h"
#include "book/postgres/schema_internal.h"
#include "book/postgres/statements_internal.h"
#include "book/postgres/session_internal.h"
#include "book/postgres/transaction_internal.h"
#include "book/postgres/postgres_book.h"

namespace book {
namespace {

using objects::Role;
using objects::RoleName;

// Everything the book has lives in its schema.
constexpr const char* kSchema =
    "CREATE SCHEMA IF NOT EXISTS cinquote; COMMENT ON SCHEMA cinquote IS 'The estimate book of Cinquote'";

// Schema 1: the tables. The record is the truth; the readable columns are
// made from it by the program (and only read by SQL users).
constexpr const char* kSchema1 = R"sql(
CREATE TABLE IF NOT EXISTS cinquote.book (
  only_row boolean PRIMARY KEY DEFAULT true CHECK (only_row),
  schema_version integer NOT NULL
);

CREATE TABLE IF NOT EXISTS cinquote.estimate (
  name bytea PRIMARY KEY,
  record bytea NOT NULL,
  version bigint NOT NULL DEFAULT cinquote.new_version(),
  project text NOT NULL DEFAULT '',
  client text NOT NULL DEFAULT '',
  contact text NOT NULL DEFAULT '',
  phone text NOT NULL DEFAULT '',
  estimator text NOT NULL DEFAULT '',
  estimate_date date,
  start_date date,
  completion_date date,
  personnel numeric,
  tape numeric,
  production numeric,
  duplication numeric,
  remote numeric,
  post_production numeric,
  misc numeric,
  total numeric,
  changed_by text NOT NULL DEFAULT session_user,
  changed_at timestamptz NOT NULL DEFAULT now(),
  CONSTRAINT record_is_4092_bytes CHECK (length(record) = 4092),
  CONSTRAINT name_is_the_records CHECK (name = substring(record FROM 6 FOR least(get_byte(record, 4), 80)))
);
COMMENT ON TABLE cinquote.estimate IS
  'One row per filed estimate: its exact 4092-byte record (the truth), and readable columns made from it';
COMMENT ON COLUMN cinquote.estimate.name IS 'The project name as code page 437 bytes: the key, in byte order';
COMMENT ON COLUMN cinquote.estimate.total IS 'The estimated total, as the printout shows it';

CREATE TABLE IF NOT EXISTS cinquote.deleted_estimate (
  name bytea PRIMARY KEY,
  deleted_by text NOT NULL,
  deleted_at timestamptz NOT NULL
);

CREATE TABLE IF NOT EXISTS cinquote.rate_card (
  only_row boolean PRIMARY KEY DEFAULT true CHECK (only_row),
  card bytea NOT NULL,
  version bigint NOT NULL DEFAULT cinquote.new_version(),
  rate_date date,
  changed_by text NOT NULL DEFAULT session_user,
  changed_at timestamptz NOT NULL DEFAULT now()
);
COMMENT ON TABLE cinquote.rate_card IS 'The rate card: the bytes of CQ-RATES.DAT';
)sql";

// Schema 2: the book owned by a role of its own, its functions made safe
// (both by init on every book), and the prefix of its roles said in the
// book.
constexpr const char* kSchema2 = R"sql(
ALTER TABLE cinquote.book ADD COLUMN IF NOT EXISTS roles text NOT NULL DEFAULT 'cinquote'
  CONSTRAINT roles_is_a_prefix CHECK (roles ~ '^[a-z][a-z0-9_]{0,39}$');
COMMENT ON COLUMN cinquote.book.roles IS
  'The prefix of the book''s roles: PREFIX_owner owns the book; PREFIX_viewer, PREFIX_producer and PREFIX_ratekeeper use it';
)sql";

// Each step takes the book from the version before it to `to`.
struct Step {
  int to;
  const char* sql;
};
constexpr Step kSteps[] = {{1, kSchema1}, {2, kSchema2}};
static_assert(kSteps[std::size(kSteps) - 1].to == kBookSchemaVersion);

const pg::Statement kMayMakeRoles{
    "cq_init_may_make_roles",
    "SELECT rolsuper OR rolcreaterole, rolsuper, quote_ident(current_user) FROM pg_roles WHERE rolname = current_user",
    ""};
const pg::Statement kActsAsOwner{"cq_init_acts_as_owner", "SELECT pg_has_role(current_user, $1::name, 'MEMBER')", "t"};
const pg::Statement kSetVersion{
    "cq_init_set_version",
    "INSERT INTO cinquote.book (schema_version, roles) VALUES ($1, $2)"
    " ON CONFLICT (only_row) DO UPDATE SET schema_version = EXCLUDED.schema_version, roles = EXCLUDED.roles",
    "it"};
// The roles that may read cinquote.book, for the message to one who may not
// (found in the catalog, since a role without the right to use the schema
// cannot look a name up in it).
const pg::Statement kBookReaders{
    "cq_book_readers",
    "SELECT coalesce(string_agg(DISTINCT pg_get_userbyid(a.grantee)::text, ', '), '')"
    " FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace, aclexplode(c.relacl) a"
    " WHERE n.nspname = 'cinquote' AND c.relname = 'book'"
    " AND a.privilege_type = 'SELECT' AND a.grantee <> 0 AND a.grantee <> c.relowner",
    ""};

constexpr Role kRolesInOrder[] = {Role::Owner, Role::Viewer, Role::Producer, Role::RateKeeper};

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return text;
}

std::string AllRoles(const std::string& prefix) {
  std::vector<std::string> names;
  for (Role role : kRolesInOrder) names.push_back(RoleName(prefix, role));
  return Joined(names);
}

class Init {
 public:
  Init(const std::string& conninfo, std::string roles) : session_(conninfo), asked_(std::move(roles)) {}

  PostgresBookInit Run() {
    if (std::string why = session_.Connect(); !why.empty())
      return Fail("The book's server " + session_.Where() + " cannot be reached: " + why + ".");
    // One init at a time, and all of it or nothing. Only pg_catalog is
    // searched, so that every name of the book is read as written; the
    // functions may name tables made after them.
    if (!Check(pg::Begin(session_, id_)) ||
        !Fixed("SELECT pg_advisory_xact_lock(73115020);"
               " SET LOCAL search_path = pg_catalog, pg_temp; SET LOCAL check_function_bodies = off"))
      return Rollback();
    objects::BookState state;
    pg::Answer failed;
    if (!objects::ReadBookState(session_, state, failed)) return Rollback(failed);
    const int64_t version = state.version.value_or(0);
    if (version > kBookSchemaVersion)
      return Rollback("The book " + session_.Where() + " was made by a newer Cinquote (schema " +
                      std::to_string(version) + "; this one knows schema " + std::to_string(kBookSchemaVersion) +
                      "); nothing was changed.");
    prefix_ = asked_.empty() ? state.roles : asked_;
    std::vector<std::string> before, tables;
    if (version == kBookSchemaVersion && !objects::FindFaults(session_, state.roles, before, tables, failed))
      return Rollback(failed);

    if (!MakeRoles()) return Rollback();
    if (!MakeObjects()) return Rollback();
    // The book is given to its roles once they are all there.
    const bool given = result_.statementsToRun.empty();
    if (given && !GiveToRoles()) return Rollback();
    pg::Answer set = session_.Run(kSetVersion, {pg::Int8Value(kBookSchemaVersion), pg::TextValue(prefix_)});
    if (!Check(set)) return Rollback();
    if (given) {
      std::vector<std::string> after;
      tables.clear();
      if (!objects::FindFaults(session_, prefix_, after, tables, failed)) return Rollback(failed);
      if (!after.empty())
        return Rollback("Init cannot make the book " + session_.Where() + " whole: " + after.front() +
                        "; nothing was changed.");
    }
    Say(state, version, before);
    return Commit();
  }

 private:
  PostgresBookInit Fail(std::string why) {
    result_.done = false;
    result_.said.clear();
    result_.statementsToRun.clear();
    result_.error = std::move(why);
    return result_;
  }

  PostgresBookInit Rollback(std::string why = "") {
    if (why.empty()) why = error_ + "; nothing was changed.";
    if (session_.Connected()) session_.RunFixed("ROLLBACK");
    return Fail(why);
  }

  // Commits; a COMMIT whose answer was lost is settled on a new connection.
  PostgresBookInit Commit() {
    pg::Answer committed = session_.Commit();
    if (Check(committed)) {
      result_.done = true;
      return result_;
    }
    if (committed.outcome != pg::Outcome::Cut) return Rollback();
    pg::Answer look;
    std::string why;
    const pg::Fate fate = pg::Settle(
        session_, id_, [this] { return session_.Connect(); }, pg::kFate, pg::FateValues(id_), look, why);
    if (fate == pg::Fate::Committed) {
      result_.done = true;
      return result_;
    }
    if (fate == pg::Fate::NotCommitted) return Fail(error_ + " as init was committed; nothing was changed.");
    return Fail(error_ + " as init was committed. Whether it was cannot be told yet (" +
                (look.Answered() ? std::string("the server is not the one it began on") : why) +
                "); init again makes sure.");
  }

  PostgresBookInit Rollback(const pg::Answer& failed) {
    Check(failed);
    return Rollback();
  }

  bool Check(const pg::Answer& answer) {
    result_.warnings.insert(result_.warnings.end(), answer.warnings.begin(), answer.warnings.end());
    if (answer.Answered()) return true;
    error_ = answer.outcome == pg::Outcome::Refused
                 ? "The server refused: " + answer.message
                 : "The book's server " + session_.Where() + " cannot be reached: " + answer.message;
    return false;
  }

  bool Fixed(const std::string& sql) { return Check(session_.RunFixed(sql.c_str())); }

  // A statement that makes or joins a role: run when the connecting role
  // may, else given to an administrator.
  bool RoleStatement(const std::string& sql) {
    if (mayMake_) return Fixed(sql);
    result_.statementsToRun.push_back(sql + ";");
    return true;
  }

  // Makes the roles that are missing, mends the owner's (it must not log
  // in) and the memberships, and makes the connecting role able to act as
  // the owner; where it may not, lists the statements.
  bool MakeRoles() {
    pg::Answer may = session_.Run(kMayMakeRoles, {});
    if (!Check(may)) return false;
    mayMake_ = may.Rows() == 1 && may.Bool(0, 0);
    const bool superuser = may.Rows() == 1 && may.Bool(0, 1);
    const std::string me = may.Rows() == 1 ? std::string(may.Bytes(0, 2)) : session_.User();
    std::vector<objects::RoleState> roles;
    pg::Answer failed;
    if (!objects::ReadRoles(session_, prefix_, roles, failed)) return Check(failed);
    std::vector<std::string> made;
    bool ownerThere = false;
    for (size_t i = 0; i < roles.size() && i < std::size(kRolesInOrder); ++i) {
      const std::string& name = roles[i].name;
      const std::string group = i >= 2 ? RoleName(prefix_, kRolesInOrder[i - 1]) : "";
      if (!roles[i].there) {
        if (!RoleStatement("CREATE ROLE " + name + " NOLOGIN" + (group.empty() ? "" : " IN ROLE " + group)))
          return false;
        if (mayMake_) made.push_back(name);
        ownerThere |= i == 0 && mayMake_;
        continue;
      }
      ownerThere |= i == 0;
      if (i == 0 && roles[i].canLogIn && !RoleStatement("ALTER ROLE " + name + " NOLOGIN")) return false;
      if (i == 0 && roles[i].superuser) {
        // Only a superuser may take a superuser's standing away.
        if (superuser && !Fixed("ALTER ROLE " + name + " NOSUPERUSER")) return false;
        if (!superuser) result_.statementsToRun.push_back("ALTER ROLE " + name + " NOSUPERUSER;");
      }
      if (!roles[i].member && !RoleStatement("GRANT " + group + " TO " + name)) return false;
    }
    // Whoever runs init acts as the book's owner (to give it the book's
    // objects), as a member of it unless a superuser.
    bool actsAsOwner = false;
    if (ownerThere) {
      pg::Answer acts = session_.Run(kActsAsOwner, {pg::TextValue(RoleName(prefix_, Role::Owner))});
      if (!Check(acts)) return false;
      actsAsOwner = acts.Bool(0, 0);
    }
    if (!actsAsOwner && !RoleStatement("GRANT " + RoleName(prefix_, Role::Owner) + " TO " + me)) return false;
    if (!made.empty()) result_.said.push_back("made the roles " + Joined(made));
    else if (result_.statementsToRun.empty()) result_.said.push_back("the roles " + AllRoles(prefix_) + " are there");
    if (!result_.statementsToRun.empty())
      result_.said.push_back(session_.User() + " may not make roles: have an administrator run the statements below, "
                             "then run init again to grant them the book");
    return true;
  }

  // The schema, the functions, every step, the triggers.
  bool MakeObjects() {
    if (!Fixed(kSchema)) return false;
    for (const objects::BookFunction& function : objects::kFunctions)
      if (!Fixed(objects::FunctionSql(function))) return false;
    for (const Step& step : kSteps)
      if (!Fixed(step.sql)) return false;
    for (const objects::BookTrigger& trigger : objects::kTriggers)
      if (!Fixed(std::string("DROP TRIGGER IF EXISTS ") + trigger.name + " ON " + trigger.table + "; " +
                 objects::TriggerSql(trigger)))
        return false;
    return true;
  }

  // Every object to the owner; every right anyone else holds taken away,
  // then the book's own granted.
  bool GiveToRoles() {
    const std::string owner = RoleName(prefix_, Role::Owner);
    if (!Fixed("ALTER SCHEMA cinquote OWNER TO " + owner)) return false;
    for (const objects::BookTable& table : objects::kTables)
      if (!Fixed(std::string("ALTER TABLE ") + table.name + " OWNER TO " + owner)) return false;
    for (const objects::BookFunction& function : objects::kFunctions)
      if (!Fixed(std::string("ALTER FUNCTION ") + function.name + " OWNER TO " + owner)) return false;
    std::vector<objects::Holder> holders;
    pg::Answer failed;
    if (!objects::FindHolders(session_, holders, failed)) return Check(failed);
    for (const objects::Holder& holder : holders)
      if (!Fixed("REVOKE ALL ON " + holder.kind + " " + holder.object + " FROM " + holder.grantee + " CASCADE"))
        return false;
    auto grant = [&](const char* kind, const char* object, const objects::Grant& g) {
      if (g.to == Role::Nobody || g.privileges == nullptr) return true;
      return Fixed(std::string("GRANT ") + g.privileges + " ON " + kind + " " + object + " TO " + RoleName(prefix_, g.to));
    };
    if (!grant("SCHEMA", "cinquote", objects::kSchemaGrant)) return false;
    for (const objects::BookTable& table : objects::kTables)
      for (const objects::Grant& g : table.grants)
        if (!grant("TABLE", table.name, g)) return false;
    for (const objects::BookFunction& function : objects::kFunctions)
      if (!grant("FUNCTION", function.name, {function.runBy, "EXECUTE"})) return false;
    return true;
  }

  void Say(const objects::BookState& state, int64_t version, const std::vector<std::string>& faults) {
    const std::string book = "the estimate book " + session_.Where();
    const std::string schema = "schema " + std::to_string(kBookSchemaVersion);
    std::vector<std::string> said;
    if (!state.schema)
      said.push_back("made " + book + ": " + schema);
    else if (!state.version)
      said.push_back("mended " + book + ", which said no schema version: " + schema);
    else if (version < kBookSchemaVersion)
      said.push_back("upgraded " + book + " from schema " + std::to_string(version) + " to " +
                     std::to_string(kBookSchemaVersion));
    else if (!faults.empty())
      said.push_back("mended " + book + ": " + schema + "; what was wrong:");
    else
      said.push_back(book + " is current: " + schema);
    if (state.version == kBookSchemaVersion)
      for (const std::string& fault : faults) said.push_back("  " + fault);
    if (state.schema && state.roles != prefix_)
      said.push_back("gave the book to the roles " + AllRoles(prefix_) + "; " + AllRoles(state.roles) +
                     " hold nothing on it now");
    said.insert(said.end(), result_.said.begin(), result_.said.end());
    result_.said = std::move(said);
  }

  pg::Session session_;
  pg::TransactionId id_;
  std::string asked_;   // --roles, or "" for the book's own
  std::string prefix_;  // the roles' prefix the book gets
  bool mayMake_ = false;
  PostgresBookInit result_;
  std::string error_;
};

}  // namespace

std::string CheckRolePrefix(std::string_view prefix) {
  if (prefix.empty() || prefix.size() > 40) return "a prefix of roles has 1 to 40 characters";
  if (prefix[0] < 'a' || prefix[0] > 'z') return "a prefix of roles begins with a lower-case letter";
  for (char c : prefix)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return "a prefix of roles has only lower-case letters, digits and _";
  // The server keeps names that begin with pg_ for its own roles.
  if (prefix == "pg" || prefix.substr(0, 3) == "pg_") return "the server keeps roles beginning with pg_ for itself";
  return "";
}

PostgresBookInit InitPostgresBook(const std::string& conninfo, const std::string& rolePrefix) {
  if (std::string why = CheckRolePrefix(rolePrefix.empty() ? kDefaultRolePrefix : rolePrefix); !why.empty()) {
    PostgresBookInit refused;
    refused.error = "--roles: " + why + "; nothing was changed.";
    return refused;
  }
  return Init(conninfo, rolePrefix).Run();
}

std::string BookSchemaProblem(pg::Session& session) {
  if (std::string why = session.Connect(); !why.empty()) return why + ".";
  pg::Answer schema = session.Run(statements::kSchemaVersion, {});
  if (schema.outcome == pg::Outcome::Refused && (schema.sqlstate == "42P01" || schema.sqlstate == "3F000"))
    return "it is not an estimate book ('cinquote --book=... init' makes it one).";
  if (schema.outcome == pg::Outcome::Refused && schema.sqlstate == "42501") {
    pg::Answer readers = session.Run(kBookReaders, {});
    const std::string viewer = readers.Answered() && readers.Rows() == 1 && !readers.Bytes(0, 0).empty()
                                   ? std::string(readers.Bytes(0, 0))
                                   : RoleName(kDefaultRolePrefix, Role::Viewer);
    return session.User() + " may not read it (a role such as " + viewer + " is needed).";
  }
  if (!schema.Answered()) return schema.message + ".";
  if (schema.Rows() != 1) return "it says no schema version ('cinquote --book=... init' mends it).";
  const int64_t version = schema.Int8(0, 0);
  if (version > kBookSchemaVersion)
    return "it was made by a newer Cinquote (schema " + std::to_string(version) + "; this one reads schema " +
           std::to_string(kBookSchemaVersion) + ").";
  if (version < kBookSchemaVersion) return "it was made by an older Cinquote ('cinquote --book=... init' upgrades it).";
  return "";
}

}  // namespace book
