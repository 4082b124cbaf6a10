/* kvr_relation.cpp -- relations between shapes: the envelope test and the
 * shape test of search filters (methods in kvr_relation.h), the packed
 * DE-9IM mask and relation patterns. The matrix comes from GEOS; every
 * method is then decided from the matrix, so the mask and the answer
 * always agree.
 * Not here: shapes as GEOS geometries (kvr_geos.cpp). */
#include "kvr_relation.h"

#include <geos_c.h>

#include <cstring>

#include "kvr_internal.h"

namespace {

// Decides whether a feature relates to a filter shape in two stages. KvrsEnvSect compares integer
// envelopes and answers true, false or undecided; KvrsSrchComp then settles a pair by getting the
// matrix from KvrShapeRelate and testing it against the patterns in S_holds. The same matrix can
// be handed out packed into an integer, which KvrEvaluateRelation later unpacks and matches
// against a caller's pattern without the shapes.
bool S_known_method(int m) {
  return (m >= KVR_SM_ENVP && m <= KVR_SM_COVERS) || m == KVR_SM_RELATE;
}

/* Whether a nine-character matrix matches a pattern of T F * 0 1 2. */
bool S_matches(const char *matrix, const char *pattern) {
  // T accepts 0, 1 or 2, while a digit must match exactly. "212101212" fits "T*T***T**" because
  // cells 0, 2 and 6 are all 2.
  for (int i = 0; i < 9; i++) {
    char p = pattern[i], m = matrix[i];
    if (p == '*') continue;
    if (p == 'T' || p == 't') {
      if (m == 'F') return false;
    } else if (p == 'F' || p == 'f') {
      if (m != 'F') return false;
    } else if (p != m) {
      return false;
    }
  }
  return true;
}

bool S_any(const char *matrix, std::initializer_list<const char *> patterns) {
  for (const char *p : patterns)
    if (S_matches(matrix, p)) return true;
  return false;
}

// Anything that is neither point nor area counts as dimension 1, once the multipart bit is
// removed.
int S_dim(KvrShape s) {
  int base = s->entity & ~KVR_ENTITY_MULTIPART;
  return base == KVR_ENTITY_POINT ? 0 : base == KVR_ENTITY_AREA ? 2 : 1;
}

/* The method decided from the matrix of (A, B): A the filter, B the feature. */
bool S_holds(int method, const char *mx, int da, int db) {
  // The method names describe the feature, not the filter: WITHIN holds when cells 6 and 7 are F,
  // meaning no interior or boundary of the feature lies outside the filter. Swapping A and B would
  // exchange WITHIN with CONTAINS.
  switch (method) {
    case KVR_SM_INTERSECT:
    case KVR_SM_ANY_INTERACT:
      return !S_matches(mx, "FF*FF****");
    case KVR_SM_TOUCH:
      return S_any(mx, {"FT*******", "F**T*****", "F***T****"});
    case KVR_SM_OVERLAP:
      // Overlap needs equal dimensions, and two lines must share a stretch of dimension 1, not
      // just a point.
      if (da != db) return false;
      return S_matches(mx, da == 1 ? "1*T***T**" : "T*T***T**");
    case KVR_SM_CROSS:
      // The lower-dimensional shape must lie partly inside and partly outside the other. With
      // equal dimensions only lines can cross, and only where their interiors meet in points.
      if (da < db) return S_matches(mx, "T*T******");
      if (da > db) return S_matches(mx, "T*****T**");
      return da == 1 && S_matches(mx, "0********");
    case KVR_SM_WITHIN:
      return S_matches(mx, "T*****FF*");
    case KVR_SM_CONTAINS:
      return S_matches(mx, "T*F**F***");
    case KVR_SM_EQUAL:
      return S_matches(mx, "T*F**FFF*");
    case KVR_SM_DISJOINT:
      return S_matches(mx, "FF*FF****");
    case KVR_SM_COVERED_BY:
      // The four patterns accept contact through interior or boundary, so a feature lying wholly
      // on the filter's boundary is covered though not within.
      return S_any(mx, {"T*****FF*", "*T****FF*", "***T**FF*", "****T*FF*"});
    case KVR_SM_COVERS:
      return S_any(mx, {"T*F**F***", "*TF**F***", "**FT*F***", "**F*TF***"});
    case KVR_SM_RELATE:
      return true;
    default:
      return !S_matches(mx, "FF*FF****");  // envelope methods on shapes
  }
}

int32_t S_pack(const char *mx) {
  int32_t v = KVR_MASK_MATRIX;
  // Each cell takes two bits, cell 0 lowest, with F as 0 and the digits 0, 1, 2 as 1, 2, 3. A
  // matrix starting "212" gives 3 + 8 + 48 = 59 in the low six bits.
  for (int i = 0; i < 9; i++) {
    int cell = mx[i] == '0' ? 1 : mx[i] == '1' ? 2 : mx[i] == '2' ? 3 : 0;
    v |= cell << (2 * i);
  }
  return v;
}

bool S_unpack(int32_t mask, char mx[10]) {
  // The bits above the 18 cell bits must equal KVR_MASK_MATRIX exactly, so an integer that does
  // not carry a packed matrix is refused.
  if ((mask & ~0x3ffff) != KVR_MASK_MATRIX) return false;
  for (int i = 0; i < 9; i++) mx[i] = "F012"[(mask >> (2 * i)) & 3];
  mx[9] = '\0';
  return true;
}

GEOSGeometry *S_geom(KvrShape s, int *rc) {
  if (s->ncurves > 0 && !kvr_coordref_usable(s->coordref)) {
    *rc = KVR_INVALID_COORDREF;
    return nullptr;
  }
  GEOSGeometry *g = kvr_shape_to_geos(s, rc);
  // A null geometry without an error becomes an empty collection, so GEOS still has two operands
  // to relate. The caller owns the returned geometry.
  if (g == nullptr && *rc == KVR_SUCCESS)
    g = GEOSGeom_createEmptyCollection_r(kvr_geos(), GEOS_GEOMETRYCOLLECTION);
  if (g == nullptr && *rc == KVR_SUCCESS) *rc = KVR_GEOMETRY_ENGINE;
  return g;
}

/* Relations compare system units, so two references agree when their x/y
 * origins and units do (the coordinate system itself is not consulted:
 * this runs once per candidate row). */
bool S_same_grid(KvrCoordRef a, KvrCoordRef b) {
  // A missing reference agrees with any other.
  return a == nullptr || b == nullptr || a == b ||
         (a->falsex == b->falsex && a->falsey == b->falsey && a->xyunits == b->xyunits);
}

int S_check_pair(KvrShape a, KvrShape b) {
  int rc = KvrsShapeCheck(a);
  if (rc == KVR_SUCCESS) rc = KvrsShapeCheck(b);
  if (rc != KVR_SUCCESS) return rc;
  return S_same_grid(a->coordref, b->coordref) ? KVR_SUCCESS : KVR_COORDREF_MISMATCH;
}

}  // namespace

