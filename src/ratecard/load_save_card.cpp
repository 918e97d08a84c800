// The card loaded and filed as the screens do it: the estimate's rate group,
// the card's own save with its red warnings, and whether it may be changed.
#include "ratecard/rate_file_internal.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "ratecard/card_source.h"
#include "ratecard/warning_screen_internal.h"

namespace ratecard {
namespace {

// The card is replaced by a new file made beside it, so a folder that takes
// no new file refuses the save even when the card itself may be written:
// the warning says which.
void ShowWriteWarning(int error, const std::string& why) {
  if (InstalledCardSource().Name != nullptr) {
    ShowRedWarning(CardTitle() + " cannot be written:", error < 0 ? why : std::string(std::strerror(error)) + ".",
                   "It is left as it was.");
    return;
  }
  std::string reason = error == kCardRefused ? why : std::strerror(error);
  if (error == EACCES || error == EPERM || error == EROFS)
    reason = "no new file can be made in this folder (" + reason + ")";
  ShowRedWarning(std::string("The rate card file ") + kRateFile + " cannot be written:", reason + ".",
                 "The rate card file is left as it was.");
}

// A question on the red screen, centred on row 12; true for Y.
bool ConfirmCentred(std::string_view question) {
  return ConfirmOnWarningScreen(console::CentredColumn(static_cast<int>(question.size())), question, false);
}

}  // namespace

bool LoadRateGroup(Real6* lineRate) {
  RateCard read;
  if (!ReadRateFile(read).ok()) return false;
  // The date line belongs to the card's own screens; the estimate's load
  // leaves it as it was.
  for (int k = 0; k < kSlots; ++k) {
    Rates.Card.ItemName[k] = std::move(read.ItemName[k]);
    for (int g = 0; g < kGroups; ++g) Rates.Card.GroupRate[g][k] = read.GroupRate[g][k];
  }
  if (int group = SelectedGroupNumber(); group != 0 && lineRate != nullptr)
    for (int k = 0; k < kSlots; ++k) lineRate[k] = Rates.Card.GroupRate[group - 1][k];
  return true;
}

bool LoadRateCard() { return ReadRateFile(Rates.Card).ok(); }

// A card another rate keeper filed since this one was read is never
// overwritten unseen: the operator is told who and when, and may file theirs
// over it, knowingly. A source out of reach keeps the card as typed, to be
// tried again.
bool SaveRateCard() {
  std::string dateText = console::TodayText();
  for (;;) {
    std::string why;
    const int error = ReplaceRateFile(RateFileBytes(Rates.Card, dateText), why);
    if (error == 0) {
      Rates.Card.RateDate = " " + dateText;
      console::ClearScreen();
      return true;
    }
    if (error == kCardChanged) {
      ShowRedWarning("Your rate card was not filed: another was filed since you brought it up.", why,
                     "Yours is kept here, and can be filed over it.");
      if (ConfirmCentred("File your rate card over the one filed now?")) {
        NoteCurrentCard();
        continue;
      }
    } else if (error == kCardUnreachable || error == kCardUnsure) {
      ShowRedWarning(error == kCardUnsure ? "Whether your rate card was filed cannot be told yet."
                                          : "Your rate card was not filed.",
                     why, "Yours is kept here, and can be tried again.");
      if (ConfirmCentred("Try again to file your rate card?")) continue;
    } else {
      ShowWriteWarning(error, why);
    }
    console::ClearScreen();
    return false;
  }
}

bool CardWritable() {
  if (InstalledCardSource().MayWrite == nullptr) return true;
  std::string why;
  const int error = InstalledCardSource().MayWrite(why);
  if (error == 0) return true;
  ShowRedWarning(CardTitle() + " cannot be changed:", why,
                 error == kCardRefused ? "Ask the book's keeper for a rate keeper's role." : "Try again in a moment.");
  return false;
}

void NoteCurrentCard() {
  RateCard scratch;
  ReadRateFile(scratch);
}

}  // namespace ratecard
