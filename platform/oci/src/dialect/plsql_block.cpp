// PL/SQL blocks and statements -> PL/pgSQL. Forms:
//  - [DECLARE] BEGIN .. EXCEPTION .. END: a PL/pgSQL block; every handler
//    list becomes one WHEN OTHERS that computes the Oracle SQLCODE/SQLERRM
//    of the error ("oci_code", "oci_errm") and picks the Oracle handler by
//    number (NO_DATA_FOUND is 100, DUP_VAL_ON_INDEX -1, PRAGMA
//    EXCEPTION_INIT codes, user exceptions by their own SQLSTATE), else RAISE;
//  - SELECT .. INTO is STRICT (NO_DATA_FOUND / TOO_MANY_ROWS as Oracle);
//  - raise_application_error(n, m) raises "ORA-<n>: m";
//  - COMMIT / ROLLBACK cannot end a transaction inside a server function:
//    they record the request (setting oci.txn), which the block's caller
//    carries out after the block returns (see plsql_call());
//  - procedure calls are CALL (Oracle procedures are server PROCEDUREs);
//    a system FUNCTION with OUT parameters is a PROCEDURE whose last INOUT
//    parameter receives the result: x := f(a, b) is CALL f(a, b, x);
//  - EXECUTE IMMEDIATE of a string literal is translated here; of a text
//    built at run time, through oci_sys.dynamic_sql (see kDynamicSqlState).
// Not here: CREATE PROCEDURE/FUNCTION/PACKAGE (plsql_unit.cpp).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>

#include "names.h"
#include "xlat.h"

