// Documents of rows that leave a multiversioned table: the queue of the
// documents of rows deleted from an edit state (deleted batch by batch),
// the temporary log files of the document ids that rows of states
// reference (one log per XML column), and the purge of the documents such
// logs list once no row references them. Whether one document is shared
// is xml_versioned.cpp; the purge of a whole table xml_upkeep.cpp.
//
// Invariants:
//   1. A document is queued or purged only when no row of the base table
//      and none of the adds table references it; its index rows go with
//      it (ON DELETE CASCADE).
//   2. The deleted-document logs of one call are made all or none: a fill
//      or close failure deletes every log the call made.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_guard.h"
#include "db_instance.h"
#include "db_logfile.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "xml_internal.h"

namespace {

using Text = std::u16string;

const SE_WCHAR *S_w(const Text &t) { return reinterpret_cast<const SE_WCHAR *>(t.c_str()); }

// Whether a log's rows carry its data id in their data table.
bool S_log_rows_keyed(const SE_LogFile *log) {
  return !(log->flags & SE_LOG_OWN_TABLE) || log->pool_table_id > 0;
}

// The data table of a log, named with the current user as owner, and the
// condition on its data id (empty for a standalone log).
Text S_log_rows(DB_ConnectionRecord *conn, const SE_LogFile *log) {
  SE_WCHAR data[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_logfile_data_table_name(nullptr, log, conn->user_name, data);
  Text out = Text(data) + u" ";
  if (S_log_rows_keyed(log)) out += db_wformat("WHERE logfile_data_id = %d", log->data_id);
  return out;
}

// How one column's log is filled, given the open log's descriptor and
// record, the table the ids are read from and the column's name.
using LogFill = int (*)(DB_ConnectionRecord *conn, int32_t descriptor, const SE_LogFile *log,
                        const SE_WCHAR *table, const SE_WCHAR *column, const void *context);

struct WhereFill {
  Text where_tail;  // after "<column> ..." conditions given by the caller
};

// Makes, fills and closes one temporary log per XML column of the
// registration's table; see invariant 2.
int S_create_deleted_logfiles(DB_ConnectionRecord *conn, const SE_Registration *reg,
                              const SE_WCHAR *table, LogFill fill, const void *context,
                              int32_t *count, DB_XmlColumnEntry ***columns, SE_LogFile **logs) {
  *count = 0;
  *columns = nullptr;
  *logs = nullptr;
  int32_t n = 0;
  DB_XmlColumnEntry **list = nullptr;
  int rc = db_xml_table_columns(conn, reg->owner, reg->table_name, &n, &list);
  if (rc != SE_SUCCESS || n == 0) {
    free(list);
    return rc;
  }
  SE_LogFile *made = nullptr;
  if (!db_xml_alloc(&made, n)) {
    free(list);
    return SE_OUT_OF_MEMORY;
  }
  *count = n, *columns = list, *logs = made;
  for (int32_t c = 0; c < n; c++) {
    SE_LogFile *log = &made[c];
    memcpy(log->marker, "LoG", 4);
    if ((rc = DB_log_make_name(conn, log->name)) != SE_SUCCESS) return rc;
    db_wcopy(log->table_name, DB_LOG_NAME_UNITS, table);
    log->registration_id = reg->registration_id;
    log->registration = *reg;
    log->flags = SE_LOG_ROWID_LOG | SE_LOG_DELETE_ROWS;
    int32_t descriptor = 0;
    if ((rc = DB_log_open(conn, log, 1, &descriptor)) != SE_SUCCESS) return rc;
    rc = fill(conn, descriptor, log, table, list[c]->column, context);
    int closed = DB_log_close(conn, descriptor);
    if (rc == SE_SUCCESS) rc = closed;
    if (rc != SE_SUCCESS) {
      DB_XmlErrorKeeper kept(conn);
      for (int32_t k = 0; k <= c; k++) DB_log_delete(conn, made[k].name);
      kept.restore();
      free(list), free(made);
      *count = 0, *columns = nullptr, *logs = nullptr;
      return rc;
    }
  }
  return SE_SUCCESS;
}

// The ids of the column where the caller's condition holds, read from the
// log's table.
int S_fill_where(DB_ConnectionRecord *conn, int32_t descriptor, const SE_LogFile *,
                 const SE_WCHAR *table, const SE_WCHAR *column, const void *context) {
  const Text &where = static_cast<const WhereFill *>(context)->where_tail;
  Text full = where;
  size_t at;
  while ((at = full.find(u"\x01")) != Text::npos) full.replace(at, 1, column);
  return db_log_add_user_ids_by_query(conn, descriptor, column, nullptr, table, S_w(full));
}

struct QueryFill {
  Text table, rowid, deletes, deleted_at, adds_states;
};

// Base rows deleted in some states and adds rows of others, as one
// complete query.
int S_fill_query(DB_ConnectionRecord *conn, int32_t descriptor, const SE_LogFile *log,
                 const SE_WCHAR *adds, const SE_WCHAR *column, const void *context) {
  const auto *q = static_cast<const QueryFill *>(context);
  Text data_id = S_log_rows_keyed(log) ? db_wformat("%d,", log->data_id) : Text();
  Text sql = u"SELECT " + data_id + db_wformat("b.%U ", column) +
             db_wformat(
                 "FROM   %U b WHERE  b.%U IN (SELECT DISTINCT %U FROM   %U WHERE  %U IN (%U)) "
                 "AND b.%U IS NOT NULL UNION ",
                 S_w(q->table), S_w(q->rowid), QEL_DELETES_ROW_ID_W, S_w(q->deletes),
                 QEL_DELETED_AT_W, S_w(q->deleted_at), column) +
             u"SELECT " + data_id + db_wformat("a.%U ", column) +
             db_wformat("FROM   %U a WHERE  %U IN (%U) AND %U IS NOT NULL", adds, QEL_STATE_ID_W,
                        S_w(q->adds_states), column);
  return db_log_add_ids_by_complete_query(conn, descriptor, S_w(sql));
}

// Binds and runs one column's prepared document DELETE over the queue.
int S_delete_queued(DB_StreamRecord *s, DB_XmlStateDeleteColumn *c, int32_t rows) {
  std::vector<int32_t> values(size_t(rows), 0);
  std::vector<sb2> ind(size_t(rows), -1);
  for (int32_t i = 0; i < c->delete_count && i < rows; i++)
    values[size_t(i)] = c->delete_ids[i], ind[size_t(i)] = 0;
  for (int32_t i = 0; i < rows; i++) {
    std::string name = ":" + std::to_string(i + 1);
    if (db_sda_bind_by_name(&c->delete_sda, name.c_str(), &values[size_t(i)], 4, SQLT_INT,
                            &ind[size_t(i)], nullptr) != 0)
      return db_stream_err(s, db_sda_oci_error(&c->delete_sda)), SE_DB_IO_ERROR;
  }
  if (db_sda_execute_stmt(&c->delete_sda, 1, DB_EXEC_PLAIN) != 0) {
    SES_print_qelerr(db_conn_log(s->connection), 0,
                     "db_state_delete_xmldocs: Oracle Execute error %d.\n\n",
                     db_sda_oci_error(&c->delete_sda).code);
    db_stream_err(s, db_sda_oci_error(&c->delete_sda));
    return SE_DB_IO_ERROR;
  }
  c->delete_count = 0;
  return SE_SUCCESS;
}

// Prepares one column's document DELETE for the batch's row count.
int S_prepare_delete(DB_StreamRecord *s, const DB_XmlColumnEntry *e, DB_XmlStateDeleteColumn *c,
                     int32_t rows) {
  SE_WCHAR doc[DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS];
  db_make_xmldoc_table_name(e->column_id, e->owner, doc);
  Text sql = db_wformat("DELETE FROM %U WHERE %U IN (", doc, u"QEL_XML_ID");
  for (int32_t i = 1; i <= rows; i++) sql += db_wformat(":%d,", i);
  sql.back() = u')';
  db_sda_init(s->connection, &c->delete_sda);
  c->delete_sda.nbind_cols = rows;
  int rc = db_stream_prepare_stmt(s, &c->delete_sda, S_w(sql));
  if (rc == SE_SUCCESS)
    c->delete_prepared = 1, c->delete_rows = rows;
  else
    db_sda_free(&c->delete_sda);  // nothing held: the next batch prepares it again
  return rc;
}

// The stream's XML handle replaced by one listing every XML column of the
// registration's table.
int S_table_handle(DB_StreamRecord *s, const SE_Registration *reg) {
  int32_t n = 0;
  DB_XmlColumnEntry **list = nullptr;
  int rc = db_xml_table_columns(s->connection, reg->owner, reg->table_name, &n, &list);
  if (rc != SE_SUCCESS || n == 0) {
    free(list);
    return rc;
  }
  if (s->xml_handle) {
    db_free_xml_handle(s->connection, s->xml_handle);
    free(s->xml_handle);
  }
  s->xml_handle = static_cast<DB_XmlStreamHandle *>(calloc(1, sizeof(DB_XmlStreamHandle)));
  if (!s->xml_handle) {
    free(list);
    return SE_OUT_OF_MEMORY;
  }
  s->xml_handle->column_count = n;
  s->xml_handle->columns = list;
  return SE_SUCCESS;
}

}  // namespace

extern "C" {

int db_xml_state_delete_init(DB_StreamRecord *stream, const SE_Registration *reg,
                             DB_XmlStateDelete *ctx) try {
  if (!stream || !reg || !ctx) return SE_INVALID_POINTER;
  memset(ctx, 0, sizeof *ctx);
  int rc = db_xml_table_sql(reg->owner, reg->table_name, ctx->base_table);
  if (rc != SE_SUCCESS) return rc;
  db_make_adds_table_name(reg->registration_id, reg->owner, ctx->adds_table);
  db_wcopy(ctx->rowid_column, 32, reg->rowid_column);
  if (db_xml_column_count(stream) == 0) {
    rc = S_table_handle(stream, reg);
    if (rc != SE_SUCCESS) return rc;
  }
  int32_t n = db_xml_column_count(stream);
  if (n <= 0) return SE_SUCCESS;
  if (!db_xml_alloc(&ctx->columns, n)) return SE_OUT_OF_MEMORY;
  ctx->column_count = n;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void db_xml_state_delete_free(DB_XmlStateDelete *ctx) try {
  if (!ctx) return;
  for (int32_t c = 0; c < ctx->column_count; c++) {
    DB_XmlStateDeleteColumn *col = &ctx->columns[c];
    if (col->shared_prepared) db_sda_free(&col->shared_sda);
    if (col->delete_prepared) db_sda_free(&col->delete_sda);
  }
  free(ctx->columns);
  ctx->columns = nullptr;
  ctx->column_count = 0;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

int db_state_delete_xml(DB_StreamRecord *stream, const SE_Registration *reg, DB_XmlStateDelete *ctx,
                        int32_t row) try {
  if (!stream || !reg || !ctx || row < 0 || row >= DB_XML_STATE_DELETE_BATCH)
    return SE_INVALID_POINTER;
  DB_XmlStreamHandle *h = stream->xml_handle;
  for (int32_t c = 0; h && c < ctx->column_count && c < h->column_count; c++) {
    DB_XmlStateDeleteColumn *col = &ctx->columns[c];
    if (col->doc_indicators[row] != 0) continue;
    int32_t doc = col->doc_ids[row], shared = 0;
    if (!col->shared_prepared) db_sda_init(stream->connection, &col->shared_sda);
    int rc = db_is_xml_multiply_used(stream, ctx->base_table, ctx->adds_table, ctx->rowid_column,
                                     h->columns[c]->column, doc, !col->shared_prepared,
                                     &col->shared_sda, &shared);
    // The mark follows the statement: a refused bind released it (the
    // next call prepares it again), a refused fetch left it prepared.
    col->shared_prepared = col->shared_sda.stmthp ? 1 : 0;
    if (rc != SE_SUCCESS) return rc;
    if (shared) continue;
    bool queued = false;
    for (int32_t i = 0; i < col->delete_count && !queued; i++) queued = col->delete_ids[i] == doc;
    if (!queued && col->delete_count < DB_XML_STATE_DELETE_QUEUE)
      col->delete_ids[col->delete_count++] = doc;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_state_delete_xmldocs(DB_StreamRecord *stream, DB_XmlStateDelete *ctx) try {
  if (!stream || !ctx) return SE_INVALID_POINTER;
  if (ctx->row_count <= 0) return SE_SUCCESS;
  DB_XmlStreamHandle *h = stream->xml_handle;
  for (int32_t c = 0; h && c < ctx->column_count && c < h->column_count; c++) {
    DB_XmlStateDeleteColumn *col = &ctx->columns[c];
    // A batch larger than the prepared statement's (a first batch smaller
    // than a later one) needs it prepared again.
    if (col->delete_prepared && col->delete_rows < ctx->row_count) {
      db_sda_free(&col->delete_sda);
      col->delete_prepared = 0;
    }
    int rc = col->delete_prepared ? SE_SUCCESS
                                  : S_prepare_delete(stream, h->columns[c], col, ctx->row_count);
    if (rc == SE_SUCCESS) rc = S_delete_queued(stream, col, col->delete_rows);
    if (rc != SE_SUCCESS) {
      for (int32_t k = 0; k <= c; k++)
        if (ctx->columns[k].delete_prepared) {
          db_sda_free(&ctx->columns[k].delete_sda);
          ctx->columns[k].delete_prepared = 0;
        }
      return rc;
    }
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_xml_create_deleted_logfiles(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                   const SE_WCHAR *table, const SE_LogFile *source,
                                   int64_t state_id, int32_t *count, DB_XmlColumnEntry ***columns,
                                   SE_LogFile **logs) try {
  if (!conn || !reg || !table || !source || !count || !columns || !logs) return SE_INVALID_POINTER;
  // \x01 stands for the column of each log.
  WhereFill fill{
      db_wformat("%U = %lld AND ", QEL_STATE_ID_W, static_cast<long long>(state_id)) +
      db_wformat("\x01 IS NOT NULL AND %U IN (SELECT qel_row_id FROM   ", reg->rowid_column) +
      S_log_rows(conn, source) + u") "};
  return S_create_deleted_logfiles(conn, reg, table, S_fill_where, &fill, count, columns, logs);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_xml_create_deleted_logfiles_by_state(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                            const SE_WCHAR *table, const SE_WCHAR *states,
                                            int32_t *count, DB_XmlColumnEntry ***columns,
                                            SE_LogFile **logs) try {
  if (!conn || !reg || !table || !states || !count || !columns || !logs) return SE_INVALID_POINTER;
  WhereFill fill{db_wformat("%U IN (%U) AND \x01 IS NOT NULL", QEL_STATE_ID_W, states)};
  return S_create_deleted_logfiles(conn, reg, table, S_fill_where, &fill, count, columns, logs);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_xml_create_deleted_logfiles_by_sql(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                          const SE_WCHAR *table, const SE_WCHAR *where,
                                          int32_t *count, DB_XmlColumnEntry ***columns,
                                          SE_LogFile **logs) try {
  if (!conn || !reg || !table || !where || !count || !columns || !logs) return SE_INVALID_POINTER;
  WhereFill fill{Text(where)};
  return S_create_deleted_logfiles(conn, reg, table, S_fill_where, &fill, count, columns, logs);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_xml_create_deleted_logfiles_by_query(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                            const SE_WCHAR *adds, const SE_WCHAR *deletes,
                                            const SE_WCHAR *deleted_at_states,
                                            const SE_WCHAR *adds_states, int32_t *count,
                                            DB_XmlColumnEntry ***columns, SE_LogFile **logs) try {
  if (!conn || !reg || !adds || !deletes || !deleted_at_states || !adds_states || !count ||
      !columns || !logs)
    return SE_INVALID_POINTER;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS];
  int rc = db_xml_table_sql(reg->owner, reg->table_name, table);
  if (rc != SE_SUCCESS) return rc;
  QueryFill fill{Text(table), Text(reg->rowid_column), Text(deletes), Text(deleted_at_states),
                 Text(adds_states)};
  return S_create_deleted_logfiles(conn, reg, adds, S_fill_query, &fill, count, columns, logs);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_xml_delete_orphan_docs_by_log(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                     int32_t count, DB_XmlColumnEntry *const *columns,
                                     const SE_LogFile *logs, int32_t commit) try {
  if (!conn || !reg || (count > 0 && (!columns || !logs))) return SE_INVALID_POINTER;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS], adds[DB_QUALIFIED_NAME_UNITS];
  int rc = db_xml_table_sql(reg->owner, reg->table_name, table);
  if (rc != SE_SUCCESS) return rc;
  db_make_adds_table_name(reg->registration_id, reg->owner, adds);
  for (int32_t c = 0; c < count; c++) {
    const DB_XmlColumnEntry *e = columns[c];
    SE_WCHAR doc[DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS];
    db_make_xmldoc_table_name(e->column_id, e->owner, doc);
    Text sql = db_wformat("DELETE FROM %U WHERE %U IN (SELECT qel_row_id FROM %U", doc,
                          u"QEL_XML_ID", S_w(S_log_rows(conn, &logs[c]))) +
               u") AND " + db_xml_unreferenced(table, e->column, doc) + u" AND  " +
               db_xml_unreferenced(adds, e->column, doc);
    rc = db_execute_ddlsql(conn, S_w(sql), 1, commit ? db_commit_mode(conn) : DB_EXEC_PLAIN);
    if (rc != SE_SUCCESS) {
      SES_print_qelerr(db_conn_log(conn), 0,
                       "db_xml_delete_orphan_docs_by_log Execute  error (%d).\nError when deleting "
                       "orphan xml docs from the %U table.\n",
                       conn->xerr.dbms_error, doc);
      return rc;
    }
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
