// Update streams and the delete of one row: the host sets a stream up for
// the rows of a where clause (DB_stream_init_update_table), for one row of
// a registered or an unregistered table (DB_stream_init_set_row,
// DB_stream_init_set_noreg_row), hands its column definitions over
// (DB_stream_init_update_buffer) and executes it once per set of values,
// for all rows of the where clause or for one row named by its row id; the
// updated ids go to the stream's auto-log and row locks. DB_stream_delete_row
// deletes one row by its id.
// Not here: the statements (dbupdate_text.cpp, dbupdate_exec.cpp), the
// feature family (dbupdate_feature.cpp), deletes by where clause and by ids
// (dbdelete.cpp).
//
// A table that keeps its history in its own rows is updated through the
// archiving subsystem's steps: the current rows are closed at the stream's
// moment and copied, and the update changes the copies. No two versions
// share a raster, a feature or a document (the archiving subsystem gives
// each its own), so a feature or document rewritten in place for the
// current row leaves the closed versions as they were; an update that
// writes features or documents closes its rows first and then writes the
// current copies. A native raster column is updated as the raster id of
// the host's raster value; the row delete deletes the row's raster.
// Updates of XML columns go through dbupdate_xml.cpp, a feature-table
// shape value with them.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "db_access.h"
#include "db_archive.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "db_raster.h"
#include "db_write.h"
#include "db_xml.h"
#include "qel_feature.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "write_internal.h"

