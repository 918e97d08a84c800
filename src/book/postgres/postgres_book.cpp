// The estimate book on a PostgreSQL server (postgres_book.h), as the screens
// use it.
//
// Every call is one statement, and every change one statement in a
// transaction of its own (the server's autocommit): nothing is held between
// calls, so no lock waits on an operator who is typing. A change is made
// only on the version the operator read ("WHERE version = $n"); under the
// server's READ COMMITTED two changes of one estimate meet on its row, the
// second sees the version the first made and changes nothing, and the
// operator is told who changed it and when.
//
// The position in name order is kept here as the name it stands on, which
// each step compares with (">", "<"), exactly as the folder's index steps
// from its path: a find leaves it at the name found, or after a miss at the
// greatest name below the one asked for.
//
// A connection that fails is made again by the next call. A change whose
// answer was lost is settled by looking: each change carries a new version
// chosen here (a random 63-bit number), so the estimate's row tells whether
// it was made. The call then gives the truth, or, when the server cannot be
// reached at all, says that it cannot tell (BookResult::unsure) and settles
// it when the same change is asked for again.
#include "book/postgres/postgres_book.h"

#include <climits>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/text.h"
#include "book/postgres/columns_internal.h"
#include "book/postgres/schema_internal.h"
#include "book/postgres/snapshot_internal.h"
#include "book/postgres/statements_internal.h"
#include "book/postgres/session_internal.h"

namespace book {
namespace {

using estimate::EstimateRecord;
using pg::Answer;
using pg::Outcome;
using pg::Value;
namespace sql = statements;

constexpr size_t kSearchLength = 255;  // a partial find's text, as the store keeps it

// Outside text for the screen: code page 437, at most `most` characters.
std::string ScreenText(std::string_view utf8, size_t most) {
  std::string text = console::Utf8ToCp437(utf8);
  if (text.size() > most) text.resize(most);
  return text;
}

// "at 14:02 on Tue., Dec. 22, 2026", in this machine's local time.
std::string WhenText(int64_t secondsSince1970) {
  const std::time_t t = static_cast<std::time_t>(secondsSince1970);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return "";
  std::string hhmm = std::to_string(local.tm_hour / 10) + std::to_string(local.tm_hour % 10) + ":" +
                     std::to_string(local.tm_min / 10) + std::to_string(local.tm_min % 10);
  return "at " + hhmm + " on " + console::FormatDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday);
}

std::string WhoWhen(const std::string& verb, std::string_view who, int64_t when) {
  return verb + " by " + ScreenText(who, 30) + " " + WhenText(when) + ".";
}

BookResult Result(BookStatus status, std::string reason = "") { return {status, std::move(reason), 0}; }

BookResult Unreached(std::string_view why, bool unsure) {
  BookResult result = Result(BookStatus::Unreachable, "The book's server cannot be reached: " + ScreenText(why, 160) + ".");
  result.unsure = unsure;
  return result;
}

class PostgresBook final : public Book {
 public:
  PostgresBook(const std::string& conninfo, std::chrono::milliseconds answerTimeout) : session_(conninfo) {
    session_.answerTimeout = answerTimeout;
  }

  BookOpening OpenForScreens() override {
    if (Ready().Done()) return {};
    BookOpening opening;
    opening.kind = openingKind_;
    opening.message = "The estimate book " + ScreenText(session_.Where(), 80) + " cannot be opened: " + opening_;
    return opening;
  }

  void Close() override { session_.Drop(); }

  BookResult Find(std::string_view name, EstimateRecord& record, Version& version) override {
    const std::string key = KeyOf(name);
    Answer found = Read(sql::kAtMost, {pg::BytesValue(key)});
    if (!found.Answered()) return Failure(found, BookPart::Estimates);
    if (found.Rows() == 1 && found.Bytes(0, 0) == key) return Take(found, record, version);
    // A miss leaves the position at the greatest name below the one asked for.
    at_.reset();
    if (found.Rows() == 1) at_ = std::string(found.Bytes(0, 0));
    return Result(BookStatus::NotFound);
  }

