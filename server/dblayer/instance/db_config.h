/* db_config.h -- the two configuration catalogues of a repository instance:
 * the SERVER_CONFIG server parameters and the DBTUNE storage keywords.
 *
 * Statuses: 0 success, negative host statuses (qel_status.h). Texts are
 * UTF-16. Every operation that reports through the connection clears its
 * extended error first.
 */
#ifndef DB_CONFIG_H
#define DB_CONFIG_H

#include <stdint.h>

#include "db_connection.h"
#include "db_dbtune.h"
#include "db_server_config.h"
#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- SERVER_CONFIG --------------------------------------------------------- */

/* Fills *record: built-in defaults, TEMP from QELTMP (else "/tmp"), then the
 * table's rows (none without a repository), the QELTRIMLOCKING override and
 * the layer cache size from the LAYERS row count. validate_temp 1 keeps a
 * valid QELTMP/"/tmp" over the table's TEMP row. 0; -12; -65; the status of
 * a failed prepare or fetch, -51 for a failed define (Oracle error in xerr);
 * the layer count's failure. */
int DB_server_config_read(DB_ConnectionRecord *conn, int validate_temp,
                          DB_ServerConfigRecord *record);
/* 0 when the schema owner's SERVER_CONFIG exists, -37 when not, else the
 * probe's status. */
int DB_instance_svr_config_table_exists(DB_ConnectionRecord *conn);
/* Creates SERVER_CONFIG with its storage clauses (config may be null: the
 * fixed clauses), grants SELECT to PUBLIC and, for a schema owner other
 * than QEL, SELECT, INSERT, UPDATE and DELETE to QEL. 0 or the failed
 * statement's status. */
int DB_instance_svr_config_tables_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
/* Writes every stored parameter of *record through svr_config_util (insert,
 * else update). 0 (error record cleared, trim-locking type taken over);
 * -69 connection gone; -51 with the failing parameter in *error and the
 * package's status and text in xerr; a prepare's status. A DEFAULTPRECISION
 * of 0 becomes 64 in *record. Nothing is committed here. */
int DB_instance_load_svr_config_table(DB_ConnectionRecord *conn, DB_ServerConfigRecord *record,
                                      DB_ServerConfigErrorRecord *error);
int db_insert_server_config_table(DB_ConnectionRecord *conn, DB_ServerConfigRecord *record,
                                  DB_ServerConfigErrorRecord *error);
/* Upgrade: the grant to QEL, then, when MAXGRIDSPERFEAT has no row, the
 * whole configuration read and written again. 0 or the first failure. */
int DB_svr_config_table_migrate(DB_ConnectionRecord *conn, DB_ServerConfigErrorRecord *error);
/* Always 0. */
int DB_get_numcpus(void);

#ifdef __cplusplus
}
#endif

#endif /* DB_CONFIG_H */
