// Placeholders until the entry screens are built.
#include "estimate/entry.h"

namespace estimate {

void DrawCategoryScreen(int, std::string_view) {}
void EnterCategory(std::string_view) {}
void EnterProjectName() {}
void EnterClientData() {}
void DrawMiscScreen(int, std::string_view) {}
void EnterMiscExpenses() {}
void ShowSummary() {}
bool EnterCompleteEstimate() { return true; }
bool EnterSingleSection(std::string_view) { return true; }

}  // namespace estimate
