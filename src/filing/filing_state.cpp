// The filing screens' run: the book opened and closed around them, and
// everything reset for a new run.
#include "book/book.h"
#include "book/estimate_set.h"
#include "estimate/record.h"
#include "filing/filing.h"

namespace filing {

void ResetFilingState() {
  book::ResetFolderSetState();
  book::ResetBookState();
  estimate::ResetEstimateState();
}

void OpenEstimateSet() { book::CurrentBook().OpenForScreens(); }

void CloseEstimateSet() { book::CurrentBook().Close(); }

}  // namespace filing
