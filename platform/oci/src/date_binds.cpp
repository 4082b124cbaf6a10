// Character binds in the places of DATE and TIMESTAMP values: Oracle reads
// their text by the session's NLS_DATE_FORMAT (NLS_TIMESTAMP_FORMAT for a
// TIMESTAMP), where the server would read it by its own rule (two-digit
// years 50-69 as 2050-2069, its DateStyle's order of the parts). The server
// tells the types of a text's parameters once per session and text (a
// Describe, kept until the session's next DDL); an execution whose
// character binds land in such places runs a copy of the translation in
// which those placeholders read their text through the session-format
// readers ("SYS".oci_to_date, oci_sys.bind_to_timestamp), so Oracle's
// errors (ORA-01843, ORA-01858, ORA-01861 ...) come from them too. String
// literals that may be dates, in a value's place (compared with a value,
// or in an INSERT's row), are typed by the same question (as parameters
// of their own) and read alike.
// Not here: PL/SQL blocks (plsql_call types a bind passed to a DATE
// parameter), the value conversions (convert.cpp).
#include <cctype>
#include <cstring>

#include "server_text.h"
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

// A string literal that may stand for a date: a plain literal of at most
// 40 characters, at least one a digit, of letters, digits, spaces and
// . , / : ; - only (the parts of the texts date models read).
bool date_like(std::string_view lit) {
  if (lit.size() < 3 || lit.size() > 42 || lit.front() != '\'' || lit.back() != '\'') return false;
  bool digit = false;
  for (char c : lit.substr(1, lit.size() - 2)) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isdigit(u))
      digit = true;
    else if (!std::isalpha(u) && !std::strchr(" .,/:;-", c))
      return false;
  }
  return digit;
}

// How read_placeholders treats what it meets.
struct Places {
  const std::string *params = nullptr;  // kind by $n - 1 (0: as it is)
  // String literals in the place of a value (after a comparison operator;
  // after '(' or ',' from `values_from` on, an INSERT's row): by their
  // order, their kind; with `lift`, each becomes parameter $lift, $lift+1 ...
  const std::string *literals = nullptr;
  size_t lift = 0;
  size_t values_from = std::string_view::npos;
  size_t literal = 0;  // literals in a value's place met so far
};

// Whether the literal at `at` stands in the place of a value.
bool value_place(std::string_view sql, size_t at, const Places &p) {
  size_t k = at;
  while (k > 0 && sql[k - 1] == ' ') --k;
  if (k == 0) return false;
  const char before = sql[k - 1];
  if (before == '=' || before == '<' || before == '>') return true;
  return (before == '(' || before == ',') && at >= p.values_from;
}

// The text with each placeholder $n whose kind is set, and each literal in
// a value's place whose kind is set, read through its reader (or with
// p.lift, each literal in a value's place as a parameter); quoted names,
// other quoted text and comments are left as they are.
std::string read_placeholders(std::string_view sql, Places &p) {
  std::string out;
  out.reserve(sql.size() + 64);
  const size_t n = sql.size();
  for (size_t i = 0; i < n;) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      const size_t end = server_quoted_end(sql, i, server_escape_string_at(sql, i));
      const std::string_view lit = sql.substr(i, end - i);
      size_t after = end;
      while (after < n && sql[after] == ' ') ++after;
      // A literal cast to a type of its own (CAST(... AS t), ...::t) is
      // not in a value's place.
      const bool cast = sql.compare(after, 2, "::") == 0 ||
                        ((sql.compare(after, 3, "AS ") == 0 || sql.compare(after, 3, "as ") == 0));
      if (c == '\'' && (p.literals || p.lift) && !cast && value_place(sql, i, p) &&
          date_like(lit)) {
        const size_t k = p.literal++;
        const char kind = p.literals && k < p.literals->size() ? (*p.literals)[k] : 0;
        if (p.lift)
          out += "$" + std::to_string(p.lift + k);
        else if (kind)
          out.append(reader_of(kind)).append(lit).append(kReaderClose);
        else
          out += lit;
      } else {
        out += lit;
      }
      i = end;
      continue;
    }
    if (size_t end = server_skipped_end(sql, i); end != i) {
      out.append(sql, i, end - i);
      i = end;
      continue;
    }
    if (!server_dollar_opens(sql, i)) {
      out.push_back(c);
      ++i;
      continue;
    }
    const std::string &kinds = *p.params;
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
  if (c.execute(std::move(body), Wrap::Guard, false, out, &ignored) && !out.empty() && out.back()) {
    const PGresult *r = out.back().get();
    for (int k = 0; k < PQnparams(r); ++k) found.push_back(PQparamtype(r, k));
  }
  return c.param_places.emplace(std::move(key), std::move(found)).first->second;
}

