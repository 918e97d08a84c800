// Inside the server book: an estimate filed, revised or deleted, and whether
// the operator may change a part of the book. A change is made only on the
// version the operator read ("WHERE version = $n"); under the server's READ
// COMMITTED two changes of one estimate meet on its row, the second sees the
// version the first made and changes nothing, and the operator is told who
// changed it and when.
#include <string>
#include <vector>

#include "book/postgres/columns_internal.h"
#include "book/postgres/postgres_book_internal.h"
#include "book/postgres/statements_internal.h"

namespace book::server {
namespace {

namespace sql = statements;
using estimate::EstimateRecord;
using pg::Answer;

}  // namespace

BookResult EstimateChanges::File(const EstimateRecord& record) {
  const std::string key = record.ProjectName.str();
  const Pending change{ChangeKind::File, key, NewVersion(), {}};
  ChangeRun run = runner_.Run(change, sql::kInsert, EstimateValues(record, change.token));
  if (run.Changed()) {
    at_.reset();
    return Warned(run.warnings);
  }
  if (run.end != ChangeRun::End::Answered) return run.failure;
  at_ = key;  // the name found on file
  return Result(BookStatus::NameTaken);
}

BookResult EstimateChanges::Replace(const EstimateRecord& record, Version& version) {
  const std::string key = record.ProjectName.str();
  Version read = version;
  if (BookResult filed = Filed(key, read); !filed.Done()) return filed;
  const Pending change{ChangeKind::Replace, key, NewVersion(), {}};
  std::vector<pg::Value> values = EstimateValues(record, change.token);
  values.push_back(pg::Int8Value(read.stamp));
  ChangeRun run = runner_.Run(change, sql::kUpdate, values);
  if (run.Changed()) {
    version = Version{run.end == ChangeRun::End::Made ? run.made : change.token};
    at_ = key;
    return Warned(run.warnings);
  }
  if (run.end != ChangeRun::End::Answered) return run.failure;
  return WhyNot(key, version);
}

BookResult EstimateChanges::Delete(std::string_view name, const Version& version) {
  const std::string key = KeyOf(name);
  Version read = version;
  // Asked again after a deletion whose end could not be told: the same
  // deletion, of the version it read then, once it is settled.
  if (const Pending* unsettled = runner_.Unsettled(ChangeKind::Delete, key); unsettled != nullptr && read.stamp == 0)
    read = Version{unsettled->token};
  if (BookResult filed = Filed(key, read); !filed.Done()) return filed;
  const Pending change{ChangeKind::Delete, key, read.stamp, {}};
  ChangeRun run = runner_.Run(change, sql::kDelete, {pg::BytesValue(key), pg::Int8Value(read.stamp)});
  if (run.Changed()) {
    at_.reset();
    return Warned(run.warnings);
  }
  if (run.end != ChangeRun::End::Answered) return run.failure;
  return WhyNot(key, version);
}

// A revision or a deletion without a version read takes the estimate as it
// is filed now: its version is read first, so that the change itself is
// made only on that version (a change sent earlier and run late can then
// never take an estimate filed since). Not filed, the change goes with a
// version no estimate has, and finds nothing to change (or is refused to a
// role that may not make it).
BookResult EstimateChanges::Filed(const std::string& key, Version& version) {
  if (version.stamp != 0) return {};
  Answer filed = connection_.Read(sql::kWhoChanged, {pg::BytesValue(key)});
  if (!filed.Answered()) return connection_.Failure(filed, BookPart::Estimates);
  version = Version{filed.Rows() == 1 ? filed.Int8(0, 0) : Version::kAbsent};
  return {};
}

BookResult EstimateChanges::MayChange(BookPart part) {
  Answer may = connection_.Read(sql::kMayChange, {});
  // A server of a list of hosts that takes no changes now: the primary is
  // looked for once more.
  if (may.Answered() && may.Bool(0, 2) && connection_.Session().HostList()) {
    connection_.Close();
    may = connection_.Read(sql::kMayChange, {});
  }
  if (!may.Answered()) return connection_.Failure(may, part);
  if (may.Bool(0, 2)) return ServerReadOnly();
  if (part == BookPart::Estimates && !may.Bool(0, 0))
    return Result(BookStatus::ReadOnly, "The estimate book is read only for " + connection_.Operator() + ".");
  if (part == BookPart::RateCard && !may.Bool(0, 1))
    return Result(BookStatus::ReadOnly,
                  "Only a rate keeper may change the rate card; " + connection_.Operator() + " is not one.");
  return {};
}

// Why a revision or a deletion of the version read found nothing to
// change: someone else revised or deleted it since (who and when), or it
// was never there.
BookResult EstimateChanges::WhyNot(const std::string& key, const Version& version) {
  Answer who = connection_.Read(sql::kWhoChanged, {pg::BytesValue(key)});
  if (!who.Answered()) return connection_.Failure(who, BookPart::Estimates);
  at_ = key;
  if (who.Rows() == 1) return Result(BookStatus::Changed, WhoWhen("Revised", who.Bytes(0, 1), who.Int8(0, 2)));
  // Not filed: a miss leaves the position below the name.
  Answer below = connection_.Read(sql::kNameBefore, {pg::BytesValue(key)});
  at_.reset();
  if (below.Answered() && below.Rows() == 1) at_ = std::string(below.Bytes(0, 0));
  if (version.stamp == 0) return Result(BookStatus::NotFound);
  Answer gone = connection_.Read(sql::kWhoDeleted, {pg::BytesValue(key)});
  if (gone.Answered() && gone.Rows() == 1)
    return Result(BookStatus::Changed, WhoWhen("Deleted", gone.Bytes(0, 0), gone.Int8(0, 1)));
  return Result(BookStatus::Changed, "It is no longer in the book.");
}

}  // namespace book::server
