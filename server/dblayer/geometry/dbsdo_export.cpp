/* dbsdo_export.cpp -- shape buffer to SDO_GEOMETRY record.
 *
 * The write path of SDO_GEOMETRY layers and of their query windows: one shape
 * buffer becomes a new sdoGEOMETRY record. The gtype follows the shape's own
 * z and measure presence and the layer's; points, multipoints, lines and
 * polygons are written as SDO elements, circular arcs as arc sub-elements of
 * compound elements, rings oriented the SDO way. The window steps of a
 * query polygon (dimension change, optimised rectangle, z filter) are in
 * dbsdo_window.cpp; copying the record into an Oracle object is the SDO row
 * writer's.
 *
 * Rules:
 *   1. The shape buffer is only read, through S_shape_layout first.
 *   2. Every point of the ordinate array has exactly D values (D the gtype's
 *      thousands digit), whatever the shape and layer flags.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "db_sdo_geometry.h"
#include "dbsdo_arc.h"
#include "dbsdo_export.h"
#include "dbsdo_shape.h"

using namespace dbsdo;

namespace dbsdo {

int S_dimension_part(bool sz, bool sm, bool lz, bool lm, bool lrs) {
  int four = lrs ? 4400 : 4000, three_m = lrs ? 3300 : 3000;
  if (sz && sm) return four;
  if (sz) return (lz && lm) ? four : (lz || !lm) ? 3000 : three_m;
  if (lz && lm) return four;
  if (lz) return sm ? three_m : 3000;
  if (lm || sm) return three_m;
  return 2000;
}

sdoGEOMETRY *S_make_record(int gtype, const ExportFlags &f, const sdoTRIPLET *elements,
                           int32_t nelements, const double *ordinates, size_t nvalues,
                           int32_t ordinate_count) {
  sdoGEOMETRY *g = sdoGEOMETRY_Construct();
  if (g == nullptr) return nullptr;
  g->gtype = gtype;
  g->has_z = f.sz;
  g->has_m = f.sm;
  g->has_ids = f.ids;
  if (nelements > 0) {
    g->elements = static_cast<sdoTRIPLET *>(std::malloc(sizeof(sdoTRIPLET) * (size_t)nelements));
    if (g->elements == nullptr) return sdoGEOMETRY_Free(g), nullptr;
    std::memcpy(g->elements, elements, sizeof(sdoTRIPLET) * (size_t)nelements);
  }
  if (nvalues > 0) {
    g->ordinates = static_cast<double *>(std::malloc(sizeof(double) * nvalues));
    if (g->ordinates == nullptr) return sdoGEOMETRY_Free(g), nullptr;
    std::memcpy(g->ordinates, ordinates, sizeof(double) * nvalues);
  }
  g->element_count = g->element_capacity = nelements;
  g->ordinate_count = ordinate_count;
  g->ordinate_capacity = (int32_t)nvalues;
  return g;
}

}  // namespace dbsdo

namespace {

ExportFlags S_flags(const ShapeLayout &L, int layer_z, int layer_m) {
  return ExportFlags{L.has_z, L.has_m, L.has_ids, layer_z != 0, layer_m != 0};
}

bool S_copy_ids(sdoGEOMETRY *g, const unsigned char *buf, const ShapeLayout &L) {
  if (!L.has_ids || L.npoints == 0) return true;
  g->point_ids = static_cast<int32_t *>(std::malloc(4 * (size_t)L.npoints));
  if (g->point_ids == nullptr) return false;
  std::memcpy(g->point_ids, buf + L.off_ids, 4 * (size_t)L.npoints);
  return true;
}

/* -- Nil, point, multipoint --------------------------------------------- */