namespace oci_pg {

namespace {

// SQLSTATE of a user-defined exception without EXCEPTION_INIT: class "OE"
// plus three characters from the name.
std::string user_exception_state(const std::string &name) {
  uint32_t h = 2166136261u;
  for (char c : name) h = (h ^ uint8_t(c)) * 16777619u;
  const char *digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string s = "OE";
  for (int k = 0; k < 3; ++k) {
    s.push_back(digits[h % 36]);
    h /= 36;
  }
  return s;
}

// COMMIT / ROLLBACK run as dynamic SQL: the request the block's caller
// carries out after the block (see the header).
std::string txn_request_sql(ExecKind k) {
  return std::string("SELECT set_config('oci.txn', '") +
         (k == ExecKind::Commit ? "COMMIT" : "ROLLBACK") + "', false)";
}

// Dynamic SQL binds its USING values by placeholder position, so that a
// name used twice takes two values: such a text is read with its
// placeholders renamed :1, :2, ... in order (the translation numbers
// distinct names).
std::string positional_binds(const std::string &text) {
  std::vector<Token> toks;
  try {
    toks = lex(text);
  } catch (const XlatError &) {
    return text;  // the translation reports it
  }
  std::set<std::string> seen;
  bool repeated = false;
  for (const Token &t : toks)
    if (t.kind == Tok::Bind) repeated |= !seen.insert(t.text).second;
  if (!repeated) return text;
  std::string out;
  size_t at = 0;
  int n = 0;
  for (const Token &t : toks) {
    if (t.kind != Tok::Bind) continue;
    out += text.substr(at, t.pos - at) + ":" + std::to_string(++n);
    at = t.pos + t.len;
  }
  return out + text.substr(at);
}

std::string ora_prefix(int code) {
  char buf[32];
  snprintf(buf, sizeof buf, "ORA-%05d: ", code < 0 ? -code : code);
  return buf;
}

}  // namespace

const PlVar *Xlat::lookup_var(const std::string &name) const {
  for (auto f = frames_.rbegin(); f != frames_.rend(); ++f) {
    auto it = f->find(name);
    if (it != f->end()) return &it->second;
  }
  return nullptr;
}

void Xlat::declare_var(const std::string &name, PlVar v) {
  if (frames_.empty()) frames_.emplace_back();
  frames_.back()[name] = std::move(v);
}

void Xlat::mark_bind_out(const Token &b, bool reported) {
  for (BindRef &r : binds_) {
    if (r.name != b.text) continue;
    if (reported)
      r.out_if_reported = !r.is_out || r.out_if_reported;
    else
      r.out_if_reported = false;
    r.is_out = true;
  }
}

// Names in PL/SQL expressions (not inside SQL): variables, record fields,
// collection methods, package members. handled=false leaves the name to the
// column rules.
Xlat::Val Xlat::plsql_name(const NameParts &n, bool *handled) {
  *handled = true;
  // routine.parameter: the server names a routine's outermost scope after
  // the routine, a package member "PACKAGE.MEMBER".
  if (n.size() == 2 && !unit_.routine.empty() && n[0] == unit_.routine &&
      unit_.params.count(n[1]) && lookup_var(n[1])) {
    Val r{quote_ident(unit_.package.empty() ? n[0] : unit_.package + "." + n[0]) + "." +
          quote_ident(n[1])};
    r.is_name = true;
    return r;
  }
  // label.variable: the server takes the same qualification.
  if (n.size() >= 2 && labels_.count(n[0]) && lookup_var(n[1])) {
    std::string s = quote_ident(n[0]);
    for (size_t k = 1; k < n.size(); ++k) s += "." + quote_ident(n[k]);
    Val r{s};
    r.is_name = true;
    return r;
  }
  const PlVar *v = lookup_var(n[0]);
  if (v && v->kind == VarKind::Record && !v->fields.empty() && n.size() == 2) {
    Val r{record_field_name(n[0], n[1], *v)};
    r.is_name = true;
    return r;
  }
  // COUNT, FIRST and LAST of a collection: a block's table, or a variable of
  // a collection type the server keeps.
  if (v && (v->kind == VarKind::Array || v->kind == VarKind::Scalar) && n.size() == 2) {
    std::string a = quote_ident(n[0]);
    if (n[1] == "COUNT") return Val{"coalesce(array_length(" + a + ", 1), 0)"};
    if (n[1] == "FIRST") return Val{"array_lower(" + a + ", 1)"};
    if (n[1] == "LAST") return Val{"array_upper(" + a + ", 1)"};
  }
  if (v) {
    std::string s = quote_ident(n[0]);
    for (size_t k = 1; k < n.size(); ++k) s += "." + quote_ident(n[k]);
    Val r{s};
    r.is_name = true;
    return r;
  }
  if (plsql_sql_) {
    *handled = false;
    return Val{};
  }
  // Not a variable in PL/SQL: a parameterless routine or package constant;
  // in a package a bare name is a member (constants of its spec included).
  if (n.size() == 1 && local_routines_.count(n[0])) {
    if (local_writing_function(n[0])) fail(ORA_UNIMPLEMENTED, "unimplemented feature");
    return Val{routine_ref(n, true) + "(" + local_hidden_args(n[0], false) + ")"};
  }
  if (n.size() == 1 && !unit_.package.empty()) return Val{unit_name(n[0]) + "()"};
  if (n.size() <= 3) return Val{routine_ref(n, true) + "()"};
  *handled = false;
  return Val{};
}

// INTO targets (SELECT, FETCH, RETURNING): variables, record fields, binds.
std::string Xlat::plsql_into_targets(bool strict) {
  if (accept_word("BULK")) fail(ORA_UNIMPLEMENTED, "unimplemented feature");
  expect_word("INTO");
  std::string s = strict ? "INTO STRICT " : "INTO ";
  // The server spreads a composite value over the fields of a composite
  // target: a value of one of the spatial object types selected into a
  // variable of its type is taken apart for it (select_block).
  static const char *const kObjectTypes[] = {
      "\"MDSYS\".\"SDO_GEOMETRY\"",      "\"MDSYS\".\"SDO_POINT_TYPE\"",
      "\"MDSYS\".\"SDO_GEORASTER\"",     "\"MDSYS\".\"SDO_RASTER\"",
      "\"MDSYS\".\"SDO_TOPO_GEOMETRY\"", nullptr};
  into_object_ = false;
  for (bool first = true;; first = false) {
    if (!first) s += ", ";
    const PlVar *v =
        is_name_token(peek()) && !peek(1).op(".") ? lookup_var(name_of(peek())) : nullptr;
    s += plsql_target();
    if (first && !peek().op(",") && v && v->kind == VarKind::Record && v->fields.empty())
      for (const char *const *t = kObjectTypes; *t; ++t)
        if (v->type_sql == *t) into_object_ = true;
    if (!accept_op(",")) break;
  }
  return s;
}

// An assignment or INTO target.
std::string Xlat::plsql_target() {
  const Token &t = peek();
  if (t.kind == Tok::Bind) {
    next();
    mark_bind_out(t);
    std::string s = bind_ref(t);
    if (accept_op(".")) s += "." + quote_ident(take_name());  // :NEW.col in triggers
    return s;
  }
  NameParts n = take_dotted_name();
  note_write(n[0]);
  const PlVar *v = lookup_var(n[0]);
  if (v && !v->fields.empty()) return record_field_target(n, *v);
  std::string s = quote_ident(n[0]);
  for (size_t k = 1; k < n.size(); ++k) s += "." + quote_ident(n[k]);
  if (accept_op("(")) {
    s += "[" + expr() + "]";
    expect_op(")");
    // a(i).f := ...: a field of an element of a collection of records.
    while (accept_op(".")) s += "." + quote_ident(take_name());
  }
  return s;
}

// The variable of one field of a block's record: r.f, or a(i).f of a table
// of records.
std::string Xlat::record_field_target(const NameParts &n, const PlVar &v) {
  std::string index;
  if (v.kind == VarKind::Array && n.size() == 1) {
    expect_op("(");
    index = "[" + expr() + "]";
    expect_op(")");
    expect_op(".");
    return record_field_name(n[0], take_name(), v) + index;
  }
  if (v.kind != VarKind::Record || n.size() != 2) fail(ORA_UNIMPLEMENTED, "unimplemented feature");
  return record_field_name(n[0], n[1], v);
}

std::string Xlat::record_field_name(const std::string &var, const std::string &field,
                                    const PlVar &v) {
  for (const auto &f : v.fields)
    if (f.first == field) return quote_ident(var + "$" + field);
  fail(ORA_PLSQL_COMPILE, "PLS-00302: component '" + field + "' must be declared");
}

// ---- declarations

// PRAGMA EXCEPTION_INIT(e, -n) ties e to an Oracle number;
// AUTONOMOUS_TRANSACTION of an anonymous block's outer level marks the
// translation (the runtime runs it in a transaction of its own); other
// pragmas (RESTRICT_REFERENCES, SERIALLY_REUSABLE, ...) have no effect here.
void Xlat::plsql_pragma() {
  if (accept_word("AUTONOMOUS_TRANSACTION")) {
    // A block's outer level, or a stored routine's own declarations.
    if (unit_.anonymous ? frames_.size() != 1
                        : unit_.routine.empty() || frames_.size() != unit_.frames_at + 2)
      fail(ORA_UNIMPLEMENTED, "unimplemented feature");
    (unit_.anonymous ? autonomous_ : unit_.autonomous) = true;
  } else if (accept_word("EXCEPTION_INIT")) {
    expect_op("(");
    std::string e = take_name();
    expect_op(",");
    bool neg = accept_op("-");
    if (peek().kind != Tok::Number) fail_here();
    const std::string number = next().text;
    const long long value = bounded_integer(number, 1000000);
    if (value < 0)
      fail(ORA_PLSQL_COMPILE, "PLS-00701: illegal ORACLE error number " +
                                  std::string(neg ? "-" : "") + number +
                                  " for PRAGMA EXCEPTION_INIT");
    int code = int(value);
    expect_op(")");
    for (auto f = frames_.rbegin(); f != frames_.rend(); ++f) {
      auto it = f->find(e);
      if (it != f->end()) it->second.exc_code = neg ? -code : code;
    }
  } else {
    next();
    if (peek().op("(")) seek(matching_paren(pos()) + 1);
  }
  expect_op(";");
}

// CURSOR c [(p type, ...)] [RETURN t] IS query;  (after CURSOR)
std::string Xlat::plsql_cursor_decl() {
  std::string name = take_name();
  std::string s = quote_ident(name) + " CURSOR";
  frames_.emplace_back();  // the parameters, visible in the query
  if (accept_op("(")) {
    s += " (";
    for (bool first = true;; first = false) {
      std::string p = take_name();
      accept_word("IN");
      s += (first ? "" : ", ") + quote_ident(p) + " " + type_name(true);
      if (accept_word("DEFAULT") || accept_op(":=")) expr();
      declare_var(p, PlVar{});
      if (!accept_op(",")) break;
    }
    expect_op(")");
    s += ")";
  }
  if (accept_word("RETURN")) type_name(true);
  expect_word("IS");
  // SELECT * FROM t [alias] [WHERE | ORDER | FOR ...]: its rows are t's.
  std::string row_type;
  {
    size_t k = pos() + 3;
    NameParts table;
    if (peek().word("SELECT") && peek(1).op("*") && peek(2).word("FROM") &&
        is_name_token(toks_[k])) {
      table.push_back(name_of(toks_[k++]));
      if (toks_[k].op(".") && is_name_token(toks_[k + 1])) {
        table.push_back(name_of(toks_[k + 1]));
        k += 2;
      }
      if (is_name_token(toks_[k]) && !toks_[k].word("WHERE") && !toks_[k].word("ORDER") &&
          !toks_[k].word("FOR"))
        ++k;
      if (toks_[k].op(";") || toks_[k].word("WHERE") || toks_[k].word("ORDER") ||
          toks_[k].word("FOR"))
        row_type = table_ref(table);
    }
  }
  plsql_sql_ = true;
  std::string q = query(false);
  plsql_sql_ = false;
  frames_.pop_back();
  expect_op(";");
  PlVar cursor(VarKind::Cursor);
  cursor.row_type = row_type;
  declare_var(name, cursor);
  // Whether its last FETCH found a row (%FOUND, %NOTFOUND): statements
  // between the FETCH and the test change the server's own flag.
  return s + " FOR " + q + ";\n" + quote_ident(name + "$found") + " boolean;";
}

// TYPE t IS TABLE OF x [INDEX BY ..] | VARRAY(n) OF x | REF CURSOR, and
// SUBTYPE t IS x: names for server types (after TYPE / SUBTYPE).
void Xlat::plsql_type_decl() {
  std::string name = take_name();
  expect_word("IS");
  PlVar v(VarKind::Type);
  if (accept_word("TABLE") || accept_word("VARRAY") || accept_word("VARYING")) {
    if (peek().op("(")) seek(matching_paren(pos()) + 1);
    expect_word("OF");
    const PlVar *record = is_name_token(peek()) ? lookup_var(peek().text) : nullptr;
    size_t rowtype = pos();
    while (is_name_token(toks_[rowtype]) && toks_[rowtype + 1].op(".")) rowtype += 2;
    if (record && record->kind == VarKind::Type && !record->fields.empty()) {
      next();
      v.fields = record->fields;
    } else if (is_name_token(toks_[rowtype]) && toks_[rowtype + 1].op("%") &&
               toks_[rowtype + 2].word("ROWTYPE")) {
      // TABLE OF c%ROWTYPE (a cursor's or a table's rows): the rows' texts.
      NameParts of;
      for (size_t k = pos(); k <= rowtype; k += 2) of.push_back(name_of(toks_[k]));
      const PlVar *cursor = of.size() == 1 ? lookup_var(of[0]) : nullptr;
      if (cursor && cursor->kind == VarKind::Cursor)
        v.row_type = cursor->row_type;
      else if (!cursor && of.size() <= 2)
        v.row_type = table_ref(of);
      seek(rowtype + 3);
      v.type_sql = "text[]";
      v.row_texts = true;
    } else {
      v.type_sql = type_name(true) + "[]";
    }
    v.type_is_array = true;
    if (accept_word("NOT")) expect_word("NULL");
    if (accept_word("INDEX")) {
      expect_word("BY");
      type_name(true);
    }
  } else if (accept_word("REF")) {
    expect_word("CURSOR");
    if (accept_word("RETURN")) type_name(true);
    v.type_sql = "refcursor";
  } else if (accept_word("RECORD")) {
    // The server has no types local to a block: the fields are kept.
    expect_op("(");
    for (;;) {
      std::string f = take_name();
      std::string ty = type_name(true);
      if (ty.find('%') != std::string::npos || peek().word("NOT") || peek().op(":=") ||
          peek().word("DEFAULT"))
        fail(ORA_UNIMPLEMENTED, "unimplemented feature");
      v.fields.emplace_back(f, ty);
      if (!accept_op(",")) break;
    }
    expect_op(")");
  } else {
    v.type_sql = type_name(true);
  }
  expect_op(";");
  declare_var(name, v);
}

// name [CONSTANT] type [NOT NULL] [:= | DEFAULT expr];  and  name EXCEPTION;
std::string Xlat::plsql_variable_decl() {
  std::string name = take_name();
  if (accept_word("EXCEPTION")) {
    expect_op(";");
    PlVar v(VarKind::Exception);
    v.exc_state = user_exception_state(name);
    declare_var(name, v);
    return {};
  }
  bool constant = accept_word("CONSTANT");
  const PlVar *record = is_name_token(peek()) ? lookup_var(peek().text) : nullptr;
  if (!constant && record && record->kind == VarKind::Type && !record->fields.empty()) {
    next();
    return record_variable_decl(name, *record);
  }
  size_t type_at = pos();
  std::string ty = type_name(true);
  PlVar v;
  v.type_sql = ty;
  v.constant = constant;
  if (is_name_token(toks_[type_at])) {
    const PlVar *tv = lookup_var(toks_[type_at].text);
    if (tv && tv->kind == VarKind::Type && tv->type_is_array) v.kind = VarKind::Array;
    if (tv && tv->kind == VarKind::Type) {
      v.row_texts = tv->row_texts;
      v.row_type = tv->row_type;
    }
    if (toks_[type_at].word("ORA_NAME_LIST_T")) v.kind = VarKind::Array;
  }
  if (v.kind != VarKind::Array && (ty.find("%ROWTYPE") != std::string::npos || ty == "record" ||
                                   ty.find("\".\"") != std::string::npos)) {
    v.kind = VarKind::Record;
  }
  std::string s = quote_ident(name) + (constant ? " CONSTANT " : " ") + ty;
  if (peek().word("NOT") && peek(1).word("NULL")) {
    seek(pos() + 2);
    s += " NOT NULL";
  }
  if (accept_op(":=") || accept_word("DEFAULT"))
    s += " := " + expr();
  else if (v.kind == VarKind::Array)
    s += " := '{}'";
  expect_op(";");
  declare_var(name, v);
  return s + ";";
}

// A variable of a block's record type, or of a table of it: one variable
// (or array) per field.
std::string Xlat::record_variable_decl(const std::string &name, const PlVar &type) {
  if (peek().op(":=") || peek().word("DEFAULT") || peek().word("NOT"))
    fail(ORA_UNIMPLEMENTED, "unimplemented feature");
  expect_op(";");
  PlVar v(type.type_is_array ? VarKind::Array : VarKind::Record);
  v.fields = type.fields;
  std::string s;
  for (const auto &f : v.fields) {
    s += (s.empty() ? "" : "\n") + quote_ident(name + "$" + f.first) + " " + f.second;
    s += type.type_is_array ? "[] := '{}';" : ";";
  }
  declare_var(name, v);
  return s;
}

// Declarations up to BEGIN; each result line is a PL/pgSQL declaration.
// A dispatch over the declaration kinds.
std::string Xlat::plsql_declarations(std::vector<std::string> &decls) {
  for (;;) {
    if (peek().word("BEGIN") || peek().word("END") || at_end()) return {};
    if (peek().word("PROCEDURE") || peek().word("FUNCTION")) {
      local_subprogram();
      continue;
    }
    if (accept_word("PRAGMA")) {
      plsql_pragma();
    } else if (accept_word("CURSOR")) {
      decls.push_back(plsql_cursor_decl());
    } else if (accept_word("TYPE") || accept_word("SUBTYPE")) {
      plsql_type_decl();
    } else {
      std::string d = plsql_variable_decl();
      if (!d.empty()) decls.push_back(d);
    }
  }
}

// PROCEDURE|FUNCTION of an anonymous block's declarations (or of a local
// subprogram's): a routine of the session (pg_temp), named after the block
// text, created with the block's function (Translation::local_routines).
// The variables of the enclosing blocks it uses are parameters of its own,
// named after them, which every call passes (local_hidden_args): IN OUT
// where it assigns them, so the caller's variable takes the value. A
// function that assigns them is a procedure whose last parameter takes the
// result, called only as x := f(...). Read in two passes: the first, on a
// copy, finds which variables the subprogram uses and assigns, the second
// translates it knowing them (its recursive calls pass them too).
void Xlat::local_subprogram() {
  if (!unit_.anonymous && !unit_.local) fail(ORA_UNIMPLEMENTED, "unimplemented feature");
  const size_t start = pos();
  const bool fn = next().text == "FUNCTION";
  const std::string name = take_name();
  seek(pos() - 1);
  if (local_prefix_.empty()) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text_) h = (h ^ c) * 1099511628211ull;
    char buf[32];
    std::snprintf(buf, sizeof buf, "oci_lp_%016llx", (unsigned long long)h);
    local_prefix_ = buf;
  }
  const std::string path = local_path_.empty() ? local_prefix_ : local_path_;
  local_routines_[name] = quote_ident("pg_temp") + "." + quote_ident(path + "." + name);
  Xlat probe = *this;
  std::set<std::string> writes;
  if (probe.local_routine_create(name, fn, &writes).empty()) {  // a forward declaration
    seek(probe.pos());
    // Calls ahead of the body pass what the body will take.
    LocalSub ahead;
    if (!forward_body_sub(name, &ahead)) ahead = LocalSub{};
    ahead.forward = true;
    ahead.function = fn;
    local_subs_[name] = ahead;
    return;
  }
  LocalSub sub;
  sub.function = fn;
  // Its own parameters (the names after "(" and "," of its list) hide the
  // enclosing blocks' variables of their names.
  std::set<std::string> own;
  if (toks_[start + 2].op("(")) {
    const size_t close = matching_paren(start + 2);
    for (size_t k = start + 3; k < close; ++k) {
      if (!(toks_[k - 1].op("(") || toks_[k - 1].op(",")) || !is_name_token(toks_[k])) continue;
      own.insert(name_of(toks_[k]));
      size_t m = k + 1;
      bool in = false, out = false;
      for (; m < close && (toks_[m].word("IN") || toks_[m].word("OUT")); ++m)
        (toks_[m].word("IN") ? in : out) = true;
      sub.params.emplace_back(name_of(toks_[k]), out ? (in ? 'B' : 'O') : 'I');
    }
  }
  // The names it reads: its own names, and those a local subprogram it
  // calls passes on. Those of the enclosing blocks' variables are its
  // hidden parameters.
  std::set<std::string> names;
  for (size_t k = start; k < probe.pos(); ++k) {
    const Token &t = toks_[k];
    if (!is_name_token(t) || (k > 0 && toks_[k - 1].op(".")) || toks_[k + 1].op("=>")) continue;
    const std::string n = name_of(t);
    if (own.count(n)) continue;
    names.insert(n);
    auto it = probe.local_subs_.find(n);
    if (it == probe.local_subs_.end() || n == name) continue;
    // One declared before it passes on variables of the enclosing blocks,
    // which a parameter of this one must not hide; one nested in it may
    // pass on this one's parameters.
    const bool before = local_subs_.count(n) > 0;
    for (const auto &h : it->second.hidden) {
      if (before && own.count(h.first)) fail(ORA_UNIMPLEMENTED, "unimplemented feature");
      if (!own.count(h.first)) names.insert(h.first);
    }
  }
  for (const std::string &n : names) {
    const PlVar *v = lookup_var(n);
    if (!v ||
        (v->kind != VarKind::Scalar && v->kind != VarKind::Record && v->kind != VarKind::Array))
      continue;
    sub.hidden.emplace_back(n, !v->constant && writes.count(n));
  }
  if (auto it = local_subs_.find(name); it != local_subs_.end() && it->second.called) {
    // Called ahead of its body, passing the variables its forward
    // declaration found it uses: the body takes the same (IN OUT where
    // those calls pass them so). Others than those are unknown there.
    const auto &ahead = it->second.hidden;
    bool same = ahead.size() == sub.hidden.size();
    for (size_t k = 0; same && k < ahead.size(); ++k)
      same = ahead[k].first == sub.hidden[k].first && (ahead[k].second || !sub.hidden[k].second);
    if (!same) fail(ORA_UNIMPLEMENTED, "unimplemented feature");
    sub.hidden = ahead;
  }
  local_subs_[name] = sub;
  const auto routines = local_routines_;
  auto subs = local_subs_;
  std::string c = local_routine_create(name, fn, nullptr);
  local_routines_ = routines;               // its own subprograms end with it
  for (auto &[other, entry] : local_subs_)  // it calls ones declared ahead of their bodies
    if (auto it = subs.find(other); entry.called && it != subs.end()) it->second.called = true;
  local_subs_ = subs;
  local_creates_.push_back("CREATE OR REPLACE " + c.substr(std::string("CREATE ").size()));
}

