/* archive_differences.cpp -- which objects of a non-versioned archiving
 * table were inserted, updated or deleted between two moments: fixing a
 * moment at which no edit is in flight, the change scan that sorts the
 * object ids into the connection's three lists, and the "WITH
 * DifferenceQ" statement through which a query stream fetches their rows
 * with the class of each (1 inserted, 2 updated, 3 deleted).
 *
 * An object is deleted when its last version ended at or before the to
 * moment; else inserted when its first version in the span began after
 * the from moment; else updated. The lists belong to the connection and
 * stay valid until its next scan.
 */
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "archive_internal.h"
#include "db_archive.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "db_registry.h"
#include "db_versioning.h"
#include "qel_date.h"
#include "qel_log.h"
#include "qel_query.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

constexpr int kFetchRows = 1000;
constexpr const SE_WCHAR *kMomentSavepoint = u"SAVEPOINT qel_difference_moment";
constexpr const SE_WCHAR *kBackToMomentSavepoint = u"ROLLBACK TO SAVEPOINT qel_difference_moment";
constexpr int kGrowBy = 1000;
enum { kInserted = 0, kUpdated = 1, kDeleted = 2 };

// The room of list i: what the scan grew it to, else the cache's first
// allocation.
int32_t S_room(const DB_ArchiveDiffArrays &d, int i) {
  if (d.rooms[i]) return d.rooms[i];
  return d.object_ids[i] ? DB_ARCHIVE_DIFF_ROWS : 0;
}

// A fetched TIMESTAMP descriptor as an OLE date; 0 or the OCI status.
int S_descriptor_to_ole(DB_ConnectionRecord *conn, OCIDateTime *dt, double *ole) {
  struct tm tm {};
  int msec = 0;
  int rc = S_dbms_datetime_to_tm(conn, dt, &tm, &msec);
  *ole = SES_OleDateFromTm(&tm, msec);
  return rc;
}

// Whether the stream's query has a search window on its layer.
bool S_windowed(const DB_StreamRecord *s) { return s->query.envelope_set && s->layer; }

int S_window_predicate(const DB_StreamRecord *s, const SE_WCHAR *name, std::u16string *out);

// The change scan: the versioning generator's history summary of the
// table (per object its id, the earliest from-date and the latest to-date
// of its versions that began or ended in the span, ":i1" .. ":i4"; with a
// search window, of the versions whose shape meets it), read in the
// stream's archive mode. The generator leaves the key of the scan's cached
// statement (table id, query kind) on the stream.
int S_scan_text(DB_StreamRecord *s, const SE_Registration *reg, std::u16string *out) {
  SE_ArchiveInfo info{};
  std::u16string table = std::u16string(reg->owner) + u"." + reg->table_name;
  db_wcopy(info.archiving_table, DB_ARCHIVE_TABLE_UNITS, table.c_str());
  db_wcopy(info.from_date_column, DB_COLUMN_NAME_UNITS, u"ROZ_FROM_DATE");
  db_wcopy(info.to_date_column, DB_COLUMN_NAME_UNITS, u"ROZ_TO_DATE");
  const int32_t mode = s->archive_mode;
  s->archive_mode = 1;
  SE_WCHAR *text = nullptr;
  int rc = DB_registered_table_make_predefined_query(s, reg, &info, 3, &text);
  s->archive_mode = mode;
  if (rc == SE_SUCCESS) *out = text;
  free(text);
  return rc;
}

int S_bind_failed(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, int rc) {
  ErrorVector e = db_sda_oci_error(sda);
  SES_print_qelerr(db_conn_log(conn), 0,
                   "DB_stream_query_archive_differences OCI Bind Error (%d).\n",
                   e.code ? e.code : rc);
  dberr(conn, e);
  return SE_DB_IO_ERROR;
}

