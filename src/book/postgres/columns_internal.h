// Inside the server book: the readable columns the server book keeps beside each
// estimate's exact record, for those who query the book with SQL. They are
// made from the record whenever it is filed, and the record stays the truth.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "estimate/record.h"
#include "book/postgres/session_internal.h"

namespace book {

// The type letter of each column (pg_session_internal.h) in the order the
// book's statements list them: project, client, contact, phone, estimator,
// estimate_date, start_date, completion_date, personnel, tape, production,
// duplication, remote, post_production, misc, total.
constexpr const char* kReadableTypes = "tttttdddnnnnnnnn";

// The values of those columns for a record: the texts in UTF-8, the three
// dates as ISO dates (null when a text is not one), the six category totals,
// the miscellaneous total and the estimate's total as the amounts the screens
// and the printout show (2 decimals).
std::vector<pg::Value> ReadableColumns(const estimate::EstimateRecord& record);

// The values of an estimate's row as the book's inserts and updates take
// them: name, record, `version`, then the readable columns.
std::vector<pg::Value> EstimateValues(const estimate::EstimateRecord& record, int64_t version);

// The date on a rate card's last line (CQ-RATES.DAT's bytes) for its
// readable column: an ISO date, or null.
pg::Value CardDateValue(std::string_view card);

// A version no change has given yet: random, positive.
int64_t NewVersion();

// The ISO date ("2026-12-22") of a date text as the program writes it
// ("Tue., Dec. 22, 2026", or with a leading blank as the rate card has it);
// "" when it is not one.
std::string IsoDateOf(std::string_view dateText);

}  // namespace book
