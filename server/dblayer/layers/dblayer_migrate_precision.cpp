// Migration of an ST_GEOMETRY layer of mixed precision (some shapes still
// written with its older basic-precision reference) to high precision: every
// basic-precision value of the table, and of its adds table, is rewritten
// at high precision, then the layer loses its secondary reference and gets
// its spatial index again. Two registration bits keep the state across a
// lost connection, so that a new request resumes where the last stopped.
// Not here: the row conversion (dblayer_st_copies), the driver
// (dblayer_migrate).
//
// Invariants:
//   1. States, as bits A (0x800000) and B (0x1000000): none (neither),
//      rows (both: converting rows), layer (B: the rows are done, the layer
//      definition and the index are next), done (A).
//   2. The conversion lock is held from the first state change to the end
//      and released on every path out; a failure leaves the bits as they
//      were, so the next request resumes.
#include <cstdint>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "layers_internal.h"
#include "layers_migrate.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

constexpr int32_t kBitA = 0x800000;
constexpr int32_t kBitB = 0x1000000;
constexpr int32_t kLoadOnly = 0x100000;
constexpr int32_t kMaskMixedPrecision = 0x8;

// Releases the lock and gives rc.
int S_leave(DB_ConnectionRecord *conn, const SE_WCHAR *table, int rc) {
  if (rc != SE_SUCCESS) db_transaction_rollback(conn);
  int released = db_layer_conversion_lock(conn, table, 0);
  return rc != SE_SUCCESS ? rc : released;
}

// A precision-bit change written and committed.
int S_flag(DB_ConnectionRecord *conn, const SE_WCHAR *table, int32_t first, int32_t second) {
  int rc = db_table_flag_precision_migration_status(conn, table, first, second);
  if (rc == SE_SUCCESS && db_transaction_commit(conn) != 0) rc = SE_DB_IO_ERROR;
  return rc;
}

// The layer without its secondary reference (the cache's, which is
// forgotten at the end), then the spatial index made again when the layer
// has grid sizes and is not loading.
int S_layer_steps(DB_ConnectionRecord *conn, SE_LayerRecord *layer, const SE_WCHAR *keyword,
                  const SE_WCHAR *table, const SE_WCHAR *adds) {
  int rc = SE_SUCCESS;
  if ((layer->layer_mask & kMaskMixedPrecision) && layer->secondary_coordref) {
    layer->layer_mask &= ~kMaskMixedPrecision;
    layer->secondary_coordref = nullptr;
    SES_print_qelerr(
        db_conn_log(conn), 1,
        "in db_layer_migrate_stgeom_precision... done freeing secondary_coordref!!!\n\n");
    if ((rc = S_update_layers_def(conn, layer, layer->spatial_column)) != SE_SUCCESS) return rc;
  }
  return db_layer_create_st_indexes(conn, layer, keyword, table, adds);
}

}  // namespace

int db_layer_create_st_indexes(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                               const SE_WCHAR *keyword, const SE_WCHAR *table,
                               const SE_WCHAR *adds) {
  if ((layer->eflags & kLoadOnly) ||
      (layer->gsize1 == 0.0 && layer->gsize2 == 0.0 && layer->gsize3 == 0.0))
    return SE_SUCCESS;
  // The layer is in load-only mode while it has no index: a build that
  // fails leaves it so, and a roll-forward then leaves the index to the
  // end of load-only mode.
  layer->eflags |= kLoadOnly;
  int rc = S_update_layers_def(conn, layer, layer->spatial_column);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR index[DB_QUALIFIED_NAME_UNITS] = {0}, adds_index[DB_QUALIFIED_NAME_UNITS] = {0};
  db_wcopy(index, DB_QUALIFIED_NAME_UNITS, db_wformat("A%d_IX1", layer->layer_id).c_str());
  SE_WCHAR owned[DB_QUALIFIED_NAME_UNITS] = {0};
  DB_table_make_name(nullptr, layer->owner, index, owned);
  rc = DB_table_drop_index(conn, table, owned);
  if (rc == SE_INDEX_NOEXIST) rc = SE_SUCCESS;
  if (rc == SE_SUCCESS) rc = db_stgeom_create_index_by_schema(conn, table, index, keyword, layer);
  if (rc == SE_SUCCESS && adds && adds[0]) {
    db_make_adds_index_name(index, adds_index);
    rc = db_stgeom_create_index_by_schema(conn, adds, adds_index, keyword, layer);
  }
  if (rc != SE_SUCCESS) return rc;
  layer->eflags &= ~kLoadOnly;
  return S_update_layers_def(conn, layer, layer->spatial_column);
}

int db_layer_migrate_stgeom_precision(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                      const SE_WCHAR *keyword) {
  if (!conn || !layer) return SE_INVALID_POINTER;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {0}, adds[DB_QUALIFIED_NAME_UNITS] = {0};
  DB_table_make_name(nullptr, layer->owner, layer->table_name, table);
  SE_Registration reg{};
  int rc = DBS_registration_get_by_name(conn, table, &reg);
  if (rc != SE_SUCCESS) return rc;
  if (reg.object_flags & DB_REG_MULTIVERSION)
    db_make_adds_table_name(reg.registration_id, layer->owner, adds);
  int32_t auth = 0;
  if ((rc = db_stgeom_get_auth_srid(conn, layer, &auth)) != SE_SUCCESS) return rc;
  if ((rc = db_layer_conversion_lock(conn, table, 1)) != SE_SUCCESS) return rc;
  bool a = reg.object_flags & kBitA, b = reg.object_flags & kBitB;
  if (!a && !b && (rc = S_flag(conn, table, 0, 0)) != SE_SUCCESS) return S_leave(conn, table, rc);
  if (a || !b) {  // not yet in state layer: the rows first
    rc = S_update_mixed_precision_stgeom_to_high(conn, layer, table);
    if (rc == SE_SUCCESS && adds[0])
      rc = S_update_mixed_precision_stgeom_to_high(conn, layer, adds);
    if (rc == SE_SUCCESS) rc = S_flag(conn, table, 1, 0);
    if (rc != SE_SUCCESS) return S_leave(conn, table, rc);
  }
  rc = S_layer_steps(conn, layer, keyword, table, adds);
  if (rc == SE_SUCCESS) rc = S_flag(conn, table, 1, 1);
  if (rc == SE_SUCCESS) {
    db_describe_cache_remove_reg_id(&conn->describe_cache, reg.registration_id);
    db_remove_cached_layer(conn, layer->layer_id);
  }
  return S_leave(conn, table, rc);
}