// After the forward declaration of local subprogram `name`: what its body,
// further on among the same declarations, takes (*sub), read on a copy with
// the subprograms declared before the body as they are there (calls of
// `name` in them pass nothing yet, so the variables they pass on to it do
// not count). False when no body follows or it cannot be read so; the
// body's own reading then tells.
bool Xlat::forward_body_sub(const std::string &name, LocalSub *sub) const {
  if (auto known = forward_found_->find(pos()); known != forward_found_->end()) {
    *sub = known->second.second;
    return known->second.first;
  }
  auto &found = (*forward_found_)[pos()];  // (a declaration met again while reading reads nothing)
  Xlat scan = *this;
  scan.local_subs_.erase(name);
  try {
    while (scan.peek().word("PROCEDURE") || scan.peek().word("FUNCTION")) {
      const bool named = is_name_token(scan.peek(1)) && name_of(scan.peek(1)) == name;
      scan.local_subprogram();
      auto it = scan.local_subs_.find(name);
      if (named && it != scan.local_subs_.end() && !it->second.forward) {
        found = {true, it->second};
        break;
      }
    }
  } catch (const XlatError &) {
  }
  *sub = found.second;
  return found.first;
}

// The CREATE statement of local subprogram `name` (at its name), or "" for
// a forward declaration; writes: the enclosing blocks' variables it assigns.
std::string Xlat::local_routine_create(const std::string &name, bool fn,
                                       std::set<std::string> *writes) {
  const PlUnit saved = unit_;
  const std::string saved_path = local_path_;
  const size_t saved_frames_at = local_frames_at_;
  std::set<std::string> saved_writes;
  saved_writes.swap(local_writes_);
  unit_ = PlUnit{};
  unit_.owner = "pg_temp";
  unit_.package = local_path_.empty() ? local_prefix_ : local_path_;
  unit_.local = true;
  for (const auto &[local, server] : local_routines_) unit_.members.insert(local);
  local_path_ = unit_.package + "." + name;
  local_frames_at_ = frames_.size();
  std::string c = plsql_routine(fn);
  unit_ = saved;
  local_path_ = saved_path;
  local_frames_at_ = saved_frames_at;
  // (What it assigns reaches the enclosing subprogram through its calls.)
  if (writes) *writes = local_writes_;
  local_writes_.swap(saved_writes);
  return c;
}

// The index of the scope that declares `name` (the innermost), or SIZE_MAX.
size_t Xlat::var_frame(const std::string &name) const {
  for (size_t k = frames_.size(); k-- > 0;)
    if (frames_[k].count(name)) return k;
  return SIZE_MAX;
}

