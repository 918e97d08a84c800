// Placeholder until the printed estimate is built.
#include "printing/printing.h"

namespace printing {

bool PrintEstimate() { return true; }
void PrintRule() {}

}  // namespace printing
