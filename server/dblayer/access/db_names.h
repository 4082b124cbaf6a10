/* db_names.h -- the names of every schema object the library creates or
 * reads, the parsers that split host-supplied table, column and version
 * names, their comparisons, and the identifier text operations.
 *
 * Makers write UTF-16 text into a buffer the caller sizes by the host's name
 * limits (db_host_records.h, DB_QUALIFIED_NAME_UNITS for any made name); a
 * qualified name is owner, dot and name, unquoted. An owner or table over
 * those limits is refused (the output left empty), never cut; only the
 * makers that say so cut a name to 30 characters. Parsers upper-case the
 * parts under the connection's locale and refuse a part that is no whole
 * Oracle identifier (see the parsers below).
 */
#ifndef DB_NAMES_H
#define DB_NAMES_H

#include <stddef.h>
#include <stdint.h>

#include "db_connection.h"
#include "db_host_records.h"
#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Repository tables: "<owner>.<TABLE>" ---------------------------------- */

void db_make_layer_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_geocol_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_qelmetadata_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_qellocators_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_rascol_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_srid_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_registration_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_process_info_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_xmltags_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_xmlindextags_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_xmlindexes_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_xmlcolumns_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_svr_config_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_release_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_logfile_pool_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_archives_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_layer_stats_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_versions_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_instances_table_name(DB_ConnectionRecord *conn, SE_WCHAR *out);
void db_make_qel_logfiles_table_name(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                     SE_WCHAR *out);

/* ---- Per-object names from a number; unqualified for a null owner --------- */

/* An owner over DB_OWNER_NAME_UNITS - 1 units is refused: out is left
 * empty (so is it by every maker below that takes an owner). */
void db_make_adds_table_name(int32_t registration_id, const SE_WCHAR *owner, SE_WCHAR *out);
void db_make_deletes_table_name(int32_t registration_id, const SE_WCHAR *owner, SE_WCHAR *out);
void db_make_rows_table_name(int32_t registration_id, const SE_WCHAR *owner, SE_WCHAR *out);
void db_make_rowid_sequence_name(int32_t registration_id, const SE_WCHAR *owner, SE_WCHAR *out);
void db_make_equivalence_table_name(int32_t registration_id, const SE_WCHAR *owner, SE_WCHAR *out);
void db_make_lock_table_name(int32_t registration_id, const SE_WCHAR *owner, SE_WCHAR *out);
void db_make_adds_rowid_index_name(int32_t registration_id, const SE_WCHAR *owner, SE_WCHAR *out);
void db_make_business_shape_index_name(int32_t registration_id, const SE_WCHAR *owner,
                                       SE_WCHAR *out);
void db_make_business_rowid_index_name(int32_t registration_id, const SE_WCHAR *owner,
                                       SE_WCHAR *out);
void db_make_deletes_index_name(int32_t registration_id, const SE_WCHAR *owner, SE_WCHAR *index_out,
                                SE_WCHAR *key_out);
/* Unqualified for a null or empty owner. */
void db_make_xmldoc_table_name(int32_t xml_column_id, const SE_WCHAR *owner, SE_WCHAR *out);
void db_make_xmldoc_sequence_name(int32_t xml_column_id, const SE_WCHAR *owner, SE_WCHAR *out);
void db_make_xmlidx_table_name(int32_t xml_column_id, const SE_WCHAR *owner, SE_WCHAR *out);
void db_make_xmlidx_sequence_name(int32_t xml_column_id, const SE_WCHAR *owner, SE_WCHAR *out);
void db_make_keyset_table_name(DB_ConnectionRecord *conn, const SE_WCHAR *owner, SE_WCHAR *out);
void db_make_logfile_session_table_name(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                        void *unused, SE_WCHAR *out);
void db_make_logfile_standalone_table_name(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                           void *unused, SE_WCHAR *out);

/* ---- Names without an owner ------------------------------------------------ */

