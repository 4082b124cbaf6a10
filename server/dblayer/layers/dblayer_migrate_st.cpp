// Migration of a feature-table layer (QELBINARY or QELLOB) or of an
// SDO_GEOMETRY layer to an ST_GEOMETRY column of its business table under
// the old column's name:
// the shapes are built in a temporary ST_GEOMETRY column QEL_CONVERSION,
// the catalogue is switched to it, the old column dropped, the temporary
// one renamed into its place and the catalogue switched back; the rollback
// of an attempt stopped before the catalogue named the temporary column
// and the roll-forward of one stopped after; the copy of a feature table's shapes
// into the temporary column; the rename of a multiversion view.
// Not here: the driver (dblayer_migrate), the LONG RAW to BLOB conversion
// the QELBINARY path starts with (dblayer_migrate_lob), the copy of SDO
// shapes (dblayer_copy_sdo).
//
// Invariants:
//   1. While the layer names QEL_CONVERSION as its spatial column,
//      GEOMETRY_COLUMNS keeps the former name: the roll-forward reads it
//      there.
//   2. The catalogue's switch to QEL_CONVERSION is committed on its own,
//      before any DDL (each DDL commits what is open, also when it then
//      fails). QEL_CONVERSION is dropped on failures before that commit;
//      after it the catalogue names it, it soon holds the only copy of the
//      shapes, and no failure path drops it.
//   3. The conversion lock is released on every path out once taken; the
//      migration flag stays set on every failure after it was set.
//   4. The second half (old column out, converted column renamed in, the
//      catalogue back on the old name) decides each step by what the
//      table holds, not by what an earlier statement answered, so that a
//      roll-forward finishes from wherever an attempt stopped.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "kvr_coordref.h"
#include "layers_internal.h"
#include "layers_migrate.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "ses_shape_error_map.h"

namespace {

constexpr int32_t kStColumnFlags = 0x8000 | 4;
constexpr int32_t kLoadOnly = 0x100000;
constexpr int32_t kMaskMixedPrecision = 0x8;

// The tables of one migration: "owner.table" forms as the catalogue and
// the table operations take them.
struct StNames {
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS];
  SE_WCHAR feature[DB_QUALIFIED_NAME_UNITS];
  SE_WCHAR spix[DB_QUALIFIED_NAME_UNITS];
  SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS];  // empty unless multiversioned
};

void S_names(const SE_LayerRecord *layer, const SE_Registration *reg, StNames *n) {
  *n = StNames{};
  DB_table_make_name(nullptr, layer->owner, layer->table_name, n->table);
  DB_table_make_name(nullptr, layer->owner, db_wformat("F%d", layer->layer_id).c_str(), n->feature);
  DB_table_make_name(nullptr, layer->owner, db_wformat("S%d", layer->layer_id).c_str(), n->spix);
  if (reg->object_flags & DB_REG_MULTIVERSION)
    db_make_adds_table_name(reg->registration_id, layer->owner, n->adds);
}

// The names a repair works on; the registration as far as it can be read
// (a repair goes on without it).
void S_repair_names(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, SE_Registration *reg,
                    StNames *n) {
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {0};
  DB_table_make_name(nullptr, layer->owner, layer->table_name, table);
  *reg = SE_Registration{};
  DBS_registration_get_by_name(conn, table, reg);
  S_names(layer, reg, n);
}

// QEL_CONVERSION dropped from the table and the adds table (results not
// used), the open transaction rolled back first when asked.
void S_drop_conversion(DB_ConnectionRecord *conn, const StNames &n, bool rollback) {
  if (rollback) db_transaction_rollback(conn);
  DB_table_drop_column(conn, n.table, QEL_CONVERSION_W);
  if (n.adds[0]) DB_table_drop_column(conn, n.adds, QEL_CONVERSION_W);
}

// Leaves a failed migration: the clean-up asked for, the lock released.
// The extended error stays the failing step's (the clean-up's own results
// are not used).
int S_fail(DB_ConnectionRecord *conn, const StNames &n, int rc, bool rollback, bool drop) {
  DB_ExtendedErrorRecord kept = conn->xerr;
  if (drop)
    S_drop_conversion(conn, n, rollback);
  else if (rollback)
    db_transaction_rollback(conn);
  db_layer_conversion_lock(conn, n.table, 0);
  conn->xerr = kept;
  return rc;
}

bool S_mixed_precision(const SE_LayerRecord *layer) {
  return (layer->layer_mask & kMaskMixedPrecision) && layer->secondary_coordref;
}