namespace {

using dbwrite::U16;

constexpr int32_t kLayerPrivilegeUpdate = 8;
constexpr int32_t kTablePrivilegeUpdate = 4;
// The savepoint an update writing documents undoes its work to.
constexpr const char *kXmlUpdateMark = "QEL_XML_UPDATE";
// The savepoint a row deleted with its documents, features or raster
// undoes its work to.
constexpr const char *kRowDeleteMark = "QEL_ROW_DELETE";
// The savepoint an update of feature-table shapes undoes its work to (the
// rows' values, their features rewritten or made, their grid rows).
constexpr const char *kFeatureUpdateMark = "QEL_SHAPE_EDIT";

// A registered table with a raster column: its updates set up the raster
// column, its row delete deletes the row's raster.
bool S_has_raster(const SE_Registration *reg) {
  return reg && reg->registration_id != 0 && (reg->object_flags & DB_REG_HAS_RASTER);
}

// The raster column among the columns: written as the raster id of the
// host's value, the stream preparing the raster's tile writes.
int S_raster_setup(DB_StreamRecord *s, const SE_WCHAR *table, int16_t n,
                   const SE_WCHAR *const *names) {
  s->raster_column[0] = 0;
  int rc = dbwrite::db_write_raster_init(s, table, n, names, false);
  if (rc == 0 && s->raster_column_index >= 0) rc = db_init_insert_raster(s);
  return rc;
}

// The native raster of the row a row delete removes (0 for none): the row
// id itself when the raster column is the row-id column. GeoRaster and
// ST_Raster values go with the row. 0 or the read's status.
int S_row_raster(DB_StreamRecord *s, const SE_Registration *reg, const dbwrite::U16 &table,
                 int32_t row_id, SE_RasterColumnRecord *column, int32_t *raster) {
  *raster = 0;
  int rc =
      DB_rastercolumn_get_info_by_name(s->connection, s, table.c_str(), nullptr, nullptr, column);
  if (rc != 0) return rc;
  int32_t kind = DB_RASTER_KIND(column->rastercolumn_mask);
  if (kind != DB_RASTER_KIND_LONG_RAW && kind != DB_RASTER_KIND_BLOB) return 0;
  if (SES_wstrcasecmp(column->column_name, reg->rowid_column) == 0) {
    *raster = row_id;
    return 0;
  }
  DB_SDA_DEF sda;
  db_sda_init(s->connection, &sda);
  sda.ndfn_cols = 1;
  SE_WCHAR name[DB_COLUMN_NAME_CAPACITY + 3], rowid[DB_COLUMN_NAME_CAPACITY + 3];
  if (db_quote_identifier(column->column_name, name, DB_COLUMN_NAME_CAPACITY + 3) != 0 ||
      db_quote_identifier(reg->rowid_column, rowid, DB_COLUMN_NAME_CAPACITY + 3) != 0)
    return SE_INVALID_PARAM_VALUE;
  U16 sql = db_wformat("SELECT %U FROM %U WHERE %U = %d", name, table.c_str(), rowid, int(row_id));
  int16_t ind = 0;
  rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 1, raster, 4, SQLT_INT, &ind, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_and_fetch(&sda, 1);
  ErrorVector e = db_sda_oci_error(&sda);
  db_sda_free(&sda);
  if (rc == 0 || rc == DB_ORA_NO_DATA || e.code == DB_ORA_NO_DATA ||
      e.code == DB_ORA_NULL_FETCHED) {
    if (rc != 0 || ind == -1) *raster = 0;
    return 0;
  }
  SES_print_qelerr(db_conn_log(s->connection), 0, "DB_stream_delete_row() OCI Error (%d).\n",
                   e.code);
  db_stream_err(s, e);
  return SE_DB_IO_ERROR;
}

// The archive-update flag of the stream and what the closing steps need.
void S_take_archive(DB_StreamRecord *s, const SE_Registration *reg) {
  DB_InsertRecord &ins = s->insert;
  ins.archive_update = S_keeps_history(reg) ? 1 : 0;
  ins.archive_registration_id = ins.archive_update ? reg->registration_id : 0;
  SES_wstrncpy(ins.archive_rowid_column, ins.archive_update ? reg->rowid_column : u"",
               DB_COLUMN_NAME_UNITS - 1);
}

const SE_WCHAR *S_default_owner(DB_StreamRecord *s) {
  return s->info_owner ? s->info_owner : s->connection->user_name;
}

// Row locks of the stream set up for updates (mode bits 4 and 0x10).
int S_row_locks(DB_StreamRecord *s, const SE_Registration *reg, int32_t buffered, int32_t batch) {
  DB_RowLockRecord &r = s->row_lock;
  if (r.initialised || !(r.mode & (DB_ROWLOCK_LOCK_UPDATED | DB_ROWLOCK_UNLOCK_UPDATED))) return 0;
  const SE_Registration *given = reg && reg->registration_id > 0 ? reg : nullptr;
  if (!given && !r.registration.registration_id) return 0;
  return DB_row_lock_init(s, given, buffered, 2, batch, 0);
}

// The stream's layer of a layer's table: the update privilege, the spatial
// column and the storage's writers.
int S_take_layer(DB_StreamRecord *s, int16_t n, const SE_WCHAR *const *names) {
  if (!s->layer) {
    s->layer_column_name[0] = 0;
    return 0;
  }
  if (!(s->layer->privilege_mask & kLayerPrivilegeUpdate)) return SE_NO_PERMISSIONS;
  SES_wstrncpy(s->layer_column_name, s->layer->spatial_column, DB_COLUMN_NAME_UNITS - 1);
  int32_t kind = 0;
  int rc = db_layer_get_storage_type(s->connection, s, s->layer->layer_id, &kind);
  if (rc != 0) return rc;
  s->storage_kind = kind;
  if (kind != DB_STORAGE_SDO_GEOMETRY) return 0;
  s->insert.sdo_flag = 1;
  if ((rc = db_sqltype_set_annocad_info(s, names, n)) != 0) return rc;
  return db_sqltype_allocate_buffers(s);
}

// The rasters an update of a multiversioned table's raster column may
// make its rows give up: those the rows of its where clause name.
int S_rasters_given_up(DB_StreamRecord *s, SE_Registration *reg, SE_RasterColumnRecord *column,
                       std::vector<int32_t> *rasters) {
  dbwrite::U16 table = dbwrite::U16(s->table_owner) + u"." + dbwrite::U16(s->table_name);
  if (db_registration_get_by_name(s->connection, table.c_str(), reg) != 0) return 0;
  const SE_WCHAR *where = s->where_clause && s->where_clause[0] ? s->where_clause : u"1 = 1";
  return S_versioned_rasters_before(s, *reg, table.c_str(), where, column, rasters);
}

// Keeps the where clause (leading blanks and "where " dropped, " ?"
// markers rewritten to ":i<n>"); the caller's text is freed. -42 for text
// that is not one condition (db_check_condition): every statement of the
// stream splices the clause kept here.
int S_keep_where(DB_StreamRecord *s, SE_WCHAR *where) {
  free(s->where_clause);
  s->where_clause = nullptr;
  const SE_WCHAR *w = where ? db_leftjust_where_clause(where) : nullptr;
  int rc = 0;
  if (w && !db_is_string_empty(w)) {
    SE_WCHAR *rewritten = nullptr;
    rc = db_stream_check_input_binds(s, w, &rewritten);
    // The id-list streams carry the library's own condition (a hinted
    // subquery over the bound list), never the host's.
    if (rc == 0 && !s->update.id_list_flag &&
        (rc = db_host_text_status(db_check_condition(rewritten ? rewritten : w), SE_INVALID_SQL)) !=
            SE_SUCCESS) {
      free(rewritten);
    } else if (rc == 0) {
      s->where_clause = rewritten ? rewritten : SES_wstrdup(w);
    }
    if (rc == 0 && !s->where_clause) rc = SE_OUT_OF_MEMORY;
  }
  free(where);
  return rc;
}

void S_start_statement(DB_StreamRecord *s, int16_t n) {
  s->column_count = n;
  s->column_defs = nullptr;
  s->update.buffers_ready = 0;
  s->update.prepared = 0;
  s->update.executed = 0;
  db_sda_free(S_update_sda(s));
  db_sda_init(s->connection, S_update_sda(s));
  // The row-id lookup and the one-row feature statements name the table,
  // layer and columns of the set-up they were made for.
  DB_UpdateRecord &u = s->update;
  if (u.lookup_prepared) db_sda_free(&u.lookup_sda);
  u.lookup_prepared = 0;
  if (u.row_feature_prepared) db_sda_free(&s->main_sda_next[0]);
  u.row_feature_prepared = 0;
  u.one_feature_prepared = 0;
}

int32_t S_added(const DB_StreamRecord *s) {
  if (!s->anno_cad_columns_added) return 0;
  return s->anno_cad_text_position != -1 ? 2 : 1;
}

// The shape column among the definitions (-1 none).
void S_find_shape(DB_StreamRecord *s) {
  s->shape_position = -1;
  for (int32_t i = 0; i < s->column_count; i++)
    if (s->column_defs[i].qel_type == DB_COLTYPE_SHAPE) s->shape_position = i;
  s->shape_column_index = int16_t(s->shape_position);
}

// The host's row into the value buffers; an ST_GEOMETRY layer's staging
// is left empty (its writer stages the row's value itself).
int S_take_row(DB_StreamRecord *s, const int16_t *ind, void *const *values) {
  S_find_shape(s);
  int rc = S_copy_row_data(s, ind, values, kCopyUpdateRow);
  if (rc == 0 && s->storage_kind == DB_STORAGE_ST_GEOMETRY && s->st_state)
    db_stgeom_reset_points(s);
  return rc;
}

// The document ids of the row's own-storage XML columns, in the order of
// the handle of r (-1 for NULL); none for a row that is not there. A
// failure is recorded on s.
int S_row_doc_ids(DB_StreamRecord *s, DB_TableXmlStream &r, const SE_Registration *reg,
                  int32_t row_id, std::vector<int32_t> *ids) {
  int32_t *read = nullptr;
  int rc = db_xml_fetch_ids(&r.stream, reg, reg->rowid_column, row_id, &read);
  if (rc == SE_DB_IO_ERROR && r.stream.extended_error.dbms_error == DB_ORA_NO_DATA)
    return 0;  // the DELETE finds no row either
  if (rc != 0 && r.stream.extended_error.status != 0) s->extended_error = r.stream.extended_error;
  if (rc == 0 && read) ids->assign(read, read + db_xml_column_count(&r.stream));
  free(read);
  return rc;
}

// Deletes the documents of a deleted row, each from its column's document
// table (its index rows go with it), in the host's transaction.
int S_delete_row_docs(DB_StreamRecord *s, const DB_TableXmlStream &r,
                      const std::vector<int32_t> &ids) {
  for (size_t c = 0; c < ids.size(); c++) {
    if (ids[c] <= 0) continue;
    SE_WCHAR doc[DB_OWNER_NAME_UNITS + DB_TABLE_NAME_UNITS];
    if (db_xml_column_doc_table(&r.stream, int32_t(c), doc) != 0) return SE_INVALID_PARAM_VALUE;
    U16 sql = db_wformat("DELETE FROM %U WHERE %s = %d", doc, "QEL_XML_ID", ids[c]);
    int rc = db_execute_ddlsql(s->connection, sql.c_str(), 1, DB_EXEC_PLAIN);
    if (rc != 0) {
      SES_print_qelerr(db_conn_log(s->connection), 0,
                       "DB_stream_delete_row: Execute  error (%d).\nError when deleting xml docs "
                       "from the %U table.\n",
                       rc, doc);
      db_copy_dberrno_to_stream(s->connection, s);
      return rc;
    }
  }
  return 0;
}

// Auto-log and row locks of one updated row.
int S_after_row(DB_StreamRecord *s, int32_t fid, int32_t rowid) {
  int rc = S_autolog_ids(s, &fid, fid > 0 ? 1 : 0, &rowid, rowid > 0 ? 1 : 0);
  DB_RowLockRecord &r = s->row_lock;
  if (rc != 0 || rowid <= 0 || !r.initialised || !r.enabled) return rc;
  int32_t conflict = 0;
  if (r.mode & DB_ROWLOCK_LOCK_UPDATED)
    return DB_row_lock_add(s, 1, &rowid, -1, nullptr, &conflict);
  if (r.mode & DB_ROWLOCK_UNLOCK_UPDATED)
    return DB_row_lock_remove_by_ids(s, 1, &rowid, -1, nullptr, &conflict);
  return 0;
}

// The row update of a feature-table shape value: in place when the row has
// its feature, else a new one.
int S_update_row_feature(DB_StreamRecord *s, const SE_WCHAR *rowid_column, int32_t by_row_id,
                         int32_t rowid, int32_t *fid) {
  auto *shape = static_cast<COMPRESSED_FEATURE *>(s->insert.values[s->shape_position]);
  if (!by_row_id) {
    // A NULL feature id names no feature (the buffer holds an earlier row's).
    const int32_t last = s->column_count - 1;
    if (s->insert.indicators[last] == -1) return SE_NO_ROW_UPDATED;
    *fid = S_read_rowid(s->column_defs[last], s->insert.values[last]);
    shape->fid = *fid;
    return S_update_row_existing_feature(s, s->layer->spatial_column);
  }
  // A row id that names no row makes no feature.
  int rc = S_get_fid_xmlid_by_rowid(s, rowid_column, &rowid, fid, nullptr);
  if (rc != 0) return rc;
  if (*fid > 0) {
    shape->fid = *fid;
    return S_update_row_existing_feature(s, rowid_column);
  }
  return S_update_row_non_existent_feature(s, rowid_column, fid);
}

// Runs a feature or document update: for a table that keeps its history
// in its own rows after closing the rows it reaches (the where clause's, or
// with rowid_column the current row whose column holds row_id).
int S_family(DB_StreamRecord *s, const SE_WCHAR *rowid_column, int32_t row_id,
             const std::function<int()> &update) {
  if (!s->insert.archive_update) return update();
  return S_update_closed_first(s, rowid_column, row_id, update);
}

// The row id of the current row whose shape is feature fid; -1005 when no
// current row names it, -51 recorded.
int S_row_of_feature(DB_StreamRecord *s, int32_t fid, int32_t *row) {
  U16 sql = db_wformat("SELECT %U FROM %U.%U WHERE %U = %d AND ",
                       db_sql_identifier(s->update.rowid_column).c_str(), s->table_owner,
                       s->table_name, s->layer->spatial_column, int(fid)) +
            S_current_rows_condition();
  *row = 0;
  int rc = db_execute_select_int(s->connection, sql.c_str(), row);
  if (rc != 0) db_copy_dberrno_to_stream(s->connection, s);
  return rc != 0 ? rc : *row > 0 ? 0 : SE_NO_ROW_UPDATED;
}

}  // namespace

