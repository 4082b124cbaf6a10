/* db_sda_expecting.h -- executing a statement whose failure with one
 * Oracle error is an answer its caller expects (a catalogue table that does
 * not exist yet, say), not a failure to log.
 */
#ifndef DB_SDA_EXPECTING_H
#define DB_SDA_EXPECTING_H

#include "db_sda.h"

#ifdef __cplusplus
extern "C" {
#endif

/* db_sda_execute_and_fetch, except that a failed execute with Oracle error
 * `expected_ora` is recorded in the connection without the log line; the
 * status is the execution table's all the same. */
int db_sda_execute_and_fetch_expecting(DB_SDA_DEF *sda, ub4 nrows, int expected_ora);

#ifdef __cplusplus
}
#endif

#endif /* DB_SDA_EXPECTING_H */
