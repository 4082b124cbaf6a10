// Native spatial columns: the services of the layer modules that look at
// SDO_GEOMETRY columns the repository did not make (whether a layer carries
// measures), the default coordinate reference of a new layer and the WGS
// 1984 reference it is given instead, and the spatial-index alteration the
// host may call, which has nothing to do.
// Not here: the metadata rows (dbsdo_metadata), the LAYERS rows
// (dblayers_def).
#include <cstring>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "kvr_coordref.h"
#include "layers_internal.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

constexpr char kWGS84[] =
    "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,"
    "298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";
constexpr uint64_t kWGS84TolBits = 0x3e434a8a6406fcf3ULL; /* 8.983153e-09 */
constexpr int kTextBytes = 1024;
constexpr int kGtypePlaces = 35;

}  // namespace

int S_is_default_coord_ref(const KvrCoordRefRecord *c, int check_text) {
  if (!c) return 0;
  bool values = c->srid == 0 && c->falsex == 0.0 && c->falsey == 0.0 && c->xyunits == 1.0 &&
                c->falsez == 0.0 && c->zunits == 1.0 && c->falsem == 0.0 && c->munits == 1.0 &&
                c->xycluster_tol == 2.0 && c->zcluster_tol == 0.0 && c->mcluster_tol == 0.0;
  if (!values) return 0;
  if (!check_text) return 1;
  return c->description && strcasecmp(c->description, "UNKNOWN") == 0 ? 1 : 0;
}

void S_set_default_coord_ref_to_WGS84(KvrCoordRefRecord *c) {
  if (!c) return;
  if (c->description) {
    strncpy(c->description, kWGS84, kTextBytes - 1);
    c->description[kTextBytes - 1] = 0;
  }
  c->falsex = -400.0;
  c->falsey = -400.0;
  c->xyunits = 1000000000.0;
  c->falsez = -100000.0;
  c->zunits = 10000.0;
  c->falsem = -100000.0;
  c->munits = 10000.0;
  memcpy(&c->xycluster_tol, &kWGS84TolBits, sizeof(double));
  c->zcluster_tol = 0.001;
  c->mcluster_tol = 0.001;
  if (c->object_flags & 0x2) c->object_flags = (c->object_flags & ~0x3) | 0x1;
}

extern "C" int db_is_sdo_measured_layer(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                        const SE_WCHAR *table, const SE_WCHAR *column,
                                        int32_t gtype) try {
  static const int32_t kMeasured[] = {3301, 3302, 3303, 3305, 3306, 3307};
  for (int32_t g : kMeasured)
    if (gtype == g) return 1;
  DB_SdoGeomMetadataRecord md;
  int rc = db_sqltype_select_sdo_geom_metadata(conn, owner, table, column, 0, &md);
  if (rc == SE_NO_SDO_METADATA) return 0;
  if (rc != SE_SUCCESS) return rc;
  return md.dim_count >= 3 && SES_wa_strcmp(md.dims[2].name, "M") == 0 ? 1 : 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int S_sqltype_delete_feat_by_entity(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                    int32_t flags) {
  static const int32_t kPointTypes[] = {2001, 3001, 4001, 3301, 4301, 4401,
                                        2005, 3005, 4005, 3305, 4305, 4405};
  static const int32_t kLineTypes[] = {2002, 3002, 4002, 3302, 4302, 4402,
                                       2006, 3006, 4006, 4306, 4406};
  static const int32_t kAreaTypes[] = {2003, 3003, 4003, 3303, 4303, 4403,
                                       2007, 3007, 4007, 3307, 4307, 4407};
  DB_instance_clear_xerr(conn);
  int32_t types[kGtypePlaces] = {};
  int n = 0;
  auto gather = [&](const int32_t *list, size_t count) {
    for (size_t i = 0; i < count && n < kGtypePlaces; i++) types[n++] = list[i];
  };
  if (flags & 0x2) gather(kPointTypes, sizeof kPointTypes / sizeof kPointTypes[0]);
  if (flags & 0xc) gather(kLineTypes, sizeof kLineTypes / sizeof kLineTypes[0]);
  if (flags & 0x10) gather(kAreaTypes, sizeof kAreaTypes / sizeof kAreaTypes[0]);
  std::u16string table, column;
  if (!db_layer_quoted_name(layer->owner, layer->table_name, &table) ||
      !db_layer_quoted_name(nullptr, layer->spatial_column, &column))
    return SE_INVALID_PARAM_VALUE;
  std::u16string places;
  for (int i = 0; i < kGtypePlaces; i++) places += db_wformat(i ? ",:%d" : ":%d", i);
  std::u16string sql =
      db_wformat("UPDATE %U x SET x.%U = NULL  WHERE x.%U.SDO_GTYPE IN (%U)", table.c_str(),
                 column.c_str(), column.c_str(), places.c_str());
  if (flags & 0x1) sql += db_wformat(" OR x.%U.SDO_GTYPE is NULL", column.c_str());
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = kGtypePlaces;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  for (int i = 0; i < kGtypePlaces && rc == SE_SUCCESS; i++)
    rc = db_sda_bind_by_pos(&sda, static_cast<ub4>(i + 1), &types[i], 4, SQLT_INT, nullptr,
                            nullptr);
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_COMMIT);
  db_sda_free(&sda);
  return rc == SE_SUCCESS || rc == 1403 ? SE_SUCCESS : SE_DB_IO_ERROR;
}

extern "C" int DB_layer_alter_spix_table(void) try { return SE_SUCCESS; } catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
