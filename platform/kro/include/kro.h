/* kro.h -- the projection library: coordinate systems from and to text and
 * well-known codes, equality, and the small numeric helpers (NaN, byte order).
 *
 * A coordinate system is an opaque handle (`kro_coordsys`); geographic and
 * projected systems are the same handle type (`kro_geogcs`, `kro_projcs` are
 * aliases kept for the callers' wording). Handles are created by the
 * factory and parse functions, owned by the caller and released with
 * `kro_coordsys_del` (`kro_geogcs_del`). Handles may be used from any thread;
 * the library serialises its own calls.
 *
 * Text form: OGC WKT version 1 (with AUTHORITY nodes where the system has a
 * code). Parsing accepts WKT 1 and 2, "AUTH:code" texts and PROJ strings;
 * the literal "UNKNOWN" (any case) is not a coordinate system and parses to
 * none. Well-known codes are EPSG codes.
 *
 * Not here: false origins, units and system units (kvr_coordref.h).
 */
#ifndef KRO_H
#define KRO_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kro_coordsys_s *kro_coordsys;
typedef kro_coordsys kro_geogcs;
typedef kro_coordsys kro_projcs;

/* Status of the text writers. */
#define KRO_OK 0
#define KRO_E_NULL_ARGUMENT -1
#define KRO_E_BUFFER_TOO_SMALL -2 /* the text did not fit; buffer holds "" */
#define KRO_E_NO_TEXT -3          /* the system has no text in that form */

/* Coordinate system of a well-known (EPSG) code; NULL when the code names
 * none. The caller owns the result. */
kro_coordsys kro_factory_coordsys(int code);

/* Geographic coordinate system of a code; NULL when the code names no
 * geographic system. */
kro_geogcs kro_factory_geogcs(int code);

/* The system's well-known code, or 0 when it has none. A system parsed from
 * text without an authority is identified against the EPSG registry and
 * gets a code only on an exact match. */
int kro_factory_code(kro_coordsys cs);

/* Parse a definition (see Text form). NULL when it cannot be parsed. */
kro_coordsys kro_coordsys_from_string(const char *text);

/* Parse a definition written for an authority's catalogue ("oracle", "epsg",
 * "postgis", "sqlserver", "teradata", "spatialite"; case-insensitive). For
 * "epsg" a bare number is taken as a code. NULL when it cannot be parsed or
 * the authority is unknown. */
kro_coordsys kro_coordsys_from_string_auth(const char *text, const char *authority);

/* Write the system's text into buf (size bytes, terminator included).
 * Returns KRO_OK, KRO_E_NULL_ARGUMENT or KRO_E_BUFFER_TOO_SMALL. */
int kro_coordsys_to_string(kro_coordsys cs, char *buf, size_t size);

/* Write the system as an authority's catalogue text (authorities as for
 * kro_coordsys_from_string_auth; "epsg" writes "EPSG:<code>"). buf gets ""
 * and KRO_E_NO_TEXT is returned when the system has no text for it. */
int kro_coordsys_to_string_auth(kro_coordsys cs, const char *authority, char *buf, size_t size);

/* 1 when both systems describe the same coordinate system (names and
 * metadata aside), else 0. Two NULLs are equal. */
int kro_coordsys_eq(kro_coordsys a, kro_coordsys b);

/* A new handle for the same system; NULL for NULL. */
kro_coordsys kro_coordsys_clone(kro_coordsys cs);

/* Release a handle; NULL is ignored. */
void kro_coordsys_del(kro_coordsys cs);

/* Classification and names. The _p tests return 1 or 0. The name writers
 * return KRO_OK, KRO_E_NULL_ARGUMENT, KRO_E_BUFFER_TOO_SMALL, or
 * KRO_E_NO_TEXT when the system is not of that kind. A projected system's
 * geographic name is that of its base system. */
int kro_projcs_p(kro_coordsys cs);
int kro_geogcs_p(kro_coordsys cs);
int kro_projcs_name(kro_coordsys cs, char *buf, size_t size);
int kro_geogcs_name(kro_coordsys cs, char *buf, size_t size);
int kro_geogcs_to_string(kro_geogcs gcs, char *buf, size_t size);
void kro_geogcs_del(kro_geogcs gcs);

/* Linear units. kro_coordsys_linear_unit: metres in the system's unit of
 * length (that of its first axis); KRO_E_NO_TEXT when its axes are not
 * lengths (a geographic system). kro_linear_unit: metres in a unit of the
 * EPSG registry named in any case ("metre", "foot", "US survey foot",
 * "kilometre", ...; the spellings "meter", "kilometer", "centimeter",
 * "millimeter", "mile" (statute), "foot_us" and "mile_us" too);
 * KRO_E_NO_TEXT for an unknown name. */
int kro_coordsys_linear_unit(kro_coordsys cs, double *to_metres);
int kro_linear_unit(const char *name, double *to_metres);

/* Geodesic area: the area in square metres a ring of n points encloses on
 * the ellipsoid of a geographic system, whatever the ring's orientation
 * (x longitude, y latitude in the system's angular unit; the ring closed
 * or not). KRO_E_NO_TEXT when the system is not geographic. */
int kro_geodesic_area(kro_coordsys cs, const double *xy, size_t n, double *square_metres);

/* A transformation of coordinates from one system to another (the best
 * the registry offers). Geographic coordinates are x longitude, y latitude
 * in the system's angular unit, whatever the system's axis order. NULL
 * when the systems have no transformation between them. */
typedef struct kro_transform_s *kro_transform;
kro_transform kro_transform_create(kro_coordsys from, kro_coordsys to);
/* A transformation through a geographic transformation of the registry
 * named by its well-known (EPSG) code, between the datums of the two
 * systems in either of its directions, each system's own conversion
 * (projection, units, axes) around it. NULL when the code names no
 * transformation, when it joins other datums than the two systems', or
 * when what it needs (a grid file) is not installed. */
kro_transform kro_transform_create_by_code(kro_coordsys from, kro_coordsys to, int code);
/* Transform one point in place: KRO_OK, or KRO_E_NO_TEXT when the point
 * lies outside what the transformation covers. */
int kro_transform_point(kro_transform t, double *x, double *y);
void kro_transform_del(kro_transform t);

/* Numeric helpers. */
int kro_double_is_nan(double value);
double kro_double_nan(void);
int kro_is_little_endian(void);

#ifdef __cplusplus
}
#endif

#endif /* KRO_H */