// Variable `name` is assigned: within a local subprogram, a variable of
// the enclosing blocks becomes an IN OUT hidden parameter.
void Xlat::note_write(const std::string &name) {
  if (local_frames_at_ && var_frame(name) < local_frames_at_) local_writes_.insert(name);
}

// The server variables of block variable `var`: one per field of a record
// of the block's record type, else the one.
std::vector<std::string> Xlat::local_variable_parts(const std::string &var) const {
  const PlVar *v = lookup_var(var);
  if (!v || v->fields.empty()) return {var};
  std::vector<std::string> parts;
  for (const auto &f : v->fields) parts.push_back(var + "$" + f.first);
  return parts;
}

// The hidden parameters of local subprogram `name` as its CREATE declares
// them (after its own; with a default after parameters that have one).
std::string Xlat::local_hidden_params(const std::string &name, bool after_params) const {
  auto it = local_subs_.find(name);
  if (it == local_subs_.end()) return {};
  std::string s;
  for (const auto &[var, out] : it->second.hidden) {
    const PlVar *v = lookup_var(var);
    for (size_t k = 0; k < std::max<size_t>(1, v->fields.size()); ++k) {
      std::string ty = v->fields.empty() ? v->type_sql : v->fields[k].second;
      if (!v->fields.empty() && v->kind == VarKind::Array) ty += "[]";
      // A table's row type is the table's own composite type; a cursor's
      // rows have none a parameter can take.
      if (ty == "record" || ty.empty()) fail(ORA_UNIMPLEMENTED, "unimplemented feature");
      if (const size_t at = ty.find("%ROWTYPE"); at != std::string::npos) ty.erase(at);
      const std::string var_name = v->fields.empty() ? var : var + "$" + v->fields[k].first;
      s += ", " + std::string(out ? "INOUT " : "IN ") + quote_ident(var_name) + " " + ty;
      if (after_params) s += " DEFAULT NULL";
    }
  }
  return s;
}

// The hidden arguments of a call of local subprogram `name`: each variable
// by its parameter's name, after the call's own arguments (or first).
std::string Xlat::local_hidden_args(const std::string &name, bool after_args) {
  auto it = local_subs_.find(name);
  if (it == local_subs_.end()) return {};
  if (it->second.forward) it->second.called = true;
  std::string s;
  for (const auto &[var, out] : it->second.hidden) {
    if (out) note_write(var);
    for (const std::string &p : local_variable_parts(var))
      s += ", " + quote_ident(p) + " => " + quote_ident(p);
  }
  return after_args || s.empty() ? s : s.substr(2);
}

// Variable `var` passed as argument argno (from 0) of a call of n, or to
// its parameter `param`: assigned where the parameter is OUT or IN OUT, or
// may be (a routine whose modes are not known here; not within a function,
// which would then be callable as x := f(...) only).
void Xlat::note_arg_write(const NameParts &n, const char *modes, int argno,
                          const std::string &param, const std::string &var) {
  if (!local_frames_at_) return;
  if (auto it = n.size() == 1 ? local_subs_.find(n[0]) : local_subs_.end();
      it != local_subs_.end()) {
    const auto &ps = it->second.params;
    for (size_t k = 0; k < ps.size(); ++k)
      if ((param.empty() ? k == size_t(argno) : ps[k].first == param) && ps[k].second != 'I')
        note_write(var);
    return;
  }
  if (modes) {
    if (size_t(argno) < std::char_traits<char>::length(modes) && modes[argno] != 'I')
      note_write(var);
    return;
  }
  if (!unit_.is_function) note_write(var);
}

// A local function that assigns variables of the enclosing blocks.
bool Xlat::local_writing_function(const std::string &name) const {
  auto it = local_subs_.find(name);
  if (it == local_subs_.end() || !it->second.function) return false;
  for (const auto &h : it->second.hidden)
    if (h.second) return true;
  return false;
}

// ---- blocks

// [DECLARE decls] BEGIN stmts [EXCEPTION handlers] END [label] ;
std::string Xlat::plsql_block(bool top) {
  DepthGuard guard(*this);
  frames_.emplace_back();
  std::vector<std::string> decls;
  if (accept_word("DECLARE") || !peek().word("BEGIN")) plsql_declarations(decls);
  expect_word("BEGIN", ORA_PLSQL_COMPILE,
              "PLS-00103: Encountered the symbol when expecting one of: begin");
  std::string body = plsql_statements({"EXCEPTION", "END"});
  std::string handlers;
  if (accept_word("EXCEPTION")) {
    handlers = plsql_handlers();
    decls.push_back("\"oci_code\" integer;");
    decls.push_back("\"oci_errm\" text;");
    decls.push_back("\"oci_state\" text;");
  }
  expect_word("END");
  if (is_name_token(peek())) next();  // END name
  if (!accept_op(";") && !top)
    fail(ORA_PLSQL_COMPILE, "PLS-00103: Encountered the symbol when expecting one of: ;");
  frames_.pop_back();
  std::string s;
  if (!decls.empty()) {
    s = "DECLARE\n";
    for (const std::string &d : decls) s += d + "\n";
  }
  s += "BEGIN\n" + body + handlers + "END;\n";
  return s;
}

std::string Xlat::plsql_handlers() {
  struct Handler {
    std::string cond, body;
  };
  std::vector<Handler> hs;
  bool saved_used = used_sqlcode_;
  used_sqlcode_ = false;
  ++handler_depth_;
  while (accept_word("WHEN")) {
    Handler h;
    for (;;) {
      std::string name = take_name();
      std::string c;
      if (name == "OTHERS")
        c = "true";
      else if (int code = predefined_exception_code(name))
        c = "\"oci_code\" = " + std::to_string(code);
      else {
        const PlVar *v = lookup_var(name);
        if (!v || v->kind != VarKind::Exception)
          fail(ORA_PLSQL_COMPILE, "PLS-00201: identifier '" + name + "' must be declared");
        c = v->exc_code ? "\"oci_code\" = " + std::to_string(v->exc_code)
                        : "\"oci_state\" = " + quote_literal(v->exc_state);
      }
      h.cond += (h.cond.empty() ? "" : " OR ") + c;
      if (!accept_word("OR")) break;
    }
    expect_word("THEN");
    h.body = plsql_statements({"WHEN", "END"});
    hs.push_back(h);
  }
  --handler_depth_;
  bool by_code = false;  // a handler picked by Oracle error number
  for (const Handler &h : hs) by_code |= h.cond.find("\"oci_code\"") != std::string::npos;
  std::string s = "EXCEPTION WHEN OTHERS THEN\nIF SQLSTATE IN (" + quote_literal(kDynamicSqlState) +
                  ", " + quote_literal(kAutonomousState) +
                  ") THEN RAISE; END IF;\n\"oci_state\" := SQLSTATE;\n";
  if (by_code || used_sqlcode_) s += "\"oci_code\" := " + ora_sqlcode_sql() + ";\n";
  if (used_sqlcode_) s += "\"oci_errm\" := " + ora_sqlerrm_sql("\"oci_code\"") + ";\n";
  used_sqlcode_ = saved_used;
  if (hs.size() == 1 && hs[0].cond == "true") return s + hs[0].body;
  for (size_t k = 0; k < hs.size(); ++k) {
    if (hs[k].cond == "true") {
      s += "ELSE\n" + hs[k].body;
      return s + "END IF;\n";
    }
    s += (k ? "ELSIF " : "IF ") + hs[k].cond + " THEN\n" + hs[k].body;
  }
  return s + "ELSE\nRAISE;\nEND IF;\n";
}

std::string Xlat::plsql_statements(std::initializer_list<std::string_view> until) {
  std::string s;
  for (;;) {
    const Token &t = peek();
    if (t.kind == Tok::End)
      fail(ORA_PLSQL_COMPILE, "PLS-00103: Encountered the symbol \"end-of-file\"");
    if (t.kind == Tok::Word)
      for (std::string_view u : until)
        if (t.text == u) {
          if (s.empty())
            fail(ORA_PLSQL_COMPILE, "PLS-00103: Encountered the symbol \"" + t.text + "\"");
          return s;
        }
    s += plsql_statement();
  }
}

// The whole anonymous block as the body of the block function.
std::string Xlat::plsql_anonymous_block() {
  plsql_ = true;
  std::string label;
  if (accept_op("<<")) {  // <<name>> DECLARE ... END name;
    std::string l = take_name();
    labels_.insert(l);
    label = "<<" + quote_ident(l) + ">>\n";
    if (!accept_op(">>")) fail_here();
  }
  std::string user = plsql_block(true);
  // One label per block: the user's goes on the block, oci_block around it.
  if (!label.empty()) user = "BEGIN\n" + label + user + "END;\n";
  if (!at_end()) fail_here();
  std::string s = "#variable_conflict use_column\nDECLARE\n";
  if (uses_rowcount_) s += "\"oci_rowcount\" integer := 0;\n";
  for (const std::string &d : implicit_decls_) s += d + "\n";
  s += "BEGIN\nPERFORM set_config('oci.txn', '', false);\n<<oci_block>>\n" + user +
       "\"oci_txn\" := nullif(current_setting('oci.txn', true), '');\nEND";
  return s;
}

// ---- statements

