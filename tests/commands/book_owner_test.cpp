// The book owned by the book: a role of its own that cannot log in owns
// every table and function, and nobody else may run its functions (a viewer
// forges no deletion note); a book of schema 1 is upgraded to it; two books
// on one server have people of their own; and every part of a book that the
// check finds broken, init mends.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "binary_run.h"
#include "book/book.h"
#include "book/postgres/postgres_book.h"
#include "estimate_fixture.h"
#include "server_book_fixture.h"
#include "test_files.h"

namespace {

using bookcommands::BookCommandsTest;
using bookcommands::Joined;
using testsupport::BinaryRun;
using testsupport::RunBinary;

// The record as SQL reads it back: decode('...', 'hex').
std::string RecordSql(const estimate::EstimateRecord& e) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : std::string_view(reinterpret_cast<const char*>(&e), sizeof e)) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return "decode('" + hex + "', 'hex')";
}

class BookOwnerTest : public BookCommandsTest {
 protected:
  std::string Where(const std::string& book) const {
    return book + " on " + server.SocketFolder() + ":" + std::to_string(server.Port());
  }
  BinaryRun On(const std::string& book, const std::string& role, std::vector<std::string> args) {
    args.insert(args.begin(), "--book=" + server.Conninfo(book, role));
    return RunBinary(args);
  }
  // Who owns the schema cinquote and everything in it.
  std::string Owners(const std::string& book) {
    return server.Value(book,
                        "SELECT string_agg(DISTINCT pg_get_userbyid(owner), ' ') FROM ("
                        " SELECT nspowner AS owner FROM pg_namespace WHERE nspname = 'cinquote'"
                        " UNION ALL SELECT relowner FROM pg_class WHERE relnamespace = 'cinquote'::regnamespace"
                        " UNION ALL SELECT proowner FROM pg_proc WHERE pronamespace = 'cinquote'::regnamespace) o");
  }
};

// A deletion note written for a table of a viewer's own, through the
// function or straight into the table, and the function called alone.
const char* const kForgeries[] = {
    "CREATE TEMP TABLE fake (name bytea); CREATE TRIGGER forge AFTER DELETE ON fake FOR EACH ROW EXECUTE FUNCTION"
    " cinquote.note_deletion(); INSERT INTO fake VALUES ('ALPHA'); DELETE FROM fake",
    "SELECT cinquote.note_deletion()",
    "INSERT INTO cinquote.deleted_estimate VALUES ('ALPHA', 'vera', now())",
};

TEST_F(BookOwnerTest, TheBookBelongsToARoleThatCannotLogInAndAViewerForgesNoDeletionNote) {
  EXPECT_EQ(server.Value(database, "SELECT rolcanlogin::text || ' ' || rolsuper::text FROM pg_roles"
                                   " WHERE rolname = 'cinquote_owner'"),
            "false false");
  EXPECT_EQ(Owners(database), "cinquote_owner");
  // Each function that runs as the owner has its search path fixed, and
  // PUBLIC may run no function of the book.
  EXPECT_EQ(server.Value(database, "SELECT string_agg(proname || ' ' || coalesce(array_to_string(proconfig, ' '), '-'),"
                                   " ', ') FROM pg_proc WHERE pronamespace = 'cinquote'::regnamespace AND prosecdef"),
            "note_deletion search_path=pg_catalog, pg_temp");
  EXPECT_EQ(server.Value(database, "SELECT count(*) FROM pg_proc p, aclexplode(coalesce(p.proacl,"
                                   " acldefault('f', p.proowner))) a WHERE p.pronamespace = 'cinquote'::regnamespace"
                                   " AND a.grantee = 0"),
            "0");

  for (const char* forgery : kForgeries) {
    SCOPED_TRACE(forgery);
    EXPECT_NE(server.SqlAs("vera", database, forgery).find("permission denied"), std::string::npos)
        << server.SqlAs("vera", database, forgery);
  }
  // One who may run it (the superuser) cannot make it write for a table
  // other than the book's either.
  EXPECT_NE(server.Sql(database, kForgeries[0]).find("cinquote.note_deletion() fires only from cinquote.estimate"),
            std::string::npos);
  EXPECT_EQ(server.Value(database, "SELECT count(*) FROM cinquote.deleted_estimate"), "0");

  // A producer's deletion is noted as ever, and a revision of it says so.
  auto alice = book::NewPostgresBook(server.Conninfo(database, "alice"));
  estimate::EstimateRecord alpha = fixture::NamedEstimate("ALPHA");
  ASSERT_TRUE(alice->File(alpha).Done());
  book::Version version;
  ASSERT_TRUE(alice->Find("ALPHA", alpha, version).Done());
  ASSERT_TRUE(alice->Delete("ALPHA", version).Done());
  book::BookResult revised = alice->Replace(alpha, version);
  EXPECT_EQ(revised.status, book::BookStatus::Changed);
  EXPECT_EQ(revised.reason.rfind("Deleted by alice at ", 0), 0u) << revised.reason;
}

