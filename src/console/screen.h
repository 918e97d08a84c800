// Screen helpers: the bars, banners, frames, pauses, beeps and colour pairs
// that give every screen of the program its look, and the program's orderly
// stop, AbortProgram.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace console {

// --- writing at a place -------------------------------------------------------

// The column a text of this length starts at when centred on a row:
// (80 - length) div 2, one column left of true centre for an even length; 0
// (a cursor move that is ignored) for 79 or 80 characters.
int CentredColumn(int length);
// GotoXY, then Write.
void WriteAt(int x, int y, std::string_view text);
// The text from CentredColumn(its length) of the row.
void WriteCentred(int row, std::string_view text);
// A text broken at its spaces into rows of at most `width` characters (a
// word longer than a row broken where the row ends), so that a message is
// shown whole however long it is; "" gives one empty row.
std::vector<std::string> WrappedRows(std::string_view text, size_t width);
// A red "Warning!" screen for something that went wrong: an error beep, the
// three texts centred, each over as many rows of at most 78 columns as it
// needs (WrappedRows), a blank row between them (so three short ones stand
// on rows 10, 12 and 14), then a wait for Enter.
void ShowRedWarning(std::string_view first, std::string_view second, std::string_view third);
// How every screen starts: the background black, the current window cleared
// and the cursor at its top-left.
void ClearScreen();

// --- the common look ----------------------------------------------------------

void ErrorBeep();  // one bell; 600 Hz for 200 ms, then 200 Hz for 350 ms
void ErrorTone();  // one bell; 220 Hz for 200 ms

// 78 full blocks from column 2 to 79 of the row, in the colour as
// foreground over the current background. The cursor ends at column 80.
void DrawBar(int row, int colour);
// DrawBar, then the text in white on the colour, centred (CentredColumn).
// Leaves white on the banner colour current.
void ShowBanner(int row, int colour, std::string_view text);
// DrawBar(row, colour), "Press <Enter> to continue..." on row 25, then waits
// for Enter; every other key is ignored.
void WaitForEnter(int row, int colour);
void FlushKeyboard();
// Waits for Y or N (either case); every other key, and each of the two reads
// of an extended key, beeps.
bool AskYesNo();
// Cells straight into the screen with attribute foreground + 16 x background.
void WriteDirect(int x, int y, std::string_view text, int foreground, int background);
// A double-line frame; nothing when it does not fit or is too small.
void DrawBox(int x1, int y1, int x2, int y2, int foreground, int background);
void HideCursor();
void ShowCursor();
// Blanks the rectangle in black; afterwards the window is the whole screen
// and the cursor at (1, 1).
void ClearRegion(int x1, int y1, int x2, int y2);
void DetectVideo();
void NormalColours();  // white on black
void DimColours();     // light grey on black

// The layout every menu shares: the title banner on row 1 and `banner` on
// row 25 in the menu's colour, a double frame from column 27 to 52 between
// rows top and bottom with the entries at column 29 from row top + 1, and the
// "Choice?" box with the cursor waiting at (44, 20).
void DrawMenuScreen(int colour, std::string_view title, int top, int bottom,
                    std::initializer_list<std::string_view> entries,
                    std::string_view banner = "Press letter choice...");
// Reads keystrokes until one, turned to upper case, is one of `keys`; every
// other key (an extended one included) is ignored without a sound.
char TakeChoice(std::string_view keys);

// The "Program Aborted" screen, a key press, the close hook, exit code 0.
// A message of more than 78 characters takes two rows; standard error gets
// it whole at the end.
[[noreturn]] void AbortProgram(std::string_view message);

}  // namespace console
