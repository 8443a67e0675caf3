/*
 * Builds the SQL for the history table and splits and trims the text that goes into it. Names are
 * formatted into the statement text while values travel separately as parameters, whose order must
 * follow the question marks. The table's unique pair of url and accday carries the design: the add
 * statements replace the row with that pair and derive its new hitcount from the old one. An add
 * can be run from a SqlStatement or bound directly by RunAddVisit and RunAddVisits, so both routes
 * must keep the same parameter order.
 */
#include "history/history_table.h"

#include "base/format.h"

namespace History {
namespace {

// ColumnName uses the enumerator's number as the index here, so the order must match
// HistoryColumn; a swapped pair would silently put the wrong column into the statements.
const char16_t* const kColumnNames[] = {u"id",    u"guid",   u"url",     u"accday",
                                        u"title", u"domain", u"acctime", u"hitcount"};

const char16_t* C(HistoryColumn c) { return ColumnName(c); }

// Turns "news" into "%news%", which matches the value anywhere in a column. An empty value would
// match any text, which is why the manager turns away empty search words.
std::u16string LikePattern(std::u16string_view value) {
  std::u16string p;
  p.reserve(value.size() + 2);
  p += u'%';
  p += value;
  p += u'%';
  return p;
}

// "(url LIKE ? OR title LIKE ?)" for every word, joined by " AND ".
void AppendWordConditions(const std::vector<std::u16string>& words, SqlStatement& s) {
  // The parentheses are needed because AND binds tighter than OR. Each word adds two question
  // marks and so two equal parameters: the words a and b give %a%, %a%, %b%, %b%. Parameters for
  // later parts of the statement must be appended after this call.
  const std::u16string one = text::Format(u"(%s LIKE ? OR %s LIKE ?)", C(kColUrl), C(kColTitle));
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) s.text += u" AND ";
    s.text += one;
    s.params.emplace_back(LikePattern(words[i]));
    s.params.emplace_back(LikePattern(words[i]));
  }
}

// Returns a format whose %s still awaits the table name. It ends without a space, so the caller
// adds one before the conditions.
const char16_t* VerbHead(statements::Verb verb) {
  return verb == statements::Verb::kSelect ? u"SELECT * FROM %s WHERE" : u"DELETE FROM %s WHERE";
}

}  // namespace

const char16_t* ColumnName(HistoryColumn column) {
  const int n = static_cast<int>(column);
  return n >= 0 && n < static_cast<int>(std::size(kColumnNames)) ? kColumnNames[n] : u"";
}

std::u16string_view TrimViewBy(std::u16string_view s, std::u16string_view set) {
  // The set is a list of single characters, not a sequence. In "/ a/b /" with " /", first is 2 and
  // last is 4, so three characters remain and the inner slash survives. The result points into the
  // input, which must outlive it.
  const size_t first = s.find_first_not_of(set);
  if (first == std::u16string_view::npos) return {};
  const size_t last = s.find_last_not_of(set);
  return s.substr(first, last - first + 1);
}

std::u16string TrimBy(std::u16string_view s, std::u16string_view set) { return std::u16string(TrimViewBy(s, set)); }

std::vector<std::u16string> SplitWords(std::u16string_view s) {
  std::vector<std::u16string> words;
  size_t pos = 0;
  while (pos < s.size()) {
    const size_t space = s.find(u' ', pos);
    const size_t end = space == std::u16string_view::npos ? s.size() : space;
    // Runs of spaces yield no empty words: in "a  b" the second space is found at pos itself, so
    // nothing is added and the search moves on to "b".
    if (end > pos) words.emplace_back(s.substr(pos, end - pos));
    pos = end + 1;
  }
  return words;
}

