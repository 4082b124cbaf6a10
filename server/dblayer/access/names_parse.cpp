// Splitting host-supplied names into owner, table, column (and aggregate or
// version) parts, and comparing names. A dot inside double quotes does not
// split. Owners and tables are upper-cased unless quoted (a quoted part is
// kept as written, quotes and all); column parts always.
//
// A part is written only when it is whole: its double quotes paired and
// each identifier in it (a part may hold dots inside or between quoted
// names) within Oracle's 30 bytes; otherwise every output is left empty,
// since a cut name would name another object or leave a quote open. The
// version part of a version name is no identifier and may hold up to
// DB_VERSION_NAME_UNITS - 1 units. Name makers are names_*.cpp.
#include <string>
#include <string_view>

#include "access_internal.h"
#include "db_access.h"
#include "db_guard.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

constexpr size_t kOwnerChars = DB_OWNER_NAME_UNITS - 1;
constexpr size_t kTableChars = DB_TABLE_NAME_UNITS - 1;
constexpr size_t kColumnChars = DB_COLUMN_NAME_UNITS - 1;
constexpr size_t kVersionChars = DB_VERSION_NAME_UNITS - 1;
constexpr size_t kIdentifierBytes = 30;  // Oracle's limit, in UTF-8 bytes

using Text = std::u16string_view;

Text S_view(const SE_WCHAR *s) { return s ? Text(s) : Text(); }

// Copies at most max characters of part into out and terminates it.
void S_put(SE_WCHAR *out, Text part, size_t max) {
  if (!out) return;
  size_t n = part.size() < max ? part.size() : max;
  part.copy(out, n);
  out[n] = 0;
}

// True when the quotes of part are paired and every identifier between
// dots outside quotes holds at most 30 bytes (its quotes not counted).
bool S_is_whole(Text part) {
  bool quoted = false;
  size_t start = 0, quotes = 0;  // the current identifier's first unit and its quotes
  for (size_t i = 0; i <= part.size(); i++) {
    bool end = i == part.size();
    if (!end && part[i] == u'"') {
      quoted = !quoted;
      quotes++;
    } else if (end || (part[i] == u'.' && !quoted)) {
      if (db_utf8_length(part.data() + start, i - start) - quotes > kIdentifierBytes) return false;
      start = i + 1;
      quotes = 0;
    }
  }
  return !quoted;
}

// Leaves every given output empty: the refusal of a name.
void S_put_none(SE_WCHAR *a, SE_WCHAR *b, SE_WCHAR *c = nullptr) {
  for (SE_WCHAR *out : {a, b, c})
    if (out) out[0] = 0;
}

// The position of the last dot of text outside double quotes, or npos.
size_t S_last_dot(Text text) {
  std::u16string copy(text);
  const SE_WCHAR *dot = SES_dstrrchr(copy.c_str(), u'.', u'"', u'"');
  return dot ? static_cast<size_t>(dot - copy.c_str()) : Text::npos;
}

void S_put_owner(DB_ConnectionRecord *conn, SE_WCHAR *out, Text owner) {
  if (!out) return;
  S_put(out, owner, kOwnerChars);
  if (out[0] != u'"') UPPERCASE(conn, out, DB_OWNER_NAME_UNITS);
}

void S_put_table(DB_ConnectionRecord *conn, SE_WCHAR *out, Text table) {
  if (!out) return;
  S_put(out, table, kTableChars);
  if (out[0] != u'"') UPPERCASE(conn, out, DB_TABLE_NAME_UNITS);
}

void S_put_column(DB_ConnectionRecord *conn, SE_WCHAR *out, Text column) {
  if (!out) return;
  S_put(out, column, kColumnChars);
  UPPERCASE(conn, out, 0);
}

// A parsed part against a given one (a stored name, or a part parsed
// before): with quotes on either side they are the same name only as
// stored, quotes off and case kept; plain on both, case is ignored.
bool S_same_part(const SE_WCHAR *parsed, const SE_WCHAR *given) {
  if (parsed[0] != u'"' && given[0] != u'"') return SES_wstrcasecmp(parsed, given) == 0;
  std::u16string a(parsed), b(given);
  return Text(db_strip_delimiters(a.data())) == Text(db_strip_delimiters(b.data()));
}

// The aggregate's function name: the text before "(" of part, which keeps
// what follows. False when part has no "(".
bool S_split_function(SE_WCHAR *part, SE_WCHAR *aggregate) {
  SE_WCHAR *open = SES_wstrchr(part, u'(');
  if (!open) return false;
  S_put(aggregate, Text(part, static_cast<size_t>(open - part)), kTableChars);
  std::u16string rest(open + 1);
  SES_wstrcpy(part, rest.c_str());
  return true;
}

}  // namespace

