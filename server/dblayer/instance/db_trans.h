/* db_trans.h -- the host's transactions on a connection: update, deferred
 * and deferred-write transactions around single operations, user
 * transactions over many, the auto-commit interval that breaks long write
 * runs into several commits, the rollback that tells the host, and the
 * rollback segment of state-tree compression.
 *
 * While a user transaction is open the implicit commits and rollbacks of
 * the other kinds do nothing. While a proxy session is active every
 * operation with a proxy code (db_proxy.h) acts on that session's own
 * transaction state instead of the connection's.
 *
 * Statuses: 0 success; -51 a failed commit or rollback (the Oracle error in
 * the connection's extended error); -65 a null connection.
 */
#ifndef DB_TRANS_H
#define DB_TRANS_H

#include <stdint.h>

#include "db_connection.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Commits unless a user transaction is open, then opens one. */
int DB_trans_user_start(DB_ConnectionRecord *conn);
/* Commit unless a user transaction is open. */
int DB_trans_updt_start(DB_ConnectionRecord *conn);
int DB_trans_updt_commit(DB_ConnectionRecord *conn);
int DB_trans_def_start(DB_ConnectionRecord *conn);
int DB_trans_defwr_start(DB_ConnectionRecord *conn);
/* As DB_trans_updt_commit, clearing the extended error first. */
int DB_trans_def_commit(DB_ConnectionRecord *conn);
/* Roll back (and notify the host) unless a user transaction is open. */
int DB_trans_updt_rollback(DB_ConnectionRecord *conn);
int DB_trans_def_rollback(DB_ConnectionRecord *conn);
/* End the user transaction with a commit or a rollback; the flag is
 * cleared first, also when that fails. */
int DB_trans_user_commit(DB_ConnectionRecord *conn);
int DB_trans_user_rollback(DB_ConnectionRecord *conn);

/* The auto-commit interval: commit every this many counted operations
 * inside a user transaction; 0 or less never. Always 0. */
int DB_trans_set_autocommit(DB_ConnectionRecord *conn, int32_t interval);
int DB_trans_get_autocommit(DB_ConnectionRecord *conn, int32_t *interval);
/* A counted operation: outside a user transaction commits at once; inside
 * one commits when the count reaches the interval. db_commit_versioned_update
 * counts two (a versioned update writes two rows). */
int DB_trans_auto_commit_control(DB_ConnectionRecord *conn);
int db_commit_versioned_update(DB_ConnectionRecord *conn);
/* Counts one buffered write, in or out of a user transaction: 1 when the
 * interval is reached (the caller flushes and commits), else 0. */
int db_auto_commit_buffers(DB_ConnectionRecord *conn);
/* Commits; -51 on failure without recording it. */
int DB_trans_release_requests(DB_ConnectionRecord *conn);
/* 1 inside a user transaction (of the active session), else 0. */
int db_is_user_trans(DB_ConnectionRecord *conn);

/* Rolls back; after success calls the host block's rollback notifier (when
 * set) with the host context. The OCI status of the rollback. */
int db_rollback_and_notify(DB_ConnectionRecord *conn);
/* Does nothing: the notifier is the host block's. 0. */
int DB_trans_set_rollback_notifier(DB_ConnectionRecord *conn, DB_RollbackNotifier notifier);

/* State-tree compression: on switches to the DBTUNE rollback segment
 * (COMPRESS_ROLLBACK_SEGMENT of DEFAULTS) when one is named; off deletes
 * the lineages no state uses any more and switches the segment off. 0, or
 * the status of the DBTUNE read. */
int DB_trans_set_compress_mode(DB_ConnectionRecord *conn, int on);
/* Not supported: -83. */
int DB_trans_def_commit_end(DB_ConnectionRecord *conn);

#ifdef __cplusplus
}
#endif

#endif /* DB_TRANS_H */