int S_undone_on_failure(DB_StreamRecord *s, const char *mark, const std::function<int()> &op,
                        bool user_only) {
  bool ran = false;
  auto run = [&] {
    ran = true;
    return op();
  };
  int rc = user_only ? db_savepoint_or_undo(s->connection, mark, run)
                     : db_undone_on_failure(s->connection, mark, run);
  if (rc != 0 && !ran) db_copy_dberrno_to_stream(s->connection, s);
  return rc;
}

U16 S_id_list_condition(const DB_StreamRecord *s, const U16 &column_sql) {
  return db_wformat(
      "%U IN (select /*+ CARDINALITY (t 1) */ t.column_value from table (CAST (:numtab as "
      "%U.qelnumtab)) t) ",
      column_sql.c_str(), s->connection->schema_owner);
}

int32_t S_where_binds(const DB_StreamRecord *s) {
  return s->query.marker_count + (s->update.id_list_flag ? 1 : 0);
}

int S_bind_where(DB_StreamRecord *s, DB_SDA_DEF *sda) {
  int rc = s->query.marker_count > 0 ? db_stream_set_parameter_values(s, sda) : 0;
  if (rc == 0 && s->update.id_list_flag)
    rc = db_sda_array_bind_multiset(s, sda, s->update.id_count, s->update.id_list);
  return rc;
}

