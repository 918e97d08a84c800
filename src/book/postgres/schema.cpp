// The server book's tables, its schema version and its roles: what init
// makes, upgrades and grants.
//
// Init runs as one transaction under an advisory lock, so two inits at once
// take turns and a failed one leaves nothing behind. The schema is made by
// steps, each taking the book from one version to the next and saying so in
// cinquote.book; a book already current takes none, so init again is
// harmless. The group roles are cluster-wide: they are made only where
// missing, and where the connecting role may not make roles, the statements
// an administrator runs are given instead.
#include <string>
#include <vector>

#include "book/postgres/schema_internal.h"
#include "book/postgres/statements_internal.h"
#include "book/postgres/session_internal.h"
#include "book/postgres/transaction_internal.h"
#include "book/postgres/postgres_book.h"

namespace book {
namespace {

// Schema 1. The record is the truth; the readable columns are made from it
// by the program (and only read by SQL users). The triggers keep, for every
// change by anyone: a new version when a change gives none (psql), who and
// when; and the name and deleter of every deleted estimate, so that a
// revision of it can say who took it away.
constexpr const char* kSchema1 = R"sql(
CREATE SCHEMA IF NOT EXISTS cinquote;
COMMENT ON SCHEMA cinquote IS 'The estimate book of Cinquote';

CREATE TABLE cinquote.book (
  only_row boolean PRIMARY KEY DEFAULT true CHECK (only_row),
  schema_version integer NOT NULL
);

CREATE FUNCTION cinquote.new_version() RETURNS bigint LANGUAGE sql VOLATILE
  AS $$ SELECT 1 + floor(random() * 9.2e18)::bigint $$;

CREATE TABLE cinquote.estimate (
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

CREATE TABLE cinquote.deleted_estimate (
  name bytea PRIMARY KEY,
  deleted_by text NOT NULL,
  deleted_at timestamptz NOT NULL
);

CREATE TABLE cinquote.rate_card (
  only_row boolean PRIMARY KEY DEFAULT true CHECK (only_row),
  card bytea NOT NULL,
  version bigint NOT NULL DEFAULT cinquote.new_version(),
  rate_date date,
  changed_by text NOT NULL DEFAULT session_user,
  changed_at timestamptz NOT NULL DEFAULT now()
);
COMMENT ON TABLE cinquote.rate_card IS 'The rate card: the bytes of CQ-RATES.DAT';

CREATE FUNCTION cinquote.stamp() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP = 'UPDATE' AND NEW.version = OLD.version THEN
    NEW.version := cinquote.new_version();
  END IF;
  NEW.changed_by := session_user;
  NEW.changed_at := now();
  RETURN NEW;
END $$;
CREATE TRIGGER stamp BEFORE INSERT OR UPDATE ON cinquote.estimate
  FOR EACH ROW EXECUTE FUNCTION cinquote.stamp();
CREATE TRIGGER stamp BEFORE INSERT OR UPDATE ON cinquote.rate_card
  FOR EACH ROW EXECUTE FUNCTION cinquote.stamp();

CREATE FUNCTION cinquote.note_deletion() RETURNS trigger LANGUAGE plpgsql
  SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF TG_OP = 'DELETE' THEN
    INSERT INTO cinquote.deleted_estimate (name, deleted_by, deleted_at) VALUES (OLD.name, session_user, now())
      ON CONFLICT (name) DO UPDATE SET deleted_by = EXCLUDED.deleted_by, deleted_at = EXCLUDED.deleted_at;
    RETURN OLD;
  END IF;
  DELETE FROM cinquote.deleted_estimate WHERE name = NEW.name;
  RETURN NEW;
END $$;
CREATE TRIGGER note_deletion AFTER INSERT OR DELETE ON cinquote.estimate
  FOR EACH ROW EXECUTE FUNCTION cinquote.note_deletion();

INSERT INTO cinquote.book (schema_version) VALUES (1);
)sql";

// Each step takes the book from the version before it to `to`.
struct Step {
  int to;
  const char* sql;
};
constexpr Step kSteps[] = {{1, kSchema1}};
static_assert(kSteps[std::size(kSteps) - 1].to == kBookSchemaVersion);

// What each role may do, granted on the book's tables (by their owner).
constexpr const char* kGrants = R"sql(
GRANT USAGE ON SCHEMA cinquote TO cinquote_viewer;
GRANT SELECT ON cinquote.book, cinquote.estimate, cinquote.deleted_estimate, cinquote.rate_card TO cinquote_viewer;
GRANT INSERT, UPDATE, DELETE ON cinquote.estimate TO cinquote_producer;
GRANT INSERT, UPDATE ON cinquote.rate_card TO cinquote_ratekeeper;
)sql";

struct Role {
  const char* name;
  const char* create;  // made as a member of the role before it
  const char* joins;   // the membership, for a role that is there without it
  const char* group;
};
const Role kRoles[] = {
    {kViewerRole, "CREATE ROLE cinquote_viewer NOLOGIN", nullptr, nullptr},
    {kProducerRole, "CREATE ROLE cinquote_producer NOLOGIN IN ROLE cinquote_viewer",
     "GRANT cinquote_viewer TO cinquote_producer", kViewerRole},
    {kRateKeeperRole, "CREATE ROLE cinquote_ratekeeper NOLOGIN IN ROLE cinquote_producer",
     "GRANT cinquote_producer TO cinquote_ratekeeper", kProducerRole},
};

const pg::Statement kHasBook{"cq_init_has_book", "SELECT to_regclass('cinquote.book') IS NOT NULL", ""};
const pg::Statement kRoleThere{"cq_init_role_there", "SELECT count(*) FROM pg_roles WHERE rolname = $1", "t"};
const pg::Statement kMayMakeRoles{
    "cq_init_may_make_roles", "SELECT rolsuper OR rolcreaterole FROM pg_roles WHERE rolname = current_user", ""};
const pg::Statement kIsMember{"cq_init_is_member", "SELECT pg_has_role($1::name, $2::name, 'MEMBER')", "tt"};

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

class Init {
 public:
  explicit Init(const std::string& conninfo) : session_(conninfo) {}