sdoGEOMETRY *S_export_nil(int layer_z, int layer_m, bool etype0) {
  ExportFlags f{false, false, false, layer_z != 0, layer_m != 0};
  int base = f.lz && f.lm ? 4000 : (f.lz || f.lm) ? 3000 : 2000;
  if (!etype0) return S_make_record(base, f, nullptr, 0, nullptr, 0, 0);
  const sdoTRIPLET el[2] = {{1, 0, 998}, {1, 1, 1}};
  const double ones[4] = {1.0, 1.0, 1.0, 1.0};
  size_t nvalues = 2 + (f.lz ? 1 : 0) + (f.lm ? 1 : 0);
  sdoGEOMETRY *g = S_make_record(base + 1, f, el, 2, ones, nvalues, 1);
  if (g == nullptr) return nullptr;
  g->point_x = g->point_y = 1.0;
  if (f.lz) g->point_z = 1.0;
  if (f.lm) g->point_m = 1.0;
  return g;
}

sdoGEOMETRY *S_export_point(const unsigned char *buf, const ShapeLayout &L, const ExportFlags &f,
                            bool lrs) {
  int gtype = S_dimension_part(f.sz, f.sm, f.lz, f.lm, lrs) + 1;
  int dims = gtype / 1000;
  double x = S_get_f64(buf + L.off_points), y = S_get_f64(buf + L.off_points + 8);
  double z = f.sz ? S_get_f64(buf + L.off_z) : 0.0, m = f.sm ? S_get_f64(buf + L.off_m) : 0.0;
  double values[4];
  S_point_values(f, dims, x, y, z, m, values);
  const sdoTRIPLET el = {1, 1, 1};
  /* One ordinate counted: the row writer writes whole points while its index
   * is below the count. */
  sdoGEOMETRY *g = S_make_record(gtype, f, &el, 1, values, (size_t)dims, 1);
  if (g == nullptr) return nullptr;
  g->point_x = x;
  g->point_y = y;
  g->point_z = z;
  g->point_m = m;
  if (f.ids) g->point_id = S_get_i32(buf + L.off_ids);
  return g;
}

sdoGEOMETRY *S_export_multipoint(const unsigned char *buf, const ShapeLayout &L,
                                 const ExportFlags &f, bool lrs) {
  int gtype = S_dimension_part(f.sz, f.sm, f.lz, f.lm, lrs) + 5;
  int dims = gtype / 1000;
  int32_t n = L.npoints;
  if ((size_t)n * (size_t)dims > (size_t)INT32_MAX) return nullptr;
  std::vector<double> ord((size_t)n * dims);
  for (int32_t k = 0; k < n; k++) {
    double z = f.sz ? S_get_f64(buf + L.off_z + 16 + 8 * (size_t)k) : 0.0;
    double m = f.sm ? S_get_f64(buf + L.off_m + 16 + 8 * (size_t)k) : 0.0;
    S_point_values(f, dims, S_point_x(buf + L.off_points, k), S_point_y(buf + L.off_points, k), z,
                   m, &ord[(size_t)k * dims]);
  }
  const sdoTRIPLET el = {1, 1, n};
  sdoGEOMETRY *g = S_make_record(gtype, f, &el, 1, ord.data(), ord.size(), (int32_t)ord.size());
  if (g != nullptr && !S_copy_ids(g, buf, L)) return sdoGEOMETRY_Free(g), nullptr;
  return g;
}

/* -- Lines and polygons ------------------------------------------------- */

struct PolyExport {
  const unsigned char *buf;
  const ShapeLayout *L;
  ExportFlags f;
  int dims;
  bool polygon;
  std::vector<unsigned char> curves; /* working copy of the curve section */
  int32_t ncurves = 0;
  int32_t ci = 0; /* next curve */
  std::vector<sdoTRIPLET> el;
  double *ord = nullptr; /* malloc'd, sized once: (n + 3 curves) x D */
  size_t nord = 0;

  ~PolyExport() { std::free(ord); }