TEST_F(BookOwnerTest, ABookOfSchemaOneIsUpgradedToAnOwnerOfItsOwnKeepingWhatItHolds) {
  const std::string old = server.NewDatabase();
  ASSERT_EQ(server.Sql(old, testsupport::ReadTestData("book/schema1.sql")), "");
  // Estimates with a name and nothing else, their readable columns as the
  // program makes them.
  for (const char* name : {"ALPHA", "BRAVO"}) {
    estimate::EstimateRecord e{};
    e.ProjectName.set(name);
    ASSERT_EQ(server.SqlAs("alice", old,
                           "INSERT INTO cinquote.estimate (name, record, project, personnel, tape, production,"
                           " duplication, remote, post_production, misc, total) VALUES ('" + std::string(name) + "', " +
                               RecordSql(e) + ", '" + name + "', 0, 0, 0, 0, 0, 0, 0, 0)"),
              "");
  }
  ASSERT_EQ(server.SqlAs("alice", old, "DELETE FROM cinquote.estimate WHERE name = 'BRAVO'"), "");
  // The forgery works on a book of schema 1.
  ASSERT_EQ(server.SqlAs("vera", old, kForgeries[0]), "");
  ASSERT_EQ(server.Sql(old, "DELETE FROM cinquote.deleted_estimate WHERE name = 'ALPHA'"), "");

  BinaryRun upgraded = On(old, "postgres", {"init"});
  EXPECT_EQ(upgraded.exitCode, 0) << Joined(upgraded);
  EXPECT_EQ(upgraded.out, "upgraded the estimate book " + Where(old) +
                              " from schema 1 to 2\nthe roles cinquote_owner, cinquote_viewer, cinquote_producer and"
                              " cinquote_ratekeeper are there\n");
  EXPECT_EQ(Owners(old), "cinquote_owner");
  EXPECT_NE(server.SqlAs("vera", old, kForgeries[0]).find("permission denied"), std::string::npos);
  BinaryRun check = On(old, "vera", {"check"});
  EXPECT_EQ(check.exitCode, 0) << Joined(check);
  EXPECT_EQ(check.out, "consistent: 1 estimate (no rate card yet), in the estimate book " + Where(old) + " (schema 2)\n");
  EXPECT_EQ(server.Value(old, "SELECT deleted_by || ' ' || encode(name, 'escape') FROM cinquote.deleted_estimate"),
            "alice BRAVO");
  BinaryRun again = On(old, "postgres", {"init"});
  EXPECT_NE(again.out.find("is current: schema 2\n"), std::string::npos) << again.out;
}

