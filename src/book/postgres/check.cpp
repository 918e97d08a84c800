// The check of a server book: the schema current, everything init makes
// there as init makes it (book_objects.cpp), and every estimate read as one
// moment saw it: its record decodes, its totals hold, and its readable
// columns are the ones its record makes.
//
// The server keeps the rows whole, and the table's constraints keep each
// record 4092 bytes under its own name; what the check looks for is what
// a change made with SQL (or a program other than this one) can spoil
// while the constraints still hold. A record is judged as the program reads
// it, the folder's check included: a text's length byte that claims more
// than its field holds is read as the whole field wherever the program
// shows, prints, compares or keys it, so it is no fault of the record.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "estimate/pricing.h"
#include "book/postgres/book_objects_internal.h"
#include "book/postgres/columns_internal.h"
#include "book/postgres/schema_internal.h"
#include "book/postgres/snapshot_internal.h"
#include "book/postgres/session_internal.h"
#include "book/postgres/postgres_book.h"
#include "ratecard/category.h"
#include "real6/real6.h"

namespace book {
namespace {

using estimate::EstimateRecord;
using real6::Real6;

// The readable columns as the check reads them back: each as text, the
// dates in ISO form whatever the server's DateStyle, in the order of
// ReadableColumns.
constexpr const char* kCheckedColumns =
    "name, record, project, client, contact, phone, estimator,"
    " to_char(estimate_date, 'YYYY-MM-DD'), to_char(start_date, 'YYYY-MM-DD'), to_char(completion_date, 'YYYY-MM-DD'),"
    " personnel::text, tape::text, production::text, duplication::text, remote::text, post_production::text,"
    " misc::text, total::text";
constexpr int kFirstReadable = 2;
const char* const kReadableNames[] = {"project",    "client",     "contact",    "phone",           "estimator",
                                      "estimate_date", "start_date", "completion_date", "personnel", "tape",
                                      "production", "duplication", "remote",    "post_production", "misc",
                                      "total"};
constexpr int kFirstNumber = 8;

std::string Money(Real6 v) { return real6::FormatReal6(v, 0, 2); }

// What does not decode, and what totals do not hold, in one record.
std::vector<std::string> RecordFaults(const EstimateRecord& e) {
  std::vector<std::string> faults;
  static const uint8_t kLive[4] = {0, 0, 0, 0};
  if (std::memcmp(e.StoreLink, kLive, sizeof kLive) != 0)
    faults.push_back("its first four bytes are not zero, as a filed record's are");
  for (ratecard::Category category : ratecard::kAllCategories) {
    const Real6 filed = e.CategoryTotal[ratecard::IndexOf(category)];
    const Real6 sum = estimate::CategoryTotalOf(e, category);
    if (real6::Compare(filed, sum) != 0)
      faults.push_back("its " + std::string(ratecard::Describe(category).Name) + " total is " + Money(filed) +
                       ", and its lines add up to " + Money(sum));
  }
  const Real6 misc = estimate::MiscTotalOf(e);
  if (real6::Compare(e.MiscTotal, misc) != 0)
    faults.push_back("its miscellaneous total is " + Money(e.MiscTotal) + ", and its items add up to " + Money(misc));
  const Real6 total = estimate::EstimateTotalOf(e);
  if (real6::Compare(e.EstimateTotal, total) != 0)
    faults.push_back("its estimated total is " + Money(e.EstimateTotal) + ", and its totals add up to " + Money(total));
  return faults;
}

// A NUMERIC as text without the zeros that do not change its value
// ("12000.00" and "12000" are one amount).
std::string PlainNumber(std::string_view text) {
  std::string plain(text);
  if (plain.find('.') != std::string::npos) {
    while (!plain.empty() && plain.back() == '0') plain.pop_back();
    if (!plain.empty() && plain.back() == '.') plain.pop_back();
  }
  if (plain == "-0") plain = "0";
  return plain;
}

// The readable columns whose values are not the ones the record makes.
std::vector<std::string> ColumnsOutOfStep(const pg::Answer& rows, int r, const EstimateRecord& e) {
  std::vector<std::string> names;
  const std::vector<pg::Value> wanted = ReadableColumns(e);
  for (size_t c = 0; c < wanted.size(); ++c) {
    const int column = kFirstReadable + static_cast<int>(c);
    const bool null = rows.Null(r, column);
    bool same = null == wanted[c].null;
    if (same && !null) {
      const std::string_view have = rows.Bytes(r, column);
      same = c >= kFirstNumber ? PlainNumber(have) == PlainNumber(wanted[c].bytes) : have == wanted[c].bytes;
    }
    if (!same) names.push_back(kReadableNames[c]);
  }
  return names;
}

const pg::Statement kCommitWaits{
    "cq_check_commit_waits",
    "SELECT current_setting('synchronous_standby_names'), current_setting('synchronous_commit'), pg_is_in_recovery()",
    ""};

// "" when the server acknowledges a commit only once a standby has it
// (synchronous_standby_names names one, and synchronous_commit waits for
// it), else what a failover then may lose. A standby's own settings count
// only once it is promoted: it is not asked.
std::string DurabilityRisk(pg::Session& session) {
  pg::Answer waits = session.Run(kCommitWaits, {});
  if (!waits.Answered() || waits.Rows() != 1 || waits.Bool(0, 2)) return "";
  const std::string names(waits.Bytes(0, 0));
  const std::string commit(waits.Bytes(0, 1));
  std::string why;
  if (names.find_first_not_of(" \t") == std::string::npos) why = "synchronous_standby_names is empty";
  else if (commit == "off" || commit == "local") why = "synchronous_commit is " + commit;
  if (why.empty()) return "";
  return "the book's server acknowledges a change before any standby has it (" + why +
         "): a failover to a standby may lose changes it acknowledged.";
}

}  // namespace

PostgresBookCheck CheckPostgresBook(const std::string& conninfo) {
  PostgresBookCheck check;
  pg::Session session(conninfo);
  const std::string problem = BookSchemaProblem(session);
  check.where = session.Where();
  auto unusable = [&check, &session](const std::string& why) {
    check.state = session.Connected() ? PostgresBookCheck::State::Unusable : PostgresBookCheck::State::Failed;
    check.error = why;
    if (session.Connected()) session.RunFixed("ROLLBACK");
    return check;
  };
  if (!session.Connected()) return unusable(problem);
  // What init makes, read as one moment saw it, every name qualified.
  objects::BookState state;
  pg::Answer failed;
  std::vector<std::string> tables;
  if (!session.RunFixed("BEGIN READ ONLY; SET LOCAL search_path = pg_catalog, pg_temp").Answered() ||
      !objects::ReadBookState(session, state, failed))
    return unusable(problem.empty() ? failed.message + "." : problem);
  // A schema the book has none of, or of another version, is no book to
  // judge by this program's; a book that lacks a part of its own is.
  if (!state.schema || (state.version && *state.version != kBookSchemaVersion)) return unusable(problem);
  if (!objects::FindFaults(session, state.roles, check.bookFaults, tables, failed))
    return unusable(failed.message + ".");
  if (state.bookTable && !state.version)
    check.bookFaults.insert(check.bookFaults.begin(), "cinquote.book says no schema version");
  session.RunFixed("COMMIT");
  auto has = [&tables](const char* table) { return std::find(tables.begin(), tables.end(), table) != tables.end(); };
  if (!has("cinquote.estimate") || !has("cinquote.rate_card")) {
    check.state = PostgresBookCheck::State::Checked;
    return check;
  }
  pg::Answer ended = ReadBookSnapshot(session, kCheckedColumns, check.card, [&check](const pg::Answer& rows, int r) {
    ++check.estimates;
    const std::string name(rows.Bytes(r, 0));
    const std::string_view bytes = rows.Bytes(r, 1);
    EstimateRecord e{};
    if (bytes.size() != sizeof e) {
      check.faults.push_back({name, "its record is " + std::to_string(bytes.size()) + " bytes long, not 4092"});
      return true;
    }
    std::memcpy(&e, bytes.data(), sizeof e);
    const std::string key(e.ProjectName.chars, e.ProjectName.length > 80 ? 80 : e.ProjectName.length);
    if (key != name) check.faults.push_back({name, "its record is filed under another name"});
    for (std::string& fault : RecordFaults(e)) check.faults.push_back({name, std::move(fault)});
    std::vector<std::string> columns = ColumnsOutOfStep(rows, r, e);
    if (!columns.empty()) {
      std::string list;
      for (const std::string& column : columns) list += (list.empty() ? "" : ", ") + column;
      check.faults.push_back({name, std::string(columns.size() == 1 ? "its readable column " : "its readable columns ") +
                                        list + (columns.size() == 1 ? " is" : " are") +
                                        " not what its record holds (revising it on the screens writes them again)"});
    }
    return true;
  });
  for (const std::string& warning : ended.warnings) check.warnings.push_back("the book's server warns: " + warning);
  if (!ended.Answered()) {
    check.state = PostgresBookCheck::State::Failed;
    check.error = (ended.outcome == pg::Outcome::Refused ? "the server refused: " : "the book's server cannot be reached: ") +
                  ended.message + ".";
    check.faults.clear();
    return check;
  }
  if (std::string risk = DurabilityRisk(session); !risk.empty()) check.warnings.push_back(risk);
  check.state = PostgresBookCheck::State::Checked;
  return check;
}

}  // namespace book
