/* kvr_units.cpp -- conversions between coordinates and system units, for
 * single values and envelopes, and the derived rounding values.
 * Not here: the coordinate reference record itself (kvr_coordref.cpp). */
#include <cmath>

#include "kvr_coordref.h"
#include "kvr_internal.h"

namespace {

/* 2^63 as a double: the first value that no longer fits an int64. */
constexpr double kTwo63 = 9223372036854775808.0;

bool S_units_ok(double units) { return std::isfinite(units) && units > 0.0; }

}  // namespace

extern "C" double KvrsCalcCRound(double units) { return S_units_ok(units) ? 1.0 / units : 0.0; }

extern "C" double KvrsCalcHalfSU(double round) {
  return (std::isfinite(round) && round > 0.0) ? round / 2.0 : 0.0;
}

extern "C" int KvrsValueToSystem(double falseorigin, double units, double value, int64_t *out) {
  if (out == nullptr) return KVR_NULL_POINTER;
  if (!S_units_ok(units) || !std::isfinite(falseorigin)) return KVR_INVALID_COORDREF;
  if (std::isnan(value)) {
    *out = KVR_SYSTEM_NAN;
    return KVR_SUCCESS;
  }
  // floor, not trunc: the same at or above the false origin, and below it
  // trunc would round toward the origin and break the round trip.
  double s = std::floor((value - falseorigin) * units + 0.5);
  // INT64_MIN itself is the NaN marker, so it is out of range too.
  if (!std::isfinite(s) || s >= kTwo63 || s <= -kTwo63) return KVR_COORD_OUT_OF_BOUNDS;
  *out = static_cast<int64_t>(s);
  return KVR_SUCCESS;
}

extern "C" int KvrsValueToPlane(double falseorigin, double units, double round, double halfsu,
                                int64_t value, double *out) {
  if (out == nullptr) return KVR_NULL_POINTER;
  if (!S_units_ok(units) || !std::isfinite(falseorigin) || round < 0.0 || halfsu < 0.0)
    return KVR_INVALID_COORDREF;
  *out = kvr_to_plane(value, falseorigin, units);
  return KVR_SUCCESS;
}

extern "C" int KvrsEnvelopeToSystem(KvrCoordRef cref, const KvrShapeEnvelope *env,
                                    KvrsIntEnvelope *out) {
  if (cref == nullptr || env == nullptr || out == nullptr) return KVR_NULL_POINTER;
  KvrsIntEnvelope r;
  int rc;
  if ((rc = KvrsValueToSystem(cref->falsex, cref->xyunits, env->minx, &r.minx)) != 0 ||
      (rc = KvrsValueToSystem(cref->falsey, cref->xyunits, env->miny, &r.miny)) != 0 ||
      (rc = KvrsValueToSystem(cref->falsex, cref->xyunits, env->maxx, &r.maxx)) != 0 ||
      (rc = KvrsValueToSystem(cref->falsey, cref->xyunits, env->maxy, &r.maxy)) != 0)
    return rc;
  // NaN is no envelope value.
  if (r.minx == KVR_SYSTEM_NAN || r.miny == KVR_SYSTEM_NAN || r.maxx == KVR_SYSTEM_NAN ||
      r.maxy == KVR_SYSTEM_NAN)
    return KVR_COORD_OUT_OF_BOUNDS;
  *out = r;
  return KVR_SUCCESS;
}

extern "C" int KvrsEnvelopeToPlane(KvrCoordRef cref, const KvrsIntEnvelope *env,
                                   KvrShapeEnvelope *out) {
  if (cref == nullptr || env == nullptr || out == nullptr) return KVR_NULL_POINTER;
  if (!S_units_ok(cref->xyunits) || !std::isfinite(cref->falsex) || !std::isfinite(cref->falsey))
    return KVR_INVALID_COORDREF;
  out->minx = kvr_to_plane(env->minx, cref->falsex, cref->xyunits);
  out->miny = kvr_to_plane(env->miny, cref->falsey, cref->xyunits);
  out->maxx = kvr_to_plane(env->maxx, cref->falsex, cref->xyunits);
  out->maxy = kvr_to_plane(env->maxy, cref->falsey, cref->xyunits);
  return KVR_SUCCESS;
}

/* ---- library-internal ------------------------------------------------ */

int kvr_xy_to_system(KvrCoordRef c, double x, double y, KvrsIntPoint *out) {
  if (!std::isfinite(x) || !std::isfinite(y)) return KVR_COORD_OUT_OF_BOUNDS;
  int rc = KvrsValueToSystem(c->falsex, c->xyunits, x, &out->x);
  if (rc == KVR_SUCCESS) rc = KvrsValueToSystem(c->falsey, c->xyunits, y, &out->y);
  if (rc != KVR_SUCCESS) return rc;
  int64_t lim = kvr_max_system(c);
  if (out->x > lim || out->x < -lim || out->y > lim || out->y < -lim)
    return KVR_COORD_OUT_OF_BOUNDS;
  return KVR_SUCCESS;
}

int kvr_zm_to_system(double value, double origin, double units, int64_t *out) {
  int rc = KvrsValueToSystem(origin, units, value, out);
  if (rc != KVR_SUCCESS) return rc;
  if (*out != KVR_SYSTEM_NAN && (*out > KVR_HIGH_MAX_SYSTEM || *out < -KVR_HIGH_MAX_SYSTEM))
    return KVR_COORD_OUT_OF_BOUNDS;
  return KVR_SUCCESS;
}

namespace {

/* The first double whose floor is above lim. */
double S_floor_limit(int64_t lim) {
  double h = static_cast<double>(lim) + 1.0;
  return h == static_cast<double>(lim) ? std::nextafter(h, HUGE_VAL) : h;
}

}  // namespace

KvrToSystem::KvrToSystem(KvrCoordRef c)
    : fx(c->falsex),
      fy(c->falsey),
      xyu(c->xyunits),
      fz(c->falsez),
      zu(c->zunits),
      fm(c->falsem),
      mu(c->munits) {
  // The high-precision limit's floor bound, worked out once (nextafter).
  static const double high_hi = S_floor_limit(KVR_HIGH_MAX_SYSTEM);
  int64_t lim = kvr_max_system(c);
  xy_lo = -static_cast<double>(lim);
  xy_hi = lim == KVR_HIGH_MAX_SYSTEM ? high_hi : S_floor_limit(lim);
  zm_lo = -static_cast<double>(KVR_HIGH_MAX_SYSTEM), zm_hi = high_hi;
  usable = S_units_ok(xyu) && S_units_ok(zu) && S_units_ok(mu) && std::isfinite(fx) &&
           std::isfinite(fy) && std::isfinite(fz) && std::isfinite(fm);
}