// The one column's new name in the catalogue and the layer record.
int S_catalogue_column(DB_ConnectionRecord *conn, SE_LayerRecord *layer, const StNames &n,
                       const SE_WCHAR *from, const SE_WCHAR *to, int32_t flags) {
  int rc = db_layer_registry_rename(conn, n.table, from, to, flags);
  if (rc != SE_SUCCESS) return rc;
  db_wcopy(layer->spatial_column, DB_COLUMN_NAME_UNITS, to);
  return S_update_layers_def(conn, layer, to);
}

// The new column's ST catalogue entry and the spatial index a layer with
// grid sizes gets, on the table and on a multiversioned table's adds
// table, with the layer's keyword settings.
int S_spatial_index(DB_ConnectionRecord *conn, SE_LayerRecord *layer, const StNames &n) {
  if ((layer->eflags & kLoadOnly) ||
      (layer->gsize1 == 0.0 && layer->gsize2 == 0.0 && layer->gsize3 == 0.0))
    return SE_SUCCESS;
  int rc = db_stgeom_add_metadata(conn, layer);
  if (rc != SE_SUCCESS) return rc;
  return db_layer_create_st_indexes(conn, layer, layer->layer_config, n.table, n.adds);
}

// Rename of QEL_CONVERSION into the old name's place: 0, or the
// statement's status (-51 for an Oracle error).
int S_rename_in_place(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *name) {
  int ora = db_table_alter_rename_column(conn, table, QEL_CONVERSION_W, name);
  if (ora == SE_SUCCESS) return SE_SUCCESS;
  return ora > 0 ? SE_DB_IO_ERROR : ora;
}

int S_commit(DB_ConnectionRecord *conn) {
  return db_transaction_commit(conn) == 0 ? SE_SUCCESS : SE_DB_IO_ERROR;
}

// What one table holds of a migration: the temporary column, and a
// column of the layer's old name with its kind.
struct ColumnState {
  bool converting = false;  // QEL_CONVERSION is there
  bool old = false;         // a column of the old name is there
  bool old_st = false;      // ... an ST_GEOMETRY (the converted one, renamed)
  bool old_sdo = false;     // ... an SDO_GEOMETRY (an SDO source's column)
};

constexpr uint16_t kNamedObject = 108;

// The columns of owner.table (bare name) that tell how far a migration
// came; 0 or the describe's status.
int S_column_state(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                   const SE_WCHAR *old_name, ColumnState *st) {
  *st = ColumnState{};
  DB_COLUMN_PARAMS *cols = nullptr;
  int32_t count = 0, is_view = 0, object_id = 0;
  int rc = db_oci_describe_all_columns(conn, owner, table, &cols, &count, &is_view, &object_id);
  if (rc != SE_SUCCESS) return rc;
  for (int32_t i = 0; i < count; i++) {
    if (SES_wstrcmp(cols[i].name, QEL_CONVERSION_W) == 0) st->converting = true;
    if (SES_wstrcmp(cols[i].name, old_name) != 0) continue;
    st->old = true;
    bool object = cols[i].data_type == kNamedObject;
    st->old_st = object && SES_wa_strcasecmp(cols[i].type_name, "ST_GEOMETRY") == 0;
    st->old_sdo = object && SES_wa_strcasecmp(cols[i].type_name, "SDO_GEOMETRY") == 0;
  }
  free(cols);
  return SE_SUCCESS;
}

// The converted column put in the old one's place in one table (table
// "owner.table", bare its table part), decided by what the table holds,
// not by what a statement answers: while QEL_CONVERSION stands, a column
// of the old name is the old storage's and goes (with the metadata and
// domain index of an SDO_GEOMETRY), then QEL_CONVERSION takes the name.
// Without QEL_CONVERSION the rename is done when the column of the old
// name is an ST_GEOMETRY; otherwise the converted shapes are not there
// and -38 is answered, the table left as it is.
int S_settle_table(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *owner,
                   const SE_WCHAR *bare, const SE_WCHAR *old_name) {
  ColumnState st;
  int rc = S_column_state(conn, owner, bare, old_name, &st);
  if (rc != SE_SUCCESS) return rc;
  if (!st.converting) return st.old_st ? SE_SUCCESS : SE_ATTR_NOEXIST;
  if (st.old && (rc = DB_table_drop_column(conn, table, old_name)) != SE_SUCCESS) return rc;
  return S_rename_in_place(conn, table, old_name);
}

