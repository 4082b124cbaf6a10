// XPath filters written as SQL: the expression tree of xpath_parse.cpp
// becomes one condition on the document ids of an XML column, subqueries
// over its tag-index table joined to the index tags table (or, for the
// wildcard step "//*", over the document table's text), combined with
// INTERSECT for AND and UNION ALL for OR, AND binding tighter. Values taken
// from the XPath text reach the SQL only as quoted literals with their
// quotes doubled, or as numbers written back from the value read.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "db_guard.h"
#include "db_logfile.h"
#include "qel_status.h"
#include "qel_string.h"
#include "xml_internal.h"

namespace {

// Internal result for a predicate that has no SQL form here. Like every result but SE_SUCCESS, it
// makes db_generate_xpath_logfile fall back to the log file.
constexpr int kNotAsSql = -1;

// Indexed by operator code minus one, so the order must follow codes 1 to 9: code 3 gives "=".
const char *const kOperatorText[] = {"AND", "OR", "=", "!=", "<=", "<", ">=", ">", "CONTAINS"};

struct Names {
  std::u16string doc_table, idx_table, tags_table;
  int32_t index_id;
};

}  // namespace

// The value the parser read, so that nothing else of the XPath text
// reaches the SQL.
std::u16string db_xpath_number(const SE_WCHAR *text) {
  std::string narrow;
  for (const SE_WCHAR *p = text ? text : u""; *p; p++) narrow += *p < 128 ? char(*p) : '?';
  double value = 0;
  // Reads the leading number only, so "12abc" gives 12. Text without a number, or one that is
  // infinite or not a number, gives 0, so the result can stand in a SQL comparison.
  if (sscanf(narrow.c_str(), "%lf", &value) != 1 || !std::isfinite(value)) value = 0;
  char buf[64];
  // Seventeen significant digits bring a double back unchanged when read again; 0.1 is written as
  // 0.10000000000000001.
  snprintf(buf, sizeof buf, "%.17g", value);
  return db_wformat("%s", buf);
}

const char *db_xpath_operator(int32_t op) {
  return op >= 1 && op <= 9 ? kOperatorText[op - 1] : "";
}

std::u16string db_xpath_like_escape(const SE_WCHAR *text) {
  std::u16string out;
  for (const SE_WCHAR *p = text ? text : u""; *p; p++) {
    // The backslash is escaped too, because the LIKE conditions built from this text name it in
    // their ESCAPE clause: 5%_a becomes 5\%\_a.
    if (*p == u'%' || *p == u'_' || *p == u'\\') out += u'\\';
    out += *p;
  }
  return out;
}

bool db_xpath_wildcard(const SE_WCHAR *path) { return SES_wstrcmp(path, u"//*") == 0; }

std::u16string db_xpath_tag_condition(const DB_XpathPred *p) {
  const SE_WCHAR *name = p->name ? p->name : u"";
  // An empty name or "." means the step's own element, so the path is then compared without a
  // suffix.
  bool named = name[0] && SES_wstrcmp(name, u".") != 0;
  const char *sep = p->attribute ? "/@" : "/";
  // An alias is compared as a number and the path plays no part.
  if (p->alias) return db_wformat(" t.tag_alias = %d ", SES_wtoi(name));
  if (SES_wstrncmp(p->path, u"//", 2) == 0) {
    // Any tag path ending in the step's path: the names match literally.
    std::u16string pattern = u"%" + db_xpath_like_escape(p->path + 2);
    // For path "//city" and attribute "zip" the pattern is "%city/@zip"; the leading slashes were
    // dropped above.
    if (named) pattern += db_wformat("%s%U", sep, db_xpath_like_escape(name).c_str());
    return db_wformat(" t.tag_name like N%U ESCAPE '\\' ", db_sql_literal(pattern.c_str()).c_str());
  }
  std::u16string tag = p->path;
  // Without a leading "//" the whole path has to be equal: "/a/b" with element "c" looks for
  // "/a/b/c".
  if (named) tag += db_wformat("%s%U", sep, name);
  return db_wformat(" t.tag_name = N%U ", db_sql_literal(tag.c_str()).c_str());
}

std::u16string db_xpath_value_condition(const DB_XpathPred *p) {
  if (p->value_type == DB_XP_VALUE_NUMBER)
    return db_wformat("x.double_tag %s %U", db_xpath_operator(p->op),
                      db_xpath_number(p->value).c_str());
  // The value is escaped before the outer % signs are added, so only those act as wildcards: "a%b"
  // is searched as "%a\%b%". Both sides are put in upper case to ignore case.
  if (p->op == DB_XP_OP_CONTAINS)
    return db_wformat(
        "UPPER(x.string_tag) LIKE UPPER(%U) ESCAPE '\\'",
        db_sql_literal((u"%" + db_xpath_like_escape(p->value) + u"%").c_str()).c_str());
  return db_wformat(
      p->op == DB_XP_OP_NE ? "UPPER(x.string_tag) != UPPER(%U)" : "UPPER(x.string_tag) = UPPER(%U)",
      db_sql_literal(p->value).c_str());
}

