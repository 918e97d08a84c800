// Steps of the terminal tests, with gtest assertions (wrap a call in
// ASSERT_NO_FATAL_FAILURE to stop the test where a step failed): typing an
// estimate into the built program in tmux, field by field (the entry screens
// drop keys typed ahead, so each line is typed only once its field waits),
// and the checks of an orderly end.
#pragma once

#include <string>

#include "tmux_session.h"

namespace termtest {

// On the main menu's title row, and on no other screen.
constexpr const char* kMainMenu = "***  Main Menu  ***";

// Sends one key once the screen shows `text`.
void TypeAt(TmuxSession& tmux, const char* text, const char* key);

// The run that RecordedRun records in `directory` ended with exit code 0,
// the terminal cooked, nothing on standard error and, for a session that
// records its output, the terminal's own cursor style back.
void ExpectOrderlyEnd(const TmuxSession& tmux, const std::string& directory);

// Polls until the program waits with the cursor at (x, y).
bool WaitForCursor(const TmuxSession& tmux, int x, int y);
// Waits for a screen by its row-1 title, then for the field at (x, y).
void AtField(const TmuxSession& tmux, const char* title, int x, int y);

// From the main menu: C, C and the project name, up to the first field of the
// Client Data Entry.
void BeginEstimate(TmuxSession& tmux, const std::string& name);
// The client data: the client name, the other texts empty, the dates
// (January 2027 unless given), the estimator; up to the Rate Selection Menu.
// The dates as the prompts ask for them ("mm/dd/yy" as designed, or the
// office's order), typed as given.
struct TypedDates {
  std::string pattern = "mm/dd/yy", start = "01/04/27", completion = "01/15/27";
};
void EnterClientData(TmuxSession& tmux, const std::string& client, const std::string& by,
                     const TypedDates& dates = {});
// Rate group 1, Personnel line 1 with 3 units and number 2, X for the other
// categories and the miscellaneous list: up to the summary, which waits for
// its Enter. Needs the fixture rate card.
void PriceUpToSummary(TmuxSession& tmux);
// The same, and the summary's Enter: up to the question "Save this estimate
// [Y/N]?".
void PriceUpToSave(TmuxSession& tmux);
// The three above: a whole estimate under `name` for `client`, by Mary Jones.
void EnterEstimate(TmuxSession& tmux, const std::string& name, const std::string& client);

}  // namespace termtest
