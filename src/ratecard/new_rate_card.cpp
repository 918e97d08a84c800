// Creating a whole new rate card: every name, then every rate, then the file.
#include "console/console.h"
#include "console/screen.h"
#include "ratecard/rate_file_internal.h"
#include "ratecard/ratecard_internal.h"
#include "ratecard/warning_screen_internal.h"

namespace ratecard {

void NewRateCard() {
  using namespace console;
  if (!CardWritable()) return;
  if (!ConfirmOnWarningScreen(6, "Existing rates file will be eliminated and entire new file created.", false))
    return;
  // The card as it stands now is the one the new card replaces: one another
  // rate keeper files while this one is typed is not overwritten unseen.
  NoteCurrentCard();
  // From here on there is no way back: every name and rate is asked for and
  // the file is replaced at the end.
  for (Category category : kAllCategories) ItemsEntry(category);
  for (auto& group : Rates.Card.GroupRate)
    for (auto& rate : group) rate = Real6{};
  for (Category category : kAllCategories) RatesEntry(category);
  if (!SaveRateCard()) return;
  NormalColours();
  WriteAt(26, 13, "New rate card file created.");
  FlushKeyboard();
  WaitForEnter(25, Cyan);
}

}  // namespace ratecard
