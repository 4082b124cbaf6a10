/* dbsdo_window.cpp -- window steps of an exported query polygon.
 *
 * A spatial search on an SDO_GEOMETRY layer binds its window as an SDO
 * rectangle (1, 1003, 3) built from the exported polygon's first and third
 * points (opposite corners of a five-point envelope ring): clamped to the
 * longitude and latitude ranges (optimised rectangle), reduced to fewer
 * dimensions, or given a z range (z filter). The export itself is
 * dbsdo_export.cpp.
 */
#include "dbsdo_export.h"
#include "qel_status.h"

namespace dbsdo {

namespace {

struct Corners {
  double x0, y0, x2, y2;
};

bool S_corners(const sdoGEOMETRY *g, Corners *c) {
  int dims = g->gtype / 1000;
  if (dims < 2 || dims > 4 || g->ordinates == nullptr || g->ordinate_count < 3 * dims) return false;
  *c =
      Corners{g->ordinates[0], g->ordinates[1], g->ordinates[2 * dims], g->ordinates[2 * dims + 1]};
  return true;
}

void S_clamp(Corners *c) {
  if (c->x0 < -180) c->x0 = -180;
  if (c->y0 < -90) c->y0 = -90;
  if (c->x2 > 180) c->x2 = 180;
  if (c->y2 > 90) c->y2 = 90;
}

/* Ordinates of the rectangle for dims values a point: the z slot gets zlo
 * and zhi, a fourth slot 0.0. */
int S_rectangle_values(const Corners &c, int dims, double zlo, double zhi, double *out) {
  int n = 0;
  out[n++] = c.x0;
  out[n++] = c.y0;
  if (dims >= 3) out[n++] = zlo;
  if (dims == 4) out[n++] = 0.0;
  out[n++] = c.x2;
  out[n++] = c.y2;
  if (dims >= 3) out[n++] = zhi;
  if (dims == 4) out[n++] = 0.0;
  return n;
}

/* The rectangle record; g's arrays are released when it is made. */
sdoGEOMETRY *S_rectangle_record(sdoGEOMETRY *g, int gtype, const double *values, int nvalues) {
  ExportFlags f{g->has_z != 0, g->has_m != 0, g->has_ids != 0, false, false};
  const sdoTRIPLET el = {1, 1003, 3};
  sdoGEOMETRY *r = S_make_record(gtype, f, &el, 1, values, (size_t)nvalues, nvalues);
  if (r == nullptr) return nullptr;
  r->srid = g->srid;
  r->point_x = g->point_x;
  r->point_y = g->point_y;
  r->point_z = g->point_z;
  r->point_m = g->point_m;
  r->point_id = g->point_id;
  sdoGEOMETRY_Empty(g);
  return r;
}

bool S_outside_geodetic(const Corners &c) {
  bool east_west =
      ((c.x0 >= 180 && c.x2 > 180) || (c.x0 < -180 && c.x2 <= -180)) && c.y0 >= -90 && c.y2 <= 90;
  bool north_south =
      ((c.y0 >= 90 && c.y2 > 90) || (c.y0 < -90 && c.y2 <= -90)) && c.x0 >= -180 && c.x2 <= 180;
  return east_west || north_south;
}

}  // namespace

sdoGEOMETRY *ExportToOptRec(sdoGEOMETRY *g, int layer_z, double zmin, double zmax,
                            int *rect_status) {
  Corners c;
  if (!S_corners(g, &c)) return nullptr;
  if (rect_status) *rect_status = S_outside_geodetic(c) ? SE_GEODETIC_OUT_OF_RANGE : 0;
  S_clamp(&c);
  int dims = g->gtype / 1000;
  bool zero = dims == 3 && !layer_z;
  double values[8];
  int n = S_rectangle_values(c, dims, zero ? 0.0 : zmin, zero ? 0.0 : zmax, values);
  return S_rectangle_record(g, g->gtype, values, n);
}

sdoGEOMETRY *ExportToDimX(sdoGEOMETRY *g, int target_dims, int rectangle, double zmin, double zmax,
                          int *dim_status) {
  Corners c;
  int from = g->gtype / 1000;
  int status = from == 4 && target_dims == 3   ? 1
               : from == 4 && target_dims == 2 ? 2
               : from == 3 && target_dims == 2 ? 3
                                               : 0;
  if (status == 0 || !S_corners(g, &c)) return nullptr;
  if (rectangle) S_clamp(&c);
  double values[8];
  int n = S_rectangle_values(c, target_dims, zmin, zmax, values);
  sdoGEOMETRY *r = S_rectangle_record(g, target_dims == 3 ? 3003 : 2003, values, n);
  if (r != nullptr && dim_status) *dim_status = status;
  return r;
}

sdoGEOMETRY *ExportToZFilter(sdoGEOMETRY *g, int layer_z, int layer_m, double zmin, double zmax) {
  (void)layer_m; /* the z range goes to the z slot whatever the measures */
  Corners c;
  if (!S_corners(g, &c)) return nullptr;
  int dims = g->gtype / 1000;
  bool zero = dims == 3 && !layer_z;
  double values[8];
  int n = S_rectangle_values(c, dims, zero ? 0.0 : zmin, zero ? 0.0 : zmax, values);
  return S_rectangle_record(g, g->gtype, values, n);
}

sdoGEOMETRY *S_window_steps(sdoGEOMETRY *g, const ExportArgs &a, int *rect_status,
                            int *dim_status) {
  Corners c;
  if (!S_corners(g, &c)) return g; /* not a window ring: leave the polygon as it is */
  int dims = S_get_gtype_dims(g->gtype);
  sdoGEOMETRY *r = nullptr;
  bool dimx = a.change_dims && a.target_dims != -1 && a.target_dims != dims;
  if (dimx) r = ExportToDimX(g, a.target_dims, a.rectangle, a.zmin, a.zmax, dim_status);
  if (r == nullptr && g->ordinates != nullptr) {
    /* dimension pairs without a rule fall through to the other steps */
    if (a.rectangle)
      r = ExportToOptRec(g, a.layer_z, a.zmin, a.zmax, rect_status);
    else if (a.layer_z && a.z_filter)
      r = ExportToZFilter(g, a.layer_z, a.layer_m, a.zmin, a.zmax);
    else
      return g;
  }
  sdoGEOMETRY_Free(g);
  return r;
}

}  // namespace dbsdo
