// Row ids by query: one INSERT ... SELECT copies the ids a query selects
// straight into the data table of a log open for writing, so the ids never
// travel to the client. The query is a table or subquery with an optional
// WHERE clause (plain, or with numeric parameters the caller binds, or
// with a lent list of numbers bound as ":numtab"), or the caller's complete
// SELECT.
// Not here: ids the caller hands over in lists (logfile_open.cpp).
//
// Invariants:
//  1. A standalone log's table has no data-id column: its statements
//     neither name logfile_data_id nor bind ":logfile_data_id".
//  2. Nothing here commits except the complete-query insert; the other
//     inserts become durable with the caller's transaction.
//  3. The number-list insert of a registration is kept in the generic
//     statement cache (kind 3) and runs only the text it was prepared
//     with: a call with another text prepares it again.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_logfile.h"
#include "db_ora_errors.h"
#include "db_session_trace.h"
#include "logfile_internal.h"
#include "qel_log.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

// The open write entry of a descriptor; with need_ready, its writing side
// must be prepared too.
int S_query_entry(DB_ConnectionRecord *conn, int32_t descriptor, bool need_ready,
                  DB_LogFileEntry **entry) {
  int rc = S_log_enter(conn);
  if (rc != SE_SUCCESS) return rc;
  if (descriptor <= 0) return SE_LOG_NOT_OPEN;
  *entry = S_find_entry(conn, descriptor);
  if (!*entry) return SE_LOG_NOT_OPEN;
  if ((*entry)->mode == DB_LOG_MODE_READ) return SE_LOGS_NOT_ENABLED;
  if (need_ready && !(*entry)->insert_ready) return SE_LOG_NOT_OPEN;
  return SE_SUCCESS;
}

// The column whose values the query selects as ids: the caller's; for a
// layer log the registration's row-id column over a spatial-type storage
// and the layer's spatial column (the feature ids) over any other; else
// the registration's row-id column.
int S_id_column(DB_ConnectionRecord *conn, const SE_LogFile *log, const SE_WCHAR *column,
                std::u16string *out) {
  if (column && column[0]) {
    *out = column;
    return SE_SUCCESS;
  }
  const SE_Registration &reg = log->registration;
  if (log->flags & SE_LOG_LAYER_LOG) {
    SE_LayerRecord *layer = nullptr;
    int rc = db_layer_get_info_by_stored_name(conn, nullptr, reg.owner, reg.table_name,
                                              log->column_name, &layer);
    if (rc != SE_SUCCESS) return rc;
    bool spatial_type = layer->eflags & (DB_STORAGE_ST_GEOMETRY | DB_STORAGE_SDO_GEOMETRY);
    *out = spatial_type ? reg.rowid_column : log->column_name;
    return SE_SUCCESS;
  }
  *out = reg.rowid_column;
  return SE_SUCCESS;
}

// A FROM text of one bare table name gets the alias t; a subquery, a list
// of tables or a table with its own alias is used as it is.
bool S_single_table(const SE_WCHAR *source) {
  if (*source == u'(') return false;
  std::u16string text(source);
  size_t end = text.find_last_not_of(u" \t\n");
  text.resize(end == std::u16string::npos ? 0 : end + 1);
  return text.find_first_of(u", \t\n") == std::u16string::npos;
}

// The caller's pieces of the statement, each one piece of SQL as the
// condition check reads it (db_check_hinted_condition: the versioning
// subsystem's subqueries carry hints): the id column (a name or an
// expression), the FROM text (tables or a subquery in parentheses) and the
// condition, which ends the statement. 0 or -66.
int S_check_pieces(const SE_WCHAR *column, const SE_WCHAR *from, const SE_WCHAR *where) {
  for (const SE_WCHAR *piece : {column, from, where}) {
    if (!piece || db_is_string_empty(piece)) continue;
    if (int rc = db_check_hinted_condition(piece); rc != SE_SUCCESS)
      return db_host_text_status(rc, SE_INVALID_PARAM_VALUE);
  }
  return SE_SUCCESS;
}

