/* db_query.h -- the operations of the query-stream subsystem: the stream's
 * copy of the host's query description, the query plan, the statement
 * built from it, parameter markers and binds, and the releases other
 * subsystems call.
 */
#ifndef DB_QUERY_H
#define DB_QUERY_H

#include "db_connection.h"
#include "db_stream.h"
#include "qel_query.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Query plan codes (DB_StreamQueryState.plan). */
#define DB_PLAN_ATTRIBUTES 1          /* attribute rows, no layer shape */
#define DB_PLAN_FEATURES 2            /* each attribute row with its shape */
#define DB_PLAN_SEARCH 3              /* spatial search, no attribute statement */
#define DB_PLAN_SEARCH_ATTR 4         /* spatial search with the attribute statement */
#define DB_PLAN_ATTRIBUTES_BY_FID 5   /* attribute rows; shape read by fid */
#define DB_PLAN_POINTS_SEARCH 10      /* points-only replacement of 3 */
#define DB_PLAN_POINTS_SEARCH_ATTR 11 /* points-only replacement of 4 */

/* A host parameter's type entry (8 bytes); size is filled by
 * DB_stream_set_parameter_info. */
typedef struct DB_ParameterType {
  int32_t qel_type; /* DB_ColumnType */
  int32_t size;
} DB_ParameterType;

/* A host parameter's value entry (32 bytes). A 64-bit integer's buffer must
 * hold 24 bytes and a date's 7: the bind writes the Oracle form over them. */
typedef struct DB_ParameterValue {
  void *value;
  void *reserved_1;
  int16_t *indicator; /* 1: NULL */
  void *reserved_2;
} DB_ParameterValue;

/* Copies the host's description into a new record owned by the stream
 * (stream->query_info) and keeps its construct and keyset in
 * stream->query. 0; -259 for a null description or construct; -12 (the
 * partial copy stays attached and is released with the stream); -442 for a
 * keyset when the connection has no keyset table. */
int db_set_queryinfo(DB_StreamRecord *stream, const SE_QueryInfo *query_info);
/* Chooses the stream's plan (DB_PLAN_*) from its layer, flags and copy;
 * stores and returns it. */
int32_t db_set_query_plan(DB_StreamRecord *stream);
/* Frees the stream's copy of a query description with every text it owns. */
void db_query_info_free(SE_QueryInfo *info);

/* The SELECT of the stream's query copy: select list, FROM items (plain
 * tables or ANSI joins), WHERE clause (markers rewritten to " :i<n>", a
 * trailing ORDER BY of the where text kept last) and the by clause. The text
 * is malloc'ed and the caller's. 0; -259 without a copy; -12. */
int db_stream_make_statement(DB_StreamRecord *stream, SE_WCHAR **sql);

/* Prepares sql on the stream's main statement, its " ?" markers rewritten
 * unless the stream's markers were already scanned. direct non-zero
 * prepares afresh and maps a failure: -37 missing table, -38 invalid
 * column, -42 a parse error (stream's extended error set, SQL logged),
 * -51 any other (the same); the descriptor is then released. direct 0
 * goes through db_stream_prepare_stmt. */
int DB_stream_prepare_sql(DB_StreamRecord *stream, const SE_WCHAR *sql, int direct);

/* Markers " ?" outside quoted literals, counted as a run from the start:
 * the first "?" not preceded by a blank ends the scan. */
int32_t db_bind_parameter_check(const SE_WCHAR *text);
/* Sets the stream's markers-scanned flag and marker count; when there are
 * markers, *rewritten receives a malloc'ed copy of text with each " ?"
 * replaced by " :i<n>" (n from 1). 0 or -12. */
int db_stream_check_input_binds(DB_StreamRecord *stream, const SE_WCHAR *text, SE_WCHAR **rewritten);
/* Keeps the host's parameter count, types and values (not copied) and fills
 * each type entry's size. */
void DB_stream_set_parameter_info(DB_StreamRecord *stream, int16_t count, DB_ParameterType *types,
                                  DB_ParameterValue *values);
/* Binds the stream's parameters to ":i1".. on sda. 0; -114 for a type that
 * cannot be bound (nothing further bound); -51 when a bind fails (the
 * statement is released and must be prepared again). */
