// Insert streams: preparing a stream to insert into a registered table
// (its business table, or a state's adds table through the connection's
// edit cache) or into an unregistered table, and inserting one row at a
// time or handing it to the array path. A row's shape goes to the
// geometry subsystem's writer of the layer's storage (feature-table rows
// with an id from the host's feature-id range, SDO_GEOMETRY or ST_GEOMETRY
// values); the new row is locked when the stream's mode locks inserted
// rows, and the connection's auto-commit interval is kept.
// Not here: the INSERT texts (dbinsert_text.cpp), the buffers and array
// execution (dbinsert_array.cpp), the row locks (dbrowlock_io.cpp).
#include <cmath>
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
#include "db_write.h"
#include "db_xml.h"
#include "qel_feature.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "write_internal.h"

namespace {

// The savepoint a row written with its documents undoes them to.
constexpr const char *kRowMark = "QEL_INSERT_ROW";

bool S_feature_table(int32_t kind) {
  return kind == DB_STORAGE_QELBINARY || kind == DB_STORAGE_QELLOB || kind == DB_STORAGE_OGCWKB;
}

bool S_archiving(const SE_Registration *reg, int64_t state_id) {
  return state_id == 0 &&
         (reg->object_flags & (DB_REG_ARCHIVING | DB_REG_MULTIVERSION)) == DB_REG_ARCHIVING;
}

int32_t S_added(const DB_StreamRecord *s) {
  if (!s->anno_cad_columns_added) return 0;
  return s->anno_cad_text_position != -1 ? 2 : 1;
}

// The one-row bind arrays for n columns; 0 or -12.
int S_alloc_row_binds(DB_StreamRecord *s, int32_t n) {
  DB_InsertRecord &ins = s->insert;
  free(ins.values);
  free(ins.indicators);
  free(ins.lengths);
  ins.values = static_cast<void **>(calloc(size_t(n) + 1, sizeof(void *)));
  ins.indicators = static_cast<int16_t *>(calloc(size_t(n) + 1, 2));
  ins.lengths = static_cast<uint16_t *>(calloc(size_t(n) + 1, 2));
  ins.bind_columns = n;
  return ins.values && ins.indicators && ins.lengths ? 0 : SE_OUT_OF_MEMORY;
}

// The state id as a VARNUM in one buffer per array row, bound as ":s1".
int S_set_state_id(DB_StreamRecord *s, DB_SDA_DEF *sda, int64_t state_id) {
  DB_InsertRecord &ins = s->insert;
  int32_t rows = s->stream_settings.array_size > 0 ? s->stream_settings.array_size : 1;
  if (!ins.state_ids) {
    ins.state_ids = static_cast<unsigned char *>(calloc(size_t(rows), 24));
    if (!ins.state_ids) return SE_OUT_OF_MEMORY;
  }
  unsigned char one[24] = {};
  db_int64_to_varnumber(state_id, one);
  for (int32_t i = 0; i < rows; i++) memcpy(ins.state_ids + size_t(i) * 24, one, 24);
  int rc = S_bind_state_id(s, sda);
  if (rc == 0) ins.state_id_bound = 1;
  return rc;
}

// The layer of a layer's table: privileges, storage, auto-lock and the
// shape column among the names.
int S_take_layer(DB_StreamRecord *s, const SE_Registration *reg, int64_t state_id,
                 const SE_WCHAR *table, int16_t n, const SE_WCHAR *const *names, void *cb) {
  const SE_WCHAR *tables[1] = {table};
  int rc = db_construct_layers_cache(s->connection, s, n, names, 1, tables);
  if (rc != 0) return rc;
  if (!s->layer) {
    s->layer_column_name[0] = 0;
    return 0;
  }
  if (!(s->layer->privilege_mask & 8)) return SE_NO_PERMISSIONS;
  SES_wstrncpy(s->layer_column_name, s->layer->spatial_column, DB_COLUMN_NAME_UNITS - 1);
  int32_t kind = 0;
  if ((rc = db_layer_get_storage_type(s->connection, s, s->layer->layer_id, &kind)) != 0) return rc;
  s->storage_kind = kind;
  db_set_auto_lock_func(cb);
  db_stgeom_set_auto_lock_func(cb);
  s->insert.no_auto_lock =
      state_id != 0 || (reg->object_flags & DB_REG_ROW_LOCKS) || (s->layer->eflags & 0x120000);
  if (kind == DB_STORAGE_SDO_GEOMETRY) {
    s->insert.sdo_flag = 1;
    return db_sqltype_set_annocad_info(s, names, n);
  }
  if (kind == DB_STORAGE_ST_GEOMETRY) db_stgeom_set_insert_info(s, names, n);
  return 0;
}

int32_t S_bind_count(DB_StreamRecord *s, const SE_Registration *reg, int16_t n, int64_t state_id) {
  int32_t count = n;
  if (s->insert.sdo_flag)
    count += S_added(s) + 1;
  else if (s->storage_kind == DB_STORAGE_ST_GEOMETRY)
    count += 14;
  if (S_archiving(reg, state_id)) count += 3;
  if (state_id != 0) count += 1;
  if (s->blobtype.lob_count > 0 || s->anno_cad_columns_added) count += 1;
  // A raster written as its constructor's pieces binds its type and
  // content (and for pixel data its band list) where the column had one.
  if (s->update.raster_value_form == 3 || s->update.raster_value_form == 4)
    count += s->update.raster_value_form - 2;
  return count + s->insert.lob_count;
}

// The position of the registered row-id column among the stream's
// columns; -1 for none.
int32_t S_rowid_position(DB_StreamRecord *s) {
  const SE_WCHAR *name = s->row_lock.registration.rowid_column;
  for (int32_t i = 0; name[0] && i < s->column_count; i++)
    if (db_compare_names(s->connection, s->column_defs[i].name, name) == 0) return i;
  return -1;
}

// Binds the row's LOB columns (":a<bind number>") to the host's values.
int S_bind_lobs(DB_StreamRecord *s, DB_SDA_DEF *sda, const int16_t *ind) {
  DB_InsertRecord &ins = s->insert;
  for (int32_t k = 0; k < ins.lob_count; k++) {
    int32_t i = ins.lob_positions[k];
    if (i >= s->column_count || i == s->anno_cad_shape_position) continue;
    ins.indicators[i] = ind[i] == 2 ? 0 : -1;
    char name[16];
    snprintf(name, sizeof name, ":a%d", ins.lob_bind_numbers[k]);
    int rc = S_bind_lob(s, sda, name, i);
    if (rc != 0) return rc;
  }
  return 0;
}

// The shape of one row before the execute: a feature-table shape gets its
// new id; SDO and ST_GEOMETRY values are bound.
int S_shape_before(DB_StreamRecord *s, const int16_t *ind, void *const *values, int32_t *fid) {
  int32_t pos = s->shape_position;
  if (pos < 0 || pos >= s->column_count || ind[pos] == 1 || !s->layer) return 0;
  auto *host = static_cast<COMPRESSED_FEATURE *>(values[pos]);
  auto *slot = static_cast<COMPRESSED_FEATURE *>(s->insert.values[pos]);
  int rc = 0;
  if (S_feature_table(s->storage_kind)) {
    int32_t id = db_layer_get_fid_range(s, 1);
    if (id == SE_DB_IO_ERROR) db_copy_dberrno_to_stream(s->connection, s);
    if (id < 0) return id;
    slot->fid = host->fid = *fid = id;
  } else if (s->storage_kind == DB_STORAGE_SDO_GEOMETRY && ind[pos] == 2) {
    s->feature = slot;
    rc = db_sqltype_buffer_feature(s);
  } else if (s->storage_kind == DB_STORAGE_ST_GEOMETRY) {
    s->feature = slot;
    if (s->noreg_insert_mode) return db_stgeom_set_insert_update_bind2(s);
    if ((rc = db_stgeom_set_attr_bind(s)) == 0) rc = db_stgeom_bind_attributes(s);
    if (rc == 0 && ind[pos] == 2) rc = db_stgeom_bind_points_attribute(s);
  }
  return rc;
}

// The shape rows after the execute.
int S_shape_after(DB_StreamRecord *s, const int16_t *ind, int32_t *fid) {
  int32_t pos = s->shape_position;
  if (pos < 0 || pos >= s->column_count || !s->layer) return 0;
  if (ind[pos] == 1) {
    // A NULL ST_GEOMETRY value staged a row of NULL attributes for this
    // execute: written with the row, it is set NULL now, and must not be
    // written again by the next flush.
    if (s->storage_kind != DB_STORAGE_ST_GEOMETRY || !s->st_state) return 0;
    int rc = s->noreg_insert_mode ? 0 : db_stgeom_execute_insert_update(s);
    db_stgeom_reset_points(s);
    return rc;
  }
  if (S_feature_table(s->storage_kind)) return db_execute_insert_feature(s, fid);
  if (s->storage_kind != DB_STORAGE_ST_GEOMETRY) return 0;
  if (s->noreg_insert_mode) return ind[pos] == 2 ? db_stgeom_execute_feature(s) : 0;
  int rc = db_stgeom_execute_insert_update(s);
  if (ind[pos] == 2) db_stgeom_reset_points(s);
  return rc;
}

// Inserts the row now (the one-row path); *fid the shape's new id.
int S_insert_one(DB_StreamRecord *s, DB_SDA_DEF *sda, const int16_t *ind, void *const *values,
                 int32_t *fid) {
  // Whatever a row that failed before this one left staged (its values,
  // a NULL shape counted for it) is not this row's.
  if (s->storage_kind == DB_STORAGE_ST_GEOMETRY && s->st_state) db_stgeom_reset_points(s);
  // The row's documents first: the row refers to them.
  int rc = 0;
  for (int32_t c = 0; rc == 0 && c < db_xml_column_count(s); c++)
    rc = db_execute_insert_xml(s, ind, values, nullptr, c);
  // A statement the edit cache shares is bound to this stream's buffers
  // again when another open stream bound it since.
  if (rc == 0 && dbwrite::edit_binds_elsewhere(s)) rc = S_bind_insert_table(s);
  if (rc == 0) rc = S_copy_row_data(s, ind, values, 0);
  if (rc == 0) rc = S_shape_before(s, ind, values, fid);
  if (rc == 0) rc = S_bind_lobs(s, sda, ind);
  if (rc == 0 && s->insert.sdo_flag && s->anno_cad_shape_position != -1)
    rc = S_sqltype_bind_anno_columns(s);
  if (rc == 0 && s->insert.state_id_bound) rc = S_bind_state_id(s, sda);
  if (rc == 0 && s->insert.archive_update) rc = S_bind_archive_date(s, sda);
  if (rc != 0) return rc;
  if (db_sda_execute_nrows(sda, 1) != 0) {
    ErrorVector e = db_sda_oci_error(sda);
    if (e.code != 0)
      db_stream_err(s, e);
    else
      db_copy_dberrno_to_stream(s->connection, s);
    free(s->insert.anno_cad);
    s->insert.anno_cad = nullptr;
    if (s->insert.archive_import) {
      // An import goes on past a refused row while the error cache has room.
      int status = SE_DB_IO_ERROR;
      s->insert.archive_object_id = S_archive_object_id(s, values, ind, 1);
      db_archive_cache_error(s, values, &status);
      return status;
    }
    SES_print_qelerr(db_conn_log(s->connection), 0,
                     "DB_execute_insert_table OCI Execute Error (%d).\n", e.code);
    return SE_DB_IO_ERROR;
  }
  free(s->insert.anno_cad);
  s->insert.anno_cad = nullptr;
  return S_shape_after(s, ind, fid);
}

// The edit cache's accounting of its shared statement after a use. The
// statement stays prepared while the stream runs (buffered rows and the
// stream's next rows execute it); the connection's ceiling is weighed when
// the stream lets it go (db_insert_stream_release).
void S_count_edit_use(DB_StreamRecord *s) {
  auto *entry = static_cast<DB_EditCacheEntry *>(s->edit_cache_entry);
  if (s->insert.edit_mode == 0 || !entry) return;
  DB_ConnectionCursor *cur =
      s->insert.edit_mode == 1 ? &entry->adds_insert : &entry->deletes_insert;
  cur->prepared = 1;
  cur->hits++;
}

// The row id an auto-log of row ids records: the value of the log's
// column (a column log) or of the registered row-id column, 0 when the
// stream writes no such column. A log of the table's row ids needs it:
// -186 (after the row was written) rather than an id 0 in the log.
// A row whose row id is NULL has none to log: *given is cleared.
int S_autolog_rowid(DB_StreamRecord *s, const int16_t *ind, void *const *values, int32_t *rowid,
                    bool *given) {
  *rowid = 0;
  *given = true;
  const SE_WCHAR *name = S_autolog_column(s);
  for (int32_t i = 0; name[0] && i < s->column_count; i++) {
    if (db_compare_names(s->connection, s->column_defs[i].name, name) != 0) continue;
    *given = S_host_rowid(s->column_defs[i], ind[i], values[i], rowid);
    return 0;
  }
  const int32_t flags = s->insert.autolog_flags;
  return (flags & SE_LOG_ROWID_LOG) && !(flags & SE_LOG_LAYER_LOG) ? SE_NO_ROWID_COLUMN : 0;
}

// The row id for the row locks (-186 without a row-id column); a row whose
// row id is NULL has no row to lock.
int S_lock_row(DB_StreamRecord *s, const int16_t *ind, void *const *values) {
  DB_RowLockRecord &r = s->row_lock;
  if (!(r.mode & DB_ROWLOCK_LOCK_INSERTED) || !r.enabled) return 0;
  DB_InsertRecord &ins = s->insert;
  if (ins.rowid_position == -1) ins.rowid_position = S_rowid_position(s);
  if (ins.rowid_position < 0) return SE_NO_ROWID_COLUMN;
  const int32_t at = ins.rowid_position;
  int32_t id = 0;
  if (!S_host_rowid(s->column_defs[at], ind[at], values[at], &id)) return 0;
  int32_t conflict = 0;
  return DB_row_lock_add(s, 1, &id, -1, nullptr, &conflict);
}

}  // namespace