// The statement that inserts the ids of from/where into the entry's log.
// bind: the data id as ":logfile_data_id" rather than in the text.
// own_from: from is a selection clause the library built (tables and
// their own WHERE, as the state selections write it), not checked as a
// FROM text.
int S_build_insert(DB_ConnectionRecord *conn, DB_LogFileEntry *entry, const SE_WCHAR *column,
                   const SE_WCHAR *from, const SE_WCHAR *where, bool bind, std::u16string *sql,
                   bool own_from = false) {
  const SE_LogFile *log = &entry->log;
  if (int rc = S_check_pieces(column, own_from ? nullptr : from, where)) return rc;
  SE_WCHAR owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  int rc = S_parse_logfile_name(conn, log->name, conn->user_name, owner, name);
  if (rc != SE_SUCCESS) return rc;
  std::u16string id_column, table;
  rc = S_id_column(conn, log, column, &id_column);
  if (rc == SE_SUCCESS) rc = S_data_table(log, &table);
  if (rc != SE_SUCCESS) return rc;
  bool standalone = S_is_standalone(log);
  std::u16string data_id = standalone ? u""
                           : bind     ? u" :logfile_data_id,"
                                      : db_wformat(" %d,", log->data_id);
  const SE_WCHAR *source = from;
  while (source && (*source == u' ' || *source == u'\t' || *source == u'\n')) ++source;
  if (source && *source) {
    *sql = db_wformat(
        "INSERT INTO %U (%s qel_row_id) SELECT DISTINCT /*+ USE_CONCAT */%U  %U FROM %U%s",
        table.c_str(), standalone ? "" : " logfile_data_id,", data_id.c_str(), id_column.c_str(),
        from, S_single_table(source) ? " t" : "");
  } else {
    if (!data_id.empty()) data_id.pop_back();  // no comma: the column follows after ", "
    *sql = db_wformat("INSERT INTO %U (%sqel_row_id) SELECT /*+ USE_CONCAT */%U%s %U FROM %U t ",
                      table.c_str(), standalone ? "" : "logfile_data_id, ", data_id.c_str(),
                      standalone ? "" : ",", id_column.c_str(), log->table_name);
  }
  if (where && where[0]) *sql += db_wformat(" WHERE %U", where);
  if (db_is_user_trans(conn))
    SES_print_qelerr(db_conn_log(conn), 1,
                     "\ndb_log_add_user_ids_sql() USER Transaction Logfile INSERT - No Commit on "
                     "Insert\n");
  return SE_SUCCESS;
}

}  // namespace