namespace {

// EXIT | CONTINUE [label] [WHEN condition];
std::string exit_stmt(Xlat &x) {
  std::string s = x.next().text;
  if (x.is_name_token(x.peek()) && !x.peek().word("WHEN")) s += " " + quote_ident(x.take_name());
  if (x.accept_word("WHEN")) s += " WHEN " + x.expr();
  x.expect_op(";");
  return s + ";\n";
}

// COMMIT | ROLLBACK [WORK] [COMMENT 'text'];
std::string transaction_end(Xlat &x) {
  const std::string w = x.next().text;
  x.accept_word("WORK");
  if (w == "ROLLBACK" && x.peek().word("TO")) x.fail(ORA_UNIMPLEMENTED, "unimplemented feature");
  if (x.accept_word("COMMENT")) x.next();
  x.expect_op(";");
  return "PERFORM set_config('oci.txn', '" + w + "', false);\n";
}

// NULL; (else an expression statement that begins with NULL).
std::string null_stmt(Xlat &x) {
  if (!x.peek(1).op(";")) return x.plsql_assign_or_call();
  x.seek(x.pos() + 2);
  return "NULL;\n";
}

// SET TRANSACTION USE ROLLBACK SEGMENT s; only the rollback segment form has
// no effect here; a block cannot begin its caller's transaction with other
// settings. SET alone starts an assignment or call.
std::string set_transaction(Xlat &x) {
  if (!x.peek(1).word("TRANSACTION")) return x.plsql_assign_or_call();
  x.seek(x.pos() + 2);
  if (!x.accept_word("USE") || !x.accept_word("ROLLBACK") || !x.accept_word("SEGMENT"))
    x.fail(ORA_UNIMPLEMENTED, "unimplemented feature");
  x.take_name();
  x.expect_op(";");
  no_op(NoOp::RollbackSegment);
  return "NULL;\n";
}

std::string unimplemented(Xlat &x) { x.fail(ORA_UNIMPLEMENTED, "unimplemented feature"); }

// One row per statement keyword: the word, whether a statement that begins
// with it reaches the data (a SQL, cursor, dynamic or transaction statement;
// a block of one call and nothing of these runs as that call), and its
// parser. A word missing here begins an assignment or a procedure call.
struct StmtWord {
  const char *word;
  bool touches_data;
  std::string (*parse)(Xlat &);
};

const StmtWord kStmtWords[] = {
    {"BEGIN", false, [](Xlat &x) { return x.plsql_block(false); }},
    {"DECLARE", false, [](Xlat &x) { return x.plsql_block(false); }},
    {"NULL", false, null_stmt},
    {"IF", false, [](Xlat &x) { return x.plsql_if(); }},
    {"LOOP", false, [](Xlat &x) { return x.plsql_loop(); }},
    {"WHILE", false, [](Xlat &x) { return x.plsql_loop(); }},
    {"FOR", false, [](Xlat &x) { return x.plsql_loop(); }},
    {"FORALL", true, [](Xlat &x) { return x.plsql_forall(); }},
    {"EXIT", false, exit_stmt},
    {"CONTINUE", false, exit_stmt},
    {"RETURN", false, [](Xlat &x) { return x.plsql_return(); }},
    {"RAISE", false, [](Xlat &x) { return x.plsql_raise(); }},
    {"CASE", false, [](Xlat &x) { return x.plsql_case(); }},
    {"OPEN", true, [](Xlat &x) { return x.plsql_cursor_op(); }},
    {"FETCH", true, [](Xlat &x) { return x.plsql_cursor_op(); }},
    {"CLOSE", true, [](Xlat &x) { return x.plsql_cursor_op(); }},
    {"EXECUTE", true, [](Xlat &x) { return x.plsql_execute_immediate(); }},
    {"COMMIT", true, transaction_end},
    {"ROLLBACK", true, transaction_end},
    {"SAVEPOINT", false, unimplemented},
    {"GOTO", false, unimplemented},
    {"MERGE", true, [](Xlat &x) { return x.plsql_sql_statement(); }},
    {"PIPE", false, unimplemented},
    {"SET", false, set_transaction},
    {"SELECT", true, [](Xlat &x) { return x.plsql_sql_statement(); }},
    {"WITH", true, [](Xlat &x) { return x.plsql_sql_statement(); }},
    {"INSERT", true, [](Xlat &x) { return x.plsql_sql_statement(); }},
    {"UPDATE", true, [](Xlat &x) { return x.plsql_sql_statement(); }},
    {"DELETE", true, [](Xlat &x) { return x.plsql_sql_statement(); }},
    {"LOCK", true, [](Xlat &x) { return x.plsql_sql_statement(); }},
    {nullptr, false, nullptr}};

}  // namespace

std::string Xlat::plsql_statement() {
  DepthGuard guard(*this);
  const Token &t = peek();
  if (t.op("<<")) {
    next();
    std::string l = take_name();
    if (!accept_op(">>")) fail_here();
    labels_.insert(l);
    return "<<" + quote_ident(l) + ">>\n";
  }
  if (t.kind == Tok::Word)
    for (const StmtWord *r = kStmtWords; r->word; ++r)
      if (t.text == r->word) {
        touches_data_ |= r->touches_data;
        return r->parse(*this);
      }
  return plsql_assign_or_call();
}

// A SQL statement inside PL/SQL.
std::string Xlat::plsql_sql_statement() {
  const std::string w = peek().text;
  plsql_sql_ = true;
  std::string s;
  if (w == "SELECT" || w == "WITH") {
    size_t at = find_at_depth0(pos(), {"INTO", "BULK"});
    if (!toks_[at].word("INTO") && !toks_[at].word("BULK"))
      fail(ORA_PLSQL_COMPILE, "PLS-00428: an INTO clause is expected in this SELECT statement");
    bool saved = top_select_list_;
    s = query(true);
    top_select_list_ = saved;
  } else if (w == "INSERT") {
    s = insert_stmt();
  } else if (w == "UPDATE") {
    s = update_stmt();
  } else if (w == "DELETE") {
    s = delete_stmt();
  } else if (w == "MERGE") {
    s = merge_stmt();
  } else {
    s = lock_stmt();
  }
  plsql_sql_ = false;
  expect_op(";");
  s += ";\n";
  if (uses_rowcount_) s += "GET DIAGNOSTICS \"oci_rowcount\" = ROW_COUNT;\n";
  return s;
}

std::string Xlat::plsql_if() {
  expect_word("IF");
  std::string s = "IF " + expr() + " THEN\n";
  expect_word("THEN");
  s += plsql_statements({"ELSIF", "ELSE", "END"});
  while (accept_word("ELSIF")) {
    s += "ELSIF " + expr() + " THEN\n";
    expect_word("THEN");
    s += plsql_statements({"ELSIF", "ELSE", "END"});
  }
  if (accept_word("ELSE")) s += "ELSE\n" + plsql_statements({"END"});
  expect_word("END");
  expect_word("IF");
  expect_op(";");
  return s + "END IF;\n";
}

std::string Xlat::plsql_case() {
  expect_word("CASE");
  std::string s = "CASE";
  if (!peek().word("WHEN")) s += " " + expr();
  s += "\n";
  while (accept_word("WHEN")) {
    s += "WHEN " + expr() + " THEN\n";
    expect_word("THEN");
    s += plsql_statements({"WHEN", "ELSE", "END"});
  }
  if (accept_word("ELSE")) s += "ELSE\n" + plsql_statements({"END"});
  expect_word("END");
  expect_word("CASE");
  if (is_name_token(peek())) next();
  expect_op(";");
  return s + "END CASE;\n";
}

// LOOP / WHILE c LOOP / FOR i IN [REVERSE] a..b LOOP / FOR r IN (query) LOOP
// / FOR r IN cursor[(args)] LOOP
std::string Xlat::plsql_loop() {
  std::string head;
  bool pushed = false;
  if (accept_word("WHILE")) {
    head = "WHILE " + expr() + " ";
  } else if (accept_word("FOR")) {
    std::string var = take_name();
    expect_word("IN");
    frames_.emplace_back();
    pushed = true;
    if (peek().op("(") && (peek(1).word("SELECT") || peek(1).word("WITH"))) {
      next();
      plsql_sql_ = true;
      std::string q = query(false);
      plsql_sql_ = false;
      expect_op(")");
      implicit_decls_.push_back(quote_ident(var) + " record;");
      declare_var(var, PlVar(VarKind::Record));
      head = "FOR " + quote_ident(var) + " IN " + q + " ";
    } else if (is_name_token(peek()) && lookup_var(peek().text) &&
               lookup_var(peek().text)->kind == VarKind::Cursor) {
      std::string cur = quote_ident(take_name());
      if (peek().op("(")) {
        std::vector<std::string> args = call_args();
        std::string a;
        for (size_t k = 0; k < args.size(); ++k) a += (k ? ", " : "") + args[k];
        cur += "(" + a + ")";
      }
      declare_var(var, PlVar(VarKind::Record));
      head = "FOR " + quote_ident(var) + " IN " + cur + " ";
    } else {
      bool reverse = accept_word("REVERSE");
      std::string lo = additive_expr();
      expect_op("..");
      std::string hi = additive_expr();
      declare_var(var, PlVar{});
      // The server's REVERSE takes the bounds high..low.
      head = "FOR " + quote_ident(var) + " IN " +
             (reverse ? "REVERSE " + hi + ".." + lo : lo + ".." + hi) + " ";
    }
  }
  expect_word("LOOP");
  std::string body = plsql_statements({"END"});
  expect_word("END");
  expect_word("LOOP");
  std::string label;
  if (is_name_token(peek())) label = " " + quote_ident(take_name());
  expect_op(";");
  if (pushed) frames_.pop_back();
  return head + "LOOP\n" + body + "END LOOP" + label + ";\n";
}