namespace dbwrite {

int with_reason(DB_StreamRecord *s, int rc) {
  if (rc != 0 && s->extended_error.status == 0) db_copy_dberrno_to_stream(s->connection, s);
  return rc;
}

}  // namespace dbwrite

int S_prepare_statement(DB_StreamRecord *s, DB_SDA_DEF *sda, const SE_WCHAR *sql) {
  int rc = db_stream_prepare_stmt(s, sda, sql);
  if (rc == 0) return 0;
  ErrorVector e = db_sda_oci_error(sda);
  db_sda_free(sda);
  db_sda_init(s->connection, sda);
  return e.code == DB_ORA_NO_TABLE || rc == SE_TABLE_NOEXIST ? SE_TABLE_NOEXIST : rc;
}

namespace {

// A host's floating row id past 32 bits is held at their edge (no number:
// 0), never converted out of range: the server refuses the value itself
// for a 32-bit row-id column.
int32_t S_rowid_of_double(double v) {
  if (std::isnan(v)) return 0;
  return v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : int32_t(v);
}

}  // namespace

bool S_host_rowid(const SE_COLUMN_DEFW &d, int16_t indicator, const void *v, int32_t *id) {
  *id = 0;
  if (indicator == 1 || !v) return false;
  *id = S_read_rowid(d, v);
  return true;
}

