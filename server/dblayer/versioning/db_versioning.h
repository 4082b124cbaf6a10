/* db_versioning.h -- the operations of the versioning subsystem that other
 * subsystems call. Declarations join this header as their callers are
 * built, with stand-ins in
 * standins/versioning.cpp until versioning/ has its own CMakeLists.txt.
 */
#ifndef DB_VERSIONING_H
#define DB_VERSIONING_H

#include "db_connection.h"

struct DB_StateSelect;

#ifdef __cplusplus
extern "C" {
#endif

/* The filter type of a version selection; 0 for none (null). */
int32_t db_state_select_filter_type(const struct DB_StateSelect *selection);

#ifdef __cplusplus
}
#endif

#endif /* DB_VERSIONING_H */