TEST_F(BookOwnerTest, TwoBooksOnOneServerHavePeopleOfTheirOwn) {
  const std::string archive = server.NewDatabase();
  BinaryRun made = On(archive, "postgres", {"init", "--roles=archive"});
  EXPECT_EQ(made.exitCode, 0) << Joined(made);
  EXPECT_EQ(made.out, "made the estimate book " + Where(archive) +
                          ": schema 2\nmade the roles archive_owner, archive_viewer, archive_producer and"
                          " archive_ratekeeper\n");
  EXPECT_EQ(Owners(archive), "archive_owner");
  ASSERT_EQ(server.Sql("postgres", "CREATE ROLE archie LOGIN IN ROLE archive_producer"), "");

  // Each producer files into the book of her own roles, and may not even
  // read the other.
  struct Case {
    std::string book, role, said;
  };
  const Case cases[] = {
      {archive, "archie", ""},
      {database, "alice", ""},
      {archive, "alice", "alice may not read it (a role such as archive_viewer is needed)."},
      {database, "archie", "archie may not read it (a role such as cinquote_viewer is needed)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role + " on " + c.book);
    auto book = book::NewPostgresBook(server.Conninfo(c.book, c.role));
    book::BookResult filed = book->File(fixture::NamedEstimate("BY " + c.role));
    EXPECT_EQ(filed.Done(), c.said.empty()) << filed.reason;
    EXPECT_NE(filed.reason.find(c.said), std::string::npos) << "[" << filed.reason << "]";
  }
  BinaryRun check = On(archive, "archie", {"check"});
  EXPECT_EQ(check.out, "consistent: 1 estimate (no rate card yet), in the estimate book " + Where(archive) +
                           " (schema 2)\n")
      << Joined(check);

  // A book of the cinquote roles given to roles of its own: its people
  // change with it.
  BinaryRun moved = On(database, "postgres", {"init", "--roles=archive"});
  EXPECT_EQ(moved.exitCode, 0) << Joined(moved);
  EXPECT_EQ(moved.out, "the estimate book " + Where(database) +
                          " is current: schema 2\ngave the book to the roles archive_owner, archive_viewer,"
                          " archive_producer and archive_ratekeeper; cinquote_owner, cinquote_viewer, cinquote_producer"
                          " and cinquote_ratekeeper hold nothing on it now\nthe roles archive_owner, archive_viewer,"
                          " archive_producer and archive_ratekeeper are there\n");
  EXPECT_EQ(Owners(database), "archive_owner");
  EXPECT_EQ(On(database, "alice", {"check"}).out, "not usable: the estimate book " + Where(database) +
                                                     ": alice may not read it (a role such as archive_viewer is needed).\n");
  BinaryRun read = On(database, "archie", {"export"});
  EXPECT_EQ(read.exitCode, 0) << Joined(read);
  EXPECT_NE(read.out.find("BY alice"), std::string::npos) << read.out;
  // Init again keeps the roles the book says.
  EXPECT_NE(On(database, "postgres", {"init"}).out.find("the roles archive_owner,"), std::string::npos);

  // A prefix the server would not take, or given to another command.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"init", "--roles=pg_office"},
                                               {"init", "--roles=Office"}, {"init", "--roles="}, {"check", "--roles=x"}}) {
    BinaryRun wrong = On(archive, "postgres", args);
    EXPECT_EQ(wrong.exitCode, 2) << Joined(wrong);
  }
  EXPECT_NE(On(archive, "postgres", {"init", "--roles=pg_office"}).err.find("the server keeps roles beginning with pg_"),
            std::string::npos);
}

