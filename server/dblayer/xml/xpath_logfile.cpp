// XPath filters through a log file: when an XPath text cannot be written
// as one SQL condition (an existence test, a group inside a predicate, an
// empty value), or the environment asks for it, the documents of each
// predicate element are read by a query of their own (elements of one tag
// joined by OR by one query) and folded as they come, intersection (AND)
// before union (OR); the result is written into one temporary row-id log
// of the table, whose name and data id the query then joins. The SQL route
// is xpath_sql.cpp; the log operations are the log-file subsystem's.
//
// The fold is the client's: a log of its own for each element, combined
// into the running result on the server (which copied the whole result
// back into it at each step) and deleted, cost some sixty statements and
// ten commits an element and grew with the number of elements (35 ms an
// element at 400), where the elements' queries cost what the SQL route's
// subqueries do. Only the result is a log.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "db_guard.h"
#include "db_logfile.h"
#include "db_ora_errors.h"
#include "qel_status.h"
#include "qel_string.h"
#include "xml_internal.h"

namespace {

constexpr int kIdsPerFetch = 100;
constexpr size_t kIdsPerLogCall = 1 << 16;
constexpr int32_t kLogFlags = SE_LOG_ROWID_LOG | SE_LOG_DELETE_ROWS;

bool S_text_equality(const DB_XpathPred *p) {
  return p->op == DB_XP_OP_EQ && p->value_type == DB_XP_VALUE_TEXT && p->value && p->value[0];
}

// An element's condition on the row its query reads: the index row of its
// tag, or, on the wildcard step, the document (text and string values) or
// any index row (numbers).
std::u16string S_value_condition(const DB_XpathPred *p, bool wild) {
  std::u16string lit = db_sql_literal(p->value);
  bool ne = p->op == DB_XP_OP_NE;
  if (p->value_type == DB_XP_VALUE_TEXT)
    return db_wformat(ne ? "NOT CONTAINS (%s, %U) > 0" : "CONTAINS (%s, %U) > 0",
                      wild ? "x.xml_doc_val" : "x.text_tag", lit.c_str());
  if (p->value_type == DB_XP_VALUE_STRING && wild)
    return db_wformat(ne ? "(x.xml_doc_val != %U)" : "(x.xml_doc_val = %U)", lit.c_str());
  // Strings in any case, as the SQL route compares them.
  return db_wformat("(%U)", db_xpath_value_condition(p).c_str());
}

// The query of one element, or of elements of one tag joined by OR (the
// first's tag, their conditions joined): their document ids and, for a
// text equality (one element), the tag's text.
int S_generate_xpath_pred_sql(DB_XpathContext *ctx, const std::vector<const DB_XpathPred *> &preds,
                              bool text, std::u16string *sql) {
  const DB_XpathPred *p = preds.front();
  SE_WCHAR idx[DB_QUALIFIED_NAME_UNITS], doc[DB_QUALIFIED_NAME_UNITS], tags[80];
  db_make_xmlidx_table_name(ctx->column_id, ctx->registration.owner, idx);
  db_make_xmldoc_table_name(ctx->column_id, ctx->registration.owner, doc);
  db_make_xmlindextags_table_name(ctx->conn, tags);
  size_t len = SES_wstrlen(p->path);
  bool wild = db_xpath_wildcard(p->path);
  if (!wild && len && p->path[len - 1] == u'*') return SE_XPATH_UNSUPPORTED;
  std::u16string values;
  for (const DB_XpathPred *e : preds)
    if (e->value) values += (values.empty() ? u"" : u" OR ") + S_value_condition(e, wild);
  if (preds.size() > 1) values = u"(" + values + u")";
  if (wild) {
    bool on_docs = p->value_type != DB_XP_VALUE_NUMBER;
    *sql = db_wformat("SELECT  %U FROM %U x WHERE ", u"QEL_XML_ID", on_docs ? doc : idx);
    if (!p->value) return SE_XPATH_UNSUPPORTED;  // an existence test of every tag selects nothing
    *sql += values;
    return SE_SUCCESS;
  }
  *sql = db_wformat(
      text ? "select qel_xml_id,text_tag from %U x INNER JOIN  %U t on x.tag_id = t.tag_id WHERE "
           : "select qel_xml_id from %U x INNER JOIN  %U t on x.tag_id = t.tag_id WHERE ",
      idx, tags);
  *sql += db_xpath_tag_condition(p);
  if (!values.empty()) *sql += u" AND " + values;
  *sql += db_wformat(" AND index_id = %d\n", ctx->index_id);
  return SE_SUCCESS;
}

// A node's documents: ids in ascending order, each once.
using Ids = std::vector<int32_t>;

// The ids the element's query selects (for a text equality only those
// whose tag text is exactly the value), appended to *ids.
int S_fetch_ids(DB_XpathContext *ctx, DB_SDA_DEF *sda, const DB_XpathPred *p, bool text, Ids *out) {
  DB_ConnectionRecord *conn = ctx->conn;
  std::vector<int32_t> ids(kIdsPerFetch);
  size_t width = text ? SES_wstrlen(p->value) + 2 : 1;
  std::vector<SE_WCHAR> texts(kIdsPerFetch * width);
  std::vector<sb2> ind(kIdsPerFetch);
  std::vector<ub2> rcode(kIdsPerFetch);
  if (db_sda_define_array_by_pos(sda, 1, ids.data(), 4, SQLT_INT, nullptr, nullptr, 4, nullptr) !=
          0 ||
      (text &&
       db_sda_define_array_by_pos(sda, 2, texts.data(), sb4(width * 2), SQLT_STR, ind.data(),
                                  nullptr, ub4(width * 2), rcode.data()) != 0)) {
    dberr(conn, db_sda_oci_error(sda));
    return SE_DB_IO_ERROR;
  }
  int32_t seen = 0;
  for (bool first = true;; first = false) {
    int rc = first ? db_sda_execute_and_fetch(sda, kIdsPerFetch) : db_sda_fetch(sda, kIdsPerFetch);
    if (rc == SE_TABLE_NOEXIST) return SE_XML_INDEX_MISSING;
    if (rc != 0 && rc != DB_ORA_NO_DATA && rc != DB_ORA_TRUNCATED) {
      if (!first) dberr(conn, db_sda_oci_error(sda));
      return rc == SE_DB_IO_ERROR || rc > 0 ? SE_DB_IO_ERROR : rc;
    }
    int32_t got = int32_t(sda->rows_processed) - seen;
    seen = int32_t(sda->rows_processed);
    for (int32_t i = 0; i < got; i++) {
      if (text && (ind[size_t(i)] != 0 || SES_wstrcmp(&texts[size_t(i) * width], p->value) != 0))
        continue;
      out->push_back(ids[size_t(i)]);
    }
    if (rc == DB_ORA_NO_DATA || got < kIdsPerFetch) return SE_SUCCESS;
  }
}

// The XML columns of the registered table, read once a route: every
// element but the wildcard step needs them, and a text equality the
// column's flags.
struct S_Columns {
  bool read = false;
  int status = SE_SUCCESS;
  int32_t count = 0;
  bool no_text_equality = false;
};

int S_check_columns(DB_XpathContext *ctx, S_Columns *c, bool text) {
  if (!c->read) {
    DB_XmlColumnEntry **list = nullptr;
    c->status = db_xml_table_columns(ctx->conn, ctx->registration.owner,
                                     ctx->registration.table_name, &c->count, &list);
    for (int32_t i = 0; i < c->count; i++)
      if (list[i]->column_id == ctx->column_id && (list[i]->xflags & XFLAG_NO_TEXT_EQUALITY))
        c->no_text_equality = true;
    free(list);
    c->read = true;
  }
  if (c->status != SE_SUCCESS) return c->status;
  if (c->count == 0) return SE_XML_COLUMN_NOEXIST;
  return text && c->no_text_equality ? SE_XML_TEXT_EQUALITY : SE_SUCCESS;
}

// The documents of one element, or of elements of one tag joined by OR,
// by one query.
int S_element_ids(DB_XpathContext *ctx, S_Columns *columns,
                  const std::vector<const DB_XpathPred *> &preds, Ids *out) {
  DB_ConnectionRecord *conn = ctx->conn;
  const DB_XpathPred *p = preds.front();
  bool text = preds.size() == 1 && S_text_equality(p);
  std::u16string sql;
  int rc = S_generate_xpath_pred_sql(ctx, preds, text, &sql);
  if (rc != SE_SUCCESS) return rc;
  if (!db_xpath_wildcard(p->path) && (rc = S_check_columns(ctx, columns, text)) != SE_SUCCESS)
    return rc;
  SES_print_qelerr(db_conn_log(conn), 1, "db_generate_xpath_pred_logfile - sql:\n%U\n\n",
                   sql.c_str());
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = text ? 2 : 1;
  rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS) rc = S_fetch_ids(ctx, &sda, p, text, out);
  // A missing index or document table, wherever the statement met it.
  if (rc != SE_SUCCESS &&
      (rc == SE_TABLE_NOEXIST || db_sda_oci_error(&sda).code == DB_ORA_NO_TABLE))
    rc = SE_XML_INDEX_MISSING;
  db_sda_free(&sda);
  std::sort(out->begin(), out->end());
  out->erase(std::unique(out->begin(), out->end()), out->end());
  return rc;
}