  const unsigned char *points() const { return buf + L->off_points; }
  const unsigned char *curve(int32_t i) const {
    return curves.data() + 4 + kCurveRecordSize * (size_t)i;
  }
  int32_t next_start() const { return ci < ncurves ? S_get_i32(curve(ci)) : L->npoints; }
  double z_at(int32_t k) const {
    return f.sz ? S_get_f64(buf + L->off_z + 16 + 8 * (size_t)k) : 0.0;
  }
  double m_at(int32_t k) const {
    return f.sm ? S_get_f64(buf + L->off_m + 16 + 8 * (size_t)k) : 0.0;
  }
  int32_t k1() const { return (int32_t)nord + 1; }

  void put(double x, double y, double z, double m) {
    S_point_values(f, dims, x, y, z, m, ord + nord);
    nord += (size_t)dims;
  }
  void put_point(int32_t k) {
    put(S_point_x(points(), k), S_point_y(points(), k), z_at(k), m_at(k));
  }
  /* Points [from, to) of the shape; 2-D points are one block copy. */
  void put_run(int32_t from, int32_t to) {
    if (to <= from) return;
    if (dims == 2) {
      std::memcpy(ord + nord, points() + 16 * (size_t)from, 16 * (size_t)(to - from));
      nord += 2 * (size_t)(to - from);
      return;
    }
    for (int32_t j = from; j < to; j++) put_point(j);
  }
  /* The ring of points [from, to) last to first, turned to the SDO
   * orientation as it is written; returns whether its LinearRingArea is
   * positive, found in the same pass. The third and fourth values of each
   * point go with the x and y where they come from the z or m sections,
   * else follow, a slot at a time. */
  bool put_ring_reversed(int32_t from, int32_t to) {
    int32_t n = to - from;
    double *out = ord + nord;
    const unsigned char *ring = points() + 16 * (size_t)from;
    nord += (size_t)n * (size_t)dims;
    const unsigned char *v2 = dims > 2 ? slot_values(from, 2) : nullptr;
    const unsigned char *v3 = dims > 3 ? slot_values(from, 3) : nullptr;
    switch (dims) {
      case 2:
        return put_ring_xy<2>(out, n, ring);
      case 3: {
        if (v2) return put_ring_xyz<3>(out, n, ring, v2, nullptr);
        bool outer = put_ring_xy<3>(out, n, ring);
        put_slot_reversed(out, n, from, 2);
        return outer;
      }
      default: {
        if (v2 && v3) return put_ring_xyz<4>(out, n, ring, v2, v3);
        bool outer = put_ring_xy<4>(out, n, ring);
        put_slot_reversed(out, n, from, 2);
        put_slot_reversed(out, n, from, 3);
        return outer;
      }
    }
  }
  template <int D>
  static bool put_ring_xy(double *out, int32_t n, const unsigned char *ring) {
    return S_linear_ring_area_positive(n, ring, [&](int32_t k, double x, double y) {
      double *o = out + D * (size_t)(n - 1 - k);
      o[0] = x, o[1] = y;
    });
  }
  /* As put_ring_xy, each point's third (and fourth) value from v2 (v3). */
  template <int D>
  static bool put_ring_xyz(double *out, int32_t n, const unsigned char *ring,
                           const unsigned char *v2, const unsigned char *v3) {
    return S_linear_ring_area_positive(n, ring, [&](int32_t k, double x, double y) {
      double *o = out + D * (size_t)(n - 1 - k);
      o[0] = x, o[1] = y, o[2] = S_get_f64(v2 + 8 * (size_t)k);
      if constexpr (D == 4) o[3] = S_get_f64(v3 + 8 * (size_t)k);
    });
  }
  /* The values of slot for the points from `from` on: the z or m section
   * S_slot_value names, or NULL where it names none. */
  const unsigned char *slot_values(int32_t from, int slot) const {
    SlotValue from_section = S_slot_value(f, dims, slot);
    size_t off = from_section == SlotValue::Z   ? L->off_z
                 : from_section == SlotValue::M ? L->off_m
                                                : 0;
    return off == 0 ? nullptr : buf + off + 16 + 8 * (size_t)from;
  }
  /* Value slot of the n points at out, last to first, from the z or m
   * section S_slot_value names (zeros where it names none). */
  void put_slot_reversed(double *out, int32_t n, int32_t from, int slot) const {
    if (n <= 0) return;  // an empty ring: no last point to start from
    double *o = out + slot + (size_t)dims * (size_t)(n - 1);
    const unsigned char *v = slot_values(from, slot);
    if (v == nullptr) {
      for (int32_t k = 0; k < n; k++, o -= dims) *o = 0.0;
      return;
    }
    for (int32_t k = 0; k < n; k++, o -= dims) *o = S_get_f64(v + 8 * (size_t)k);
  }
};

