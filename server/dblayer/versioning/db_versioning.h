/* db_versioning.h -- the operations of the versioning subsystem that other
 * subsystems call. None is called from outside yet; declarations join this
 * header as their callers are built, with stand-ins in
 * standins/versioning.cpp until versioning/ has its own CMakeLists.txt.
 */
#ifndef DB_VERSIONING_H
#define DB_VERSIONING_H

#include "db_connection.h"

#endif /* DB_VERSIONING_H */
