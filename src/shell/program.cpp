// Start-up, the title and closing screens, and shutdown.
#include <string>

#include "console/console.h"
#include "printer/printer.h"
#include "console/screen.h"
#include "estimate/record.h"
#include "filing/filing.h"
#include "book/progress.h"
#include "ratecard/ratecard.h"
#include "shell/shell.h"
#include "shell/store_stop_display_internal.h"
#include "store/store.h"

namespace shell {
namespace {

using namespace console;

constexpr const char* kProgramName = "CINQUOTE";
constexpr const char* kVersion = "4.0";

// Cleared to black, 2 s, one line on row 2, 5 s, cleared again. Keys typed
// meanwhile stay in the keyboard buffer.
void ShowTimedScreen(const std::string& line, int colour) {
  ClearScreen();
  HideCursor();
  Delay(2000);
  SetForeground(colour);
  WriteCentred(2, line);
  Delay(5000);
  ClearWindow();
  ShowCursor();
}

// The data set is opened while the title still stands (the title screen
// is cleared, but not shown cleared, until the next wait): a check after a
// run that did not close, or a wait for a command reading the set, shows a
// line under the title for as long as it lasts, the title drawn again over
// it, and leaves the screen as the title left it.
std::string Title() { return std::string(kProgramName) + "  Version " + kVersion; }
constexpr int kProgressRow = 4;
uint8_t titleAttribute = 0;
bool progressShown = false;

console::ScreenChoices officeChoices;

void ShowOpenProgress(const std::string& what, int percent) {
  if (!progressShown) titleAttribute = CurrentAttribute();
  progressShown = true;
  HideCursor();
  SetAttribute(titleAttribute);
  WriteCentred(2, Title());
  GotoXY(1, kProgressRow);
  ClearToEndOfLine();
  NormalColours();
  WriteCentred(kProgressRow, what + (percent < 0 ? std::string("...") : " ... " + std::to_string(percent) + "%"));
  PresentScreen();
}

void ClearOpenProgress() {
  if (!progressShown) return;
  progressShown = false;
  SetAttribute(titleAttribute);
  ClearWindow();
  ShowCursor();
}

// While the menus run, a wait the operator should know of (a change waiting
// for a command that reads the data set, a call waiting for the book's
// server) stands on row 13, where a save says how it went, and the row
// comes back as it was when the wait goes, whatever the screen had there.
constexpr int kWaitRow = 13;
Cell underTitle[kColumns];
bool waitShown = false;

void ShowWaitInRun(const std::string& what, int) {
  if (!waitShown) {
    for (int x = 1; x <= kColumns; ++x) underTitle[x - 1] = CurrentScreen().at(x, kWaitRow);
    waitShown = true;
  }
  const std::string line = " " + what + "... ";
  WriteDirect(1, kWaitRow, std::string(kColumns, ' '), LightGrey, Black);
  WriteDirect(CentredColumn(static_cast<int>(line.size())), kWaitRow, line, Yellow, Black);
  PresentScreen();
}

void ClearWaitInRun() {
  if (!waitShown) return;
  waitShown = false;
  // Each cell as it was, its attribute whole (foreground, background and blink).
  for (int x = 1; x <= kColumns; ++x)
    WriteDirect(x, kWaitRow, std::string(1, static_cast<char>(underTitle[x - 1].ch)), underTitle[x - 1].attr, 0);
  PresentScreen();
}

}  // namespace

void UseScreenChoices(const console::ScreenChoices& choices) { officeChoices = choices; }

void ResetProgramState() {
  filing::ResetFilingState();
  SetCloseHook(nullptr);
  SetExitMessage("");
}

int RunProgram(Backend& backend) {
  int exitCode = 0;
  try {
    StartConsole(backend);
    ResetProgramState();
    SetScreenChoices(officeChoices);
    printer::OpenPrinter();
    DetectVideo();
    InstallStoreStopDisplay();
    store::InitStore();
    ShowTimedScreen(Title(), Cyan);
    store::SetStopHook(&filing::CloseEstimateSet);
    SetCloseHook(&filing::CloseEstimateSet);
    book::SetProgressOutput({&ShowOpenProgress, &ClearOpenProgress, &Milliseconds});
    filing::OpenEstimateSet();
    book::ClearProgressOutput();
    book::SetProgressOutput({&ShowWaitInRun, &ClearWaitInRun, &Milliseconds});
    MainMenu();
    filing::CloseEstimateSet();
    book::ClearProgressOutput();
    ShowTimedScreen(std::string("Thanks for choosing ") + kProgramName + "!", Cyan + 16);
    RestoreStartupAttribute();
    ClearWindow();
    // The last frame is shown too: on a terminal without an alternate
    // screen it is what stays there after the program has ended.
    PresentScreen();
  } catch (const ProgramEnd& end) {
    exitCode = end.exitCode;
  }
  book::ClearProgressOutput();
  printer::ClosePrinter();
  return exitCode;
}

}  // namespace shell
