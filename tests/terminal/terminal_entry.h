// Entering an estimate in the built program through tmux: each key is sent
// only once the screen or field it is for is waiting, because the entry
// screens drop keys typed ahead. The checks here use gtest: call them under
// ASSERT_NO_FATAL_FAILURE.
#pragma once

#include <string>

#include "tmux_session.h"

namespace termtest {

// On the main menu's title row, and on no other screen.
constexpr const char* kMainMenu = "***  Main Menu  ***";

// Polls until the program waits with the cursor at (x, y).
bool WaitForCursor(const TmuxSession& tmux, int x, int y);

// Waits for a screen by its row-1 title, then for the field at (x, y).
void AtField(const TmuxSession& tmux, const char* title, int x, int y);

// From the main menu: Create, Complete Estimate, and a whole estimate on the
// fixture card (estimate_fixture.h) under `name`, for `client`, by Mary
// Jones, January 2027, rate group 1, one Personnel line (3 units of number 2
// at 1001.00) and nothing else; it ends at "Save this estimate [Y/N]?".
void EnterEstimate(TmuxSession& tmux, const std::string& name, const std::string& client);

// Sends one key once the screen shows `text`.
void TypeAt(TmuxSession& tmux, const char* text, const char* key);

}  // namespace termtest