int S_get_fid_xmlid_by_rowid(DB_StreamRecord *s, const SE_WCHAR *rowid_column, const int32_t *rowid,
                             int32_t *fid, int32_t *xml_ids) {
  DB_UpdateRecord &u = s->update;
  DB_SDA_DEF *sda = &u.lookup_sda;
  const bool feature_table = S_feature_table_layer(s);
  const int32_t xml = s->xml_handle ? db_xml_column_count(s) : 0;
  *fid = s->layer && !feature_table ? *rowid : 0;
  for (int32_t c = 0; xml_ids && c < xml; c++) xml_ids[c] = 0;
  if (!feature_table && (!xml_ids || xml == 0)) return 0;
  if (!u.lookup_prepared) {
    db_sda_init(s->connection, sda);
    sda->nbind_cols = 1;
    sda->ndfn_cols = (feature_table ? 1 : 0) + xml;
    U16 sql = u"SELECT ";
    if (feature_table) sql += U16(s->layer->spatial_column) + u" ";
    for (int32_t c = 0; c < xml; c++) {
      if (c > 0 || feature_table) sql += u", ";
      sql += s->column_defs[db_xml_column_position(s, c)].name;
    }
    sql += db_wformat(" FROM %U.%U WHERE %U = :a1", s->table_owner, s->table_name,
                      db_sql_identifier(rowid_column).c_str());
    if (u.current_rows_only || s->insert.archive_update)
      sql += u" AND " + S_current_rows_condition();
    if (db_stream_prepare_stmt(s, sda, sql.c_str()) != 0) {
      db_sda_free(sda);
      return SE_DB_IO_ERROR;
    }
    u.lookup_prepared = 1;
  }
  u.lookup_rowid = *rowid;
  u.lookup_fid = 0;
  u.lookup_indicator = -1;
  std::vector<int32_t> ids(static_cast<size_t>(xml));
  std::vector<int16_t> inds(static_cast<size_t>(xml), -1);
  int rc = db_sda_bind_by_name(sda, ":a1", &u.lookup_rowid, 4, SQLT_INT, nullptr, nullptr);
  ub4 at = 1;
  if (rc == 0 && feature_table)
    rc = db_sda_define_by_pos(sda, at++, &u.lookup_fid, 4, SQLT_INT, &u.lookup_indicator, nullptr,
                              nullptr);
  for (int32_t c = 0; rc == 0 && c < xml; c++)
    rc = db_sda_define_by_pos(sda, at++, &ids[size_t(c)], 4, SQLT_INT, &inds[size_t(c)], nullptr,
                              nullptr);
  if (rc == 0) rc = db_sda_execute_and_fetch(sda, 1);
  if (rc == DB_ORA_NO_DATA) return SE_NO_ROW_UPDATED;
  if (rc == 0 || db_sda_oci_error(sda).code == DB_ORA_NULL_FETCHED) {
    if (feature_table) *fid = u.lookup_indicator != -1 ? u.lookup_fid : 0;
    for (int32_t c = 0; xml_ids && c < xml; c++)
      xml_ids[c] = inds[size_t(c)] != -1 ? ids[size_t(c)] : 0;
    return 0;
  }
  ErrorVector e = db_sda_oci_error(sda);
  SES_print_qelerr(db_conn_log(s->connection), 0, "S_get_fid_xml_by_rowid Error (%d)\n", e.code);
  db_stream_err(s, e);
  db_sda_free(sda);
  u.lookup_prepared = 0;
  return SE_DB_IO_ERROR;
}

