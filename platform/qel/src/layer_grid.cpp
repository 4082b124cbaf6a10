// The host's grid-size advisor (qel_layer_grid.h): keeps the larger side of
// every envelope handed in and proposes the grid sizes from their median
// and their spread over it; and the check of a spatial type's index
// parameters.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "kvr_coordref.h"
#include "qel_feature.h"
#include "qel_layer_grid.h"
#include "qel_status.h"

// Sides gathered by SES_LayerGrid_apply_envelope until SES_LayerGrid_get_grid_sizes reads them.
// units is positive, because creation replaces other values by 1.0, so 1.0 / units can be taken
// without a check.
struct SE_LayerGrid {
  double units;
  std::vector<double> sides;
};

namespace {

// Whether more than one shape in twenty spans more than four cells of size g.
bool S_too_fine(const std::vector<double> &sides, double g) {
  // A side s is taken to touch floor(s / g) + 1 cells each way, so it counts as wide from s = 2g
  // on: 3 x 3 = 9 cells. With 20 sides one wide shape passes (20 > 20 is false) and two do not. g
  // must not be 0.
  size_t wide = 0;
  for (double s : sides)
    if ((std::floor(s / g) + 1) * (std::floor(s / g) + 1) > 4) wide++;
  return wide * 20 > sides.size();
}

}  // namespace

extern "C" {

int SES_LayerGrid_create_from_coordref(const KvrCoordRefRecord *coordref, SE_LayerGrid **grid) try {
  if (!coordref || !grid) return SE_INVALID_POINTER;
  *grid = new (std::nothrow) SE_LayerGrid{coordref->xyunits > 0 ? coordref->xyunits : 1.0, {}};
  return *grid ? SE_SUCCESS : SE_OUT_OF_CLMEM;
} catch (...) {
  return SE_OUT_OF_CLMEM;
}

int SES_LayerGrid_apply_envelope(SE_LayerGrid *grid, double minx, double miny, double maxx,
                                 double maxy) try {
  if (!grid) return SE_INVALID_POINTER;
  // An inverted envelope counts as empty: it is skipped with success and does not influence the
  // median.
  if (minx > maxx || miny > maxy) return SE_SUCCESS;
  grid->sides.push_back(std::max(maxx - minx, maxy - miny));
  return SE_SUCCESS;
} catch (...) {
  return SE_OUT_OF_CLMEM;
}

int SES_LayerGrid_get_grid_sizes(SE_LayerGrid *grid, double *g1, double *g2, double *g3) try {
  if (!grid || !g1 || !g2 || !g3) return SE_INVALID_POINTER;
  *g1 = *g2 = *g3 = 0;
  // Without envelopes the three sizes stay 0 and the call succeeds.
  if (grid->sides.empty()) return SE_SUCCESS;
  // nth_element reorders its input, so it works on a copy. For an even count it selects the upper
  // of the two middle values.
  std::vector<double> sides = grid->sides;
  std::nth_element(sides.begin(), sides.begin() + long(sides.size() / 2), sides.end());
  *g1 = std::max(3 * sides[sides.size() / 2], 1.0 / grid->units);
  // The 1 / units floor above keeps g1 positive even when the sides are all 0, as for points.
  // Sides 1, 2, 3, 40 with units 1 give median 3 and g1 = 9; 40 spans 5 x 5 cells, so g2 = 90,
  // which suffices, and g3 stays 0.
  if (S_too_fine(grid->sides, *g1)) {
    *g2 = *g1 * 10;
    if (S_too_fine(grid->sides, *g2)) *g3 = *g2 * 10;
  }
  return SE_SUCCESS;
} catch (...) {
  return SE_OUT_OF_CLMEM;
}

void SES_LayerGrid_free(SE_LayerGrid *grid) { delete grid; }

int SES_layerinfo_get_spatial_index(double gsize1, double gsize2, double gsize3, int32_t *kind,
                                    double *p1, double *p2, double *p3) {
  // A positive first size gives kind 1; 0, -1, -2 and -7 stand for themselves, and the rest, NaN
  // and infinities included, gives -3. The sizes are passed through unchanged in each case.
  if (!kind || !p1 || !p2 || !p3) return SE_INVALID_POINTER;
  *kind = !std::isfinite(gsize1)                                                ? -3
          : gsize1 > 0.0                                                        ? 1
          : gsize1 == 0.0 || gsize1 == -1.0 || gsize1 == -2.0 || gsize1 == -7.0 ? int32_t(gsize1)
                                                                                : -3;
  *p1 = gsize1;
  *p2 = gsize2;
  *p3 = gsize3;
  return SE_SUCCESS;
}

int SES_verify_spatial_index_parameters(int32_t kind, double p1, double p2, double p3,
                                        const KvrCoordRefRecord *coordref) try {
  if (kind != 0 && kind != -1 && kind != -2) return SE_INVALID_INDEX_PARAMS;
  // The first parameter must repeat the kind, which also rejects NaN there.
  if (p1 != double(kind) || !std::isfinite(p2) || !std::isfinite(p3) || p2 < 0.0 || p3 < 0.0)
    return SE_INVALID_INDEX_PARAMS;
  // Only kind -2 may carry nonzero second and third parameters.
  if (kind != -2 && (p2 != 0.0 || p3 != 0.0)) return SE_INVALID_INDEX_PARAMS;
  // coordref is optional. The negated comparison refuses a NaN xyunits along with zero and
  // negative ones.
  if (coordref && !(coordref->xyunits > 0.0)) return SE_INVALID_INDEX_PARAMS;
  return SE_SUCCESS;
} catch (...) {
  return SE_INVALID_INDEX_PARAMS;
}

}  // extern "C"