// Sorts the rows of one fetch (the connection's fetch arrays) into the
// lists; 0, -12, or -51 with the error recorded on the connection and the
// stream for a date that cannot be read.
int S_classify(DB_StreamRecord *stream, int32_t n) {
  DB_ConnectionRecord *conn = stream->connection;
  const DB_ArchiveDiffArrays &d = conn->archive_diff;
  for (int32_t i = 0; i < n; i++) {
    double from = 0, to = 0;
    if (S_descriptor_to_ole(conn, d.timestamps[0][i], &from) != OCI_SUCCESS ||
        S_descriptor_to_ole(conn, d.timestamps[1][i], &to) != OCI_SUCCESS) {
      ErrorVector e = db_read_oci_error(conn->primary_session.errhp);
      dberr(conn, e);
      db_stream_err(stream, e);
      return SE_DB_IO_ERROR;
    }
    int rc;
    if (S_archive_compare_diff_time(to, d.to_moment) != 2)
      rc = S_archive_diff_delete_oid_add(stream, d.fetch_ids[i]);
    else if (S_archive_compare_diff_time(from, d.from_moment) == 2)
      rc = S_archive_diff_insert_oid_add(stream, d.fetch_ids[i]);
    else
      rc = S_archive_diff_update_oid_add(stream, d.fetch_ids[i]);
    if (rc != SE_SUCCESS) return rc;
  }
  return SE_SUCCESS;
}

// Defines and binds the prepared scan (its columns into the connection's
// fetch arrays: the ids, then the from-dates and to-dates into its
// timestamp descriptors; ":i1" .. ":i4" to the stream's moments; the
// window when the stream has one), runs it and sorts its rows into the
// lists.
int S_scan_rows(DB_StreamRecord *stream, DB_SDA_DEF *sda) {
  DB_ConnectionRecord *conn = stream->connection;
  DB_ArchiveDiffArrays &d = conn->archive_diff;
  int orc =
      db_sda_define_array_by_pos(sda, 1, d.fetch_ids, 4, SQLT_INT, nullptr, nullptr, 4, nullptr);
  for (int k = 0; k < 2 && orc == 0; k++)
    orc = db_sda_define_array_by_pos(sda, ub4(k + 2), d.timestamps[k], sizeof(OCIDateTime *),
                                     SQLT_TIMESTAMP, nullptr, nullptr, sizeof(OCIDateTime *),
                                     nullptr);
  for (int i = 0; i < 4 && orc == 0; i++) {
    char name[8];
    snprintf(name, sizeof name, ":i%d", i + 1);
    orc = db_sda_bind_by_name(sda, name, stream->archive.moments[i], DB_TIMESTAMP_BYTES,
                              kTimestampType, nullptr, nullptr);
  }
  if (orc != 0) {
    int rc = S_bind_failed(conn, sda, orc);
    db_sda_free(sda);
    return rc;
  }
  int rc = SE_SUCCESS;
  if (S_windowed(stream) && (rc = db_bind_difference_window(stream, sda)) != SE_SUCCESS) {
    db_sda_free(sda);
    return rc;
  }
  return db_archive_fetch_batches(stream, sda, kFetchRows,
                                  [&](int32_t n) { return S_classify(stream, n); });
}

// The scan's statement: the one the connection keeps under the stream's
// table id and query kind, prepared on first use (again when it holds
// another text); a cache that takes no more statements leaves the scan to
// a descriptor of its own (*own set), freed by the caller.
int S_scan_statement(DB_StreamRecord *stream, const std::u16string &sql, DB_SDA_DEF *own,
                     DB_SDA_DEF **sda) {
  DB_ConnectionRecord *conn = stream->connection;
  DB_GenericCursorNode *node = nullptr;
  int rc = db_cache_generic_initialize(conn);
  if (rc == SE_SUCCESS &&
      db_cache_generic_scan_by_id(conn, stream->generic_table_id, stream->generic_query_type,
                                  &node) != SE_SUCCESS)
    rc = db_cache_generic_add_by_id(conn, stream->generic_table_id, stream->generic_query_type,
                                    &node);
  *sda = rc == SE_SUCCESS && node ? &node->sda : own;
  if ((*sda)->stmthp && (*sda)->sql_text && sql == (*sda)->sql_text) return SE_SUCCESS;
  db_sda_free(*sda);
  db_sda_init(conn, *sda);
  (*sda)->nbind_cols = S_windowed(stream) ? 8 : 4;
  (*sda)->ndfn_cols = 3;
  rc = db_sda_prepare_stmt(*sda, sql.c_str());
  if (rc != SE_SUCCESS) db_sda_free(*sda);
  return rc;
}

