#include "filing/book_refusal_internal.h"

#include <string>

#include "console/screen.h"

namespace filing {
namespace {

struct ChangeTexts {
  const char* notDone;
  const char* unsure;
  const char* changedNext;  // what the operator can do when someone else changed it
};

ChangeTexts TextsOf(EstimateChange change) {
  switch (change) {
    case EstimateChange::File:
      return {"The estimate was not filed.", "Whether the estimate was filed cannot be told yet.",
              "Bring it up again to see what is filed now."};
    case EstimateChange::Revise:
      return {"Your revision was not filed.", "Whether your revision was filed cannot be told yet.",
              "Your revision can be filed as a new estimate."};
    // Delete leaves the switch for the return below, which also gives every path a value.
    case EstimateChange::Delete: break;
  }
  return {"The estimate was not deleted.", "Whether the estimate was deleted cannot be told yet.",
          "Bring it up again to see what is filed now."};
}

// Why, as the result says, or the screen's own words when it says nothing.
std::string Why(const book::BookResult& result) {
  if (!result.reason.empty()) return result.reason;
  switch (result.status) {
    case book::BookStatus::Changed: return "Someone else changed it since it was brought up.";
    case book::BookStatus::ReadOnly: return "The estimate book is read only for you.";
    case book::BookStatus::Unreachable: return "The estimate book cannot be reached.";
    case book::BookStatus::NameTaken: return "Project name exists.";
    case book::BookStatus::NotFound: return "A record was not found for that project.";
    case book::BookStatus::Done: break;
  }
  return "";
}

}  // namespace

void ShowBookRefusal(std::string_view what, const book::BookResult& result) {
  std::string next;
  switch (result.status) {
    case book::BookStatus::Changed: next = "Bring it up again to see what is filed now."; break;
    case book::BookStatus::ReadOnly:
      // A standby takes no changes from anyone: not a right to ask for.
      next = result.serverReadOnly ? "Try again in a moment." : "Ask the book's keeper for the right to change it.";
      break;
    case book::BookStatus::Unreachable: next = "Try again in a moment."; break;
    default: break;
  }
  console::ShowRedWarning(what, Why(result), next);
}

void ShowChangeRefusal(EstimateChange change, const book::BookResult& result) {
  const ChangeTexts texts = TextsOf(change);
  std::string next;
  switch (result.status) {
    case book::BookStatus::Changed: next = texts.changedNext; break;
    case book::BookStatus::ReadOnly:
      next = result.serverReadOnly ? "Nothing was changed." : "Ask the book's keeper for the right to change it.";
      break;
    case book::BookStatus::Unreachable:
      next = result.unsure ? (change == EstimateChange::Delete ? "Find it by name once the book can be reached."
                                                               : "Trying again settles it once the book can be reached.")
                           : "Nothing was changed.";
      break;
    default: break;
  }
  console::ShowRedWarning(result.unsure ? texts.unsure : texts.notDone, Why(result), next);
}

void ShowChangeWarning(std::string_view done, const book::BookResult& result) {
  console::ShowRedWarning(done, result.reason, "");
}

}  // namespace filing