namespace statements {

// UNIQUE(url, accday) is what makes REPLACE hit the existing row of an address and day. Without
// it, each visit would add a row of its own.
SqlStatement CreateTable() {
  return {
      text::Format(
          u"CREATE TABLE IF NOT EXISTS %s(%s INTEGER PRIMARY KEY NOT NULL,\t\t\t\t\t\t\t\t\t\t\t\t\t%s LONGVARCHAR, "
          u"%s LONGVARCHAR, %s INTEGER, %s LONGVARCHAR,\t\t\t\t\t\t\t\t\t\t\t\t%s LONGVARCHAR, %s INTEGER, %s "
          u"INTEGER NOT NULL DEFAULT 1,\t\t\t\t\t\t\t\t\t\t\t\t\tRESERVERD0\tINTEGER,\t\t\t\t\t\t\t\t\t\t\t\t\t"
          u"RESERVERD1\tINTEGER,\t\t\t\t\t\t\t\t\t\t\t\t\tRESERVERD2\tINTEGER,\t\t\t\t\t\t\t\t\t\t\t\t\t"
          u"RESERVERD3\tINTEGER,\t\t\t\t\t\t\t\t\t\t\t\t\tRESERVERD4\tINTEGER,\t\t\t\t\t\t\t\t\t\t\t\t\t"
          u"RESERVERD5\tLONGVARCHAR,\t\t\t\t\t\t\t\t\t\t\t\tRESERVERD6\tLONGVARCHAR,\t\t\t\t\t\t\t\t\t\t\t\t"
          u"RESERVERD7\tLONGVARCHAR,\t\t\t\t\t\t\t\t\t\t\t\tRESERVERD8\tLONGVARCHAR,\t\t\t\t\t\t\t\t\t\t\t\t"
          u"RESERVERD9\tLONGVARCHAR,\t\t\t\t\t\t\t\t\t\t\t\tUNIQUE(%s, %s));",
          kHistoryTable, C(kColId), C(kColGuid), C(kColUrl), C(kColAccday), C(kColTitle), C(kColDomain), C(kColAcctime),
          C(kColHitcount), C(kColUrl), C(kColAccday)),
      {}};
}

namespace {

// The add statement around `hitcount` (a format whose three %s are the table,
// "url" and "accday" of the row the visit counts into).
std::u16string ReplaceVisitText(const char16_t* hitcount) {
  // REPLACE deletes the old row and inserts a new one, so the row gets a new id and the guid,
  // title and time of the latest visit. The count has to be read by a subselect, which still sees
  // the old row. Six values come first, so the parameters of the hitcount expression start at the
  // seventh.
  return text::Format(u"REPLACE INTO %s(%s, %s, %s, %s, %s, %s, %s)\t\t\t\t\t\t VALUES(?, ?, ?, ?, ?, ?, ", kHistoryTable,
                      C(kColGuid), C(kColUrl), C(kColAccday), C(kColTitle), C(kColDomain), C(kColAcctime),
                      C(kColHitcount)) +
         text::Format(hitcount, kHistoryTable, C(kColUrl), C(kColAccday)) + u");";
}

}  // namespace

// On a first visit the subselect finds no row and gives NULL, for which SQLite's REPLACE puts in
// the column default 1. A stored 4 becomes 5.
const std::u16string& AddVisitText() {
  // The text depends on nothing but fixed names, so it is the same for every
  // visit and the database layer prepares it once per connection.
  static const std::u16string kText =
      ReplaceVisitText(u"(SELECT hitcount+1 FROM %s WHERE \t\t\t\t\t  %s=? AND \t\t\t\t\t  %s=?)");
  return kText;
}

// Adds several visits at once: with 3 visits a stored 4 becomes 7, and a new row starts at 3.
const std::u16string& AddVisitsText() {
  // A first visit finds no row and counts from 0; the column's NOT NULL
  // default is then never needed.
  static const std::u16string kText =
      ReplaceVisitText(u"IFNULL((SELECT hitcount FROM %s WHERE \t\t\t\t\t  %s=? AND \t\t\t\t\t  %s=?), 0) + ?");
  return kText;
}

SqlStatement AddVisit(const tagHistoryEntity& entity, const std::u16string& url, const std::u16string& host) {
  SqlStatement s{AddVisitText(), {}};
  s.params.reserve(8);
  s.params.emplace_back(entity.guid);
  s.params.emplace_back(url);
  s.params.emplace_back(entity.accday);
  s.params.emplace_back(entity.title);
  s.params.emplace_back(host);
  s.params.emplace_back(entity.acctime);
  // The key is passed again for the subselect. It must equal the pair inserted above, or the count
  // would come from a different row than the one replaced.
  s.params.emplace_back(url);
  s.params.emplace_back(entity.accday);
  return s;
}

SqlStatement UpdateTitle(const std::u16string& title, const std::u16string& url) {
  return {text::Format(u"Update %s SET %s=? WHERE %s=?;", kHistoryTable, C(kColTitle), C(kColUrl)), {title, url}};
}

// Changes the rows of the address on all its days. The unique pair of url and accday stays
// untouched, so the update cannot collide with another row.
SqlStatement UpdateTitleAndTime(const std::u16string& title, int64_t acctime, const std::u16string& url) {
  return {
      text::Format(u"Update %s SET %s=?, %s=? WHERE %s=?;", kHistoryTable, C(kColTitle), C(kColAcctime), C(kColUrl)),
      {title, acctime, url}};
}

SqlStatement UpdateTime(int64_t acctime, const std::u16string& url) {
  return {text::Format(u"Update %s SET %s=? WHERE %s=?;", kHistoryTable, C(kColAcctime), C(kColUrl)), {acctime, url}};
}

SqlStatement Clear() { return {text::Format(u"DELETE FROM %s;", kHistoryTable), {}}; }

SqlStatement Page(int64_t limit, int64_t offset) {
  return {text::Format(u"SELECT * FROM %s ORDER BY %s DESC LIMIT ? OFFSET ?;", kHistoryTable, C(kColAcctime)),
          {limit, offset}};
}

SqlStatement SearchAll(const std::u16string& text) {
  return {
      text::Format(u"SELECT * FROM %s WHERE %s LIKE ? OR %s LIKE ?\t\t\t\t\t\t\t\t\t\t\t\t\t\tCOLLATE NOCASE ORDER BY "
                   u"%s DESC;",
                   kHistoryTable, C(kColUrl), C(kColTitle), C(kColAcctime)),
      {LikePattern(text), LikePattern(text)}};
}

// The word list must not be empty. Two words give four patterns, followed by limit and offset, six
// parameters in all.
SqlStatement SearchWords(const std::vector<std::u16string>& words, int64_t limit, int64_t offset) {
  SqlStatement s{text::Format(u"SELECT * FROM %s WHERE", kHistoryTable) + u" ", {}};
  AppendWordConditions(words, s);
  s.text += u" ";
  s.text += text::Format(u"COLLATE NOCASE ORDER BY %s DESC LIMIT ? OFFSET ?;", C(kColAcctime));
  s.params.emplace_back(limit);
  s.params.emplace_back(offset);
  return s;
}

SqlStatement MostVisited(int64_t min_visits, int64_t count) {
  // An address has one row per day, so its visits are summed over the group: days with 10, 12 and
  // 9 make 31 and pass a minimum of 30. The groups are ordered by accday, not by the sum, and that
  // order decides which ones the LIMIT keeps.
  return {text::Format(u"SELECT *, SUM(%s) AS sum FROM %s GROUP BY %s HAVING sum >= ? ORDER BY %s DESC LIMIT ?;",
                       C(kColHitcount), kHistoryTable, C(kColUrl), C(kColAccday)),
          {min_visits, count}};
}

SqlStatement ByUrlAndDay(Verb verb, const std::u16string& url, int64_t accday) {
  const char16_t* format =
      verb == Verb::kSelect ? u"SELECT * FROM %s WHERE %s = ? AND %s = ?;" : u"DELETE FROM %s WHERE %s = ? AND %s = ?;";
  return {text::Format(format, kHistoryTable, C(kColUrl), C(kColAccday)), {url, accday}};
}

// The table does not force guids to be unique, so this covers every row that carries the value.
SqlStatement ByGuid(Verb verb, const std::u16string& guid) {
  const char16_t* format = verb == Verb::kSelect ? u"SELECT * FROM %s WHERE %s = ?;" : u"DELETE FROM %s WHERE %s = ?;";
  return {text::Format(format, kHistoryTable, C(kColGuid)), {guid}};
}

SqlStatement ByWords(Verb verb, const std::vector<std::u16string>& words) {
  SqlStatement s{text::Format(VerbHead(verb), kHistoryTable) + u" ", {}};
  AppendWordConditions(words, s);
  return s;
}

// BETWEEN includes both ends, and a range whose start lies after its end matches nothing.
SqlStatement ByTimeRange(Verb verb, int64_t from, int64_t to) {
  const char16_t* format = verb == Verb::kSelect ? u"SELECT * FROM %s WHERE %s BETWEEN ? AND ?;"
                                                 : u"DELETE FROM %s WHERE %s BETWEEN ? AND ?;";
  return {text::Format(format, kHistoryTable, C(kColAcctime)), {from, to}};
}

SqlStatement ByKeywordAndTime(Verb verb, const std::u16string& keyword, int64_t from, int64_t to) {
  // The parentheses around the two LIKE tests make the time range apply to both; without them a
  // match in the address alone would select or delete a row of any time.
  const char16_t* format =
      verb == Verb::kSelect ? u"SELECT * FROM %s WHERE (%s LIKE ? OR %s LIKE ?)\t\t\t\t\t\t AND (%s BETWEEN ? AND ?);"
                            : u"DELETE FROM %s WHERE (%s LIKE ? OR %s LIKE ?)\t\t\t\t\t\t\t AND (%s BETWEEN ? AND ?);";
  return {text::Format(format, kHistoryTable, C(kColUrl), C(kColTitle), C(kColAcctime)),
          {LikePattern(keyword), LikePattern(keyword), from, to}};
}

}  // namespace statements

