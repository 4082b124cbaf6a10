/* db_instance.h -- opening and closing a connection to one repository
 * instance, and the connection-wide operations other subsystems and the
 * host call: the extended error, the session and administrator users, the
 * instance lock, the repository release and the table probe.
 *
 * Statuses: 0 success, negative host statuses (qel_status.h). Texts are
 * UTF-16 unless said. Every operation that reports through the connection
 * clears its extended error first.
 */
#ifndef DB_INSTANCE_H
#define DB_INSTANCE_H

#include <stdint.h>

#include "db_connection.h"
#include "db_dbtune.h"
#include "qel_bitmap.h"
#include "qel_log.h"
#include "qel_types.h"

#define DB_RELEASE_DESCRIPTION_UNITS 96

/* The repository release as the VERSION table holds it. */
typedef struct SE_ReleaseRecord {
  int32_t major;
  int32_t minor;
  int32_t bugfix;
  SE_WCHAR description[DB_RELEASE_DESCRIPTION_UNITS];
  int32_t release;
  int32_t server_release_low;
} SE_ReleaseRecord;

/* One row of the INSTANCES table as the instance scan hands it out. */
typedef struct SE_InstanceRecord {
  char marker[4]; /* "InS" */
  int32_t instance_id;
  SE_WCHAR name[33];
  SE_WCHAR owner[33];
  SE_WCHAR database[33];
  int64_t creation_time; /* seconds since the epoch */
  int32_t status;
} SE_InstanceRecord;

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Opening and closing ------------------------------------------------- */

/* Opens the instance named `instance` (its schema; "QEL" is the main
 * instance) as `user` with `password` ("pw[^ ^new][@connect][ as sysdba]").
 * `database` is a name optionally followed by ";" and an NLS_LANG value;
 * `host` points to the host's configuration block (copied); single_threaded
 * 0 is the normal threaded use; errlog is kept in the record (may be null).
 *
 * *out receives the record as soon as it is allocated and keeps it on every
 * failure after that: the caller reads DB_instance_get_xerr and then calls
 * DB_instance_close. Results: 0; -1020 (opened, password about to expire:
 * xerr status -1020 and dbms_error the days left); -12 (nothing allocated);
 * -9 bad user or password, -409 database unreachable, -563 password expired,
 * -51 other log-on failures (Oracle error in xerr); -456 connect string too
 * long (nothing recorded); -416 / -434 no LAYERS table in the instance
 * schema while QEL has / has not got one; -66 an instance name that is not
 * a plain identifier; the status of the first failed later step. */
int DB_instance_open(void *reserved, const SE_WCHAR *instance, const SE_WCHAR *database,
                     const SE_WCHAR *user, const SE_WCHAR *password, const DB_HostBlock *host,
                     int single_threaded, DB_ConnectionRecord **out, SE_ERRLOG errlog);
/* As DB_instance_open on the database "qel", threaded, logging on as
 * admin_user (the schema user when admin_user is empty), and marks the
 * record as opened by an administrator. A bad password gives -93. */
int DB_instance_open_as_dba(void *reserved, const SE_WCHAR *schema_user, const SE_WCHAR *admin_user,
                            const SE_WCHAR *password, const DB_HostBlock *host,
                            DB_ConnectionRecord **out, SE_ERRLOG errlog);
/* Releases everything the record holds, disconnects and frees the record.
 * Accepts a record whose open failed part way, and null. Always 0. */
int DB_instance_close(DB_ConnectionRecord *conn);

/* ---- Extended error -------------------------------------------------------- */

/* A copy of the whole extended error (a zeroed one for null). */
DB_ExtendedErrorRecord DB_instance_get_xerr(DB_ConnectionRecord *conn);
/* Copies a whole record into the connection; null changes nothing. */
void db_instance_set_xerr(DB_ConnectionRecord *conn, const DB_ExtendedErrorRecord *xerr);
/* Status and Oracle number 0, both texts empty. */
void DB_instance_clear_xerr(DB_ConnectionRecord *conn);

/* ---- Users and passwords ----------------------------------------------------- */

/* 8-bit text: -9 when it contains "@", else 0. */
int DB_instance_check_password(const char *text);
/* -1 when not opened as administrator; 0 for a schema owner other than
 * "QEL"; else 0 when the upper-cased password equals the one given at
 * open, -93 when not. */
int DB_instance_check_dba_password(DB_ConnectionRecord *conn, const SE_WCHAR *password);
/* 1 when name is this instance's administrator (ignoring case), else 0. */
int DB_instance_user_is_qel_admin(DB_ConnectionRecord *conn, const SE_WCHAR *name);
/* Copies the session user into out (66 units), reading it with "SELECT
 * USER FROM DUAL" when user_name is empty or "/". A name that needs quotes
 * is stored in double quotes; one of exactly 30 characters gives -1.
 * 0, -1, -37, or -51 with the Oracle error in xerr. */