// Whether two elements compare one tag alike, so that one query joining
// their conditions by OR reads what each would: the same step, name and
// kind of value, each with a value (no existence test, no empty text), and
// no text equality (whose texts are compared here, one element at a time).
bool S_one_tag(const DB_XpathPred *a, const DB_XpathPred *b) {
  auto joinable = [](const DB_XpathPred *p) {
    return p->kind == 0 && p->value && (p->value_type == DB_XP_VALUE_NUMBER || p->value[0]) &&
           !S_text_equality(p);
  };
  return joinable(a) && joinable(b) && SES_wstrcmp(a->path, b->path) == 0 &&
         SES_wstrcmp(a->name ? a->name : u"", b->name ? b->name : u"") == 0 &&
         a->attribute == b->attribute && a->alias == b->alias && a->value_type == b->value_type;
}

// A node's documents left to a query of several nodes: its own are none.
constexpr int kJoined = 1;

// Folds a chain of nodes into *out as their documents come: a run of nodes
// joined by AND is intersected, and the runs are united, so that AND binds
// tighter than OR: a AND b OR c is (a n b) u c, a OR b AND c is a u (b n c).
// documents(node, alone, ids) is told whether the node is a run of its own
// (joined to its neighbours by OR), whose documents may come with another
// node's (kJoined).
template <typename Node, typename Documents>
int S_fold(Node *first, Ids *out, Documents documents) {
  out->clear();
  Ids run, ids, joined;
  bool in_run = false;  // the node before joins this one by AND
  for (Node *n = first; n; n = n->next) {
    ids.clear();
    bool ends_run = !(n->connector == 1 && n->next);
    int rc = documents(n, !in_run && ends_run, &ids);
    if (rc == kJoined) rc = SE_SUCCESS;
    if (rc != SE_SUCCESS) return rc;
    if (in_run) {
      joined.clear();
      std::set_intersection(run.begin(), run.end(), ids.begin(), ids.end(),
                            std::back_inserter(joined));
      run.swap(joined);
    } else {
      run.swap(ids);
    }
    in_run = !ends_run;
    if (in_run) continue;
    joined.clear();
    std::set_union(out->begin(), out->end(), run.begin(), run.end(), std::back_inserter(joined));
    out->swap(joined);
  }
  return SE_SUCCESS;
}

