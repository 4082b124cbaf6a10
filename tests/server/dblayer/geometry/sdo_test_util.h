/* sdo_test_util.h -- builders shared by the SDO codec tests: shape buffers
 * from points, parts and curves, and sdoGEOMETRY records from vectors. */
#ifndef SDO_TEST_UTIL_H
#define SDO_TEST_UTIL_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "db_sdo_geometry.h"

namespace sdotest {

using Bytes = std::vector<unsigned char>;

// Written to the buffer field by field in this order, 28 bytes a record. Copying the whole struct
// could add padding and shift what follows.
struct Curve {
  int32_t start;
  int32_t type;
  double v1, v2;
  uint32_t bits;
};

// Appends in the host's byte order, which is why the swap tests start with to_native 0. Signed
// values cast by the callers keep their bit pattern.
inline void put32(Bytes &b, uint32_t v) {
  unsigned char t[4];
  std::memcpy(t, &v, 4);
  b.insert(b.end(), t, t + 4);
}
inline void putd(Bytes &b, double v) {
  unsigned char t[8];
  std::memcpy(t, &v, 8);
  b.insert(b.end(), t, t + 8);
}
// Copies rather than casting the pointer, because fields in these buffers need not be aligned; the
// caller must provide four readable bytes.
inline uint32_t get32(const unsigned char *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline double getd(const unsigned char *p) {
  double v;
  std::memcpy(&v, p, 8);
  return v;
}

// Writes lowest, highest, then the values in their given order: {3, 1, 2} becomes 1, 3, 3, 1, 2.
// The bounds start from the first value, not from 0, which would widen an all-positive range.
inline void put_range(Bytes &b, const std::vector<double> &v) {
  double lo = v.empty() ? 0 : v[0], hi = lo;
  for (double x : v) {
    if (x < lo) lo = x;
    if (x > hi) hi = x;
  }
  putd(b, lo);
  putd(b, hi);
  for (double x : v) putd(b, x);
}

/* A multipart buffer; the envelope is computed from the points. */
inline Bytes multipart(uint32_t type, const std::vector<int32_t> &parts,
                       const std::vector<double> &xy, const std::vector<double> &z = {},
                       const std::vector<double> &m = {}, const std::vector<Curve> &curves = {},
                       bool curve_section = false) {
  Bytes b;
  put32(b, type);
  // Without points the envelope is four zeros. Otherwise xy must hold whole x, y pairs, since the
  // count below is half its size while each value is written.
  double x0 = xy.empty() ? 0 : xy[0], y0 = xy.empty() ? 0 : xy[1], x1 = x0, y1 = y0;
  for (size_t i = 0; i + 1 < xy.size(); i += 2) {
    x0 = std::min(x0, xy[i]);
    x1 = std::max(x1, xy[i]);
    y0 = std::min(y0, xy[i + 1]);
    y1 = std::max(y1, xy[i + 1]);
  }
  for (double v : {x0, y0, x1, y1}) putd(b, v);
  put32(b, (uint32_t)parts.size());
  put32(b, (uint32_t)(xy.size() / 2));
  for (int32_t p : parts) put32(b, (uint32_t)p);
  for (double v : xy) putd(b, v);
  // An empty vector leaves its section out altogether. The type word is not adjusted to match, so
  // the caller must pass the flags that fit the sections.
  if (!z.empty()) put_range(b, z);
  if (!m.empty()) put_range(b, m);
  // curve_section forces a count of 0 into the buffer when there are no curves, a layout that an
  // empty vector alone cannot produce.
  if (curve_section || !curves.empty()) {
    put32(b, (uint32_t)curves.size());
    for (const Curve &c : curves) {
      put32(b, (uint32_t)c.start);
      put32(b, (uint32_t)c.type);
      putd(b, c.v1);
      putd(b, c.v2);
      put32(b, c.bits);
    }
  }
  return b;
}

// A point has no envelope or counts: the type is followed directly by x, y and the extra doubles,
// 20 bytes plus 8 for each extra.
inline Bytes point(uint32_t type, double x, double y, const std::vector<double> &more = {}) {
  Bytes b;
  put32(b, type);
  putd(b, x);
  putd(b, y);
  for (double v : more) putd(b, v);
  return b;
}

inline Bytes multipoint(uint32_t type, const std::vector<double> &xy,
                        const std::vector<double> &z = {}, const std::vector<double> &m = {}) {
  // Built only for its envelope, bytes 4 to 35, so the type 0 is thrown away. The multipoint
  // layout has no part count, which puts its point count at offset 36 instead of 40.
  Bytes b = multipart(0, {}, xy);
  /* reuse the envelope, then rewrite as the multipoint layout */
  Bytes out;
  put32(out, type);
  out.insert(out.end(), b.begin() + 4, b.begin() + 36);
  put32(out, (uint32_t)(xy.size() / 2));
  for (double v : xy) putd(out, v);
  if (!z.empty()) put_range(out, z);
  if (!m.empty()) put_range(out, m);
  return out;
}

struct GeomDeleter {
  void operator()(sdoGEOMETRY *g) const { sdoGEOMETRY_Free(g); }
};
using Geom = std::unique_ptr<sdoGEOMETRY, GeomDeleter>;

/* A record owning copies of the arrays. */
inline Geom record(int gtype, const std::vector<sdoTRIPLET> &el, const std::vector<double> &ord,
                   int has_z = 0, int has_m = 0) {
  Geom g(sdoGEOMETRY_Construct());
  g->gtype = gtype;
  g->has_z = has_z;
  g->has_m = has_m;
  // Count and capacity start equal; a test may lower the count afterwards, and the arrays keep
  // their full length.
  g->element_count = g->element_capacity = (int32_t)el.size();
  if (!el.empty()) {
    g->elements = static_cast<sdoTRIPLET *>(std::malloc(el.size() * sizeof(sdoTRIPLET)));
    std::memcpy(g->elements, el.data(), el.size() * sizeof(sdoTRIPLET));
  }
  g->ordinate_count = g->ordinate_capacity = (int32_t)ord.size();
  if (!ord.empty()) {
    g->ordinates = static_cast<double *>(std::malloc(ord.size() * sizeof(double)));
    std::memcpy(g->ordinates, ord.data(), ord.size() * sizeof(double));
  }
  return g;
}

inline std::vector<double> ordinates(const sdoGEOMETRY *g) {
  return std::vector<double>(g->ordinates, g->ordinates + g->ordinate_capacity);
}

// Flattens each element to offset, etype, interpretation, so a test can compare the lot with one
// plain list of integers.
inline std::vector<int32_t> triplets(const sdoGEOMETRY *g) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < g->element_count; i++) {
    v.push_back(g->elements[i].offset);
    v.push_back(g->elements[i].etype);
    v.push_back(g->elements[i].interpretation);
  }
  return v;
}

