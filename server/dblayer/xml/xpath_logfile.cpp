// XPath filters through log files: when an XPath text cannot be written as
// one SQL condition (an existence test, a group inside a predicate, an
// empty value), or the environment asks for it, each predicate element's
// documents are written into a temporary row-id log of the table, and the
// logs are folded by intersection (AND) before union (OR) into one log,
// whose name and data id the query then joins. The SQL route is
// xpath_sql.cpp; the log operations are the log-file subsystem's.
#include <cstdlib>
#include <cstring>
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
constexpr int32_t kLogFlags = SE_LOG_ROWID_LOG | SE_LOG_DELETE_ROWS;

bool S_text_equality(const DB_XpathPred *p) {
  return p->op == DB_XP_OP_EQ && p->value_type == DB_XP_VALUE_TEXT && p->value && p->value[0];
}

// One element's query: its document ids (and, for a text equality, the
// tag's text).
int S_generate_xpath_pred_sql(DB_XpathContext *ctx, const DB_XpathPred *p, bool text,
                              std::u16string *sql) {
  SE_WCHAR idx[DB_QUALIFIED_NAME_UNITS], doc[DB_QUALIFIED_NAME_UNITS], tags[80];
  db_make_xmlidx_table_name(ctx->column_id, ctx->registration.owner, idx);
  db_make_xmldoc_table_name(ctx->column_id, ctx->registration.owner, doc);
  db_make_xmlindextags_table_name(ctx->conn, tags);
  size_t len = SES_wstrlen(p->path);
  bool wild = db_xpath_wildcard(p->path);
  if (!wild && len && p->path[len - 1] == u'*') return SE_XPATH_UNSUPPORTED;
  const SE_WCHAR *v = p->value;
  std::u16string lit = db_sql_literal(v);
  bool ne = p->op == DB_XP_OP_NE;
  if (wild) {
    bool on_docs = p->value_type != DB_XP_VALUE_NUMBER;
    *sql = db_wformat("SELECT  %U FROM %U x WHERE ", u"QEL_XML_ID", on_docs ? doc : idx);
    if (!v) return SE_XPATH_UNSUPPORTED;  // an existence test of every tag selects nothing sensible
    if (p->value_type == DB_XP_VALUE_TEXT)
      *sql += db_wformat(
          ne ? " NOT CONTAINS (x.xml_doc_val, %U) > 0" : "CONTAINS (x.xml_doc_val, %U) > 0",
          lit.c_str());
    else if (p->value_type == DB_XP_VALUE_STRING)
      *sql += db_wformat(ne ? " (x.xml_doc_val != %U)" : " (x.xml_doc_val = %U)", lit.c_str());
    else
      *sql += db_wformat(" %U ", db_xpath_value_condition(p).c_str());
    return SE_SUCCESS;
  }
  *sql = db_wformat(
      text ? "select qel_xml_id,text_tag from %U x INNER JOIN  %U t on x.tag_id = t.tag_id WHERE "
           : "select qel_xml_id from %U x INNER JOIN  %U t on x.tag_id = t.tag_id WHERE ",
      idx, tags);
  *sql += db_xpath_tag_condition(p);
  if (v && p->value_type == DB_XP_VALUE_TEXT)
    *sql += db_wformat(
        ne ? " AND NOT CONTAINS (x.text_tag, %U) > 0" : " AND CONTAINS (x.text_tag, %U) > 0",
        lit.c_str());
  else if (v && p->value_type == DB_XP_VALUE_STRING)  // any case, as the SQL route compares
    *sql += db_wformat(" AND ( %U)", db_xpath_value_condition(p).c_str());
  else if (v)
    *sql += db_wformat(" AND %U ", db_xpath_value_condition(p).c_str());
  *sql += db_wformat(" AND index_id = %d\n", ctx->index_id);
  return SE_SUCCESS;
}

// The ids the query selects, added to the open log (for a text
// equality only those whose tag text is exactly the value).
int S_fill_log(DB_XpathContext *ctx, DB_SDA_DEF *sda, int32_t descriptor, const DB_XpathPred *p,
               bool text) {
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
    std::vector<int32_t> kept;
    for (int32_t i = 0; i < got; i++) {
      if (text && (ind[size_t(i)] != 0 || SES_wstrcmp(&texts[size_t(i) * width], p->value) != 0))
        continue;
      kept.push_back(ids[size_t(i)]);
    }
    if (!kept.empty()) {
      int arc = DB_log_add_id_list(conn, descriptor, kept.data(), int32_t(kept.size()));
      if (arc != SE_SUCCESS) return arc;
    }
    if (rc == DB_ORA_NO_DATA || got < kIdsPerFetch) return SE_SUCCESS;
  }
}

