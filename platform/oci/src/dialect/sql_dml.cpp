// INSERT, UPDATE and DELETE. Oracle-only forms rewritten here:
//  - SET targets may be qualified by the table's alias (dropped);
//  - ROWNUM in SET numbers the updated rows (a row_number() join on ctid);
//  - WHERE ROWNUM <= n limits the rows touched (ctid IN (... LIMIT n));
//  - MERGE keeps its form; a branch's WHERE joins its WHEN condition;
//  - RETURNING ... INTO :binds returns the values as a result row per row
//    (the binds are the translation's OUT binds); in PL/SQL INTO variables.
// Not here: the query parts (sql_query.cpp), expressions (sql_expr.cpp).
#include "names.h"
#include "xlat.h"

namespace oci_pg {

// Target table of a DML statement with its optional alias; registers the
// scope (the caller pops it).
Xlat::DmlTarget Xlat::dml_target() {
  DmlTarget d;
  NameParts n = take_dotted_name();
  d.table = table_ref(n);
  d.key = n.back();
  d.full_name = n.size() == 2 ? n[0] + "." + n[1] : n[0];
  if (peek().kind == Tok::QIdent ||
      (peek().kind == Tok::Word && !is_reserved(peek().text) && !peek().word("LOG"))) {
    d.alias = take_name();
    d.key = d.alias;
  }
  scopes_.emplace_back();
  scopes_.back().keys.push_back(d.key);
  scopes_.back().full_names.push_back(d.full_name);
  return d;
}

// The column of target d that tokens [from, to) name (a column, or an
// object column's attribute, either qualified by d's alias or name):
// {column, attribute}, or empty names.
std::pair<std::string, std::string> Xlat::returned_column(const DmlTarget &d, size_t from,
                                                          size_t to) const {
  NameParts n;
  for (size_t k = from; k < to; k += 2) {
    if (!is_name_token(toks_[k]) || (k + 1 < to && !toks_[k + 1].op("."))) return {};
    n.push_back(name_of(toks_[k]));
  }
  if (n.size() >= 2 && n[0] == d.key) n.erase(n.begin());
  if (n.empty() || n.size() > 2) return {};
  return {n[0], n.size() == 2 ? n[1] : std::string()};
}

// RETURNING e, ... INTO targets (at RETURNING/RETURN). In SQL the targets are
// the OUT binds and only the values are written. With target d (INSERT,
// UPDATE), the values that name its columns are noted, and the statement
// that also returns the rows' addresses made.
std::string Xlat::returning_clause(const DmlTarget *d) {
  if (!accept_word("RETURNING") && !accept_word("RETURN")) return {};
  bool saved = top_select_list_;
  top_select_list_ = true;
  std::string s = " RETURNING ";
  returned_.clear();
  bool columns = false;
  for (bool first = true;; first = false) {
    size_t from = pos();
    Val v = or_expr();
    std::string e = finish(v);
    if (v.rowid) e = rowid_text(e);
    s += (first ? "" : ", ") + e;
    returned_.push_back(d && !v.rowid ? returned_column(*d, from, pos())
                                      : std::pair<std::string, std::string>());
    columns |= !returned_.back().first.empty();
    if (!accept_op(",")) break;
  }
  top_select_list_ = saved;
  if (plsql_) {
    returned_.clear();
    if (!peek().word("INTO") && !peek().word("BULK")) fail(ORA_MISSING_KEYWORD, "missing keyword");
    return s + " " + plsql_into_targets(false);
  }
  expect_word("INTO");
  do {
    if (peek().kind != Tok::Bind) fail(ORA_INVALID_BIND_NAME, "invalid host/bind variable name");
    next();
  } while (accept_op(","));
  if (columns)
    returning_rows_sql_ = s + ", " + quote_ident(d->key) + ".tableoid, CAST(" +
                          quote_ident(d->key) + ".ctid AS text)";
  return s;
}

// WHERE of UPDATE/DELETE; a ROWNUM limit becomes a ctid subquery.
std::string Xlat::dml_where(const DmlTarget &d) {
  if (!accept_word("WHERE")) return {};
  std::vector<Term> terms = where_terms();
  std::string where, lim;
  for (Term &t : terms) {
    if (!t.info.outer_quals.empty() || t.info.unqualified_outer)
      fail(ORA_OUTER_JOIN_ON_CORRELATION,
           "an outer join cannot be specified on a correlation column");
    if (!t.limit.empty())
      lim = t.limit;
    else
      where += (where.empty() ? "" : " AND ") + t.sql;
  }
  if (lim.empty()) return " WHERE " + where;
  std::string self = d.alias.empty() ? d.table : d.table + " " + quote_ident(d.alias);
  return " WHERE " + quote_ident(d.key) + ".ctid IN (SELECT " + quote_ident(d.key) + ".ctid FROM " +
         self + (where.empty() ? "" : " WHERE " + where) + " LIMIT " + lim + ")";
}

std::string Xlat::insert_stmt() {
  expect_word("INSERT");
  std::string s = "INSERT ";
  if (!peek().hint.empty()) s += peek().hint.str() + " ";
  expect_word("INTO");
  DmlTarget d = dml_target();
  s += "INTO " + d.table;
  if (!d.alias.empty()) s += " AS " + quote_ident(d.alias);
  if (peek().op("(") && !(peek(1).word("SELECT") || peek(1).word("WITH"))) {
    next();
    s += " (";
    for (bool first = true;; first = false) {
      NameParts c = take_dotted_name();
      s += (first ? "" : ", ") + quote_ident(c.back());
      if (!accept_op(",")) break;
    }
    expect_op(")");
    s += ")";
  }
  bool one_row = false;
  if (accept_word("VALUES")) {
    one_row = true;
    expect_op("(");
    s += " VALUES ";
    // The row is translated with its binds marked, then split at them (a
    // source holding the mark character keeps the plain form).
    mark_binds_ = !plsql_ && text_.find(kBindMark) == std::string::npos;
    std::string row = "(";
    for (bool first = true;; first = false) {
      if (!first) row += ", ";
      if (accept_word("DEFAULT"))
        row += "DEFAULT";
      else
        row += expr();
      if (!accept_op(",")) break;
    }
    expect_op(")");
    row += ")";
    if (mark_binds_) {
      mark_binds_ = false;
      values_at_ = s.size();
      row = split_marked_row(row);
    }
    s += row;
  } else if (at_query_start() || peek().op("(")) {
    bool saved = top_select_list_;
    top_select_list_ = false;
    std::string q = peek().op("(") ? subquery_in_parens() : query(false);
    top_select_list_ = saved;
    if (!plsql_) copied_query_ = q;
    s += " " + q;
  } else {
    fail(ORA_MISSING_VALUES, "missing VALUES keyword");
  }
  std::string returning = returning_clause(&d);
  if (!returning_rows_sql_.empty()) returning_rows_sql_ = s + returning_rows_sql_;
  if (!returning.empty()) {
    values_at_ = 0;
    values_parts_.clear();
    values_binds_.clear();
  }
  // One row given by VALUES: the same insert that also answers its ROWID;
  // rows of a query: the insert that answers the last one's.
  if (!plsql_ && returning.empty())
    rowid_sql_ = one_row ? s + " RETURNING " + rowid_text("ctid") : rowid_of_last_row(s, d.key);
  s += returning;
  scopes_.pop_back();
  return s;
}

// A VALUES row translated with marked binds -> the row with $n, kept also
// as its parts between binds (values_parts_, values_binds_).
std::string Xlat::split_marked_row(const std::string &row) {
  std::string out;
  size_t from = 0;
  for (size_t at; (at = row.find(kBindMark, from)) != std::string::npos;) {
    size_t end = row.find(kBindEnd, at);
    values_parts_.push_back(row.substr(from, at - from));
    values_binds_.push_back(std::stoi(row.substr(at + 1, end - at - 1)));
    out += values_parts_.back() + "$" + std::to_string(values_binds_.back());
    from = end + 1;
  }
  values_parts_.push_back(row.substr(from));
  return out + values_parts_.back();
}

std::string Xlat::update_stmt() {
  expect_word("UPDATE");
  std::string hint = peek().hint;
  DmlTarget d = dml_target();
  expect_word("SET", ORA_MISSING_SET, "missing SET keyword");
  std::string set;
  rownum_in_set_ = true;
  used_rownum_in_set_ = false;
  for (bool first = true;; first = false) {
    if (!first) set += ", ";
    if (peek().op("(")) {  // (a, b) = (subquery)
      next();
      set += "(";
      for (bool f2 = true;; f2 = false) {
        NameParts c = take_dotted_name();
        set += (f2 ? "" : ", ") + quote_ident(c.back());
        if (!accept_op(",")) break;
      }
      expect_op(")");
      expect_op("=");
      set += ") = " + subquery_in_parens();
    } else {
      NameParts c = take_dotted_name();
      if (c.size() >= 2 && c[0] == d.key) c.erase(c.begin());
      std::string target = quote_ident(c[0]);
      for (size_t k = 1; k < c.size(); ++k) target += "." + quote_ident(c[k]);
      expect_op("=");
      set += target + " = " + expr();
    }
    if (!accept_op(",")) break;
  }
  rownum_in_set_ = false;
  std::string s = "UPDATE " + (hint.empty() ? "" : hint + " ") + d.table;
  if (!d.alias.empty()) s += " " + quote_ident(d.alias);
  s += " SET " + set;
  if (used_rownum_in_set_) {
    // Oracle numbers the rows as the update visits them.
    std::string where = dml_where(d);
    std::string self = d.alias.empty() ? d.table : d.table + " " + quote_ident(d.alias);
    s += " FROM (SELECT " + quote_ident(d.key) +
         ".ctid AS \"oci_ctid\", row_number() OVER () AS \"n\" FROM " + self + where +
         ") AS \"oci_rn\" WHERE " + quote_ident(d.key) + ".ctid = \"oci_rn\".\"oci_ctid\"";
  } else {
    s += dml_where(d);
  }
  std::string returning = returning_clause(&d);
  if (!returning_rows_sql_.empty()) returning_rows_sql_ = s + returning_rows_sql_;
  if (!plsql_ && returning.empty()) rowid_sql_ = rowid_of_last_row(s, d.key);
  s += returning;
  scopes_.pop_back();
  return s;
}

std::string Xlat::delete_stmt() {
  expect_word("DELETE");
  std::string hint = peek().hint;
  accept_word("FROM");
  DmlTarget d = dml_target();
  std::string s = "DELETE " + (hint.empty() ? "" : hint + " ") + "FROM " + d.table;
  if (!d.alias.empty()) s += " " + quote_ident(d.alias);
  s += dml_where(d);
  std::string returning = returning_clause();
  if (!plsql_ && returning.empty()) rowid_sql_ = rowid_of_last_row(s, d.key);
  s += returning;
  scopes_.pop_back();
  return s;
}

// MERGE INTO t [alias] USING source [alias] ON (condition)
//   [WHEN MATCHED THEN UPDATE SET c = e, ... [WHERE condition]]
//   [WHEN NOT MATCHED THEN INSERT [(c, ...)] VALUES (e, ...) [WHERE condition]]
// as the server's MERGE: a branch's WHERE becomes its WHEN ... AND
// condition. DELETE WHERE of the matched branch answers ORA-03001.
std::string Xlat::merge_stmt() {
  expect_word("MERGE");
  std::string hint = peek().hint;
  expect_word("INTO");
  DmlTarget d = dml_target();
  expect_word("USING");
  FromItem src = from_item();
  expect_word("ON");
  expect_op("(");
  std::string on = expr();
  expect_op(")");
  std::string s = "MERGE " + (hint.empty() ? "" : hint + " ") + "INTO " + d.table;
  if (!d.alias.empty()) s += " AS " + quote_ident(d.alias);
  s += " USING " + src.sql + " ON " + on;
  // A target column, without the table's name or alias before it.
  auto column = [&] {
    NameParts c = take_dotted_name();
    if (c.size() >= 2 && c[0] == d.key) c.erase(c.begin());
    if (c.size() != 1) fail(ORA_INVALID_IDENTIFIER, "invalid identifier");
    return quote_ident(c[0]);
  };
  bool any = false;
  while (accept_word("WHEN")) {
    any = true;
    bool matched = !accept_word("NOT");
    expect_word("MATCHED");
    expect_word("THEN");
    std::string action;
    if (matched) {
      expect_word("UPDATE");
      expect_word("SET", ORA_MISSING_SET, "missing SET keyword");
      action = " THEN UPDATE SET ";
      for (bool first = true;; first = false) {
        std::string c = column();
        expect_op("=");
        action += (first ? "" : ", ") + c + " = " + expr();
        if (!accept_op(",")) break;
      }
    } else {
      expect_word("INSERT");
      action = " THEN INSERT";
      if (accept_op("(")) {
        action += " (";
        for (bool first = true;; first = false) {
          action += (first ? "" : ", ") + column();
          if (!accept_op(",")) break;
        }
        expect_op(")");
        action += ")";
      }
      expect_word("VALUES", ORA_MISSING_VALUES, "missing VALUES keyword");
      expect_op("(");
      action += " VALUES (";
      for (bool first = true;; first = false) {
        action += (first ? "" : ", ") + expr();
        if (!accept_op(",")) break;
      }
      expect_op(")");
      action += ")";
    }
    std::string when = matched ? " WHEN MATCHED" : " WHEN NOT MATCHED";
    if (accept_word("WHERE")) when += " AND (" + expr() + ")";
    if (matched && peek().word("DELETE")) fail(ORA_UNIMPLEMENTED, "unimplemented feature");
    s += when + action;
  }
  if (!any) fail(ORA_MISSING_KEYWORD, "missing keyword");
  scopes_.pop_back();
  return s;
}

}  // namespace oci_pg
