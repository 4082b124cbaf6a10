// Column definitions of named columns of a table (DB_table_get_column_defs):
// from the host's registered columns without a round trip, else from the
// describe cache, else from the database (db_table_get_column_defs_from_dbms),
// with the registration's row-id, shape, raster and XML columns marked; and
// whether a name is the stream's spatial or raster column.
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_registry.h"
#include "db_xml.h"
#include "kvr_coordref.h"
#include "qel_string.h"
#include "registry_internal.h"
#include "ses_shape_error_map.h"

namespace {

// The registration object flags of a layer table read without a registration.
constexpr int32_t kNoregLayerFlags = 0x6009F;

// True for a table that archives without being multiversioned and has a real registration id. Only
// then does S_from_registered note the position of the global id on the stream.
bool S_keeps_globalid(const SE_Registration *reg) {
  return reg && (reg->object_flags & DB_REG_ARCHIVING) &&
         !(reg->object_flags & DB_REG_MULTIVERSION) && reg->registration_id > 0;
}

// Step 1 of DB_table_get_column_defs. 0; 1 when a name is not registered
// (nothing handed out); -12.
int S_from_registered(DB_StreamRecord *stream, const SE_Registration *reg,
                      const SE_RegisteredColumnRecord *cols, int16_t ncols, int16_t count,
                      const SE_WCHAR *const *names, SE_COLUMN_DEFW **defs,
                      SE_LayerRecord ***layers) {
  *defs = static_cast<SE_COLUMN_DEFW *>(calloc(count + 1, sizeof(SE_COLUMN_DEFW)));
  // One element more than asked for keeps the allocation non-empty when count is 0. The zeroed
  // slots mean that columns without a layer read as null.
  if (layers) *layers = static_cast<SE_LayerRecord **>(calloc(count + 1, sizeof(void *)));
  // Whatever was allocated stays in the outputs on this and the next failure;
  // DB_table_get_column_defs frees it.
  if (!*defs || (layers && !*layers)) return SE_OUT_OF_MEMORY;
  for (int16_t i = 0; i < count; i++) {
    const SE_RegisteredColumnRecord *r = nullptr;
    // Compares without regard to case and stops at the first match. A null name matches nothing
    // and so ends in the return of 1 below.
    for (int16_t k = 0; !r && k < ncols; k++)
      if (names[i] && SES_wstrcasecmp(cols[k].column_name, names[i]) == 0) r = &cols[k];
    if (!r) return 1;
    db_copy_registered_column_def(r, &(*defs)[i]);
    // The position stored is the index in the caller's list of names, not the column's place in
    // the table.
    if ((r->object_flags & DB_REGCOL_GLOBALID) && stream && S_keeps_globalid(reg))
      stream->globalid_position = i;
    if (r->qel_type == DB_COLTYPE_SHAPE && layers && stream) (*layers)[i] = stream->layer;
  }
  return SE_SUCCESS;
}

// Clears the pointers as well as freeing them, so the next source can fill the outputs afresh and
// a failing call hands out no dangling arrays.
void S_free_outputs(SE_COLUMN_DEFW **defs, SE_LayerRecord ***layers) {
  free(*defs);
  *defs = nullptr;
  if (layers) {
    free(*layers);
    *layers = nullptr;
  }
}

int S_from_dbms_logged(DB_ConnectionRecord *conn, DB_StreamRecord *stream, const SE_WCHAR *table,
                       const SE_Registration *reg, int16_t count, const SE_WCHAR *const *names,
                       SE_COLUMN_DEFW **defs, SE_LayerRecord ***layers) {
  int rc = db_table_get_column_defs_from_dbms(conn, stream, table, reg, count, names, defs, layers);
  SES_print_qelerr(db_conn_log(conn), 0, "   Describe SQL (DBMS)(get_column_defs)...\n");
  return rc;
}

// Step 3 of the database route: row-id kinds from the registration.
void S_mark_rowid(const SE_Registration *reg, int16_t count, SE_COLUMN_DEFW *defs) {
  // At most one definition is marked: if the row-id column is listed twice, the first gets the
  // kind and the second DB_ROWID_NONE. Without the row-id flag in the registration, all of them
  // get DB_ROWID_NONE.
  bool found = false;
  for (int16_t i = 0; i < count; i++) {
    bool is_rowid = !found && (reg->object_flags & DB_REG_HAS_ROWID) &&
                    SES_wstrcasecmp(defs[i].name, reg->rowid_column) == 0;
    found = found || is_rowid;
    if (!is_rowid)
      defs[i].row_id_type = DB_ROWID_NONE;
    else
      defs[i].row_id_type =
          (reg->object_flags & DB_REG_ROWID_BY_SYSTEM) ? DB_ROWID_SERVER : DB_ROWID_USER;
  }
}

void S_mark_shape(SE_COLUMN_DEFW *def, SE_LayerRecord **layer_slot, SE_LayerRecord *layer,
                  int32_t type) {
  // The size and digits described belong to the stored column, not to the shape or raster it
  // stands for, so they are zeroed with the change of type. Raster columns pass no layer slot.
  def->qel_type = type;
  def->size = 0;
  def->decimal_digits = 0;
  if (layer_slot) *layer_slot = layer;
}

// Step 5: the stream's own layer for a shape column of an unregistered
// table written through the stream.
int S_fill_noreg_layer(DB_ConnectionRecord *conn, DB_StreamRecord *s, const SE_WCHAR *column) {
  SE_LayerRecord *layer = s->layer;
  // Only a layer with id -1 and room for a coordinate reference is filled in. Any other is left
  // alone, and that counts as success.
  if (!layer || layer->layer_id != -1 || !layer->coordref) return SE_SUCCESS;
  db_wcopy(layer->owner, DB_OWNER_NAME_UNITS, s->table_owner);
  db_wcopy(layer->table_name, DB_TABLE_NAME_UNITS, s->table_name);
  db_wcopy(layer->spatial_column, DB_COLUMN_NAME_UNITS, column);
  layer->eflags |= kNoregLayerFlags;
  // cref refers to the layer's own coordinate reference, so both branches below fill the layer in
  // place. The stream's reference is preferred, and the database is asked only when the stream has
  // none.
  KvrCoordRef cref = layer->coordref;
  if (s->coordref) {
    // The description buffer has to exist before the copy; one already there is reused.
    if (!cref->description)
      cref->description = static_cast<char *>(calloc(1, KVR_DESCRIPTION_SIZE));
    if (!cref->description) return SE_OUT_OF_MEMORY;
    int krc = KvrCoordRefDuplicate(s->coordref, cref);
    if (krc != 0) return SES_map_shape_error_to_qel(krc);
  } else {
    int rc = DB_table_get_coordref(conn, s->table_owner, s->table_name, column, nullptr, cref);
    if (rc != SE_SUCCESS) return rc;
  }
  // Set last, once the coordinate reference is in place. db_is_spatial_column compares names with
  // this field, so from here on it recognises the column.
  db_wcopy(s->layer_column_name, DB_COLUMN_NAME_UNITS, column);
  return SE_SUCCESS;
}

// Step 5, the storage kind and dimension flags.
void S_noreg_storage(DB_ConnectionRecord *conn, DB_StreamRecord *s, const SE_WCHAR *column) {
  SE_LayerRecord *layer = s->layer;
  int32_t flags = 0;
  if (layer->eflags & DB_STORAGE_SDO_GEOMETRY) {
    s->storage_kind = DB_STORAGE_SDO_GEOMETRY;
    // If the lookup fails, the layer keeps its flags. Just the two bits named in the mask are
    // taken over from the answer.
    if (db_table_get_sdo_eflags(conn, s->table_owner, s->table_name, column, &flags) == 0)
      layer->eflags |= flags & (0x10000 | 0x80000);
    return;
  }
  s->storage_kind = DB_STORAGE_ST_GEOMETRY;
  int32_t srid = 0, props = 0;
  if (db_stgeom_get_srid_from_geom_cols(conn, s->table_owner, s->table_name, column, &srid,
                                        &props) != 0)
    return;
  // Values above 1000 are folded onto the small ones: 1003 is treated as 3 and sets 0x10000, 1004
  // as 4 and sets both bits, 1005 as 5 and sets 0x80000 alone. Other values set nothing.
  if (props > 1000) props -= 1000;
  if (props == 3) layer->eflags |= 0x10000;
  if (props == 4) layer->eflags |= 0x10000 | 0x80000;
  if (props == 5) layer->eflags |= 0x80000;
}

int S_mark_noreg_shapes(DB_ConnectionRecord *conn, DB_StreamRecord *s, int16_t count,
                        SE_COLUMN_DEFW *defs, SE_LayerRecord **layers) {
  for (int16_t i = 0; i < count; i++) {
    if (defs[i].qel_type != DB_COLTYPE_SHAPE) continue;
    int rc = S_fill_noreg_layer(conn, s, defs[i].name);
    if (rc != SE_SUCCESS) return rc;
    // S_fill_noreg_layer also succeeds for a layer it did not fill, so the id is tested again
    // before the storage kind is changed.
    if (s->layer && s->layer->layer_id == -1) S_noreg_storage(conn, s, defs[i].name);
    layers[i] = s->layer;
  }
  return SE_SUCCESS;
}

// Steps 3 to 7 of the database route, on described definitions.
int S_mark_columns(DB_ConnectionRecord *conn, DB_StreamRecord *s, const SE_Registration *reg,
                   int16_t count, SE_COLUMN_DEFW *defs, SE_LayerRecord **layers) {
  if (reg) S_mark_rowid(reg, count, defs);
  if (s && reg && (reg->object_flags & DB_REG_HAS_LAYER) && layers) {
    bool sdo = s->layer && (s->layer->eflags & DB_STORAGE_SDO_GEOMETRY);
    for (int16_t i = 0; i < count; i++) {
      // A registered shape column is usually described as the integer stored in the table, but SDO
      // geometry is described as a shape already. Filtering by type first spares the name parsing
      // for the other columns.
      bool candidate =
          defs[i].qel_type == DB_COLTYPE_INT32 || (sdo && defs[i].qel_type == DB_COLTYPE_SHAPE);
      if (candidate && db_is_spatial_column(s, defs[i].name))
        S_mark_shape(&defs[i], &layers[i], s->layer, DB_COLTYPE_SHAPE);
    }
  }
  int rc = SE_SUCCESS;
  // This branch needs no registration and the raster and XML steps need one, so a failure here
  // cannot be overwritten by them.
  if (s && !reg && layers && (s->noreg_insert_mode || s->noreg_dml_mode) &&
      s->shape_column_index >= 0)
    rc = S_mark_noreg_shapes(conn, s, count, defs, layers);
  if (s && reg && (reg->object_flags & DB_REG_HAS_RASTER)) {
    for (int16_t i = 0; i < count; i++)
      if (db_is_raster_column(s, defs[i].name))
        S_mark_shape(&defs[i], nullptr, nullptr, DB_COLTYPE_RASTER);
  }
  if (rc == SE_SUCCESS && reg && (reg->object_flags & DB_REG_HAS_XML))
    rc = db_find_xml_column(conn, reg, count, defs);
  return rc;
}

// "SELECT <names> FROM <table>", every name quoted as an identifier.
int S_select_text(DB_ConnectionRecord *conn, const SE_WCHAR *table, int16_t count,
                  const SE_WCHAR *const *names, std::u16string *sql) {
  // Has its own catch so that running out of memory while building the text is reported as such,
  // not as the general failure of the outer handler.
  try {
    std::u16string part;
    *sql = u"SELECT ";
    for (int16_t i = 0; i < count; i++) {
      int rc = db_sql_name(conn, names[i], &part);
      if (rc != SE_SUCCESS) return rc;
      if (i) *sql += u", ";
      *sql += part;
    }
    int rc = db_sql_name(conn, table, &part);
    if (rc != SE_SUCCESS) return rc;
    *sql += u" FROM " + part;
    return SE_SUCCESS;
  } catch (...) {
    return SE_OUT_OF_MEMORY;
  }
}

// db_is_spatial_column and db_is_raster_column.
int S_is_stream_column(DB_StreamRecord *s, const SE_WCHAR *name, const SE_WCHAR *column,
                       const SE_WCHAR *owner, const SE_WCHAR *table) {
  // Decides by the parsed parts of the name, not its raw text. A name that cannot be parsed is
  // simply not the stream's column.
  if (!s || !name || !s->connection) return 0;
  SE_WCHAR o[DB_OWNER_NAME_UNITS] = {}, t[DB_TABLE_NAME_UNITS] = {}, c[DB_COLUMN_NAME_UNITS] = {};
  if (db_parse_column_name(s->connection, name, s->info_owner, nullptr, o, t, c) != SE_SUCCESS)
    return 0;
  if (SES_wstrcmp(c, column) != 0) return 0;
  // A bare column name matches on the column alone. A qualified one such as GIS.ROADS.SHAPE must
  // also agree in owner and table, which keeps a SHAPE column of another table from matching.
  if (!o[0]) return 1;
  return SES_wstrcmp(o, owner) == 0 && SES_wstrcmp(t, table) == 0;
}

}  // namespace

