// Translator core: the token cursor, error positions, bind numbering and the
// rules that turn Oracle names (tables, routines, sequences) into server
// names. Not here: expressions (sql_expr.cpp) and statements (the sql_* and
// plsql_* modules); the statement dispatch is in translate.cpp.
#include <algorithm>

#include "names.h"
#include "xlat.h"

namespace oci_pg {

Xlat::Xlat(std::string_view text, std::vector<Token> toks) : text_(text), toks_(std::move(toks)) {}

const Token &Xlat::peek(size_t k) const {
  size_t j = std::min(i_ + k, toks_.size() - 1);
  return toks_[j];
}

const Token &Xlat::next() {
  const Token &t = toks_[i_];
  if (t.kind != Tok::End) ++i_;
  return t;
}

bool Xlat::accept_word(std::string_view w) {
  if (!peek().word(w)) return false;
  ++i_;
  return true;
}

bool Xlat::accept_op(std::string_view o) {
  if (!peek().op(o)) return false;
  ++i_;
  return true;
}

void Xlat::expect_word(std::string_view w, int code, const char *msg) {
  if (!accept_word(w)) fail(code, msg);
}

void Xlat::expect_op(std::string_view o) {
  if (accept_op(o)) return;
  if (o == ")") fail(ORA_MISSING_RIGHT_PAREN, "missing right parenthesis");
  if (o == "(") fail(ORA_MISSING_LEFT_PAREN, "missing left parenthesis");
  if (o == ",") fail(ORA_MISSING_COMMA, "missing comma");
  fail_here();
}

std::string Xlat::name_of(const Token &t) const { return t.text; }

std::string Xlat::take_name(int code, const char *msg) {
  const Token &t = peek();
  if (!is_name_token(t) || (t.kind == Tok::Word && is_reserved(t.text))) fail(code, msg);
  ++i_;
  return t.text;
}

NameParts Xlat::take_dotted_name() {
  NameParts n;
  n.push_back(take_name());
  while (peek().op(".") && is_name_token(peek(1))) {
    ++i_;
    n.push_back(next().text);
  }
  if (peek().op("@")) fail(ORA_UNIMPLEMENTED, "unimplemented feature");  // database links
  return n;
}

std::string Xlat::source_of(size_t from, size_t to) const {
  if (from >= to) return {};
  uint32_t a = toks_[from].pos;
  uint32_t b = toks_[to - 1].pos + toks_[to - 1].len;
  return text_.substr(a, b - a);
}

// Oracle names an unaliased select-list expression after its text: upper
// case, blanks between tokens dropped.
std::string Xlat::heading_of(size_t from, size_t to) const {
  std::string h;
  for (size_t k = from; k < to; ++k) {
    std::string_view s(text_.data() + toks_[k].pos, toks_[k].len);
    for (char c : s) h.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
  }
  return h;
}

void Xlat::fail(int code, const std::string &msg) const { throw XlatError{code, msg, peek().pos}; }

long long bounded_integer(const std::string &text, long long most) {
  long long v = 0;
  if (text.empty()) return -1;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
    if (v > most) return -1;
  }
  return v;
}

XlatError syntax_error_at(const Token &t) {
  if (t.kind == Tok::End) return {ORA_UNEXPECTED_END, "unexpected end of SQL command", t.pos};
  return {ORA_NOT_PROPERLY_ENDED, "SQL command not properly ended", t.pos};
}

void Xlat::fail_here() const { throw syntax_error_at(peek()); }

// Index of the first of `words` at parenthesis depth 0 from `from`, or the
// index of the end token / the closing parenthesis of the enclosing level.
size_t Xlat::find_at_depth0(size_t from, std::initializer_list<std::string_view> words) const {
  int depth = 0;
  for (size_t k = from; k < toks_.size(); ++k) {
    const Token &t = toks_[k];
    if (t.kind == Tok::End) return k;
    if (t.op("("))
      ++depth;
    else if (t.op(")")) {
      if (depth == 0) return k;
      --depth;
    } else if (depth == 0 && t.kind == Tok::Word) {
      for (std::string_view w : words)
        if (t.text == w) return k;
    }
  }
  return toks_.size() - 1;
}