/* Curves from point j on (each starting where the last ended), as one arc
 * sub-element; returns the point where the walk goes on. */
int32_t S_write_arcs(PolyExport &w, int32_t j, int32_t pe) {
  w.el.push_back(sdoTRIPLET{w.k1(), 2, 2});
  while (j < pe - 1 && w.next_start() == j) {
    const unsigned char *rec = w.curve(w.ci) + 4;
    double sz = w.z_at(j), ez = w.z_at(j + 1), sm = w.m_at(j), em = w.m_at(j + 1);
    vanuARC arc;
    vanuArc_Construct(&arc, 0, S_point_x(w.points(), j), S_point_y(w.points(), j),
                      S_point_x(w.points(), j + 1), S_point_y(w.points(), j + 1), &sz, &ez, &sm,
                      &em, &rec);
    double az = (sz + ez) / 2, am = (sm + em) / 2;
    w.put_point(j);
    if (vanuArc_IsClosed(&arc)) {
      for (double fr : {0.25, 0.5, 0.75}) {
        double x, y;
        vanuArc_GetPointAlong(&arc, fr, &x, &y);
        w.put(x, y, az, am);
      }
    } else {
      w.put(arc.interior.x, arc.interior.y, az, am);
    }
    w.ci++;
    j++;
    if (j == pe - 1) {
      w.put_point(j);
      return pe;
    }
  }
  return j;
}

/* A part with curves: a compound element of straight and arc sub-elements. */
void S_write_compound(PolyExport &w, int32_t ps, int32_t pe) {
  int etype = 4;
  if (w.polygon) {
    double area =
        GeneralRingArea(pe - ps, w.points() + 16 * (size_t)ps, ps, w.ci, w.ncurves, w.curve(w.ci));
    etype = area > 0 ? 1005 : 2005;
  }
  size_t head = w.el.size();
  w.el.push_back(sdoTRIPLET{w.k1(), etype, 0});
  int32_t j = ps;
  while (j < pe) {
    int32_t next = w.next_start();
    if (next == j) {
      j = S_write_arcs(w, j, pe);
      continue;
    }
    int32_t stop = next < pe ? next : pe;
    w.el.push_back(sdoTRIPLET{w.k1(), 2, 1});
    w.put_run(j, stop);
    j = stop;
  }
  w.el[head].interpretation = (int32_t)(w.el.size() - head - 1);
}

/* A straight part; a polygon ring is written turned (the record needs no
 * reversal afterwards when the shape has no curves, see S_export_poly). */
void S_write_part(PolyExport &w, int32_t ps, int32_t pe) {
  if (w.next_start() < pe) {
    S_write_compound(w, ps, pe);
    return;
  }
  if (w.polygon && w.ncurves == 0) {
    size_t at = w.el.size();
    w.el.push_back(sdoTRIPLET{w.k1(), 0, 1});
    w.el[at].etype = w.put_ring_reversed(ps, pe) ? 1003 : 2003;
    return;
  }
  int etype = 2;
  if (w.polygon) etype = LinearRingArea(pe - ps, w.points() + 16 * (size_t)ps) > 0 ? 1003 : 2003;
  w.el.push_back(sdoTRIPLET{w.k1(), etype, 1});
  w.put_run(ps, pe);
}

