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
#include "db_host_records.h"
#include "db_instance.h"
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

/* ---- Release table, instance status and settings ------------------------- */

/* Hands the server configuration to a newly opened connection: keeps the
 * pointer, sets auto-commit, the switches and log-file settings, and
 * creates the layer cache (config->layer_cache_size, 500 without a
 * repository). 0 or the failing step's status. */
int DB_instance_init(DB_ConnectionRecord **conn_ref, DB_ServerConfigRecord *config);
/* The STATUS row of SERVER_CONFIG (1 when there is none, 3 when the
 * connection is lost). 0, -37, -51, -12. */
int DB_instance_get_status(DB_ConnectionRecord *conn, int32_t *status);
/* Rewrites the STATUS row and commits. 0, -88 without SERVER_CONFIG, -51. */
int DB_instance_set_status(DB_ConnectionRecord *conn, int32_t status);
/* Creates VERSION with the one release row, grants SELECT and commits. 0,
 * -89 when it exists, -51, or the grant's status. */
int DB_instance_release_table_create(DB_ConnectionRecord *conn, const SE_ReleaseRecord *release,
                                     const SYS_TAB_CONFIG *config);
/* 0 when VERSION has its columns (then SELECT is granted again); -37; -38. */
int DB_instance_release_table_exists(DB_ConnectionRecord *conn);
int DB_instance_release_table_drop(DB_ConnectionRecord *conn);
/* Rewrites the row of old_release (none matching: 0); not committed. 0,
 * -88 without the table, -51. */
int DB_instance_update_release(DB_ConnectionRecord *conn, int32_t old_release,
                               const SE_ReleaseRecord *release);
/* MAX(id) of VERSIONS, METADATA, LOCATORS: 0 (id 0 for none), -37, -51. */
int DB_instance_get_max_version_id(DB_ConnectionRecord *conn, int32_t *id);
int DB_instance_get_max_metadata_id(DB_ConnectionRecord *conn, int32_t *id);
int DB_instance_get_max_locator_id(DB_ConnectionRecord *conn, int32_t *id);

/* ---- DBTUNE table ---------------------------------------------------------------- */

/* 0 when the schema owner's DBTUNE exists (an older config_string column is
 * converted to NCLOB first); -37 when it does not; other probe statuses. */
int DB_instance_dbtune_table_exists(DB_ConnectionRecord *conn);
/* Creates DBTUNE with the configured storage (null: the fixed clauses) and
 * grants SELECT to PUBLIC (the table is dropped again when the grant
 * fails). 0 or the failing statement's status. */
int DB_instance_dbtune_table_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
/* Rows of one keyword (and parameter), or of all keywords, as host keyword
 * records in one allocation (free with SES_dbtunekeywordinfo_free_list).
 * 0; -12; -13; -51 with the Oracle error; a prepare's status. */
int DB_dbtune_get_list(DB_ConnectionRecord *conn, const SE_WCHAR *keyword,
                       const SE_WCHAR *parameter, SE_DBTUNE_KEYWORD_INFO ***list, int32_t *count);
/* The distinct keywords (free with SES_dbtune_free_keyword_list). */
int DB_dbtune_get_keywords(DB_ConnectionRecord *conn, SE_WCHAR ***keywords, int32_t *count);
/* Writes n contiguous host records through dbtune_util (insert, else
 * update), then, unless custom, every built-in keyword the records lack
 * with its listed parameters; commits. 0; -429 (unknown parameter, named
 * in *error); -41 value too large; -69 connection lost; -51; the package's
 * code + 20000. A failed write rolls the transaction back. */
int DB_dbtune_insert(DB_ConnectionRecord *conn, SE_DBTUNE_KEYWORD_INFO *records, int32_t n,
                     int custom, SE_DBTUNE_ERROR_INFO *error);
/* Deletes the keyword's rows, or one row. -66 without keyword; -1002 when
 * nothing matched; -69; -51; the package's code + 20000. Not committed. */
int DB_dbtune_delete_data(DB_ConnectionRecord *conn, const SE_WCHAR *keyword,
                          const SE_WCHAR *parameter);
/* The file names below are plain names within QELHOME/etc (or
 * QELHOME/DatabaseSupport/Oracle): a name with a path separator, "." or
 * ".." gives -66. */
/* Replaces the table's rows with the file QELHOME/etc/<file> (the table is
 * made when missing). A file that does not parse is refused before the
 * table is touched: -286 with the line in the extended error. */