  BookResult FindPartial(std::string& text, EstimateRecord& record, Version& version) override {
    const std::string search = text.substr(0, kSearchLength);
    Answer found = Read(sql::kAtLeast, {pg::BytesValue(KeyOf(search))});
    if (!found.Answered()) return Failure(found, BookPart::Estimates);
    if (found.Rows() == 0) {
      at_.reset();
      return Result(BookStatus::NotFound);
    }
    const std::string name(found.Bytes(0, 0));
    if (name.find(search) == std::string::npos) {
      at_ = name;
      return Result(BookStatus::NotFound);
    }
    BookResult taken = Take(found, record, version);
    if (taken.Done()) text = name;
    return taken;
  }

  BookResult Next(EstimateRecord& record, Version& version) override {
    return Step(at_ ? Read(sql::kAfter, {pg::BytesValue(*at_)}) : Read(sql::kFirst, {}), record, version);
  }

  BookResult Previous(EstimateRecord& record, Version& version) override {
    return Step(at_ ? Read(sql::kBefore, {pg::BytesValue(*at_)}) : Read(sql::kLast, {}), record, version);
  }

  void Rewind() override { at_.reset(); }

  BookResult NextNames(int most, std::vector<std::string>& names) override {
    names.clear();
    if (most <= 0) return {};
    Answer page = at_ ? Read(sql::kNamesAfter, {pg::BytesValue(*at_), pg::Int8Value(most)})
                      : Read(sql::kNamesFirst, {pg::Int8Value(most)});
    if (!page.Answered()) return Failure(page, BookPart::Estimates);
    for (int r = 0; r < page.Rows(); ++r) names.emplace_back(page.Bytes(r, 0));
    // A page shorter than asked for went past the last name.
    at_.reset();
    if (!names.empty() && static_cast<int>(names.size()) == most) at_ = names.back();
    return {};
  }

  BookResult Walk(const std::function<void(const EstimateRecord&)>& each) override {
    at_.reset();
    if (BookResult ready = Ready(); !ready.Done()) return ready;
    std::optional<std::string> card;
    bool whole = true;
    Answer ended = ReadBookSnapshot(session_, "record", card, [&](const Answer& rows, int r) {
      std::string_view bytes = rows.Bytes(r, 0);
      if (bytes.size() != sizeof walked_) return whole = false;
      std::memcpy(&walked_, bytes.data(), sizeof walked_);
      each(walked_);
      return true;
    });
    if (!ended.Answered()) return Refusal(ended, BookPart::Estimates, false);
    if (!whole) return Result(BookStatus::Unreachable, "The book holds an estimate that is not 4092 bytes; it is not read.");
    return {};
  }

  BookResult File(const EstimateRecord& record) override {
    const std::string key = record.ProjectName.str();
    const Pending change{ChangeKind::File, key, NewVersion()};
    ChangeRun run = RunChange(change, sql::kInsert, EstimateValues(record, change.token));
    if (run.end == ChangeRun::End::Made) {
      at_.reset();
      return {};
    }
    if (run.end != ChangeRun::End::Answered) return run.failure;
    if (run.answer.Rows() == 1) {
      at_.reset();
      return {};
    }
    at_ = key;  // the name found on file
    return Result(BookStatus::NameTaken);
  }

  BookResult Replace(const EstimateRecord& record, Version& version) override {
    const std::string key = record.ProjectName.str();
    const Pending change{ChangeKind::Replace, key, NewVersion()};
    std::vector<Value> values = EstimateValues(record, change.token);
    values.push_back(pg::Int8Value(version.stamp));
    ChangeRun run = RunChange(change, sql::kUpdate, values);
    if (run.end == ChangeRun::End::Made || (run.end == ChangeRun::End::Answered && run.answer.Rows() == 1)) {
      version = Version{run.end == ChangeRun::End::Made ? run.made : change.token};
      at_ = key;
      return {};
    }
    if (run.end != ChangeRun::End::Answered) return run.failure;
    return WhyNot(key, version);
  }

