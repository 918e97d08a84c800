// Inside the server book: its roles, tables, functions, triggers and grants
// (book_objects_internal.h), and what the server says of each.
#include "book/postgres/book_objects_internal.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "book/postgres/postgres_book.h"

namespace book::objects {

// The book's tables, and what each role may do with them (the owner may do
// anything). Their columns are the schema steps' (schema.cpp).
constexpr BookTable kTableRows[] = {
    {"cinquote.book", {{Role::Viewer, "SELECT"}, {}}},
    {"cinquote.estimate", {{Role::Viewer, "SELECT"}, {Role::Producer, "INSERT, UPDATE, DELETE"}}},
    {"cinquote.deleted_estimate", {{Role::Viewer, "SELECT"}, {}}},
    {"cinquote.rate_card", {{Role::Viewer, "SELECT"}, {Role::RateKeeper, "INSERT, UPDATE"}}},
};

const Grant kSchemaGrant{Role::Viewer, "USAGE"};

// The triggers keep, for every change by anyone: a new version when a
// change gives none (psql), who and when; and the name and deleter of every
// deleted estimate, so that a revision of it can say who took it away. The
// deletions are written as the book's owner (nobody else may write them),
// and only from the book's own table of estimates.
constexpr BookFunction kFunctionRows[] = {
    // A new version (a change's token): at random, so that a version read
    // never comes round again.
    {"cinquote.new_version()", "bigint", "sql", "VOLATILE", false, nullptr, Role::Producer,
     "SELECT 1 + floor(random() * 9.2e18)::bigint"},
    {"cinquote.stamp()", "trigger", "plpgsql", "VOLATILE", false, nullptr, Role::Nobody,
     "  IF TG_OP = 'UPDATE' AND NEW.version = OLD.version THEN\n"
     "    NEW.version := cinquote.new_version();\n"
     "  END IF;\n"
     "  NEW.changed_by := session_user;\n"
     "  NEW.changed_at := now();\n"
     "  RETURN NEW;\n"},
    {"cinquote.note_deletion()", "trigger", "plpgsql", "VOLATILE", true, "cinquote.estimate", Role::Nobody,
     "  IF TG_OP = 'DELETE' THEN\n"
     "    INSERT INTO cinquote.deleted_estimate (name, deleted_by, deleted_at) VALUES (OLD.name, session_user, now())\n"
     "      ON CONFLICT (name) DO UPDATE SET deleted_by = EXCLUDED.deleted_by, deleted_at = EXCLUDED.deleted_at;\n"
     "    RETURN OLD;\n"
     "  END IF;\n"
     "  DELETE FROM cinquote.deleted_estimate WHERE name = NEW.name;\n"
     "  RETURN NEW;\n"},
};

constexpr BookTrigger kTriggerRows[] = {
    {"stamp", "cinquote.estimate", "BEFORE INSERT OR UPDATE", "cinquote.stamp()"},
    {"stamp", "cinquote.rate_card", "BEFORE INSERT OR UPDATE", "cinquote.stamp()"},
    {"note_deletion", "cinquote.estimate", "AFTER INSERT OR DELETE", "cinquote.note_deletion()"},
};

// A function that runs as the owner and fires as a trigger names the one
// table it may fire from.
static_assert(std::ranges::all_of(kFunctionRows, [](const BookFunction& f) {
  return !f.definer || std::string_view(f.returns) != "trigger" || f.firesFrom != nullptr;
}));

const std::span<const BookTable> kTables{kTableRows};
const std::span<const BookFunction> kFunctions{kFunctionRows};
const std::span<const BookTrigger> kTriggers{kTriggerRows};

namespace {

// The search path every function of the book runs with, as SET gives it
// and as the server keeps it (pg_proc.proconfig).
constexpr const char* kSearchPath = "pg_catalog, pg_temp";

std::string Words(const std::set<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : ", ") + word;
  return text;
}

std::set<std::string> Privileges(const char* list) {
  std::set<std::string> privileges;
  std::string_view rest = list;
  while (!rest.empty()) {
    const size_t comma = rest.find(", ");
    privileges.emplace(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
  }
  return privileges;
}

// What the server holds of each object in the schema cinquote (the schema
// itself, its tables, its functions): its owner, and each right someone
// other than the owner holds (none: one row with no grantee). An ACL the
// server leaves empty holds its defaults (EXECUTE for PUBLIC on a
// function), which acldefault spells out.
const pg::Statement kAcl{
    "cq_book_acl",
    "WITH o AS ("
    " SELECT 'SCHEMA' AS kind, n.nspname::text AS object, n.nspowner AS owner,"
    "  coalesce(n.nspacl, acldefault('n', n.nspowner)) AS acl"
    "  FROM pg_namespace n WHERE n.nspname = 'cinquote'"
    " UNION ALL"
    " SELECT 'TABLE', format('%I.%I', n.nspname, c.relname), c.relowner, coalesce(c.relacl, acldefault('r', c.relowner))"
    "  FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
    "  WHERE n.nspname = 'cinquote' AND c.relkind IN ('r', 'p')"
    " UNION ALL"
    " SELECT 'FUNCTION', format('%I.%I(%s)', n.nspname, p.proname, pg_get_function_identity_arguments(p.oid)),"
    "  p.proowner, coalesce(p.proacl, acldefault('f', p.proowner))"
    "  FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname = 'cinquote')"
    " SELECT o.kind, o.object, pg_get_userbyid(o.owner)::text,"
    "  CASE WHEN a.grantee = 0 THEN 'PUBLIC' ELSE pg_get_userbyid(a.grantee)::text END,"
    "  CASE WHEN a.grantee = 0 THEN 'PUBLIC' ELSE quote_ident(pg_get_userbyid(a.grantee)) END,"
    "  a.privilege_type"
    " FROM o LEFT JOIN LATERAL (SELECT * FROM aclexplode(o.acl) x WHERE x.grantee <> o.owner) a ON true"
    " ORDER BY 1, 2, 4, 6",
    ""};

// Each of the four roles of a prefix ($1 owner, $2 viewer, $3 producer, $4
// rate keeper): whether it is there, whether it can log in or is a
// superuser, and whether it is a member of the role before it as it must be
// (true where there is nothing to be a member of).
const pg::Statement kRoles{
    "cq_book_roles",
    "SELECT n.name, r.oid IS NOT NULL, coalesce(r.rolcanlogin, false), coalesce(r.rolsuper, false),"
    " CASE WHEN r.oid IS NULL OR g.oid IS NULL THEN true ELSE pg_has_role(r.oid, g.oid, 'MEMBER') END"
    " FROM (VALUES (1, $1::text, NULL::text), (2, $2, NULL), (3, $3, $2), (4, $4, $3)) AS n(i, name, of)"
    " LEFT JOIN pg_roles r ON r.rolname = n.name LEFT JOIN pg_roles g ON g.rolname = n.of ORDER BY n.i",
    "tttt"};

const pg::Statement kFunctionsHeld{
    "cq_book_functions",
    "SELECT format('%I.%I(%s)', n.nspname, p.proname, pg_get_function_identity_arguments(p.oid)), p.prosecdef,"
    " coalesce(array_to_string(p.proconfig, ' '), ''), p.prosrc, l.lanname::text, format_type(p.prorettype, NULL),"
    " CASE p.provolatile WHEN 'i' THEN 'IMMUTABLE' WHEN 's' THEN 'STABLE' ELSE 'VOLATILE' END"
    " FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace JOIN pg_language l ON l.oid = p.prolang"
    " WHERE n.nspname = 'cinquote'",
    ""};

const pg::Statement kTriggersHeld{
    "cq_book_triggers",
    "SELECT format('%I.%I', n.nspname, c.relname), t.tgname::text, pg_get_triggerdef(t.oid), t.tgenabled::text"
    " FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid JOIN pg_namespace n ON n.oid = c.relnamespace"
    " WHERE n.nspname = 'cinquote' AND NOT t.tgisinternal",
    ""};

// Looked up in the catalog, where a role without the right to use the
// schema sees it too.
const pg::Statement kBookState{
    "cq_book_state",
    "SELECT n.oid IS NOT NULL,"
    " EXISTS (SELECT FROM pg_class c WHERE c.relnamespace = n.oid AND c.relname = 'book' AND c.relkind = 'r'),"
    " coalesce(pg_get_userbyid(n.nspowner)::text, '')"
    " FROM (VALUES (1)) AS one(x) LEFT JOIN pg_namespace n ON n.nspname = 'cinquote'",
    ""};
// The row of cinquote.book; a book of schema 1 has no column roles, which
// to_jsonb then leaves out.
const pg::Statement kBookRow{"cq_book_row",
                             "SELECT schema_version::int8, to_jsonb(b) ->> 'roles' FROM cinquote.book b", ""};

struct AclRow {
  std::string kind, object, owner, grantee, quoted, privilege;  // grantee "" when no one holds a right
};

bool ReadAcl(pg::Session& session, std::vector<AclRow>& rows, pg::Answer& failure) {
  pg::Answer answer = session.Run(kAcl, {});
  if (!answer.Answered()) {
    failure = std::move(answer);
    return false;
  }
  for (int r = 0; r < answer.Rows(); ++r) {
    AclRow row;
    for (auto [column, field] : {std::pair{0, &row.kind}, {1, &row.object}, {2, &row.owner}, {3, &row.grantee},
                                 {4, &row.quoted}, {5, &row.privilege}})
      *field = std::string(answer.Bytes(r, column));
    rows.push_back(std::move(row));
  }
  return true;
}

// The book's objects by kind and name, as the check and init's taking of
// rights go over them.
std::set<std::pair<std::string, std::string>> BookObjects() {
  std::set<std::pair<std::string, std::string>> objects = {{"SCHEMA", "cinquote"}};
  for (const BookTable& table : kTables) objects.emplace("TABLE", table.name);
  for (const BookFunction& function : kFunctions) objects.emplace("FUNCTION", function.name);
  return objects;
}

std::string Named(const std::string& kind, const std::string& object) {
  return "the " + std::string(kind == "SCHEMA" ? "schema " : kind == "TABLE" ? "table " : "function ") + object;
}

// Who should hold what on each object, by role name.
using Rights = std::map<std::pair<std::string, std::string>, std::map<std::string, std::set<std::string>>>;

Rights RightsOfTheBook(std::string_view prefix) {
  Rights rights;
  auto add = [&](const char* kind, const char* object, const Grant& grant) {
    if (grant.to == Role::Nobody || grant.privileges == nullptr) return;
    for (const std::string& privilege : Privileges(grant.privileges))
      rights[{kind, object}][RoleName(prefix, grant.to)].insert(privilege);
  };
  add("SCHEMA", "cinquote", kSchemaGrant);
  for (const BookTable& table : kTables)
    for (const Grant& grant : table.grants) add("TABLE", table.name, grant);
  for (const BookFunction& function : kFunctions) add("FUNCTION", function.name, {function.runBy, "EXECUTE"});
  return rights;
}

void RoleFaults(const std::vector<RoleState>& roles, std::vector<std::string>& faults) {
  static const char* const kOf[] = {"", "", "viewer", "producer"};
  for (size_t r = 0; r < roles.size(); ++r) {
    const RoleState& role = roles[r];
    if (!role.there) {
      faults.push_back("the role " + role.name + " is missing");
      continue;
    }
    if (r == 0 && role.canLogIn) faults.push_back("the role " + role.name + ", which owns the book, can log in");
    if (r == 0 && role.superuser) faults.push_back("the role " + role.name + ", which owns the book, is a superuser");
    if (!role.member) faults.push_back("the role " + role.name + " is not a member of the book's " + kOf[r] + " role");
  }
}

void FunctionFaults(const pg::Answer& held, std::vector<std::string>& faults) {
  for (const BookFunction& function : kFunctions) {
    const std::string named = Named("FUNCTION", function.name);
    int row = -1;
    for (int r = 0; r < held.Rows(); ++r)
      if (held.Bytes(r, 0) == function.name) row = r;
    if (row < 0) {
      faults.push_back(named + " is missing");
      continue;
    }
    if (held.Bytes(row, 3) != FunctionSource(function) || held.Bytes(row, 4) != function.language ||
        held.Bytes(row, 5) != function.returns || held.Bytes(row, 6) != function.volatility)
      faults.push_back(named + " is not the one init makes");
    if (held.Bool(row, 1) != function.definer)
      faults.push_back(named + (function.definer ? " runs as its caller, not as the book's owner (SECURITY DEFINER)"
                                                 : " runs as its owner (SECURITY DEFINER), which init does not make it"));
    if (held.Bytes(row, 2) != std::string("search_path=") + kSearchPath)
      faults.push_back(named + " does not run with the search path " + kSearchPath);
  }
}

void TriggerFaults(const pg::Answer& held, std::vector<std::string>& faults) {
  for (const BookTrigger& trigger : kTriggers) {
    const std::string named = "the trigger " + std::string(trigger.name) + " on " + trigger.table;
    int row = -1;
    for (int r = 0; r < held.Rows(); ++r)
      if (held.Bytes(r, 0) == trigger.table && held.Bytes(r, 1) == trigger.name) row = r;
    if (row < 0) faults.push_back(named + " is missing");
    else if (held.Bytes(row, 2) != TriggerSql(trigger)) faults.push_back(named + " is not the one init makes");
    else if (held.Bytes(row, 3) != "O") faults.push_back(named + " is disabled");
  }
}

// The owner of each object, and who holds what beyond what the book grants
// or lacks what it grants.
void OwnerAndRightFaults(const std::vector<AclRow>& acl, std::string_view prefix, std::vector<std::string>& tables,
                         std::vector<std::string>& faults) {
  const std::string owner = RoleName(prefix, Role::Owner);
  const std::set<std::pair<std::string, std::string>> objects = BookObjects();
  Rights wanted = RightsOfTheBook(prefix);
  std::map<std::pair<std::string, std::string>, std::map<std::string, std::set<std::string>>> held;
  std::set<std::pair<std::string, std::string>> there;
  for (const AclRow& row : acl) {
    const std::pair<std::string, std::string> key{row.kind, row.object};
    if (objects.count(key) == 0) continue;
    if (there.insert(key).second) {
      if (row.kind == "TABLE") tables.push_back(row.object);
      if (row.owner != owner) faults.push_back(Named(row.kind, row.object) + " is owned by " + row.owner + ", not by " + owner);
    }
    if (!row.grantee.empty()) held[key][row.grantee].insert(row.privilege);
  }
  for (const BookTable& table : kTables)
    if (there.count({"TABLE", table.name}) == 0) faults.push_back(Named("TABLE", table.name) + " is missing");
  for (const auto& object : objects) {
    if (there.count(object) == 0) continue;
    const std::string named = Named(object.first, object.second);
    for (const auto& [grantee, privileges] : held[object]) {
      std::set<std::string> extra;
      for (const std::string& privilege : privileges)
        if (wanted[object][grantee].count(privilege) == 0) extra.insert(privilege);
      if (!extra.empty()) faults.push_back(grantee + " holds " + Words(extra) + " on " + named + ", which the book does not grant");
    }
    for (const auto& [grantee, privileges] : wanted[object]) {
      std::set<std::string> lacking;
      for (const std::string& privilege : privileges)
        if (held[object][grantee].count(privilege) == 0) lacking.insert(privilege);
      if (!lacking.empty()) faults.push_back(grantee + " lacks " + Words(lacking) + " on " + named);
    }
  }
}

}  // namespace

std::string RoleName(std::string_view prefix, Role role) {
  static const char* const kSuffix[] = {"_owner", "_viewer", "_producer", "_ratekeeper", ""};
  return std::string(prefix) + kSuffix[static_cast<int>(role)];
}

std::string FunctionSource(const BookFunction& function) {
  if (std::string_view(function.language) != "plpgsql") return function.body;
  std::string source = "\nBEGIN\n";
  if (function.firesFrom != nullptr)
    source += std::string("  IF TG_RELID IS DISTINCT FROM '") + function.firesFrom + "'::regclass THEN\n" +
              "    RAISE EXCEPTION '" + function.name + " fires only from " + function.firesFrom +
              "' USING ERRCODE = '42501';\n"
              "  END IF;\n";
  return source + function.body + "END\n";
}

std::string FunctionSql(const BookFunction& function) {
  return std::string("CREATE OR REPLACE FUNCTION ") + function.name + " RETURNS " + function.returns + " LANGUAGE " +
         function.language + " " + function.volatility + (function.definer ? " SECURITY DEFINER" : " SECURITY INVOKER") +
         " SET search_path = " + kSearchPath + " AS $cq$" + FunctionSource(function) + "$cq$";
}

std::string TriggerSql(const BookTrigger& trigger) {
  return std::string("CREATE TRIGGER ") + trigger.name + " " + trigger.when + " ON " + trigger.table +
         " FOR EACH ROW EXECUTE FUNCTION " + trigger.function;
}

bool ReadBookState(pg::Session& session, BookState& state, pg::Answer& failure) {
  state = BookState{};
  pg::Answer there = session.Run(kBookState, {});
  if (!there.Answered()) {
    failure = std::move(there);
    return false;
  }
  state.schema = there.Bool(0, 0);
  state.bookTable = there.Bool(0, 1);
  const std::string owner(there.Bytes(0, 2));
  const std::string suffix = RoleName("", Role::Owner);
  state.roles = "cinquote";
  if (owner.size() > suffix.size() && owner.compare(owner.size() - suffix.size(), suffix.size(), suffix) == 0)
    state.roles = owner.substr(0, owner.size() - suffix.size());
  if (!state.bookTable) return true;
  pg::Answer row = session.Run(kBookRow, {});
  if (!row.Answered()) {
    failure = std::move(row);
    return false;
  }
  if (row.Rows() != 1) return true;
  state.version = row.Int8(0, 0);
  // A book of schema 1 has its roles named cinquote_..., and says nothing.
  // A prefix that is not one (the column's constraint dropped) is not used.
  const std::string recorded(row.Bytes(0, 1));
  state.rolesRecorded = !row.Null(0, 1) && CheckRolePrefix(recorded).empty();
  state.roles = state.rolesRecorded ? recorded : row.Null(0, 1) ? "cinquote" : state.roles;
  return true;
}

bool ReadRoles(pg::Session& session, std::string_view prefix, std::vector<RoleState>& roles, pg::Answer& failure) {
  std::vector<pg::Value> names;
  for (Role role : {Role::Owner, Role::Viewer, Role::Producer, Role::RateKeeper})
    names.push_back(pg::TextValue(RoleName(prefix, role)));
  pg::Answer answer = session.Run(kRoles, names);
  if (!answer.Answered()) {
    failure = std::move(answer);
    return false;
  }
  roles.clear();
  for (int r = 0; r < answer.Rows(); ++r)
    roles.push_back({std::string(answer.Bytes(r, 0)), answer.Bool(r, 1), answer.Bool(r, 2), answer.Bool(r, 3),
                     answer.Bool(r, 4)});
  return true;
}

bool FindFaults(pg::Session& session, std::string_view prefix, std::vector<std::string>& faults,
                std::vector<std::string>& tables, pg::Answer& failure) {
  auto failed = [&failure](pg::Answer answer) {
    failure = std::move(answer);
    return false;
  };
  std::vector<RoleState> roles;
  if (!ReadRoles(session, prefix, roles, failure)) return false;
  RoleFaults(roles, faults);
  std::vector<AclRow> acl;
  if (!ReadAcl(session, acl, failure)) return false;
  OwnerAndRightFaults(acl, prefix, tables, faults);
  pg::Answer functions = session.Run(kFunctionsHeld, {});
  if (!functions.Answered()) return failed(std::move(functions));
  FunctionFaults(functions, faults);
  pg::Answer triggers = session.Run(kTriggersHeld, {});
  if (!triggers.Answered()) return failed(std::move(triggers));
  TriggerFaults(triggers, faults);
  return true;
}

bool FindHolders(pg::Session& session, std::vector<Holder>& holders, pg::Answer& failure) {
  std::vector<AclRow> acl;
  if (!ReadAcl(session, acl, failure)) return false;
  const std::set<std::pair<std::string, std::string>> objects = BookObjects();
  std::set<std::tuple<std::string, std::string, std::string>> seen;
  for (const AclRow& row : acl)
    if (!row.grantee.empty() && objects.count({row.kind, row.object}) > 0 &&
        seen.emplace(row.kind, row.object, row.quoted).second)
      holders.push_back({row.kind, row.object, row.quoted});
  return true;
}

}  // namespace book::objects
