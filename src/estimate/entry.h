// Entering an estimate: the project name and client data screens, the six
// category screens, the miscellaneous expenses, the summary and the flow
// that strings them together.
#pragma once

#include <string_view>

namespace estimate {

// The row-25 prompts of the entry screens.
constexpr const char* kPromptNumberPreviousNext = "Enter [Number] or [P] for previous or [X] for next.";
constexpr const char* kPromptNumberNext = "Enter [Number] or [X] for next.";
constexpr const char* kPromptItemNext = "Enter [Item] or [X] for next.";
constexpr const char* kPromptInformation = "Enter Information Item.";

void DrawCategoryScreen(int colour, std::string_view name);
void EnterCategory(std::string_view name);
void EnterProjectName();
void EnterClientData();
void DrawMiscScreen(int colour, std::string_view title);
void EnterMiscExpenses();
// Shows the totals and computes EstimateTotal; the caller offers the save.
void ShowSummary();
// The complete flow. Checks the rate card before anything is asked; gives
// false when it cannot be used (the warning has been shown and the caller
// returns to the main menu without a summary).
bool EnterCompleteEstimate();
// One section from the Create Estimate menu: project name, client data, rate
// group, then the category (or the miscellaneous expenses for "Misc").
// Gives false like EnterCompleteEstimate.
bool EnterSingleSection(std::string_view section);

}  // namespace estimate
