/* db_proxy.h -- proxy sessions of a connection: opening (or finding) a user
 * session of another database user through the primary session and making
 * it active, going back to the primary, the transaction operations
 * forwarded to a proxy's own transaction state, the log-file counters of
 * the active session and the clean-up of what proxies leave behind.
 *
 * The session record and its chain are in db_oci_session.h; log-on and
 * disconnect (which ends and frees the proxy records) in db_access.h; the
 * host-facing switch and transaction calls in the instance subsystem.
 */
#ifndef DB_PROXY_H
#define DB_PROXY_H

#include <stdint.h>

#include "db_connection.h"
#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Operation codes of db_trans_op_active_proxy_session: one per host
 * transaction call that forwards to the active proxy session. */
enum {
  DB_PROXY_OP_USER_START = 1,
  DB_PROXY_OP_UPDT_START = 2,
  DB_PROXY_OP_UPDT_COMMIT = 3,
  DB_PROXY_OP_UPDT_ROLLBACK = 4,
  DB_PROXY_OP_DEF_START = 5,
  DB_PROXY_OP_DEFWR_START = 6,
  DB_PROXY_OP_DEF_COMMIT = 7,
  DB_PROXY_OP_DEF_ROLLBACK = 8,
  DB_PROXY_OP_USER_COMMIT = 9,
  DB_PROXY_OP_USER_ROLLBACK = 10,
  DB_PROXY_OP_SET_AUTOCOMMIT = 11, /* value: the interval */
  DB_PROXY_OP_GET_AUTOCOMMIT = 12, /* out: the interval */
  DB_PROXY_OP_AUTO_COMMIT_CONTROL = 13,
  DB_PROXY_OP_AUTO_COMMIT_BUFFERS = 14, /* out: 1 when the buffers are due */
  DB_PROXY_OP_COMMIT_VERSIONED = 15,
  DB_PROXY_OP_RELEASE_REQUESTS = 16,
  DB_PROXY_OP_NONE = 17,
  DB_PROXY_OP_IS_USER_TRANS = 18 /* out: 1 inside a user transaction */
};

/* Finds the proxy session of proxy_user (or of the distinguished name dn
 * when proxy_user is empty) with exactly these roles, or opens one, and
 * makes it active: every statement of the connection then runs as that
 * user. An existing session is reused only for the password it was opened
 * or last checked with; another password is checked by a session begin of
 * its own first. Returns code 0; the Oracle error number of a failed session
 * begin or switch (28150 not authorized, 1017 ...) with its message; -9 for
 * a user name or password that does not fit the session record (or a
 * quoted name over 29 characters); -66 for a role name over 32 characters;
 * -12; a host status from reading the new session user (host statuses come
 * without a message). On failure the previously active session stays
 * active. */
ErrorVector db_connect_proxy_session(DB_ConnectionRecord *conn, const SE_WCHAR *proxy_user,
                                     const SE_WCHAR *proxy_password, int32_t role_count,
                                     const SE_WCHAR **roles, const SE_WCHAR *dn);

/* Makes the primary session active again and reads its user: code 0, or
 * the Oracle error (with its message) or host status of the failed step
 * (the active session is then unchanged). */
ErrorVector db_restore_primary_session(DB_ConnectionRecord *conn);

/* One transaction operation (DB_PROXY_OP_*) on the proxy record whose
 * connection id is proxy_id; value and out as the op codes say. Returns 0;
 * -51 when a commit or rollback it runs fails (the Oracle error recorded in
 * the connection, except for DB_PROXY_OP_RELEASE_REQUESTS); 0 and nothing
 * done when there is no such record. */
int db_trans_op_active_proxy_session(DB_ConnectionRecord *conn, int32_t proxy_id, int32_t op,
                                     int32_t value, int32_t *out);

/* Delete the layer, table, state or object locks of every proxy session's
 * connection id; failures are logged and the loop goes on. */
void db_layer_locks_delete_for_proxies(DB_ConnectionRecord *conn);
void db_table_locks_delete_for_proxies(DB_ConnectionRecord *conn);
void db_state_locks_delete_for_proxies(DB_ConnectionRecord *conn);
void db_object_locks_delete_for_proxies(DB_ConnectionRecord *conn);

/* Releases the temporary log files of every session of a connection that
 * ever used a proxy (failures logged); always 0. */
int db_purge_logfiles_for_proxies(DB_ConnectionRecord *conn);

/* Log-file counters of the active session: the connection's own fields
 * while the primary is active, else the active proxy record's. A get with
 * no such record answers 0; sets and the increment return 0. */
int32_t db_get_logstandaloneid_activesession(DB_ConnectionRecord *conn);
int db_increment_logstandaloneid_activesession(DB_ConnectionRecord *conn);
int32_t db_get_sessionlog_created_activesession(DB_ConnectionRecord *conn);
int db_set_sessionlog_created_activesession(DB_ConnectionRecord *conn, int32_t value);
int32_t db_get_sessionlogpoolid_activesession(DB_ConnectionRecord *conn);
int db_set_sessionlogpoolid_activesession(DB_ConnectionRecord *conn, int32_t value);
int32_t db_get_verified_8xlogs_activesession(DB_ConnectionRecord *conn);
int db_set_verified_8xlogs_activesession(DB_ConnectionRecord *conn, int32_t value);

#ifdef __cplusplus
}
#endif

#endif /* DB_PROXY_H */