extern "C" int KvrShapeRelate(KvrShape a, KvrShape b, char matrix[10]) {
  if (matrix == nullptr) return KVR_NULL_POINTER;
  int rc = S_check_pair(a, b);
  if (rc != KVR_SUCCESS) return rc;
  GEOSContextHandle_t h = kvr_geos();
  GEOSGeometry *ga = S_geom(a, &rc);
  // The second geometry is built only if the first succeeded, so rc keeps the first failure.
  GEOSGeometry *gb = ga ? S_geom(b, &rc) : nullptr;
  char *mx = (ga && gb) ? GEOSRelate_r(h, ga, gb) : nullptr;
  if (ga) GEOSGeom_destroy_r(h, ga);
  if (gb) GEOSGeom_destroy_r(h, gb);
  if (mx == nullptr) return rc != KVR_SUCCESS ? rc : KVR_GEOMETRY_ENGINE;
  bool ok = std::strlen(mx) == 9;
  // Ten bytes include the terminator. The caller's matrix is written only on success.
  if (ok) std::memcpy(matrix, mx, 10);
  GEOSFree_r(h, mx);
  return ok ? KVR_SUCCESS : KVR_GEOMETRY_ENGINE;
}

// env is the feature's envelope and must be in the filter's system units, as no reference is
// compared here. The filter's stored bounds must be current.
extern "C" int KvrsEnvSect(KvrsFilterSpec *filter, const KvrsIntEnvelope *env, int method) {
  if (filter == nullptr || env == nullptr) return KVR_NULL_POINTER;
  int rc = KvrsShapeCheck(filter->shape);
  if (rc != KVR_SUCCESS) return rc;
  if (!S_known_method(method)) return KVR_INVALID_METHOD;
  KvrShape a = filter->shape;
  if (a->numofpts == 0) return method == KVR_SM_DISJOINT ? KVR_ENVSECT_TRUE : KVR_ENVSECT_FALSE;
  // The comparisons are strict, so envelopes that share an edge are not apart: a filter ending at
  // x = 10 and a feature starting at 10 go on to the finer tests.
  bool apart =
      env->minx > a->maxx || env->miny > a->maxy || env->maxx < a->minx || env->maxy < a->miny;
  if (apart) return method == KVR_SM_DISJOINT ? KVR_ENVSECT_TRUE : KVR_ENVSECT_FALSE;
  bool b_in_a =
      env->minx >= a->minx && env->miny >= a->miny && env->maxx <= a->maxx && env->maxy <= a->maxy;
  bool a_in_b =
      a->minx >= env->minx && a->miny >= env->miny && a->maxx <= env->maxx && a->maxy <= env->maxy;
  switch (method) {
    case KVR_SM_ENVP:
    case KVR_SM_ENVP_BY_GRID:
      return KVR_ENVSECT_TRUE;
    case KVR_SM_WITHIN:
    case KVR_SM_COVERED_BY:
      // Envelope containment is necessary but not sufficient. A filter spanning x 0 to 10 rules
      // out a feature spanning 5 to 12, while one spanning 5 to 8 still needs the shape test.
      return b_in_a ? KVR_ENVSECT_UNDECIDED : KVR_ENVSECT_FALSE;
    case KVR_SM_CONTAINS:
    case KVR_SM_COVERS:
      return a_in_b ? KVR_ENVSECT_UNDECIDED : KVR_ENVSECT_FALSE;
    case KVR_SM_EQUAL:
      return (b_in_a && a_in_b) ? KVR_ENVSECT_UNDECIDED : KVR_ENVSECT_FALSE;
    default:
      // DISJOINT lands here too, since shapes can be apart even when their envelopes meet.
      return KVR_ENVSECT_UNDECIDED;
  }
}