// The second half of every migration to ST_GEOMETRY and of its
// roll-forward, once the catalogue has named QEL_CONVERSION (committed):
// the cascade trigger, then in the adds table and the table the old
// column replaced by the converted one, then the catalogue naming the old
// name again (committed). Repeatable from any point it stopped at: each
// table's own columns say what is left to do. The lock is held; a failure
// keeps QEL_CONVERSION (the only copy of the shapes once the old column
// is gone) and releases the lock.
int S_settle(DB_ConnectionRecord *conn, SE_LayerRecord *layer, const SE_Registration *reg,
             const StNames &n, const SE_WCHAR *old_name) {
  // The cascade trigger names the old column: it goes before the column.
  int rc = DB_layer_drop_user_trigger(conn, layer->layer_id);
  if (rc == SE_SUCCESS && n.adds[0])
    rc = S_settle_table(conn, n.adds, layer->owner, db_wformat("A%d", reg->registration_id).c_str(),
                        old_name);
  if (rc == SE_SUCCESS)
    rc = S_settle_table(conn, n.table, layer->owner, layer->table_name, old_name);
  if (rc != SE_SUCCESS) return S_fail(conn, n, rc, false, false);
  if (SES_wstrcmp(layer->spatial_column, QEL_CONVERSION_W) != 0) return SE_SUCCESS;
  rc = S_catalogue_column(conn, layer, n, QEL_CONVERSION_W, old_name, -1);
  if (rc == SE_SUCCESS) rc = S_commit(conn);
  return rc == SE_SUCCESS ? rc : S_fail(conn, n, rc, true, false);
}

// The old storage's objects dropped once the shapes live in the column.
void S_drop_old_storage(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, const StNames &n) {
  DB_table_drop(conn, n.feature);
  DB_table_drop(conn, n.spix);
  DB_layer_drop_user_trigger(conn, layer->layer_id);
}

// The end of a feature-table source's migration and roll-forward, from
// the catalogue naming QEL_CONVERSION: the columns settled, the spatial
// index, the F and S tables dropped, the flag cleared.
int S_finish_feature_source(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                            const SE_Registration *reg, const StNames &n,
                            const SE_WCHAR *old_name) {
  int rc = S_settle(conn, layer, reg, n, old_name);
  if (rc != SE_SUCCESS) return rc;
  if ((rc = S_spatial_index(conn, layer, n)) != SE_SUCCESS)
    return S_fail(conn, n, rc, false, false);
  S_drop_old_storage(conn, layer, n);
  return db_layer_end_migration(conn, n.table, reg, layer->layer_id);
}

// Steps shared by the feature-table sources, from the new column to the
// end; the lock is held and the flag set. who: the migration, as its trace
// line names it.
int S_common_steps(DB_ConnectionRecord *conn, SE_LayerRecord *layer, const SE_WCHAR *keyword,
                   const SE_Registration *reg, const StNames &n, int32_t auth, const char *who) {
  int rc = db_table_add_stgeom_conversion_column(conn, n.table, QEL_CONVERSION_W, keyword);
  if (rc == SE_SUCCESS && n.adds[0])
    rc = db_table_add_stgeom_conversion_column(conn, n.adds, QEL_CONVERSION_W, keyword);
  for (const SE_WCHAR *t : {n.table, n.adds}) {
    if (rc != SE_SUCCESS || !t[0]) continue;
    rc = S_mixed_precision(layer)
             ? S_copy_mixed_precision_lob_to_stgeom(conn, layer, t, auth)
             : db_layer_copy_gtt_blob_to_stgeom(conn, t, n.feature, QEL_CONVERSION_W,
                                                layer->spatial_column, auth);
  }
  if (rc != SE_SUCCESS) return S_fail(conn, n, rc, false, true);
  std::u16string old_name = layer->spatial_column;
  layer->eflags = (layer->eflags & ~DB_STORAGE_QELLOB) | DB_STORAGE_ST_GEOMETRY;
  db_wcopy(layer->layer_config, 32, keyword);
  if (S_mixed_precision(layer)) {
    // The reference is the layer cache's; the cached layer is forgotten at the end.
    layer->layer_mask &= ~kMaskMixedPrecision;
    layer->secondary_coordref = nullptr;
    SES_print_qelerr(db_conn_log(conn), 1, "in %s...done freeing secondary_coordref!!!\n\n", who);
  }
  // The catalogue switch is committed before any DDL: a DDL commits the
  // open transaction before it runs, also when it then fails, so no
  // rollback could take the switch back after one.
  rc = S_catalogue_column(conn, layer, n, old_name.c_str(), QEL_CONVERSION_W, kStColumnFlags);
  if (rc == SE_SUCCESS) rc = S_commit(conn);
  if (rc != SE_SUCCESS) return S_fail(conn, n, rc, true, true);
  return S_finish_feature_source(conn, layer, reg, n, old_name.c_str());
}

