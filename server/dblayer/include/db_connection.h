/* db_connection.h -- DB_ConnectionRecord, the state of one open connection.
 *
 * One flat record per connection, allocated zeroed by the instance open and
 * freed by the instance close; the first argument of nearly every operation.
 * This header holds the fields the statement layer, the error records and
 * the session and transaction primitives use; the instance subsystem adds
 * its own fields in record order as it grows.
 */
#ifndef DB_CONNECTION_H
#define DB_CONNECTION_H

#include <stdint.h>

#include "db_error.h"
#include "db_oci_session.h"
#include "db_session_trace.h"
#include "db_sqlstring.h"
#include "db_xmldb_cache.h"
#include "oci.h"
#include "qel_log.h"
#include "qel_mutex.h"
#include "qel_types.h"

struct SE_Registration;
struct SE_ArchiveInfo;

/* Host callback run after every successful rollback. */
typedef void (*DB_RollbackNotifier)(void *host_context);
/* Host callback: the archive information of a qualified table; 0 success. */
typedef int (*DB_ArchiveInfoCallback)(void *host_context, const SE_WCHAR *table, int32_t flag,
                                      struct SE_ArchiveInfo *info);

/* The words of the host's configuration block the library uses. */
typedef struct DB_HostBlock {
  void *host_context;                   /* first argument of every callback */
  DB_RollbackNotifier rollback_notifier;
  DB_ArchiveInfoCallback host_archive_info_cb;
  const char *case_locale;              /* locale of identifier case conversion */
} DB_HostBlock;

typedef struct DB_ConnectionRecord {
  /* Identity */
  SE_WCHAR user_name[66];               /* session user, quoted when it needs it */
  SE_WCHAR admin_user[33];              /* instance administrator; empty: not set */

  DB_HostBlock host_block;

  /* Connection ids and error */
  int32_t connection_qel_id;            /* the connection's own id */
  int32_t active_proxy_id;              /* -1: the primary session is active */
  DB_ExtendedErrorRecord xerr;

  /* Statements and holders of other parts */
  int32_t active_qel_id;                /* id naming the active session's log tables */
  int32_t log_standalone_id;            /* standalone log id of the primary session */
  DB_SQLstringPoolNode sql_string_pool; /* head node of the SQL text buffer pool */

  /* Repository and session */
  int32_t dbms_release;                 /* database release index 1 to 17 */
  SE_WCHAR rollback_segment[32];
  int32_t use_rollback_segment;
  DB_OCI_SESSION_Record primary_session;
  int32_t proxy_used;
  int32_t proxy_sessions_created;

  /* Settings and switches */
  uint16_t utf16_charset_id;            /* 1000 once the environment is UTF-16 */
  int32_t threaded;                     /* 1: opened for threaded use */

  /* Connection-wide handles and texts */
  SE_ERRLOG errlog;                     /* the host's error log; null: default log */
  int32_t ddl_rows_processed;           /* rows of the last db_execute_ddlsql */
  DB_SessionTrace *session_trace;       /* null while tracing is off */
  SE_WCHAR schema_owner[34];            /* upper-cased repository schema owner */

  /* String pools: slot n is entry n - 1 */
  int32_t wstr_pool_count;
  int32_t *wstr_pool_sizes;             /* capacity of each buffer in units */
  SE_WCHAR **wstr_pool_buffers;
  int32_t astr_pool_count;
  int32_t *astr_pool_sizes;             /* capacity of each buffer in bytes */
  char **astr_pool_buffers;

  struct SE_Registration *trim_locked_tables; /* copies, locked against trim in this transaction */
  int32_t trim_locked_count;
  DB_XmldbTableCache *xmldb_table_cache;
  int32_t password_grace_days;          /* from ORA-28002 at log-on */
} DB_ConnectionRecord;

#ifdef __cplusplus
extern "C" {
#endif

/* Serialises OCI environment creation; created once per process by the
 * threaded instance open, null otherwise. */
extern SE_MUTEX OCIEnv_mutex;

#ifdef __cplusplus
}
#endif

#endif /* DB_CONNECTION_H */
