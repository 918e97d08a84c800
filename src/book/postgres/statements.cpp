#include "book/postgres/statements_internal.h"

namespace book::statements {

// bytea, bytea, int8, then the readable columns (book_columns_internal.h).
#define READABLE "tttttdddnnnnnnnn"

const pg::Statement kSchemaVersion{"cq_schema", "SELECT schema_version::int8 FROM cinquote.book", ""};

const pg::Statement kMayChange{
    "cq_may",
    "SELECT has_table_privilege('cinquote.estimate', 'INSERT') AND has_table_privilege('cinquote.estimate', 'UPDATE')"
    " AND has_table_privilege('cinquote.estimate', 'DELETE'),"
    " has_table_privilege('cinquote.rate_card', 'INSERT') AND has_table_privilege('cinquote.rate_card', 'UPDATE'),"
    " current_setting('transaction_read_only') = 'on'",
    ""};

const pg::Statement kAtMost{
    "cq_at_most",
    "SELECT name, record, version FROM cinquote.estimate WHERE name <= $1 ORDER BY name DESC LIMIT 1", "b"};
const pg::Statement kAfter{
    "cq_after", "SELECT name, record, version FROM cinquote.estimate WHERE name > $1 ORDER BY name LIMIT 1", "b"};
const pg::Statement kBefore{
    "cq_before", "SELECT name, record, version FROM cinquote.estimate WHERE name < $1 ORDER BY name DESC LIMIT 1",
    "b"};
const pg::Statement kAtLeast{
    "cq_at_least", "SELECT name, record, version FROM cinquote.estimate WHERE name >= $1 ORDER BY name LIMIT 1", "b"};
const pg::Statement kFirst{"cq_first", "SELECT name, record, version FROM cinquote.estimate ORDER BY name LIMIT 1",
                           ""};
const pg::Statement kLast{"cq_last",
                          "SELECT name, record, version FROM cinquote.estimate ORDER BY name DESC LIMIT 1", ""};
const pg::Statement kNameBefore{
    "cq_name_before", "SELECT name FROM cinquote.estimate WHERE name < $1 ORDER BY name DESC LIMIT 1", "b"};
const pg::Statement kNamesFirst{"cq_names_first", "SELECT name FROM cinquote.estimate ORDER BY name LIMIT $1", "i"};
const pg::Statement kNamesAfter{
    "cq_names_after", "SELECT name FROM cinquote.estimate WHERE name > $1 ORDER BY name LIMIT $2", "bi"};
const pg::Statement kWhoChanged{
    "cq_who_changed",
    "SELECT version, changed_by, extract(epoch FROM changed_at)::int8 FROM cinquote.estimate WHERE name = $1", "b"};
const pg::Statement kWhoDeleted{
    "cq_who_deleted",
    "SELECT deleted_by, extract(epoch FROM deleted_at)::int8 FROM cinquote.deleted_estimate WHERE name = $1", "b"};

const pg::Statement kInsert{
    "cq_insert",
    "INSERT INTO cinquote.estimate (name, record, version, project, client, contact, phone, estimator,"
    " estimate_date, start_date, completion_date, personnel, tape, production, duplication, remote,"
    " post_production, misc, total)"
    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19)"
    " ON CONFLICT (name) DO NOTHING RETURNING version",
    "bbi" READABLE};
const pg::Statement kUpdate{
    "cq_update",
    "UPDATE cinquote.estimate SET (record, version, project, client, contact, phone, estimator, estimate_date,"
    " start_date, completion_date, personnel, tape, production, duplication, remote, post_production, misc, total)"
    " = ($2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19)"
    " WHERE name = $1 AND version = $20 RETURNING version",
    "bbi" READABLE "i"};
const pg::Statement kDelete{
    "cq_delete", "DELETE FROM cinquote.estimate WHERE name = $1 AND version = $2 RETURNING version",
    "bi"};
const pg::Statement kAllRecords{"cq_all_records", "SELECT record FROM cinquote.estimate ORDER BY name", ""};
const pg::Statement kDeleteAll{"cq_delete_all", "DELETE FROM cinquote.estimate RETURNING name", ""};

const pg::Statement kCard{"cq_card", "SELECT card, version FROM cinquote.rate_card", ""};
const pg::Statement kCardWho{
    "cq_card_who", "SELECT version, changed_by, extract(epoch FROM changed_at)::int8 FROM cinquote.rate_card", ""};
const pg::Statement kCardMake{
    "cq_card_make",
    "INSERT INTO cinquote.rate_card (card, version, rate_date) VALUES ($1, $2, $3)"
    " ON CONFLICT (only_row) DO NOTHING RETURNING version",
    "bid"};
const pg::Statement kCardReplace{
    "cq_card_replace",
    "UPDATE cinquote.rate_card SET (card, version, rate_date) = ($1, $2, $3) WHERE version = $4 RETURNING version",
    "bidi"};
const pg::Statement kCardPut{
    "cq_card_put",
    "INSERT INTO cinquote.rate_card (card, version, rate_date) VALUES ($1, $2, $3)"
    " ON CONFLICT (only_row) DO UPDATE SET (card, version, rate_date) = (EXCLUDED.card, EXCLUDED.version,"
    " EXCLUDED.rate_date) RETURNING version",
    "bid"};

#undef READABLE

}  // namespace book::statements
