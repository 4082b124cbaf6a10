// Expressions: Oracle operators, literals, names, pseudo-columns and built-in
// functions written as the server understands them with Oracle's meaning:
//  - '' is NULL; || treats NULL as the empty string and an empty result is
//    NULL again (NULLIF(concat(..), '')), as are string functions' results;
//  - / divides as NUMBER does (never integer division);
//  - SYSDATE is an oracle.date of the statement's start; ROWID is ctid;
//  - DECODE matches NULL with NULL; LIKE has no default escape character.
// Precedence, lowest first: OR, AND, NOT, predicates (comparison, IS NULL,
// IN, LIKE, BETWEEN), + - ||, * /, unary sign, primaries.
// Not here: select lists and clauses (sql_query.cpp), PL/SQL statements.
#include <cctype>
#include <cstdint>
#include <cstring>

#include "names.h"
#include "xlat.h"

namespace oci_pg {

namespace {

constexpr const char *kSysdate = "CAST(date_trunc('second', statement_timestamp()) AS oracle.date)";

// Whether w is one of words (a list ended by nullptr).
bool word_in(const std::string &w, const char *const *words) {
  for (; *words; ++words)
    if (w == *words) return true;
  return false;
}

bool is_comparison(const Token &t) {
  static const char *const ops[] = {"=", "<>", "!=", "^=", "~=", "<", ">", "<=", ">=", nullptr};
  return t.kind == Tok::Op && word_in(t.text, ops);
}

std::string pg_comparison(const std::string &op) {
  if (op == "!=" || op == "^=" || op == "~=") return "<>";
  return op;
}

std::string nullif_empty(const std::string &s) { return "NULLIF(" + s + ", '')"; }

// Whether the parameter text of an SDO_RELATE call may ask for DISJOINT
// (whose rows lie outside the window's rectangle): any text but a literal
// that does not name it.
bool sdo_disjoint_mask(const std::string &params) {
  if (params.size() < 2 || params.front() != '\'' || params.back() != '\'') return true;
  std::string up;
  for (char c : params) up += char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  for (size_t at; (at = up.find("OVERLAPBDYDISJOINT")) != std::string::npos;) up.erase(at, 18);
  return up.find("DISJOINT") != std::string::npos;
}

// Calls by name whose arguments are no plain list (TRIM(BOTH .. FROM ..),
// EXTRACT(YEAR FROM ..), CAST(.. AS type)): special_call reads them.
const char *const kSpecialCallWords[] = {"TRIM", "EXTRACT", "CAST", nullptr};

// The SDO operators that hold only where the rectangles of their first two
// arguments meet, with their argument count: the window's key is tested
// first, and decides alone for SDO_FILTER. SDO_RELATE's third argument
// (its mask) must not ask for DISJOINT.
struct SdoWindowOperator {
  const char *name;
  size_t nargs;
  bool mask_tested;
  bool key_decides;
};

const SdoWindowOperator kSdoWindowOperators[] = {{"SDO_FILTER", 3, false, true},
                                                 {"SDO_RELATE", 3, true, false},
                                                 {"SDO_ANYINTERACT", 2, false, false},
                                                 {nullptr, 0, false, false}};

// The row of kSdoWindowOperators that op called with args is, or nullptr.
const SdoWindowOperator *sdo_window_operator(const std::string &op,
                                             const std::vector<std::string> &args) {
  for (const SdoWindowOperator *r = kSdoWindowOperators; r->name; ++r)
    if (op == r->name && args.size() == r->nargs)
      return r->mask_tested && sdo_disjoint_mask(args[2]) ? nullptr : r;
  return nullptr;
}

}  // namespace

std::string signed_operand(const std::string &sign, const std::string &operand) {
  if (!operand.empty() && std::strchr("+-*/<>=~!@#%^&|`?", operand[0])) return sign + " " + operand;
  return sign + operand;
}

// A concat(...) chain in the making is closed here.
std::string Xlat::finish(Val v) {
  if (v.concat > 0) return nullif_empty("concat(" + v.sql + ")");
  return std::move(v.sql);
}

bool Xlat::in_query_scope(const std::string &key) const {
  for (const QueryScope &s : scopes_)
    for (const std::string &k : s.keys)
      if (k == key) return true;
  return false;
}

bool Xlat::is_scope_table(const std::string &full) const {
  for (const QueryScope &s : scopes_)
    for (const std::string &f : s.full_names)
      if (f == full) return true;
  return false;
}

// A chain of OR (of AND) grows one text: each operand is appended once, so
// that a chain of any length is written in time linear in its length.
Xlat::Val Xlat::or_expr() {
  DepthGuard guard(*this);
  Val v = and_expr();
  if (!peek().word("OR")) return v;
  std::string s = finish(std::move(v));
  while (accept_word("OR")) s.append(" OR ").append(finish(and_expr()));
  return Val{std::move(s)};
}

Xlat::Val Xlat::and_expr() {
  Val v = not_expr();
  if (!peek().word("AND")) return v;
  std::string s = finish(std::move(v));
  while (accept_word("AND")) s.append(" AND ").append(finish(not_expr()));
  return Val{std::move(s)};
}

Xlat::Val Xlat::not_expr() {
  DepthGuard guard(*this);
  if (accept_word("NOT")) {
    ++negations_;
    Val v = not_expr();
    --negations_;
    return Val{"NOT " + finish(v)};
  }
  return predicate();
}

namespace {

// An integer literal (the server's integer types) compared with a name:
// as a NUMBER, the server reads a character column on the other side as a
// number, as Oracle does, where it would not choose among its integer
// types; a numeric column compares as before.
std::string as_number(const Xlat::Val &v, const std::string &sql, const Xlat::Val &other) {
  if (!v.literal || !other.is_name || v.sql.empty() ||
      v.sql.find_first_not_of("0123456789") != std::string::npos)
    return sql;
  return "CAST(" + sql + " AS numeric)";
}

}  // namespace

// IN ( subquery | expression list ), at '('.
std::string Xlat::in_list_or_subquery(bool numbers) {
  if (!peek().op("(")) fail(ORA_MISSING_LEFT_PAREN, "missing left parenthesis");
  if (peek(1).word("SELECT") || peek(1).word("WITH")) return subquery_in_parens();
  // IN ((SELECT ...) UNION ALL (SELECT ...)), at any depth of parentheses:
  // a query in parentheses, told from a list by what follows the first
  // operand, or by being the list's one element.
  size_t first = pos() + 1;
  while (toks_[first].op("(")) first++;
  if (first > pos() + 1 && (toks_[first].word("SELECT") || toks_[first].word("WITH"))) {
    const Token &after = toks_[matching_paren(pos() + 1) + 1];
    if (after.word("UNION") || after.word("INTERSECT") || after.word("MINUS"))
      return subquery_in_parens();
    size_t close = matching_paren(pos());
    bool one_element = true;
    for (size_t k = pos() + 1, depth = 0; k < close; k++) {
      if (toks_[k].op("("))
        depth++;
      else if (toks_[k].op(")"))
        depth--;
      else if (depth == 0 && toks_[k].op(","))
        one_element = false;
    }
    if (one_element) return subquery_in_parens();
  }
  next();
  std::string s = "(";
  Val name;
  name.is_name = numbers;
  for (;;) {
    Val v = or_expr();
    s += as_number(v, finish(v), name);
    if (!accept_op(",")) break;
    s += ", ";
  }
  expect_op(")");
  return s + ")";
}

std::string Xlat::rowid_text(const std::string &ctid) {
  const std::string q = ctid.substr(0, ctid.size() - 4);  // "q". or nothing
  return "oci_sys.rowid_text(" + q + "tableoid, " + ctid + ", " + q + "xmin)";
}

std::string Xlat::rowid_of_last_row(const std::string &s, const std::string &key) {
  const std::string k = quote_ident(key) + ".";
  return "WITH \"oci_dml\" AS (" + s + " RETURNING " + k + "tableoid AS t, " + k + "ctid AS c, " +
         k +
         "xmin AS x) SELECT n, (SELECT oci_sys.rowid_text(t, c, x) FROM \"oci_dml\" OFFSET "
         "GREATEST(n - 1, 0) "
         "LIMIT 1) FROM (SELECT count(*) AS n FROM \"oci_dml\") AS \"oci_n\"";
}

std::string Xlat::rowid_address(const std::string &value) {
  return "oci_sys.rowid_tid(" + value + ")";
}

Xlat::Val Xlat::predicate() {
  Val left = additive();
  const Token &t = peek();
  if (is_comparison(t)) {
    std::string op = pg_comparison(next().text);
    std::string l = finish(left);
    if (peek().word("ANY") || peek().word("SOME") || peek().word("ALL")) {
      std::string q = next().text == "ALL" ? "ALL" : "ANY";
      if (peek(1).word("SELECT") || peek(1).word("WITH"))
        return Val{l + " " + op + " " + q + " " + subquery_in_parens()};
      std::string list = in_list_or_subquery();
      return Val{l + " " + op + " " + q + " (ARRAY[" + list.substr(1, list.size() - 2) + "])"};
    }
    Val right = additive();
    std::string r = as_number(right, finish(right), left);
    l = as_number(left, l, right);
    // ROWID compares as ctid: the other side (a bind, a stored row id text)
    // is turned into the address its row has now.
    if (left.rowid && !right.rowid) r = rowid_address(r);
    if (right.rowid && !left.rowid) l = rowid_address(l);
    // A window filter kept when it holds (= 1, = 'TRUE'): its rectangle
    // test on the index key too, which lets the server read the spatial
    // index; the call itself still decides. Where the key's test answers
    // as the call (SDO_FILTER compares the rectangles the index keeps, as
    // Oracle's primary filter does; an ST index's key is exact) and the
    // condition is not negated (no NOT, no PL/SQL truth value, where its
    // NULL for a NULL geometry would differ from FALSE) the key's test
    // alone answers, sparing a rectangle or envelope read per row.
    if (!left.window_key.empty() && op == "=" && right.literal && (r == "1" || r == "'TRUE'")) {
      if (left.key_decides && negations_ == 0 && (!plsql_ || plsql_sql_))
        return Val{"(" + left.window_key + ")"};
      return Val{"(" + l + " = " + r + " AND " + left.window_key + ")"};
    }
    return Val{l + " " + op + " " + r};
  }
  if (t.word("IS")) {
    next();
    bool neg = accept_word("NOT");
    expect_word("NULL");
    // A name may hold an object value, which Oracle calls NULL only when
    // the object itself is; the server's IS NOT NULL over a composite
    // asks for every attribute, so a name is tested as NOT (... IS NULL).
    if (neg && (left.is_name || left.object)) return Val{"NOT (" + finish(left) + " IS NULL)"};
    return Val{finish(left) + (neg ? " IS NOT NULL" : " IS NULL")};
  }
  bool neg = false;
  if (t.word("NOT") && (peek(1).word("IN") || peek(1).word("LIKE") || peek(1).word("BETWEEN"))) {
    next();
    neg = true;
  }
  const char *n = neg ? " NOT" : "";
  if (accept_word("IN")) {
    std::string l = finish(left);
    if (left.rowid && peek().op("(") && !peek(1).word("SELECT") && !peek(1).word("WITH")) {
      // ROWID IN (:a, 'text', ...): each element compares as a tid
      next();
      std::string list;
      for (;;) {
        list += rowid_address(expr());
        if (!accept_op(",")) break;
        list += ", ";
      }
      expect_op(")");
      return Val{l + n + " IN (" + list + ")"};
    }
    // ROWID IN (SELECT row_id ...): stored row id texts (an exceptions
    // table's) or ROWIDs alike compare as tids.
    if (left.rowid)
      return Val{l + n + " IN (SELECT " + rowid_address("oci_r.x") + " FROM " +
                 subquery_in_parens() + " AS oci_r(x))"};
    // IN (a row generator): the rows as an array, which the server can
    // take as an index condition (one descent per value) even under OR,
    // where an IN subquery would be tested row by row.
    if (peek().op("(") && row_generator_at(pos()))
      return Val{l + (neg ? " <> ALL (ARRAY" : " = ANY (ARRAY") + subquery_in_parens() + ")"};
    return Val{l + n + " IN " + in_list_or_subquery(left.is_name)};
  }
  if (peek().word("LIKE") || peek().word("LIKEC") || peek().word("LIKE2") || peek().word("LIKE4")) {
    next();
    std::string s = finish(left) + n + " LIKE " + additive_expr();
    // Oracle has no default escape character; the server's is '\'.
    if (accept_word("ESCAPE"))
      s += " ESCAPE " + additive_expr();
    else
      s += " ESCAPE ''";
    return Val{s};
  }
  if (accept_word("BETWEEN")) {
    Val lo = additive();
    std::string lo_sql = as_number(lo, finish(lo), left);
    expect_word("AND");
    Val hi = additive();
    std::string hi_sql = as_number(hi, finish(hi), left);
    return Val{finish(left) + n + " BETWEEN " + lo_sql + " AND " + hi_sql};
  }
  return left;
}

void Xlat::typed_by_client(const Val &v, BindTyping how) {
  // A block's binds take the types of what they are given to, except a
  // character operand of arithmetic, which is the number it spells.
  if (plsql_ && how != BindTyping::Arithmetic) return;
  if (v.is_bind && v.bind_no > 0 && size_t(v.bind_no) <= binds_.size()) {
    BindTyping &t = binds_[size_t(v.bind_no) - 1].typing;
    if (t == BindTyping::FromPlace) t = how;
  }
}

// Arithmetic between binds and literals only: the server would guess an
// operator (or give up) where Oracle takes the values' own types.
void Xlat::typed_by_client_pair(const Val &l, const Val &r) {
  if ((l.is_bind || l.literal) && (r.is_bind || r.literal)) {
    typed_by_client(l, BindTyping::Arithmetic);
    typed_by_client(r, BindTyping::Arithmetic);
  }
}

// + - and ||, left-associative at one level as in Oracle. A chain grows
// one text (as or_expr's does).
Xlat::Val Xlat::additive() {
  Val v = multiplicative();
  for (;;) {
    const Token &t = peek();
    if (t.op("||")) {
      next();
      Val r = multiplicative();
      typed_by_client(v);
      typed_by_client(r);
      if (v.concat == 0) v = Val{v.sql, false, false, false, 1};
      v.sql += ", " + finish(r);
      ++v.concat;
    } else if (t.op("+") || t.op("-")) {
      std::string op = next().text;
      Val r = multiplicative();
      typed_by_client_pair(v, r);
      std::string s = finish(std::move(v));
      v = Val{std::move(s.append(" ").append(op).append(" ").append(finish(std::move(r))))};
    } else {
      return v;
    }
  }
}

Xlat::Val Xlat::multiplicative() {
  Val v = unary();
  for (;;) {
    if (accept_op("*")) {
      Val r = unary();
      typed_by_client_pair(v, r);
      std::string s = finish(std::move(v));
      v = Val{std::move(s.append(" * ").append(finish(std::move(r))))};
    } else if (accept_op("/")) {
      // NUMBER division: never the server's integer division.
      Val r = unary();
      typed_by_client_pair(v, r);
      std::string s = finish(std::move(v));
      v = Val{std::move(s.append(" / CAST(").append(finish(std::move(r))).append(" AS numeric)"))};
    } else {
      return v;
    }
  }
}

Xlat::Val Xlat::unary() {
  DepthGuard guard(*this);
  if (peek().op("-") || peek().op("+")) {
    std::string op = next().text;
    return Val{signed_operand(op, finish(unary()))};
  }
  Val v = primary();
  if (plsql_ && accept_op("**")) v = Val{finish(v) + " ^ " + finish(unary())};
  return v;
}

Xlat::Val Xlat::case_expr() {
  std::string s = "CASE";
  if (!peek().word("WHEN")) s += " " + expr();
  while (accept_word("WHEN")) {
    s += " WHEN " + expr();
    expect_word("THEN");
    s += " THEN " + expr();
  }
  if (accept_word("ELSE")) s += " ELSE " + expr();
  expect_word("END");
  // PL/SQL's CASE statement ends with END CASE; the expression with END.
  return Val{s + " END"};
}

// A primary: a dispatch over the token kind and the words that start
// expressions (literals, binds, parentheses, CASE, EXISTS, typed literals);
// names go to name_expr().
Xlat::Val Xlat::primary() {
  const Token &t = peek();
  switch (t.kind) {
    case Tok::Number: {
      next();
      Val v{t.text};
      v.literal = true;
      return v;
    }
    case Tok::String: {
      next();
      if (t.text.empty()) return Val{"NULL"};  // Oracle: '' is NULL
      Val v{quote_literal(t.text)};
      v.literal = true;
      return v;
    }
    case Tok::Bind: {
      next();
      Val v{bind_ref(t)};
      if (trigger_ && (t.text == "NEW" || t.text == "OLD")) {  // :NEW.col
        if (!accept_op("."))
          fail(ORA_PLSQL_COMPILE, "PLS-00049: bad bind variable '" + t.text + "'");
        v.sql += "." + quote_ident(take_name());
        while (peek().op(".") && is_name_token(peek(1))) {
          if (is_xml_method(peek(1).text) && peek(2).op("(")) {  // :NEW.doc.getClobVal()
            next();
            return xml_method(v.sql, next().text);
          }
          next();
          v.sql = "(" + v.sql + ")." + quote_ident(next().text);
        }
        v.is_name = true;
        return v;
      }
      v.is_bind = true;
      if (auto it = bind_no_.find(t.text); it != bind_no_.end()) v.bind_no = it->second;
      if (plsql_ && peek().op("(")) {  // element of an array bind
        next();
        v.sql += "[" + expr() + "]";
        expect_op(")");
        for (BindRef &b : binds_)
          if (b.name == t.text) b.is_array = true;
        v.is_bind = false;
      }
      return v;
    }
    case Tok::Op:
      if (t.op("(")) {
        if (peek(1).word("SELECT") || peek(1).word("WITH")) return Val{subquery_in_parens()};
        next();
        // Appended in place: the text of a long condition is not copied.
        std::string s = "(";
        s += expr();
        while (accept_op(",")) s.append(", ").append(expr());
        expect_op(")");
        s += ")";
        return Val{std::move(s)};
      }
      if (t.op("*")) fail(ORA_MISSING_EXPRESSION, "missing expression");
      fail(ORA_MISSING_EXPRESSION, "missing expression");
    case Tok::Word:
    case Tok::QIdent:
      break;
    default:
      fail(ORA_MISSING_EXPRESSION, "missing expression");
  }
  if (t.kind == Tok::Word) {
    const std::string &w = t.text;
    if (w == "NULL") {
      next();
      return Val{"NULL"};
    }
    if (w == "CASE") {
      next();
      return case_expr();
    }
    if (w == "EXISTS" && peek(1).op("(")) {
      next();
      return Val{"EXISTS " + subquery_in_parens()};
    }
    if (w == "XMLEXISTS" && peek(1).op("(")) {
      next();
      return xml_exists();
    }
    if ((w == "DATE" || w == "TIMESTAMP") && peek(1).kind == Tok::String) {
      next();
      std::string lit = quote_literal(next().text);
      return Val{w == "DATE" ? "CAST(" + lit + " AS oracle.date)"
                             : "CAST(" + lit + " AS timestamp)"};
    }
    if (w == "INTERVAL" && peek(1).kind == Tok::String) {
      next();
      const std::string text = next().text;
      std::string s = "INTERVAL " + quote_literal(text);
      // unit [(leading [, fraction])] [TO unit [(fraction)]]: the server
      // takes SECOND's fraction only; the leading field's value must fit
      // the leading precision (2 digits unless given).
      int leading = 2;
      for (int part = 0; part < 2; ++part) {
        if (peek().kind != Tok::Word) break;
        const std::string unit = next().text;
        s += " " + unit;
        std::vector<std::string> args;
        if (accept_op("(")) {
          do {
            if (peek().kind != Tok::Number) fail_here();
            args.push_back(next().text);
          } while (accept_op(","));
          expect_op(")");
        }
        if (part == 0 && !args.empty()) leading = int(bounded_integer(args[0], 9));
        if (leading < 0)
          fail(ORA_DATETIME_PRECISION_RANGE, "datetime/interval precision is out of range");
        const size_t fraction_at = part == 0 ? 1 : 0;
        if (unit == "SECOND" && args.size() > fraction_at) s += "(" + args[fraction_at] + ")";
        if (part == 0 && !accept_word("TO")) break;
        if (part == 0) s += " TO";
      }
      size_t at = text.find_first_not_of(" +-");
      if (at != std::string::npos) at = text.find_first_not_of('0', at);
      size_t digits = 0;
      while (at != std::string::npos && at + digits < text.size() &&
             std::isdigit(static_cast<unsigned char>(text[at + digits])))
        ++digits;
      if (int(digits) > leading)
        fail(ORA_INTERVAL_LEADING_PRECISION, "the leading precision of the interval is too small");
      return Val{s};
    }
    if (hier_ && ((w == "LEVEL" && !peek(1).op(".") && !peek(1).op("(")) || w == "PRIOR" ||
                  w == "CONNECT_BY_ROOT" || w == "CONNECT_BY_ISLEAF" || w == "CONNECT_BY_ISCYCLE" ||
                  (w == "SYS_CONNECT_BY_PATH" && peek(1).op("("))))
      return hierarchy_term();
    if (w == "LEVEL" && level_rows_ && !peek(1).op(".") && !peek(1).op("(")) {
      next();
      return Val{"oci_level.level"};
    }
    // A CURSOR expression (a nested cursor in a row) has no server form.
    if (w == "PRIOR" || (w == "LEVEL" && !plsql_) || (w == "CURSOR" && peek(1).op("(")))
      fail(ORA_UNIMPLEMENTED, "unimplemented feature");
    if (is_reserved(w) && !peek(1).op(".")) fail(ORA_MISSING_EXPRESSION, "missing expression");
  }
  return name_expr();
}

// Pseudo-columns and parameterless built-ins; handled=false for other names.
Xlat::Val Xlat::pseudo_column(const std::string &w, bool *handled) {
  *handled = true;
  if (w == "SYSDATE" || w == "CURRENT_DATE") return Val{kSysdate};
  if (w == "SYSTIMESTAMP" || w == "CURRENT_TIMESTAMP") return Val{"statement_timestamp()"};
  if (w == "LOCALTIMESTAMP") return Val{"CAST(statement_timestamp() AS timestamp)"};
  if (w == "USER") return Val{"oci_sys.ora_user()"};
  if (w == "UID") return Val{"oci_sys.ora_uid()"};
  // The event attributes of a database event trigger.
  if (w == "ORA_SYSEVENT" || w == "ORA_DICT_OBJ_NAME" || w == "ORA_DICT_OBJ_OWNER" ||
      w == "ORA_DICT_OBJ_TYPE")
    return Val{"oci_sys.ora_event_attribute(" + quote_literal(w) + ")"};
  if (w == "ROWID") {
    Val v{"ctid"};
    v.rowid = true;
    return v;
  }
  if (w == "ROWNUM") {
    if (term_) term_->rownum = true;
    if (rownum_in_set_) {
      used_rownum_in_set_ = true;
      return Val{"\"oci_rn\".\"n\""};
    }
    if (rownum_as_rank_) return Val{"row_number() OVER ()"};
    fail(ORA_UNIMPLEMENTED, "unimplemented feature");
  }
  if (trigger_ && !peek().op("(")) {
    // The event predicates against the server's operation name.
    static const struct {
      const char *predicate, *operation;
    } kEvents[] = {{"INSERTING", "INSERT"}, {"UPDATING", "UPDATE"}, {"DELETING", "DELETE"}};
    for (const auto &e : kEvents)
      if (w == e.predicate) return Val{std::string("(TG_OP = '") + e.operation + "')"};
  }
  if (plsql_) {
    if (w == "TRUE" || w == "FALSE") return Val{w == "TRUE" ? "true" : "false"};
    if (w == "SQLCODE" && !lookup_var(w)) {
      used_sqlcode_ |= handler_depth_ > 0;
      return Val{handler_depth_ ? "\"oci_code\"" : "0"};
    }
    if (w == "SQLERRM" && !lookup_var(w)) {
      used_sqlcode_ |= handler_depth_ > 0;
      if (peek().op("(")) {  // SQLERRM(code)
        next();
        std::string c = expr();
        expect_op(")");
        return Val{"('ORA-' || to_char(-(" + c + "), 'FM00000'))"};
      }
      return Val{handler_depth_ ? "\"oci_errm\"" : "'ORA-0000: normal, successful completion'"};
    }
  }
  *handled = false;
  return Val{};
}

Xlat::Val Xlat::name_expr() {
  size_t start = pos();
  NameParts n;
  n.push_back(next().text);
  while (peek().op(".")) {
    const Token &t = peek(1);
    if (t.op("*")) {
      seek(pos() + 2);
      // A FROM item's alias, or the table it names.
      if (n.size() == 1 && in_query_scope(n[0])) return Val{quote_ident(n[0]) + ".*"};
      return Val{table_ref(n) + ".*"};
    }
    if (!is_name_token(t)) break;
    seek(pos() + 2);
    n.push_back(t.text);
  }
  bool last_is_word = toks_[pos() - 1].kind == Tok::Word;
  if (plsql_ && peek().op("%") && peek(1).kind == Tok::Word) return cursor_attribute(n);
  if (peek().op("(")) return call_expr(n, start);
  if (n.size() >= 2 && last_is_word && (n.back() == "NEXTVAL" || n.back() == "CURRVAL")) {
    NameParts seq(n.begin(), n.end() - 1);
    if (seq.size() > 2) fail(ORA_NO_SEQUENCE, "sequence does not exist");
    return Val{seq_ref(seq, n.back() == "NEXTVAL")};
  }
  if (n.size() == 1 && toks_[start].kind == Tok::Word && !(plsql_ && lookup_var(n[0]))) {
    bool handled = false;
    Val v = pseudo_column(n[0], &handled);
    if (handled) return v;
  }
  if (trigger_ && n.size() >= 2 && (n[0] == "NEW" || n[0] == "OLD")) {  // WHEN (new.x ...)
    Val r{n[0] + "." + quote_ident(n[1])};
    for (size_t k = 2; k < n.size(); ++k) r.sql = "(" + r.sql + ")." + quote_ident(n[k]);
    r.is_name = true;
    return r;
  }
  if (plsql_) {
    bool handled = false;
    Val v = plsql_name(n, &handled);
    if (handled) return v;
  }
  if (n.size() == 2 && last_is_word && n[1] == "ROWID") {
    if (term_) term_->quals.insert(n[0]);
    Val v{quote_ident(n[0]) + ".ctid"};
    v.rowid = true;
    return v;
  }
  if (n.size() == 3 && last_is_word && n[2] == "ROWID" && is_scope_table(n[0] + "." + n[1])) {
    if (term_) term_->quals.insert(n[1]);  // owner.table.ROWID
    Val v{quote_ident(n[0]) + "." + quote_ident(n[1]) + ".ctid"};
    v.rowid = true;
    return v;
  }
  // Column references.
  Val v;
  v.is_name = true;
  std::string qual;
  if (n.size() == 1) {
    v.sql = quote_ident(n[0]);
  } else if (n.size() == 2) {
    if (!in_query_scope(n[0]) && is_system_package(n[0])) return Val{routine_ref(n, false) + "()"};
    if (!in_query_scope(n[0]) && plsql_sql_ && !lookup_var(n[0]))
      return Val{routine_ref(n, true) + "()"};  // package constant in SQL
    qual = n[0];
    v.sql = quote_ident(n[0]) + "." + quote_ident(n[1]);
  } else if (in_query_scope(n[0])) {
    qual = n[0];
    v.sql = quote_ident(n[0]) + "." + quote_ident(n[1]);
    for (size_t k = 2; k < n.size(); ++k) v.sql = "(" + v.sql + ")." + quote_ident(n[k]);
  } else if (n.size() == 3 && is_scope_table(n[0] + "." + n[1])) {
    qual = n[1];
    v.sql = quote_ident(n[0]) + "." + quote_ident(n[1]) + "." + quote_ident(n[2]);
  } else if (n.size() == 3) {
    return Val{routine_ref(n, true) + "()"};  // owner.package.constant
  } else {
    fail(ORA_INVALID_IDENTIFIER, "invalid identifier");
  }
  if (term_ && !qual.empty()) term_->quals.insert(qual);
  if (peek().kind == Tok::OuterJoin) {
    next();
    if (!term_)
      fail(ORA_OUTER_JOIN_ON_CORRELATION,
           "an outer join cannot be specified on a correlation column");
    if (qual.empty())
      term_->unqualified_outer = true;
    else
      term_->outer_quals.insert(qual);
  }
  return v;
}

// SQL%ROWCOUNT, SQL%FOUND, c%NOTFOUND ... (at '%').
Xlat::Val Xlat::cursor_attribute(const NameParts &n) {
  next();
  std::string attr = next().text;
  bool implicit = n.size() == 1 && n[0] == "SQL";
  if (!implicit) {
    const PlVar *v = n.size() == 1 ? lookup_var(n[0]) : nullptr;
    if (!v || v->kind != VarKind::Cursor)
      fail(ORA_PLSQL_COMPILE, "PLS-00201: identifier '" + n[0] + "' must be declared");
  }
  // An explicit cursor's flag of its last FETCH; the server's FOUND of the
  // last statement for SQL%.
  if (!implicit && (attr == "FOUND" || attr == "NOTFOUND")) {
    const std::string found = quote_ident(n[0] + "$found");
    return Val{attr == "FOUND" ? found : "(NOT " + found + ")"};
  }
  if (attr == "FOUND") return Val{"FOUND"};
  if (attr == "NOTFOUND") return Val{"(NOT FOUND)"};
  if (implicit && attr == "ROWCOUNT") return Val{"\"oci_rowcount\""};
  if (implicit && attr == "ISOPEN") return Val{"false"};
  fail(ORA_UNIMPLEMENTED, "unimplemented feature");
}

// Arguments of a call, at '('. Named notation (a => b) is kept.
std::vector<std::string> Xlat::call_args(bool *star, bool *distinct) {
  expect_op("(");
  std::vector<std::string> args;
  if (accept_op(")")) return args;
  if (star && peek().op("*") && peek(1).op(")")) {
    next();
    next();
    *star = true;
    return args;
  }
  if (distinct && (peek().word("DISTINCT") || peek().word("UNIQUE"))) {
    next();
    *distinct = true;
  } else if (distinct) {
    accept_word("ALL");
  }
  for (;;) {
    if (is_name_token(peek()) && peek(1).op("=>")) {
      std::string name = quote_ident(next().text);
      next();
      args.push_back(name + " => " + expr());
    } else {
      args.push_back(expr());
    }
    if (!accept_op(",")) break;
  }
  expect_op(")");
  return args;
}

static std::string join_args(const std::vector<std::string> &a) {
  std::string s;
  for (size_t k = 0; k < a.size(); ++k) s += (k ? ", " : "") + a[k];
  return s;
}

// OVER (PARTITION BY .. ORDER BY .. [frame]) after an analytic function.
std::string Xlat::over_clause() {
  expect_word("OVER");
  expect_op("(");
  std::string s = " OVER (";
  if (accept_word("PARTITION")) {
    expect_word("BY");
    s += "PARTITION BY " + expr();
    while (accept_op(",")) s += ", " + expr();
  }
  if (accept_word("ORDER")) {
    expect_word("BY");
    s += (s.back() == '(' ? "" : " ") + std::string("ORDER BY ");
    for (bool first = true;; first = false) {
      if (!first) s += ", ";
      s += expr();
      if (peek().word("ASC") || peek().word("DESC")) s += " " + next().text;
      if (accept_word("NULLS")) s += " NULLS " + next().text;
      if (!accept_op(",")) break;
    }
  }
  // ROWS / RANGE frames are written the same way.
  while (!peek().op(")") && !at_end()) {
    const Token &t = next();
    if (t.kind == Tok::Word || t.kind == Tok::Number)
      s += " " + t.text;
    else
      fail_here();
  }
  expect_op(")");
  return s + ")";
}

// The elements of PL/SQL collections at '(' after the name n, into *out:
// v(i) of an array (t(i).f of a table of rows, a(i).f of a table of
// records), of a variable of a collection type the server keeps, and
// v.EXISTS(i); false for any other call.
bool Xlat::plsql_element_call(const NameParts &n, Val *out) {
  // Elements of PL/SQL arrays: v(i).
  if (plsql_ && n.size() == 1) {
    const PlVar *pv = lookup_var(n[0]);
    if (pv && pv->kind == VarKind::Array) {
      next();
      std::string idx = expr();
      expect_op(")");
      if (pv->row_texts && peek().op(".")) {
        // t(i).f of a table of rows: the field of the element read as a row.
        const std::string row_type = pv->row_type;
        next();
        const std::string field = quote_ident(take_name());
        if (row_type.empty()) fail(ORA_UNIMPLEMENTED, "unimplemented feature");
        Val r{"(CAST(" + quote_ident(n[0]) + "[" + idx + "] AS " + row_type + "))." + field};
        r.is_name = true;
        *out = r;
        return true;
      }
      if (pv->fields.empty()) {
        *out = Val{quote_ident(n[0]) + "[" + idx + "]"};
        return true;
      }
      expect_op(".");  // a(i).f of a table of records
      *out = Val{record_field_name(n[0], take_name(), *pv) + "[" + idx + "]"};
      return true;
    }
    if (pv && pv->kind == VarKind::Cursor) fail(ORA_UNIMPLEMENTED, "unimplemented feature");
    // A variable of a collection type the server keeps (a package's type,
    // a parameter's): v(i) is its element, v(i).f a field of an element of
    // records.
    if (pv && (pv->kind == VarKind::Scalar || pv->kind == VarKind::Record) && pv->fields.empty()) {
      next();
      std::string idx = expr();
      expect_op(")");
      Val r{quote_ident(n[0]) + "[" + idx + "]"};
      while (accept_op(".")) r.sql = "(" + r.sql + ")." + quote_ident(take_name());
      r.is_name = true;
      *out = r;
      return true;
    }
  }
  if (plsql_ && n.size() == 2) {
    const PlVar *pv = lookup_var(n[0]);
    if (pv && (pv->kind == VarKind::Array || pv->kind == VarKind::Scalar) && n[1] == "EXISTS") {
      next();
      std::string idx = expr();
      expect_op(")");
      std::string a = quote_ident(n[0]);
      *out = Val{"(" + idx + " BETWEEN coalesce(array_lower(" + a +
                 ", 1), 1) AND coalesce(array_upper(" + a + ", 1), 0))"};
      return true;
    }
  }
  return false;
}

// A routine's integer arguments in PL/SQL, marked as the arguments of a
// call statement are (integer_arg_mark), read ahead from the '(' after
// the name n; none for a local routine or a system package's member.
std::vector<std::string> Xlat::call_integer_arg_marks(const NameParts &n) {
  std::vector<std::string> marks;
  if (plsql_ && !(n.size() == 1 && local_routines_.count(n[0])) &&
      !(n.size() >= 2 && is_system_package(n[n.size() - 2]))) {
    size_t at = pos() + 1;
    for (int argno = 0; !toks_[at - 1].op(")") && toks_[at].kind != Tok::End; ++argno) {
      std::string param;
      if (is_name_token(toks_[at]) && toks_[at + 1].op("=>")) {
        param = name_of(toks_[at]);
        at += 2;
      }
      marks.push_back(integer_arg_mark(n, at, argno, param));
      for (int depth = 0; toks_[at].kind != Tok::End; ++at) {
        if (depth == 0 && (toks_[at].op(",") || toks_[at].op(")"))) break;
        depth += toks_[at].op("(") ? 1 : toks_[at].op(")") ? -1 : 0;
      }
      if (toks_[at].kind == Tok::End) break;  // an unclosed call: call_args reports it
      ++at;
    }
  }
  return marks;
}

Xlat::Val Xlat::call_expr(const NameParts &n, size_t start) {
  (void)start;
  Val element;
  if (plsql_element_call(n, &element)) return element;
  // GET_GEOMETRY() of a topology geometry (t.topo.get_geometry()): its
  // feature's geometry, which the topology keeps.
  if (n.size() >= 2 && n.back() == "GET_GEOMETRY" && !is_system_package(n[0])) {
    if (!call_args().empty()) fail(909, "invalid number of arguments");
    std::string object;
    for (size_t k = 0; k + 1 < n.size(); ++k) object += (k ? "." : "") + quote_ident(n[k]);
    Val v{"\"MDSYS\".oci_topo_get_geometry(" + object + ")"};
    v.object = true;
    // Its attributes, and theirs in turn (get_geometry().SDO_GTYPE).
    while (peek().op(".") && is_name_token(peek(1))) {
      next();
      v.sql = "(" + v.sql + ")." + quote_ident(take_name());
    }
    return v;
  }
  // A method of an XMLType value: doc.getClobVal(), t.doc.extract('/a').
  if (n.size() >= 2 && is_xml_method(n.back()) && !is_system_package(n[0])) {
    std::string object;
    for (size_t k = 0; k + 1 < n.size(); ++k) object += (k ? "." : "") + quote_ident(n[k]);
    return xml_method(object, n.back());
  }
  const FnEntry *fn =
      n.size() == 1 && toks_[start].kind == Tok::Word ? find_function(n[0]) : nullptr;
  if (fn && fn->kind == FnKind::Special) return special_call(fn->pg, n);
  if (fn) {
    bool star = false, distinct = false;
    std::vector<std::string> args = call_args(&star, &distinct);
    std::string s = std::string(fn->pg) + "(" + (star ? "*" : "") + (distinct ? "DISTINCT " : "") +
                    join_args(args) + ")";
    if (peek().word("OVER"))
      s += over_clause();
    else if (fn->aggregate)
      saw_aggregate_ = true;
    // string results that may be empty are NULL in Oracle
    static const char *const text_fns[] = {"ltrim",         "rtrim",         "lpad",
                                           "rpad",          "translate",     "regexp_replace",
                                           "regexp_substr", "oracle.substr", nullptr};
    if (word_in(fn->pg, text_fns)) return Val{nullif_empty(s)};
    return Val{s};
  }
  if (n.size() == 1 && word_in(n[0], kSpecialCallWords)) return special_call(n[0], n);
  // VALUE(item) of a TABLE(...) item: the element itself.
  if (n.size() == 1 && n[0] == "VALUE" && is_name_token(peek(1)) && peek(2).op(")") &&
      in_query_scope(name_of(peek(1)))) {
    next();
    std::string item = take_name();
    expect_op(")");
    return Val{quote_ident(item) + ".\"COLUMN_VALUE\""};
  }
  // The envelope operator of ST_GEOMETRY values, whichever schema holds
  // the type: the server's one form. Over a rectangle its answer is the
  // index key's test.
  if (n.size() == 2 && n[1] == "ST_ENVINTERSECTS") {
    std::vector<std::string> args = call_args();
    Val v{"oci_sys.st_envintersects(" + join_args(args) + ")"};
    if (args.size() == 5 || args.size() == 6) {
      v.window_key = st_window_key(args);
      v.key_decides = true;
    }
    return v;
  }
  bool in_plsql_call = plsql_;
  const std::vector<std::string> marks = call_integer_arg_marks(n);
  std::vector<std::string> args = call_args();
  for (size_t k = 0; k < args.size() && k < marks.size(); ++k) args[k] += marks[k];
  std::string hidden;
  if (n.size() == 1 && local_routines_.count(n[0])) {
    // A local function: with the variables of its block it uses; one that
    // assigns them is called only as x := f(...).
    if (local_writing_function(n[0])) fail(ORA_UNIMPLEMENTED, "unimplemented feature");
    hidden = local_hidden_args(n[0], !args.empty());
  }
  // A.B in PL/SQL: a package's member or a schema's function, which only
  // the dictionary tells (a member of the unit's own package never marked).
  const bool either = in_plsql_call && n.size() == 2 && !is_system_package(n[0]) &&
                      n[0] != unit_.package && !lookup_var(n[0]) && !in_query_scope(n[0]);
  Val v{(either ? kSchemaRoutineMark : "") + routine_ref(n, in_plsql_call) + "(" + join_args(args) +
        hidden + ")"};
  // The SDO operators, qualified or through their public synonyms: a
  // relation other than DISJOINT holds only where the rectangles meet.
  const bool sdo = n.size() == 1 || (n.size() == 2 && n[0] == "MDSYS");
  const SdoWindowOperator *window = sdo_window_operator(n.back(), args);
  if (sdo && window) {
    v.window_key = "\"MDSYS\".oci_sdo_mbr(" + args[0] +
                   ") OPERATOR(public.&&) \"MDSYS\".oci_sdo_mbr(" + args[1] + ")";
    v.key_decides = window->key_decides;
  }
  return v;
}

// The key of an ST_GEOMETRY value's spatial index (its envelope attributes
// as a point of four dimensions) within the box of ST_EnvIntersects(value,
// minx, miny, maxx, maxy [, ordering]): the points whose envelope meets
// the rectangle.
std::string Xlat::st_window_key(const std::vector<std::string> &args) {
  return "oci_sys.st_index_key(" + args[0] + ") OPERATOR(public.<@) oci_sys.st_window_key(" +
         args[1] + ", " + args[2] + ", " + args[3] + ", " + args[4] + ")";
}

// LISTAGG(measure [, delimiter]) [WITHIN GROUP (ORDER BY ...)]
// [OVER (PARTITION BY ...)], at '(': the server's string_agg over the
// measure's text, in the group's order. As an analytic function the order
// moves into the window, whose frame is the whole partition (the server
// takes no ORDER BY inside a windowed aggregate). No row or only NULLs: NULL.
Xlat::Val Xlat::listagg() {
  expect_op("(");
  std::string measure = expr();
  std::string delim = accept_op(",") ? expr() : "NULL";
  expect_op(")");
  std::string order;
  if (accept_word("WITHIN")) {
    expect_word("GROUP");
    expect_op("(");
    if (!peek().word("ORDER")) fail(ORA_MISSING_KEYWORD, "missing keyword");
    order = order_by_clause();
    expect_op(")");
  }
  std::string agg = "string_agg(CAST(" + measure + " AS text), CAST(" + delim + " AS text)";
  if (!peek().word("OVER")) {
    saw_aggregate_ = true;
    return Val{nullif_empty(agg + order + ")")};
  }
  next();
  expect_op("(");
  std::string window;
  if (accept_word("PARTITION")) {
    expect_word("BY");
    window = "PARTITION BY " + expr();
    while (accept_op(",")) window += ", " + expr();
  }
  expect_op(")");
  if (!order.empty()) window += order + " ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING";
  while (!window.empty() && window[0] == ' ') window.erase(0, 1);
  return Val{nullif_empty(agg + ") OVER (" + window + ")")};
}

// XMLEXISTS('xpath' PASSING [BY VALUE | BY REF] expr [AS name]), at '(':
// the server's XMLEXISTS over its context item. A path that starts with
// the variable the value is passed as ("$name/a/b") starts at the
// document instead.
Xlat::Val Xlat::xml_exists() {
  expect_op("(");
  if (peek().kind != Tok::String) fail(ORA_XQUERY_EVALUATION, "error raised during evaluation");
  std::string path = next().text;
  expect_word("PASSING");
  if (accept_word("BY") && !accept_word("VALUE")) expect_word("REF");
  std::string value = expr();
  if (accept_word("AS")) {
    std::string var = "$" + name_of(next());
    if (path.size() >= var.size() && path.compare(0, var.size(), var) == 0) {
      path.erase(0, var.size());
      if (path.empty()) path = "/";
    }
  }
  expect_op(")");
  return Val{"XMLEXISTS(" + quote_literal(path) + " PASSING BY REF " + value + ")"};
}

namespace {

// The methods of XMLType values the server offers: {0} the value, {1} the
// argument; the count of arguments each takes.
struct XmlMethod {
  const char *name;
  size_t args;
  const char *form;
};
const XmlMethod kXmlMethods[] = {
    {"GETCLOBVAL", 0, "CAST({0} AS text)"},
    {"GETSTRINGVAL", 0, "CAST({0} AS text)"},
    {"EXTRACT", 1, "oci_sys.xml_extract({0}, {1})"},
    {"EXISTSNODE", 1, "oci_sys.xml_exists_node({0}, {1})"},
    {"ISSCHEMAVALID", 1, "oci_sys.xml_is_schema_valid({0}, {1})"},
    {nullptr, 0, nullptr},
};

const XmlMethod *find_xml_method(const std::string &name) {
  for (const XmlMethod *m = kXmlMethods; m->name; ++m)
    if (name == m->name) return m;
  return nullptr;
}

}  // namespace

bool Xlat::is_xml_method(const std::string &name) const { return find_xml_method(name) != nullptr; }

// object.method(args) of an XMLType value, at '('.
Xlat::Val Xlat::xml_method(const std::string &object, const std::string &method) {
  const XmlMethod *m = find_xml_method(method);
  std::vector<std::string> args = call_args();
  if (args.size() != m->args) fail(ORA_WRONG_ARGUMENT_COUNT, "invalid number of arguments");
  args.insert(args.begin(), object);
  std::string s;
  for (const char *p = m->form; *p; ++p) {
    if (p[0] == '{' && (p[1] == '0' || p[1] == '1') && p[2] == '}') {
      s += args[size_t(p[1] - '0')];
      p += 2;
    } else {
      s.push_back(*p);
    }
  }
  // A method of the result: doc.extract('/a').getStringVal().
  if (peek().op(".") && peek(1).kind == Tok::Word && is_xml_method(peek(1).text) &&
      peek(2).op("(")) {
    next();
    return xml_method(s, next().text);
  }
  return Val{s};
}

// Functions whose server form differs in more than the name: those with
// their own syntax (CAST, EXTRACT, TRIM) or their own rules (DECODE) here,
// the rest through kSpecialForms.
Xlat::Val Xlat::special_call(const std::string &tag, const NameParts &n) {
  (void)n;
  if (tag == "listagg") return listagg();
  if (tag == "xmlelement") {
    // XMLELEMENT([NAME] name, value, ...): the element's name is a name of
    // its own, not a column.
    expect_op("(");
    if (peek().word("NAME") && is_name_token(peek(1))) next();
    std::string s = "XMLELEMENT(NAME " + quote_ident(take_name());
    while (accept_op(",")) s += ", " + expr();
    expect_op(")");
    return Val{s + ")"};
  }
  if (tag == "CAST") {
    expect_op("(");
    std::string e;
    if (peek().word("MULTISET") && peek(1).op("(")) {
      // CAST(MULTISET(query) AS collection type): the query's rows, in
      // their order, as the collection's elements.
      next();
      expect_op("(");
      bool saved_top = top_select_list_;
      top_select_list_ = false;
      e = "ARRAY(" + query(false) + ")";
      top_select_list_ = saved_top;
      expect_op(")");
    } else {
      e = expr();
    }
    expect_word("AS");
    std::string ty = type_name(plsql_);
    expect_op(")");
    return Val{"CAST(" + e + " AS " + ty + ")"};
  }
  if (tag == "EXTRACT" && !(peek(1).kind == Tok::Word && peek(2).word("FROM"))) {
    // EXTRACT(document, path [, namespaces]): the nodes the path selects.
    std::vector<std::string> a = call_args();
    if (a.size() < 2 || a.size() > 3) fail(ORA_WRONG_ARGUMENT_COUNT, "invalid number of arguments");
    return Val{"oci_sys.xml_extract(" + join_args(a) + ")"};
  }
  if (tag == "EXTRACT") {
    expect_op("(");
    std::string field = next().text;
    expect_word("FROM");
    std::string e = expr();
    expect_op(")");
    return Val{"EXTRACT(" + field + " FROM " + e + ")"};
  }
  if (tag == "TRIM") {
    expect_op("(");
    std::string s = "trim(";
    if (peek().word("LEADING") || peek().word("TRAILING") || peek().word("BOTH"))
      s += next().text + " ";
    if (accept_word("FROM")) {
      s += "FROM ";
    } else {
      std::string first = expr();
      if (accept_word("FROM"))
        s += first + " FROM " + expr();
      else
        s += first;
    }
    expect_op(")");
    return Val{nullif_empty(s + ")")};
  }
  // A bare bind as the only argument, as the tokens show it.
  const bool one_bind = !plsql_ && peek().op("(") && peek(1).kind == Tok::Bind && peek(2).op(")");
  std::vector<std::string> a = call_args();
  if (tag == "decode") {
    if (a.size() < 3) fail(ORA_TOO_FEW_ARGUMENTS, "not enough arguments for function");
    bool literal_keys = true;
    for (size_t k = 1; k + 1 < a.size(); k += 2)
      if (a[k] == "NULL" ||
          !(a[k][0] == '\'' || (a[k][0] >= '0' && a[k][0] <= '9') || a[k][0] == '-'))
        literal_keys = false;
    std::string s = literal_keys ? "CASE " + a[0] : std::string("CASE");
    size_t k = 1;
    for (; k + 1 < a.size(); k += 2) {
      if (literal_keys)
        s += " WHEN " + a[k] + " THEN " + a[k + 1];
      else
        s += " WHEN (" + a[0] + ") IS NOT DISTINCT FROM (" + a[k] + ") THEN " + a[k + 1];
    }
    if (k < a.size()) s += " ELSE " + a[k];
    return Val{s + " END"};
  }
  if (tag == "xmlsequence") {
    // XMLSEQUENCE(EXTRACT(...)): the selected nodes one by one; of any
    // other fragment its top-level nodes.
    if (a.size() != 1) fail(ORA_WRONG_ARGUMENT_COUNT, "invalid number of arguments");
    static const std::string kExtract = "oci_sys.xml_extract(";
    if (a[0].compare(0, kExtract.size(), kExtract) == 0)
      return Val{"oci_sys.xml_sequence(" + a[0].substr(kExtract.size())};
    return Val{"oci_sys.xml_sequence(" + a[0] + ")"};
  }
  if (tag == "to_char" && one_bind)  // no type to choose oracle.to_char by: text already
    return Val{"CAST(" + a[0] + " AS text)"};
  return special_form(tag, a);
}

namespace {

// Server forms of the special functions with plain arguments: {k} is the
// k-th argument. A tag may have one form per argument count.
struct SpecialForm {
  const char *tag;
  size_t min_args, max_args;
  bool empty_is_null;  // a text result that may be '' (NULL in Oracle)
  const char *form;
};

const SpecialForm kSpecialForms[] = {
    {"nvl2", 3, 3, false, "CASE WHEN ({0}) IS NOT NULL THEN {1} ELSE {2} END"},
    {"to_char", 1, 1, false, "oracle.to_char({0})"},
    {"to_char", 2, 3, true, "to_char({0}, oci_sys.datetime_model({1}, false))"},
    {"to_number", 1, 1, false, "CAST({0} AS numeric)"},
    {"to_number", 2, 3, false, "to_number({0}, {1})"},
    {"replace", 2, 2, true, "replace({0}, {1}, '')"},
    {"replace", 3, 3, true, "replace({0}, {1}, coalesce({2}, ''))"},
    {"concat", 2, 2, true, "concat({0}, {1})"},
    {"bitand", 2, 2, false, "(CAST({0} AS bigint) & CAST({1} AS bigint))"},
    // The server's text holds no NUL character: CHR(0) is empty (so
    // REPLACE(s, CHR(0)) leaves s as it is).
    {"chr", 1, 1, false,
     "CASE CAST({0} AS integer) WHEN 0 THEN '' ELSE chr(CAST({0} AS integer)) END"},
    {"length", 1, 1, false, "oci_sys.ora_length({0})"},
    {"octet_length", 1, 1, false, "octet_length(CAST({0} AS text))"},
    {"empty_blob", 0, SIZE_MAX, false, "CAST(E'\\\\x' AS bytea)"},
    {"empty_clob", 0, SIZE_MAX, false, "CAST('' AS text)"},
    {"hextoraw", 1, 1, false, "pg_catalog.decode({0}, 'hex')"},
    {"rawtohex", 1, 1, false, "upper(encode({0}, 'hex'))"},
    // The value as an expression, not the column itself: a copy may read a
    // LONG column through it (refused bare, ORA-00997); a CLOB of a LONG,
    // a BLOB of a LONG RAW.
    {"to_lob", 1, 1, false, "\"SYS\".oci_to_lob({0})"},
    {"to_clob", 1, 1, false, "CAST({0} AS text)"},
    {"to_blob", 1, 1, false, "CAST({0} AS bytea)"},
    // Without a model, the session's NLS_DATE_FORMAT reads the text.
    {"to_date", 1, 1, false, "\"SYS\".oci_to_date({0})"},
    {"to_date", 2, 3, false, "\"SYS\".oci_to_date({0}, {1})"},
    // TIMESTAMP, not the server's timestamptz
    {"to_timestamp", 1, 1, false, "CAST({0} AS timestamp)"},
    {"to_timestamp", 2, 3, false, "\"SYS\".oci_to_timestamp({0}, {1})"},
    {"to_timestamp_tz", 1, 1, false, "CAST({0} AS timestamptz)"},
    {"to_timestamp_tz", 2, 3, false, "\"SYS\".to_timestamp_tz({0}, {1})"},
    // Exact for integers, as Oracle's NUMBER arithmetic (the server would
    // take two integers to double precision).
    {"power", 2, 2, false, "power(CAST({0} AS numeric), CAST({1} AS numeric))"},
    // Year-month intervals carry their kind, so that they describe as such.
    {"to_yminterval", 1, 1, false, "CAST(\"SYS\".to_yminterval({0}) AS interval year to month)"},
    {"numtoyminterval", 2, 2, false,
     "CAST(\"SYS\".numtoyminterval({0}, {1}) AS interval year to month)"},
    {"sys_extract_utc", 1, 1, false, "({0} AT TIME ZONE 'UTC')"},
    {"sys_guid", 0, 0, false, "uuid_send(gen_random_uuid())"},
    {"userenv", 1, 1, false, "oci_sys.sys_context('USERENV', {0})"},
    {"sys_context", 2, 3, false, "oci_sys.sys_context({0}, {1})"},
    {nullptr, 0, 0, false, nullptr},
};

// The form with each {k} replaced by a[k] (inserted text is not scanned again).
std::string fill_form(const char *form, const std::vector<std::string> &a) {
  std::string s;
  for (const char *p = form; *p; ++p) {
    if (p[0] == '{' && p[1] >= '0' && p[1] <= '9' && p[2] == '}') {
      s += a[size_t(p[1] - '0')];
      p += 2;
    } else {
      s.push_back(*p);
    }
  }
  return s;
}

}  // namespace

// A special function with plain arguments through kSpecialForms: ORA-00909
// when no form of the tag takes that many arguments, ORA-00904 for an
// unknown tag.
Xlat::Val Xlat::special_form(const std::string &tag, const std::vector<std::string> &a) {
  bool known = false;
  for (const SpecialForm *f = kSpecialForms; f->tag; ++f) {
    if (tag != f->tag) continue;
    known = true;
    if (a.size() < f->min_args || a.size() > f->max_args) continue;
    std::string s = fill_form(f->form, a);
    return Val{f->empty_is_null ? nullif_empty(s) : s};
  }
  if (known) fail(ORA_WRONG_ARGUMENT_COUNT, "invalid number of arguments");
  fail(ORA_INVALID_IDENTIFIER, "invalid identifier");
}

}  // namespace oci_pg