  BookResult Delete(std::string_view name, const Version& version) override {
    const std::string key = KeyOf(name);
    const Pending change{ChangeKind::Delete, key, 0};
    ChangeRun run = RunChange(change, sql::kDelete, {pg::BytesValue(key), pg::Int8Value(version.stamp)});
    if (run.end == ChangeRun::End::Made || (run.end == ChangeRun::End::Answered && run.answer.Rows() == 1)) {
      at_.reset();
      return {};
    }
    if (run.end != ChangeRun::End::Answered) return run.failure;
    return WhyNot(key, version);
  }

  BookResult MayChange(BookPart part) override {
    Answer may = Read(sql::kMayChange, {});
    if (!may.Answered()) return Failure(may, part);
    if (may.Bool(0, 2)) return Result(BookStatus::ReadOnly, "The book's server takes no changes now: it is read only.");
    if (part == BookPart::Estimates && !may.Bool(0, 0))
      return Result(BookStatus::ReadOnly, "The estimate book is read only for " + Operator() + ".");
    if (part == BookPart::RateCard && !may.Bool(0, 1))
      return Result(BookStatus::ReadOnly, "Only a rate keeper may change the rate card; " + Operator() + " is not one.");
    return {};
  }

  BookResult ReadRateCard(std::string& bytes, Version& version) override {
    Answer card = Read(sql::kCard, {});
    if (!card.Answered()) return Failure(card, BookPart::RateCard);
    if (card.Rows() == 0) {
      version = Version{Version::kAbsent};
      return Result(BookStatus::NotFound);
    }
    bytes = std::string(card.Bytes(0, 0));
    version = Version{card.Int8(0, 1)};
    return {};
  }

  BookResult WriteRateCard(std::string_view bytes, Version& version) override {
    const Pending change{ChangeKind::Card, "", NewVersion()};
    std::vector<Value> values = {pg::BytesValue(bytes), pg::Int8Value(change.token), CardDateValue(bytes)};
    const pg::Statement* statement = &sql::kCardPut;
    if (version.stamp == Version::kAbsent) statement = &sql::kCardMake;
    if (version.stamp > 0) {
      statement = &sql::kCardReplace;
      values.push_back(pg::Int8Value(version.stamp));
    }
    ChangeRun run = RunChange(change, *statement, values);
    if (run.end == ChangeRun::End::Made || (run.end == ChangeRun::End::Answered && run.answer.Rows() == 1)) {
      version = Version{run.end == ChangeRun::End::Made ? run.made : change.token};
      return {};
    }
    if (run.end != ChangeRun::End::Answered) return run.failure;
    Answer who = Read(sql::kCardWho, {});
    if (!who.Answered()) return Failure(who, BookPart::RateCard);
    if (who.Rows() == 0) return Result(BookStatus::Changed, "The rate card was taken out of the book.");
    return Result(BookStatus::Changed, WhoWhen("Changed", who.Bytes(0, 1), who.Int8(0, 2)));
  }

 private:
  enum class ChangeKind : uint8_t { None, File, Replace, Delete, Card };
  // A change sent whose answer was lost.
  struct Pending {
    ChangeKind kind = ChangeKind::None;
    std::string name;
    int64_t token = 0;  // the version it gives (none for a deletion)
  };
  struct ChangeRun {
    enum class End { Answered, Made, Failed } end = End::Failed;
    Answer answer;       // Answered: the server's rows
    int64_t made = 0;    // Made (settled by looking): the version it gave
    BookResult failure;  // Failed: what the screen is told
  };
  enum class Settled { Made, NotMade, Unknown };

  std::string Operator() const { return ScreenText(session_.User(), 30); }

  // Connects when not connected, and makes sure the database is a book this
  // program reads; on failure `opening_` says why (for the screens' start).
  BookResult Ready() {
    session_.NoticeClosed();
    if (session_.Connected()) return {};
    std::string problem = BookSchemaProblem(session_);
    if (problem.empty()) return {};
    opening_ = ScreenText(problem, 120);
    openingKind_ = BookOpening::Kind::Unreachable;
    if (!session_.Connected()) return Unreached(problem.substr(0, problem.size() - 1), false);
    openingKind_ = BookOpening::Kind::Refused;
    session_.Drop();
    return Result(BookStatus::Unreachable, "The book " + ScreenText(session_.Where(), 60) + " cannot be used: " + opening_);
  }