// The layer's reference made again with the ST authority given, for an ST
// srid that names no coordinate system: the layer takes the srid found or
// made for it (LAYERS too), and *auth its ST srid.
int S_st_spref_add_csid(DB_ConnectionRecord *conn, SE_LayerRecord *layer, int32_t *auth) {
  KvrCoordRefRecord *cref = nullptr;
  int rc = KvrCoordRefCreate(&cref);
  if (rc != 0) return SES_map_shape_error_to_qel(rc);
  cref->description = static_cast<char *>(calloc(1, KVR_DESCRIPTION_SIZE));
  rc = !cref->description ? SE_OUT_OF_MEMORY
                          : SES_map_shape_error_to_qel(KvrCoordRefDuplicate(layer->coordref, cref));
  cref->srid = 0;
  SE_LayerRecord st = *layer;
  st.eflags |= DB_STORAGE_ST_GEOMETRY;
  int32_t srid = 0;
  if (rc == SE_SUCCESS) rc = db_sp_get_srid(conn, cref, &srid, *auth, &st);
  KvrCoordRefFree(cref);
  if (rc != SE_SUCCESS) return rc;
  layer->coordref->srid = srid;
  if ((rc = db_update_layer_srid(conn, layer->layer_id, srid)) != SE_SUCCESS) return rc;
  return db_stgeom_get_auth_srid(conn, layer, auth);
}

// Steps 1 and 2 of both paths: the registration (with a row-id column)
// and the layer's ST srid, its coordinate system supplied when it names
// none.
int S_start(DB_ConnectionRecord *conn, SE_LayerRecord *layer, SE_Registration *reg, StNames *n,
            int32_t *auth) {
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {0};
  DB_table_make_name(nullptr, layer->owner, layer->table_name, table);
  *reg = SE_Registration{};
  int rc = DBS_registration_get_by_name(conn, table, reg);
  if (rc != SE_SUCCESS) return rc;
  if (!reg->rowid_column[0]) return SE_NO_ROWID_COLUMN;
  S_names(layer, reg, n);
  SE_LayerRecord st = *layer;
  st.eflags = (st.eflags & ~kLayerFeatureKinds) | DB_STORAGE_ST_GEOMETRY;
  rc = db_stgeom_get_auth_srid(conn, &st, auth);
  int32_t cs_id = 0;
  if (rc == SE_SUCCESS) rc = db_stgeom_get_csid_by_geom_srid(conn, *auth, &cs_id);
  if (rc == SE_SUCCESS && cs_id == 0) rc = S_st_spref_add_csid(conn, &st, auth);
  return rc;
}

}  // namespace

