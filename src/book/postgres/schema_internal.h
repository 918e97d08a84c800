// Inside the server book: whether a server's database is an estimate book this
// program reads.
#pragma once

#include <string>

#include "book/postgres/session_internal.h"

namespace book {

// "" when the session's database holds a book of this program's schema
// (connecting first when need be); else why not, a phrase in UTF-8 that
// follows "The estimate book X cannot be opened: " ("it is not an estimate
// book ('cinquote --book=... init' makes it one)."), the server's own reason
// when it cannot be reached.
std::string BookSchemaProblem(pg::Session& session);

}  // namespace book
