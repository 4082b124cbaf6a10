// The search window of a stream as one condition on a layer's column, for
// statements that test rows of a layer's table against it without a
// spatial search (the history summary of an archiving table and the
// statement that fetches its changed objects): the column's shape meets
// the window. The window's values are bound by the caller (":1" .. ":4",
// minx, miny, maxx, maxy in layer units, or the SDO window geometry).
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_layers.h"
#include "feature_internal.h"
#include "qel_status.h"

int db_layer_window_predicate(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                              const SE_WCHAR *qualifier, std::u16string *out) {
  if (!conn || !layer || !qualifier || !out) return SE_INVALID_POINTER;
  SE_WCHAR column[DB_COLUMN_NAME_UNITS + 2];
  int rc = db_quote_identifier(layer->spatial_column, column, DB_COLUMN_NAME_UNITS + 2);
  if (rc != SE_SUCCESS) return rc;
  if (layer->eflags & DB_STORAGE_ST_GEOMETRY) {
    const SE_WCHAR *owner = conn->st_geometry_owner[0] ? conn->st_geometry_owner : conn->admin_user;
    *out = db_wformat("AND %U.ST_EnvIntersects(%U.%U,:1,:2,:3,:4) = 1 ", owner, qualifier, column);
  } else if (layer->eflags & DB_STORAGE_SDO_GEOMETRY) {
    *out = db_wformat(
        "AND mdsys.sdo_filter(%U.%U, mdsys.SDO_GEOMETRY(:gtype1,:srid1,NULL,:elem_info1,"
        ":ordinates1), 'querytype=window') = 'TRUE' ",
        qualifier, column);
  } else if (layer->eflags & DB_FEATURE_TABLE_STORAGES) {
    // The column holds the feature id; the feature's envelope is in its
    // row of the feature table, in layer units.
    SE_WCHAR features[DB_QUALIFIED_NAME_UNITS] = {0};
    db_make_feature_table_name(conn, nullptr, layer->layer_id, features);
    *out = db_wformat(
        "AND EXISTS (SELECT 1 FROM %U w_ WHERE w_.fid = %U.%U AND w_.eminx <= :3 AND "
        "w_.emaxx >= :1 AND w_.eminy <= :4 AND w_.emaxy >= :2) ",
        features, qualifier, column);
  } else {
    return SE_INVALID_LAYER_STORAGE;
  }
  return SE_SUCCESS;
}