  // A statement that changes nothing. A connection found lost (a server
  // restarted since the last call) is made again and the statement run once
  // more.
  Answer Read(const pg::Statement& statement, const std::vector<Value>& values) {
    for (int attempt = 0;; ++attempt) {
      session_.NoticeClosed();
      const bool earlier = session_.Connected();
      if (BookResult ready = Ready(); !ready.Done()) {
        Answer failed;
        failed.outcome = Outcome::NotSent;
        failed.message = ready.reason;
        notReady_ = ready;
        return failed;
      }
      notReady_ = {};
      Answer answer = session_.Run(statement, values);
      const bool lost = answer.outcome == Outcome::Cut || (answer.outcome == Outcome::NotSent && !session_.Connected());
      if (!lost || !earlier || attempt > 0) return answer;
    }
  }

  // What a read that failed gives the screen.
  BookResult Failure(const Answer& answer, BookPart part) {
    if (!notReady_.Done()) return notReady_;
    return Refusal(answer, part, false);
  }

  BookResult Refusal(const Answer& answer, BookPart part, bool unsure) {
    if (answer.outcome == Outcome::Refused) {
      const std::string& state = answer.sqlstate;
      if (state == "42501")
        return part == BookPart::Estimates
                   ? Result(BookStatus::ReadOnly, "The estimate book is read only for " + Operator() + ".")
                   : Result(BookStatus::ReadOnly,
                            "Only a rate keeper may change the rate card; " + Operator() + " is not one.");
      if (state == "25006") return Result(BookStatus::ReadOnly, "The book's server takes no changes now: it is read only.");
      if (state == "55P03")
        return Result(BookStatus::Unreachable, "Another change holds it just now; nothing was changed.");
      if (state.rfind("08", 0) == 0 || state.rfind("57P", 0) == 0) return Unreached(answer.message, unsure);
      return Result(BookStatus::Unreachable, "The book's server refused: " + ScreenText(answer.message, 120) + ".");
    }
    return Unreached(answer.message, unsure && answer.outcome == Outcome::Cut);
  }

  // Copies a row of name, record, version into the caller's record.
  BookResult Take(const Answer& row, EstimateRecord& record, Version& version) {
    std::string_view bytes = row.Bytes(0, 1);
    if (bytes.size() != sizeof record)
      return Result(BookStatus::Unreachable, "The book holds an estimate that is not 4092 bytes; it is not read.");
    std::memcpy(&record, bytes.data(), sizeof record);
    version = Version{row.Int8(0, 2)};
    at_ = std::string(row.Bytes(0, 0));
    return {};
  }

  BookResult Step(const Answer& row, EstimateRecord& record, Version& version) {
    if (!row.Answered()) return Failure(row, BookPart::Estimates);
    if (row.Rows() == 0) {
      at_.reset();  // past an end: the next step starts again at the other
      return Result(BookStatus::NotFound);
    }
    return Take(row, record, version);
  }

  // Why a revision or a deletion of the version read found nothing to
  // change: someone else revised or deleted it since (who and when), or it
  // was never there.
  BookResult WhyNot(const std::string& key, const Version& version) {
    Answer who = Read(sql::kWhoChanged, {pg::BytesValue(key)});
    if (!who.Answered()) return Failure(who, BookPart::Estimates);
    at_ = key;
    if (who.Rows() == 1) return Result(BookStatus::Changed, WhoWhen("Revised", who.Bytes(0, 1), who.Int8(0, 2)));
    // Not filed: a miss leaves the position below the name.
    Answer below = Read(sql::kNameBefore, {pg::BytesValue(key)});
    at_.reset();
    if (below.Answered() && below.Rows() == 1) at_ = std::string(below.Bytes(0, 0));
    if (version.stamp == 0) return Result(BookStatus::NotFound);
    Answer gone = Read(sql::kWhoDeleted, {pg::BytesValue(key)});
    if (gone.Answered() && gone.Rows() == 1)
      return Result(BookStatus::Changed, WhoWhen("Deleted", gone.Bytes(0, 0), gone.Int8(0, 1)));
    return Result(BookStatus::Changed, "It is no longer in the book.");
  }

