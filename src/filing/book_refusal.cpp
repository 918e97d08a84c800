#include "filing/book_refusal_internal.h"

#include <string>

#include "console/screen.h"

namespace filing {

void ShowBookRefusal(std::string_view what, const BookResult& result) {
  std::string why = result.reason;
  std::string next;
  switch (result.status) {
    case BookStatus::Changed:
      if (why.empty()) why = "Someone else changed it since it was brought up.";
      next = "Bring it up again to see what is filed now.";
      break;
    case BookStatus::ReadOnly:
      if (why.empty()) why = "The estimate book is read only for you.";
      next = "Ask the book's keeper for the right to change it.";
      break;
    case BookStatus::Unreachable:
      if (why.empty()) why = "The estimate book cannot be reached.";
      next = "Try again in a moment.";
      break;
    case BookStatus::NameTaken: why = "Project name exists."; break;
    case BookStatus::NotFound: why = "A record was not found for that project."; break;
    case BookStatus::Done: break;
  }
  console::ShowRedWarning(what, why, next);
}

}  // namespace filing
