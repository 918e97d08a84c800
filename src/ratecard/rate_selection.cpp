// The Rate Selection Menu: the rate group of the estimate being entered.
#include "console/console.h"
#include "console/screen.h"
#include "ratecard/ratecard_internal.h"

namespace ratecard {

void RateSelectionMenu(Real6* lineRate) {
  using namespace console;
  DrawMenuScreen(Blue, "===  Rate Selection Menu  ===", 10, 15,
                 {" [1] Rate Group 1", " [2] Rate Group 2", " [3] Rate Group 3", "E[X]it the program"});
  FlushKeyboard();
  char key = TakeChoice("123X");
  if (key == 'X') AbortProgram("User terminated...");
  Rates.SelectedGroup = "FST"[key - '1'];
  LoadRateGroup(lineRate);
}

}  // namespace ratecard
