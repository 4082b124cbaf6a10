/* db_columns.h -- column description and type mapping: describing Oracle
 * columns through OCI into DB_COLUMN_PARAMS, mapping them to the host's
 * column definitions with the define type and size the fetch path uses,
 * the reverse mapping of registered columns, the column definitions of
 * named columns of a table, and the small name tests around them.
 *
 * Results are 0 or a negative host status unless said otherwise; an "OCI
 * status" is OCI's raw return (0 success, -1 error) with the Oracle error
 * left in the error handle. Arrays handed out are malloc'd and belong to
 * the caller (free()).
 */
#ifndef DB_COLUMNS_H
#define DB_COLUMNS_H

#include "db_column.h"
#include "db_connection.h"
#include "db_host_records.h"
#include "db_lob.h"
#include "db_sda.h"
#include "db_stream.h"
#include "qel_types.h"

/* Define size of LONG RAW and LOB columns: one piece per row. */
#define DB_LOB_DEFINE_SIZE 60000
/* Not a SELECT: the describe's Oracle-side answer and its host status. */
#define DB_DESCRIBE_NOT_SELECT 1007
#define DB_STATUS_NOT_SELECT (-112)

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Describe ------------------------------------------------------------ */

/* Describes select-list column `column` (from 1) of a prepared statement.
 * For column 1 the statement is first executed describe-only, its column
 * count goes to sda->ndfn_cols and the define slots are allocated. 0; 1007
 * when the statement is not a SELECT; -12; or the Oracle error number. */
int db_sda_describe_params(DB_SDA_DEF *sda, DB_COLUMN_PARAMS *out, int column);

/* Every column of a table or view. *out gets count zero-filled-then-filled
 * records (caller frees), *is_view 1 for a view, *object_id its object id.
 * An OCI status, -12, or -66 for a name that is not an identifier; nothing
 * handed out on failure. */
int db_oci_describe_all_columns(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                const SE_WCHAR *table, DB_COLUMN_PARAMS **out, int32_t *count,
                                int32_t *is_view, int32_t *object_id);
/* 0 when the table or view exists; -37 (ORA-942, ORA-4043); 24372; -51.
 * A failure is recorded in the connection's extended error. */
int db_oci_verify_table_existence(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                  const SE_WCHAR *table, int32_t *is_view, int32_t *object_id);
/* The LOB and LONG RAW columns of a table, for the count caller
 * definitions: marks LONG RAW BLOB definitions, counts CLOB and BLOB
 * columns and, when there are some, gives blob one initialised LOB record
 * per definition. An OCI status or -12. */
int db_oci_describe_blob_types(DB_ConnectionRecord *conn, BLOBTYPE *blob, const SE_WCHAR *owner,
                               const SE_WCHAR *table, const SE_COLUMN_DEFW *defs, int32_t count);

/* Prepared SELECT in sda: *count, and per column a definition, define size
 * and define type (three arrays for the caller). A spatial object column
 * sets the stream's shape_column_index (and may give the stream a layer of
 * its own). 0; -12; -37 (ORA-942, ORA-4044); -38 (ORA-904); -51; -112 when
 * not a SELECT; an Oracle error number; a shape-library status. Oracle
 * failures are recorded in the stream when one is given, else in the
 * connection (-51: in both). On failure nothing is handed out. */
int db_describe_select(DB_ConnectionRecord *conn, DB_StreamRecord *stream, DB_SDA_DEF *sda,
                       int16_t *count, SE_COLUMN_DEFW **defs, int32_t **define_sizes,
                       int32_t **define_types);
/* Prepares sql (ncols becomes the requested define count) and describes it
 * without a stream, as db_describe_select; or the prepare's status. */
int db_describe_sql_stmt(DB_ConnectionRecord *conn, const SE_WCHAR *sql, int32_t ncols,
                         int16_t *count, SE_COLUMN_DEFW **defs, int32_t **define_sizes,
                         int32_t **define_types);

/* ---- Type mapping (never fail; unsupported columns come back as 99) ------ */

int db_map_dbms_to_qel_type(DB_ConnectionRecord *conn, const DB_COLUMN_PARAMS *col,
                            SE_COLUMN_DEFW *def, int32_t *define_size, int32_t *define_type);
int db_extended_map_dbms_to_qel_type(DB_ConnectionRecord *conn, const DB_COLUMN_PARAMS *col,
                                     SE_DBMS_Column *out, int32_t *define_size,
                                     int32_t *define_type);