int DB_instance_import_dbtune(DB_ConnectionRecord *conn, const SE_WCHAR *file,
                              SE_DBTUNE_ERROR_INFO *error);
/* Writes every row to QELHOME/etc/<file>; 0 (nothing written for an empty
 * table), -95 without QELHOME, or the list's or writer's status. */
int DB_instance_export_dbtune(DB_ConnectionRecord *conn, const SE_WCHAR *file);
/* Inserts the file's keywords (QELHOME/etc, else
 * QELHOME/DatabaseSupport/Oracle), or the built-in keywords alone when no
 * file can be read. The status of DB_dbtune_insert; -286 as the import. */
int DB_instance_load_dbtune_table(DB_ConnectionRecord *conn, const SE_WCHAR *file,
                                  SE_DBTUNE_ERROR_INFO *error);
/* Upgrade: converts config_string, removes retired rows and adds the
 * built-in keywords and parameters the table lacks. 0 or a status. */
int DB_dbtune_table_migrate(DB_ConnectionRecord *conn, void *unused, SE_DBTUNE_ERROR_INFO *error);

/* ---- DBTUNE keyword records --------------------------------------------------- */

/* Fill the connection's layer, log-file or raster record with the keyword
 * (over DEFAULTS, LOGFILE_DEFAULTS, DEFAULTS) unless it holds it already,
 * and point *out at it. An empty keyword reads the default keyword alone.
 * A history registration (object flag 0x100000) reads "<keyword>_ARCHIVE"
 * when that keyword has rows. 0 or the reader's status (Oracle error in
 * xerr); rasters: -65 for a null keyword, -313 when it has no rows. The
 * record stays valid until the next read of the same kind. */
int db_read_layer_config(DB_ConnectionRecord *conn, const SE_Registration *registration,
                         const SE_WCHAR *keyword, DBTUNE_KEYWORD_INFO **out);
int db_read_logfile_config(DB_ConnectionRecord *conn, const SE_WCHAR *keyword,
                           DBTUNE_KEYWORD_INFO **out);
int db_read_raster_config(DB_ConnectionRecord *conn, const SE_WCHAR *keyword,
                          DBTUNE_KEYWORD_INFO **out);

/* Typed values by parameter id (0 to 198, not checked): the keyword's own
 * value, else its default (DEFAULTS row or built-in). The text is never
 * null and stays valid until the record is read again. Integers truncate
 * toward zero and saturate; the short is the low 16 bits of that; the
 * bool is 1 when the text starts with "true" in any case. */
const SE_WCHAR *db_get_dbtune_str_param(const DBTUNE_KEYWORD_INFO *record, int32_t id);
int32_t db_get_dbtune_int_param(const DBTUNE_KEYWORD_INFO *record, int32_t id);
int16_t db_get_dbtune_short_param(const DBTUNE_KEYWORD_INFO *record, int32_t id);
double db_get_dbtune_float_param(const DBTUNE_KEYWORD_INFO *record, int32_t id);
int db_get_dbtune_bool_param(const DBTUNE_KEYWORD_INFO *record, int32_t id);
/* The SDO settings of a record; -66 for a null pointer, else 0. */
int db_get_sdo_layer_config(const DBTUNE_KEYWORD_INFO *record, DB_SDO_LAYER_CONFIG *sdo);

/* Zeroes *config, then fills it from the keyword's rows in DBTUNE (format
 * 100 when the keyword has rows), or, without the table, from
 * QELHOME/etc/dbtune.qel. 0; -37 without table and QELHOME; the reader's
 * or file reader's status. */
int DB_read_system_tab_storage_config(DB_ConnectionRecord *conn, const SE_WCHAR *keyword,
                                      SYS_TAB_CONFIG *config);

/* The names of the 122 current parameters in catalogue order. The caller
 * frees each name and the array (room for 199). 0 or -12 (*count names
 * made). */
int DB_dbtune_get_parameters(DB_ConnectionRecord *conn, SE_WCHAR ***names, int32_t *count);
/* Frees the owned texts of the 199 entries and the array; clears *params. */
void db_dbtune_free(DBTUNE_PARAM_INFO **params);
/* Sort order of parameter entries (qsort comparator). */
int S_dbtune_comp(const void *a, const void *b);

#ifdef __cplusplus
}
#endif

#endif /* DB_CONFIG_H */