// Runs the scan on the stream's moments area and fills the lists.
int S_run_scan(DB_StreamRecord *stream, const std::u16string &sql) {
  DB_ConnectionRecord *conn = stream->connection;
  DB_SDA_DEF own, *sda = nullptr;
  db_sda_init(conn, &own);
  int rc = S_scan_statement(stream, sql, &own, &sda);
  if (rc == SE_SUCCESS) rc = S_scan_rows(stream, sda);
  db_sda_free(&own);
  return rc;
}

// The search window of a stream with spatial constraints, on the layer's
// column of the table (under its name).
int S_window_predicate(const DB_StreamRecord *s, const SE_WCHAR *name, std::u16string *out) {
  return db_layer_window_predicate(s->connection, s->layer, name, out);
}

// One list of the difference statement: the ids of the collection bound
// as placeholder, or the constant 0 for an empty list.
std::u16string S_id_source(int32_t count, const char *placeholder, const SE_WCHAR *owner) {
  if (count == 0) return u"0";
  SE_WCHAR hint[16];
  S_get_cardinality(count, hint);
  return db_wformat(
      "SELECT /*+ CARDINALITY (t %U) */ t.column_value FROM TABLE (CAST (%s AS "
      "%U.qelnumtab)) t",
      hint, placeholder, owner);
}

// Adds id to list i, growing it by 1000 when full; 0 or -12.
int S_oid_add(DB_StreamRecord *stream, int i, int32_t id) {
  if (!stream || !stream->connection) return SE_INVALID_POINTER;
  DB_ArchiveDiffArrays &d = stream->connection->archive_diff;
  int32_t room = S_room(d, i);
  if (d.counts[i] >= room) {
    int32_t grown = room + kGrowBy;
    auto *ids = static_cast<int32_t *>(realloc(d.object_ids[i], sizeof(int32_t) * grown));
    if (!ids) return SE_OUT_OF_MEMORY;
    d.object_ids[i] = ids;
    auto *ind = static_cast<int16_t *>(realloc(d.indicators[i], sizeof(int16_t) * grown));
    if (!ind) return SE_OUT_OF_MEMORY;
    d.indicators[i] = ind;
    d.rooms[i] = grown;
  }
  d.object_ids[i][d.counts[i]] = id;
  d.indicators[i][d.counts[i]] = 0;
  d.counts[i]++;
  return SE_SUCCESS;
}

}  // namespace

int db_archive_fetch_batches(DB_StreamRecord *stream, DB_SDA_DEF *sda, int32_t batch,
                             const std::function<int(int32_t)> &take) {
  int32_t taken = 0;
  for (bool first = true;; first = false) {
    int frc = first ? db_sda_execute_stmt(sda, batch, DB_EXEC_PLAIN) : db_sda_fetch(sda, batch);
    if (frc != 0 && frc != DB_ORA_NO_DATA && frc != SE_FINISHED) {
      ErrorVector e = db_sda_oci_error(sda);
      SES_print_qelerr(db_conn_log(stream->connection), 0,
                       "db_archive_update_lock_row: OCI Execute/Fetch Error (%d).\n", e.code);
      db_stream_err(stream, e);
      return SE_DB_IO_ERROR;
    }
    int32_t got = sda->rows_processed - taken;
    taken = sda->rows_processed;
    int rc = take(got);
    if (rc != SE_SUCCESS || got < batch || frc != 0) return rc;
  }
}

int S_archive_compare_diff_time(double a, double b) { return a < b ? 0 : a == b ? 1 : 2; }

void S_get_cardinality(int32_t count, SE_WCHAR *out) {
  static const struct {
    int32_t below;
    const char16_t *hint;
  } kHints[] = {{11, u"10"},     {101, u"100"},     {501, u"500"},     {1001, u"1000"},
                {5001, u"5000"}, {10001, u"10000"}, {50001, u"50000"}, {0, u"100000"}};
  int i = 0;
  while (kHints[i].below && count >= kHints[i].below) i++;
  db_wcopy(out, 16, kHints[i].hint);
}