// FORALL i IN a..b <DML>: a loop over the DML.
// FETCH c BULK COLLECT INTO rows [LIMIT n]; (at BULK) into a table of the
// cursor's rows: each row's text, up to n rows; found is the cursor's
// %FOUND flag ("": none kept), false once a FETCH found no row.
std::string Xlat::bulk_fetch(const std::string &cursor, const std::string &found) {
  expect_word("BULK");
  expect_word("COLLECT");
  expect_word("INTO");
  NameParts n = take_dotted_name();
  const PlVar *v = n.size() == 1 ? lookup_var(n[0]) : nullptr;
  if (!v || !v->row_texts || peek().op(",")) fail(ORA_UNIMPLEMENTED, "unimplemented feature");
  std::string limit;
  if (accept_word("LIMIT")) limit = additive_expr();
  expect_op(";");
  const std::string rows = quote_ident(n[0]);
  if (std::find(implicit_decls_.begin(), implicit_decls_.end(), "\"oci_row\" record;") ==
      implicit_decls_.end())
    implicit_decls_.push_back("\"oci_row\" record;");
  std::string s = rows + " := '{}';\n";
  s += limit.empty() ? "LOOP\n" : "FOR \"oci_n\" IN 1 .. " + limit + " LOOP\n";
  s += "FETCH " + cursor + " INTO \"oci_row\";\n";
  if (!found.empty()) s += found + " := FOUND;\n";
  s += "EXIT WHEN NOT FOUND;\n" + rows + " := array_append(" + rows +
       ", CAST(\"oci_row\" AS text));\nEND LOOP;\n";
  return s;
}

std::string Xlat::plsql_forall() {
  expect_word("FORALL");
  std::string var = take_name();
  expect_word("IN");
  if (peek().word("INDICES") || peek().word("VALUES"))
    fail(ORA_UNIMPLEMENTED, "unimplemented feature");
  std::string lo = additive_expr();
  expect_op("..");
  std::string hi = additive_expr();
  // INSERT INTO t VALUES rows(i) of a table of rows: one INSERT of them all,
  // each row's text read as a row of t by position.
  {
    size_t k = pos();
    if (toks_[k].word("INSERT") && toks_[k + 1].word("INTO") && is_name_token(toks_[k + 2])) {
      NameParts table{toks_[k + 2].text};
      k += 3;
      if (toks_[k].op(".") && is_name_token(toks_[k + 1])) {
        table.push_back(toks_[k + 1].text);
        k += 2;
      }
      const PlVar *rows = toks_[k].word("VALUES") && is_name_token(toks_[k + 1])
                              ? lookup_var(toks_[k + 1].text)
                              : nullptr;
      if (rows && rows->row_texts && toks_[k + 2].op("(") && toks_[k + 3].text == var &&
          toks_[k + 4].op(")") && toks_[k + 5].op(";")) {
        const std::string t = table_ref(table);
        const std::string name = quote_ident(toks_[k + 1].text);
        seek(k + 6);
        return "INSERT INTO " + t + " SELECT (CAST(" + name + "[\"oci_i\"] AS " + t +
               ")).* FROM generate_series(" + lo + ", " + hi + ") AS \"oci_g\"(\"oci_i\");\n";
      }
    }
  }
  frames_.emplace_back();
  declare_var(var, PlVar{});
  if (accept_word("SAVE")) expect_word("EXCEPTIONS");
  std::string stmt = plsql_sql_statement();
  frames_.pop_back();
  return "FOR " + quote_ident(var) + " IN " + lo + ".." + hi + " LOOP\n" + stmt + "END LOOP;\n";
}

std::string Xlat::plsql_return() {
  expect_word("RETURN");
  const std::string leave = unit_.autonomous ? autonomous_exit_check() : std::string();
  if (accept_op(";")) {
    if (unit_.anonymous) return "EXIT \"oci_block\";\n";
    if (!unit_.self_type.empty()) return leave + "RETURN \"SELF\";\n";
    return leave + "RETURN;\n";
  }
  std::string e = expr();
  expect_op(";");
  if (unit_.function_with_out) return "\"RETURN_VALUE\" := " + e + ";\n" + leave + "RETURN;\n";
  return leave + "RETURN " + e + ";\n";
}

// An autonomous routine leaving normally with work neither committed nor
// rolled back: ORA-06519 (the work is rolled back with the failure).
std::string Xlat::autonomous_exit_check() const {
  return "IF coalesce(current_setting('oci.txn', true), '') NOT IN ('COMMIT', 'ROLLBACK') AND "
         "pg_catalog.pg_current_xact_id_if_assigned() IS NOT NULL THEN PERFORM "
         "oci_sys.raise_ora(6519, 'active autonomous transaction detected and rolled back'); END "
         "IF;\n";
}

// RAISE; / RAISE name;
std::string Xlat::plsql_raise() {
  expect_word("RAISE");
  if (accept_op(";")) return "RAISE;\n";
  std::string name = take_name();
  expect_op(";");
  if (int code = predefined_exception_code(name)) {
    if (code == ORA_SQLCODE_NO_DATA)
      return "RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'ORA-01403: no data found';\n";
    return "RAISE EXCEPTION USING ERRCODE = 'P0001', MESSAGE = " +
           quote_literal(ora_prefix(code) + name) + ";\n";
  }
  const PlVar *v = lookup_var(name);
  if (!v || v->kind != VarKind::Exception)
    fail(ORA_PLSQL_COMPILE, "PLS-00201: identifier '" + name + "' must be declared");
  if (v->exc_code)
    return "RAISE EXCEPTION USING ERRCODE = 'P0001', MESSAGE = " +
           quote_literal(ora_prefix(v->exc_code)) + ";\n";
  return "RAISE EXCEPTION USING ERRCODE = " + quote_literal(v->exc_state) +
         ", MESSAGE = 'ORA-06510: PL/SQL: unhandled user-defined exception';\n";
}

// OPEN c [(args)] [FOR query]; FETCH c INTO ..; CLOSE c;
std::string Xlat::plsql_cursor_op() {
  std::string w = next().text;
  std::string cur;
  if (w == "OPEN" && peek().kind == Tok::Bind) {
    // OPEN :c FOR query: a REF CURSOR the client bound (SQLT_RSET), which
    // it reads after the block as a statement of its own.
    const Token &b = next();
    mark_bind_out(b);
    cur = bind_ref(b);
  } else {
    cur = quote_ident(take_name());
  }
  std::string s;
  if (w == "OPEN") {
    s = "OPEN " + cur;
    if (peek().op("(")) {
      std::vector<std::string> args = call_args();
      std::string a;
      for (size_t k = 0; k < args.size(); ++k) a += (k ? ", " : "") + args[k];
      s += "(" + a + ")";
    }
    if (accept_word("FOR")) {
      plsql_sql_ = true;
      s += " FOR " + query(false);
      plsql_sql_ = false;
    }
  } else if (w == "FETCH") {
    const std::string found = quote_ident(toks_[pos() - 1].text + "$found");
    const PlVar *cv = lookup_var(toks_[pos() - 1].text);
    const bool declared = cv && cv->kind == VarKind::Cursor;
    if (peek().word("BULK")) return bulk_fetch(cur, declared ? found : std::string());
    s = "FETCH " + cur + " " + plsql_into_targets(false);
    if (declared) s += ";\n" + found + " := FOUND";
  } else {
    s = "CLOSE " + cur;
  }
  expect_op(";");
  return s + ";\n";
}

// EXECUTE IMMEDIATE 'text' [INTO ..] [USING ..];
std::string Xlat::plsql_execute_immediate() {
  expect_word("EXECUTE");
  expect_word("IMMEDIATE");
  std::string sql, before, after;
  if (peek().kind == Tok::String &&
      (peek(1).op(";") || peek(1).word("INTO") || peek(1).word("BULK") || peek(1).word("USING"))) {
    std::shared_ptr<const Translation> inner = translate(positional_binds(next().text));
    if (inner->ora_error) fail(inner->ora_error, inner->ora_message);
    // A password would have to be written into the block's server function.
    if (inner->kind == ExecKind::PlsqlBlock || !inner->extra_params.empty())
      fail(ORA_UNIMPLEMENTED, "unimplemented feature");
    sql = quote_literal(inner->sql);
    if (inner->kind == ExecKind::Commit || inner->kind == ExecKind::Rollback)
      sql = quote_literal(txn_request_sql(inner->kind));
    // DDL commits, as in Oracle: the block's caller commits after it. The
    // database event triggers read its text.
    if (inner->kind == ExecKind::Ddl) {
      before = "PERFORM set_config('oci.txn', 'COMMIT', false);\nPERFORM oci_sys.event_statement(" +
               quote_literal(toks_[pos() - 1].text) + ");\n";
      after = "PERFORM oci_sys.event_statement_done();\n";
    }
  } else {
    sql = "oci_sys.dynamic_sql(" + expr() + ")";
  }
  std::string into, using_;
  if (accept_word("BULK")) {
    // BULK COLLECT INTO one collection: the query's one column gathered
    // into an array (empty when there are no rows).
    expect_word("COLLECT");
    expect_word("INTO");
    const PlVar *v = is_name_token(peek()) ? lookup_var(name_of(peek())) : nullptr;
    if (!v || v->kind != VarKind::Array || !v->fields.empty() || v->row_texts || peek(1).op(",") ||
        peek(1).op("."))
      fail(ORA_UNIMPLEMENTED, "unimplemented feature");
    std::string target = plsql_target();
    sql = "'SELECT pg_catalog.array_agg(oci_q.oci_v) FROM (' || " + sql + " || ') oci_q(oci_v)'";
    into = " INTO " + target;
    after += target + " := coalesce(" + target + ", '{}');\n";
  } else if (peek().word("INTO")) {
    into = " " + plsql_into_targets(false);
  }
  if (accept_word("USING")) {
    using_ = " USING ";
    for (bool first = true;; first = false) {
      if (accept_word("IN"))
        accept_word("OUT");
      else if (accept_word("OUT"))
        fail(ORA_UNIMPLEMENTED, "unimplemented feature");
      using_ += (first ? "" : ", ") + expr();
      if (!accept_op(",")) break;
    }
  }
  expect_op(";");
  return before + "EXECUTE " + sql + into + using_ + ";\n" + after;
}