  // Whether a change whose answer was lost was made, by looking at its row;
  // Unknown when the book cannot be reached (`look` says why).
  Settled Settle(const Pending& change, Answer& look) {
    look = change.kind == ChangeKind::Card ? Read(sql::kCardWho, {})
                                           : Read(sql::kWhoChanged, {pg::BytesValue(change.name)});
    if (!look.Answered()) return Settled::Unknown;
    const bool there = look.Rows() == 1;
    if (change.kind == ChangeKind::Delete) return there ? Settled::NotMade : Settled::Made;
    return there && look.Int8(0, 0) == change.token ? Settled::Made : Settled::NotMade;
  }

  ChangeRun Made(int64_t version) {
    ChangeRun run;
    run.end = ChangeRun::End::Made;
    run.made = version;
    return run;
  }

  ChangeRun Failed(BookResult failure) {
    ChangeRun run;
    run.failure = std::move(failure);
    return run;
  }

  // Runs a change. The same change asked for again after one whose end was
  // not known is first settled by looking; a connection lost as it is sent
  // is made again and the change settled, and sent once more if it was not
  // made.
  ChangeRun RunChange(const Pending& change, const pg::Statement& statement, const std::vector<Value>& values) {
    const BookPart part = change.kind == ChangeKind::Card ? BookPart::RateCard : BookPart::Estimates;
    Answer look;
    if (pending_.kind == change.kind && pending_.name == change.name) {
      switch (Settle(pending_, look)) {
        case Settled::Made: {
          const int64_t made = pending_.token;
          pending_ = {};
          return Made(made);
        }
        case Settled::Unknown: return Failed(Unsure(Failure(look, part)));
        case Settled::NotMade: break;
      }
    }
    pending_ = {};
    for (int attempt = 0;; ++attempt) {
      session_.NoticeClosed();
      const bool earlier = session_.Connected();
      if (BookResult ready = Ready(); !ready.Done()) return Failed(ready);
      ChangeRun run;
      run.answer = session_.Run(statement, values);
      const Outcome outcome = run.answer.outcome;
      if (outcome == Outcome::Answered) {
        run.end = ChangeRun::End::Answered;
        return run;
      }
      if (outcome == Outcome::Refused) return Failed(Refusal(run.answer, part, false));
      if (outcome == Outcome::NotSent) {
        // Nothing went: a connection cut since the last call is made again.
        if (earlier && attempt == 0 && !session_.Connected()) continue;
        return Failed(Refusal(run.answer, part, false));
      }
      pending_ = change;
      switch (Settle(change, look)) {
        case Settled::Made: pending_ = {}; return Made(change.token);
        case Settled::Unknown: return Failed(Unsure(Failure(look, part)));
        case Settled::NotMade:
          pending_ = {};
          if (attempt > 0) return Failed(Refusal(run.answer, part, false));
          break;
      }
    }
  }

  static BookResult Unsure(BookResult result) {
    result.unsure = true;
    return result;
  }

  pg::Session session_;
  std::optional<std::string> at_;  // the name the position stands on; none: before the first / after the last
  Pending pending_;
  BookResult notReady_;  // why the last read could not even be sent
  std::string opening_;  // why the book could not be opened, for the screens' start
  BookOpening::Kind openingKind_ = BookOpening::Kind::Opened;
  EstimateRecord walked_{};  // each record of a walk
};

}  // namespace

std::string CheckBookAddress(const std::string& conninfo) { return pg::CheckConnectionString(conninfo); }

std::unique_ptr<Book> NewPostgresBook(const std::string& conninfo, std::chrono::milliseconds answerTimeout) {
  return std::make_unique<PostgresBook>(conninfo, answerTimeout);
}

}  // namespace book
