// Inside filing: telling the operator that the book did not do what a
// screen asked (a change refused, the book out of reach).
#pragma once

#include <string_view>

#include "book/book.h"

namespace filing {

// The red "Warning!" screen: `what` was not done (a sentence, "The estimate
// cannot be read."), then why, as the result says, and what the operator can
// do next; waits for Enter.
void ShowBookRefusal(std::string_view what, const book::BookResult& result);

// The same for a change of an estimate, which also says when it cannot be
// told whether the change was made (the answer was lost on the way).
enum class EstimateChange { File, Revise, Delete };
void ShowChangeRefusal(EstimateChange change, const book::BookResult& result);

// A change made, of which the book's server warned (the result's reason:
// filed on the primary alone, say): the red screen with `done` ("Estimate
// saved.") and the warning; waits for Enter.
void ShowChangeWarning(std::string_view done, const book::BookResult& result);

}  // namespace filing
