/* db_dbms_checks.h -- what the host asks of the connected database beyond
 * names and identifier rules (db_dbms.h): the installation privileges, the
 * supported release, the database's clock, the SQL trace switch, the
 * shape attribute names of the geometry storages and the multi-database
 * operations this DBMS does not offer.
 */
#ifndef DB_DBMS_CHECKS_H
#define DB_DBMS_CHECKS_H

#include <stdint.h>
#include <time.h>

#include "db_connection.h"
#include "db_host_records.h"
#include "qel_types.h"

#define DB_SHAPE_ATTR_COUNT 14
#define DB_SHAPE_ATTR_NAME_UNITS 32 /* 64 bytes */
#define DB_DATABASE_SWITCH_UNSUPPORTED (-1008)

#ifdef __cplusplus
extern "C" {
#endif

/* Whether the session user holds the system privileges an installation
 * needs (the full or the base list, for the repository owner QEL or for
 * another owner). 0; -25 some are missing; -51 with the Oracle error in
 * xerr; or the prepare's status. */
int DB_check_special_privileges(DB_ConnectionRecord *conn, int full);
/* *answer 1 when the connected release is supported: release 10.1 or later
 * on a 64-bit server, or ALLOWROZ32BIT set. message (UTF-16, at least 64
 * units) says why not. 0, or -51 when the server check fails. */
int DB_connection_is_dbms_ver_supported(DB_ConnectionRecord *conn, int32_t *answer,
                                        SE_WCHAR *message);
/* The database's current time in seconds since 1970. The first call of a
 * connection reads SYSDATE and keeps the offset to the local clock; later
 * calls use the offset. 0, -409 connection lost, -51. */
int DB_dbms_current_time(DB_ConnectionRecord *conn, time_t *now);
/* Switches the session's SQL trace on (1) or off (0); failures are only
 * logged. Always 0. */
int db_analyze_sql(DB_ConnectionRecord *conn, int on);

/* flags 0, count 14 and fourteen empty names. */
int DB_dbms_shape_attr_name(int32_t *flags, int32_t *count,
                            SE_WCHAR names[][DB_SHAPE_ATTR_NAME_UNITS]);
/* The column text of shape attribute `attribute` (0 to 13) of a layer:
 * "<spatial column>.<attribute>", or the row-id column for the feature id
 * of a spatial-type layer. 0, -66 for an attribute out of range, or the
 * layer or registration lookup's status. out holds 64 units. */
int DB_dbms_shape_attr_name_resolve(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                    const SE_WCHAR *spatial_column, int32_t attribute,
                                    SE_WCHAR *out);
/* Copies the layer's spatial column into out; returns out. */
SE_WCHAR *DB_get_feature_identifier(const SE_LayerRecord *layer, SE_WCHAR *out);

/* ---- Several databases per server: not offered by this DBMS ----------------- */

void DB_database_get_current(DB_ConnectionRecord *conn, SE_WCHAR *out);
int DB_database_list(DB_ConnectionRecord *conn, int32_t *count, SE_WCHAR ***list);
int DB_database_use(DB_ConnectionRecord *conn, const SE_WCHAR *database);
int DB_database_version_get(DB_ConnectionRecord *conn, SE_WCHAR *out);
int DB_initialize_new_thread(void);

#ifdef __cplusplus
}
#endif

#endif /* DB_DBMS_CHECKS_H */
