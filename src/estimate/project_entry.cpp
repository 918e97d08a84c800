// The project name screen: the name becomes the estimate's key, upper case.
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "console/text.h"
#include "estimate/entry.h"
#include "estimate/entry_internal.h"
#include "estimate/record.h"

namespace estimate {

using console::WriteAt;

void EnterProjectName() {
  Text<80>& name = Working.Estimate.ProjectName;
  console::ClearScreen();
  console::ShowBanner(1, console::Blue, "Project Name Entry");
  ShowPrompt(kPromptInformation);
  WriteAt(1, 11, "Project Name:");
  WriteAt(1, 12, name.str());
  WriteAt(1, 13, console::RepeatChar('-', 80));
  console::ShowCursor();
  console::GotoXY(1, 12);
  std::string line = console::ReadLine(Text<80>::kCapacity);
  console::HideCursor();
  // Any text is taken, an empty one too: there is no check on the name.
  // No more is typed than the name holds, so nothing shown is cut.
  name.set(console::UpperCaseText(line));
  WriteAt(1, 12, name.str());
  console::WaitForEnter(25, console::Blue);
}

}  // namespace estimate