extern "C" int KvrsSrchComp(KvrsFilterSpec *filter, KvrShape feature, int method, int32_t *mask,
                            void *work, int mask_flag) {
  (void)work;
  if (filter == nullptr || feature == nullptr) return KVR_NULL_POINTER;
  if (!S_known_method(method)) return KVR_INVALID_METHOD;
  char mx[10];
  int rc = KvrShapeRelate(filter->shape, feature, mx);
  if (rc != KVR_SUCCESS) return rc;
  bool want_mask = mask_flag || method == KVR_SM_RELATE || method == KVR_SM_ANY_INTERACT;
  if (want_mask && mask == nullptr) return KVR_NULL_POINTER;
  // The mask is stored before the method is decided, so it is also filled when the result is
  // KVR_NOT_RELATED.
  if (want_mask) *mask = S_pack(mx);
  // With an empty shape on either side only DISJOINT and RELATE succeed, in line with the
  // empty-filter answer of KvrsEnvSect for DISJOINT.
  if (filter->shape->numofpts == 0 || feature->numofpts == 0)
    return method == KVR_SM_DISJOINT || method == KVR_SM_RELATE ? KVR_SUCCESS : KVR_NOT_RELATED;
  return S_holds(method, mx, S_dim(filter->shape), S_dim(feature)) ? KVR_SUCCESS : KVR_NOT_RELATED;
}

extern "C" int KvrEvaluateRelation(int entity_a, int entity_b, int32_t mask, void *work,
                                   const char *relation) {
  (void)work;
  if (relation == nullptr) return KVR_NULL_POINTER;
  if (!kvr_is_known_entity(entity_a) || !kvr_is_known_entity(entity_b))
    return KVR_INVALID_ENTITY_TYPE;
  // The length check comes first, so a span of 9 means every character is an allowed one and
  // S_matches can read nine cells.
  if (std::strlen(relation) != 9 || std::strspn(relation, "TtFf*012") != 9)
    return KVR_INVALID_RELATION;
  char mx[10];
  if (!S_unpack(mask, mx)) return KVR_INVALID_RELATION;
  // The entity types are validated but do not affect the match.
  return S_matches(mx, relation) ? 1 : 0;
}
