/* trans_neighbours.h -- services of other subsystems that the compress mode
 * of the transactions calls: the DBTUNE compress settings and the release
 * of the shared state's state-mark query.
 *
 * trans_neighbours.cpp holds weak stand-ins until the owning module links
 * its own: no DBTUNE segment is named, and no state-mark query is kept.
 */
#ifndef TRANS_NEIGHBOURS_H
#define TRANS_NEIGHBOURS_H

#include <stdint.h>

#include "db_connection.h"
#include "db_dbtune.h"

#ifdef __cplusplus
extern "C" {
#endif

/* DBTUNE: the compress settings of the DEFAULTS keyword into *config
 * (zeroed first); 0 or a status. */
int db_read_compress_config(DB_ConnectionRecord *conn, DB_COMPRESS_CONFIG *config);

/* Shared state: whether a state is marked; with state_id -1 only releases
 * the kept query and returns 0. */
int DBS_state_is_marked(DB_ConnectionRecord *conn, int64_t state_id, int32_t *marked);

#ifdef __cplusplus
}
#endif

#endif /* TRANS_NEIGHBOURS_H */
