// The check and the repair of a book on a server, and the commands that
// read and file estimates run on one.
#include <memory>
#include <string>

#include "commands/book_commands.h"
#include "commands/command_outcome_internal.h"
#include "console/console.h"
#include "filing/book.h"
#include "filing/filing.h"
#include "filing/postgres_book.h"
#include "ratecard/card_file.h"
#include "ratecard/ratecard.h"

namespace commands {
namespace {

// The faults a check lists; the rest are counted.
constexpr size_t kFaultsListed = 50;

// The name is turned from CP437 to UTF-8 before MessageText sees it, since the outcome's lines are
// UTF-8.
std::string Shown(const std::string& cp437) {
  return "'" + console::MessageText(console::Cp437ToUtf8(cp437), 100) + "'";
}

// The book installed for as long as it lives, the rate card routed through it.
class Installed {
 public:
  // Keeps a reference and does not own the book, so the book must outlive this object. The filing
  // state is reset once the new book is in place, and again after it is taken out.
  explicit Installed(filing::Book& book) : book_(book) {
    filing::InstallBook(&book_);
    filing::ResetFilingState();
  }
  // Closes the book while it is still the installed one, then uninstalls it, then resets the
  // filing state, so that later calls work on the folder's data set again.
  ~Installed() {
    book_.Close();
    filing::InstallBook(nullptr);
    filing::ResetFilingState();
  }
  // A copy would close and uninstall the same book a second time.
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;

 private:
  filing::Book& book_;
};

}  // namespace

// MayChange is asked even for a plain read, as the probe of whether the book answers. ReadOnly
// therefore passes when `change` is false and is refused when it is true; any other status but
// done is refused either way. `refusal` is written only on false.
bool BookAnswers(filing::BookPart part, bool change, CommandOutcome& refusal) {
  filing::BookResult may = filing::CurrentBook().MayChange(part);
  if (may.Done() || (!change && may.status == filing::BookStatus::ReadOnly)) return true;
  refusal = Failed(kExitFailed, console::Cp437ToUtf8(may.reason) + (change ? " Nothing was changed." : ""));
  return false;
}

std::string RateCardNamed() {
  return filing::BookInstalled() ? "The book's rate card" : std::string("The rate card ") + ratecard::kRateFile;
}

CommandOutcome RunOnBook(const std::string& conninfo, const std::function<CommandOutcome()>& command) {
  std::unique_ptr<filing::Book> book = filing::NewPostgresBook(conninfo);
  // Declared after `book`, so it is destroyed first and closes a book that still exists. It stands
  // outside the try, so the book stays installed until the outcome is made, whether the command
  // returns or throws.
  Installed installed(*book);
  try {
    return command();
  } catch (const BookFailure& failure) {
    return Failed(kExitFailed, failure.why);
  }
}

CommandOutcome CheckBookCommand(const std::string& conninfo) {
  filing::PostgresBookCheck check = filing::CheckPostgresBook(conninfo);
  const std::string book = "the estimate book " + check.where;
  CommandOutcome outcome;
  // Both early cases exit with kExitFailed, but a check that could not be made reports on standard
  // error, while an unusable book is a finding of the check and goes to standard output.
  switch (check.state) {
    case filing::PostgresBookCheck::State::Failed:
      return Failed(kExitFailed, "The estimate book " + check.where + " cannot be checked: " + check.error);
    case filing::PostgresBookCheck::State::Unusable:
      outcome.exitCode = kExitFailed;
      outcome.output = "not usable: " + book + ": " + check.error + "\n";
      return outcome;
    case filing::PostgresBookCheck::State::Checked: break;
  }
  std::vector<std::string> faults;
  for (const filing::PostgresBookCheck::Fault& fault : check.faults) faults.push_back(Shown(fault.name) + ": " + fault.what);
  // Counts estimates, not faults, by counting runs of equal names: faults of A, A, B give 2. This
  // relies on the faults of one estimate standing next to each other.
  int badEstimates = 0;
  for (size_t i = 0; i < check.faults.size(); ++i)
    if (i == 0 || check.faults[i].name != check.faults[i - 1].name) ++badEstimates;
  ratecard::RateCard card;
  // A book without a card is no fault. The reason loses its final full stop to match the other
  // fault lines; it is known not to be empty here, so back() is valid.
  if (check.card) {
    if (std::string why = ratecard::ReadCardBytes(*check.card, card); !why.empty())
      faults.push_back("the rate card: " + why.substr(0, why.size() - (why.back() == '.' ? 1 : 0)));
  }
  if (faults.empty()) {
    outcome.output = "consistent: " + Counted(check.estimates, "estimate") +
                     (check.card ? " and the rate card" : " (no rate card yet)") + ", in " + book + " (schema " +
                     std::to_string(filing::kBookSchemaVersion) + ")\n";
    return outcome;
  }
  outcome.exitCode = kExitFailed;
  // With no bad estimate, the list can only hold the card's fault, hence the second wording.
  outcome.output = "not consistent: " +
                   (badEstimates > 0 ? std::to_string(badEstimates) + " of " + Counted(check.estimates, "estimate") +
                                           (badEstimates == 1 ? " does" : " do") + " not hold"
                                     : std::string("the rate card does not read")) +
                   ", in " + book + ":\n";
  // With 53 faults, 50 are listed and the last line says "and 3 more".
  for (size_t i = 0; i < faults.size() && i < kFaultsListed; ++i) outcome.output += "  " + faults[i] + "\n";
  if (faults.size() > kFaultsListed) outcome.output += "  and " + std::to_string(faults.size() - kFaultsListed) + " more\n";
  return outcome;
}

CommandOutcome RepairBookCommand(const std::string& conninfo) {
  std::unique_ptr<filing::Book> book = filing::NewPostgresBook(conninfo);
  // Used only to learn whether the book answers, so a role that may only read passes too.
  filing::BookResult reached = book->MayChange(filing::BookPart::Estimates);
  book->Close();
  if (!reached.Done() && reached.status != filing::BookStatus::ReadOnly)
    return Failed(kExitFailed, console::Cp437ToUtf8(reached.reason) + " Nothing was changed.");
  CommandOutcome outcome;
  outcome.output =
      "nothing to repair: the book's server keeps its estimates whole (its own log and checks), and nothing was "
      "changed; 'check' tells whether every estimate holds, and pg_dump backs the server up\n";
  return outcome;
}

}  // namespace commands