int S_init_update_table_of_layer(DB_StreamRecord *s, const SE_Registration *reg,
                                 const SE_WCHAR *table, int16_t n, const SE_WCHAR *const *names,
                                 SE_WCHAR *where, SE_LayerRecord *given) {
  if (!s || !s->connection || !table || n < 1 || !names) {
    free(where);
    return SE_INVALID_POINTER;
  }
  DB_StreamRecord &st = *s;
  DB_stream_clear_xerr(s);
  int rc = S_row_locks(s, reg, 1, 0);
  SE_WCHAR db[DB_OWNER_NAME_UNITS];
  db_parse_table_name(st.connection, table, S_default_owner(s), db, st.table_owner, st.table_name);
  const SE_WCHAR *tables[1] = {table};
  if (rc == 0) rc = db_construct_layers_cache(st.connection, s, n, names, 1, tables);
  if (rc == 0 && given) st.layer = given;
  // A layer's table whose shape column is not among the columns still
  // updates through its layer: a where clause may name feature columns.
  if (rc == 0 && !st.layer && reg && (reg->object_flags & DB_REG_HAS_LAYER)) {
    SE_LayerRecord *layer = nullptr;
    rc = DB_layer_get_info_by_table_name(st.connection, s, table, nullptr, st.table_owner, &layer);
    st.layer = rc == 0 ? layer : nullptr;
  }
  // The raster column is known before the describe marks it.
  st.raster_column[0] = 0;
  if (rc == 0 && S_has_raster(reg)) rc = S_raster_setup(s, table, n, names);
  if (rc == 0) rc = S_describe_columns(s, st.table_owner, st.table_name, n, names);
  if (rc == 0) rc = S_take_layer(s, n, names);
  S_take_archive(s, reg);
  if (rc != 0) {
    free(where);
    return rc;
  }
  SES_wstrncpy(st.update.rowid_column, reg ? reg->rowid_column : u"", DB_COLUMN_NAME_UNITS - 1);
  st.update.set_row = 0;
  S_start_statement(s, n);
  return S_keep_where(s, where);
}

