// The forms a query's results come in, learned per kept text: in binary
// once a run showed that every column can (one with a timestamp with time
// zone only while the session's zone is a fixed offset); SDO_GEOMETRY
// columns in the server's compact wire form, and a run of one object
// column's attributes as one value, each through a wire text over the
// query that calls liboci_server.so's routine.
// Elsewhere: the kept entries themselves (conn_prepared.cpp); reading the
// values in these forms (query.cpp, objvalue.cpp).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "conn.h"
#include "convert.h"
#include "server_text.h"

namespace oci_pg {

int Conn::add_query_exec(std::vector<Cmd> &cmds, const std::string &sql, const ParamRow *params,
                         bool binary_allowed, std::vector<WireCol> *wire) {
  std::string key;
  Prepared &p = prepared_entry(sql, params, &key);
  int binary = binary_of(p);
  if (wire) wire->clear();
  const bool st_wire = !p.wire_cols.empty() && p.wire_cols[0].carrier >= 0;
  if (binary == 1 && binary_allowed && !p.wire_sql.empty() && wire && (!st_wire || st_fields)) {
    ++p.uses;  // the plain text stays kept while its wire text runs
    *wire = p.wire_cols;
    const std::string wire_sql = p.wire_sql;  // p may go when the wire text's entry is made
    add_exec(cmds, wire_sql, params, true);
    return binary;
  }
  add_exec_of(cmds, sql, params, p, key, binary == 1 && binary_allowed);
  return binary;
}

namespace {

std::string quoted_name(const char *name) {
  std::string q = "\"";
  for (const char *c = name; *c; ++c) q += *c == '"' ? std::string("\"\"") : std::string(1, *c);
  return q + "\"";
}

// A wire text: sql as the subquery q, whose n + extra columns are named
// c1, c2, ..., and over it each outer[j] (an expression of q's columns)
// under the name of the plain result r's column j.
std::string over_subquery(const std::string &sql, const PGresult *r,
                          const std::vector<std::string> &outer, int extra) {
  const int n = PQnfields(r);
  std::string select = "SELECT ", names;
  for (int j = 0; j < n; ++j) {
    if (j) select += ", ";
    select += outer[size_t(j)] + " AS " + quoted_name(PQfname(r, j));
  }
  for (int j = 0; j < n + extra; ++j) names += (j ? ", c" : "c") + std::to_string(j + 1);
  return select + " FROM (" + sql + "\n) q(" + names + ")";
}

}  // namespace

// The wire text: the query as a subquery whose columns come out under
// their own names, each SDO_GEOMETRY one through the server's routine that
// writes its compact form (one buffer of each number's digits as stored,
// in place of the composite's, the arrays' and every numeric's own send
// routine): SELECT q.c1 AS "A", "MDSYS".oci_sdo_wire_1(q.c2) AS "G" FROM
// (...) q(c1, c2). A plain subquery is pulled up into the query by the
// server's planner; its rows keep their order.
void Conn::learn_sdo_wire(const std::string &sql, const ParamRow *params, const PGresult *r) {
  if (!sdo_wire || !sdo_type) return;
  auto it = prepared_.find(prepared_key(sql, params));
  if (it == prepared_.end() || it->second.wire_refused) return;
  Prepared &p = it->second;
  p.wire_sql.clear();
  p.wire_cols.clear();
  const int n = PQnfields(r);
  std::vector<std::string> outer(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) {
    outer[size_t(j)] = "q.c" + std::to_string(j + 1);
    if (PQftype(r, j) == sdo_type && PQfformat(r, j) == 0) {
      p.wire_cols.push_back(WireCol{j, PQftable(r, j), PQftablecol(r, j)});
      outer[size_t(j)] = std::string(kSdoWireRoutine) + "(" + outer[size_t(j)] + ")";
    }
  }
  if (p.wire_cols.empty()) return;
  p.wire_sql = over_subquery(sql, r, outer, 0);
}

namespace {

// The end of the SQL text's top-level select list (the position of its
// FROM) and the starts of its items, the text being the translation's
// (SELECT, then the items, then FROM, words in capitals): npos where it
// holds anything this reading does not follow (a DISTINCT, a comment, a
// quoting other than '...' and "...").
size_t select_list(const std::string &sql, std::vector<size_t> *starts) {
  constexpr size_t npos = std::string::npos;
  static constexpr char kSelect[] = "SELECT ";
  if (sql.compare(0, sizeof kSelect - 1, kSelect) != 0) return npos;
  size_t i = sizeof kSelect - 1;
  if (sql.compare(i, 9, "DISTINCT ") == 0 || sql.compare(i, 7, "UNIQUE ") == 0) return npos;
  starts->assign(1, i);
  int depth = 0;
  for (; i < sql.size(); ++i) {
    const char ch = sql[i];
    if (ch == '\'' || ch == '"') {
      const size_t close = sql.find(ch, i + 1);  // a doubled quote: two quoted runs
      if (close == npos) return npos;
      if (ch == '\'' && i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e')) return npos;
      i = close;
    } else if (ch == '$' || (ch == '-' && sql[i + 1] == '-') || (ch == '/' && sql[i + 1] == '*')) {
      if (ch != '$' || !std::isdigit(static_cast<unsigned char>(sql[i + 1]))) return npos;
    } else if (ch == '(') {
      ++depth;
    } else if (ch == ')') {
      if (--depth < 0) return npos;
    } else if (depth == 0 && ch == ',') {
      starts->push_back(i + 1);
    } else if (depth == 0 && std::isspace(static_cast<unsigned char>(ch)) &&
               sql.compare(i + 1, 4, "FROM") == 0 && i + 5 < sql.size() &&
               std::isspace(static_cast<unsigned char>(sql[i + 5]))) {
      return i;
    }
  }
  return npos;
}

// Whether the translation's text from position `from` on joins another
// query to the first at the top level (UNION, INTERSECT, EXCEPT, words in
// capitals outside parentheses, quoted text and comments, read as the
// server reads them): a column appended to the first select list alone
// would leave the queries unequal.
bool joins_another_query(const std::string &sql, size_t from) {
  int depth = 0;
  for (size_t i = from; i < sql.size(); ++i) {
    const char ch = sql[i];
    if (ch == '\'' || ch == '"') {
      bool closed = false;
      const size_t end = server_quoted_end(sql, i, server_escape_string_at(sql, i), &closed);
      if (!closed) return true;  // not followed: taken as joining
      i = end - 1;
    } else if (const size_t end = server_skipped_end(sql, i); end != i) {
      i = end - 1;
    } else if (ch == '(') {
      ++depth;
    } else if (ch == ')') {
      --depth;
    } else if (depth == 0 && std::isspace(static_cast<unsigned char>(ch))) {
      for (const char *word : {"UNION", "INTERSECT", "EXCEPT"}) {
        const size_t n = std::strlen(word);
        if (sql.compare(i + 1, n, word) == 0 &&
            (i + 1 + n == sql.size() || std::isspace(static_cast<unsigned char>(sql[i + 1 + n]))))
          return true;
      }
    }
  }
  return false;
}

// An item ("T"."SHAPE")."MINX": its object ("T"."SHAPE") and attribute
// (MINX, a plain name); false for any other item.
bool attribute_item(std::string_view item, std::string_view *object, std::string_view *name) {
  while (!item.empty() && std::isspace(static_cast<unsigned char>(item.front())))
    item.remove_prefix(1);
  while (!item.empty() && std::isspace(static_cast<unsigned char>(item.back())))
    item.remove_suffix(1);
  if (item.size() < 8 || item.front() != '(' || item.back() != '"') return false;
  const size_t close = item.find(')');
  if (close == std::string_view::npos || item.compare(close, 3, ").\"") != 0) return false;
  *object = item.substr(0, close + 1);
  *name = item.substr(close + 3, item.size() - close - 4);
  if (name->empty()) return false;
  for (char ch : *name)
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_' && ch != '$' && ch != '#')
      return false;
  // The object: quoted names joined by dots, nothing else.
  std::string_view o = object->substr(1, object->size() - 2);
  while (!o.empty()) {
    if (o.front() != '"') return false;
    const size_t end = o.find('"', 1);
    if (end == std::string_view::npos || end == 1) return false;
    o.remove_prefix(end + 1);
    if (o.empty()) break;
    if (o.front() != '.') return false;
    o.remove_prefix(1);
    if (o.empty()) return false;
  }
  return true;
}

}  // namespace

// The wire text of a run of attributes: the query as a subquery with each
// run's object appended to its select list, and over it each column under
// its own name, a run's first attribute as the routine's value of all its
// attributes and the run's others as NULL:
//   SELECT "oci_sys".oci_st_fields_1(q.c8, '{MINX,MINY}'::text[]) AS "MINX",
//          NULL AS "MINY", q.c3 AS "ID" FROM (SELECT (...)."MINX",
//          (...)."MINY", ... , ("T"."SHAPE") FROM ...) q(c1, ..., c8)
// The server's planner pulls the subquery up (or, under its ORDER BY,
// drops the selects no column reads), so each row's object is deformed
// once; the rows keep their order and the columns their places, so that
// the row's address a locking query reads last stays last.
void Conn::learn_st_fields(const std::string &sql, const ParamRow *params, const PGresult *r) {
  auto it = prepared_.find(prepared_key(sql, params));
  if (it == prepared_.end() || it->second.wire_refused) return;
  Prepared &p = it->second;
  if (!p.wire_cols.empty() && p.wire_cols[0].carrier < 0) return;  // SDO_GEOMETRY's form
  p.wire_sql.clear();                                              // learned again after DDL
  p.wire_cols.clear();
  if (!string_types_known) string_types_wanted = true;  // the routine is looked up with them
  std::vector<size_t> starts;
  const size_t from = select_list(sql, &starts);
  const int n = PQnfields(r);
  if (from == std::string::npos || starts.size() != size_t(n)) return;
  if (joins_another_query(sql, from)) return;
  // The runs: the items of one object, in the order of the select list.
  struct Run {
    std::string_view object;
    std::vector<int> cols;
    std::vector<std::string_view> names;
  };
  std::vector<Run> runs;
  for (int j = 0; j < n; ++j) {
    // The routine reads NUMBER and bytes attributes (a domain's column is
    // described by its base type).
    const SrcKind kind = src_kind(PQftype(r, j), PQfmod(r, j));
    if (kind != SrcKind::Number && kind != SrcKind::Bytea) continue;
    const size_t end = size_t(j) + 1 < starts.size() ? starts[size_t(j) + 1] - 1 : from;
    std::string_view object, name;
    if (!attribute_item(std::string_view(sql).substr(starts[size_t(j)], end - starts[size_t(j)]),
                        &object, &name))
      continue;
    auto run =
        std::find_if(runs.begin(), runs.end(), [&](const Run &x) { return x.object == object; });
    if (run == runs.end()) run = runs.insert(runs.end(), Run{object, {}, {}});
    run->cols.push_back(j);
    run->names.push_back(name);
  }
  runs.erase(
      std::remove_if(runs.begin(), runs.end(), [](const Run &x) { return x.cols.size() < 2; }),
      runs.end());
  if (runs.empty()) return;
  std::vector<WireCol> cols;
  std::vector<std::string> outer(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) outer[size_t(j)] = "q.c" + std::to_string(j + 1);
  std::string inner = sql.substr(0, from);
  for (size_t k = 0; k < runs.size(); ++k) {
    const Run &run = runs[k];
    inner += ", " + std::string(run.object);
    std::string list = "'{";
    for (size_t i = 0; i < run.names.size(); ++i) {
      const int j = run.cols[i];
      WireCol w;
      w.index = j;
      w.carrier = run.cols[0];
      w.field = int(i);
      w.type = PQftype(r, j);
      w.typmod = PQfmod(r, j);
      cols.push_back(w);
      list += (i ? "," : "") + std::string(run.names[i]);
      outer[size_t(j)] = "NULL";
    }
    outer[size_t(run.cols[0])] = std::string(kStFieldsRoutine) + "(q.c" +
                                 std::to_string(n + int(k) + 1) + ", " + list + "}'::text[])";
  }
  inner += sql.substr(from);
  p.wire_cols = std::move(cols);
  p.wire_sql = over_subquery(inner, r, outer, int(runs.size()));
}

int Conn::binary_of(const Prepared &p) const {
  if (p.binary_epoch != ddl_epoch_) return -1;
  int zone = 0;
  if (p.binary == 1 && p.zoned && !fixed_zone(&zone)) return 0;
  return p.binary;
}

int Conn::binary_results(const std::string &sql, const ParamRow *params) const {
  auto it = prepared_.find(prepared_key(sql, params));
  return it == prepared_.end() ? -1 : binary_of(it->second);
}

void Conn::learn_binary_results(const std::string &sql, const ParamRow *params, bool binary,
                                bool zoned) {
  auto it = prepared_.find(prepared_key(sql, params));
  if (it == prepared_.end()) return;
  it->second.binary = binary ? 1 : 0;
  it->second.zoned = zoned;
  it->second.binary_epoch = ddl_epoch_;
}

// The zone names the server keeps at UTC, and the POSIX offsets
// "UTC+hh[:mm[:ss]]" (hours west of UTC) that ALTER SESSION SET TIME_ZONE
// sets for an offset (oci_sys.set_nls).
bool Conn::fixed_zone(int *seconds) const {
  const char *z = pg_ ? PQparameterStatus(pg_, "TimeZone") : nullptr;
  if (!z) return false;
  static const char *const kUtc[] = {"UTC",     "Etc/UTC",       "GMT",  "Etc/GMT",  "UCT",
                                     "Etc/UCT", "Etc/Universal", "Zulu", "Etc/Zulu", "Universal"};
  for (const char *name : kUtc)
    if (std::strcmp(z, name) == 0) return *seconds = 0, true;
  if (std::strncmp(z, "UTC", 3) != 0 || (z[3] != '+' && z[3] != '-')) return false;
  int part[3] = {0, 0, 0}, parts = 0;
  const char *p = z + 4;
  while (parts < 3) {
    if (!std::isdigit(static_cast<unsigned char>(p[0])) ||
        !std::isdigit(static_cast<unsigned char>(p[1])))
      return false;
    part[parts++] = (p[0] - '0') * 10 + (p[1] - '0');
    p += 2;
    if (*p != ':') break;
    ++p;
  }
  if (*p || part[1] > 59 || part[2] > 59) return false;
  const int west = part[0] * 3600 + part[1] * 60 + part[2];
  *seconds = z[3] == '+' ? -west : west;
  return true;
}

void Conn::drop_sdo_wire(const std::string &sql, const ParamRow *params) {
  auto it = prepared_.find(prepared_key(sql, params));
  if (it == prepared_.end()) return;
  it->second.wire_sql.clear();
  it->second.wire_cols.clear();
  it->second.wire_refused = true;
}

}  // namespace oci_pg
