// Queries: WITH, SELECT blocks, set operations (MINUS is EXCEPT), ORDER BY
// and FOR UPDATE; the Oracle-only parts of a block are rewritten here:
//  - (+) predicates become LEFT JOINs: the other FROM items are CROSS JOINed
//    in their order, then each outer-joined item is LEFT JOINed ON its (+)
//    predicates once every item those predicates name is in the join;
//  - WHERE ROWNUM <= n / < n / = 1 terms become LIMIT;
//  - FROM DUAL alone is dropped; subqueries in FROM get an alias if none;
//  - SELECT ... FROM DUAL CONNECT BY LEVEL <= n (a row generator) reads
//    generate_series, LEVEL its value;
//  - a hierarchical query (START WITH, CONNECT BY [NOCYCLE] with PRIOR,
//    LEVEL, SYS_CONNECT_BY_PATH, CONNECT_BY_ROOT, CONNECT_BY_ISLEAF,
//    CONNECT_BY_ISCYCLE, ORDER SIBLINGS BY) over its joined FROM items reads
//    a recursive query's rows (a WITH entry of its query), in Oracle's order
//    (each row before its children) unless ORDER BY says otherwise; PRIOR
//    outside CONNECT BY is not taken;
//  - unaliased select-list expressions get Oracle's heading as their name.
// The FROM clause is parsed before the select list so that a.b.c can be
// told apart (alias.column.attribute, owner.table.column, package member).
// Not here: expressions (sql_expr.cpp), INSERT/UPDATE/DELETE (sql_dml.cpp).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "names.h"
#include "xlat.h"