extern "C" {

int db_log_add_user_ids_sql(DB_ConnectionRecord *conn, int32_t descriptor, const SE_WCHAR *column,
                            const SE_WCHAR *, const SE_WCHAR *from, const SE_WCHAR *where,
                            int32_t bind, SE_WCHAR **sql_out, int32_t *data_id) try {
  if (data_id) *data_id = -1;
  if (sql_out) *sql_out = nullptr;
  DB_LogFileEntry *entry = nullptr;
  int rc = S_query_entry(conn, descriptor, true, &entry);
  if (rc != SE_SUCCESS) return rc;
  if (!sql_out) return SE_INVALID_PARAM_VALUE;
  std::u16string sql;
  rc = S_build_insert(conn, entry, column, from, where, bind != 0, &sql);
  if (rc != SE_SUCCESS) return rc;
  auto *text = static_cast<SE_WCHAR *>(malloc((sql.size() + 1) * sizeof(SE_WCHAR)));
  if (!text) return SE_OUT_OF_MEMORY;
  memcpy(text, sql.c_str(), (sql.size() + 1) * sizeof(SE_WCHAR));
  *sql_out = text;
  if (bind && data_id && !S_is_standalone(&entry->log)) *data_id = entry->log.data_id;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

namespace {

// The generic statement cache's kind of the number-list insert of a
// registration.
constexpr int32_t kNumberListInsert = 3;

// The bind record of a number-list insert kept in the generic cache: the
// collection first (the cache frees it with the entry), its element count
// and the data id bound as ":logfile_data_id".
struct NumberListBinds {
  void *collection;
  int32_t count;
  int32_t data_id;
};

// The numbers of a lent list appended to a collection emptied first. 0 or
// the conversion's status; -12.
int S_fill_number_list(DB_ConnectionRecord *conn, const char *list, void *collection,
                       int32_t *count) {
  auto *coll = static_cast<OCIColl *>(collection);
  int rc = db_oci_trim_elements(conn, coll);
  *count = 0;
  if (rc != SE_SUCCESS || !list || !*list) return rc;
  int64_t *numbers = nullptr;
  char **names = nullptr;
  int32_t n = 0;
  rc = db_gen_int64_bind_array(list, &n, &numbers, &names);
  if (rc != SE_SUCCESS) return rc == -1 ? SE_INVALID_PARAM_VALUE : rc;
  for (int32_t i = 0; rc == SE_SUCCESS && i < n; i++) {
    OCINumber number;
    rc = db_oci_NUMBER_from_int64(conn, numbers[i], 1, &number);
    if (rc == SE_SUCCESS) rc = db_oci_append_column_to_type(conn, &number, coll);
    if (rc == SE_SUCCESS) ++*count;
  }
  db_free_int64_bind_array(numbers, names, n);
  return rc;
}

// The insert with the lent number list through the registration's kept
// statement. A kept statement is used for a text other than its own (the
// same registration's insert into another log's data table, or of another
// column) only after it is prepared again with this text.
int S_run_number_list_insert(DB_ConnectionRecord *conn, DB_LogFileEntry *entry,
                             const std::u16string &sql) {
  int rc = db_cache_generic_initialize(conn);
  if (rc != SE_SUCCESS) return rc;
  const int32_t reg_id = entry->log.registration.registration_id;
  DB_GenericCursorNode *node = nullptr;
  if (db_cache_generic_scan_by_id(conn, reg_id, kNumberListInsert, &node) != SE_SUCCESS &&
      (rc = db_cache_generic_add_by_id(conn, reg_id, kNumberListInsert, &node)) != SE_SUCCESS)
    return rc;
  if (!node->bind_buffer && !(node->bind_buffer = calloc(1, sizeof(NumberListBinds))))
    return SE_OUT_OF_MEMORY;
  auto *binds = static_cast<NumberListBinds *>(node->bind_buffer);
  const bool same_text =
      node->sda.stmthp && node->sda.sql_text && std::u16string(node->sda.sql_text) == sql;
  if (!same_text) {
    db_sda_free(&node->sda);
    db_sda_init(conn, &node->sda);
    node->sda.nbind_cols = 2;
    if (db_sda_prepare_stmt(&node->sda, sql.c_str()) != SE_SUCCESS) {
      dberr(conn, db_sda_oci_error(&node->sda));
      db_sda_free(&node->sda);
      return SE_DB_IO_ERROR;
    }
  }
  if (!binds->collection && (rc = db_oci_new_object(conn, conn->numtab_tdo, OCI_TYPECODE_VARRAY,
                                                    &binds->collection)) != SE_SUCCESS) {
    binds->collection = nullptr;
    return rc;
  }
  binds->data_id = entry->log.data_id;
  rc = S_fill_number_list(conn, entry->number_list, binds->collection, &binds->count);
  if (rc != SE_SUCCESS) return rc;
  DB_SDA_DEF *sda = &node->sda;
  if (db_sda_bind_object_by_name(sda, ":numtab", conn->numtab_tdo, &binds->collection, SQLT_NTY,
                                 nullptr) != 0 ||
      db_sda_bind_by_name(sda, ":logfile_data_id", &binds->data_id, 4, SQLT_INT, nullptr,
                          nullptr) != 0) {
    dberr(conn, db_sda_oci_error(sda));
    return SE_DB_IO_ERROR;
  }
  if (conn->session_trace && conn->session_trace->level == 2) conn->session_trace->sql_type = 1;
  rc = db_sda_execute_stmt(sda, 1, DB_EXEC_PLAIN);
  if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) {
    ErrorVector e = db_sda_oci_error(sda);
    SES_print_qelerr(db_conn_log(conn), 1,
                     "S_log_add_ids_by_query (%U),query type = %d) Execute error (%d).\n",
                     entry->log.registration.table_name, kNumberListInsert, e.code);
    dberr(conn, e);
    return SE_DB_IO_ERROR;
  }
  db_cache_check_max_cursors_by_entry(conn, sda, &node->hits);
  return SE_SUCCESS;
}

// Runs the insert of from/where with the caller's numeric parameters.
// mapped: a missing table and a missing privilege get their own statuses
// (the bound-parameter form); otherwise every database failure is -51.
int S_run_query_insert(DB_ConnectionRecord *conn, int32_t descriptor, const SE_WCHAR *column,
                       const SE_WCHAR *from, const SE_WCHAR *where, int32_t nparams,
                       const char *const *names, const int64_t *values, bool mapped) {
  DB_LogFileEntry *entry = nullptr;
  int rc = S_query_entry(conn, descriptor, true, &entry);
  if (rc != SE_SUCCESS) return rc;
  if (nparams < 0 || (nparams > 0 && (!names || !values))) return SE_INVALID_PARAM_VALUE;
  // A lent number list: one kept statement per registration, its data id
  // bound, for a log of a shared or pool data table.
  const bool numbers = !mapped && entry->number_list_set;
  if (numbers && !conn->numtab_tdo) return SE_INVALID_POINTER;
  std::u16string sql;
  if (numbers && !(entry->log.flags & SE_LOG_OWN_TABLE)) {
    rc = S_build_insert(conn, entry, column, from, where, true, &sql);
    return rc == SE_SUCCESS ? S_run_number_list_insert(conn, entry, sql) : rc;
  }
  // The data id goes into the text: each statement here runs once.
  rc = S_build_insert(conn, entry, column, from, where, false, &sql, mapped);
  if (rc != SE_SUCCESS) return rc;
  bool has_id = db_sql_names_bind(sql, ":logfile_data_id");
  // A selection clause limiting another log's rows by its bound data id:
  // the connection's pending one, taken.
  int32_t lf_data_id = conn->lf_data_id;
  const bool has_lf = !mapped && conn->lf_data_id_pending && db_sql_names_bind(sql, ":lf_data_id");
  if (has_lf) conn->lf_data_id_pending = 0;
  std::basic_string<unsigned char> varnums(static_cast<size_t>(nparams) * 24, 0);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = nparams + (has_id ? 1 : 0) + (has_lf ? 1 : 0) + (numbers ? 1 : 0);
  int32_t data_id = entry->log.data_id;
  if (db_sda_prepare_stmt(&sda, sql.c_str()) != SE_SUCCESS) {
    dberr(conn, db_sda_oci_error(&sda));
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  int orc = 0;
  for (int32_t i = 0; orc == 0 && i < nparams; ++i) {
    unsigned char *v = &varnums[static_cast<size_t>(i) * 24];
    db_int64_to_varnumber(values[i], v);
    orc = db_sda_bind_by_name(&sda, names[i], v, 24, SQLT_VNU, nullptr, nullptr);
  }
  if (orc == 0 && has_id)
    orc = db_sda_bind_by_name(&sda, ":logfile_data_id", &data_id, 4, SQLT_INT, nullptr, nullptr);
  if (orc == 0 && has_lf)
    orc = db_sda_bind_by_name(&sda, ":lf_data_id", &lf_data_id, 4, SQLT_INT, nullptr, nullptr);
  void *collection = nullptr;
  int32_t count = 0;
  if (orc == 0 && numbers) {
    rc = db_oci_new_object(conn, conn->numtab_tdo, OCI_TYPECODE_VARRAY, &collection);
    if (rc == SE_SUCCESS) rc = S_fill_number_list(conn, entry->number_list, collection, &count);
    if (rc != SE_SUCCESS) {
      if (collection) db_oci_free_object(conn, collection);
      db_sda_free(&sda);
      return rc;
    }
    orc = db_sda_bind_object_by_name(&sda, ":numtab", conn->numtab_tdo, &collection, SQLT_NTY,
                                     nullptr);
  }
  if (orc != 0) {
    dberr(conn, db_sda_oci_error(&sda));
    if (collection) db_oci_free_object(conn, collection);
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
  if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) {
    ErrorVector e = db_sda_oci_error(&sda);
    dberr(conn, e);
    SES_print_qelerr(db_conn_log(conn), 1,
                     "db_log_add_user_ids_by_bound_query Execute error (%d).\nError when "
                     "inserting rows into logfile.\n",
                     e.code);
    rc = !mapped                                    ? SE_DB_IO_ERROR
         : e.code == DB_ORA_NO_TABLE                ? SE_TABLE_NOEXIST
         : e.code == DB_ORA_INSUFFICIENT_PRIVILEGES ? SE_NO_PERMISSIONS
                                                    : SE_DB_IO_ERROR;
  } else {
    conn->ddl_rows_processed = db_sda_get_rpc(&sda);
    rc = SE_SUCCESS;
  }
  db_sda_free(&sda);
  if (collection) db_oci_free_object(conn, collection);
  return rc;
}

}  // namespace

extern "C" {

int db_log_add_user_ids_by_bound_query(DB_ConnectionRecord *conn, int32_t descriptor,
                                       const SE_WCHAR *column, const SE_WCHAR *,
                                       const SE_WCHAR *from, const SE_WCHAR *where, int32_t nparams,
                                       const char *const *names, const int64_t *values) try {
  return S_run_query_insert(conn, descriptor, column, from, where, nparams, names, values, true);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_log_add_user_ids_by_query(DB_ConnectionRecord *conn, int32_t descriptor,
                                 const SE_WCHAR *column, const SE_WCHAR *, const SE_WCHAR *from,
                                 const SE_WCHAR *where) try {
  return S_run_query_insert(conn, descriptor, column, from, where, 0, nullptr, nullptr, false);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_log_add_ids_by_query(DB_ConnectionRecord *conn, int32_t descriptor, const SE_WCHAR *,
                            const SE_WCHAR *from, const SE_WCHAR *where) try {
  return db_log_add_user_ids_by_query(conn, descriptor, nullptr, nullptr, from, where);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_log_set_number_list(DB_ConnectionRecord *conn, int32_t descriptor, const char *list) try {
  DB_LogFileEntry *entry = nullptr;
  int rc = S_query_entry(conn, descriptor, false, &entry);
  if (rc != SE_SUCCESS) return rc;
  entry->number_list_set = list ? 1 : 0;
  entry->number_list = list;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_log_add_ids_by_complete_query(DB_ConnectionRecord *conn, int32_t descriptor,
                                     const SE_WCHAR *select) try {
  DB_LogFileEntry *entry = nullptr;
  int rc = S_query_entry(conn, descriptor, false, &entry);
  if (rc != SE_SUCCESS) return rc;
  if (!select || !select[0]) return SE_INVALID_PARAM_VALUE;
  if ((rc = db_check_query(select)) != SE_SUCCESS)
    return db_host_text_status(rc, SE_INVALID_PARAM_VALUE);
  std::u16string table;
  rc = S_data_table(&entry->log, &table);
  if (rc != SE_SUCCESS) return rc;
  return S_execute_immediate(
      conn, db_wformat("INSERT INTO %U (%s qel_row_id) %U", table.c_str(),
                       S_is_standalone(&entry->log) ? "" : " logfile_data_id,", select));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
