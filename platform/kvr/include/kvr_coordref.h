/* kvr_coordref.h -- coordinate references of the shape library: false
 * origins and units of x/y, z and m, precision, the coordinate system, and
 * the conversions between coordinates ("plane" values, 64-bit floats) and
 * system units (64-bit integers).
 *
 * System units: s = floor((value - false origin) * units + 0.5) (the same
 * as truncation for values at or above the false origin; below it floor
 * keeps the rounding symmetric); back, value = s / units + false origin. The z and m values of a
 * shape may be NaN ("no value"); in system units NaN is KVR_SYSTEM_NAN.
 *
 * Invariants of a record made by KvrCoordRefCreate:
 *   1. units > 0 on every axis (setters refuse anything else);
 *   2. the rounding value of an axis is KvrsCalcCRound(units) and its half
 *      system unit KvrsCalcHalfSU(rounding value) once set through this
 *      library (callers that write units directly derive them themselves);
 *   3. `coordsys` and `vertcs` are owned handles; `description` is an owned
 *      malloc'd text (or NULL). KvrCoordRefFree releases all three; a caller
 *      that frees `description` itself must set it to NULL first.
 *
 * Not here: the coordinate systems themselves (kro.h); shapes (kvr_shape.h).
 */
#ifndef KVR_COORDREF_H
#define KVR_COORDREF_H

#include <stdint.h>

#include "kro.h"
#include "kvr_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* NaN in system units (the z or m of a point without a value). */
#define KVR_SYSTEM_NAN INT64_MIN

/* Precision: basic (system units fit 31 bits) or high (53 bits). */
#define KVR_PRECISION_BASIC 32
#define KVR_PRECISION_HIGH 64
#define KVR_BASIC_MAX_SYSTEM 2147483647LL      /* |s| <= 2^31 - 1 */
#define KVR_HIGH_MAX_SYSTEM 9007199254740992LL /* |s| <= 2^53 */

/* Size callers give a description buffer they allocate themselves. */
#define KVR_DESCRIPTION_SIZE 1024

/* Flags word bit: a secondary reference that is not in use. */
#define KVR_COORDREF_SECONDARY_UNUSED 0x10

/* An envelope in coordinates (minx > maxx or miny > maxy: empty). */
typedef struct KvrShapeEnvelope {
  double minx, miny, maxx, maxy;
} KvrShapeEnvelope;

/* An envelope in system units. */
typedef struct KvrsIntEnvelope {
  int64_t minx, miny, maxx, maxy;
} KvrsIntEnvelope;

/* The coordinate reference. Callers read and write the fields up to
 * mcluster_tol directly; the rest is the library's. */
typedef struct KvrCoordRefRecord {
  double falsex, falsey, xyunits, xyround, xyhalfsu;
  double falsez, zunits, zround, zhalfsu;
  double falsem, munits, mround, mhalfsu;
  kro_coordsys coordsys; /* the projection library's handle, owned, or NULL */
  char *description;     /* 8-bit coordinate-system text, owned, or NULL */
  int32_t srid;
  int32_t object_flags;
  uint32_t flags; /* KVR_COORDREF_SECONDARY_UNUSED */
  double xycluster_tol, zcluster_tol, mcluster_tol;
  /* library part */
  uint32_t magic;      /* set by KvrCoordRefCreate, cleared by Free */
  int32_t precision;   /* KVR_PRECISION_BASIC or _HIGH */
  kro_coordsys vertcs; /* vertical coordinate system, owned, or NULL */
} KvrCoordRefRecord;

typedef KvrCoordRefRecord *KvrCoordRef;

/* A new reference: false origins 0, units 1 on every axis, high precision,
 * srid 0, no coordinate system, no description. *out gets it; the caller
 * frees it with KvrCoordRefFree. KVR_NULL_POINTER, KVR_OUT_OF_MEMORY. */
int KvrCoordRefCreate(KvrCoordRef *out);

/* Release a reference with its handles and description; NULL is ignored. */
void KvrCoordRefFree(KvrCoordRef cref);

/* Copy src into dst: every value, precision, srid, flags and tolerances,
 * and clones of the coordinate-system handles. dst keeps its own
 * description buffer: src's text is copied into it (at most
 * KVR_DESCRIPTION_SIZE - 1 bytes) when dst has one; a dst without one stays
 * without (the caller allocates it when it wants the text).
 * KVR_NULL_POINTER, KVR_INVALID_COORDREF (dst not created here),
 * KVR_OUT_OF_MEMORY. */
int KvrCoordRefDuplicate(KvrCoordRef src, KvrCoordRef dst);

