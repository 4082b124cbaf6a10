/* db_oci_session.h -- one OCI user session and who logged it on.
 *
 * The primary record is the `primary_session` field of the connection;
 * proxy records and the pooled records of the cursor classes are chained
 * behind it through `next`. Proxy records share the primary's environment,
 * service context, error and server handles; each has its own session
 * handle. Log-on and disconnect are in access/db_access.h.
 */
#ifndef DB_OCI_SESSION_H
#define DB_OCI_SESSION_H

#include <stdint.h>

#include "oci.h"
#include "qel_types.h"

#define DB_LOGON_USER_UNITS 33      /* 32 characters */
#define DB_LOGON_PASSWORD_UNITS 257 /* 256 characters */
#define DB_LOGON_ATTACH_UNITS 162   /* at most 159 characters are accepted */
#define DB_LOGON_ATTACH_MAX_CHARS 159
#define DB_ROLE_NAME_UNITS 33

/* OCISessionBegin credential kinds, as kept in cred_kind. */
#define DB_CRED_RDBMS 1
#define DB_CRED_EXT 2
#define DB_CRED_PROXY 3

typedef struct DB_OCI_CONNECTION_INFO {
  SE_WCHAR user[DB_LOGON_USER_UNITS];         /* kept for database credentials only */
  SE_WCHAR password[DB_LOGON_PASSWORD_UNITS]; /* in effect; wiped at disconnect */
  SE_WCHAR attach[DB_LOGON_ATTACH_UNITS];     /* connect string of the attachment */
  SE_WCHAR *dn_w;                             /* proxy by distinguished name */
  SE_WCHAR **roles;                           /* proxy: initial roles, 33 units each */
  char *dn;                                   /* dn_w as 8-bit text */
  int32_t nroles;
  int32_t cred_kind;  /* DB_CRED_* */
  int32_t proxy_form; /* 22 by user name, 300 by DN, 0 neither */
} DB_OCI_CONNECTION_INFO;

typedef struct DB_OCI_SESSION_Record {
  OCIEnv *envhp;
  OCISvcCtx *svchp;
  OCIError *errhp;
  OCIServer *srvhp;
  OCISession *sesshp;
  int32_t env_mode;     /* 3: OCI_THREADED | OCI_OBJECT */
  int32_t in_use;       /* 1 while a cursor holds the session */
  int32_t release_time; /* seconds since the epoch of the last release */
  DB_OCI_CONNECTION_INFO connection_info;
  int32_t qel_id;           /* proxy: its connection id; -1 in the primary */
  int32_t autocommit_count; /* proxy records from here to verified_8x_logs */
  int32_t user_trans;
  int32_t autocommit_interval;
  int32_t log_standalone_id;
  int32_t session_log_created;
  int32_t session_log_pool_id;
  int32_t verified_8x_logs;
  int32_t session_mode; /* OCI_DEFAULT or OCI_SYSDBA */
  struct DB_OCI_SESSION_Record *next;
} DB_OCI_SESSION_Record;

#endif /* DB_OCI_SESSION_H */