int DB_instance_get_real_user(DB_ConnectionRecord *conn, SE_WCHAR *out);
/* The same query without the shortcut; same results. */
int db_get_real_user_from_dual(DB_ConnectionRecord *conn);
/* The exclusive repository lock: 0, -1 (no VERSION table), -49 busy, -51. */
int DB_instance_lock(DB_ConnectionRecord *conn);

/* ---- Repository release and small getters -------------------------------- */

/* Reads the VERSION row into *release and the connection. Without a
 * repository: a zeroed record with release -1, 0. 0, -88 no VERSION table,
 * 1403 no row, -51. */
int DB_instance_get_release(DB_ConnectionRecord *conn, SE_ReleaseRecord *release);
int DB_instance_get_current_user(DB_ConnectionRecord *conn, SE_WCHAR *name);
int DB_instance_get_admin_user(DB_ConnectionRecord *conn, SE_WCHAR *name);
int DB_instance_get_admin_database(DB_ConnectionRecord *conn, SE_WCHAR *name);
/* Frees the row block and indicator arrays and clears them; returns buf. */
DB_LayersFetchBuffer *db_free_layers_buf(DB_LayersFetchBuffer *buf);

/* ---- Counts and id bitmaps: each clears xerr and zeroes its out value ---- */

/* Layers of the repository (or tables with spatial columns when there is
 * none) plus, unless layers_only_count, the spatial columns Oracle knows
 * that are no layer of any instance. 0 or a failure status. */
int DB_instance_get_layer_count(DB_ConnectionRecord *conn, int32_t *count);
/* A bitmap with bit id-1 set for every layer (raster column) id; -28 (-227)
 * for an id outside 1..largest (no bitmap then), -12, -51. The caller
 * destroys the bitmap. */
int DB_instance_get_layer_number_bitmap(DB_ConnectionRecord *conn, int32_t largest,
                                        SE_BITMAP *bitmap);
int DB_instance_get_rascol_number_bitmap(DB_ConnectionRecord *conn, int32_t largest,
                                         SE_BITMAP *bitmap);
/* METADATA rows, all or those of a WHERE condition of the host (one
 * expression: literals closed, parentheses balanced, no ";" or comment,
 * else -66). */
int DB_instance_get_metadata_count(DB_ConnectionRecord *conn, const SE_WCHAR *where,
                                   int32_t *count);
int DB_instance_get_metadata_count_by_table(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                            int32_t *count);
int DB_instance_get_rascol_count(DB_ConnectionRecord *conn, int32_t *count);
int DB_instance_get_state_count(DB_ConnectionRecord *conn, int32_t *count);

/* ---- Proxy sessions ---------------------------------------------------------- */

/* Switches the connection's statements to a proxy session of proxy_user
 * (with optional password, roles and distinguished name): 0; -9 bad
 * user or password; -473 proxy refused; -456; -51 (errors recorded). */
int DB_connection_switch_to_proxy_session(DB_ConnectionRecord *conn, const SE_WCHAR *proxy_user,
                                          const SE_WCHAR *proxy_password, int32_t role_count,
                                          const SE_WCHAR **roles, const SE_WCHAR *dn);
/* Back to the primary session: 0, or -51 recorded. */
int DB_connection_restore_primary_session(DB_ConnectionRecord *conn);

/* ---- Probes ------------------------------------------------------------------ */

/* Whether `table` (UTF-16, [owner.]name) exists with the 8-bit column list
 * (a describe, no rows). 0 exists (also ORA-8002 for a sequence); -37 no
 * table; -38 a column missing; -51 with the Oracle error recorded. The
 * table name must be one or two identifiers; anything else gives -66. */
int db_table_exists(DB_ConnectionRecord *conn, const char *columns, const SE_WCHAR *table);

/* Instances: 1 start, 2 next, 3 end; 0 a row, -4 no more rows. */
int DB_instance_scan(DB_ConnectionRecord *conn, int32_t operation, const SE_WCHAR *where,
                     SE_InstanceRecord *out);
/* DBTUNE: the compress settings of the DEFAULTS keyword into *config
 * (zeroed first); 0 or a status. */
int db_read_compress_config(DB_ConnectionRecord *conn, DB_COMPRESS_CONFIG *config);
/* DBTUNE: frees the arrays of the three keyword records. */
void db_dbtune_config_free(DB_ConnectionRecord *conn);

#ifdef __cplusplus
}
#endif

#endif /* DB_INSTANCE_H */