// The copy of t whose placeholders and literals marked (by $n, by order)
// read their text by the session's formats.
std::shared_ptr<const Translation> read_by_session(const Translation &t, const std::string &kinds,
                                                   const std::string &literals) {
  auto copy = std::make_shared<Translation>(t);
  const size_t values_from = t.values_at ? t.values_at : std::string::npos;
  for (std::string *text :
       {&copy->sql, &copy->rowid_sql, &copy->returning_rows_sql, &copy->locator_sql}) {
    Places p{&kinds, &literals, 0, values_from};
    if (!text->empty()) *text = read_placeholders(*text, p);
  }
  // The rows of a multi-row INSERT: each placeholder stands between two
  // parts, the literals in the parts.
  Places row{&kinds, &literals, 0, 0};
  Places head{&kinds, &literals, 0, std::string::npos};
  read_placeholders(std::string_view(t.sql).substr(0, t.values_at), head);
  row.literal = head.literal;
  for (std::string &part : copy->values_parts) part = read_placeholders(part, row);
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
    const bool text = b && !r.is_array && r.typing == BindTyping::FromPlace && is_char_type(b->dty);
    binds.push_back(text ? 'c' : '-');
    any |= text;
  }
  if (s->dated_from == t && s->dated_binds == binds && s->dated_conn == &c &&
      s->dated_epoch == c.ddl_epoch())
    return s->dated_tr;
  // The literals in a value's place that may be dates, as parameters after
  // the binds' for the server to type.
  const std::string none;
  Places lift{&none, nullptr, binds.size() + 1, t->values_at ? t->values_at : std::string::npos};
  const std::string lifted = read_placeholders(t->sql, lift);
  const size_t nlits = lift.literal;
  std::vector<Oid> places;
  if (any || nlits) {
    std::vector<Oid> types;
    for (size_t i = 0; i < t->binds.size(); ++i) {
      const BindRef &r = t->binds[i];
      if (t->kind == ExecKind::Dml && r.is_out) continue;
      const OCIBind *b = bind_for(s, i);
      types.push_back(b && r.typing != BindTyping::FromPlace ? client_type(s, b->dty, r.typing)
                                                             : 0);
    }
    if (nlits) {
      std::vector<Oid> with_literals = types;
      with_literals.resize(types.size() + nlits, 0);
      places = param_places(c, lifted, with_literals);
    }
    // A literal's place the server cannot type fails the question: the
    // binds' places are asked alone.
    if (places.empty() && any) places = param_places(c, t->sql, types);
  }
  std::string kinds(binds.size(), '\0'), literals(nlits, '\0');
  bool dated = false;
  const Oid date = places.empty() ? 0 : date_type(s);
  auto kind_of = [&](Oid type) {
    const char k = date && type == date ? kDate : type == kTimestampOid ? kTimestamp : '\0';
    dated |= k != 0;
    return k;
  };
  for (size_t k = 0; k < binds.size() && k < places.size(); ++k)
    if (binds[k] == 'c') kinds[k] = kind_of(places[k]);
  for (size_t k = 0; k < nlits && binds.size() + k < places.size(); ++k)
    literals[k] = kind_of(places[binds.size() + k]);
  s->dated_from = t;
  s->dated_binds = std::move(binds);
  s->dated_conn = &c;
  s->dated_epoch = c.ddl_epoch();
  s->dated_tr = dated ? read_by_session(*t, kinds, literals) : t;
  return s->dated_tr;
}

}  // namespace oci_pg