// target := expr;  or  routine[(args)];
std::string Xlat::plsql_assign_or_call() {
  size_t start = pos();
  const Token &t = peek();
  if (t.kind != Tok::Bind && !is_name_token(t))
    fail(ORA_PLSQL_COMPILE, "PLS-00103: Encountered the symbol \"" + t.text + "\"");
  // Find := at this statement's level to tell an assignment from a call.
  size_t k = start;
  int depth = 0;
  bool assign = false;
  for (; k < toks_.size() && toks_[k].kind != Tok::End; ++k) {
    if (toks_[k].op("("))
      ++depth;
    else if (toks_[k].op(")"))
      --depth;
    else if (depth == 0 && toks_[k].op(";"))
      break;
    else if (depth == 0 && toks_[k].op(":=")) {
      assign = true;
      break;
    }
  }
  if (assign) {
    if (std::string writer = package_variable_writer(); !writer.empty()) {
      expect_op(":=");
      // A NULL or string literal has no type of its own for the writer.
      bool literal = (peek().kind == Tok::String || peek().word("NULL")) && peek(1).op(";");
      std::string e = expr();
      expect_op(";");
      return "PERFORM " + writer + "(" + (literal ? "CAST(" + e + " AS text)" : e) + ");\n";
    }
    if (is_name_token(peek()) && peek(1).op("(")) {
      const PlVar *rows = lookup_var(name_of(peek()));
      const size_t close = matching_paren(pos() + 1);
      if (rows && rows->row_texts && toks_[close + 1].op(".")) return row_field_assignment();
    }
    std::string target = plsql_target();
    expect_op(":=");
    // n := ora_sql_txt(list): the event's statement text into the list,
    // the number of its pieces as the value.
    if (peek().word("ORA_SQL_TXT") && peek(1).op("(")) {
      seek(pos() + 2);
      std::string list = plsql_target();
      expect_op(")");
      expect_op(";");
      return list + " := oci_sys.ora_sql_txt();\n" + target + " := pg_catalog.cardinality(" + list +
             ");\n";
    }
    // x := f(args) for a FUNCTION with OUT parameters (a reserved word such
    // as NULL starts no call).
    if (is_name_token(peek()) && !(peek().kind == Tok::Word && is_reserved(peek().text))) {
      size_t at = pos();
      NameParts n = take_dotted_name();
      std::string key = n.size() >= 2 ? n[n.size() - 2] + "." + n.back() : n[0];
      bool out_fn =
          (n.size() >= 2 && is_system_package(n[n.size() - 2]) && is_out_param_function(key)) ||
          (n.size() == 1 && unit_.out_functions.count(n[0]));
      // A local function that assigns its block's variables takes the
      // target by its name, after the variables.
      const bool local_out = n.size() == 1 && local_writing_function(n[0]);
      if ((out_fn || local_out) && (peek().op("(") || (local_out && peek().op(";")))) {
        note_call(n);
        std::string call = peek().op("(")
                               ? plsql_call_args(n, key)
                               : routine_ref(n, true) + "(" + local_hidden_args(n[0], false) + ")";
        expect_op(";");
        call.insert(call.size() - 1,
                    std::string(call.back() == '(' || call[call.size() - 2] == '(' ? "" : ", ") +
                        (local_out ? "\"RETURN_VALUE\" => " : "") + target);
        return "CALL " + call + ";\n" + reported_out_checks(routine_ref(n, true));
      }
      if (!out_fn && n.size() >= 2 && !is_system_package(n[n.size() - 2]) && !lookup_var(n[0]) &&
          peek().op("(") && toks_[matching_paren(pos()) + 1].op(";"))
        return user_function_assignment(n, key, target);
      seek(at);
    }
    std::string e = expr();
    expect_op(";");
    return target + " := " + e + ";\n";
  }
  NameParts n = take_dotted_name();
  const std::string &last = n.back();
  if (n.size() == 1 && last == "RAISE_APPLICATION_ERROR") return plsql_raise_application_error();
  if (n.size() == 2) {
    const PlVar *v = lookup_var(n[0]);
    if (v && v->kind == VarKind::Array) {
      std::string a = quote_ident(n[0]);
      note_write(n[0]);
      if (last == "DELETE" && accept_op(";")) return a + " := '{}';\n";
      if (last == "EXTEND") {
        std::string cnt = "1";
        if (accept_op("(")) {
          cnt = expr();
          expect_op(")");
        }
        expect_op(";");
        return a + " := " + a + " || array_fill(NULL::text, ARRAY[" + cnt +
               "::integer])::" + "text[];\n";
      }
      fail(ORA_UNIMPLEMENTED, "unimplemented feature");
    }
  }
  std::string key = n.size() >= 2 ? n[n.size() - 2] + "." + last : last;
  note_call(n);
  call_out_checks_.clear();
  std::string call = peek().op("(")
                         ? plsql_call_args(n, key)
                         : routine_ref(n, true) + "(" +
                               (n.size() == 1 ? local_hidden_args(n[0], false) : "") + ")";
  expect_op(";");
  const std::string member = quote_ident(n[0] + "." + last);
  if (n.size() == 2 && call.rfind(member + "(", 0) == 0) {
    const std::string schema_routine = quote_ident(n[0]) + "." + quote_ident(last);
    const std::string schema_call = schema_routine + call.substr(member.size());
    // a.b(...) is a member of package a when one is in reach, as Oracle
    // resolves it, else procedure b of schema a.
    return "IF EXISTS (SELECT 1 FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace s ON s.oid "
           "= p.pronamespace "
           "WHERE p.proname = " +
           quote_literal(n[0] + "." + last) +
           " AND s.nspname = ANY (pg_catalog.current_schemas(true))) THEN\nCALL " + call + ";\n" +
           reported_out_checks(member) + "ELSE\nCALL " + schema_call + ";\n" +
           reported_out_checks(schema_routine) + "END IF;\n";
  }
  return "CALL " + call + ";\n" + reported_out_checks(routine_ref(n, true));
}

// t(i).f := value; of a table of rows (TABLE OF x%ROWTYPE): the element's
// text made again with the field set, through the rows' server type.
std::string Xlat::row_field_assignment() {
  const std::string var = take_name();
  const std::string row_type = lookup_var(var)->row_type;
  note_write(var);
  expect_op("(");
  const std::string element = quote_ident(var) + "[" + expr() + "]";
  expect_op(")");
  expect_op(".");
  const std::string field = take_name();
  expect_op(":=");
  const std::string value = expr();
  expect_op(";");
  if (row_type.empty()) fail(ORA_UNIMPLEMENTED, "unimplemented feature");
  return element + " := CAST(pg_catalog.jsonb_populate_record(CAST(" + element + " AS " + row_type +
         "), pg_catalog.jsonb_build_object(" + quote_literal(field) + ", " + value +
         ")) AS text);\n";
}

// target := [owner.]package.f(args); (at the "("): whether f is an Oracle
// function with OUT parameters, which the server keeps as a procedure whose
// last INOUT parameter takes the result, is known only where the block
// runs, so the translation asks the catalogue there.
std::string Xlat::user_function_assignment(const NameParts &n, const std::string &key,
                                           const std::string &target) {
  note_call(n);
  std::string call = plsql_call_args(n, key);
  expect_op(";");
  const std::string routine = routine_ref(n, true);
  std::string as_procedure = call;
  as_procedure.insert(as_procedure.size() - 1,
                      (as_procedure[as_procedure.size() - 2] == '(' ? "" : ", ") + target);
  // As a function, A.B is package A's member or schema A's function, which
  // the dictionary settles (kSchemaRoutineMark).
  const bool either = n.size() == 2 && n[0] != unit_.package;
  return "IF (SELECT p.prokind FROM pg_catalog.pg_proc p WHERE p.oid = "
         "pg_catalog.to_regproc(" +
         quote_literal(routine) + ")) = 'p' THEN\nCALL " + as_procedure + ";\n" +
         reported_out_checks(routine) + "ELSE\n" + target +
         " := " + (either ? kSchemaRoutineMark : "") + call + ";\nEND IF;\n";
}

