// Operations of the geometry storage subsystem that other modules call and
// whose modules are not built yet (declared in db_geometry.h): an SDO srid
// is taken as it is given, and an SDO layer's reference is its metadata's
// lower bounds with the units of its tolerance. Each body leaves this file
// when its module lands.
#include "db_geometry.h"
#include "db_guard.h"
#include "db_layers.h"
#include "kvr_coordref.h"
#include "qel_status.h"

extern "C" {

int db_sqltype_set_layer_coordref(DB_ConnectionRecord *, const DB_SdoGeomMetadataRecord *md,
                                  SE_LayerRecord *layer) try {
  if (!md || !layer) return SE_INVALID_POINTER;
  layer->minx = md->dims[0].lower_bound, layer->maxx = md->dims[0].upper_bound;
  layer->miny = md->dims[1].lower_bound, layer->maxy = md->dims[1].upper_bound;
  if (layer->coordref) {
    layer->coordref->falsex = md->dims[0].lower_bound;
    layer->coordref->falsey = md->dims[1].lower_bound;
    double tolerance = md->dims[0].tolerance;
    layer->coordref->xyunits = tolerance > 0 && tolerance < 1.0 ? 1.0 / tolerance : 1.0;
    layer->coordref->falsez = layer->coordref->falsem = 0.0;
    layer->coordref->zunits = layer->coordref->munits = 1.0;
    layer->coordref->srid = 0;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_sqltype_validate_spatial_ref_text(DB_ConnectionRecord *, const SE_LayerRecord *,
                                         int32_t srid, int32_t *out) try {
  if (out) *out = srid;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
