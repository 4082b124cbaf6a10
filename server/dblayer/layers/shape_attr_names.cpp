// The names of the shape attributes a query may select beside a shape
// (point count, envelope, measures, area, length, annotation, feature id),
// per geometry storage of the layer they are asked of.
#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_guard.h"
#include "db_layers.h"
#include "qel_printf.h"
#include "qel_string.h"

namespace {

// Turns a shape attribute number into the column expression a query selects. The layer's storage
// flags choose between two parallel name tables, and the chosen name is qualified with the spatial
// column. The feature id of a spatial-type layer leaves that path and comes from the host's
// registration callback instead.
constexpr int kFeatureIdAttribute = 13;
constexpr int32_t kViewFlag = 0x80;

const char *const kFeatureTableAttrs[DB_SHAPE_ATTR_COUNT] = {
    "NUMOFPTS", "ENTITY",      "EMINX",       "EMAXX", "EMINY", "EMAXY",     "EMINZ",
    "EMAXZ",    "MIN_MEASURE", "MAX_MEASURE", "AREA",  "LEN",   "ANNO_TEXT", "FID"};
// Both tables share one index order, so an entry must move in both: attribute 2 is EMINX in one
// and MINX here. FID here only fills its place, since number 13 is resolved before the lookup.
const char *const kStGeometryAttrs[DB_SHAPE_ATTR_COUNT] = {
    "NUMPTS", "ENTITY", "MINX", "MAXX", "MINY", "MAXY",      "MINZ",
    "MAXZ",   "MINM",   "MAXM", "AREA", "LEN",  "ANNO_TEXT", "FID"};

// The feature id of a spatial-type layer is the table's row-id column.
int S_resolve_feature_id(DB_ConnectionRecord *conn, const SE_WCHAR *table, bool sdo,
                         SE_WCHAR *out) {
  SE_Registration reg{};
  DB_RegistrationCallback cb = conn->host_block.host_registration_cb;
  // Without a host callback the table counts as unregistered, and out stays unwritten.
  int rc = cb ? cb(conn->host_block.host_context, table, &reg) : SE_REGISTRATION_NOEXIST;
  if (rc != SE_SUCCESS) return rc;
  // A view over SDO storage gets a fixed name in place of the registered row-id column.
  if (sdo && (reg.object_flags & kViewFlag))
    SES_wsprintf(out, "SE_SDO_ROWID");
  else
    db_wcopy(out, DB_SHAPE_ATTR_NAME_UNITS * 2, reg.rowid_column);
  return SE_SUCCESS;
}

}  // namespace

extern "C" {

// Reports the attribute count with every name empty; names must have room for DB_SHAPE_ATTR_COUNT
// rows.
int DB_dbms_shape_attr_name(int32_t *flags, int32_t *count,
                            SE_WCHAR names[][DB_SHAPE_ATTR_NAME_UNITS]) try {
  if (!flags || !count || !names) return SE_INVALID_POINTER;
  *flags = 0;
  *count = DB_SHAPE_ATTR_COUNT;
  for (int i = 0; i < DB_SHAPE_ATTR_COUNT; i++) names[i][0] = 0;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The caller's out needs DB_SHAPE_ATTR_NAME_UNITS * 2 units, twice a row of the name list above.
int DB_dbms_shape_attr_name_resolve(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                    const SE_WCHAR *spatial_column, int32_t attribute,
                                    SE_WCHAR *out) try {
  if (!conn || !table || !out) return SE_INVALID_POINTER;
  if (attribute < 0 || attribute >= DB_SHAPE_ATTR_COUNT) return SE_INVALID_PARAM_VALUE;
  SE_LayerRecord *layer = nullptr;
  int rc = DB_layer_get_info_by_table_name(conn, nullptr, table, spatial_column, conn->user_name,
                                           &layer);
  if (rc != SE_SUCCESS) return rc;
  bool st = (layer->eflags & DB_STORAGE_ST_GEOMETRY) != 0;
  bool sdo = (layer->eflags & DB_STORAGE_SDO_GEOMETRY) != 0;
  if (attribute == kFeatureIdAttribute && (st || sdo))
    return S_resolve_feature_id(conn, table, sdo, out);
  // SDO layers share the feature-table names: for column SHAPE, attribute 0 gives SHAPE.NUMOFPTS,
  // but SHAPE.NUMPTS under ST_GEOMETRY.
  const char *name = st ? kStGeometryAttrs[attribute] : kFeatureTableAttrs[attribute];
  SES_wsnprintf(out, DB_SHAPE_ATTR_NAME_UNITS * 2, "%U.%s", layer->spatial_column, name);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// With a null layer, out is returned unchanged.
SE_WCHAR *DB_get_feature_identifier(const SE_LayerRecord *layer, SE_WCHAR *out) try {
  if (layer && out) db_wcopy(out, DB_COLUMN_NAME_UNITS, layer->spatial_column);
  return out;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return nullptr;
}

}  // extern "C"
