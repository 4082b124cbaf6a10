// Native spatial columns: the services of the layer modules that look at
// SDO_GEOMETRY columns the repository did not make (whether a layer carries
// measures), the default coordinate reference of a new layer and the WGS
// 1984 reference it is given instead, and the spatial-index alteration the
// host may call, which has nothing to do.
// Not here: the metadata rows (dbsdo_metadata), the LAYERS rows
// (dblayers_def).
#include <cstring>

#include "db_guard.h"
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

extern "C" int DB_layer_alter_spix_table(void) try { return SE_SUCCESS; } catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
