// Operations of the geometry storage subsystem that other modules call and
// whose modules are not built yet (declared in db_geometry.h): the
// aggregated extent of an SDO column finds no usable shape (the caller's
// values stay). Each body leaves this file when its module lands.
#include "db_geometry.h"
#include "db_guard.h"
#include "db_layers.h"
#include "qel_query.h"
#include "qel_status.h"

extern "C" {

int db_sqltype_get_extent(DB_ConnectionRecord *, const SE_LayerRecord *layer,
                          const SE_SQL_CONSTRUCTW *, double *envelope, double *, double *) try {
  return layer && envelope ? SE_SUCCESS : SE_INVALID_POINTER;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