int32_t S_read_rowid(const SE_COLUMN_DEFW &d, const void *v) {
  if (!v) return 0;
  switch (d.qel_type) {
    case DB_COLTYPE_INT16:
      return *static_cast<const int16_t *>(v);
    case DB_COLTYPE_INT32:
      return *static_cast<const int32_t *>(v);
    case DB_COLTYPE_FLOAT32:
      return S_rowid_of_double(*static_cast<const float *>(v));
    case DB_COLTYPE_FLOAT64:
      return S_rowid_of_double(*static_cast<const double *>(v));
    case DB_COLTYPE_INT64:
      return int32_t(*static_cast<const int64_t *>(v));  // the low 32 bits
    default:
      return 0;
  }
}

namespace {

// The deletes table's three columns, in their order, given without a
// registration: all integers, known without a describe. Any other table
// given so is described (a LOB among three columns needs its own bind).
bool S_deletes_columns(const SE_Registration *reg, int16_t n, const SE_WCHAR *const *names) {
  static const char *const kColumns[] = {"QEL_DELETES_ROW_ID", "QEL_STATE_ID", "DELETED_AT"};
  if (reg->registration_id != 0 || n != 3) return false;
  for (int i = 0; i < 3; i++)
    if (!names[i] || SES_wa_strcasecmp(names[i], kColumns[i]) != 0) return false;
  return true;
}

// DB_stream_init_insert_table after its checks.
int S_init_insert_table(DB_StreamRecord *s, const SE_WCHAR *table, const SE_Registration *reg,
                        int64_t state_id, int16_t n, const SE_WCHAR *const *names,
                        void *auto_lock) {
  DB_ConnectionRecord *c = s->connection;
  DB_InsertRecord &ins = s->insert;
  SE_WCHAR db[DB_OWNER_NAME_UNITS], owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  db_parse_table_name(c, table, s->info_owner ? s->info_owner : c->user_name, db, owner, name);
  if (state_id == 0) {
    SES_wstrcpy(s->table_owner, owner);
    SES_wstrcpy(s->table_name, name);
  } else {
    SES_wstrncpy(s->table_owner, reg->owner, DB_OWNER_NAME_UNITS - 1);
    db_make_adds_table_name(reg->registration_id, nullptr, s->table_name);
    if (ins.edit_mode == 0) {
      DB_EditCacheEntry *entry = nullptr;
      int rc = db_cache_edit_get_by_id(c, reg->registration_id, &entry);
      if (rc != 0) return rc;
      dbwrite::hold_edit_entry(s, entry);
      ins.edit_mode = 1;
    }
  }
  int rc = 0;
  if (reg->registration_id != 0) {
    if ((s->row_lock.mode & DB_ROWLOCK_LOCK_INSERTED) &&
        (rc = DB_row_lock_init(s, reg, 1, 1, 0, 0)) != 0)
      return rc;
    DB_ArchiveEditRecord *archive = nullptr;
    if (S_archiving(reg, state_id) &&
        (rc = db_cache_archive_edit_get_by_id(c, reg->registration_id, &archive)) != 0)
      return rc;
    if (reg->object_flags & DB_REG_HAS_LAYER) {
      if ((rc = S_take_layer(s, reg, state_id, table, n, names, auto_lock)) != 0) return rc;
    } else {
      s->layer = nullptr;
      s->layer_column_name[0] = 0;
    }
  } else if (!ins.sdo_flag) {
    s->layer = nullptr;
    s->layer_column_name[0] = 0;
  }
  s->raster_column[0] = 0;
  if (reg->registration_id != 0 && (reg->object_flags & DB_REG_HAS_RASTER) &&
      (rc = dbwrite::db_write_raster_init(s, table, n, names, true)) != 0)
    return rc;
  DB_SDA_DEF *sda = S_set_edit_cursor(s, n, names);
  if (S_deletes_columns(reg, n, names))
    rc = S_set_deletes_blobtype(&s->blobtype);
  else if (s->anno_cad_columns_added) {
    std::vector<const SE_WCHAR *> extended;
    for (int32_t i = 0; i < s->sqltype.extended_column_count; i++)
      extended.push_back(s->sqltype.extended_columns[i]);
    rc = S_describe_columns(s, owner, name, int16_t(extended.size()), extended.data());
  } else
    rc = S_describe_columns(s, owner, name, n, names);
  if (rc != 0) return rc;
  SE_WCHAR *sql = nullptr;
  if (state_id == 0) {
    rc = S_generate_insert_stmt(s, reg, table, nullptr, n, names, 0, &sql);
  } else {
    SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS];
    db_make_adds_table_name(reg->registration_id, reg->owner, adds);
    rc = S_generate_insert_stmt(s, reg, adds, s->layer ? s->layer->table_name : nullptr, n, names,
                                state_id, &sql);
  }
  if (rc != 0) return rc;
  if (ins.new_statement) {
    sda->nbind_cols = S_bind_count(s, reg, n, state_id);
    rc = S_prepare_statement(s, sda, sql);
  }
  free(sql);
  if (rc != 0) return rc;
  if (state_id != 0 && (rc = S_set_state_id(s, sda, state_id)) != 0) return rc;
  s->column_count = n;
  s->column_defs = nullptr;
  return S_alloc_row_binds(s, n + S_added(s));
}

}  // namespace

