// The table "history" and the statements the manager runs on it.
//
// Table and column names are formatted into fixed templates; every value that
// comes from a caller (addresses, titles, search texts, guids, numbers) is a
// bound parameter. LIKE patterns are built as "%" + value + "%" and bound
// whole, so "%" and "_" inside a value still act as wildcards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbaccess/db_sync_operator.h"
#include "history/history_entity.h"
#include "history/sql_statement.h"

namespace History {

inline constexpr char16_t kHistoryTable[] = u"history";

// Column numbers; a column's number is its position in the table.
enum HistoryColumn : int {
  kColId = 0,
  kColGuid = 1,
  kColUrl = 2,
  kColAccday = 3,
  kColTitle = 4,
  kColDomain = 5,
  kColAcctime = 6,
  kColHitcount = 7,
};
const char16_t* ColumnName(HistoryColumn column);

// The text `s` without leading and trailing characters from `set`.
std::u16string TrimBy(std::u16string_view s, std::u16string_view set);
// The same, as a view into `s`.
std::u16string_view TrimViewBy(std::u16string_view s, std::u16string_view set);
// The non-empty pieces of `s` between spaces.
std::vector<std::u16string> SplitWords(std::u16string_view s);

namespace statements {

// CREATE TABLE IF NOT EXISTS with the table's full schema.
SqlStatement CreateTable();
// One visit of `url` (already trimmed) on the entity's day: a new row with
// hitcount 1, or, when the address has a row for that day, a replacement of
// that row whose hitcount is the old one plus 1.
SqlStatement AddVisit(const tagHistoryEntity& entity, const std::u16string& url, const std::u16string& host);
// The add statement's text (its parameters as AddVisit lists them).
const std::u16string& AddVisitText();
// The add statement for several visits of one address and day at once: the
// same row as that many adds in a row would leave, the last of them giving
// guid, title, host and time (parameters: guid, url, day, title, host, time,
// url, day, the number of visits).
const std::u16string& AddVisitsText();
SqlStatement UpdateTitle(const std::u16string& title, const std::u16string& url);
SqlStatement UpdateTitleAndTime(const std::u16string& title, int64_t acctime, const std::u16string& url);
SqlStatement UpdateTime(int64_t acctime, const std::u16string& url);
SqlStatement Clear();
SqlStatement Page(int64_t limit, int64_t offset);
// The whole text as one pattern, all matches, newest first.
SqlStatement SearchAll(const std::u16string& text);
// Every word must match the address or the title; one page, newest first.
SqlStatement SearchWords(const std::vector<std::u16string>& words, int64_t limit, int64_t offset);
// Addresses with at least `min_visits` visits in all, latest day first.
SqlStatement MostVisited(int64_t min_visits, int64_t count);

// The SELECT (verb = select) or DELETE form of each deletion.
enum class Verb { kSelect, kDelete };
SqlStatement ByUrlAndDay(Verb verb, const std::u16string& url, int64_t accday);
SqlStatement ByGuid(Verb verb, const std::u16string& guid);
SqlStatement ByWords(Verb verb, const std::vector<std::u16string>& words);
SqlStatement ByTimeRange(Verb verb, int64_t from, int64_t to);
SqlStatement ByKeywordAndTime(Verb verb, const std::u16string& keyword, int64_t from, int64_t to);

}  // namespace statements

// Runs the add statement for `entity` (its address `url` already trimmed,
// `host` the address's host) on `db`. False when the statement failed.
bool RunAddVisit(vuzurur::IDBSyncOperator& db, const tagHistoryEntity& entity, const std::u16string& url,
                 const std::u16string& host);
// Runs the add of `visits` visits of one address and day at once, `entity`
// being the last of them (see AddVisitsText). False when it failed.
bool RunAddVisits(vuzurur::IDBSyncOperator& db, const tagHistoryEntity& entity, const std::u16string& url,
                  const std::u16string& host, int64_t visits);

}  // namespace History