// At an assignment's target: the writer of the package variable it names
// (the target consumed), or "" (nothing consumed) for a variable, field,
// element or bind of the block. A bare name that is no variable is one of
// the package being translated; a dotted one whose first name is none is
// package.variable or owner.package.variable.
std::string Xlat::package_variable_writer() {
  const size_t at = pos();
  if (!is_name_token(peek())) return {};
  NameParts n = take_dotted_name();
  const bool local =
      lookup_var(n[0]) || labels_.count(n[0]) || (!unit_.routine.empty() && n[0] == unit_.routine);
  if (local || !peek().op(":=") || n.size() > 3 || (n.size() == 1 && unit_.package.empty())) {
    seek(at);
    return {};
  }
  return n.size() == 1 ? unit_name(n[0]) : routine_ref(n, true);
}

// routine(args) of a procedure call. A bind argument of a routine whose
// modes are known here is OUT when its parameter is; of any other routine
// it is OUT as the server reports after the call (reported_out_checks).
std::string Xlat::plsql_call_args(const NameParts &n, const std::string &key) {
  const char *modes = n.size() >= 2 ? system_param_modes(key) : nullptr;
  call_out_checks_.clear();
  expect_op("(");
  std::string s = routine_ref(n, true) + "(";
  int argno = 0;
  std::vector<CallOutCheck> typed;  // bare binds passed to a routine the server knows
  std::string named_params;
  if (!accept_op(")")) {
    for (;;) {
      if (argno) s += ", ";
      std::string named, param;
      if (is_name_token(peek()) && peek(1).op("=>")) {
        param = next().text;
        named = quote_ident(param) + " => ";
        named_params += (named_params.empty() ? "" : ", ") + quote_literal(param);
        next();
      }
      bool bare_bind = peek().kind == Tok::Bind && (peek(1).op(",") || peek(1).op(")"));
      if (is_name_token(peek()) && (peek(1).op(",") || peek(1).op(")")))
        note_arg_write(n, modes, argno, param, name_of(peek()));
      if (bare_bind && !modes && !(n.size() >= 2 && is_system_package(n[n.size() - 2])))
        typed.push_back({peek().text, argno + 1, param});
      if (bare_bind && !modes && unit_.anonymous) {
        mark_bind_out(peek(), true);
        call_out_checks_.push_back({peek().text, argno + 1, param});
      } else if (bare_bind && (!modes || (size_t(argno) < std::char_traits<char>::length(modes) &&
                                          modes[argno] != 'I'))) {
        mark_bind_out(peek());
        // A string given to a system routine's NUMBER parameter is that
        // number, and takes the number back as text.
        if (modes && param.empty() && system_param_is_number(key, argno))
          for (BindRef &r : binds_)
            if (r.name == peek().text) r.typing = BindTyping::Arithmetic;
      }
      const std::string mark = integer_arg_mark(n, pos(), argno, param);
      s += named + expr() + mark;
      ++argno;
      if (!accept_op(",")) break;
    }
    expect_op(")");
  }
  if (!typed.empty()) {
    // The server looks the routine up as the call names it: a.b is first a
    // member of package a, then procedure b of schema a.
    std::string names = quote_literal(routine_ref(n, true));
    if (n.size() == 2) names += ", " + quote_literal(quote_ident(n[0]) + "." + quote_ident(n[1]));
    for (const CallOutCheck &c : typed)
      for (BindRef &r : binds_)
        if (r.name == c.bind && r.param_type_args.empty())
          r.param_type_args = "ARRAY[" + names + "], " + std::to_string(c.argno) + ", " +
                              (c.param.empty() ? std::string("NULL") : quote_literal(c.param)) +
                              ", " + std::to_string(argno) + ", ARRAY[" + named_params +
                              "]::text[]";
  }
  if (n.size() == 1) s += local_hidden_args(n[0], argno > 0);
  return s + ")";
}

// The argument of a call of n at token `at` (argno from 0; param its name
// in named notation): when it is an integer (an integer literal, or
// arithmetic of them), the mark that follows it. Such a value reaches
// INTEGER, NUMBER and VARCHAR2 parameters alike here; marked, a call of
// overloads taking NUMBER and VARCHAR2 can be run again with it as NUMBER
// (an anonymous block), or is written as NUMBER by the server as the
// routines there are when units are made (a stored one, see
// kStoredIntegerArgMark). "" for any other argument.
std::string Xlat::integer_arg_mark(const NameParts &n, size_t at, int argno,
                                   const std::string &param) const {
  bool integer = false;
  for (int depth = 0;; ++at) {
    const Token &t = toks_[at];
    if (t.kind == Tok::End) return {};
    if (depth == 0 && (t.op(",") || t.op(")"))) break;
    if (t.op("("))
      ++depth;
    else if (t.op(")"))
      --depth;
    else if (t.kind == Tok::Number && t.text.find_first_not_of("0123456789") == std::string::npos)
      integer = true;
    else if (!t.op("+") && !t.op("-") && !t.op("*"))
      return {};
  }
  if (!integer) return {};
  const bool own_member = !unit_.package.empty() && ((n.size() == 1 && unit_.members.count(n[0])) ||
                                                     (n.size() == 2 && n[0] == unit_.package));
  if (own_member)  // the package's own overloads are known here
    return member_takes_number_over_text(n.back(), argno + 1, param) ? "::numeric" : "";
  if (unit_.anonymous) return kIntegerArgMark;
  return kStoredIntegerArgMark + std::to_string(argno + 1) + ":" + param + ":" +
         routine_ref(n, true) + "*/";
}

// A procedure call of an anonymous block: the server names the routine
// may have (see Translation::autonomous_call).
void Xlat::note_call(const NameParts &n) {
  ++calls_;
  called_.clear();
  if (n.size() == 3) called_.push_back(n[1] + "." + n[2]);
  if (n.size() == 2) called_ = {n[0] + "." + n[1], n[1]};
  if (n.size() == 1) called_.push_back(n[0]);
}

// After a CALL of `routine` (as the call names it) returned: the binds it
// passed to OUT or IN OUT parameters join "oci_out", as the server's
// catalogue tells.
std::string Xlat::reported_out_checks(const std::string &routine) const {
  std::string s;
  for (const CallOutCheck &c : call_out_checks_)
    s += "IF oci_sys.call_arg_is_out(" + quote_literal(routine) + ", " + std::to_string(c.argno) +
         ", " + (c.param.empty() ? std::string("NULL") : quote_literal(c.param)) +
         ") THEN \"oci_out\" := concat_ws(',', \"oci_out\", " + quote_literal(c.bind) +
         "); END IF;\n";
  return s;
}

std::string Xlat::plsql_raise_application_error() {
  expect_op("(");
  bool neg = accept_op("-");
  std::string code_sql, code_text;
  int code = 0;
  if (peek().kind == Tok::Number && peek(1).op(",") &&
      peek().text.find_first_not_of("0123456789") == std::string::npos) {
    // A number past any error number is out of range as written.
    code_text = std::string(neg ? "-" : "") + peek().text;
    const long long value = bounded_integer(next().text, 1000000);
    code = value < 0 ? 0 : neg ? -int(value) : int(value);
  } else {
    code_sql = neg ? signed_operand("-", additive_expr()) : additive_expr();
  }
  expect_op(",");
  std::string msg = expr();
  if (accept_op(",")) expr();  // keep-error-stack flag
  expect_op(")");
  expect_op(";");
  std::string prefix;
  if (code_sql.empty()) {
    if (code > -ORA_APPLICATION_ERROR || code < -ORA_APPLICATION_ERROR_LAST)
      return "RAISE EXCEPTION USING ERRCODE = 'P0001', MESSAGE = " +
             quote_literal(
                 "ORA-21000: error number argument to "
                 "raise_application_error of " +
                 code_text + " is out of range") +
             ";\n";
    prefix = quote_literal(ora_prefix(code));
  } else {
    prefix = "'ORA-' || to_char(-(" + code_sql + "), 'FM00000') || ': '";
  }
  return "RAISE EXCEPTION USING ERRCODE = 'P0001', MESSAGE = " + prefix + " || coalesce(" + msg +
         ", '');\n";
}

// The translation of a dynamic text as the server session keeps it: "S"
// and the server text ("D" for DDL, which commits as in Oracle), or "E" and
// the Oracle error the text gives (raised where the block runs it, so that
// its handlers see it).
DynamicSqlRegistration dynamic_sql_registration(const std::string &oracle_text) {
  std::shared_ptr<const Translation> t = translate(positional_binds(oracle_text));
  DynamicSqlRegistration r;
  r.sql = "SELECT oci_sys.register_dynamic_sql($1, $2)";
  r.key = oracle_text;
  char head[16];
  int code = t->ora_error;
  std::string msg = t->ora_message;
  if (!code && (t->kind == ExecKind::PlsqlBlock || !t->extra_params.empty())) {
    code = ORA_UNIMPLEMENTED;
    msg = "unimplemented feature";
  }
  if (code) {
    std::snprintf(head, sizeof head, "ORA-%05d: ", code);
    r.value = "E" + std::string(head) + msg;
  } else if (t->kind == ExecKind::Commit || t->kind == ExecKind::Rollback) {
    r.value = "S" + txn_request_sql(t->kind);
  } else {
    r.value = (t->kind == ExecKind::Ddl ? "D" : "S") + t->sql;
  }
  return r;
}

}  // namespace oci_pg
