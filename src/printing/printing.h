// The printed estimate: a cover sheet and four pages on the printer.
#pragma once

namespace printing {

// Prints the working estimate as filed; gives false when nothing could be
// printed (the rate card or the printer could not be used; a warning was shown).
bool PrintEstimate();

}  // namespace printing