extern "C" {

int DB_stream_init_insert_table(DB_StreamRecord *s, const SE_WCHAR *table,
                                const SE_Registration *reg, int64_t state_id, int16_t n,
                                const SE_WCHAR *const *names, void *auto_lock) try {
  if (!s || !s->connection || !table || !reg || (n > 0 && !names)) return SE_INVALID_POINTER;
  DB_stream_clear_xerr(s);
  db_clear_qel_error(s->connection);
  return dbwrite::with_reason(s, S_init_insert_table(s, table, reg, state_id, n, names, auto_lock));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_init_insert_noreg_table(DB_StreamRecord *s, const SE_WCHAR *table, int16_t n,
                                      const SE_WCHAR *const *names) try {
  if (!s || !s->connection || !table || (n > 0 && !names)) return SE_INVALID_POINTER;
  DB_ConnectionRecord *c = s->connection;
  DB_stream_clear_xerr(s);
  SE_WCHAR db[DB_OWNER_NAME_UNITS];
  db_parse_table_name(c, table, s->info_owner ? s->info_owner : c->user_name, db, s->table_owner,
                      s->table_name);
  int32_t mask = 0;
  int rc = db_get_access_info_table(c, s, table, &mask);
  if (rc == SE_DB_IO_ERROR) {
    db_get_access_info_clear(c);
    return rc;
  }
  if (rc == SE_NO_PERMISSIONS || (rc == 0 && !(mask & 8))) return SE_NO_PERMISSIONS;
  if (rc != 0) return rc;
  if (!s->layer) s->layer_column_name[0] = 0;
  rc = S_describe_noreg_columns(s, n, names);
  SE_WCHAR *sql = nullptr;
  if (rc == 0) rc = S_generate_noreg_insert_stmt(s, table, n, names, &sql);
  if (rc != 0) return rc;
  s->main_sda.nbind_cols = n + (s->st_shape_position >= 0 ? 1 : 0) + s->insert.lob_count;
  rc = S_prepare_statement(s, &s->main_sda, sql);
  free(sql);
  if (rc != 0) return rc;
  s->column_count = n;
  s->column_defs = nullptr;
  return S_alloc_row_binds(s, n);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_execute_insert_table(DB_StreamRecord *s, const int16_t *ind, void *const *values,
                                   int32_t buffer_flag, int32_t auto_log_fd) try {
  if (!s || !s->connection || !ind || !values) return SE_INVALID_POINTER;
  DB_InsertRecord &ins = s->insert;
  if (!ins.setup_done || !s->column_defs) return SE_INVALID_POINTER;
  DB_stream_clear_xerr(s);
  DB_SDA_DEF *sda = S_edit_sda(s);
  DB_RowLockRecord &r = s->row_lock;
  int rc = 0;
  if (auto_log_fd > 0 && !s->autolog_on && (rc = DB_stream_set_auto_log(s, auto_log_fd)) != 0)
    return rc;
  if ((r.mode & DB_ROWLOCK_LOCK_INSERTED) && !r.initialised &&
      (rc = DB_row_lock_init(s, nullptr, 1, 1, 0, 0)) != 0)
    return rc;
  int32_t fid = 0;
  if (!ins.one_row && s->raster_column_index < 0) {
    // A stream set up for arrays has no one-row binds: a row wanted at
    // once goes through the arrays and is written with the rows buffered
    // before it, in their order.
    rc = S_buffer_insert_table(s, ind, values, &fid);
    if (rc == 0 && buffer_flag != 1) rc = db_execute_all_buffers(s);
  } else if (db_xml_column_count(s) > 0 || S_feature_table(s->storage_kind)) {
    // The row's documents go in before it, its feature after it: a refused
    // row takes its documents back, a refused feature its row.
    rc = S_undone_on_failure(s, kRowMark, [&] { return S_insert_one(s, sda, ind, values, &fid); });
  } else {
    rc = S_insert_one(s, sda, ind, values, &fid);
  }
  if (rc != 0) return rc;
  S_count_edit_use(s);
  if (!ins.autocommit_off && ins.one_row && db_auto_commit_buffers(s->connection) == 1) {
    if (db_transaction_commit(s->connection) != 0) return SE_DB_IO_ERROR;
    ins.rows_since_commit = 0;
    ins.feature_rows = 0;
  }
  int32_t rowid = 0;
  bool given = true;
  if (s->autolog_on && (rc = S_autolog_rowid(s, ind, values, &rowid, &given)) != 0) return rc;
  if (s->autolog_on && (rc = S_autolog_ids(s, &fid, 1, &rowid, given ? 1 : 0)) != 0) return rc;
  return S_lock_row(s, ind, values);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