// A predicate chain's documents. The elements that are runs of their own
// and compare one tag alike are read by one query a tag, their conditions
// joined by OR: a document with a tag row that meets one of them is one
// that some element of them selects.
int S_pred_ids(DB_XpathContext *ctx, S_Columns *columns, DB_XpathPred *first, Ids *out) {
  std::vector<std::vector<const DB_XpathPred *>> tags;  // elements read together
  int rc = S_fold(first, out, [&](DB_XpathPred *p, bool alone, Ids *ids) {
    if (p->kind == 1) return p->group ? S_pred_ids(ctx, columns, p->group, ids) : SE_XPATH_SYNTAX;
    if (alone && S_one_tag(p, p)) {
      for (std::vector<const DB_XpathPred *> &same : tags) {
        if (!S_one_tag(same.front(), p)) continue;
        same.push_back(p);
        return kJoined;
      }
      tags.push_back({p});
      return kJoined;
    }
    return S_element_ids(ctx, columns, {p}, ids);
  });
  Ids ids, joined;
  for (size_t k = 0; rc == SE_SUCCESS && k < tags.size(); k++) {
    ids.clear();
    rc = S_element_ids(ctx, columns, tags[k], &ids);
    joined.clear();
    std::set_union(out->begin(), out->end(), ids.begin(), ids.end(), std::back_inserter(joined));
    out->swap(joined);
  }
  return rc;
}