extern "C" {

void db_parse_table_name(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                         const SE_WCHAR *default_owner, SE_WCHAR *database, SE_WCHAR *owner,
                         SE_WCHAR *table) try {
  if (database) database[0] = 0;
  Text whole = S_view(name);
  std::u16string fallback(S_view(default_owner));  // default_owner may alias owner
  size_t dot = S_last_dot(whole);
  std::u16string before(dot != Text::npos ? whole.substr(0, dot) : Text(fallback));
  Text table_part = dot != Text::npos ? whole.substr(dot + 1) : whole;
  if (!S_is_whole(before) || !S_is_whole(table_part)) return S_put_none(owner, table);
  S_put_table(conn, table, table_part);
  S_put_owner(conn, owner, before);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void DB_table_parse_name(DB_ConnectionRecord *conn, const SE_WCHAR *name, SE_WCHAR *database,
                         SE_WCHAR *owner, SE_WCHAR *table) try {
  if (!conn) return;
  db_parse_table_name(conn, name, conn->user_name, database, owner, table);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

int db_parse_column_name(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                         const SE_WCHAR *default_owner, SE_WCHAR *database, SE_WCHAR *owner,
                         SE_WCHAR *table, SE_WCHAR *column) try {
  try {
    std::u16string work(S_view(name));
    std::u16string fallback(S_view(default_owner));
    if (database) database[0] = 0;
    size_t dot = S_last_dot(work);
    if (dot == Text::npos) {
      if (!S_is_whole(work)) {
        S_put_none(owner, table, column);
        return SE_INVALID_PARAM_VALUE;
      }
      S_put_none(owner, table);
      S_put_column(conn, column, work);
      return SE_SUCCESS;
    }
    std::u16string column_part(Text(work).substr(dot + 1));
    work.resize(dot);
    size_t second = S_last_dot(work);
    Text table_part = second == Text::npos ? Text(work) : Text(work).substr(second + 1);
    Text owner_part = second == Text::npos ? Text(fallback) : Text(work).substr(0, second);
    if (!S_is_whole(column_part) || !S_is_whole(table_part) || !S_is_whole(owner_part)) {
      S_put_none(owner, table, column);
      return SE_INVALID_PARAM_VALUE;
    }
    S_put_column(conn, column, column_part);
    S_put_table(conn, table, table_part);
    S_put_owner(conn, owner, owner_part);
    return SE_SUCCESS;
  } catch (...) {
    return SE_OUT_OF_MEMORY;
  }
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void DB_column_parse_name(DB_ConnectionRecord *conn, const SE_WCHAR *name, SE_WCHAR *database,
                          SE_WCHAR *owner, SE_WCHAR *table, SE_WCHAR *column) try {
  if (!conn) return;
  db_parse_column_name(conn, name, conn->user_name, database, owner, table, column);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void DB_column_parse_name_no_user(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                  SE_WCHAR *database, SE_WCHAR *owner, SE_WCHAR *table,
                                  SE_WCHAR *column) try {
  db_parse_column_name(conn, name, u"!", database, owner, table, column);
  if (owner && owner[0] == u'!') owner[0] = 0;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_parse_column_with_aggregate(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                    const SE_WCHAR *default_owner, void *, SE_WCHAR *owner,
                                    SE_WCHAR *table, SE_WCHAR *column, SE_WCHAR *aggregate) try {
  if (db_parse_column_name(conn, name, default_owner, nullptr, owner, table, column) != 0) return;
  if (!aggregate) return;
  aggregate[0] = 0;
  size_t n = column ? SES_wstrlen(column) : 0;
  if (!table || !table[0] || n == 0 || column[n - 1] != u')') return;
  bool owner_has = owner && SES_wstrchr(owner, u'(');
  if (!owner_has && !SES_wstrchr(table, u'(')) return;  // no function: no aggregate
  column[n - 1] = 0;
  S_split_function(owner_has ? owner : table, aggregate);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void DB_version_parse_name(DB_ConnectionRecord *conn, const SE_WCHAR *name, SE_WCHAR *owner,
                           SE_WCHAR *version) try {
  if (!conn) return;
  Text whole = S_view(name);
  std::u16string user(conn->user_name);
  size_t dot = S_last_dot(whole);
  std::u16string owner_part(dot == Text::npos ? Text(user) : whole.substr(0, dot));
  Text version_part = dot == Text::npos ? whole : whole.substr(dot + 1);
  if (version_part.size() > kVersionChars || !S_is_whole(owner_part))
    return S_put_none(owner, version);
  S_put(version, version_part, kVersionChars);
  S_put_owner(conn, owner, owner_part);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

int db_equal_table_names(DB_ConnectionRecord *conn, const SE_WCHAR *name, const SE_WCHAR *owner,
                         const SE_WCHAR *table) try {
  if (!conn || !owner || !table) return 0;
  SE_WCHAR owner_part[DB_OWNER_NAME_UNITS], table_part[DB_TABLE_NAME_UNITS];
  db_parse_table_name(conn, name, conn->user_name, nullptr, owner_part, table_part);
  return S_same_part(owner_part, owner) && S_same_part(table_part, table);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_equal_column_names(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                          const SE_WCHAR *default_owner, const SE_WCHAR *, const SE_WCHAR *owner,
                          const SE_WCHAR *table, const SE_WCHAR *column) try {
  if (!column) return 0;
  SE_WCHAR owner_part[DB_OWNER_NAME_UNITS], table_part[DB_TABLE_NAME_UNITS],
      column_part[DB_COLUMN_NAME_UNITS];
  if (db_parse_column_name(conn, name, default_owner, nullptr, owner_part, table_part,
                           column_part) != 0)
    return 0;
  if (SES_wstrcmp(column_part, column) != 0) return 0;
  if (!table_part[0]) return 1;
  if (!table || !owner || SES_wstrcmp(table_part, table) != 0) return 0;
  bool quoted = owner[0] == u'"';
  return (quoted ? SES_wstrcasecmp(owner_part, owner) : SES_wstrcmp(owner_part, owner)) == 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

std::u16string db_table_entry_name(const SE_WCHAR *entry, std::u16string *alias) {
  std::u16string text(S_view(entry)), name = text;
  if (alias) alias->clear();
  bool quoted = false;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == u'"') quoted = !quoted;
    if (quoted || (text[i] != u' ' && text[i] != u'\t')) continue;
    name = text.substr(0, i);
    size_t start = text.find_first_not_of(u" \t", i);
    if (alias && start != std::u16string::npos) *alias = text.substr(start);
    break;
  }
  return name;
}