  PostgresBookInit Run() {
    if (std::string why = session_.Connect(); !why.empty())
      return Fail("The book's server " + session_.Where() + " cannot be reached: " + why + ".");
    // One init at a time, and all of it or nothing.
    if (!Check(pg::Begin(session_, id_)) || !Fixed("SELECT pg_advisory_xact_lock(73115020)")) return Rollback();
    int64_t version = 0;
    if (!BookVersion(version)) return Rollback();
    if (version > kBookSchemaVersion)
      return Rollback("The book " + session_.Where() + " was made by a newer Cinquote (schema " +
                      std::to_string(version) + "; this one knows schema " + std::to_string(kBookSchemaVersion) +
                      "); nothing was changed.");
    for (const Step& step : kSteps)
      if (step.to > version && !Fixed(step.sql)) return Rollback();
    if (version == 0)
      result_.said.push_back("made the estimate book " + session_.Where() + ": schema " +
                             std::to_string(kBookSchemaVersion));
    else if (version < kBookSchemaVersion)
      result_.said.push_back("upgraded the estimate book " + session_.Where() + " from schema " +
                             std::to_string(version) + " to " + std::to_string(kBookSchemaVersion));
    else
      result_.said.push_back("the estimate book " + session_.Where() + " is current: schema " +
                             std::to_string(kBookSchemaVersion));
    if (!MakeRoles()) return Rollback();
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

  bool Check(const pg::Answer& answer) {
    result_.warnings.insert(result_.warnings.end(), answer.warnings.begin(), answer.warnings.end());
    if (answer.Answered()) return true;
    error_ = answer.outcome == pg::Outcome::Refused
                 ? "The server refused: " + answer.message
                 : "The book's server " + session_.Where() + " cannot be reached: " + answer.message;
    return false;
  }

  bool Fixed(const char* sql) { return Check(session_.RunFixed(sql)); }

  bool BookVersion(int64_t& version) {
    pg::Answer has = session_.Run(kHasBook, {});
    if (!Check(has)) return false;
    if (!has.Bool(0, 0)) return true;
    pg::Answer said = session_.Run(statements::kSchemaVersion, {});
    if (!Check(said)) return false;
    version = said.Rows() == 1 ? said.Int8(0, 0) : 0;
    return true;
  }

  bool RoleThere(const char* name, bool& there) {
    pg::Answer answer = session_.Run(kRoleThere, {pg::TextValue(name)});
    if (!Check(answer)) return false;
    there = answer.Int8(0, 0) > 0;
    return true;
  }

  // Makes the roles that are missing, and their memberships, when the
  // connecting role may; else lists the statements. Then grants each role
  // that is there what it may do.
  bool MakeRoles() {
    pg::Answer may = session_.Run(kMayMakeRoles, {});
    if (!Check(may)) return false;
    const bool mayMake = may.Rows() == 1 && may.Bool(0, 0);
    std::vector<std::string> made, wanting;
    std::vector<bool> there(std::size(kRoles));
    for (size_t i = 0; i < std::size(kRoles); ++i) {
      const Role& role = kRoles[i];
      bool found = false;
      if (!RoleThere(role.name, found)) return false;
      if (!found && mayMake) {
        if (!Fixed(role.create)) return false;
        made.push_back(role.name);
        found = true;
      } else if (!found) {
        result_.statementsToRun.push_back(std::string(role.create) + ";");
        wanting.push_back(role.name);
      } else if (role.joins != nullptr && there[i - 1]) {
        pg::Answer member = session_.Run(kIsMember, {pg::TextValue(role.name), pg::TextValue(role.group)});
        if (!Check(member)) return false;
        if (!member.Bool(0, 0)) {
          if (mayMake) {
            if (!Fixed(role.joins)) return false;
          } else {
            result_.statementsToRun.push_back(std::string(role.joins) + ";");
          }
        }
      }
      there[i] = found;
    }
    if (!made.empty()) result_.said.push_back("made the roles " + Joined(made));
    if (made.empty() && wanting.empty()) result_.said.push_back("the roles cinquote_viewer, cinquote_producer and cinquote_ratekeeper are there");
    if (!result_.statementsToRun.empty())
      result_.said.push_back(session_.User() + " may not make roles: have an administrator run the statements below, "
                             "then run init again to grant them the book");
    if (there[0] && there[1] && there[2]) return Fixed(kGrants);
    return true;
  }

  pg::Session session_;
  pg::TransactionId id_;
  PostgresBookInit result_;
  std::string error_;
};

}  // namespace

PostgresBookInit InitPostgresBook(const std::string& conninfo) { return Init(conninfo).Run(); }

std::string BookSchemaProblem(pg::Session& session) {
  if (std::string why = session.Connect(); !why.empty()) return why + ".";
  pg::Answer schema = session.Run(statements::kSchemaVersion, {});
  if (schema.outcome == pg::Outcome::Refused && (schema.sqlstate == "42P01" || schema.sqlstate == "3F000"))
    return "it is not an estimate book ('cinquote --book=... init' makes it one).";
  if (schema.outcome == pg::Outcome::Refused && schema.sqlstate == "42501")
    return session.User() + " may not read it (a role such as " + kViewerRole + " is needed).";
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