int db_make_auto_incr_sequence_name(int32_t number, SE_WCHAR *out);
int db_make_auto_incr_trigger_name(int32_t number, SE_WCHAR *out);
void db_make_block_index_name(int32_t raster_column_id, SE_WCHAR *out);
/* Operation 0 insert, 1 delete, 2 update; any other writes nothing. */
void db_make_imv_trigger_name(int32_t registration_id, int32_t operation, SE_WCHAR *out);
void db_make_nvv_trigger_name(int32_t registration_id, int32_t operation, SE_WCHAR *out);
/* "<name>_EVW", the name cut to 26 characters. */
void db_make_mv_nva_view_name(const SE_WCHAR *name, SE_WCHAR *out);
/* "<name>_a", the name cut to 28 characters; empty for an empty name. */
void db_make_adds_index_name(const SE_WCHAR *name, SE_WCHAR *out);
/* "H<number>_<name>", cut to 30 characters; empty for an empty name. */
void db_make_history_index_name(const SE_WCHAR *name, int32_t number, SE_WCHAR *out);
void db_make_spatial_reference_aux_table_name(SE_WCHAR *out);

/* ---- Names from records and lookups ---------------------------------------- */

void db_make_user_table_name(const SE_LayerRecord *layer, SE_WCHAR *out);
/* "<owner>.<table>"; out is left empty for an owner over
 * DB_OWNER_NAME_UNITS - 1 units or a table over DB_TABLE_NAME_UNITS - 1. */
void db_get_user_table_name(const SE_WCHAR *owner, const SE_WCHAR *table, SE_WCHAR *out);
void DB_table_make_name(void *unused, const SE_WCHAR *owner, const SE_WCHAR *table, SE_WCHAR *out);
void DB_get_qualify_table_name(const SE_LayerRecord *layer, SE_WCHAR *out);
void db_get_feature_table_name(const SE_LayerRecord *layer, SE_WCHAR *out, int qualify);
void db_make_feature_table_name(DB_ConnectionRecord *conn, void *context, int32_t layer_id,
                                SE_WCHAR *out);
void db_make_spix_table_name(DB_ConnectionRecord *conn, void *context, int32_t layer_id,
                             SE_WCHAR *out);
void db_make_raster_table_name(DB_ConnectionRecord *conn, void *context, int32_t id, SE_WCHAR *out);
void db_make_band_table_name(DB_ConnectionRecord *conn, void *context, int32_t id, SE_WCHAR *out);
void db_make_auxiliary_table_name(DB_ConnectionRecord *conn, void *context, int32_t id,
                                  SE_WCHAR *out);
void db_make_block_table_name(DB_ConnectionRecord *conn, void *context, int32_t id, SE_WCHAR *out);
void db_make_sdo_raster_table_name(DB_ConnectionRecord *conn, void *context, int32_t id,
                                   SE_WCHAR *out);
void db_get_block_table_name(const SE_RasterColumnRecord *raster, SE_WCHAR *out);
void db_make_logfile_data_table_name(void *unused, const SE_LogFile *log, const SE_WCHAR *owner,
                                     SE_WCHAR *out);
void db_make_logpool_table_name(DB_ConnectionRecord *conn, int32_t pool_table, SE_WCHAR *out);
/* 0 with the history table name written, or the lookup's status. */
int db_make_history_table_name(DB_ConnectionRecord *conn, const SE_Registration *registration,
                               SE_WCHAR *out);

/* Index names the database holds (every name bound, never spliced): 0 with
 * the name written (at most 159 characters), 1403 when there is no such
 * index (out untouched), -51 with the failure in the connection's xerr. */
int db_make_sqltype_sidx_table_name(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                    const SE_WCHAR *table, const SE_WCHAR *column, SE_WCHAR *out);
int db_make_sqltype_sidx_name(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                              const SE_WCHAR *table, const SE_WCHAR *column, SE_WCHAR *out);
int db_make_noreg_native_sidx_name(DB_ConnectionRecord *conn, const SE_WCHAR *unused,
                                   const SE_WCHAR *table, const SE_WCHAR *column, SE_WCHAR *out);

/* ---- Parsers and comparisons ------------------------------------------------ */