extern "C" void db_copy_registered_column_def(const SE_RegisteredColumnRecord *r,
                                              SE_COLUMN_DEFW *def) try {
  *def = SE_COLUMN_DEFW{};
  db_wcopy(def->name, DB_COLUMN_NAME_CAPACITY, r->column_name);
  def->qel_type = r->qel_type;
  def->size = r->column_size;
  // The registered digits are wider than the field of the definition, so they are narrowed on
  // purpose.
  def->decimal_digits = static_cast<int16_t>(r->decimal_digits);
  def->nullable = (r->object_flags & DB_REGCOL_NULLABLE) ? 1 : 0;
  bool rowid = (r->object_flags & DB_REGCOL_ROWID) != 0;
  // The server-ids flag counts only together with the row-id flag; alone it still gives
  // DB_ROWID_NONE.
  def->row_id_type = rowid && (r->object_flags & DB_REGCOL_SERVER_IDS) ? DB_ROWID_SERVER
                     : rowid                                           ? DB_ROWID_USER
                                                                       : DB_ROWID_NONE;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_table_get_column_defs(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                                        const SE_WCHAR *table, const SE_Registration *reg,
                                        int16_t count, const SE_WCHAR *const *names,
                                        SE_COLUMN_DEFW **defs, SE_LayerRecord ***layers) try {
  // names may be null when count is 0. The outputs are cleared right after this test, so later
  // failures leave them null or freed.
  if (!conn || !table || !defs || (count > 0 && !names)) return SE_INVALID_POINTER;
  *defs = nullptr;
  if (layers) *layers = nullptr;
  const DB_HostBlock &host = conn->host_block;
  void *registered = nullptr;
  int16_t nregistered = 0;
  int rc = SE_FAILURE;
  // The host's columns are used only if the callback and its context are set and the call returns
  // 0; otherwise the database is asked directly.
  if (host.host_column_defs_cb && host.host_context &&
      host.host_column_defs_cb(host.host_context, table, &registered, &nregistered) == 0) {
    rc = S_from_registered(stream, reg, static_cast<SE_RegisteredColumnRecord *>(registered),
                           nregistered, count, names, defs, layers);
    if (rc == 1) {
      // A name was unknown to the host, so the half-filled arrays are freed before the describe
      // cache fills the same outputs. If the cache fails as well, the database is asked.
      S_free_outputs(defs, layers);
      rc = db_registry_layers_services()->described_columns(stream, table, count, names, defs,
                                                            layers);
      if (rc != SE_SUCCESS)
        rc = S_from_dbms_logged(conn, stream, table, reg, count, names, defs, layers);
    } else if (rc != SE_SUCCESS) {
      S_free_outputs(defs, layers);
    }
  } else {
    rc = S_from_dbms_logged(conn, stream, table, reg, count, names, defs, layers);
  }
  // Released only now because S_from_registered reads it; the definitions are copies, so the
  // caller's result does not depend on it. The test on the pointer also covers a callback that
  // failed after handing something out.
  if (registered && host.host_free_column_defs_cb)
    host.host_free_column_defs_cb(host.host_context, nregistered, registered);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_table_get_column_defs_from_dbms(DB_ConnectionRecord *conn,
                                                  DB_StreamRecord *stream, const SE_WCHAR *table,
                                                  const SE_Registration *reg, int16_t count,
                                                  const SE_WCHAR *const *names,
                                                  SE_COLUMN_DEFW **defs,
                                                  SE_LayerRecord ***layers) try {
  if (!conn || !table || !defs || (count > 0 && !names)) return SE_INVALID_POINTER;
  *defs = nullptr;
  if (layers) *layers = nullptr;
  std::u16string sql;
  int rc = S_select_text(conn, table, count, names, &sql);
  if (rc != SE_SUCCESS) return rc;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = count;
  rc = db_stream_prepare_stmt(stream, &sda, sql.c_str());
  int16_t described = 0;
  int32_t *sizes = nullptr, *types = nullptr;
  if (rc == SE_SUCCESS)
    rc = db_describe_select(conn, stream, &sda, &described, defs, &sizes, &types);
  // Sizes and types are by-products of the describe and are freed whether or not it worked. The
  // null first argument keeps the definitions, which go to the caller.
  db_free_describe_arrays(nullptr, &sizes, &types);
  // From here on the number of columns described governs, not the number asked for, so the layer
  // array matches the definitions.
  if (rc == SE_SUCCESS && layers) {
    *layers = static_cast<SE_LayerRecord **>(calloc(described + 1, sizeof(void *)));
    if (!*layers) rc = SE_OUT_OF_MEMORY;
  }
  if (rc == SE_SUCCESS)
    rc = S_mark_columns(conn, stream, reg, described, *defs, layers ? *layers : nullptr);
  // Definitions and layers are handed out together or not at all, even when the failure came in
  // the marking step.
  if (rc != SE_SUCCESS) S_free_outputs(defs, layers);
  db_sda_free(&sda);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_is_spatial_column(DB_StreamRecord *stream, const SE_WCHAR *name) try {
  // Needed before the call below, since its arguments already read fields of the stream.
  if (!stream) return 0;
  return S_is_stream_column(stream, name, stream->layer_column_name, stream->table_owner,
                            stream->table_name);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_is_raster_column(DB_StreamRecord *stream, const SE_WCHAR *name) try {
  if (!stream) return 0;
  // Compares with the raster's own owner and table on the stream, which are kept apart from those
  // of the spatial table.
  return S_is_stream_column(stream, name, stream->raster_column, stream->raster_owner,
                            stream->raster_table);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