// One element's log file, named in the element.
int S_generate_pred_logfile(DB_XpathContext *ctx, DB_XpathPred *p) {
  DB_ConnectionRecord *conn = ctx->conn;
  bool text = S_text_equality(p);
  std::u16string sql;
  int rc = S_generate_xpath_pred_sql(ctx, p, text, &sql);
  if (rc != SE_SUCCESS) return rc;
  // Every element but the wildcard step needs the table's XML columns.
  if (!db_xpath_wildcard(p->path)) {
    int32_t count = 0;
    DB_XmlColumnEntry **list = nullptr;
    rc = db_xml_table_columns(conn, ctx->registration.owner, ctx->registration.table_name, &count,
                              &list);
    bool refused = false;
    for (int32_t i = 0; text && i < count; i++)
      if (list[i]->column_id == ctx->column_id && (list[i]->xflags & XFLAG_NO_TEXT_EQUALITY))
        refused = true;
    free(list);
    if (rc != SE_SUCCESS) return rc;
    if (count == 0) return SE_XML_COLUMN_NOEXIST;
    if (refused) return SE_XML_TEXT_EQUALITY;
  }
  SES_print_qelerr(db_conn_log(conn), 1, "db_generate_xpath_pred_logfile - sql:\n%U\n\n",
                   sql.c_str());
  SE_LogFile log{};
  memcpy(log.marker, "LoG", 4);
  if ((rc = DB_log_make_name(conn, log.name)) != SE_SUCCESS) return rc;
  log.registration = ctx->registration;
  log.registration_id = ctx->registration.registration_id;
  DB_table_make_name(conn, ctx->registration.owner, ctx->registration.table_name, log.table_name);
  log.flags = kLogFlags;
  int32_t descriptor = 0;
  if ((rc = DB_log_open(conn, &log, 1, &descriptor)) != SE_SUCCESS) return rc;
  db_wcopy(p->logfile, DB_LOG_NAME_UNITS, log.name);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = text ? 2 : 1;
  rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS) rc = S_fill_log(ctx, &sda, descriptor, p, text);
  // A missing index or document table, wherever the statement met it.
  if (rc != SE_SUCCESS &&
      (rc == SE_TABLE_NOEXIST || db_sda_oci_error(&sda).code == DB_ORA_NO_TABLE))
    rc = SE_XML_INDEX_MISSING;
  db_sda_free(&sda);
  int crc = DB_log_close(conn, descriptor);
  if (rc == SE_SUCCESS) rc = crc;
  if (rc != SE_SUCCESS) {
    DB_log_delete(conn, log.name);
    p->logfile[0] = 0;
  }
  return rc;
}

int S_pred_execute(DB_XpathContext *ctx, DB_XpathPred *p) {
  for (; p; p = p->next) {
    int rc;
    if (p->kind == 1)
      rc = p->group ? S_pred_execute(ctx, p->group) : SE_XPATH_SYNTAX;
    else
      rc = S_generate_pred_logfile(ctx, p);
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
}

int S_expr_execute(DB_XpathContext *ctx, DB_XpathExpr *e) {
  for (; e; e = e->next) {
    int rc = SE_SUCCESS;
    if (e->kind == 1) {
      rc = e->group ? S_expr_execute(ctx, e->group) : SE_XPATH_SYNTAX;
    } else if (e->pred) {
      rc = S_pred_execute(ctx, e->pred);
    } else if (e->path[0]) {
      // A bare step: the existence test of its tag.
      e->pred = static_cast<DB_XpathPred *>(calloc(1, sizeof(DB_XpathPred)));
      if (!e->pred) return SE_OUT_OF_MEMORY;
      db_wcopy(e->pred->path, DB_XPATH_PATH_UNITS, e->path);
      rc = S_generate_pred_logfile(ctx, e->pred);
    }
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
}

// Folds a chain of nodes with their own log names into result: AND first
// (intersection), then OR (union); inputs merged away are deleted.
template <typename Node, typename Own>
int S_fold(DB_XpathContext *ctx, Node *first, SE_WCHAR *result, Own own) {
  for (Node *n = first; n; n = n->next) {
    int rc = own(n);
    if (rc != SE_SUCCESS) return rc;
  }
  DB_ConnectionRecord *conn = ctx->conn;
  for (Node *n = first; n && n->next; n = n->next) {
    if (n->connector != 1) continue;
    int rc = DB_log_combine(conn, n->logfile, n->next->logfile, n->logfile, 1, &ctx->combine_count);
    if (rc != SE_SUCCESS) return rc;
    DB_log_delete(conn, n->next->logfile);
    db_wcopy(n->next->logfile, DB_LOG_NAME_UNITS, n->logfile);
  }
  std::u16string running = first ? first->logfile : u"";
  for (Node *n = first; n && n->next; n = n->next) {
    if (n->connector == 2 && SES_wstrcmp(n->next->logfile, running.c_str()) != 0) {
      int rc = DB_log_combine(conn, running.c_str(), n->next->logfile, running.c_str(), 2,
                              &ctx->combine_count);
      if (rc != SE_SUCCESS) return rc;
      DB_log_delete(conn, n->next->logfile);
    }
    db_wcopy(n->next->logfile, DB_LOG_NAME_UNITS, running.c_str());
  }
  if (SES_wstrcmp(result, running.c_str()) != 0)
    db_wcopy(result, DB_LOG_NAME_UNITS, running.c_str());
  return SE_SUCCESS;
}

int S_pred_compress_logfiles(DB_XpathContext *ctx, DB_XpathPred *first, SE_WCHAR *result) {
  return S_fold(ctx, first, result, [&](DB_XpathPred *p) {
    return p->kind == 1 ? S_pred_compress_logfiles(ctx, p->group, p->logfile) : SE_SUCCESS;
  });
}

int S_expr_compress_logfiles(DB_XpathContext *ctx, DB_XpathExpr *first, SE_WCHAR *result) {
  return S_fold(ctx, first, result, [&](DB_XpathExpr *e) {
    if (e->kind == 1) return S_expr_compress_logfiles(ctx, e->group, e->logfile);
    return e->pred ? S_pred_compress_logfiles(ctx, e->pred, e->logfile) : SE_SUCCESS;
  });
}

}  // namespace

int db_generate_xpath_expr_logfile(DB_XpathContext *ctx) {
  if (!ctx->root) return SE_XPATH_SYNTAX;
  int rc = S_expr_execute(ctx, ctx->root);
  if (rc == SE_SUCCESS) rc = S_expr_compress_logfiles(ctx, ctx->root, ctx->root->logfile);
  return rc;
}
