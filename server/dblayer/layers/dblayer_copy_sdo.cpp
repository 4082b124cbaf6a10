// The copy of an SDO_GEOMETRY layer's shapes into the ST_GEOMETRY column
// QEL_CONVERSION of the same rows, as a migration to ST_GEOMETRY fills it:
// each stored value is read by the SDO codec into the host's compressed
// shape on a reader stream, and written back as one QEL.ST_GEOMETRY object
// on a writer stream that sees the layer as ST_GEOMETRY, row by row, keyed
// by the registered row-id column; commits every 100 rows.
// Not here: the migration around it (dblayer_migrate_st), the codec and the
// ST object (the geometry subsystem).
//
// Invariants:
//   1. Rows whose SDO value is NULL are not selected: their new column
//      stays NULL.
//   2. Both streams see the caller's layer (a copy for the writer) and the
//      one shape record; neither frees them.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "layers_internal.h"
#include "layers_migrate.h"
#include "qel_feature.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

constexpr int kNoData = 1403;
constexpr int kNeedData = 99;
constexpr int32_t kCommitRows = 100;
constexpr int32_t kTraceRows = 10000;
constexpr int32_t kPointsBuffer = 1 << 16;

// The two streams of one copy and what they share.
struct SdoCopy {
  DB_ConnectionRecord *conn = nullptr;
  SE_LayerRecord st_layer{};  // the layer as the writer sees it
  COMPRESSED_FEATURE shape{};
  DB_StreamRecord *reader = nullptr;
  DB_StreamRecord *writer = nullptr;
  DB_SDA_DEF select{};
  DB_SDA_DEF update{};
  bool select_ready = false, update_ready = false;
  int32_t row_id = 0;

  ~SdoCopy() {
    if (select_ready) db_sda_free(&select);
    if (update_ready) db_sda_free(&update);
    if (writer) {
      db_stgeom_stream_release(writer);
      writer->layer = nullptr;
      writer->feature = nullptr;
      DB_stream_free(writer);
      free(writer);
    }
    db_sqltype_reader_close(reader, &shape);  // empties shape
  }
};

// The statements' texts: the non-NULL values with their row ids, and the
// update of one row's conversion column.
bool S_texts(const SE_LayerRecord *layer, const SE_WCHAR *table, const SE_WCHAR *rowid_column,
             DB_ConnectionRecord *conn, std::u16string *select, std::u16string *update) {
  SE_WCHAR quoted[DB_QUALIFIED_NAME_UNITS * 2];
  std::u16string column, rowid, target;
  if (db_table_quoted_name(conn, table, quoted, DB_QUALIFIED_NAME_UNITS * 2) != SE_SUCCESS ||
      !db_layer_quoted_name(nullptr, layer->spatial_column, &column) ||
      !db_layer_quoted_name(nullptr, rowid_column, &rowid) ||
      !db_layer_quoted_name(nullptr, QEL_CONVERSION_W, &target))
    return false;
  *select = db_wformat("SELECT %U,%U FROM %U WHERE %U IS NOT NULL", column.c_str(), rowid.c_str(),
                       quoted, column.c_str());
  *update = db_wformat("UPDATE %U x SET x.%U = :st1 WHERE x.%U = :qel_row_id", quoted,
                       target.c_str(), rowid.c_str());
  return true;
}

// Opens both streams and prepares both statements.
int S_open(SdoCopy *c, const SE_LayerRecord *layer, const SE_WCHAR *table,
           const SE_WCHAR *rowid_column) {
  std::u16string select, update;
  if (!S_texts(layer, table, rowid_column, c->conn, &select, &update))
    return SE_INVALID_PARAM_VALUE;
  int rc = db_sqltype_reader_open(c->conn, layer, &c->shape, &c->reader);
  if (rc != SE_SUCCESS) return rc;
  DB_StreamSettings settings{};
  settings.array_size = 1;
  settings.points_buffer_size = kPointsBuffer;
  if ((rc = DB_stream_init(&c->writer, c->conn, nullptr, &settings)) != SE_SUCCESS) return rc;
  c->st_layer = *layer;
  c->st_layer.eflags = (layer->eflags & ~DB_STORAGE_SDO_GEOMETRY) | DB_STORAGE_ST_GEOMETRY;
  c->writer->layer = &c->st_layer;
  c->writer->feature = &c->shape;
  if ((rc = db_stgeom_alloc_bind_buffers(c->writer)) != SE_SUCCESS) return rc;
  db_sda_init(c->conn, &c->select);
  c->select.ndfn_cols = 2;
  rc = db_stream_prepare_stmt(c->reader, &c->select, select.c_str());
  if (rc != SE_SUCCESS) return rc;
  c->select_ready = true;
  if ((rc = db_sqltype_define_columns(c->reader, &c->select, 1)) != SE_SUCCESS) return rc;
  if (db_sda_define_by_pos(&c->select, 2, &c->row_id, 4, SQLT_INT, nullptr, nullptr, nullptr) !=
      0) {
    dberr(c->conn, db_sda_oci_error(&c->select));
    return SE_DB_IO_ERROR;
  }
  db_sda_init(c->conn, &c->update);
  c->update.nbind_cols = 2;
  if ((rc = db_sda_prepare_stmt(&c->update, update.c_str())) != SE_SUCCESS) return rc;
  c->update_ready = true;
  if ((rc = db_stgeom_bind_insert_update_cursor(c->writer, &c->update)) != SE_SUCCESS) {
    c->update_ready = false;  // freed by the bind
    return rc;
  }
  if (db_sda_bind_by_name(&c->update, ":qel_row_id", &c->row_id, 4, SQLT_INT, nullptr, nullptr) !=
      0) {
    dberr(c->conn, db_sda_oci_error(&c->update));
    return SE_DB_IO_ERROR;
  }
  return SE_SUCCESS;
}