/* From a registered column's type, size and flags; 0, or -53 for an
 * unknown type. */
int db_map_dbtype_and_dbsize(const SE_RegisteredColumnRecord *col, int32_t *define_size,
                             int32_t *define_type);

/* ---- Column definitions of named columns ---------------------------------- */

/* Definitions of `count` named columns of table: from the host's registered
 * columns, else the describe cache, else the database. *defs (and *layers
 * when layers is given: one layer pointer per column) go to the caller. */
int DB_table_get_column_defs(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                             const SE_WCHAR *table, const SE_Registration *registration,
                             int16_t count, const SE_WCHAR *const *names, SE_COLUMN_DEFW **defs,
                             SE_LayerRecord ***layers);
/* The same through "SELECT <names> FROM <table>" (names and table quoted
 * as identifiers: -66 for one that is not). */
int db_table_get_column_defs_from_dbms(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                                       const SE_WCHAR *table, const SE_Registration *registration,
                                       int16_t count, const SE_WCHAR *const *names,
                                       SE_COLUMN_DEFW **defs, SE_LayerRecord ***layers);

/* ---- Spatial, raster and XML columns --------------------------------------- */

/* *is_spatial 1 for ST_GEOMETRY outside MDSYS and MDSYS.SDO_GEOMETRY;
 * *kind (may be null) 3 or 4 for those, else 0. A stream without a layer
 * gets a layer record of its own (layer id -1) with a new coordinate
 * reference. 0, -12, or a mapped shape-library status. */
int S_is_spatial_udt_col(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                         const DB_COLUMN_PARAMS *col, int32_t *is_spatial, int32_t *kind);
/* 1 when name is the stream's spatial (raster) column, else 0. */
int db_is_spatial_column(DB_StreamRecord *stream, const SE_WCHAR *name);
int db_is_raster_column(DB_StreamRecord *stream, const SE_WCHAR *name);
/* 1 when table's column is a native XMLType column; 0 otherwise and on
 * every failure. owner: default owner of table (null: the session user). */
int db_col_is_xmldb(DB_ConnectionRecord *conn, void *unused, const SE_WCHAR *owner,
                    const SE_WCHAR *table, const SE_WCHAR *column);
/* *position: index of the first XML column named column, or the column
 * count when there is none; 0 or the describe status. */
int db_col_pos_xmldb(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *column,
                     int32_t *position);
/* Copies entry `index` of the XMLType table cache; 0, -12, -66 for a bad
 * index. */
int S_table_describe_from_cache(DB_ConnectionRecord *conn, int32_t index, int16_t *count,
                                SE_COLUMN_DEFW **defs, int32_t **define_types,
                                int32_t **define_sizes);

/* ---- Names ------------------------------------------------------------------- */

/* "SE_ROW_ID", "QEL_STATE_ID" and "ROZ_TILING" become 32-bit integer
 * definitions (define size 4, type SQLT_INT); 2 then, else 0. */
int db_set_qel_col_info(DB_ConnectionRecord *conn, const SE_WCHAR *name, SE_COLUMN_DEFW *def,
                        int32_t *define_size, int32_t *define_type);
/* 0 when the names are equal as identifiers (ignoring case and quotes). */
int db_compare_names(DB_ConnectionRecord *conn, const SE_WCHAR *a, const SE_WCHAR *b);
/* 1 when column and attribute are the same non-empty name. */
int db_column_is_shape_attribute(DB_ConnectionRecord *conn, void *unused, const SE_WCHAR *column,
                                 const SE_WCHAR *attribute);

/* Describes "SELECT * FROM <name>" (each part of the name quoted as it is
 * stored): count, definitions, define types and define sizes, which the
 * caller frees; 0 or the describe status (-37 for a missing table). */
int db_describe_table_select(DB_ConnectionRecord *conn, const SE_WCHAR *name, int16_t *count,
                             SE_COLUMN_DEFW **defs, int32_t **define_types, int32_t **define_sizes);

/* Describe-cache services: 0 with the cached definitions of named columns,
 * or the lookup or describe status (-1: not cached). */
int db_desc_cache_add_select(DB_StreamRecord *stream, const SE_WCHAR *table, int16_t count,
                             const SE_WCHAR *const *names, SE_COLUMN_DEFW **defs,
                             SE_LayerRecord ***layers);

#ifdef __cplusplus
}
#endif

#endif /* DB_COLUMNS_H */
