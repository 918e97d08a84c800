// Inside the server book: the estimates read. Each call is one statement
// (the walk one snapshot), and the position in name order moves as the
// folder's index moves: a find leaves it at the name found, or after a miss
// at the greatest name below the one asked for; each step compares with the
// name it stands on (">", "<").
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "book/postgres/postgres_book_internal.h"
#include "book/postgres/snapshot_internal.h"
#include "book/postgres/statements_internal.h"

namespace book::server {
namespace {

namespace sql = statements;
using estimate::EstimateRecord;
using pg::Answer;

constexpr size_t kSearchLength = 255;  // a partial find's text, as the store keeps it

BookResult NotWhole() {
  return Result(BookStatus::Unreachable, "The book holds an estimate that is not 4092 bytes; it is not read.");
}

}  // namespace

BookResult EstimateReads::Find(std::string_view name, EstimateRecord& record, Version& version) {
  const std::string key = KeyOf(name);
  Answer found = connection_.Read(sql::kAtMost, {pg::BytesValue(key)});
  if (!found.Answered()) return connection_.Failure(found, BookPart::Estimates);
  if (found.Rows() == 1 && found.Bytes(0, 0) == key) return Take(found, record, version);
  // A miss leaves the position at the greatest name below the one asked for.
  at_.reset();
  if (found.Rows() == 1) at_ = std::string(found.Bytes(0, 0));
  return Result(BookStatus::NotFound);
}

BookResult EstimateReads::FindPartial(std::string& text, EstimateRecord& record, Version& version) {
  const std::string search = text.substr(0, kSearchLength);
  Answer found = connection_.Read(sql::kAtLeast, {pg::BytesValue(KeyOf(search))});
  if (!found.Answered()) return connection_.Failure(found, BookPart::Estimates);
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

BookResult EstimateReads::Next(EstimateRecord& record, Version& version) {
  return Step(at_ ? connection_.Read(sql::kAfter, {pg::BytesValue(*at_)}) : connection_.Read(sql::kFirst, {}), record,
              version);
}

BookResult EstimateReads::Previous(EstimateRecord& record, Version& version) {
  return Step(at_ ? connection_.Read(sql::kBefore, {pg::BytesValue(*at_)}) : connection_.Read(sql::kLast, {}), record,
              version);
}

BookResult EstimateReads::NextNames(int most, std::vector<std::string>& names) {
  names.clear();
  if (most <= 0) return {};
  Answer page = at_ ? connection_.Read(sql::kNamesAfter, {pg::BytesValue(*at_), pg::Int8Value(most)})
                    : connection_.Read(sql::kNamesFirst, {pg::Int8Value(most)});
  if (!page.Answered()) return connection_.Failure(page, BookPart::Estimates);
  for (int r = 0; r < page.Rows(); ++r) names.emplace_back(page.Bytes(r, 0));
  // A page shorter than asked for went past the last name.
  at_.reset();
  if (!names.empty() && static_cast<int>(names.size()) == most) at_ = names.back();
  return {};
}

BookResult EstimateReads::Walk(const std::function<void(const EstimateRecord&)>& each) {
  at_.reset();
  if (BookResult ready = connection_.Ready(); !ready.Done()) return ready;
  std::optional<std::string> card;
  bool whole = true;
  Answer ended = ReadBookSnapshot(connection_.Session(), "record", card, [&](const Answer& rows, int r) {
    std::string_view bytes = rows.Bytes(r, 0);
    if (bytes.size() != sizeof walked_) return whole = false;
    std::memcpy(&walked_, bytes.data(), sizeof walked_);
    each(walked_);
    return true;
  });
  if (!ended.Answered()) return connection_.Refusal(ended, BookPart::Estimates, false);
  if (!whole) return NotWhole();
  return {};
}

// Copies a row of name, record, version into the caller's record.
BookResult EstimateReads::Take(const Answer& row, EstimateRecord& record, Version& version) {
  std::string_view bytes = row.Bytes(0, 1);
  if (bytes.size() != sizeof record) return NotWhole();
  std::memcpy(&record, bytes.data(), sizeof record);
  version = Version{row.Int8(0, 2)};
  at_ = std::string(row.Bytes(0, 0));
  return {};
}

BookResult EstimateReads::Step(const Answer& row, EstimateRecord& record, Version& version) {
  if (!row.Answered()) return connection_.Failure(row, BookPart::Estimates);
  if (row.Rows() == 0) {
    at_.reset();  // past an end: the next step starts again at the other
    return Result(BookStatus::NotFound);
  }
  return Take(row, record, version);
}

}  // namespace book::server