int S_expr_ids(DB_XpathContext *ctx, S_Columns *columns, DB_XpathExpr *first, Ids *out) {
  return S_fold(first, out, [&](DB_XpathExpr *e, bool, Ids *ids) {
    if (e->kind == 1) return e->group ? S_expr_ids(ctx, columns, e->group, ids) : SE_XPATH_SYNTAX;
    if (!e->pred && e->path[0]) {
      // A bare step: the existence test of its tag.
      e->pred = static_cast<DB_XpathPred *>(calloc(1, sizeof(DB_XpathPred)));
      if (!e->pred) return SE_OUT_OF_MEMORY;
      db_wcopy(e->pred->path, DB_XPATH_PATH_UNITS, e->path);
    }
    return e->pred ? S_pred_ids(ctx, columns, e->pred, ids) : SE_INVALID_PARAM_VALUE;
  });
}

// The documents written into a new temporary row-id log of the table,
// named in name; a log that cannot be filled is deleted.
int S_write_log(DB_XpathContext *ctx, const Ids &ids, SE_WCHAR *name) {
  DB_ConnectionRecord *conn = ctx->conn;
  SE_LogFile log{};
  memcpy(log.marker, "LoG", 4);
  int rc = DB_log_make_name(conn, log.name);
  if (rc != SE_SUCCESS) return rc;
  log.registration = ctx->registration;
  log.registration_id = ctx->registration.registration_id;
  DB_table_make_name(conn, ctx->registration.owner, ctx->registration.table_name, log.table_name);
  log.flags = kLogFlags;
  int32_t descriptor = 0;
  if ((rc = DB_log_open(conn, &log, 1, &descriptor)) != SE_SUCCESS) return rc;
  for (size_t at = 0; rc == SE_SUCCESS && at < ids.size(); at += kIdsPerLogCall) {
    size_t n = std::min(ids.size() - at, kIdsPerLogCall);
    rc = DB_log_add_id_list(conn, descriptor, ids.data() + at, int32_t(n));
  }
  int crc = DB_log_close(conn, descriptor);
  if (rc == SE_SUCCESS) rc = crc;
  if (rc != SE_SUCCESS) {
    DB_log_delete(conn, log.name);
    return rc;
  }
  db_wcopy(name, DB_LOG_NAME_UNITS, log.name);
  return SE_SUCCESS;
}

}  // namespace

int db_generate_xpath_expr_logfile(DB_XpathContext *ctx) {
  if (!ctx->root) return SE_XPATH_SYNTAX;
  ctx->root->logfile[0] = 0;
  S_Columns columns;
  Ids ids;
  int rc = S_expr_ids(ctx, &columns, ctx->root, &ids);
  if (rc == SE_SUCCESS) rc = S_write_log(ctx, ids, ctx->root->logfile);
  return rc;
}