/* Outputs: owner DB_OWNER_NAME_UNITS, table DB_TABLE_NAME_UNITS, column
 * DB_COLUMN_NAME_UNITS, database (set empty) any non-zero size. A part
 * whose double quotes are not paired, or that holds an identifier over
 * Oracle's 30 bytes, is refused: every output is left empty (and
 * db_parse_column_name returns -66). */
void db_parse_table_name(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                         const SE_WCHAR *default_owner, SE_WCHAR *database, SE_WCHAR *owner,
                         SE_WCHAR *table);
void DB_table_parse_name(DB_ConnectionRecord *conn, const SE_WCHAR *name, SE_WCHAR *database,
                         SE_WCHAR *owner, SE_WCHAR *table);
/* 0; -66 for a refused name (outputs empty); -12 with nothing written. */
int db_parse_column_name(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                         const SE_WCHAR *default_owner, SE_WCHAR *database, SE_WCHAR *owner,
                         SE_WCHAR *table, SE_WCHAR *column);
void DB_column_parse_name(DB_ConnectionRecord *conn, const SE_WCHAR *name, SE_WCHAR *database,
                          SE_WCHAR *owner, SE_WCHAR *table, SE_WCHAR *column);
void DB_column_parse_name_no_user(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                  SE_WCHAR *database, SE_WCHAR *owner, SE_WCHAR *table,
                                  SE_WCHAR *column);
/* "SUM(OWNER.TABLE.COLUMN)": the parts and the function name in aggregate
 * (may be null); a name without a function leaves aggregate empty. */
void db_parse_column_with_aggregate(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                    const SE_WCHAR *default_owner, void *unused, SE_WCHAR *owner,
                                    SE_WCHAR *table, SE_WCHAR *column, SE_WCHAR *aggregate);
/* Owner output DB_OWNER_NAME_UNITS, version output DB_VERSION_NAME_UNITS.
 * A version part over DB_VERSION_NAME_UNITS - 1 units, or an owner part the
 * parsers above refuse, leaves both outputs empty. */
void DB_version_parse_name(DB_ConnectionRecord *conn, const SE_WCHAR *name, SE_WCHAR *owner,
                           SE_WCHAR *version);
int db_equal_table_names(DB_ConnectionRecord *conn, const SE_WCHAR *name, const SE_WCHAR *owner,
                         const SE_WCHAR *table);
int db_equal_column_names(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                          const SE_WCHAR *default_owner, const SE_WCHAR *database,
                          const SE_WCHAR *owner, const SE_WCHAR *table, const SE_WCHAR *column);

/* ---- Identifier text -------------------------------------------------------- */

/* 1 when the name must be written in double quotes (blank, punctuation
 * other than # $ _, lower-case ASCII, or a leading digit, _, # or $). */
int db_username_needs_quotes(const SE_WCHAR *name);
/* Removes the surrounding double quotes in place; returns the argument. */
SE_WCHAR *db_strip_delimiters(SE_WCHAR *identifier);
/* Doubles every single quote in place, for use inside a string literal; the
 * buffer must have room for the added quotes. Returns the argument. */
SE_WCHAR *db_sql_embed_quotes(SE_WCHAR *text);
/* The one form in which an identifier is spliced into SQL text: unchanged
 * when it is a plain identifier, else in double quotes (a reserved word
 * too, and one holding a character beyond ASCII that is no letter or digit);
 * a name already in double quotes is kept. 0; -65 for null arguments; -66
 * for an empty name, one holding a double quote, a control character, a dot
 * outside double quotes or a lone surrogate, one over Oracle's 30 bytes (UTF-8, quotes not
 * counted), or one that does not fit capacity units (out is then empty). */
int db_quote_identifier(const SE_WCHAR *name, SE_WCHAR *out, size_t capacity);
/* 1 when the first units of name are one to max_parts names joined by dots
 * outside double quotes, each of which db_quote_identifier would splice
 * exactly as written (a plain name read in upper case, or one already in
 * double quotes), so that the text may stand in SQL as it is; else 0. */
int db_is_sql_name(const SE_WCHAR *name, size_t units, int max_parts);

#ifdef __cplusplus
}
#endif

#endif /* DB_NAMES_H */