int S_archive_diff_insert_oid_add(DB_StreamRecord *stream, int32_t id) {
  return S_oid_add(stream, kInserted, id);
}
int S_archive_diff_update_oid_add(DB_StreamRecord *stream, int32_t id) {
  return S_oid_add(stream, kUpdated, id);
}
int S_archive_diff_delete_oid_add(DB_StreamRecord *stream, int32_t id) {
  return S_oid_add(stream, kDeleted, id);
}

extern "C" {

int DB_archive_differences_init(DB_ConnectionRecord *conn, int32_t count, const SE_WCHAR **tables,
                                double *ole_date) try {
  if (!conn || !ole_date || (count > 0 && !tables)) return SE_INVALID_POINTER;
  // Every name is checked before the first lock is taken.
  std::vector<std::u16string> quoted(count > 0 ? size_t(count) : 0);
  for (int32_t i = 0; i < count; i++) {
    SE_WCHAR name[2 * DB_TABLE_NAME_UNITS];
    if (!tables[i]) return SE_INVALID_POINTER;
    int rc = db_table_quoted_name(conn, tables[i], name, sizeof name / sizeof name[0]);
    if (rc != SE_SUCCESS) return rc;
    quoted[size_t(i)] = name;
  }
  // The locks go again with a rollback once the moment is read. Inside the
  // caller's user transaction they are taken after a savepoint and the
  // rollback goes back to it: the caller's own work stays its own.
  const bool user_work = db_is_user_trans(conn) != 0;
  if (user_work) {
    int rc = db_execute_ddlsql(conn, kMomentSavepoint, 0, DB_EXEC_PLAIN);
    if (rc != 0) return rc;
  }
  auto release = [conn, user_work]() {
    if (user_work)
      db_execute_ddlsql(conn, kBackToMomentSavepoint, 0, DB_EXEC_PLAIN);
    else
      db_transaction_rollback(conn);
  };
  for (const std::u16string &table : quoted) {
    int rc = db_execute_ddlsql(conn,
                               db_wformat("LOCK TABLE %U IN EXCLUSIVE MODE", table.c_str()).c_str(),
                               0, DB_EXEC_PLAIN);
    if (rc != 0) {
      if (user_work) release();
      return rc;
    }
  }
  double julian = 0;
  unsigned char local[DB_DATE_BYTES];
  int rc = S_get_utc_dbms_time(conn, ole_date, &julian, local);
  if (rc != SE_SUCCESS) return rc;
  release();
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_query_archive_differences(DB_StreamRecord *stream, const SE_Registration *reg,
                                        int32_t, double from, double to, int32_t *inserted_count,
                                        int32_t **inserted, int32_t *updated_count,
                                        int32_t **updated, int32_t *deleted_count,
                                        int32_t **deleted) try {
  if (!stream || !stream->connection || !reg) return SE_INVALID_POINTER;
  int rc = db_cache_archive_diff_init(stream->connection);
  if (rc != SE_SUCCESS) return rc;
  DB_ArchiveDiffArrays &d = stream->connection->archive_diff;
  d.from_moment = from;
  d.to_moment = to;
  memset(d.counts, 0, sizeof d.counts);
  stream->archive.difference_query = 1;
  // A table with a spatial column gives the stream its layer, whose search
  // window (when the stream has one) the scan takes.
  if (!stream->layer && (reg->object_flags & DB_REG_HAS_LAYER)) {
    SE_LayerRecord *layer = nullptr;
    rc = db_layer_get_info_by_stored_name(stream->connection, nullptr, reg->owner, reg->table_name,
                                          nullptr, &layer);
    if (rc != SE_SUCCESS) return rc;
    stream->layer = layer;  // the layers cache's
  }
  db_wcopy(stream->table_name, DB_TABLE_NAME_UNITS, reg->table_name);
  db_wcopy(stream->table_owner, DB_OWNER_NAME_UNITS, reg->owner);
  if (stream->layer)
    db_wcopy(stream->layer_column_name, DB_COLUMN_NAME_UNITS, stream->layer->spatial_column);
  std::u16string sql;
  rc = S_scan_text(stream, reg, &sql);
  if (rc != SE_SUCCESS) return rc;
  S_archive_set_pdq_time_bind(stream);
  rc = S_run_scan(stream, sql);
  // The scan's key is no query of the stream's own: its later set-up and
  // describe read the statement they prepare.
  stream->generic_table_id = 0;
  stream->generic_query_type = 0;
  if (rc != SE_SUCCESS) return rc;
  int32_t *counts[] = {inserted_count, updated_count, deleted_count};
  int32_t **lists[] = {inserted, updated, deleted};
  for (int i = 0; i < 3; i++) {
    if (d.counts[i] == 0) continue;
    if (counts[i]) *counts[i] = d.counts[i];
    if (lists[i]) *lists[i] = d.object_ids[i];
  }
  // The row buffers of the difference query the stream runs next.
  return db_buffer_attr_initialize(stream->connection, stream);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_archive_difference_query(DB_StreamRecord *stream, const SE_Registration *reg,
                                SE_WCHAR **sql_out) try {
  if (!stream || !stream->connection || !reg || !sql_out) return SE_INVALID_POINTER;
  stream->archive.difference_query = 1;
  // The stream's table and its layer's spatial column, by which the
  // describe knows the shape among the selected columns: the set-up of
  // the query that runs this statement starts from a cleared stream.
  db_wcopy(stream->table_name, DB_TABLE_NAME_UNITS, reg->table_name);
  db_wcopy(stream->table_owner, DB_OWNER_NAME_UNITS, reg->owner);
  if (stream->layer)
    db_wcopy(stream->layer_column_name, DB_COLUMN_NAME_UNITS, stream->layer->spatial_column);
  const DB_ArchiveDiffArrays &d = stream->connection->archive_diff;
  std::u16string table;
  SE_WCHAR rowid[DB_COLUMN_NAME_UNITS + 2], name[DB_TABLE_NAME_UNITS + 2];
  int rc = db_quote_table_name(reg->owner, reg->table_name, &table);
  if (rc == SE_SUCCESS)
    rc = db_quote_identifier(reg->rowid_column, rowid, DB_COLUMN_NAME_UNITS + 2);
  if (rc == SE_SUCCESS) rc = db_quote_identifier(reg->table_name, name, DB_TABLE_NAME_UNITS + 2);
  if (rc != SE_SUCCESS) return rc;
  // The select list is the query builder's, with every item the fetch
  // defines behind the host's; its items name the table as the builder's
  // FROM clause does: an ST_GEOMETRY layer's through its name as alias,
  // any other by its qualified name.
  std::u16string select;
  const SE_QueryInfo *qi = stream->query_info;
  if (qi && qi->num_columns > 0) {
    SE_WCHAR *list = nullptr;
    if ((rc = db_stream_make_select_list(stream, &list)) != SE_SUCCESS) return rc;
    select = list;
    free(list);
  } else {
    select = db_wformat("SELECT %U.* ", name);
  }
  const bool aliased = stream->layer && (stream->layer->eflags & DB_STORAGE_ST_GEOMETRY);
  // The log file, keyset and row-lock restrictions of the stream's query.
  std::u16string from_items, restrictions;
  if ((rc = db_stream_make_restrictions(stream, &from_items, &restrictions)) != SE_SUCCESS)
    return rc;
  const SE_WCHAR *o = stream->connection->schema_owner;
  std::u16string branch[3];
  const char *placeholders[] = {":insert_oids", ":update_oids", ":delete_oids"};
  for (int i = 0; i < 3; i++)
    branch[i] =
        db_wformat("SELECT a.ROZ_ARCHIVE_OID as ARCHIVE_ROWID_,%d t1 FROM %U a WHERE a.%U IN (",
                   i + 1, table.c_str(), rowid) +
        S_id_source(d.counts[i], placeholders[i], o);
  std::u16string text =
      u"WITH DifferenceQ AS (" + branch[0] +
      u") AND a.ROZ_FROM_DATE <= :i1 AND a.ROZ_TO_DATE > :i2  UNION ALL " + branch[1] +
      u") AND a.ROZ_FROM_DATE <= :i3 AND a.ROZ_TO_DATE > :i4  UNION ALL " + branch[2] +
      u") AND ((a.ROZ_FROM_DATE <= :i5 AND a.ROZ_TO_DATE > :i6) OR (a.ROZ_FROM_DATE >= :i7 AND "
      u"a.ROZ_TO_DATE <= :i8)))" +
      db_wformat(" %U FROM %U%U%s%U, DifferenceQ i WHERE %U.ROZ_ARCHIVE_OID = i.ARCHIVE_ROWID_ ",
                 select.c_str(), from_items.c_str(), table.c_str(), aliased ? " " : "",
                 aliased ? name : u"", name);
  if (stream->query.envelope_set && stream->layer) {
    std::u16string window;
    if ((rc = S_window_predicate(stream, name, &window)) != SE_SUCCESS) return rc;
    text += window;
  }
  // The host's condition: one operand, checked and in parentheses.
  if (stream->query.where && stream->query.where[0]) {
    std::u16string condition;
    if (int rc = db_condition_sql(stream->query.where, &condition); rc != SE_SUCCESS)
      return db_host_text_status(rc, SE_INVALID_PARAM_VALUE);
    text += u" AND " + condition;
  }
  text += restrictions + u" ORDER BY i.t1";
  if (!(*sql_out = SES_wstrdup(text.c_str()))) return SE_OUT_OF_MEMORY;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_archive_difference_set_historical_utc_binds(DB_StreamRecord *stream, DB_SDA_DEF *sda) try {
  if (!stream || !stream->connection || !sda) return SE_INVALID_POINTER;
  DB_ConnectionRecord *conn = stream->connection;
  DB_ArchiveDiffArrays &d = conn->archive_diff;
  const double moments[8] = {d.to_moment,   d.to_moment,   d.to_moment,   d.to_moment,
                             d.from_moment, d.from_moment, d.from_moment, d.to_moment};
  int orc = 0;
  for (int i = 0; i < 8 && orc == 0; i++) {
    db_OleDate_to_dbms_timestamp(moments[i], d.moments[i]);
    char name[8];
    snprintf(name, sizeof name, ":i%d", i + 1);
    orc = db_sda_bind_by_name(sda, name, d.moments[i], DB_TIMESTAMP_BYTES, kTimestampType, nullptr,
                              nullptr);
  }
  const char *placeholders[] = {":insert_oids", ":update_oids", ":delete_oids"};
  for (int i = 0; i < 3 && orc == 0; i++) {
    if (d.counts[i] == 0) continue;
    if (!conn->numtab_tdo) return SE_INVALID_POINTER;
    if (!d.collections[i]) {
      int rc = db_oci_new_object(conn, conn->numtab_tdo, OCI_TYPECODE_VARRAY, &d.collections[i]);
      if (rc != SE_SUCCESS) return rc;
    }
    auto *coll = static_cast<OCIColl *>(d.collections[i]);
    int rc = db_oci_trim_elements(conn, coll);
    if (rc == SE_SUCCESS)
      rc = db_oci_collection_append_int_array(conn, d.object_ids[i], d.counts[i], coll);
    if (rc != SE_SUCCESS) return rc;
    orc = db_sda_bind_object_by_name(sda, placeholders[i], conn->numtab_tdo, &d.collections[i],
                                     SQLT_NTY, nullptr);
  }
  if (orc != 0) {
    ErrorVector e = db_sda_oci_error(sda);
    SES_print_qelerr(db_conn_log(conn), 0,
                     "db_archive_set_historical_utc_binds OCI Bind Error (%d).\n",
                     e.code ? e.code : orc);
    db_stream_err(stream, e);
    db_sda_free(sda);
    return SE_DB_IO_ERROR;
  }
  stream->fetch_counters[0] = 0;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
