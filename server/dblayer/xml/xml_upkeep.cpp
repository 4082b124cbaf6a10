// Upkeep of stored XML documents: reading one row's document ids before
// the row goes, purging the documents no row references any more (on a
// multiversioned table, neither a base row nor an adds row), and
// synchronising a column's Oracle Text indexes. Whether a document is
// shared and the versioned edit are xml_versioned.cpp.
//
// Invariants:
//   1. A purge deletes a document only when no row of the tables it checks
//      holds its id; the index rows go with it (ON DELETE CASCADE).
//   2. Nothing here commits inside the caller's user transaction.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "xml_internal.h"

namespace {

using Text = std::u16string;

// The binds of one text-index synchronisation: the memory setting.
struct SyncBinds {
  DB_XmlTextBind memory;
};

int S_bind_memory(DB_SDA_DEF *sda, void *context) {
  return static_cast<SyncBinds *>(context)->memory.bind(sda, ":memory");
}

// CTX_DDL.SYNC_INDEX of one index, with the memory setting (bound, never
// spliced) when there is one.
int S_sync_index(DB_ConnectionRecord *conn, const Text &index, const SE_WCHAR *memory) {
  SyncBinds b;
  bool with_memory = memory && memory[0];
  b.memory.set(memory, false);
  Text block =
      db_wformat("BEGIN CTXSYS.CTX_DDL.SYNC_INDEX('%U'", index.c_str()) +
      (with_memory ? u", :memory" : u"") +
      u"); EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; :error_string := SQLERRM; END;";
  int rc = db_package_run(conn, block.c_str(), "ctx_ddl.sync_index",
                          with_memory ? S_bind_memory : nullptr, &b, 3);
  if (rc != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 0,
                     "S_update_text_index_by_column: Error updating text index '%U'.\n\n",
                     index.c_str());
  return rc;
}

// The message names the column's document table whichever of its tables
// the statement altered; the failed statement itself is logged with the
// table it names.
int S_cache_lob(DB_ConnectionRecord *conn, const SE_WCHAR *table, const char16_t *column,
                const SE_WCHAR *doc_table) {
  Text sql = db_wformat("ALTER TABLE %U MODIFY LOB(%U) (CACHE)", table, column);
  int rc = db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_RESET);
  if (rc != SE_SUCCESS)
    SES_print_qelerr(db_conn_log(conn), 0,
                     "S_update_text_index_by_column: Error alter table '%U'.\n\n", doc_table);
  return rc;
}

}  // namespace

std::u16string db_xml_unreferenced(const SE_WCHAR *table, const SE_WCHAR *column,
                                   const SE_WCHAR *doc_table) {
  return db_wformat("NOT EXISTS (SELECT %U FROM %U WHERE %U.%U = %U.%U)", column, table, table,
                    column, doc_table, u"QEL_XML_ID");
}

int S_update_text_index_by_column(DB_ConnectionRecord *conn, int32_t column_id,
                                  const SE_XmlIndexInfo *index, const SE_WCHAR *memory,
                                  bool documents) {
  bool indexed = index && index->index_type > 0;
  int rc = indexed ? S_sync_index(conn, db_wformat("xmlix%d_tx", column_id), memory) : SE_SUCCESS;
  if (rc != SE_SUCCESS || !documents) return rc;
  if ((rc = S_sync_index(conn, db_wformat("xmldocix%d_tx", column_id), memory)) != SE_SUCCESS)
    return rc;
  SE_WCHAR doc[DB_TABLE_NAME_UNITS], idx[DB_TABLE_NAME_UNITS];
  db_make_xmldoc_table_name(column_id, nullptr, doc);
  db_make_xmlidx_table_name(column_id, nullptr, idx);
  if ((rc = S_cache_lob(conn, doc, u"xml_doc", doc)) == SE_SUCCESS &&
      (rc = S_cache_lob(conn, doc, u"xml_doc_val", doc)) == SE_SUCCESS && indexed)
    rc = S_cache_lob(conn, idx, u"text_tag", doc);
  return rc;
}