int db_stream_set_parameter_values(DB_StreamRecord *stream, DB_SDA_DEF *sda);

void db_free_attribute_buffers(DB_StreamRecord *stream, int release_all);
void db_free_feature_array(DB_StreamRecord *stream, int release_all);
/* Frees the buffer of each of count specifications, then the array. */
void SES_free_feature_specs(int16_t count, int32_t unused, void *specs);
/* Defines the select columns of a reused spatial search statement and binds
 * its grid window, query shape, version and log-file values; 0 or a status. */
int db_spatial_bind_select_columns(DB_StreamRecord *stream, int32_t positions);
/* The first "<spatial column>." in text (case-insensitive): where a select
 * names feature-table attributes through its spatial column; null when
 * there is none. */
const SE_WCHAR *db_check_for_aliased_feature_columns(DB_ConnectionRecord *conn,
                                                     const SE_WCHAR *column, const SE_WCHAR *text);
/* ---- Layer and row envelopes (query_envelope.cpp) --------------------------
 * Envelopes are minx, miny, maxx, maxy in layer coordinates, with the z
 * range beside them. Every call starts from the empty envelope (minx = miny
 * = 2^63, maxx = maxy = 0, z range 0), which a selection without rows
 * leaves as it is. Versioned selections (filter type not 0, with tables)
 * answer -160; log files are not served yet. */
struct KvrShapeEnvelope;
struct DB_StateSelect;
/* The extent of the layer, or of the rows the construct's tables and where
 * clause select: one aggregate over F<layer id> (feature-table storages)
 * or over the ST_GEOMETRY attributes; SDO_GEOMETRY through the geometry
 * subsystem. use_grid non-zero (no version selection) reads the whole
 * layer's grid index instead and ignores the construct. The outputs are
 * written also when the statement fails. 0; -196 no storage; -160; the
 * prepare's status; -42 or another fetch status (the Oracle error in the
 * connection's extended error, the SQL logged). */
int DB_layer_calculate_envelope(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                const SE_SQL_CONSTRUCTW *construct, struct DB_StateSelect *selection,
                                int32_t use_grid, struct KvrShapeEnvelope *env, double *minz,
                                double *maxz);
/* The extent of one row: the construct's where clause names it with the
 * placeholder ":a1", bound to *row_id. The statement is prepared on the
 * stream's first call and reused by later ones whatever their text. An
 * SDO_GEOMETRY layer answers the stream's current shape (or, without one,
 * the column's extent); use_grid gives the whole layer's grid extent. */
int DB_layer_calculate_row_envelope(DB_StreamRecord *stream, const SE_LayerRecord *layer,
                                    const SE_SQL_CONSTRUCTW *construct, int32_t use_grid,
                                    struct KvrShapeEnvelope *env, double *minz, double *maxz,
                                    int32_t *row_id);
/* The extent of the n listed features of a feature-table layer (n < 1:
 * the empty envelope); -196 for the spatial-type storages, which keep no
 * feature ids. */
int DB_envelope_get_by_fids(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, int32_t n,
                            const int32_t *fids, const SE_SQL_CONSTRUCTW *construct,
                            struct KvrShapeEnvelope *env, double *minz, double *maxz);
/* The whole layer's extent from its grid index: per level the smallest and
 * largest cells times the level's grid size (maxima one cell further,
 * limited to 2^53 system units), and the stored envelopes of features kept
 * as the single overflow row (-1, -1); z range 0. An empty index, or an
 * ST_GEOMETRY layer without index table, gives the empty envelope. 0; -51
 * define failure; -139 a cell beyond 64-bit integers; the shape library's
 * status mapped; a fetch status. */
int db_get_envelope_by_spix(DB_ConnectionRecord *conn, struct KvrShapeEnvelope *env, double *minz,
                            double *maxz, const SE_LayerRecord *layer);

/* Releases the connection's extent-statistics cache. */
void db_extent_stats_cache_free(DB_ConnectionRecord *conn);

#ifdef __cplusplus
}
#endif

#endif /* DB_QUERY_H */
