/* sdo_record.cpp -- the sdoGEOMETRY record and its small operations.
 *
 * Construction and release, the dimension count of a gtype, the consistency
 * check every walk of a record relies on, ring orientation (test and in-place
 * reversal), the point capacity of an import, and unaligned doubles of shape
 * buffers. The record is a shared one (db_sdo_geometry.h): the row-buffer
 * pools above the floor hold one as the geometry subsystem does. Moving
 * records to and from Oracle objects is the geometry subsystem's SDO row
 * code.
 *
 * Orientation: SDO_GEOMETRY keeps exterior rings counter-clockwise and
 * interior rings clockwise, the shape buffer the other way round, so every
 * polygon import and export reverses all rings of known orientation.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "db_sdo_geometry.h"

namespace {

bool S_is_compound(int etype) { return etype == 4 || etype == 5 || etype == 1005 || etype == 2005; }

/* Exclusive end (0-based ordinate index) of the values of element i: the
 * next element's first value, or the end of the array. */
int32_t S_element_end(const sdoGEOMETRY *g, int32_t i) {
  return i + 1 < g->element_count ? g->elements[i + 1].offset - 1 : g->ordinate_count;
}

template <int D>
void S_reverse_fixed(double *ord, int32_t from, int32_t to) {
  for (int32_t lo = from, hi = to - D; lo < hi; lo += D, hi -= D) {
    double a[D];
    std::memcpy(a, ord + lo, sizeof a);
    std::memcpy(ord + lo, ord + hi, sizeof a);
    std::memcpy(ord + hi, a, sizeof a);
  }
}

/* Reverses the points (dims values each) between two ordinate indexes; a
 * loop per point width, so each swap is a fixed-size copy. */
void S_reverse_points(double *ord, int32_t from, int32_t to, int dims) {
  switch (dims) {
    case 2:
      S_reverse_fixed<2>(ord, from, to);
      return;
    case 3:
      S_reverse_fixed<3>(ord, from, to);
      return;
    case 4:
      S_reverse_fixed<4>(ord, from, to);
      return;
  }
  for (int32_t lo = from, hi = to - dims; lo < hi; lo += dims, hi -= dims)
    for (int d = 0; d < dims; d++) std::swap(ord[lo + d], ord[hi + d]);
}

/* The points between two ordinate indexes reversed with the measures kept
 * beside the ordinates (one per point), so that each point keeps its own.
 * Point ids are not touched: an export turns them itself, by the shape's
 * points, which for curved rings are fewer than the record's. */
void S_reverse_ring(sdoGEOMETRY *g, int32_t from, int32_t to, int dims) {
  S_reverse_points(g->ordinates, from, to, dims);
  if (g->measures != nullptr) std::reverse(g->measures + from / dims, g->measures + to / dims);
}

/* Compound ring at element i with n sub-elements: reverse its points, then
 * its sub-elements' order, re-deriving their offsets from their lengths. */
void S_reverse_compound(sdoGEOMETRY *g, int32_t i, int32_t n, int dims) {
  int32_t from = g->elements[i].offset - 1;
  int32_t to = S_element_end(g, i + n);
  S_reverse_ring(g, from, to, dims);
  sdoTRIPLET *sub = g->elements + i + 1;
  int32_t last_point = to - dims + 1; /* 1-based offset of the compound's last point */
  int32_t first = g->elements[i].offset;
  for (int32_t k = 0; k < n; k++) {
    int32_t next = k + 1 < n ? sub[k + 1].offset : last_point;
    int32_t len = next - sub[k].offset;
    sub[k].offset = len > 0 ? len : 0; /* length, for now */
  }
  for (int32_t lo = 0, hi = n - 1; lo < hi; lo++, hi--) std::swap(sub[lo], sub[hi]);
  int32_t offset = first;
  for (int32_t k = 0; k < n; k++) {
    int32_t len = sub[k].offset;
    sub[k].offset = offset;
    offset += len;
  }
}

}  // namespace

extern "C" {

sdoTRIPLET *sdoTRIPLET_Construct(void) {
  return static_cast<sdoTRIPLET *>(std::malloc(sizeof(sdoTRIPLET)));
}

sdoGEOMETRY *sdoGEOMETRY_Construct(void) {
  return static_cast<sdoGEOMETRY *>(std::calloc(1, sizeof(sdoGEOMETRY)));
}

void sdoGEOMETRY_Empty(sdoGEOMETRY *geom) {
  if (geom == nullptr) return;
  std::free(geom->elements);
  std::free(geom->ordinates);
  std::free(geom->measures);
  std::free(geom->point_ids);
  std::memset(geom, 0, sizeof *geom);
}

void sdoGEOMETRY_Free(sdoGEOMETRY *geom) {
  sdoGEOMETRY_Empty(geom);
  std::free(geom);
}

int S_get_gtype_dims(int gtype) {
  if (gtype >= 2000 && gtype <= 2999) return 2;
  if (gtype >= 3000 && gtype <= 3999) return 3;
  return 4;
}

int sdoGEOMETRY_Check(const sdoGEOMETRY *g) {
  int dims = g->gtype / 1000;
  if (dims < 2 || dims > 4 || g->element_count < 0 || g->ordinate_count < 0) return 0;
  if ((g->element_count > 0 && g->elements == nullptr) ||
      (g->ordinate_count > 0 && g->ordinates == nullptr))
    return 0;
  if (g->ordinate_count % dims != 0) return 0;
  int32_t prev = 1;
  for (int32_t i = 0; i < g->element_count; i++) {
    const sdoTRIPLET &t = g->elements[i];
    if (t.offset < prev || t.offset - 1 > g->ordinate_count || (t.offset - 1) % dims != 0) return 0;
    if (S_is_compound(t.etype) &&
        (t.interpretation < 1 || t.interpretation > g->element_count - 1 - i))
      return 0;
    prev = t.offset;
  }
  return 1;
}

int sdoGEOMETRY_OrientationKnown(const sdoGEOMETRY *geom) {
  for (int32_t i = 0; i < geom->element_count; i++) {
    int e = geom->elements[i].etype;
    if (e == 3 || e == 5 || e == 1005 || e == 2005) return 0;
  }
  return 1;
}

sdoGEOMETRY *sdoGEOMETRY_ReverseOrientation(sdoGEOMETRY *geom) {
  if (!sdoGEOMETRY_Check(geom)) return geom;
  int dims = geom->gtype / 1000;
  for (int32_t i = 0; i < geom->element_count; i++) {
    const sdoTRIPLET &t = geom->elements[i];
    if ((t.etype == 1003 || t.etype == 2003) && t.interpretation != 3) {
      S_reverse_ring(geom, t.offset - 1, S_element_end(geom, i), dims);
    } else if (t.etype == 1005 || t.etype == 2005) {
      int32_t n = t.interpretation;
      S_reverse_compound(geom, i, n, dims);
      i += n;
    }
  }
  return geom;
}

int S_SizeAllocByEtype(const sdoGEOMETRY *geom) {
  int dims = geom->gtype / 1000;
  int64_t points = dims > 0 && geom->ordinate_count > 0 ? geom->ordinate_count / dims : 0;
  for (int32_t i = 0; i < geom->element_count; i++)
    if (geom->elements[i].interpretation == 3) points += 3;
  return points > INT32_MAX ? INT32_MAX : (int)points;
}

double S_ShapeGetDouble(const void *address) {
  double v;
  std::memcpy(&v, address, sizeof v);
  return v;
}

void S_ShapePutDouble(void *address, double value) { std::memcpy(address, &value, sizeof value); }

}  // extern "C"