/* Reverses the ids of every part, as the rings' points are reversed. */
void S_turn_ring_ids(int32_t *ids, const unsigned char *buf, const ShapeLayout &L) {
  for (int32_t p = 0; p < L.nparts; p++) {
    int32_t ps = S_get_i32(buf + L.off_parts + 4 * (size_t)p);
    int32_t pe = p + 1 < L.nparts ? S_get_i32(buf + L.off_parts + 4 * (size_t)(p + 1)) : L.npoints;
    std::reverse(ids + ps, ids + pe);
  }
}

sdoGEOMETRY *S_export_poly(const unsigned char *buf, const ShapeLayout &L, const ExportFlags &f,
                           const ExportArgs &a) {
  bool lrs = a.lrs != 0;
  PolyExport w{buf, &L, f, 0, L.kind == ShapeKind::Polygon, {}, 0, 0, {}, nullptr, 0};
  int digit = w.polygon ? (L.nparts == 1 ? 3 : 7) : (L.nparts == 1 ? 2 : 6);
  int gtype = S_dimension_part(f.sz, f.sm, f.lz, f.lm, lrs) + digit;
  w.dims = gtype / 1000;
  if (L.has_curves && L.ncurves > 0) {
    w.curves.assign(buf + L.off_curves,
                    buf + L.off_curves + 4 + kCurveRecordSize * (size_t)L.ncurves);
    double tol = a.tolerance > 0 ? a.tolerance : 0;
    if (StripDegenerateArcs(tol, w.points(), w.curves.data()))
      w.ncurves = S_get_i32(w.curves.data());
  }
  size_t bound = ((size_t)L.npoints + 3 * (size_t)w.ncurves) * (size_t)w.dims;
  if (bound > (size_t)INT32_MAX) return nullptr;
  w.ord = static_cast<double *>(std::malloc(sizeof(double) * (bound ? bound : 1)));
  if (w.ord == nullptr) return nullptr;
  w.el.reserve((size_t)L.nparts + 4 * (size_t)w.ncurves);
  for (int32_t p = 0; p < L.nparts; p++) {
    int32_t ps = S_get_i32(buf + L.off_parts + 4 * (size_t)p);
    int32_t pe = p + 1 < L.nparts ? S_get_i32(buf + L.off_parts + 4 * (size_t)(p + 1)) : L.npoints;
    S_write_part(w, ps, pe);
  }
  if (w.ncurves > 0 && !w.polygon) {
    int32_t removed = 0;
    S_check_invalid_compound_linestring(w.el.data(), (int32_t)w.el.size(), &removed);
    w.el.resize(w.el.size() - (size_t)removed);
  }
  sdoGEOMETRY *g =
      S_make_record(gtype, f, w.el.data(), (int32_t)w.el.size(), nullptr, 0, (int32_t)w.nord);
  if (g != nullptr && w.nord > 0) {
    g->ordinates = w.ord; /* handed over, not copied */
    g->ordinate_capacity = (int32_t)w.nord;
    w.ord = nullptr;
  }
  if (g != nullptr && !S_copy_ids(g, buf, L)) return sdoGEOMETRY_Free(g), nullptr;
  // Point ids follow their points: each ring turned for the record turns
  // its ids too.
  if (g != nullptr && w.polygon && g->point_ids != nullptr) S_turn_ring_ids(g->point_ids, buf, L);
  // Rings with curves are turned here, compound elements and all; the
  // others were written turned.
  if (g != nullptr && w.polygon && w.ncurves > 0) sdoGEOMETRY_ReverseOrientation(g);
  return g;
}

