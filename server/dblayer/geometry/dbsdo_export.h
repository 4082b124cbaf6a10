/* dbsdo_export.h -- private: pieces shared by the export and its window steps.
 *
 * The gtype dimension rule, the per-point value rule, record assembly and the
 * window steps of a query polygon (dimension change, optimised rectangle,
 * z filter). The exported entry points are in db_sdo_geometry.h.
 */
#ifndef DBSDO_EXPORT_H
#define DBSDO_EXPORT_H

#include <cstddef>
#include <cstdint>

#include "db_sdo_geometry.h"

namespace dbsdo {

/* The shape's own z, measures and ids; the layer's z and measures. */
struct ExportFlags {
  bool sz, sm, ids;
  bool lz, lm;
};

/* The caller's arguments of ExportToSDOGeometry. */
struct ExportArgs {
  double tolerance;
  int layer_z, layer_m, rectangle, change_dims, lrs, target_dims, z_filter;
  double zmin, zmax;
  int etype0_nil;
};

/* 2000, 3000, 3300, 4000 or 4400 from the shape's and layer's flags. */
int S_dimension_part(bool sz, bool sm, bool lz, bool lm, bool lrs);
/* What value slot 2 or 3 of a point of dims values holds: the shape's z,
 * its measure, or 0.0 (a value the shape lacks, or a measure slot the
 * layer keeps where the shape has none). */
enum class SlotValue { Zero, Z, M };
inline SlotValue S_slot_value(const ExportFlags &f, int dims, int slot) {
  if (dims == 4)
    return slot == 2 ? (f.sz ? SlotValue::Z : SlotValue::Zero)
                     : (f.sm ? SlotValue::M : SlotValue::Zero);
  return f.sm ? SlotValue::M : f.lm ? SlotValue::Zero : f.sz ? SlotValue::Z : SlotValue::Zero;
}
/* The dims values of one point (0.0 for a value the shape lacks). */
inline void S_point_values(const ExportFlags &f, int dims, double x, double y, double z, double m,
                           double *out) {
  out[0] = x;
  out[1] = y;
  for (int slot = 2; slot < dims; slot++) {
    SlotValue v = S_slot_value(f, dims, slot);
    out[slot] = v == SlotValue::Z ? z : v == SlotValue::M ? m : 0.0;
  }
}
/* A new record holding copies of the arrays; NULL when memory runs out. */
sdoGEOMETRY *S_make_record(int gtype, const ExportFlags &f, const sdoTRIPLET *elements,
                           int32_t nelements, const double *ordinates, size_t nvalues,
                           int32_t ordinate_count);
/* Removes every compound line (k, 4, 1) directly followed by its one arc
 * sub-element (k, 2, 2), keeping the sub-element; *number the count removed.
 * Returns 1 when any was found. */
int S_check_invalid_compound_linestring(sdoTRIPLET *triplets, int32_t count, int32_t *number);

/* The window steps of an exported polygon g, the first that applies; g is
 * consumed (returned, or emptied and freed). NULL when memory runs out. */
sdoGEOMETRY *S_window_steps(sdoGEOMETRY *g, const ExportArgs &a, int *rect_status, int *dim_status);

/* The steps themselves: each returns a new rectangle record and empties g
 * (the caller frees g itself); NULL when memory runs out (g untouched). */
sdoGEOMETRY *ExportToOptRec(sdoGEOMETRY *g, int layer_z, double zmin, double zmax,
                            int *rect_status);
sdoGEOMETRY *ExportToDimX(sdoGEOMETRY *g, int target_dims, int rectangle, double zmin, double zmax,
                          int *dim_status);
sdoGEOMETRY *ExportToZFilter(sdoGEOMETRY *g, int layer_z, int layer_m, double zmin, double zmax);

}  // namespace dbsdo

#endif /* DBSDO_EXPORT_H */
