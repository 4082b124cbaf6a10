/* dbsdo_arc.h -- private: the circular-arc record of the SDO codec.
 *
 * One model of a circular arc shared by the export and the densifier: three
 * points, centre, radius, start and end angles and flags, built from a
 * 28-byte curve record of a shape buffer or from three points. Also the
 * envelope record, ring areas with and without arcs and the degenerate-arc
 * filter. Inputs are trusted: callers validate the shape buffer first
 * (S_shape_layout). CircularPoly_ArcSegment, the one exported operation, is
 * declared in db_sdo_geometry.h.
 */
#ifndef DBSDO_ARC_H
#define DBSDO_ARC_H

#include <cstdint>

/* Arc flags (the curve-record bits they come from in brackets). */
#define VANU_ARC_CCW 0x10000000u         /* angles grow from start to end (0x08) */
#define VANU_ARC_MINOR 0x08000000u       /* sweep below a full turn (0x10) */
#define VANU_ARC_LINE 0x04000000u        /* straight: no usable circle (0x20) */
#define VANU_ARC_POINT 0x02000000u       /* no extent (0x40) */
#define VANU_ARC_BY_INTERIOR 0x01000000u /* built from an interior point (0x80) */
#define VANU_ARC_DEGENERATE (VANU_ARC_LINE | VANU_ARC_POINT)

/* Curve-record bits. */
#define VANU_CURVE_CCW 0x08
#define VANU_CURVE_MINOR 0x10
#define VANU_CURVE_LINE 0x20
#define VANU_CURVE_POINT 0x40
#define VANU_CURVE_INTERIOR 0x80

extern const double s_Pi;

struct vanuPOINT {
  double x, y, z, m;
};

struct vanuARC {
  vanuPOINT start, interior, end;
  double cx, cy;
  double start_angle, end_angle, radius;
  uint32_t flags;
};

struct Envelope4 {
  double xmin, ymin, xmax, ymax, zmin, zmax, mmin, mmax;
};

/* The arc of one curve record; *cursor at its segment type field, left just
 * behind the record. z and m pointers may be NULL (value taken as 0). */
void vanuArc_Construct(vanuARC *arc, double tolerance, double sx, double sy, double ex, double ey,
                       const double *sz, const double *ez, const double *sm, const double *em,
                       const unsigned char **cursor);
/* The arc through three points. */
void vanuArc_ConstructThreePoint(vanuARC *arc, const vanuPOINT *start, const vanuPOINT *interior,
                                 const vanuPOINT *end);
void vanuArc_UpdateDerivedProperties(vanuARC *arc);
void vanuArc_NormalizeAngles(vanuARC *arc);
int vanuArc_IsInAngle(const vanuARC *arc, double angle);
void vanuArc_UpdateExtent(const vanuARC *arc, Envelope4 *env, int use_z, int use_m);
void Envelope4_AddPoint(Envelope4 *env, const double point[4], int use_z, int use_m);
/* Envelope of a single point (all eight values from it). */
void Envelope4_Seed(Envelope4 *env, const double point[4]);
double vanuArc_Area(const vanuARC *arc);
void vanuArc_GetPointAlong(const vanuARC *arc, double fraction, double *x, double *y);
int vanuArc_IsClosed(const vanuARC *arc);
int vanuArc_IsDegenerate(const vanuARC *arc);

/* Signed area of a closed ring of n points (x, y pairs at any alignment);
 * positive for a clockwise ring. */
double LinearRingArea(int32_t n, const unsigned char *points);
/* As LinearRingArea plus the areas of the arcs starting in the ring. ring is
 * the ring's first point, ring_start its index in the shape; cursor points at
 * curve curve_index (its start index field) of curve_count. */
double GeneralRingArea(int32_t n, const unsigned char *ring, int32_t ring_start,
                       int32_t curve_index, int32_t curve_count, const unsigned char *cursor);
/* Removes the degenerate arcs of a curve section (count, then records) in
 * place; points are the shape's points. 1 when curves remain. */
int StripDegenerateArcs(double tolerance, const unsigned char *points, unsigned char *curves);

/* The arc's points without its end point, appended at the cursors (16 bytes
 * x, y; 8 bytes z; 8 bytes m; 4 bytes id 0); NULL cursors are skipped. The
 * sweep is cut into n equal steps, n the whole 2-degree steps it holds and
 * at least 3: points 0 to n - 2 (the start first) are emitted, and the end
 * point, written by the caller, closes a last chord of two steps. A line arc
 * gives its start only. Returns the number of points emitted (at most 180). */
int32_t vanuArc_EmitDensified(const vanuARC *arc, unsigned char **points, unsigned char **z,
                              unsigned char **m, unsigned char **ids);

#endif /* DBSDO_ARC_H */
