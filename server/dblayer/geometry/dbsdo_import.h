/* dbsdo_import.h -- private: pieces shared by the two SDO import writers.
 *
 * dbsdo_import.cpp holds the import itself and its general line and polygon
 * writer (work arrays, arcs, rectangles, compounds); dbsdo_import_straight.cpp
 * the one-pass writer for records made of straight elements only, which
 * most stored geometries are.
 */
#ifndef DBSDO_IMPORT_H
#define DBSDO_IMPORT_H

#include <cstddef>
#include <cstdint>

#include "db_sdo_geometry.h"

namespace dbsdo {

struct ImportResult {
  int32_t size = 0;
  int32_t type = 0;
  int32_t status = 0;
};

/* Grows the caller's buffer to need bytes (exactly) when it is smaller. */
bool S_reserve_output(int32_t *capacity, void **buffer, size_t need);

/* The type word of a line or polygon import. */
uint32_t S_poly_type(bool polygon, bool z, bool m, bool curves);

/* Whether the ordinates of a line or polygon gtype carry z and measures. */
void S_poly_dims(const sdoGEOMETRY *g, bool *zp, bool *mp);

/* A checked, already reoriented line or polygon record whose elements are
 * all straight (interpretation 1) or add no points, written in one pass.
 * False, with nothing written, when the record needs the general writer
 * (arcs, rectangles, circles, compounds, a measures array). */
bool S_import_straight(const sdoGEOMETRY *g, bool polygon, int32_t *capacity, void **buffer,
                       ImportResult *r);
/* The same for a checked polygon record not yet reoriented: each ring is
 * read last to first and left turned in the record in the same pass, as
 * sdoGEOMETRY_ReverseOrientation leaves it. False, with nothing written
 * or turned, when the record needs more (a measures array, a ring that is
 * not whole points, or what S_import_straight declines). */
bool S_import_straight_turning(sdoGEOMETRY *g, int32_t *capacity, void **buffer, ImportResult *r);
/* The general writer (work arrays) on a checked, already reoriented line
 * or polygon record: every record the one-pass writers take gives the
 * same bytes here. */
void S_import_general(const sdoGEOMETRY *g, bool polygon, int interior_arcs, int32_t *capacity,
                      void **buffer, ImportResult *r);

}  // namespace dbsdo

#endif /* DBSDO_IMPORT_H */