extern "C" {

int DB_stream_init_update_table(DB_StreamRecord *s, const SE_Registration *reg,
                                const SE_WCHAR *table, int16_t n, const SE_WCHAR *const *names,
                                SE_WCHAR *where) try {
  return S_init_update_table_of_layer(s, reg, table, n, names, where, nullptr);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_init_update_buffer(DB_StreamRecord *s, int16_t n, SE_COLUMN_DEFW *defs) try {
  if (!s || !s->connection || n < 1 || !defs) return SE_INVALID_POINTER;
  DB_InsertRecord &ins = s->insert;
  std::vector<int32_t> slots(static_cast<size_t>(n));
  int64_t row_size = 0;
  for (int32_t i = 0; i < n; i++) {
    int32_t t = defs[i].qel_type;
    // The SET list names each column as it is written.
    if (defs[i].name[0] && !S_is_column_name(defs[i].name)) return SE_INVALID_PARAM_VALUE;
    slots[size_t(i)] = S_slot(defs[i], false);
    if (slots[size_t(i)] == SE_INVALID_PARAM_VALUE) return SE_INVALID_PARAM_VALUE;  // its size
    if (slots[size_t(i)] < 0) {
      SES_print_qelerr(db_conn_log(s->connection), 0,
                       "DB_init_update_buffer::Invalid column data type (%d)\n", t);
      return SE_INVALID_STORAGE_TYPE;
    }
    row_size += (slots[size_t(i)] + 7) & ~7;
  }
  int32_t added = S_added(s);
  int32_t text_bytes = s->anno_cad_text_position != -1 && added ? 512 : 0;
  // A row past what the 32-bit row block holds.
  if (row_size + text_bytes > INT32_MAX - 8) return SE_INVALID_PARAM_VALUE;
  free(ins.values);
  free(ins.indicators);
  free(ins.lengths);
  free(ins.row_block);
  int32_t entries = n + added + 1;
  ins.values = static_cast<void **>(calloc(size_t(entries), sizeof(void *)));
  ins.indicators = static_cast<int16_t *>(calloc(size_t(entries), 2));
  ins.lengths = static_cast<uint16_t *>(calloc(size_t(entries), 2));
  ins.row_block = static_cast<char *>(calloc(1, size_t(row_size + text_bytes) + 8));
  if (!ins.values || !ins.indicators || !ins.lengths || !ins.row_block) return SE_OUT_OF_MEMORY;
  ins.bind_columns = n + added;
  int32_t at = 0;
  for (int32_t i = 0; i < n; i++) {
    ins.values[i] = ins.row_block + at;
    at += (slots[size_t(i)] + 7) & ~7;
  }
  if (text_bytes) ins.values[s->anno_cad_text_position] = ins.row_block + at;
  s->column_count = n;
  s->column_defs = defs;
  int rc = S_xmltype_alloc_columns(s);
  if (rc != 0) return rc;
  s->update.buffers_ready = 1;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_init_set_row(DB_StreamRecord *s, const SE_Registration *reg, int32_t row_id,
                           int16_t n, const SE_WCHAR *const *names) try {
  if (!s || !s->connection || !reg || n < 1 || !names) return SE_INVALID_POINTER;
  DB_ConnectionRecord *c = s->connection;
  DB_stream_clear_xerr(s);
  SE_WCHAR user[DB_OWNER_NAME_UNITS] = {};
  DB_instance_get_current_user(c, user);
  U16 full = S_registration_table(*reg);
  int rc = 0;
  s->raster_column[0] = 0;
  if (S_has_raster(reg) && (rc = S_raster_setup(s, full.c_str(), n, names)) != 0) return rc;
  s->layer = nullptr;
  s->layer_column_name[0] = 0;
  if (reg->object_flags & DB_REG_HAS_LAYER) {
    SE_LayerRecord *layer = nullptr;
    rc = db_layer_get_info_by_stored_name(c, s, reg->owner[0] ? reg->owner : user, reg->table_name,
                                          nullptr, &layer);
    if (rc != 0) return rc;
    s->layer = layer;
    SES_wstrcpy(s->table_owner, layer->owner);
    SES_wstrcpy(s->table_name, layer->table_name);
    if ((rc = S_take_layer(s, n, names)) != 0) return rc;
  } else {
    SES_wstrncpy(s->table_owner, reg->owner, DB_OWNER_NAME_UNITS - 1);
    SES_wstrncpy(s->table_name, reg->table_name, DB_TABLE_NAME_UNITS - 1);
  }
  if (!reg->rowid_column[0]) return SE_NO_ROWID_COLUMN;
  S_take_archive(s, reg);
  SES_wstrncpy(s->update.rowid_column, reg->rowid_column, DB_COLUMN_NAME_UNITS - 1);
  if ((rc = S_row_locks(s, reg, 0, 150)) != 0) return rc;
  if ((rc = S_describe_columns(s, s->table_owner, s->table_name, n, names)) != 0) return rc;
  // The row-id column is qualified by the bare table name, which also
  // stands for the table where the UPDATE gives it that alias (an
  // ST_GEOMETRY layer's): an owner-qualified name would not.
  const U16 rowid = db_sql_identifier(reg->rowid_column);
  U16 where = row_id == -1 ? db_wformat("%U.%U = :a%d", s->table_name, rowid.c_str(), int(n))
                           : db_wformat("%U.%U = %d", s->table_name, rowid.c_str(), int(row_id));
  S_start_statement(s, n);
  // Row id -1: the caller's last column carries the row id; it is written
  // as the row-id column (with its own value), never as the column named.
  s->update.set_row = row_id == -1 ? 2 : 1;
  return S_keep_where(s, SES_wstrdup(where.c_str()));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_init_set_noreg_row(DB_StreamRecord *s, const SE_WCHAR *table, int16_t n,
                                 const SE_WCHAR *const *names) try {
  if (!s || !s->connection || !table || n < 1 || !names) return SE_INVALID_POINTER;
  DB_ConnectionRecord *c = s->connection;
  DB_stream_clear_xerr(s);
  if (!s->noreg_dml_mode) return SE_INVALID_MODE;
  // The table qualifies the key column in the statement as it is.
  if (!db_is_sql_name(table, db_wlen(table), 3)) return SE_INVALID_PARAM_VALUE;
  SE_WCHAR user[DB_OWNER_NAME_UNITS] = {}, db[DB_OWNER_NAME_UNITS];
  DB_instance_get_current_user(c, user);
  db_parse_table_name(c, table, user, db, s->table_owner, s->table_name);
  int32_t mask = 0;
  int rc = db_get_access_info_table(c, s, table, &mask);
  if (rc == SE_DB_IO_ERROR) {
    db_get_access_info_clear(c);
    return rc;
  }
  if (rc == SE_NO_PERMISSIONS || (rc == 0 && !(mask & kTablePrivilegeUpdate)))
    return SE_NO_PERMISSIONS;
  if (rc != 0) return rc;
  s->layer = nullptr;
  s->layer_column_name[0] = 0;
  // The columns written, as their select describes them (the last name is
  // the row id's).
  if ((rc = S_describe_noreg_columns(s, int16_t(n - 1), names)) != 0) return rc;
  S_take_archive(s, nullptr);
  SES_wstrncpy(s->update.rowid_column, s->noreg_dml_table, DB_COLUMN_NAME_UNITS - 1);
  U16 where = db_wformat("%U.%U = :a%d", table, s->noreg_dml_table, int(n));
  S_start_statement(s, n);
  s->update.set_row = 2;  // the last column is the row id
  return S_keep_where(s, SES_wstrdup(where.c_str()));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_execute_update_table(DB_StreamRecord *s, const int16_t *ind, void *const *values,
                                   int32_t log_fd) try {
  if (!s || !s->connection || !ind || !values) return SE_INVALID_POINTER;
  if (!s->update.buffers_ready || !s->column_defs) return SE_INVALID_POINTER;
  DB_stream_clear_xerr(s);
  int rc = 0;
  if (log_fd > 0 && !s->autolog_on && (rc = DB_stream_set_auto_log(s, log_fd)) != 0) return rc;
  if ((rc = S_take_row(s, ind, values)) != 0) return rc;
  bool shape_value = s->shape_position >= 0 && ind[s->shape_position] != 1 && s->layer;
  if (S_updates_xml(s)) {
    rc = S_undone_on_failure(s, kXmlUpdateMark, [&] {
      return S_family(s, nullptr, 0,
                      [&] { return S_update_xml_rows(s, ind, values, nullptr, nullptr); });
    });
    s->update.executed = 1;
    return rc;
  }
  // A table that keeps its history in its own rows updates its SDO_GEOMETRY
  // or ST_GEOMETRY shapes in the one statement that changes the copies.
  if (!shape_value || (s->insert.archive_update && !S_feature_table_layer(s))) {
    SE_Registration reg{};
    SE_RasterColumnRecord column{};
    std::vector<int32_t> rasters;
    if (s->raster_column_index >= 0 && (rc = S_rasters_given_up(s, &reg, &column, &rasters)) != 0)
      return rc;
    rc = S_update_business_table(s);
    s->update.executed = 1;
    if (rc == 0) rc = S_delete_given_up_rasters(s, reg, column, rasters);
    return rc;
  }
  // A refused step (a feature row, its grid rows) takes back what this
  // update wrote, and nothing of the caller's.
  rc = S_undone_on_failure(s, kFeatureUpdateMark, [&] {
    return S_family(s, nullptr, 0, [&] {
      int first = S_update_existing_features_xml(s, ind, 1);
      if (first != 0 && first != SE_NO_ROW_UPDATED) return first;
      int last = S_update_non_existent_features(s);
      if (last != 0 && last != SE_NO_ROW_UPDATED) return last;
      return first == SE_NO_ROW_UPDATED && last == SE_NO_ROW_UPDATED ? int(SE_NO_ROW_UPDATED) : 0;
    });
  });
  if (rc == 0 || rc == SE_NO_ROW_UPDATED) s->update.executed = 1;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_execute_update_row(DB_StreamRecord *s, const int16_t *ind, void *const *values,
                                 int32_t by_row_id, SE_WCHAR *rowid_column, int32_t log_fd) try {
  if (!s || !s->connection || !ind || !values) return SE_INVALID_POINTER;
  if (!s->update.buffers_ready || !s->column_defs || s->column_count < 1) return SE_INVALID_POINTER;
  DB_stream_clear_xerr(s);
  const SE_WCHAR *column = rowid_column && rowid_column[0] ? rowid_column : s->update.rowid_column;
  if (s->noreg_dml_mode && rowid_column && !rowid_column[0]) {
    SES_wstrncpy(rowid_column, s->noreg_dml_table, DB_COLUMN_NAME_UNITS - 1);
    column = rowid_column;
    by_row_id = 1;
  }
  if (!column[0]) return SE_NO_ROWID_COLUMN;
  // The row-id column is a name only. The statements quote it, so the
  // host's plain name is taken as the database reads it (in upper case).
  if (!db_is_sql_name(column, db_wlen(column), 1)) return SE_INVALID_PARAM_VALUE;
  const std::u16string stored = db_sql_part_stored(column, db_wlen(column));
  column = stored.c_str();
  int rc = 0;
  if (log_fd > 0 && !s->autolog_on && (rc = DB_stream_set_auto_log(s, log_fd)) != 0) return rc;
  if ((rc = S_take_row(s, ind, values)) != 0) return rc;
  int32_t last = s->column_count - 1;
  // The last value, the row id (or the feature id): none when it is NULL.
  int32_t given = 0;
  S_host_rowid(s->column_defs[last], ind[last], values[last], &given);
  int32_t rowid = by_row_id ? given : 0;
  int32_t fid = 0;
  bool shape_value = s->layer && s->shape_position >= 0 && ind[s->shape_position] != 1;
  if (S_updates_xml(s)) {
    int32_t row = given;
    rc = S_undone_on_failure(s, kXmlUpdateMark, [&] {
      return S_family(s, column, row,
                      [&] { return S_update_xml_rows(s, ind, values, column, &fid); });
    });
    if (s->layer && !S_feature_table_layer(s)) fid = rowid;
  } else if (shape_value && S_feature_table_layer(s)) {
    // Without the by-row-id flag the last value is the feature id: the
    // row a history-keeping table closes is the current row naming it.
    int32_t row = rowid;
    if (!by_row_id && s->insert.archive_update && (rc = S_row_of_feature(s, given, &row)) != 0)
      return rc;
    rc = S_undone_on_failure(s, kFeatureUpdateMark, [&] {
      return S_family(s, by_row_id ? column : s->update.rowid_column, row,
                      [&] { return S_update_row_feature(s, column, by_row_id, rowid, &fid); });
    });
  } else {
    rc = S_update_business_table_row(s, column);
    if (s->layer && !S_feature_table_layer(s)) fid = rowid;
  }
  if (rc != 0) return rc;
  return S_after_row(s, fid, rowid);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_delete_row(DB_StreamRecord *s, const SE_Registration *reg, int32_t row_id) try {
  if (!s || !s->connection || !reg) return SE_INVALID_POINTER;
  DB_ConnectionRecord *c = s->connection;
  DB_stream_clear_xerr(s);
  U16 full = S_registration_table(*reg);
  SE_LayerRecord *layer = nullptr;
  int rc = 0;
  if (reg->object_flags & DB_REG_HAS_LAYER) {
    SE_WCHAR user[DB_OWNER_NAME_UNITS] = {};
    DB_instance_get_current_user(c, user);
    if ((rc = db_layer_get_info_by_stored_name(c, s, reg->owner[0] ? reg->owner : user,
                                               reg->table_name, nullptr, &layer)) != 0)
      return rc;
  }
  if (!reg->rowid_column[0]) return SE_NO_ROWID_COLUMN;
  SE_WCHAR rowid[DB_COLUMN_NAME_CAPACITY + 3];
  if (db_quote_identifier(reg->rowid_column, rowid, DB_COLUMN_NAME_CAPACITY + 3) != 0)
    return SE_INVALID_PARAM_VALUE;
  U16 cond = db_wformat("%U = %d", rowid, int(row_id));
  // A table that keeps its history in its own rows closes the row's current
  // version at the stream's moment; its feature row and raster stay with it.
  bool history = S_keeps_history(reg);
  SE_RasterColumnRecord raster_column{};
  int32_t raster = 0;
  if (S_has_raster(reg) && !history &&
      (rc = S_row_raster(s, reg, full, row_id, &raster_column, &raster)) != 0)
    return rc;
  std::vector<int32_t> fids;
  if (layer && !history &&
      (rc = S_delete_collect_fids(s, layer, full.c_str(), cond.c_str(), &fids)) != 0)
    return rc;
  // The row's own-storage documents go with it; a closed row keeps them.
  std::vector<int32_t> doc_ids;
  DB_TableXmlStream row_docs(c);
  if (!history && (reg->object_flags & DB_REG_HAS_XML) &&
      (rc = S_row_doc_ids(s, row_docs, reg, row_id, &doc_ids)) != 0)
    return rc;
  // The row goes before its documents, features and raster: a refused one
  // takes the row back.
  auto remove = [&]() -> int {
    U16 sql = history ? db_wformat(
                            "UPDATE %U SET roz_to_date = :roz2 WHERE %U and roz_to_date = "
                            ":max_date",
                            full.c_str(), cond.c_str())
                      : db_wformat("DELETE FROM %U WHERE %U", full.c_str(), cond.c_str());
    DB_SDA_DEF sda;
    db_sda_init(c, &sda);
    sda.nbind_cols = history ? 2 : 0;
    rc = db_sda_prepare_stmt(&sda, sql.c_str());
    if (rc == 0 && history) rc = db_archive_delete_set_date_bind(s, &sda);
    if (rc == 0) rc = db_sda_execute_nrows(&sda, 1);
    int32_t rows = sda.rows_processed;
    if (rc != 0 && history && S_closed_at_moment(db_sda_oci_error(&sda))) {
      // The row's current version began at the stream's moment: it goes.
      db_sda_free(&sda);
      rc = db_archive_delete_by_id(s, reg, row_id);
      return rc == -1 ? SE_ROW_NOEXIST : rc;
    }
    if (rc != 0) {
      ErrorVector e = db_sda_oci_error(&sda);
      SES_print_qelerr(db_conn_log(c), 0, "DB_stream_delete_row() OCI Error (%d).\n", e.code);
      db_stream_err(s, e);
      db_sda_free(&sda);
      return SE_DB_IO_ERROR;
    }
    db_sda_free(&sda);
    if (rows < 1) return SE_ROW_NOEXIST;
    if ((rc = S_delete_row_docs(s, row_docs, doc_ids)) != 0) return rc;
    if (layer && (rc = S_delete_row_features(s, reg, layer, fids)) != 0) return rc;
    if (raster > 0 && (rc = DB_raster_def_delete(c, raster_column.rastercolumn_id, raster, 1)) != 0)
      db_copy_dberrno_to_stream(c, s);
    return rc;
  };
  if (history || (doc_ids.empty() && fids.empty() && raster <= 0)) return remove();
  return S_undone_on_failure(s, kRowDeleteMark, remove);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void db_update_stream_release(DB_StreamRecord *s) try {
  if (!s) return;
  DB_UpdateRecord &u = s->update;
  if (u.lookup_prepared) db_sda_free(&u.lookup_sda);
  dbwrite::forget_delete_statement(s);
  free(u.new_fids);
  free(u.delete_condition);
  memset(&u, 0, sizeof u);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

namespace {

// The stream close releases the update state through its slot.
int S_release_update(DB_StreamRecord *s, void *, int) {
  db_update_stream_release(s);
  return 0;
}
[[maybe_unused]] const int kReleaseFilled =
    db_stream_set_release(DB_STREAM_RELEASE_UPDATE, S_release_update);

}  // namespace