namespace oci_pg {

namespace {

// Words after a table reference that belong to the statement, not an alias.
bool ends_table_ref(const Xlat &x) {
  const Token &t = x.peek();
  if (t.kind == Tok::QIdent) return false;
  if (t.kind != Tok::Word) return true;
  const std::string &w = t.text;
  if (is_reserved(w)) return true;
  const Token &n = x.peek(1);
  if (w == "INNER" || w == "CROSS") return n.word("JOIN");
  if (w == "NATURAL") return n.kind == Tok::Word;
  if (w == "LEFT" || w == "RIGHT" || w == "FULL") return n.word("JOIN") || n.word("OUTER");
  if (w == "LOG") return n.word("ERRORS");
  if (w == "PARTITION" || w == "SAMPLE") return n.op("(") || n.word("BLOCK");
  return false;
}

// PostgreSQL truncates names over 63 bytes with a notice; cut at a
// character boundary first.
std::string pg_name(const std::string &s) {
  if (s.size() <= 63) return s;
  size_t n = 63;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// Characters of UTF-8 text.
size_t utf8_length(const std::string &s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

bool Xlat::at_query_start() const { return peek().word("SELECT") || peek().word("WITH"); }

std::string Xlat::subquery_in_parens() {
  expect_op("(");
  bool saved_top = top_select_list_;
  top_select_list_ = false;
  ++subqueries_;
  std::string q = query(false);
  --subqueries_;
  top_select_list_ = saved_top;
  expect_op(")");
  return "(" + q + ")";
}

// One FROM item (table, subquery) with its alias, registered in the current
// scope; ANSI joins chained to it are part of the item.
FromItem Xlat::from_item() {
  FromItem it;
  if (peek().op("(")) {
    if (!(peek(1).word("SELECT") || peek(1).word("WITH")))
      fail(ORA_UNIMPLEMENTED, "unimplemented feature");
    it.sql = subquery_in_parens();
    if (accept_word("AS") || !ends_table_ref(*this))
      it.key = take_name();
    else
      it.key = "oci_sq" + std::to_string(++subquery_no_);
    it.sql += " " + quote_ident(it.key);
  } else {
    if (peek().word("TABLE") && peek(1).op("(")) {
      std::string coll = collection_expr();
      if (accept_word("AS") || !ends_table_ref(*this))
        it.key = take_name();
      else
        it.key = "oci_tab" + std::to_string(++subquery_no_);
      // Each element is a row: an object element's attributes are its
      // columns (d.sdo_dimname) and the element itself is COLUMN_VALUE.
      it.sql = "LATERAL (SELECT oci_e.*, oci_e AS \"COLUMN_VALUE\" FROM " + coll + " oci_e) " +
               quote_ident(it.key);
      scopes_.back().keys.push_back(it.key);
      scopes_.back().full_names.push_back(it.full_name);
      return it;
    }
    size_t at = pos();
    NameParts n = take_dotted_name();
    it.full_name = n.size() == 2 ? n[0] + "." + n[1] : n[0];
    it.key = n.back();
    it.dual = n.size() == 1 && n[0] == "DUAL" && toks_[at].kind == Tok::Word;
    it.plain = !it.dual;
    it.sql = table_ref(n);
    if (accept_word("AS") || !ends_table_ref(*this)) {
      it.key = take_name();
      it.sql += " " + quote_ident(it.key);
      it.dual = false;
    }
  }
  scopes_.back().keys.push_back(it.key);
  scopes_.back().full_names.push_back(it.full_name);
  return it;
}

FromItem Xlat::from_item_with_joins() {
  FromItem it = from_item();
  for (;;) {
    std::string kind;
    if (accept_word("JOIN"))
      kind = "JOIN";
    else if (peek().word("INNER") && peek(1).word("JOIN")) {
      seek(pos() + 2);
      kind = "JOIN";
    } else if (peek().word("CROSS") && peek(1).word("JOIN")) {
      seek(pos() + 2);
      kind = "CROSS JOIN";
    } else if (peek().word("LEFT") || peek().word("RIGHT") || peek().word("FULL")) {
      kind = next().text;
      accept_word("OUTER");
      expect_word("JOIN");
      kind += " JOIN";
    } else if (peek().word("NATURAL")) {
      fail(ORA_UNIMPLEMENTED, "unimplemented feature");
    } else {
      return it;
    }
    FromItem right = from_item();
    it.sql += " " + kind + " " + right.sql;
    it.dual = it.plain = false;
    if (kind == "CROSS JOIN") continue;
    if (accept_word("ON")) {
      it.sql += " ON " + expr();
    } else if (accept_word("USING")) {
      expect_op("(");
      it.sql += " USING (";
      for (bool first = true;; first = false) {
        it.sql += (first ? "" : ", ") + quote_ident(take_name());
        if (!accept_op(",")) break;
      }
      expect_op(")");
      it.sql += ")";
    } else {
      fail(ORA_MISSING_KEYWORD, "missing keyword");
    }
  }
}

// The WHERE terms (top-level AND operands); ROWNUM limits are taken out.
std::vector<Xlat::Term> Xlat::where_terms() {
  std::vector<Term> terms;
  for (;;) {
    Term t;
    term_ = &t.info;
    if (peek().word("ROWNUM") && (peek(1).op("<") || peek(1).op("<=") || peek(1).op("="))) {
      next();
      std::string op = next().text;
      term_ = nullptr;
      t.limit = rownum_limit(op, additive_expr());
    } else {
      t.sql = finish(not_expr());
    }
    term_ = nullptr;
    terms.push_back(std::move(t));
    if (accept_word("AND")) continue;
    if (peek().word("OR")) {
      // An OR at the top: the whole condition is one term; Oracle allows
      // neither (+) nor a ROWNUM limit under OR.
      std::string all;
      for (Term &x : terms) {
        if (!x.limit.empty()) fail(ORA_UNIMPLEMENTED, "unimplemented feature");  // ROWNUM under OR
        if (!x.info.outer_quals.empty() || x.info.unqualified_outer)
          fail(ORA_OUTER_JOIN_IN_OR, "outer join operator (+) not allowed in operand of OR or IN");
        all += (all.empty() ? "" : " AND ") + x.sql;
      }
      TermInfo guard;
      term_ = &guard;
      while (accept_word("OR")) all += " OR " + finish(and_expr());
      term_ = nullptr;
      if (!guard.outer_quals.empty() || guard.unqualified_outer)
        fail(ORA_OUTER_JOIN_IN_OR, "outer join operator (+) not allowed in operand of OR or IN");
      terms.clear();
      Term one;
      one.sql = all;
      terms.push_back(std::move(one));
    }
    return terms;
  }
}

// LIMIT for ROWNUM <op> value.
std::string Xlat::rownum_limit(const std::string &op, const std::string &v) {
  bool literal = !v.empty() && (v[0] >= '0' && v[0] <= '9');
  if (literal) {
    // A limit past what LIMIT's bigint holds is no limit at all: clamp it
    // before the conversion, which would otherwise overflow.
    double d = std::min(std::strtod(v.c_str(), nullptr), 9.0e18);
    long long n = 0;
    if (op == "<=")
      n = (long long)std::floor(d);
    else if (op == "<")
      n = (long long)std::ceil(d) - 1;
    else
      n = d == 1.0 ? 1 : 0;
    return std::to_string(n < 0 ? 0 : n);
  }
  if (op == "<=") return "GREATEST(floor(CAST(" + v + " AS numeric)), 0)";
  if (op == "<") return "GREATEST(ceil(CAST(" + v + " AS numeric)) - 1, 0)";
  return "CASE WHEN " + v + " = 1 THEN 1 ELSE 0 END";
}

// FROM with (+) predicates turned into LEFT JOINs (see the file header).
std::string Xlat::assemble_from(const std::vector<FromItem> &items,
                                const std::vector<Term *> &outer) {
  if (outer.empty()) {
    std::string s;
    for (const FromItem &it : items) s += (s.empty() ? "" : ", ") + it.sql;
    return s;
  }
  std::map<std::string, std::vector<Term *>> by_opt;  // optional item -> its predicates
  for (Term *t : outer) {
    if (t->info.unqualified_outer || t->info.outer_quals.size() != 1)
      fail(ORA_ONE_OUTER_JOINED_TABLE, "a predicate may reference only one outer-joined table");
    by_opt[*t->info.outer_quals.begin()].push_back(t);
  }
  std::vector<bool> placed(items.size(), false);
  std::string s;
  for (size_t k = 0; k < items.size(); ++k) {
    if (by_opt.count(items[k].key)) continue;
    s += (s.empty() ? "" : " CROSS JOIN ") + items[k].sql;
    placed[k] = true;
  }
  if (s.empty())
    fail(ORA_TWO_TABLES_OUTER_JOINED, "two tables cannot be outer-joined to each other");
  auto is_placed = [&](const std::string &key) {
    for (size_t k = 0; k < items.size(); ++k)
      if (items[k].key == key) return bool(placed[k]);
    return true;  // not a FROM item of this block: an outer reference
  };
  for (size_t round = 0; round < items.size(); ++round) {
    bool progress = false;
    for (size_t k = 0; k < items.size(); ++k) {
      if (placed[k]) continue;
      const std::vector<Term *> &preds = by_opt[items[k].key];
      bool ready = true;
      for (Term *t : preds)
        for (const std::string &q : t->info.quals)
          if (q != items[k].key && !is_placed(q)) ready = false;
      if (!ready) continue;
      std::string on;
      for (Term *t : preds) on += (on.empty() ? "" : " AND ") + t->sql;
      s += " LEFT JOIN " + items[k].sql + " ON " + on;
      placed[k] = true;
      progress = true;
    }
    if (!progress) break;
  }
  for (size_t k = 0; k < items.size(); ++k)
    if (!placed[k])
      fail(ORA_TWO_TABLES_OUTER_JOINED, "two tables cannot be outer-joined to each other");
  for (const auto &kv : by_opt) {
    bool known = false;
    for (const FromItem &it : items) known |= it.key == kv.first;
    if (!known) fail(ORA_INVALID_IDENTIFIER, "\"" + kv.first + "\": invalid identifier");
  }
  return s;
}

// The select list, from the current position up to token index `end`.
std::string Xlat::select_list(size_t end, bool top, bool distinct) {
  bool saved_top = top_select_list_, saved_rank = rownum_as_rank_;
  top_select_list_ = top;
  rownum_as_rank_ = true;
  bool names = top && column_names_.empty() && !names_done_;
  std::vector<std::string> headings;
  std::vector<int> literal_chars;
  bool star = false;
  std::string s;
  for (;;) {
    if (!s.empty()) s += ", ";
    if (peek().op("*")) {
      next();
      if (hier_) {
        // The FROM items' columns, not the walk's own.
        for (size_t k = 0; k < hier_->keys.size(); ++k)
          s += (k ? ", " : "") + quote_ident(hier_->keys[k]) + ".*";
      } else {
        s += "*";
      }
      star = true;
    } else {
      size_t from = pos();
      Val v = or_expr();
      size_t to = pos();
      // SELECT :x FROM ...: only the bind knows what x is. Not in a subquery
      // or INSERT ... SELECT, whose columns take the type of their place,
      // unless the list is DISTINCT: its values are compared before they
      // reach any place, and the server compares no value of unknown type.
      if (top || distinct) typed_by_client(v);
      std::string sql = finish(v);
      bool item_star = sql.size() >= 2 && sql.compare(sql.size() - 2, 2, ".*") == 0;
      star |= item_star;
      // A dotted name (column, seq.NEXTVAL, pseudo-column) is headed by its
      // last part; other expressions by their text.
      bool dotted = true;
      for (size_t k = from; k < to; ++k)
        dotted &= ((k - from) % 2 == 0) ? is_name_token(toks_[k]) : toks_[k].op(".");
      std::string heading;
      bool aliased = false;
      if (accept_word("AS") || (pos() < end && !peek().op(","))) {
        heading = take_name();
        aliased = true;
      } else if (v.rowid) {
        heading = "ROWID";
      } else if (dotted) {
        heading = toks_[to - 1].text;
      } else {
        heading = heading_of(from, to);
      }
      if (v.rowid && top) sql = rowid_text(sql);
      // The server names a plain column reference as Oracle does.
      bool server_names_it = v.is_name && !aliased;
      if (!item_star && !server_names_it) sql += " AS " + quote_ident(pg_name(heading));
      s += sql;
      headings.push_back(heading);
      // A character literal alone: Oracle's CHAR of its length.
      const Token &lit = toks_[from];
      literal_chars.push_back(to == from + 1 && lit.kind == Tok::String && !lit.national &&
                                      !lit.text.empty()
                                  ? int(utf8_length(lit.text))
                                  : -1);
    }
    if (!accept_op(",")) break;
  }
  if (pos() != end) fail(ORA_FROM_NOT_FOUND, "FROM keyword not found where expected");
  if (names) {
    names_done_ = true;
    if (!star) {
      column_names_ = headings;
      column_literal_chars_ = literal_chars;
    }
  }
  top_select_list_ = saved_top;
  rownum_as_rank_ = saved_rank;
  return s;
}

// Whether the parenthesised query at open is a row generator: one SELECT
// FROM DUAL followed by CONNECT BY LEVEL, ending at the closing parenthesis.
bool Xlat::row_generator_at(size_t open) const {
  if (!toks_[open + 1].word("SELECT")) return false;
  size_t close = matching_paren(open);
  size_t from = find_at_depth0(open + 2, {"FROM"});
  if (from >= close || !toks_[from + 1].word("DUAL") || !toks_[from + 2].word("CONNECT") ||
      !toks_[from + 3].word("BY") || !toks_[from + 4].word("LEVEL"))
    return false;
  for (size_t k = from + 5, depth = 0; k < close; k++) {
    if (toks_[k].op("("))
      depth++;
    else if (toks_[k].op(")"))
      depth--;
    else if (depth == 0 && toks_[k].kind == Tok::Word && is_reserved(toks_[k].text))
      return false;
  }
  return true;
}

// Whether the block whose FROM ends at after_from is hierarchical: START
// WITH or CONNECT BY follows its FROM (and WHERE) clause.
bool Xlat::hierarchy_at(size_t after_from) const {
  size_t k = find_at_depth0(
      after_from, {"CONNECT", "START", "UNION", "INTERSECT", "MINUS", "ORDER", "GROUP", "HAVING"});
  return (toks_[k].word("CONNECT") && toks_[k + 1].word("BY")) ||
         (toks_[k].word("START") && toks_[k + 1].word("WITH"));
}

// LEVEL, PRIOR operand, CONNECT_BY_ROOT operand, CONNECT_BY_ISLEAF and
// SYS_CONNECT_BY_PATH(value, separator) in a hierarchical block, at the word.
// PRIOR and CONNECT_BY_ROOT operands are read on the row itself and carried
// down to its children.
Xlat::Val Xlat::hierarchy_term() {
  const std::string w = next().text;
  if (w == "LEVEL") return Val{hier_->level};
  if (w == "CONNECT_BY_ISLEAF" || w == "CONNECT_BY_ISCYCLE") {
    if (hier_->connect) fail(ORA_UNIMPLEMENTED, "unimplemented feature");
    const bool leaf = w == "CONNECT_BY_ISLEAF";
    (leaf ? hier_->leaf : hier_->cycle) = true;
    return Val{std::string("CAST(CASE WHEN \"oci_h\".") +
               (leaf ? "\"oci_leaf\"" : "\"oci_iscycle\"") + " THEN 1 ELSE 0 END AS numeric)"};
  }
  if (w == "PRIOR" || w == "CONNECT_BY_ROOT") {
    // PRIOR only in CONNECT BY; CONNECT_BY_ROOT anywhere else.
    if (hier_->connect != (w == "PRIOR")) fail(ORA_UNIMPLEMENTED, "unimplemented feature");
    hier_->connect = false;
    Val v = primary();
    hier_->connect = w == "PRIOR";
    std::vector<std::string> &list = w == "PRIOR" ? hier_->priors : hier_->roots;
    list.push_back(finish(v));
    v.sql = w == "PRIOR" ? "\"oci_prior\".\"oci_p" + std::to_string(list.size()) + "\""
                         : "\"oci_h\".\"oci_root" + std::to_string(list.size()) + "\"";
    v.concat = 0;
    v.is_bind = v.literal = false;
    return v;
  }
  if (hier_->connect) fail(ORA_UNIMPLEMENTED, "unimplemented feature");
  expect_op("(");
  std::string value = expr();
  expect_op(",");
  std::string separator = expr();
  expect_op(")");
  hier_->paths.emplace_back(value, separator);
  return Val{"\"oci_h\".\"oci_path" + std::to_string(hier_->paths.size()) + "\""};
}

// ORDER SIBLINGS BY e [ASC|DESC] [NULLS FIRST|LAST], ... of a hierarchical
// block (at ORDER; its select list from list_at to list_end), read on the
// FROM items' rows: a select-list alias or position stands for the item's
// expression.
std::string Xlat::sibling_order(size_t list_at, size_t list_end) {
  expect_word("ORDER");
  expect_word("SIBLINGS");
  expect_word("BY");
  std::vector<SelectItem> list;
  for (size_t k = list_at, first = list_at; k <= list_end; ++k) {
    int depth = 0;
    for (; k < list_end && !(depth == 0 && toks_[k].op(",")); ++k)
      depth += toks_[k].op("(") ? 1 : toks_[k].op(")") ? -1 : 0;
    SelectItem it{first, {}};
    const Token &last = toks_[k - 1];
    // (An operand of CONNECT_BY_ROOT or PRIOR is no alias.)
    const bool word =
        (last.kind == Tok::Word && (is_reserved(last.text) || last.text == "END")) ||
        (k - first >= 2 && (toks_[k - 2].word("CONNECT_BY_ROOT") || toks_[k - 2].word("PRIOR")));
    if (k - first >= 2 && is_name_token(last) && !word &&
        (toks_[k - 2].word("AS") || last.kind == Tok::QIdent ||
         (!toks_[k - 2].op(".") &&
          (is_name_token(toks_[k - 2]) || toks_[k - 2].op(")") ||
           toks_[k - 2].kind == Tok::Number || toks_[k - 2].kind == Tok::String)))) {
      it.alias = name_of(last);
    }
    list.push_back(it);
    first = k + 1;
  }
  return order_items(&list);
}

// The recursive query a hierarchical block reads (named "oci_h<n>", the
// block reading it as "oci_h"): the rows of its FROM items (joined by the
// join terms of its WHERE) that START WITH picks, every row without it, and
// level by level the rows CONNECT BY joins to a row of the level above
// ("oci_prior"). Each row carries every FROM item's row, its level, its
// place in the walk (the ranks among its siblings on its path from its
// root), its PRIOR operands, the PRIOR operands of the rows on that path (a
// row whose own are among them closes a loop: ORA-01436, or under NOCYCLE
// not followed), its SYS_CONNECT_BY_PATH texts, its root's CONNECT_BY_ROOT
// operands and, when read, whether it has no child and whether a child of
// it closes a loop (CONNECT_BY_ISCYCLE: the walk then keeps the rows that
// close one, marked and not followed, and reads the others).
// number_rows: the one FROM item is no table, so its rows have no place of
// their own; they are numbered in the order it gives them, which orders
// siblings when ORDER SIBLINGS BY does not.
std::string Xlat::hierarchy_cte(std::string from, const std::string &joins, const Hierarchy &h,
                                const std::string &start, const std::string &connect, bool nocycle,
                                bool number_rows) {
  const std::string base = "oci_h" + std::to_string(++hier_no_);
  const std::string name = quote_ident(base);
  std::string siblings = h.siblings, numbered;
  if (number_rows && siblings.empty() && h.keys.size() == 1) {
    const std::string key = quote_ident(h.keys[0]);
    numbered = quote_ident(base + "n") + " AS (SELECT row_number() OVER () AS \"oci_seq\", " + key +
               " AS \"oci_row\" FROM " + from + ")";
    from = quote_ident(base + "n") +
           " AS \"oci_s\", LATERAL (SELECT (\"oci_s\".\"oci_row\").*) AS " + key;
    siblings = "\"oci_s\".\"oci_seq\"";
  }
  const std::string rank =
      "row_number() OVER (" + std::string(siblings.empty() ? "" : "ORDER BY " + siblings) + ")";
  std::string cols, root = "SELECT ", step = "SELECT ";
  for (size_t k = 0; k < h.keys.size(); ++k) {
    cols += "\"oci_r" + std::to_string(k + 1) + "\", ";
    root += quote_ident(h.keys[k]) + ", ";
    step += quote_ident(h.keys[k]) + ", ";
  }
  cols += "\"oci_level\", \"oci_ord\"";
  root += "CAST(1 AS numeric), ARRAY[" + rank + "]";
  step +=
      "\"oci_prior\".\"oci_level\" + 1, \"oci_prior\".\"oci_ord\" || row_number() OVER ("
      "PARTITION BY \"oci_prior\".\"oci_ord\"" +
      (siblings.empty() ? std::string() : " ORDER BY " + siblings) + ")";
  std::string id;  // the row's PRIOR operands, compared for loops
  for (size_t k = 0; k < h.priors.size(); ++k) {
    cols += ", \"oci_p" + std::to_string(k + 1) + "\"";
    root += ", " + h.priors[k];
    step += ", " + h.priors[k];
    id += (id.empty() ? "" : ", ") + h.priors[k];
  }
  // Rows that close a loop kept, marked and not followed: under NOCYCLE
  // when CONNECT_BY_ISCYCLE or CONNECT_BY_ISLEAF is read (such a child
  // still makes its parent no leaf).
  const bool cycles = nocycle && (h.cycle || h.leaf) && !id.empty();
  if (!id.empty()) {
    id = "CAST(ROW(" + id + ") AS text)";
    cols += ", \"oci_ids\"";
    root += ", ARRAY[" + id + "]";
    step += ", \"oci_prior\".\"oci_ids\" || " + id;
  }
  const std::string seen = id + " = ANY (\"oci_prior\".\"oci_ids\")";
  if (cycles) {
    cols += ", \"oci_cycle\"";
    root += ", false";
    step += ", " + seen;
  }
  for (size_t k = 0; k < h.paths.size(); ++k) {
    const std::string col = "\"oci_path" + std::to_string(k + 1) + "\"";
    const auto &[value, separator] = h.paths[k];
    cols += ", " + col;
    root += ", concat(" + separator + ", " + value + ")";
    step += ", concat(\"oci_prior\"." + col + ", " + separator + ", " + value + ")";
  }
  for (size_t k = 0; k < h.roots.size(); ++k) {
    const std::string col = "\"oci_root" + std::to_string(k + 1) + "\"";
    cols += ", " + col;
    root += ", " + h.roots[k];
    step += ", \"oci_prior\"." + col;
  }
  root += " FROM " + from;
  std::string root_where = joins;
  if (!start.empty()) root_where += (root_where.empty() ? "" : " AND ") + ("(" + start + ")");
  if (!root_where.empty()) root += " WHERE " + root_where;
  step += " FROM " + from + ", " + name + " AS \"oci_prior\" WHERE (" + connect + ")";
  if (!joins.empty()) step += " AND " + joins;
  if (cycles)
    step += " AND NOT \"oci_prior\".\"oci_cycle\"";
  else if (!id.empty())
    step += nocycle ? " AND NOT " + seen
                    : " AND CASE WHEN " + seen +
                          " THEN CAST(oci_sys.raise_ora(1436, 'CONNECT BY loop in user data') AS "
                          "text) IS NULL ELSE true END";
  std::string cte = (numbered.empty() ? "" : numbered + ", ") + name + "(" + cols + ") AS (" +
                    root + " UNION ALL " + step + ")";
  // A row without a child: no row's place continues its place.
  std::string rows = name;
  if (h.leaf) {
    rows = quote_ident(base + "l");
    cte +=
        ", " + rows +
        " AS (SELECT \"oci_w\".*, \"oci_c\".\"oci_ord\" IS NULL AS \"oci_leaf\" FROM " + name +
        " AS \"oci_w\" LEFT JOIN (SELECT DISTINCT trim_array(\"oci_ord\", 1) AS \"oci_ord\" FROM " +
        name + ") AS \"oci_c\" ON \"oci_c\".\"oci_ord\" = \"oci_w\".\"oci_ord\")";
  }
  // The rows the walk shows, and whether a child of one closes a loop.
  if (cycles) {
    const std::string shown = quote_ident(base + "c");
    cte += ", " + shown + " AS (SELECT \"oci_w\".*, EXISTS (SELECT 1 FROM " + name +
           " AS \"oci_c\" WHERE \"oci_c\".\"oci_cycle\" AND trim_array(\"oci_c\".\"oci_ord\", 1) "
           "= \"oci_w\".\"oci_ord\") AS \"oci_iscycle\" FROM " +
           rows + " AS \"oci_w\" WHERE NOT \"oci_w\".\"oci_cycle\")";
    rows = shown;
  }
  if (h.cycle && !cycles) rows = "(SELECT *, false AS \"oci_iscycle\" FROM " + rows + ")";
  hier_ctes_.push_back(cte);
  std::string s = rows + " AS \"oci_h\"";
  for (size_t k = 0; k < h.keys.size(); ++k)
    s += ", LATERAL (SELECT (\"oci_h\".\"oci_r" + std::to_string(k + 1) + "\").*) AS " +
         quote_ident(h.keys[k]);
  return s;
}

// One SELECT block; *limit receives its ROWNUM limit ("" for none).
std::string Xlat::select_block(bool top, std::string *limit) {
  expect_word("SELECT", ORA_INVALID_SQL_STATEMENT, "invalid SQL statement");
  std::string head = "SELECT ";
  if (!toks_[pos()].hint.empty()) head += toks_[pos()].hint.str() + " ";
  bool distinct = false;
  if (accept_word("DISTINCT") || accept_word("UNIQUE")) {
    head += "DISTINCT ";
    distinct = true;
  } else {
    accept_word("ALL");
  }
  size_t list_at = pos();
  size_t from_at = find_at_depth0(list_at, {"FROM", "INTO", "BULK"});
  seek(from_at);
  std::string into;
  if (peek().word("INTO") || peek().word("BULK")) {
    if (!plsql_) fail(ORA_MISSING_KEYWORD, "missing keyword");
    into = " " + plsql_into_targets(true);
    from_at = pos();
  }
  expect_word("FROM", ORA_FROM_NOT_FOUND, "FROM keyword not found where expected");
  scopes_.emplace_back();
  std::vector<FromItem> items;
  do items.push_back(from_item_with_joins());
  while (accept_op(","));
  size_t after_from = pos();
  // A row generator: FROM DUAL CONNECT BY LEVEL <= n (or < n), nothing else.
  const bool generator = items.size() == 1 && items[0].dual && peek().word("CONNECT") &&
                         peek(1).word("BY") && peek(2).word("LEVEL") &&
                         (peek(3).op("<=") || peek(3).op("<"));
  const bool saved_level = level_rows_;
  level_rows_ = generator;
  const bool hierarchical = !generator && hierarchy_at(after_from);
  Hierarchy hier;
  Hierarchy *const saved_hier = hier_;
  hier_ = nullptr;
  if (hierarchical) {
    hier.keys = scopes_.back().keys;
    hier.level = "\"oci_h\".\"oci_level\"";
    hier_ = &hier;
  }

  bool saved_agg = saw_aggregate_;
  saw_aggregate_ = false;
  seek(list_at);
  size_t list_end = find_at_depth0(list_at, {"FROM", "INTO", "BULK"});
  bool into_object = !into.empty() && into_object_;
  std::string list = select_list(list_end, top, distinct);
  int depth = 0;
  for (size_t k = list_at; into_object && k < list_end; ++k) {
    if (toks_[k].op("(")) ++depth;
    if (toks_[k].op(")")) --depth;
    if (depth == 0 && toks_[k].op(",")) into_object = false;
  }
  if (into_object) {
    // One object value into one variable of its type: its attributes.
    size_t alias = list.rfind(" AS \"");
    if (alias != std::string::npos && list.back() == '"') list.erase(alias);
    list = "(" + list + ").*";
  }
  bool aggregate = saw_aggregate_;
  saw_aggregate_ = saved_agg;
  seek(after_from);
  std::string generated;
  if (generator) {
    // Oracle always gives the first row: the root is not tested.
    seek(after_from + 3);
    bool below = next().op("<");
    std::string n = additive_expr();
    if (peek().word("AND") || peek().word("OR")) fail(ORA_UNIMPLEMENTED, "unimplemented feature");
    if (below) n = "(" + n + ") - 1";
    generated =
        "generate_series(1, GREATEST(1, floor(CAST(" + n + " AS numeric)))) AS oci_level(level)";
  }
  level_rows_ = saved_level;

  std::vector<Term> terms;
  if (accept_word("WHERE")) terms = where_terms();
  std::vector<Term *> outer;
  std::string where, lim, joins;
  // A hierarchical block joins its FROM items first (a term naming two of
  // them joins them), walks the joined rows and filters what it walked.
  auto joins_items = [&](const Term &t) {
    size_t named = 0;
    for (const std::string &k : hier.keys) named += t.info.quals.count(k);
    return hierarchical && named >= 2;
  };
  for (Term &t : terms) {
    if (!t.limit.empty())
      lim = lim.empty() ? t.limit : "LEAST(" + lim + ", " + t.limit + ")";
    else if (!t.info.outer_quals.empty() || t.info.unqualified_outer)
      outer.push_back(&t);
    else if (joins_items(t))
      joins += (joins.empty() ? "" : " AND ") + t.sql;
    else if (where.empty())
      where = std::move(t.sql);  // a long condition is not copied
    else
      where.append(" AND ").append(t.sql);
  }
  // FROM DUAL is dropped unless something may name its column DUMMY.
  bool drop_dual = !hierarchical && items.size() == 1 && items[0].dual && outer.empty() &&
                   where.empty() && list.find("\"DUMMY\"") == std::string::npos;
  std::string from = generated;
  if (!drop_dual && generated.empty()) from = assemble_from(items, outer);

  std::string tail, start, connect;
  bool nocycle = false;
  if (hierarchical) {
    for (int k = 0; k < 2; ++k) {
      if (start.empty() && accept_word("START")) {
        expect_word("WITH");
        hier.level = "1";
        start = expr();
      } else if (connect.empty() && accept_word("CONNECT")) {
        expect_word("BY");
        nocycle = accept_word("NOCYCLE");
        hier.level = "(\"oci_prior\".\"oci_level\" + 1)";
        hier.connect = true;
        connect = expr();
        hier.connect = false;
      }
    }
    if (connect.empty()) fail(ORA_MISSING_KEYWORD, "missing keyword");
    hier.level = "\"oci_h\".\"oci_level\"";
  } else if (peek().word("CONNECT") || peek().word("START")) {
    fail(ORA_UNIMPLEMENTED, "unimplemented feature");
  }
  if (accept_word("GROUP")) {
    expect_word("BY");
    tail += " GROUP BY " + expr();
    while (accept_op(",")) tail += ", " + expr();
    aggregate = true;
  }
  if (accept_word("HAVING")) {
    tail += " HAVING " + expr();
    aggregate = true;
  }
  if (hierarchical) {
    // Siblings in ORDER SIBLINGS BY's order, else those of one table, view
    // or subquery in the order of its rows.
    if (peek().word("ORDER") && peek(1).word("SIBLINGS")) {
      if (aggregate || distinct)
        fail(ORA_SIBLINGS_NOT_ALLOWED, "ORDER SIBLINGS BY clause not allowed here");
      hier.siblings = sibling_order(list_at, list_end);
    }
    if (hier.cycle && !nocycle)
      fail(ORA_NOCYCLE_REQUIRED,
           "NOCYCLE keyword is required with CONNECT_BY_ISCYCLE pseudocolumn");
    from = hierarchy_cte(from, joins, hier, start, connect, nocycle,
                         items.size() == 1 && !items[0].dual);
  }
  // The block's scope stays for ORDER BY; query() pops it.
  if (!lim.empty() && (aggregate || distinct)) fail(ORA_UNIMPLEMENTED, "unimplemented feature");
  *limit = lim;
  std::string s = head + list + into;
  hier_ = saved_hier;
  hier_order_ = hierarchical && !aggregate && !distinct ? "\"oci_h\".\"oci_ord\"" : "";
  if (top && !plsql_) {
    top_row_source_ =
        items.size() == 1 && items[0].plain && !hierarchical ? quote_ident(items[0].key) : "";
    top_rows_plain_ = !aggregate && !distinct;
    top_list_end_ = s.size();
  }
  // Appended in place: the text of a long condition is copied once.
  if (!from.empty()) s.append(" FROM ").append(from);
  if (!where.empty()) s.append(" WHERE ").append(where);
  s += tail;
  return s;
}

// WITH name [(cols)] AS (query), ... (at WITH)
std::string Xlat::with_clause() {
  expect_word("WITH");
  std::string s = "WITH ";
  for (bool first = true;; first = false) {
    if (!first) s += ", ";
    s += quote_ident(take_name());
    if (peek().op("(")) s += " " + column_list_in_parens();
    expect_word("AS");
    s += " AS " + subquery_in_parens();
    if (!accept_op(",")) break;
  }
  return s + " ";
}

// ORDER BY e [ASC|DESC] [NULLS FIRST|LAST], ... ("" when absent)
std::string Xlat::order_by_clause() {
  if (!accept_word("ORDER")) return {};
  if (peek().word("SIBLINGS"))
    fail(ORA_SIBLINGS_NOT_ALLOWED, "ORDER SIBLINGS BY clause not allowed here");
  expect_word("BY");
  return " ORDER BY " + order_items();
}

// e [ASC|DESC] [NULLS FIRST|LAST], ... (after ORDER [SIBLINGS] BY); with
// the block's select items, an item's alias or position alone stands for
// its expression.
std::string Xlat::order_items(const std::vector<SelectItem> *list) {
  std::string s;
  for (;;) {
    const Token &t = peek();
    const bool alone = list && (peek(1).op(",") || peek(1).word("ASC") || peek(1).word("DESC") ||
                                peek(1).word("NULLS") || peek(1).kind == Tok::End ||
                                peek(1).op(")") || peek(1).op(";"));
    const SelectItem *named = nullptr;
    if (alone && t.kind == Tok::Number &&
        t.text.find_first_not_of("0123456789") == std::string::npos) {
      const size_t n = std::strtoul(t.text.c_str(), nullptr, 10);
      if (n < 1 || n > list->size())
        fail(ORA_NOT_SELECTED_EXPRESSION,
             "ORDER BY item must be the number of a SELECT-list expression");
      named = &(*list)[n - 1];
    } else if (alone && is_name_token(t)) {
      for (const SelectItem &it : *list)
        if (!it.alias.empty() && it.alias == name_of(t)) named = &it;
    }
    const size_t after = pos() + 1;
    if (named) seek(named->first);
    s += (s.empty() ? "" : ", ") + expr();
    if (named) seek(after);
    if (peek().word("ASC") || peek().word("DESC")) s += " " + next().text;
    if (accept_word("NULLS")) {
      if (!peek().word("FIRST") && !peek().word("LAST")) fail_here();
      s += " NULLS " + next().text;
    }
    if (!accept_op(",")) return s;
  }
}

// FOR UPDATE [OF t.c, ...] [NOWAIT | WAIT n | SKIP LOCKED]: the server locks
// tables, so OF names the columns' qualifiers; a bounded WAIT waits. Oracle
// locks for a whole statement (or a PL/SQL cursor) only: in a subquery in
// parentheses (an expression's, an inline view, a WITH element) it is
// ORA-00907, where the server would lock that subquery's rows.
std::string Xlat::for_update_clause() {
  if (subqueries_ > 0 && peek().word("FOR") && peek(1).word("UPDATE"))
    fail(ORA_MISSING_RIGHT_PAREN, "missing right parenthesis");
  if (!accept_word("FOR")) return {};
  expect_word("UPDATE");
  locks_rows_ = true;
  std::string s = " FOR UPDATE";
  if (accept_word("OF")) {
    std::string of;
    for (;;) {
      NameParts n = take_dotted_name();
      if (n.size() >= 2 && of.find(quote_ident(n[n.size() - 2])) == std::string::npos)
        of += (of.empty() ? "" : ", ") + quote_ident(n[n.size() - 2]);
      if (!accept_op(",")) break;
    }
    if (!of.empty()) s += " OF " + of;
  }
  if (accept_word("NOWAIT")) {
    s += " NOWAIT";
  } else if (accept_word("WAIT")) {
    if (peek().kind != Tok::Number) fail_here();
    next();
  } else if (accept_word("SKIP")) {
    expect_word("LOCKED");
    s += " SKIP LOCKED";
  }
  return s;
}

// [WITH ...] block { set-op block } [ORDER BY ...] [FOR UPDATE ...]
std::string Xlat::query(bool top) {
  DepthGuard guard(*this);
  std::vector<std::string> outer_ctes;  // those of the query this one is in
  outer_ctes.swap(hier_ctes_);
  std::string s = peek().word("WITH") ? with_clause() : std::string();
  std::vector<std::string> parts, ops, limits;
  std::string hier_order;  // the one block's hierarchical order
  bool scoped = false;     // the last block's FROM scope is still pushed (for ORDER BY)
  for (;;) {
    std::string lim;
    if (peek().op("(")) {
      next();
      parts.push_back("(" + query(top) + ")");
      expect_op(")");
      scoped = false;
      hier_order.clear();
    } else {
      parts.push_back(select_block(top, &lim));
      scoped = true;
      hier_order = hier_order_;
    }
    limits.push_back(lim);
    std::string op;
    if (accept_word("UNION"))
      op = accept_word("ALL") ? " UNION ALL " : " UNION ";
    else if (accept_word("INTERSECT"))
      op = " INTERSECT ";
    else if (accept_word("MINUS"))
      op = " EXCEPT ";
    else
      break;
    ops.push_back(op);
    if (scoped) scopes_.pop_back();
  }
  if (!hier_ctes_.empty()) {
    // The walks of hierarchical blocks join the query's WITH list.
    std::string list = s.empty() ? "" : s.substr(5, s.size() - 6);
    for (const std::string &c : hier_ctes_) list += (list.empty() ? "" : ", ") + c;
    s = "WITH RECURSIVE " + list + " ";
  }
  hier_ctes_.swap(outer_ctes);
  std::string order = order_by_clause();
  if (order.empty() && parts.size() == 1 && !hier_order.empty()) order = " ORDER BY " + hier_order;
  size_t block_at = s.size();
  if (parts.size() == 1) {
    if (s.empty())
      s = std::move(parts[0]);  // a long condition is not copied
    else
      s += parts[0];
    s += order;
    if (!limits[0].empty()) s += " LIMIT " + limits[0];
  } else {
    // A branch with its own LIMIT needs parentheses in a set operation.
    for (size_t k = 0; k < parts.size(); ++k) {
      if (k) s += ops[k - 1];
      s += limits[k].empty() ? parts[k] : "(" + parts[k] + " LIMIT " + limits[k] + ")";
    }
    s += order;
  }
  std::string lock = for_update_clause();
  // Rows of one table locked by the top query may carry their address in a
  // last column the runtime keeps for itself: what a LOB locator of the
  // row writes through (Translation::locator_sql). Rows it does not lock
  // carry it where the session's transaction wrote them (and so holds their
  // lock), as text, which reads in binary as the other columns may.
  if (top && !plsql_ && parts.size() == 1 && scoped && !top_row_source_.empty()) {
    if (!lock.empty()) {
      row_locator_at_ = block_at + top_list_end_;
      row_locator_column_ = ", " + top_row_source_ + ".ctid";
    } else if (top_rows_plain_) {
      row_locator_at_ = block_at + top_list_end_;
      row_locator_column_ = ", CASE WHEN oci_sys.rowid_own(" + top_row_source_ +
                            ".xmin) THEN CAST(" + top_row_source_ + ".ctid AS text) END";
    }
  }
  s += lock;
  if (scoped) scopes_.pop_back();
  return s;
}

}  // namespace oci_pg
