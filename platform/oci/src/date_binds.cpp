// Character binds in the places of DATE and TIMESTAMP values: Oracle reads
// their text by the session's NLS_DATE_FORMAT (NLS_TIMESTAMP_FORMAT for a
// TIMESTAMP), where the server would read it by its own rule (two-digit
// years 50-69 as 2050-2069, its DateStyle's order of the parts). The server
// tells the types of a text's parameters once per session and text (a
// Describe, kept until the session's next DDL); an execution whose
// character binds land in such places runs a copy of the translation in
// which those placeholders read their text through the session-format
// readers ("SYS".oci_to_date, oci_sys.bind_to_timestamp), so Oracle's
// errors (ORA-01843, ORA-01858, ORA-01861 ...) come from them too.
// Not here: PL/SQL blocks (plsql_call types a bind passed to a DATE
// parameter), the value conversions (convert.cpp).
#include <cctype>
#include <cstring>

#include "stmt.h"

using namespace oci_pg;

namespace oci_pg {
namespace {

constexpr Oid kTimestampOid = 1114;
constexpr char kDate = 'D', kTimestamp = 'T';

const char *reader_of(char kind) {
  return kind == kDate ? "\"SYS\".oci_to_date(" : "oci_sys.bind_to_timestamp(";
}
constexpr const char *kReaderClose = "::text)";

bool ident_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The end of the quoted text opened at `at` (a string or a quoted name;
// `backslash`: an E'' string, where a backslash escapes the next byte).
size_t quoted_end(std::string_view sql, size_t at, bool backslash) {
  const char q = sql[at];
  for (size_t j = at + 1; j < sql.size(); ++j) {
    if (backslash && sql[j] == '\\') {
      ++j;
      continue;
    }
    if (sql[j] != q) continue;
    if (j + 1 < sql.size() && sql[j + 1] == q) {
      ++j;
      continue;
    }
    return j + 1;
  }
  return sql.size();
}

// The end of the comment or dollar-quoted text opened at `at`, or `at`
// when none opens there.
size_t skipped_end(std::string_view sql, size_t at) {
  const size_t n = sql.size();
  if (sql.compare(at, 2, "--") == 0) {
    size_t e = sql.find('\n', at);
    return e == std::string_view::npos ? n : e + 1;
  }
  if (sql.compare(at, 2, "/*") == 0) {
    int depth = 0;
    for (size_t j = at; j + 1 < n; ++j) {
      if (sql[j] == '/' && sql[j + 1] == '*') {
        ++depth;
        ++j;
      } else if (sql[j] == '*' && sql[j + 1] == '/') {
        ++j;
        if (--depth == 0) return j + 1;
      }
    }
    return n;
  }
  if (sql[at] == '$' && (at == 0 || !ident_char(sql[at - 1]))) {
    size_t k = at + 1;
    if (k < n && std::isdigit(static_cast<unsigned char>(sql[k]))) return at;  // a placeholder
    while (k < n && ident_char(sql[k]) && sql[k] != '$') ++k;
    if (k >= n || sql[k] != '$') return at;
    const std::string_view tag = sql.substr(at, k - at + 1);
    size_t e = sql.find(tag, k + 1);
    return e == std::string_view::npos ? n : e + tag.size();
  }
  return at;
}

// The text with each placeholder $n whose kinds[n - 1] is set read through
// its reader; quoted text, comments and names are left as they are.
std::string read_placeholders(std::string_view sql, const std::string &kinds) {
  std::string out;
  out.reserve(sql.size() + 64);
  const size_t n = sql.size();
  for (size_t i = 0; i < n;) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      const bool e = c == '\'' && i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') &&
                     (i < 2 || !ident_char(sql[i - 2]));
      const size_t end = quoted_end(sql, i, e);
      out.append(sql, i, end - i);
      i = end;
      continue;
    }
    if (size_t end = skipped_end(sql, i); end != i) {
      out.append(sql, i, end - i);
      i = end;
      continue;
    }
    if (c != '$' || (i > 0 && ident_char(sql[i - 1]))) {
      out.push_back(c);
      ++i;
      continue;
    }
    size_t j = i + 1, num = 0;
    while (j < n && std::isdigit(static_cast<unsigned char>(sql[j])) && num <= kinds.size())
      num = num * 10 + size_t(sql[j++] - '0');
    while (j < n && std::isdigit(static_cast<unsigned char>(sql[j]))) ++j;
    const char kind = num >= 1 && num <= kinds.size() ? kinds[num - 1] : 0;
    if (kind) out += reader_of(kind);
    out.append(sql, i, j - i);
    if (kind) out += kReaderClose;
    i = j;
  }
  return out;
}

// The parameters' types of `sql` sent with `types`, as the server infers
// them; empty when it cannot tell (the statement then fails by itself).
const std::vector<Oid> &param_places(Conn &c, const std::string &sql,
                                     const std::vector<Oid> &types) {
  std::string key = sql;
  key.push_back('\0');
  key.append(reinterpret_cast<const char *>(types.data()), types.size() * sizeof(Oid));
  auto known = c.param_places.find(key);
  if (known != c.param_places.end()) return known->second;
  if (c.param_places.size() >= 10000) c.param_places.clear();
  std::vector<Oid> found;
  std::vector<Cmd> body(2);
  body[0].op = Cmd::Op::Prepare;
  body[0].text = sql;
  body[0].types = types;
  body[1].op = Cmd::Op::Describe;
  std::vector<PgResult> out;
  OraError ignored;
  if (c.execute(std::move(body), Wrap::Guard, false, out, &ignored) && !out.empty() &&
      out.back()) {
    const PGresult *r = out.back().get();
    for (int k = 0; k < PQnparams(r); ++k) found.push_back(PQparamtype(r, k));
  }
  return c.param_places.emplace(std::move(key), std::move(found)).first->second;
}

// The copy of t whose placeholders marked in kinds (by $n) read their text
// by the session's formats.
std::shared_ptr<const Translation> read_by_session(const Translation &t,
                                                  const std::string &kinds) {
  auto copy = std::make_shared<Translation>(t);
  for (std::string *text : {&copy->sql, &copy->rowid_sql, &copy->returning_rows_sql,
                            &copy->locator_sql})
    if (!text->empty()) *text = read_placeholders(*text, kinds);
  // The rows of a multi-row INSERT: each placeholder stands between two parts.
  for (size_t k = 0; k < copy->values_binds.size() && k + 1 < copy->values_parts.size(); ++k) {
    const size_t num = size_t(copy->values_binds[k]);
    const char kind = num >= 1 && num <= kinds.size() ? kinds[num - 1] : 0;
    if (!kind) continue;
    copy->values_parts[k] += reader_of(kind);
    copy->values_parts[k + 1].insert(0, kReaderClose);
  }
  return copy;
}

}  // namespace