// The fetched row's shape written into its conversion column.
int S_copy_row(SdoCopy *c) {
  int rc = db_sqltype_get_feature(c->reader, 0);
  if (rc != SE_SUCCESS) {
    c->conn->xerr = c->reader->extended_error;
    return rc;
  }
  if ((rc = db_stgeom_set_insert_update_bind2(c->writer)) != SE_SUCCESS) return rc;
  if (db_sda_execute_stmt(&c->update, 1, DB_EXEC_PLAIN) != SE_SUCCESS) {
    ErrorVector e = db_sda_oci_error(&c->update);
    SES_print_qelerr(db_conn_log(c->conn), 0,
                     "db_layer_copy_sdocad_to_stgeom Error updating st_geometry, Error (%d).\n",
                     e.code);
    dberr(c->conn, e);
    db_stgeom_execute_feature_update(c->writer, &c->update);
    return SE_DB_IO_ERROR;
  }
  return db_stgeom_execute_feature_update(c->writer, &c->update);
}

// Every selected row, committed every 100 rows and at the end.
int S_copy_rows(SdoCopy *c, const SE_WCHAR *table) {
  int rc = db_sda_execute_and_fetch(&c->select, 1);
  int32_t count = 0;
  while (rc == SE_SUCCESS || rc == kNeedData) {
    if ((rc = S_copy_row(c)) != SE_SUCCESS) return rc;
    if (++count % kCommitRows == 0 && db_transaction_commit(c->conn) != 0) return SE_DB_IO_ERROR;
    if (count % kTraceRows == 0)
      SES_print_qelerr(db_conn_log(c->conn), 1, "\tlayer=%U, count = %d\n", table, count);
    rc = db_sda_fetch(&c->select, 1);
  }
  if (rc != kNoData) {
    SES_print_qelerr(db_conn_log(c->conn), 0,
                     "db_layer_copy_sdocad_to_stgeom error fetching sdo_geometry, Error (%d).\n",
                     rc);
    if (rc > 0) dberr(c->conn, db_sda_oci_error(&c->select));
    return rc < 0 ? rc : SE_DB_IO_ERROR;
  }
  return db_transaction_commit(c->conn) == 0 ? SE_SUCCESS : SE_DB_IO_ERROR;
}

}  // namespace

int db_layer_copy_sdocad_to_stgeom(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                   const SE_WCHAR *table, const SE_WCHAR * /*keyword*/) {
  if (!conn || !layer || !table) return SE_INVALID_POINTER;
  // The CAD parts of an SE_ANNO_CAD_DATA column are not merged here.
  if (db_layer_has_annocad_col(conn, layer)) return SE_NOT_SUPPORTED_FOR_OBJECT;
  SE_WCHAR business[DB_QUALIFIED_NAME_UNITS] = {0};
  DB_table_make_name(nullptr, layer->owner, layer->table_name, business);
  SE_Registration reg{};
  int rc = DBS_registration_get_by_name(conn, business, &reg);
  if (rc != SE_SUCCESS) return rc;
  if (!reg.rowid_column[0]) return SE_NO_ROWID_COLUMN;
  SdoCopy c;
  c.conn = conn;
  rc = S_open(&c, layer, table, reg.rowid_column);
  if (rc == SE_SUCCESS) rc = S_copy_rows(&c, table);
  if (rc != SE_SUCCESS) db_transaction_rollback(conn);
  return rc;
}