namespace {

// Writes a chain: nodes joined by INTERSECT (AND) and UNION ALL (OR), each
// run of nodes joined by AND enclosed, the whole in " (" ... " )".
template <typename Node, typename Write>
int S_chain(Node *first, std::u16string *out, Write write) {
  *out += u" (";
  const Node *previous = nullptr;
  for (Node *n = first; n; previous = n, n = n->next) {
    bool in_run = previous && previous->connector == 1;
    if (n->connector == 1 && !in_run) *out += u" ( ";
    int rc = write(n);
    // The text written so far stays in out, so after a failure the caller has to discard it.
    if (rc != SE_SUCCESS) return rc;
    if (in_run && n->connector != 1) *out += u" )";
    if (!n->next) break;
    if (n->connector == 1) *out += u" INTERSECT ";
    if (n->connector == 2) *out += u" UNION ALL ";
  }
  *out += u" )";
  return SE_SUCCESS;
}

// One element's subquery when the predicate is written element by element.
int S_element_sql(const Names &nm, const DB_XpathPred *p, bool wild, std::u16string *out) {
  // This test also guards the lines below, which quote p->value without looking for null.
  if (p->kind == 1 || !p->value || (p->value_type != DB_XP_VALUE_NUMBER && !p->value[0]))
    return kNotAsSql;
  std::u16string K = db_xpath_tag_condition(p), v = db_sql_literal(p->value);
  const SE_WCHAR *doc = nm.doc_table.c_str(), *idx = nm.idx_table.c_str(),
                 *tags = nm.tags_table.c_str();
  bool ne = p->op == DB_XP_OP_NE;
  switch (p->value_type) {
    case DB_XP_VALUE_TEXT:
      if (wild)
        *out +=
            db_wformat(ne ? " select qel_xml_id from %U WHERE NOT CONTAINS (%U.xml_doc_val, %U) > 0"
                          : " select qel_xml_id from %U WHERE CONTAINS (%U.xml_doc_val, %U) > 0",
                       doc, doc, v.c_str());
      else
        *out += db_wformat(
            ne ? " (select qel_xml_id from %U x ,  %U t WHERE x.tag_id = t.tag_id AND %U AND  NOT "
                 "CONTAINS (x.text_tag, %U) > 0 AND index_id = %d)"
               : "  (select qel_xml_id from %U x,  %U t WHERE x.tag_id = t.tag_id AND %U AND "
                 "CONTAINS (x.text_tag, %U) > 0 AND index_id = %d)",
            idx, tags, K.c_str(), v.c_str(), nm.index_id);
      return SE_SUCCESS;
    case DB_XP_VALUE_STRING:
      if (wild)
        *out += db_wformat(ne ? " select qel_xml_id from %U WHERE (%U.xml_doc_val != %U)"
                              : " select qel_xml_id from %U WHERE (%U.xml_doc_val = %U)",
                           doc, doc, v.c_str());
      else
        *out += db_wformat(
            "  (select qel_xml_id from %U x,  %U t WHERE x.tag_id = t.tag_id AND %U AND  "
            "(%U) AND index_id = %d)",
            idx, tags, K.c_str(), db_xpath_value_condition(p).c_str(), nm.index_id);
      return SE_SUCCESS;
    default: {
      // The wildcard step compares every tag's number.
      std::u16string C = db_xpath_value_condition(p);
      if (!wild) C = K + u" AND  " + C;
      *out += db_wformat(
          "  (select qel_xml_id from %U x ,  %U t WHERE x.tag_id = t.tag_id AND %U AND "
          "index_id = %d)",
          idx, tags, C.c_str(), nm.index_id);
      return SE_SUCCESS;
    }
  }
}

// Whether the predicate chain is one tag's comparisons of one kind.
bool S_mergeable(const DB_XpathPred *first) {
  for (const DB_XpathPred *p = first; p; p = p->next) {
    if (p->kind == 1 || !p->name || SES_wstrcmp(p->name, first->name) != 0) return false;
    if (p->value_type != first->value_type || p->attribute != first->attribute) return false;
    if (first->value_type != DB_XP_VALUE_NUMBER && p->op != first->op) return false;
    if (first->value_type == DB_XP_VALUE_NONE || !p->value) return false;
  }
  // The loop has already turned away a null value, so the first character can be read.
  return first->value_type == DB_XP_VALUE_NUMBER || first->value[0];
}

// The condition T of a merged predicate. A condition joined by OR is
// enclosed, so that it stays inside the tag condition it follows.
std::u16string S_merged_condition(const Names &nm, const DB_XpathPred *first, bool wild) {
  bool any_or = false;
  // The last predicate's connector is left out, as nothing follows it.
  for (const DB_XpathPred *p = first; p->next; p = p->next) any_or |= p->connector == 2;
  const char *NOT = first->op == DB_XP_OP_NE ? "NOT" : "";
  std::u16string T;  // appended to, so that a long chain costs its length
  if (first->value_type == DB_XP_VALUE_TEXT) {
    std::u16string joined;
    // All the words go into one CONTAINS query: "red" or "blue" becomes 'red OR blue '.
    for (const DB_XpathPred *p = first; p; p = p->next) {
      joined += p->value;
      if (p->next) joined += p->connector == 2 ? u" OR " : u" AND ";
    }
    joined = db_sql_literal((joined + u" ").c_str());
    if (wild)
      return db_wformat(" select qel_xml_id from %U WHERE %s CONTAINS( %U.%s, %U) > 0 ",
                        nm.doc_table.c_str(), NOT, nm.doc_table.c_str(), "xml_doc_val",
                        joined.c_str());
    return db_wformat(" %s  CONTAINS( x.text_tag, %U) > 0 ", NOT, joined.c_str());
  }
  for (const DB_XpathPred *p = first; p; p = p->next) {
    T += u" " + db_xpath_value_condition(p);
    if (p->next) T += p->connector == 2 ? u" OR " : u" AND ";
  }
  // AND binds tighter than OR in SQL, so without the brackets "K AND a OR b" would let b match
  // rows of other tags and skip the join.
  return any_or ? u" (" + T + u" )" : T;
}

int S_prepare_xpath_query(const Names &nm, const DB_XpathExpr *step, std::u16string *out) {
  const DB_XpathPred *pred = step->pred;
  size_t len = SES_wstrlen(step->path);
  bool wild = db_xpath_wildcard(step->path);
  if (!pred || (len && step->path[len - 1] == u'*' && !wild)) return SE_XPATH_UNSUPPORTED;
  if (pred->kind == 0 && (!pred->name || !pred->name[0])) return SE_XPATH_UNSUPPORTED;
  *out += u" (";
  // Merging also affects what AND means: one index row must meet all the conditions. With "pop > 5
  // and pop < 9", a document holding pop values 3 and 12 does not match here, whereas an INTERSECT
  // of two subqueries would accept it.
  if (S_mergeable(pred)) {
    std::u16string T = S_merged_condition(nm, pred, wild), K = db_xpath_tag_condition(pred);
    const SE_WCHAR *idx = nm.idx_table.c_str(), *tags = nm.tags_table.c_str();
    // For the wildcard with text or strings, T may already be a whole select on the document table
    // or a bare condition, depending on the value type.
    if (pred->value_type != DB_XP_VALUE_NUMBER && wild)
      *out += db_wformat(" %U ", T.c_str());
    else if (pred->value_type != DB_XP_VALUE_NUMBER)
      *out += db_wformat(
          " (select qel_xml_id from %U x , %U t WHERE x.tag_id = t.tag_id AND %U AND  %U AND "
          "index_id = %d)",
          idx, tags, K.c_str(), T.c_str(), nm.index_id);
    else if (wild)
      *out += db_wformat(
          "  (select qel_xml_id from %U x,  %U t WHERE x.tag_id = t.tag_id AND %U  AND index_id = "
          "%d)",
          idx, tags, T.c_str(), nm.index_id);
    else
      *out += db_wformat(
          " (select qel_xml_id from %U x ,  %U t  WHERE x.tag_id = t.tag_id AND  %U AND  %U AND "
          "index_id = %d)",
          idx, tags, K.c_str(), T.c_str(), nm.index_id);
    *out += u" )";
    return SE_SUCCESS;
  }
  int rc =
      S_chain(pred, out, [&](const DB_XpathPred *p) { return S_element_sql(nm, p, wild, out); });
  if (rc == SE_SUCCESS) *out += u" )";
  return rc;
}

// Groups recurse through S_chain, which encloses each level in its own brackets, so a nested group
// keeps its place in the outer precedence.
int S_generate_expr_sql(const Names &nm, const DB_XpathExpr *first, std::u16string *out) {
  return S_chain(first, out, [&](const DB_XpathExpr *e) {
    if (e->kind == 1) return e->group ? S_generate_expr_sql(nm, e->group, out) : kNotAsSql;
    return S_prepare_xpath_query(nm, e, out);
  });
}

}  // namespace