// Each way a book can be broken with SQL: the check says what is wrong and
// that init mends it, init mends it and says what it mended, and the book
// checks whole again with its estimate as it was.
TEST_F(BookOwnerTest, CheckFindsEachBrokenPartOfTheBookAndInitMendsIt) {
  struct Case {
    const char* broken;
    std::string sql;
    std::vector<std::string> faults;
  };
  const Case cases[] = {
      {"a dropped trigger", "DROP TRIGGER note_deletion ON cinquote.estimate",
       {"the trigger note_deletion on cinquote.estimate is missing"}},
      {"a disabled trigger", "ALTER TABLE cinquote.estimate DISABLE TRIGGER stamp",
       {"the trigger stamp on cinquote.estimate is disabled"}},
      {"a dropped function", "DROP FUNCTION cinquote.note_deletion() CASCADE",
       {"the function cinquote.note_deletion() is missing", "the trigger note_deletion on cinquote.estimate is missing"}},
      {"a function replaced",
       "CREATE OR REPLACE FUNCTION cinquote.note_deletion() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER"
       " SET search_path = pg_catalog, pg_temp AS $$BEGIN RETURN NULL; END$$",
       {"the function cinquote.note_deletion() is not the one init makes"}},
      {"a function run as its caller", "ALTER FUNCTION cinquote.note_deletion() SECURITY INVOKER",
       {"the function cinquote.note_deletion() runs as its caller, not as the book's owner (SECURITY DEFINER)"}},
      {"a search path no longer fixed", "ALTER FUNCTION cinquote.note_deletion() RESET search_path",
       {"the function cinquote.note_deletion() does not run with the search path pg_catalog, pg_temp"}},
      {"a wrong owner", "ALTER TABLE cinquote.estimate OWNER TO postgres",
       {"the table cinquote.estimate is owned by postgres, not by cinquote_owner"}},
      {"a function PUBLIC may run", "GRANT EXECUTE ON FUNCTION cinquote.note_deletion() TO PUBLIC",
       {"PUBLIC holds EXECUTE on the function cinquote.note_deletion(), which the book does not grant"}},
      {"a right too many", "GRANT TRUNCATE ON cinquote.estimate TO cinquote_producer",
       {"cinquote_producer holds TRUNCATE on the table cinquote.estimate, which the book does not grant"}},
      {"a revoked grant", "REVOKE SELECT ON cinquote.estimate FROM cinquote_viewer",
       {"cinquote_viewer lacks SELECT on the table cinquote.estimate"}},
      {"a dropped table", "DROP TABLE cinquote.deleted_estimate", {"the table cinquote.deleted_estimate is missing"}},
      {"the book's own table dropped", "DROP TABLE cinquote.book", {"the table cinquote.book is missing"}},
      {"its version row deleted", "DELETE FROM cinquote.book", {"cinquote.book says no schema version"}},
      {"an owner who can log in", "ALTER ROLE cinquote_owner LOGIN",
       {"the role cinquote_owner, which owns the book, can log in"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.broken);
    const std::string book = server.NewBook();
    auto alice = book::NewPostgresBook(server.Conninfo(book, "alice"));
    ASSERT_TRUE(alice->File(fixture::NamedEstimate("ALPHA")).Done());
    alice->Close();
    ASSERT_EQ(server.Sql(book, c.sql), "");
    BinaryRun broken = On(book, "postgres", {"check"});
    EXPECT_EQ(broken.exitCode, 1) << Joined(broken);
    const std::string count = c.faults.size() == 1 ? "1 fault" : std::to_string(c.faults.size()) + " faults";
    std::string listed;
    for (const std::string& fault : c.faults) listed += "  " + fault + "\n";
    EXPECT_EQ(broken.out, "not consistent: " + count + " in what init makes ('cinquote --book=... init' mends " +
                              (c.faults.size() == 1 ? "it" : "them") + "), in the estimate book " + Where(book) +
                              ":\n" + listed);
    BinaryRun init = On(book, "postgres", {"init"});
    EXPECT_EQ(init.exitCode, 0) << Joined(init);
    EXPECT_EQ(init.out.rfind("mended the estimate book " + Where(book), 0), 0u) << init.out;
    BinaryRun mended = On(book, "vera", {"check"});
    EXPECT_EQ(mended.out, "consistent: 1 estimate (no rate card yet), in the estimate book " + Where(book) +
                              " (schema 2)\n")
        << Joined(mended);
  }
  // A role whose search path finds the book's schema first reads the same.
  const std::string book = server.NewBook();
  ASSERT_EQ(server.Sql(book, "ALTER ROLE vera IN DATABASE " + book + " SET search_path = cinquote, public"), "");
  EXPECT_EQ(On(book, "vera", {"check"}).exitCode, 0);
}

}  // namespace
