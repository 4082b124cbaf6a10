// The columns and spatial-type index a layer adds to its user tables: the
// annotation columns (SE_ANNO_CAD_DATA and SE_ANNO_TEXT of an SDO_GEOMETRY
// layer's business table, anno_text of a feature table), and the SDO
// index an SDO_GEOMETRY layer gets back when it leaves load-only mode.
// Not here: the cascade trigger (dblayer_triggers), the feature-table
// kinds' indexes and the mode switches (dblayer_indexes).
//
// Invariants:
//   1. Names reach SQL only as db_quote_identifier gives them.
//   2. An annotation column that exists already is success.
#include <cstdint>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "layers_internal.h"
#include "qel_log.h"
#include "qel_status.h"

namespace {

constexpr int kNoTable = 942;
constexpr int kColumnExists = 1430;

// One column added without statement logging: 0 also when it exists; -37;
// -51.
int S_add_column(DB_ConnectionRecord *conn, const std::u16string &table, const char *definition) {
  int ora = db_execute_ddlsql(conn, db_wformat("ALTER TABLE %U%s", table.c_str(), definition).c_str(),
                              0, DB_EXEC_PLAIN);
  if (ora == SE_SUCCESS || ora == kColumnExists) return SE_SUCCESS;
  return ora == kNoTable ? SE_TABLE_NOEXIST : SE_DB_IO_ERROR;
}

}  // namespace

extern "C" int DB_layer_add_anno_column(DB_ConnectionRecord *conn, int32_t layer_id) try {
  if (!conn) return SE_INVALID_POINTER;
  SE_LayerRecord *layer = nullptr;
  int rc = DB_layer_get_info(conn, nullptr, layer_id, &layer);
  if (rc != SE_SUCCESS) return rc;
  std::u16string table;
  bool sdo = (layer->eflags & DB_STORAGE_SDO_GEOMETRY) != 0;
  if (!(sdo ? db_layer_quoted_name(layer->owner, layer->table_name, &table)
            : db_layer_quoted_name(layer->owner, db_wformat("F%d", layer_id).c_str(), &table)))
    return SE_INVALID_PARAM_VALUE;
  if (!sdo) return S_add_column(conn, table, " ADD anno_text NVARCHAR2(256) NULL");
  S_add_column(conn, table, " ADD SE_ANNO_CAD_DATA BLOB NULL");  // result not used
  return S_add_column(conn, table, " ADD SE_ANNO_TEXT NVARCHAR2(256) NULL");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_layer_delete_anno_column(void) { return SE_NOT_SUPPORTED; }

extern "C" int db_enable_mdsys_spatial_type_index(DB_ConnectionRecord *conn,
                                                  const SE_LayerRecord *layer,
                                                  const SE_Registration *reg,
                                                  DBTUNE_KEYWORD_INFO *kw, int32_t build,
                                                  int32_t release) try {
  if (!conn || !layer) return SE_INVALID_POINTER;
  DB_SdoGeomMetadataRecord md;
  int rc = db_sqltype_select_sdo_geom_metadata(conn, layer->owner, layer->table_name,
                                               layer->spatial_column, release, &md);
  if (rc == SE_NO_SDO_METADATA) {
    SE_LayerRecord copy = *layer;
    rc = db_sqltype_get_sdo_metadata(conn, &copy, kw, 1, &md);
    if (rc == SE_SUCCESS) rc = db_sqltype_insert_sdo_geom_metadata(conn, &md, release);
  }
  if (rc != SE_SUCCESS) return rc;
  rc = DB_layer_disable_attr_indices(conn, layer->layer_id);
  if (rc != SE_SUCCESS && rc != SE_INDEX_NOEXIST) return rc;
  if (!build) return SE_SUCCESS;
  if (!kw && (rc = db_read_layer_config(conn, nullptr, u"", &kw)) != SE_SUCCESS) return rc;
  DB_SDO_LAYER_CONFIG sdo;
  if ((rc = db_get_sdo_layer_config(kw, &sdo)) != SE_SUCCESS ||
      (rc = db_sqltype_create_index(conn, layer, &sdo)) != SE_SUCCESS)
    return rc;
  if (!reg || !(reg->object_flags & DB_REG_MULTIVERSION)) return SE_SUCCESS;
  SE_WCHAR adds[DB_QUALIFIED_NAME_UNITS] = {0}, index[DB_TABLE_NAME_UNITS] = {0};
  db_make_adds_table_name(reg->registration_id, layer->owner, adds);
  db_make_adds_index_name(db_wformat("%U.A%d_IX1", layer->owner, layer->layer_id).c_str(), index);
  return db_sqltype_create_index_by_param(conn, adds, index, layer->spatial_column,
                                          db_sqltype_index_parameters(&sdo).c_str(),
                                          reg->config_keyword);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
