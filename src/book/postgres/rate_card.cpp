// Inside the server book: the rate card, CQ-RATES.DAT's bytes in one row,
// read with its version and written only over the version read (or made
// when there was none).
#include <string>
#include <vector>

#include "book/postgres/columns_internal.h"
#include "book/postgres/postgres_book_internal.h"
#include "book/postgres/statements_internal.h"

namespace book::server {
namespace {

namespace sql = statements;
using pg::Answer;

}  // namespace

BookResult RateCardCalls::Read(std::string& bytes, Version& version) {
  Answer card = connection_.Read(sql::kCard, {});
  if (!card.Answered()) return connection_.Failure(card, BookPart::RateCard);
  if (card.Rows() == 0) {
    version = Version{Version::kAbsent};
    return Result(BookStatus::NotFound);
  }
  bytes = std::string(card.Bytes(0, 0));
  version = Version{card.Int8(0, 1)};
  return {};
}

BookResult RateCardCalls::Write(std::string_view bytes, Version& version) {
  // Without a version read, over the card as it is now: its version is read
  // first, so that the write is made only on that one.
  Version read = version;
  if (read.stamp == 0) {
    Answer card = connection_.Read(sql::kCardWho, {});
    if (!card.Answered()) return connection_.Failure(card, BookPart::RateCard);
    read = Version{card.Rows() == 1 ? card.Int8(0, 0) : Version::kAbsent};
  }
  const Pending change{ChangeKind::Card, "", NewVersion(), {}};
  std::vector<pg::Value> values = {pg::BytesValue(bytes), pg::Int8Value(change.token), CardDateValue(bytes)};
  const pg::Statement* statement = &sql::kCardMake;
  if (read.stamp != Version::kAbsent) {
    statement = &sql::kCardReplace;
    values.push_back(pg::Int8Value(read.stamp));
  }
  ChangeRun run = runner_.Run(change, *statement, values);
  if (run.Changed()) {
    version = Version{run.end == ChangeRun::End::Made ? run.made : change.token};
    return Warned(run.warnings);
  }
  if (run.end != ChangeRun::End::Answered) return run.failure;
  Answer who = connection_.Read(sql::kCardWho, {});
  if (!who.Answered()) return connection_.Failure(who, BookPart::RateCard);
  if (who.Rows() == 0) return Result(BookStatus::Changed, "The rate card was taken out of the book.");
  return Result(BookStatus::Changed, WhoWhen("Changed", who.Bytes(0, 1), who.Int8(0, 2)));
}

}  // namespace book::server