namespace {

// Binds the parameters the two add statements share.
void BindVisit(vuzurur::ISqlBinder& binder, const tagHistoryEntity& entity, const std::u16string& url,
               const std::u16string& host) {
  // Indexes count from 0 and follow the order used in AddVisit. Positions 6 and 7 repeat the key
  // from 1 and 2 for the subselect.
  binder.BindString16(0, entity.guid);
  binder.BindString16(1, url);
  binder.BindInt64(2, entity.accday);
  binder.BindString16(3, entity.title);
  binder.BindString16(4, host);
  binder.BindInt64(5, entity.acctime);
  binder.BindString16(6, url);
  binder.BindInt64(7, entity.accday);
}

}  // namespace

// Binds straight from the entity instead of building a parameter list. False means that no binder
// could be made or that execution failed; no transaction is opened here.
bool RunAddVisit(vuzurur::IDBSyncOperator& db, const tagHistoryEntity& entity, const std::u16string& url,
                 const std::u16string& host) {
  const auto binder = db.CreateBinder(statements::AddVisitText());
  if (!binder) return false;
  BindVisit(*binder, entity, url, host);
  return binder->Execute();
}

bool RunAddVisits(vuzurur::IDBSyncOperator& db, const tagHistoryEntity& entity, const std::u16string& url,
                  const std::u16string& host, int64_t visits) {
  const auto binder = db.CreateBinder(statements::AddVisitsText());
  if (!binder) return false;
  BindVisit(*binder, entity, url, host);
  // The ninth parameter exists only in this statement, as the number added after IFNULL.
  binder->BindInt64(8, visits);
  return binder->Execute();
}

}  // namespace History