extern "C" {

int db_xml_update_all_text_indexes(DB_ConnectionRecord *conn, DB_XmlStreamHandle *h,
                                   int method) try {
  if (!conn || !h || !h->text_methods) return SE_SUCCESS;
  for (int32_t c = 0; c < h->column_count; c++) {
    const DB_XmlColumnEntry *e = h->columns[c];
    if (e->index.index_id <= 0 || h->text_methods[c] != method) continue;
    Text memory(h->text_memory[c], h->text_memory[c] + strlen(h->text_memory[c]));
    int rc = S_update_text_index_by_column(conn, e->column_id, &e->index, memory.c_str(), true);
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_xmlindex_update_text_index(DB_ConnectionRecord *conn, const SE_XmlColumnInfo *info) try {
  if (!conn || !info) return SE_INVALID_POINTER;
  SE_WCHAR database[DB_OWNER_NAME_UNITS], owner[DB_OWNER_NAME_UNITS], table[DB_TABLE_NAME_UNITS];
  db_parse_table_name(conn, info->table_name, conn->user_name, database, owner, table);
  if (SES_wstrcasecmp(owner, conn->user_name) != 0) return SE_SUCCESS;
  const SE_WCHAR *memory = nullptr;
  if (info->config_keyword[0]) {
    DBTUNE_KEYWORD_INFO *kw = nullptr;
    int rc = db_read_layer_config(conn, nullptr, info->config_keyword, &kw);
    if (rc != SE_SUCCESS) return rc;
    if (!kw || !kw->loaded) return SE_INVALID_DBTUNE_KEYWORD;
    memory = db_get_dbtune_str_param(kw, 138);
  }
  return S_update_text_index_by_column(conn, info->column_id, info->index_info, memory, true);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_xml_handle_of_table(DB_StreamRecord *stream, const SE_Registration *reg) try {
  if (!stream || !stream->connection || !reg) return SE_INVALID_POINTER;
  DB_ConnectionRecord *conn = stream->connection;
  if (stream->xml_handle) db_free_xml_handle(conn, stream->xml_handle);
  int32_t n = 0;
  DB_XmlColumnEntry **list = nullptr;
  int rc = db_xml_table_columns(conn, reg->owner, reg->table_name, &n, &list);
  if (rc != SE_SUCCESS || n == 0) {
    free(list);
    return rc;
  }
  if (!stream->xml_handle && !(stream->xml_handle = static_cast<DB_XmlStreamHandle *>(
                                   calloc(1, sizeof(DB_XmlStreamHandle))))) {
    free(list);
    return SE_OUT_OF_MEMORY;
  }
  stream->xml_handle->column_count = n;
  stream->xml_handle->columns = list;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_xml_fetch_ids(DB_StreamRecord *stream, const SE_Registration *reg,
                     const SE_WCHAR *rowid_column, int32_t row_id, int32_t **ids) try {
  if (!stream || !stream->connection || !reg || !rowid_column || !ids) return SE_INVALID_POINTER;
  *ids = nullptr;
  DB_ConnectionRecord *conn = stream->connection;
  int rc = db_xml_handle_of_table(stream, reg);
  const int32_t n = db_xml_column_count(stream);
  if (rc != SE_SUCCESS || n == 0) return rc;
  DB_XmlColumnEntry **list = stream->xml_handle->columns;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS];
  if ((rc = db_xml_table_sql(reg->owner, reg->table_name, table)) != SE_SUCCESS) return rc;
  Text sql = u"SELECT ";
  for (int32_t c = 0; c < n; c++) sql += (c ? u", " : u"") + Text(list[c]->column);
  sql += db_wformat(" FROM %U WHERE %U = :row_id", table, rowid_column);
  // A table keeping its history in its own rows holds the row's closed
  // versions under the same id: the row is its current version.
  if ((reg->object_flags & (DB_REG_ARCHIVING | DB_REG_MULTIVERSION)) == DB_REG_ARCHIVING)
    sql += u" AND ROZ_TO_DATE = TO_DATE('9999-12-31 23:59:59','YYYY-MM-DD HH24:MI:SS')";
  std::vector<int16_t> ind(size_t(n), 0);
  int32_t *out = nullptr;
  if (!db_xml_alloc(&out, n)) return SE_OUT_OF_MEMORY;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 1;
  sda.ndfn_cols = n;
  int32_t id = row_id;
  if ((rc = db_stream_prepare_stmt(stream, &sda, sql.c_str())) != SE_SUCCESS) {
    db_sda_free(&sda);
    free(out);
    return rc;
  }
  bool failed = db_sda_bind_by_name(&sda, ":row_id", &id, 4, SQLT_INT, nullptr, nullptr) != 0;
  for (int32_t c = 0; c < n && !failed; c++)
    failed = db_sda_define_by_pos(&sda, ub4(c + 1), &out[c], 4, SQLT_INT, &ind[size_t(c)], nullptr,
                                  nullptr) != 0;
  if (!failed && db_sda_execute_and_fetch(&sda, 1) != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 0, "db_xml_fetch_ids: Execute/Fetch error %d.\n\n",
                     db_sda_oci_error(&sda).code);
    failed = true;
  }
  if (failed) {
    db_stream_err(stream, db_sda_oci_error(&sda));
    db_sda_free(&sda);
    free(out);
    return SE_DB_IO_ERROR;
  }
  db_sda_free(&sda);
  for (int32_t c = 0; c < n; c++)
    if (ind[size_t(c)] == -1) out[c] = -1;
  *ids = out;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_xml_delete_orphan_docs(DB_ConnectionRecord *conn, const SE_Registration *reg,
                              int32_t with_adds) try {
  if (!conn || !reg) return SE_INVALID_POINTER;
  int32_t n = 0;
  DB_XmlColumnEntry **list = nullptr;
  int rc = db_xml_table_columns(conn, reg->owner, reg->table_name, &n, &list);
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS], adds[DB_QUALIFIED_NAME_UNITS];
  if (rc == SE_SUCCESS) rc = db_xml_table_sql(reg->owner, reg->table_name, table);
  db_make_adds_table_name(reg->registration_id, reg->owner, adds);
  for (int32_t c = 0; c < n && rc == SE_SUCCESS; c++) {
    SE_WCHAR doc[DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS];
    db_make_xmldoc_table_name(list[c]->column_id, list[c]->owner, doc);
    Text sql =
        db_wformat("DELETE FROM %U WHERE ", doc) + db_xml_unreferenced(table, list[c]->column, doc);
    if (with_adds) sql += u" AND  " + db_xml_unreferenced(adds, list[c]->column, doc);
    // Committed at once, unless the caller's user transaction commits it.
    rc = db_execute_ddlsql(conn, sql.c_str(), 1, db_commit_mode(conn));
    if (rc != SE_SUCCESS)
      SES_print_qelerr(
          db_conn_log(conn), 0,
          "db_xml_delete_orphan_docs Execute  error (%d).\nError when deleting orphan xml "
          "docs from the %U table.\n",
          conn->xerr.dbms_error, doc);
  }
  free(list);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

namespace {

// The stream close releases an XML handle's pending text-index updates through its slot.
int S_release_text_indexes(DB_StreamRecord *s, void *state, int) {
  return db_xml_update_all_text_indexes(s->connection, static_cast<DB_XmlStreamHandle *>(state), 1);
}
[[maybe_unused]] const int kReleaseFilled =
    db_stream_set_release(DB_STREAM_RELEASE_XML_TEXT_INDEXES, S_release_text_indexes);

}  // namespace