// The table names are written into the SQL as they are, so they must be real table names and not
// XPath text. The root must not be null, as an empty chain would give empty brackets with
// SE_SUCCESS. On failure sql holds an unfinished condition.
int db_xpath_sql(const DB_XpathExpr *root, const SE_WCHAR *doc_table, const SE_WCHAR *idx_table,
                 const SE_WCHAR *tags_table, int32_t index_id, std::u16string *sql) {
  Names nm;
  nm.doc_table = doc_table;
  nm.idx_table = idx_table;
  nm.tags_table = tags_table;
  nm.index_id = index_id;
  *sql = db_wformat(" %U.QEL_XML_ID IN ", doc_table);
  return S_generate_expr_sql(nm, root, sql);
}

// On success the filter comes back one of two ways: as a condition in sql with log_name empty, or
// as a log file in log_name and data_id with sql empty. If the parse yields no tree, all three
// stay empty or zero.
int db_generate_xpath_logfile(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                              const SE_Registration *reg, int32_t column_id, int32_t index_id,
                              const SE_WCHAR *xpath, SE_WCHAR *log_name, int32_t *data_id,
                              const SE_WCHAR *doc_table, std::u16string *sql) {
  if (!log_name || !data_id) return SE_INVALID_PARAM_VALUE;
  if (!conn || !reg || !xpath || !doc_table || !sql) return SE_INVALID_POINTER;
  sql->clear();
  log_name[0] = 0;
  *data_id = 0;
  // The column's index tags type the quoted values.
  int32_t count = 0;
  DB_XmlColumnEntry **list = nullptr;
  int rc = db_xml_table_columns(conn, reg->owner, reg->table_name, &count, &list);
  // Only the call's status is used, so the list is freed before the status is tested and no return
  // path leaks it.
  free(list);
  if (rc != SE_SUCCESS) return rc;
  auto *ctx = new (std::nothrow) DB_XpathContext();
  if (!ctx) return SE_OUT_OF_MEMORY;
  ctx->conn = conn;
  ctx->registration = *reg;
  ctx->column_id = column_id;
  ctx->index_id = index_id;
  ctx->report = 1;
  ctx->wildcard = 1;
  rc = db_xpath_parse(ctx, xpath);
  if (rc != SE_SUCCESS) {
    if (stream)
      DB_stream_set_xerr(stream, &ctx->error);
    else
      db_instance_set_xerr(conn, &ctx->error);
  } else if (ctx->root) {
    // The log file is chosen directly only when the parse leaves wildcard at something other than
    // 1 and USEXPATHLOGFILE is set, whatever its value.
    bool sql_route = ctx->wildcard == 1 || !getenv("USEXPATHLOGFILE");
    // Starting from a failure sends a skipped SQL route into the same fallback as a failed one.
    rc = kNotAsSql;
    if (sql_route) {
      SE_WCHAR idx[DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS], tags[80];
      db_make_xmlidx_table_name(column_id, reg->owner, idx);
      db_make_xmlindextags_table_name(conn, tags);
      rc = db_xpath_sql(ctx->root, doc_table, idx, tags, index_id, sql);
    }
    if (rc != SE_SUCCESS) {
      // Drops the half-written condition, so the caller never gets both sql and a log file. The
      // fallback's own result then replaces rc.
      sql->clear();
      rc = db_generate_xpath_expr_logfile(ctx);
      SE_LogFile log{};
      if (rc == SE_SUCCESS) rc = DB_log_get_by_name(conn, ctx->root->logfile, &log);
      if (rc == SE_SUCCESS) {
        db_wcopy(log_name, DB_LOG_NAME_UNITS, ctx->root->logfile);
        *data_id = log.data_id;
      } else if (stream) {
        db_copy_dberrno_to_stream(conn, stream);
      }
    }
  }
  // The log file name lives in the tree, so it is freed only after the name has been copied out.
  db_xpath_freeExpr(&ctx->root);
  delete ctx;
  return rc;
}

namespace {

// The words of a text, split at spaces.
std::vector<std::u16string> S_words(const SE_WCHAR *text) {
  std::vector<std::u16string> out;
  std::u16string all(text ? text : u"");
  for (size_t i = 0; i < all.size();) {
    size_t end = all.find(u' ', i);
    if (end == std::u16string::npos) end = all.size();
    // Runs of spaces give no empty words: "a  b" yields "a" and "b". Null text yields none.
    if (end > i) out.push_back(all.substr(i, end - i));
    i = end + 1;
  }
  return out;
}

}  // namespace

// Returns 0 as soon as the two texts share a whole word, ignoring case, and -1 otherwise: "Main
// Street" matches "street" but not "str". Text without words matches nothing. The function try
// block keeps exceptions, such as a failed allocation, from crossing the C interface.
extern "C" int S_compare_tag_value(const SE_WCHAR *first, const SE_WCHAR *second) try {
  for (const std::u16string &w : S_words(first))
    for (const std::u16string &v : S_words(second))
      if (v.size() == w.size() && SES_wstrcasecmp(v.c_str(), w.c_str()) == 0) return 0;
  return -1;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
