// Inside the server book: what it says on the screen, in code page 437.
#include <ctime>
#include <string>
#include <vector>

#include "book/postgres/postgres_book_internal.h"
#include "console/cp437.h"
#include "console/text.h"

namespace book::server {
namespace {

// "at 14:02 on Tue., Dec. 22, 2026", in this machine's local time.
std::string WhenText(int64_t secondsSince1970) {
  const std::time_t t = static_cast<std::time_t>(secondsSince1970);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return "";
  std::string hhmm = std::to_string(local.tm_hour / 10) + std::to_string(local.tm_hour % 10) + ":" +
                     std::to_string(local.tm_min / 10) + std::to_string(local.tm_min % 10);
  return "at " + hhmm + " on " + console::FormatDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday);
}

}  // namespace

std::string ScreenText(std::string_view utf8, size_t most) {
  std::string text = console::Utf8ToCp437(utf8);
  if (text.size() > most) text.resize(most);
  return text;
}

std::string WhoWhen(const std::string& verb, std::string_view who, int64_t secondsSince1970) {
  return verb + " by " + ScreenText(who, 30) + " " + WhenText(secondsSince1970) + ".";
}

BookResult Result(BookStatus status, std::string reason) { return {status, std::move(reason), 0}; }

BookResult Unreached(std::string_view why, bool unsure) {
  BookResult result = Result(BookStatus::Unreachable, "The book's server cannot be reached: " + ScreenText(why, 320) + ".");
  result.unsure = unsure;
  return result;
}

BookResult Unsure(BookResult result) {
  result.unsure = true;
  return result;
}

BookResult Warned(const std::vector<std::string>& warnings) {
  BookResult done;
  for (const std::string& warning : warnings)
    done.reason += (done.reason.empty() ? "The book's server warns: " : "; ") + ScreenText(warning, 200);
  if (!done.reason.empty()) done.reason += ".";
  return done;
}

BookResult ServerReadOnly() {
  BookResult result = Result(BookStatus::ReadOnly, "The book's server takes no changes now: it is read only.");
  result.serverReadOnly = true;
  return result;
}

}  // namespace book::server