int db_layer_former_column(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, SE_WCHAR *out) {
  SE_WCHAR geocol[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_geocol_table_name(conn, geocol);
  SE_WCHAR owner[DB_OWNER_NAME_UNITS], table[DB_TABLE_NAME_UNITS];
  db_wcopy(owner, DB_OWNER_NAME_UNITS, layer->owner);
  db_wcopy(table, DB_TABLE_NAME_UNITS, layer->table_name);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  sda.ndfn_cols = 1;
  int rc = db_sda_prepare_stmt(
      &sda, db_wformat("SELECT f_geometry_column FROM %U WHERE f_table_schema = :owner AND "
                       "f_table_name = :name",
                       geocol)
                .c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  bool failed =
      db_sda_bind_by_name(&sda, ":owner", owner, sizeof owner, SQLT_STR, nullptr, nullptr) != 0 ||
      db_sda_bind_by_name(&sda, ":name", table, sizeof table, SQLT_STR, nullptr, nullptr) != 0 ||
      db_sda_define_by_pos(&sda, 1, out, DB_COLUMN_NAME_UNITS * 2, SQLT_STR, nullptr, nullptr,
                           nullptr) != 0 ||
      db_sda_execute_and_fetch(&sda, 1) != SE_SUCCESS;
  if (failed) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  return failed ? SE_DB_IO_ERROR : SE_SUCCESS;
}

namespace {

// ---- SDO_GEOMETRY sources ----------------------------------------------------
constexpr int32_t kSdoIndexed = 0x20000;      // registration: SDO spatial index
constexpr int32_t kSdoLayerBits = 0x20;       // eflags the ST layer drops
constexpr int32_t kSdoMaskBits = 0x80 | 0x2;  // layer_mask bits the ST layer drops

// The domain index of the layer's column in index (empty when there is
// none); 0 or the lookup's failure.
int S_domain_index(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, const SE_WCHAR *column,
                   SE_WCHAR *index) {
  index[0] = 0;
  int rc = db_make_sqltype_sidx_name(conn, layer->owner, layer->table_name, column, index);
  if (rc == DB_ORA_NO_DATA) index[0] = 0;
  return rc == DB_ORA_NO_DATA ? SE_SUCCESS : rc;
}

// The layer's record made ST_GEOMETRY (flags the SDO storage had dropped).
void S_make_st_layer(SE_LayerRecord *layer, const SE_WCHAR *keyword) {
  layer->eflags =
      (layer->eflags & ~(DB_STORAGE_SDO_GEOMETRY | kSdoLayerBits)) | DB_STORAGE_ST_GEOMETRY;
  layer->layer_mask &= ~kSdoMaskBits;
  db_wcopy(layer->layer_config, 32, keyword);
}

// Grid sizes from the shapes (none for a layer without features), then
// the ST index metadata; the lock is held and the flag set.
int S_finish_sdo(DB_ConnectionRecord *conn, SE_LayerRecord *layer, const SE_Registration *reg,
                 const StNames &n) {
  double g[3] = {0.0, 0.0, 0.0};
  int rc = DB_layer_calculate_grid_sizes(conn, layer, &g[0], &g[1], &g[2]);
  if (rc != SE_SUCCESS && rc != SE_NO_SHAPES) return S_fail(conn, n, rc, false, false);
  layer->gsize1 = g[0], layer->gsize2 = g[1], layer->gsize3 = g[2];
  if ((rc = S_update_layers_def(conn, layer, layer->spatial_column)) != SE_SUCCESS ||
      (rc = S_spatial_index(conn, layer, n)) != SE_SUCCESS)
    return S_fail(conn, n, rc, false, false);
  return db_layer_end_migration(conn, n.table, reg, layer->layer_id);
}

// The SE_ANNO_CAD_DATA column gone from the table with its column
// registry row, and from the adds table.
int S_drop_cad_columns(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, const StNames &n) {
  SE_RegisteredColumnRecord column{};
  db_wcopy(column.owner, DB_OWNER_NAME_UNITS, layer->owner);
  db_wcopy(column.table_name, DB_TABLE_NAME_UNITS, layer->table_name);
  db_wcopy(column.column_name, DB_COLUMN_NAME_UNITS, SDO_SE_ANNO_CAD_DATA_COL_W);
  int rc = DB_table_drop_column(conn, n.table, SDO_SE_ANNO_CAD_DATA_COL_W);
  if (rc == SE_SUCCESS) rc = DB_column_registry_def_delete(conn, &column);
  if (rc == SE_SUCCESS && n.adds[0]) {
    rc = DB_table_drop_column(conn, n.adds, SDO_SE_ANNO_CAD_DATA_COL_W);
    if (rc == SE_ATTR_NOEXIST) rc = SE_SUCCESS;
  }
  return rc;
}

// Steps of the SDO migration from the new column to the end; the lock is
// held and the flag set.
int S_sdo_steps(DB_ConnectionRecord *conn, SE_LayerRecord *layer, const SE_WCHAR *keyword,
                SE_Registration *reg, const StNames &n) {
  bool cad = db_layer_has_annocad_col(conn, layer) != 0;
  int rc = db_table_add_stgeom_conversion_column(conn, n.table, QEL_CONVERSION_W, keyword);
  if (rc == SE_SUCCESS && n.adds[0])
    rc = db_table_add_stgeom_conversion_column(conn, n.adds, QEL_CONVERSION_W, keyword);
  for (const SE_WCHAR *t : {n.table, n.adds})
    if (rc == SE_SUCCESS && t[0]) rc = db_layer_copy_sdocad_to_stgeom(conn, layer, t, keyword);
  if (rc != SE_SUCCESS) return S_fail(conn, n, rc, false, true);
  std::u16string old_name = layer->spatial_column;
  // The registration as it stands now (it carries the migration flag set
  // since reg was read), without the flag of system-made SDO metadata.
  if (reg->object_flags & kSdoIndexed) {
    reg->object_flags &= ~kSdoIndexed;
    rc = db_table_registration_flags(conn, n.table, 0, kSdoIndexed);
  }
  S_make_st_layer(layer, keyword);
  if (rc == SE_SUCCESS)
    rc = S_catalogue_column(conn, layer, n, old_name.c_str(), QEL_CONVERSION_W, kStColumnFlags);
  if (rc == SE_SUCCESS)
    rc = db_sqltype_delete_sdo_geom_metadata(conn, layer->owner, layer->table_name,
                                             old_name.c_str(), conn->dbms_release);
  // Committed before any DDL, as in the feature-table paths.
  if (rc == SE_SUCCESS) rc = S_commit(conn);
  if (rc != SE_SUCCESS) return S_fail(conn, n, rc > 0 ? SE_DB_IO_ERROR : rc, true, true);
  // From here the old column goes: the converted shapes are the only copy
  // (with the CAD data SE_ANNO_CAD_DATA kept, which goes first).
  if (cad && (rc = S_drop_cad_columns(conn, layer, n)) != SE_SUCCESS)
    return S_fail(conn, n, rc, false, false);
  if ((rc = S_settle(conn, layer, reg, n, old_name.c_str())) != SE_SUCCESS) return rc;
  return S_finish_sdo(conn, layer, reg, n);
}

// ":auth_srid" of a copy block (context: the 32-bit srid).
int S_bind_auth_srid(DB_SDA_DEF *sda, void *context) {
  return db_sda_bind_by_name(sda, ":auth_srid", context, 4, SQLT_INT, nullptr, nullptr);
}

// Runs a copy block once with :auth_srid bound: 0; its prepare status; -51
// with the Oracle error recorded when it cannot run; a raised code from
// -20998 to -20001 as code + 20000, any other as -51 with the code as the
// Oracle number, message as the extended error's message and the raised
// text as its second text.
int S_run_copy_block(DB_ConnectionRecord *conn, const std::u16string &block, int32_t auth_srid,
                     const char16_t *message) {
  return db_package_run(conn, block.c_str(), message, S_bind_auth_srid, &auth_srid, 3,
                        DB_EXEC_PLAIN);
}

}  // namespace

int db_layer_copy_gtt_blob_to_stgeom(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                     const SE_WCHAR *feature, const SE_WCHAR *column,
                                     const SE_WCHAR *spatial_column, int32_t auth_srid) {
  std::u16string t, f, c, s, type_owner;
  SE_WCHAR db[32], o[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  db_parse_table_name(conn, table, conn->user_name, db, o, name);
  if (!db_layer_quoted_name(o, name, &t)) return SE_INVALID_PARAM_VALUE;
  db_parse_table_name(conn, feature, conn->user_name, db, o, name);
  if (!db_layer_quoted_name(o, name, &f) || !db_layer_quoted_name(nullptr, column, &c) ||
      !db_layer_quoted_name(nullptr, spatial_column, &s) ||
      !db_layer_quoted_name(nullptr, db_st_type_owner(conn), &type_owner))
    return SE_INVALID_PARAM_VALUE;
  // One block inside the database: the features the table names, each
  // made the ST value of its stored attributes and points BLOB in the rows
  // naming it; rows naming no feature keep NULL.
  std::u16string cursor = db_wformat(
      "SELECT f.fid, f.numofpts, f.entity, f.eminx, f.eminy, f.emaxx, f.emaxy, f.eminz, f.emaxz, "
      "f.min_measure, f.max_measure, f.area, f.len, f.points FROM %U f WHERE f.fid IN (SELECT "
      "DISTINCT %U FROM %U)",
      f.c_str(), s.c_str(), t.c_str());
  std::u16string update = db_wformat(
      "UPDATE %U SET %U = %U.ST_GEOMETRY(r.entity, r.numofpts, r.eminx, r.eminy, r.emaxx, "
      "r.emaxy, r.eminz, r.emaxz, r.min_measure, r.max_measure, r.area, r.len, :auth_srid, "
      "r.points) WHERE %U = r.fid",
      t.c_str(), c.c_str(), type_owner.c_str(), s.c_str());
  return S_run_copy_block(conn, db_layer_copy_block(cursor, update), auth_srid,
                          u"Error executing plsql to copy blob points from gtt to B/A table");
}

int db_layer_copy_sdogeomwkb_to_stgeom(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                       const SE_WCHAR *sdo_column, const SE_WCHAR *column,
                                       int32_t auth_srid) try {
  if (!conn || !table || !sdo_column || !column) return SE_INVALID_POINTER;
  std::u16string t, sdo, c, type_owner;
  SE_WCHAR db[32], o[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  db_parse_table_name(conn, table, conn->user_name, db, o, name);
  if (!db_layer_quoted_name(o, name, &t) || !db_layer_quoted_name(nullptr, sdo_column, &sdo) ||
      !db_layer_quoted_name(nullptr, column, &c) ||
      !db_layer_quoted_name(nullptr, db_st_type_owner(conn), &type_owner))
    return SE_INVALID_PARAM_VALUE;
  // Each row's SDO_GEOMETRY through the database's own WKB and the ST
  // constructor from WKB, by row id; a NULL value stays NULL.
  std::u16string cursor =
      db_wformat("SELECT rowid rid, SDO_GEOMETRY.get_wkb(%U) wkb FROM %U WHERE %U IS NOT NULL",
                 sdo.c_str(), t.c_str(), sdo.c_str());
  std::u16string update =
      db_wformat("UPDATE %U SET %U = %U.st_geomfromwkb(r.wkb, :auth_srid) WHERE rowid = r.rid",
                 t.c_str(), c.c_str(), type_owner.c_str());
  return S_run_copy_block(
      conn, db_layer_copy_block(cursor, update), auth_srid,
      u"Error executing plsql to copy sdo_geom to_wkb to st_geometry from_wkb to B/A table");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_layer_migrate_lraw_to_stgeom(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                    const SE_WCHAR *keyword) {
  SE_Registration reg;
  StNames n;
  int32_t auth = 0;
  int rc = S_start(conn, layer, &reg, &n, &auth);
  if (rc == SE_SUCCESS) rc = db_layer_convert_lraw_points(conn, layer, keyword, n.table, &reg, 0);
  return rc != SE_SUCCESS ? rc
                          : S_common_steps(conn, layer, keyword, &reg, n, auth,
                                           "db_layer_migrate_lraw_to_stgeom");
}

int db_layer_migrate_blob_to_stgeom(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                    const SE_WCHAR *keyword) {
  SE_Registration reg;
  StNames n;
  int32_t auth = 0;
  int rc = S_start(conn, layer, &reg, &n, &auth);
  if (rc != SE_SUCCESS) return rc;
  if ((rc = db_layer_conversion_lock(conn, n.table, 1)) != SE_SUCCESS) return rc;
  if ((rc = db_table_flag_migration_status(conn, n.table, 0)) != SE_SUCCESS)
    return S_fail(conn, n, rc, true, false);
  return S_common_steps(conn, layer, keyword, &reg, n, auth, "db_layer_migrate_blob_to_stgeom");
}

int db_layer_rollback_lraw_to_stgeom_migration(DB_ConnectionRecord *conn, SE_LayerRecord *layer) {
  SE_Registration reg;
  StNames n;
  S_repair_names(conn, layer, &reg, &n);
  S_drop_conversion(conn, n, false);
  std::u16string gtt = db_wformat("gtt_%d", reg.registration_id);
  DB_table_truncate(conn, gtt.c_str());
  DB_table_drop(conn, gtt.c_str());
  db_layer_conversion_lock(conn, n.table, 0);
  if (db_table_flag_migration_status(conn, n.table, 1) == SE_SUCCESS) db_transaction_commit(conn);
  return SE_SUCCESS;
}

int db_layer_rollback_sdo_to_stgeom_migration(DB_ConnectionRecord *conn, SE_LayerRecord *layer) {
  SE_Registration reg;
  StNames n;
  S_repair_names(conn, layer, &reg, &n);
  S_drop_conversion(conn, n, false);
  db_layer_conversion_lock(conn, n.table, 0);
  if (db_table_flag_migration_status(conn, n.table, 1) == SE_SUCCESS) db_transaction_commit(conn);
  return SE_SUCCESS;
}

int db_layer_migrate_sdo_to_stgeom(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                   const SE_WCHAR *keyword) {
  SE_WCHAR index[DB_QUALIFIED_NAME_UNITS] = {0};
  int rc = S_domain_index(conn, layer, layer->spatial_column, index);
  if (rc != SE_SUCCESS) return rc;
  // Annotation-text layers are not migrated; CAD data goes into the ST
  // values with their shapes.
  if (db_layer_has_annotext_col(conn, layer)) return SE_NOT_SUPPORTED_FOR_OBJECT;
  SE_Registration reg;
  StNames n;
  int32_t auth = 0;
  if ((rc = S_start(conn, layer, &reg, &n, &auth)) != SE_SUCCESS) return rc;
  if ((rc = db_layer_conversion_lock(conn, n.table, 1)) != SE_SUCCESS) return rc;
  if ((rc = db_table_flag_migration_status(conn, n.table, 0)) != SE_SUCCESS)
    return S_fail(conn, n, rc, true, false);
  return S_sdo_steps(conn, layer, keyword, &reg, n);
}

int S_layer_rollforward_sdo_to_stgeom_migration(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                                const SE_WCHAR *former, const SE_WCHAR *keyword) {
  if (db_layer_has_annotext_col(conn, layer)) return SE_NOT_SUPPORTED_FOR_OBJECT;
  SE_Registration reg;
  StNames n;
  S_repair_names(conn, layer, &reg, &n);
  SE_WCHAR index[DB_QUALIFIED_NAME_UNITS] = {0};
  int rc = S_domain_index(conn, layer, former, index);
  if (rc != SE_SUCCESS) return rc;
  if ((rc = db_layer_conversion_lock(conn, n.table, 1)) != SE_SUCCESS) return rc;
  if (db_layer_has_annocad_col(conn, layer) &&
      (rc = S_drop_cad_columns(conn, layer, n)) != SE_SUCCESS)
    return S_fail(conn, n, rc, false, false);
  S_make_st_layer(layer, keyword);
  if ((rc = S_settle(conn, layer, &reg, n, former)) != SE_SUCCESS) return rc;
  return S_finish_sdo(conn, layer, &reg, n);
}

int db_layer_rollback_blob_to_stgeom_migration(DB_ConnectionRecord *conn, SE_LayerRecord *layer) {
  SE_Registration reg;
  StNames n;
  S_repair_names(conn, layer, &reg, &n);
  int rc = db_layer_conversion_lock(conn, n.table, 1);
  if (rc != SE_SUCCESS) return rc;
  for (const SE_WCHAR *t : {n.table, n.adds}) {
    if (rc != SE_SUCCESS || !t[0]) continue;
    rc = DB_table_drop_column(conn, t, QEL_CONVERSION_W);
    if (rc == SE_ATTR_NOEXIST) rc = SE_SUCCESS;
  }
  if (rc == SE_SUCCESS) {
    SE_RegisteredColumnRecord col{};
    db_wcopy(col.owner, DB_OWNER_NAME_UNITS, layer->owner);
    db_wcopy(col.table_name, DB_TABLE_NAME_UNITS, layer->table_name);
    db_wcopy(col.column_name, DB_COLUMN_NAME_UNITS, QEL_CONVERSION_W);
    rc = DB_column_registry_def_delete(conn, &col);
  }
  if (rc == SE_SUCCESS) {
    db_describe_cache_remove_reg_id(&conn->describe_cache, reg.registration_id);
    rc = db_table_flag_migration_status(conn, n.table, 1);
    if (rc == SE_ATTR_NOEXIST) rc = SE_SUCCESS;
    if (rc == SE_SUCCESS) db_transaction_commit(conn);
  }
  int released = db_layer_conversion_lock(conn, n.table, 0);
  return rc != SE_SUCCESS ? rc : released;
}

int S_layer_rollforward_blob_to_stgeom_migration(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                                 const SE_WCHAR *keyword) {
  SE_Registration reg;
  StNames n;
  S_repair_names(conn, layer, &reg, &n);
  bool renaming = SES_wstrcmp(layer->spatial_column, QEL_CONVERSION_W) == 0;
  SE_WCHAR former[DB_COLUMN_NAME_UNITS] = {0};
  int rc = renaming ? db_layer_former_column(conn, layer, former) : SE_SUCCESS;
  if (rc != SE_SUCCESS) return rc;
  if (!renaming) db_wcopy(former, DB_COLUMN_NAME_UNITS, layer->spatial_column);
  // The former column still an SDO_GEOMETRY beside the converted one: an
  // SDO source's attempt.
  ColumnState st;
  if (renaming &&
      S_column_state(conn, layer->owner, layer->table_name, former, &st) == SE_SUCCESS &&
      st.converting && st.old_sdo)
    return S_layer_rollforward_sdo_to_stgeom_migration(conn, layer, former, keyword);
  if ((rc = db_layer_conversion_lock(conn, n.table, 1)) != SE_SUCCESS) return rc;
  return S_finish_feature_source(conn, layer, &reg, n, former);
}

int S_rename_imv_view_name(DB_ConnectionRecord *conn, SE_Registration *reg,
                           const SE_WCHAR *new_name) {
  std::u16string from, to;
  if (!db_layer_quoted_name(nullptr, reg->imv_view_name, &from) ||
      !db_layer_quoted_name(nullptr, new_name, &to))
    return SE_INVALID_PARAM_VALUE;
  if (db_execute_ddlsql(conn, db_wformat("RENAME %U TO %U\n", from.c_str(), to.c_str()).c_str(), 1,
                        DB_EXEC_RESET) != SE_SUCCESS)
    return SE_DB_IO_ERROR;
  db_wcopy(reg->imv_view_name, DB_TABLE_NAME_UNITS, new_name);
  return S_update_table_registry(conn, reg, 1);
}
