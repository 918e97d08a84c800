// Placeholders until the display is built.
#include "estimate/display.h"

namespace estimate {

bool ViewEstimate() { return true; }
void ViewCategory(std::string_view) {}
void ViewMiscExpenses() {}
void ViewSummary() {}

}  // namespace estimate
