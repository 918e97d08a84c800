// The commands that read and file estimates (export, report, quote, copy,
// import) run on a book on a server instead of the folder's data set.
#include <memory>
#include <string>

#include "commands/commands.h"
#include "commands/command_outcome_internal.h"
#include "console/console.h"
#include "book/book.h"
#include "filing/filing.h"
#include "book/postgres/postgres_book.h"
#include "ratecard/card_file.h"
#include "ratecard/ratecard.h"

namespace commands {
namespace {

// The book installed for as long as it lives, the rate card routed through it.
class Installed {
 public:
  explicit Installed(book::Book& book) : book_(book) {
    book::InstallBook(&book_);
    filing::ResetFilingState();
  }
  ~Installed() {
    book_.Close();
    book::InstallBook(nullptr);
    filing::ResetFilingState();
  }
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;

 private:
  book::Book& book_;
};

}  // namespace

bool BookAnswers(book::BookPart part, bool change, CommandOutcome& refusal) {
  book::BookResult may = book::CurrentBook().MayChange(part);
  if (may.Done() || (!change && may.status == book::BookStatus::ReadOnly)) return true;
  refusal = Failed(kExitFailed, console::Cp437ToUtf8(may.reason) + (change ? " Nothing was changed." : ""));
  return false;
}

std::string RateCardNamed() {
  return book::BookInstalled() ? "The book's rate card" : std::string("The rate card ") + ratecard::kRateFile;
}

CommandOutcome RunOnBook(const std::string& conninfo, const std::function<CommandOutcome()>& command) {
  std::unique_ptr<book::Book> book = book::NewPostgresBook(conninfo);
  Installed installed(*book);
  try {
    return command();
  } catch (const BookFailure& failure) {
    return Failed(kExitFailed, failure.why);
  }
}

}  // namespace commands