std::shared_ptr<const Translation> dated_translation(OCIStmt *s, Conn &c) {
  const std::shared_ptr<const Translation> &t = s->tr;
  if ((t->kind != ExecKind::Dml && t->kind != ExecKind::Query) || !t->extra_params.empty())
    return t;
  // Which placeholders hold character binds in a place that types them.
  std::string binds;
  bool any = false;
  for (size_t i = 0; i < t->binds.size(); ++i) {
    const BindRef &r = t->binds[i];
    if (t->kind == ExecKind::Dml && r.is_out) continue;  // a RETURNING target: no $n
    const OCIBind *b = bind_for(s, i);
    const bool text =
        b && !r.is_array && r.typing == BindTyping::FromPlace && is_char_type(b->dty);
    binds.push_back(text ? 'c' : '-');
    any |= text;
  }
  if (!any) return t;
  if (s->dated_from == t && s->dated_binds == binds && s->dated_conn == &c &&
      s->dated_epoch == c.ddl_epoch())
    return s->dated_tr;
  std::vector<Oid> types;
  for (size_t i = 0; i < t->binds.size(); ++i) {
    const BindRef &r = t->binds[i];
    if (t->kind == ExecKind::Dml && r.is_out) continue;
    const OCIBind *b = bind_for(s, i);
    types.push_back(b && r.typing != BindTyping::FromPlace ? client_type(s, b->dty, r.typing) : 0);
  }
  const std::vector<Oid> &places = param_places(c, t->sql, types);
  std::string kinds(binds.size(), '\0');
  bool dated = false;
  const Oid date = date_type(s);
  for (size_t k = 0; k < binds.size() && k < places.size(); ++k) {
    if (binds[k] != 'c') continue;
    if (date && places[k] == date)
      kinds[k] = kDate;
    else if (places[k] == kTimestampOid)
      kinds[k] = kTimestamp;
    dated |= kinds[k] != 0;
  }
  s->dated_from = t;
  s->dated_binds = std::move(binds);
  s->dated_conn = &c;
  s->dated_epoch = c.ddl_epoch();
  s->dated_tr = dated ? read_by_session(*t, kinds) : t;
  return s->dated_tr;
}

}  // namespace oci_pg