/* Import into a fresh buffer; returns the bytes (empty for size 0). */
struct Imported {
  Bytes bytes;
  int32_t type = 0;
  int32_t extra = 0;
};
inline Imported import(sdoGEOMETRY *g, int interior_arcs = 1) {
  // Starts with no buffer and zero capacity, leaving the allocation to the import. The bytes are
  // copied out before the buffer is freed here, so the result owns its data.
  void *buf = nullptr;
  int32_t cap = 0, size = 0, type = 0, extra = 0;
  ImportFromSDOGeometry(g, interior_arcs, &cap, &buf, &size, &type, &extra);
  Imported r;
  if (size > 0) r.bytes.assign((unsigned char *)buf, (unsigned char *)buf + size);
  r.type = type;
  r.extra = extra;
  std::free(buf);
  return r;
}

/* Export with plain layer settings (no window steps). */
inline Geom export_shape(const Bytes &b, int layer_z = 0, int layer_m = 0, int lrs = 1,
                         double tol = 0) {
  // Receives outputs that the callers do not need. The returned record passes to Geom, which frees
  // it; a null result gives an empty Geom that tests can check for.
  int rs = 0, ds = 0;
  return Geom(ExportToSDOGeometry(tol, b.data(), (int32_t)b.size(), layer_z, layer_m, 0, 0, lrs, -1,
                                  0, 0, 0, &rs, &ds, 0));
}

}  // namespace sdotest

#endif /* SDO_TEST_UTIL_H */
