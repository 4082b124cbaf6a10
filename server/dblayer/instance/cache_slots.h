/* cache_slots.h -- the dedicated statement slots of a connection by their
 * report number (C++ only; used by the statement caches and their tests).
 */
#ifndef CACHE_SLOTS_H
#define CACHE_SLOTS_H

#include "db_connection.h"

/* Every reported slot empty, no row-count statements. */
void S_init_connection_cursors(DB_ConnectionRecord *conn);
/* Reports and releases every prepared slot, in report order, with the
 * row-count statements between slots 49 and 50; bind records are freed. */
void S_free_connection_cursors(DB_ConnectionRecord *conn);
/* The number of reported slots (64) and a slot by its report number
 * (null for an unknown number). */
int S_connection_cursor_count(void);
DB_ConnectionCursor *S_connection_cursor(DB_ConnectionRecord *conn, int number);

#endif /* CACHE_SLOTS_H */
