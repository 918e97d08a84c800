// The filing tests on a book on a PostgreSQL server: each test a fresh book
// of the private cluster (private_postgres.h) holding the fixture rate card,
// installed as the book the program works on, as the rate keeper kate.
// Link cinquote_filing_fixture_on_server instead of cinquote_filing_fixture:
// FilingTest then seeds into and reads from that book.
#pragma once

#include <string>

namespace filingtest {

// A connection string for this test's book as the role (another operator
// beside the program, or the program itself as someone else).
std::string BookConninfo(const std::string& role);
// The database of this test's book, for SQL run as the superuser.
const std::string& BookDatabase();

}  // namespace filingtest
