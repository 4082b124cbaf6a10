/* db_setup.h -- the operations of the schema installation, upgrade and
 * repair subsystem that other subsystems call. Until the subsystem is built
 * their bodies are stand-ins in standins/setup.cpp, which the build drops
 * once setup/ has its own CMakeLists.txt.
 */
#ifndef DB_SETUP_H
#define DB_SETUP_H

#include "db_connection.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the versioning name constants, every time it is called. */
void S_version_constraints_init_utf16(void);
/* The delta-RI flag (holder: zeroed statement holder); 0 or a database
 * code, which the open ignores. */
int S_create_deltas_with_RI(DB_StatementHolder *holder, int32_t *delta_ri_enabled);

#ifdef __cplusplus
}
#endif

#endif /* DB_SETUP_H */