sdoGEOMETRY *S_export(const unsigned char *buf, size_t size, const ExportArgs &a, int *rect_status,
                      int *dim_status) {
  ShapeLayout L;
  if (!S_shape_layout(buf, size, &L)) return nullptr;
  ExportFlags f = S_flags(L, a.layer_z, a.layer_m);
  switch (L.kind) {
    case ShapeKind::Nil:
      return S_export_nil(a.layer_z, a.layer_m, a.etype0_nil != 0);
    case ShapeKind::Point:
      return S_export_point(buf, L, f, a.lrs != 0);
    case ShapeKind::Multipoint:
      return S_export_multipoint(buf, L, f, a.lrs != 0);
    case ShapeKind::Line:
      return S_export_poly(buf, L, f, a);
    case ShapeKind::Polygon: {
      sdoGEOMETRY *g = S_export_poly(buf, L, f, a);
      return g ? S_window_steps(g, a, rect_status, dim_status) : nullptr;
    }
    default:
      return nullptr;
  }
}

}  // namespace

namespace dbsdo {

int S_check_invalid_compound_linestring(sdoTRIPLET *triplets, int32_t count, int32_t *number) {
  int32_t out = 0, removed = 0;
  for (int32_t i = 0; i < count; i++) {
    bool lone_arc = triplets[i].etype == 4 && triplets[i].interpretation == 1 && i + 1 < count &&
                    triplets[i + 1].etype == 2 && triplets[i + 1].interpretation == 2 &&
                    triplets[i + 1].offset == triplets[i].offset;
    if (lone_arc) {
      removed++;
      continue;
    }
    triplets[out++] = triplets[i];
  }
  *number = removed;
  return removed > 0;
}

}  // namespace dbsdo

extern "C" {

int CanExportToSDOGeometry(const void *shape, int32_t size, int *reason) {
  const unsigned char *buf = static_cast<const unsigned char *>(shape);
  ShapeLayout L;
  if (reason) *reason = 0;
  bool ok = buf != nullptr && size >= 4 && S_get_i32(buf) != SDO_SHAPE_NOT_EXPORTABLE &&
            S_shape_layout(buf, (size_t)size, &L) && L.kind != ShapeKind::Multipatch;
  for (int32_t i = 0; ok && L.has_curves && i < L.ncurves; i++)
    ok = S_get_i32(buf + L.off_curves + 4 + kCurveRecordSize * (size_t)i + 4) == 1;
  if (!ok && reason) *reason = 1;
  return ok ? 1 : 0;
}

sdoGEOMETRY *ExportToNil(const void *, int32_t, int layer_z, int layer_m) {
  return S_export_nil(layer_z, layer_m, false);
}

sdoGEOMETRY *ExportToEtype0Nil(const void *, int32_t, int layer_z, int layer_m) {
  return S_export_nil(layer_z, layer_m, true);
}

sdoGEOMETRY *ExportToSDOPoint(const void *shape, int32_t size, int layer_z, int layer_m, int lrs) {
  const unsigned char *buf = static_cast<const unsigned char *>(shape);
  ShapeLayout L;
  if (buf == nullptr || size < 4 || !S_shape_layout(buf, (size_t)size, &L) ||
      L.kind != ShapeKind::Point)
    return nullptr;
  try {
    return S_export_point(buf, L, S_flags(L, layer_z, layer_m), lrs != 0);
  } catch (...) {
    return nullptr;
  }
}

sdoGEOMETRY *ExportToSDOGeometry(double tolerance, const void *shape, int32_t size, int layer_z,
                                 int layer_m, int rectangle, int change_dims, int lrs,
                                 int target_dims, int z_filter, double zmin, double zmax,
                                 int *rect_status, int *dim_status, int etype0_nil) {
  if (rect_status) *rect_status = 0;
  if (dim_status) *dim_status = 0;
  if (shape == nullptr || size < 4) return nullptr;
  ExportArgs a{tolerance,   layer_z,  layer_m, rectangle, change_dims, lrs,
               target_dims, z_filter, zmin,    zmax,      etype0_nil};
  try {
    return S_export(static_cast<const unsigned char *>(shape), (size_t)size, a, rect_status,
                    dim_status);
  } catch (...) {
    return nullptr; /* out of memory in a work array */
  }
}

}  // extern "C"