size_t Xlat::matching_paren(size_t open) const {
  int depth = 0;
  for (size_t k = open; k < toks_.size(); ++k) {
    if (toks_[k].op("("))
      ++depth;
    else if (toks_[k].op(")") && --depth == 0)
      return k;
    else if (toks_[k].kind == Tok::End)
      break;
  }
  throw XlatError{ORA_MISSING_RIGHT_PAREN, "missing right parenthesis", toks_[open].pos};
}

static std::string lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// A bind: $n in SQL; in PL/SQL the block function's parameter "p_<name>".
std::string Xlat::bind_ref(const Token &b) {
  if (trigger_ && (b.text == "NEW" || b.text == "OLD")) return b.text;
  if (plsql_) return quote_ident("p_" + lower(b.text));
  auto it = bind_no_.find(b.text);
  if (it == bind_no_.end()) fail(ORA_NOT_ALL_BOUND, "not all variables bound");
  if (mark_binds_) return kBindMark + std::to_string(it->second) + kBindEnd;
  return "$" + std::to_string(it->second);
}

std::string Xlat::table_ref(const NameParts &n) const {
  check_named_relation(n);
  if (n.size() == 1) return quote_ident(n[0]);
  if (n.size() == 2) return quote_ident(n[0]) + "." + quote_ident(n[1]);
  throw XlatError{ORA_INVALID_TABLE_NAME, "invalid table name", peek().pos};
}

// Routine naming: F of owner O is "O"."F"; member M of package P is "O"."P.M";
// system packages live in "SYS" ("MDSYS" for SDO_*). A 2-part name p.m is a package member in
// PL/SQL (resolved through the search path) and schema.function in SQL,
// unless p is a system package.
std::string Xlat::routine_ref(const NameParts &n, bool call_in_plsql) const {
  if (n.size() == 1) {
    if (auto it = local_routines_.find(n[0]); it != local_routines_.end()) return it->second;
    if (!unit_.package.empty() && unit_.members.count(n[0])) {
      std::string m = quote_ident(unit_.package + "." + n[0]);
      return unit_.owner.empty() ? m : quote_ident(unit_.owner) + "." + m;
    }
    check_named_routine(n);
    return quote_ident(n[0]);
  }
  if (n.size() == 2) {
    if (is_system_package(n[0]))
      return quote_ident(system_package_schema(n[0])) + "." + quote_ident(n[0] + "." + n[1]);
    check_named_routine(n);
    if (call_in_plsql) {
      if (!unit_.package.empty() && n[0] == unit_.package && !unit_.owner.empty())
        return quote_ident(unit_.owner) + "." + quote_ident(n[0] + "." + n[1]);
      return quote_ident(n[0] + "." + n[1]);
    }
    return quote_ident(n[0]) + "." + quote_ident(n[1]);
  }
  check_named_routine(n);
  if (n.size() == 3) return quote_ident(n[0]) + "." + quote_ident(n[1] + "." + n[2]);
  throw XlatError{ORA_INVALID_IDENTIFIER, "invalid identifier", peek().pos};
}

// seq.NEXTVAL / seq.CURRVAL through the catalogue's helpers, which raise
// ORA-02289 for a missing sequence and ORA-08002 for CURRVAL before NEXTVAL.
std::string Xlat::seq_ref(const NameParts &seq, bool next) const {
  check_named_relation(seq, ORA_NO_SEQUENCE, "sequence does not exist");
  std::string name =
      seq.size() == 1 ? quote_ident(seq[0]) : quote_ident(seq[0]) + "." + quote_ident(seq[1]);
  return std::string(next ? "oci_sys.nextval(" : "oci_sys.currval(") + quote_literal(name) + ")";
}

}  // namespace oci_pg