/* Back to the values of a new reference, keeping the description buffer
 * (emptied) and releasing the handles. KVR_NULL_POINTER. */
int KvrsCoordRefReset(KvrCoordRef cref);

/* 1 when cref was made by KvrCoordRefCreate and has positive xy units. */
int KvrsCoordRefIsActive(KvrCoordRef cref);

/* 1 when both references convert alike: equal false origins and units on
 * every axis, equal precision, and the same coordinate system (equal
 * non-empty descriptions, else the handles compared by kro_coordsys_eq;
 * without handles the descriptions, when both are non-empty). 0 otherwise,
 * also for NULL arguments. */
int KvrCoordRefIsEqual(KvrCoordRef a, KvrCoordRef b);

/* KVR_PRECISION_BASIC or KVR_PRECISION_HIGH; anything else is
 * KVR_INVALID_ARGUMENT. */
int KvrCoordRefSetPrecision(KvrCoordRef cref, int precision);
int KvrCoordRefGetPrecision(KvrCoordRef cref, int *precision);

/* Attach a copy of cs (clone; the caller keeps cs); NULL detaches.
 * KVR_NULL_POINTER, KVR_OUT_OF_MEMORY. */
int KvrCoordRefSetCoordSys(KvrCoordRef cref, kro_coordsys cs);

/* Set the coordinate system from its text (kro_coordsys_from_string) or
 * code ("4326", "EPSG:4326"). "UNKNOWN" or an empty text detaches the
 * system. The text is kept as the description (copied into the existing
 * buffer, which is replaced by a larger one when it does not fit).
 * KVR_INVALID_COORDSYS when the text cannot be parsed (nothing changed). */
int KvrCoordRefSetByDescription(KvrCoordRef cref, const char *description);

/* Vertical coordinate system from its text or code; NULL or "" clears it.
 * KVR_INVALID_COORDSYS when it cannot be parsed. */
int KvrCoordRefSetVertCs(KvrCoordRef cref, const char *description);

/* Axis values. The setters refuse units that are not > 0 or not finite
 * and origins that are not finite (KVR_INVALID_ARGUMENT), and derive the
 * axis's rounding value and half system unit. */
int KvrCoordRefSetXY(KvrCoordRef cref, double falsex, double falsey, double xyunits);
int KvrCoordRefGetXY(KvrCoordRef cref, double *falsex, double *falsey, double *xyunits);
int KvrCoordRefSetZ(KvrCoordRef cref, double falsez, double zunits);
int KvrCoordRefGetZ(KvrCoordRef cref, double *falsez, double *zunits);
int KvrCoordRefSetM(KvrCoordRef cref, double falsem, double munits);
int KvrCoordRefGetM(KvrCoordRef cref, double *falsem, double *munits);

/* The xy envelope the reference can represent, in coordinates, for its
 * precision. */
int KvrCoordRefGetXYEnvelope(KvrCoordRef cref, KvrShapeEnvelope *env);

/* Rounding value of a units value: the size of one system unit in
 * coordinates (1 / units); 0.0 for units that are not > 0. */
double KvrsCalcCRound(double units);

/* Half system unit of a rounding value: round / 2. */
double KvrsCalcHalfSU(double round);

/* value (coordinates) -> *out (system units). NaN gives KVR_SYSTEM_NAN and
 * success. KVR_NULL_POINTER; KVR_INVALID_COORDREF for units not > 0;
 * KVR_COORD_OUT_OF_BOUNDS for an infinite value or a result outside the
 * 64-bit range (*out untouched). */
int KvrsValueToSystem(double falseorigin, double units, double value, int64_t *out);

/* value (system units) -> *out (coordinates); KVR_SYSTEM_NAN gives NaN.
 * round and halfsu are the axis's rounding value and half system unit as
 * the reference keeps them; the conversion is exact without them, so they
 * are only checked (not negative). KVR_NULL_POINTER; KVR_INVALID_COORDREF
 * for units not > 0 or a negative round or halfsu. */
int KvrsValueToPlane(double falseorigin, double units, double round, double halfsu, int64_t value,
                     double *out);

/* Envelope conversions with the reference's x/y origins and units. An
 * empty envelope stays empty (its values converted as they are).
 * KVR_NULL_POINTER, KVR_INVALID_COORDREF, KVR_COORD_OUT_OF_BOUNDS. */
int KvrsEnvelopeToSystem(KvrCoordRef cref, const KvrShapeEnvelope *env, KvrsIntEnvelope *out);
int KvrsEnvelopeToPlane(KvrCoordRef cref, const KvrsIntEnvelope *env, KvrShapeEnvelope *out);

#ifdef __cplusplus
}
#endif

#endif /* KVR_COORDREF_H */
