/* db_stream.h -- DB_StreamRecord, the per-stream context, and the records
 * embedded in it.
 *
 * A stream is the host's handle for one sequence of statements over one
 * connection. DB_stream_init allocates the record zero-filled and sets the
 * values marked below; DB_stream_close returns it to that state (apart from
 * the settings, the description block, the connection link and the release
 * index); DB_stream_free closes it with both flags and the caller frees the
 * memory. The operations are in access/db_access.h.
 *
 * The query, write, raster, XML, versioning and archive paths own the blocks
 * named after them: they fill them between creation and release, and the
 * close releases what each block's comment says. Pointers into the row
 * buffers claimed from the connection (feature, SDO_GEOMETRY, spatial-index
 * and attribute views) are never freed here. Fields are in record order.
 */
#ifndef DB_STREAM_H
#define DB_STREAM_H

#include <stdint.h>

#include "db_column.h"
#include "db_error.h"
#include "db_host_records.h"
#include "db_lob.h"
#include "db_sda.h"
#include "db_sqlstring.h"
#include "oci.h"
#include "qel_types.h"

struct DB_ConnectionRecord;
struct DB_StreamRecord;
struct COMPRESSED_FEATURE;
struct KvrCoordRefRecord;
struct KvrShapeRecord;
struct sdoGEOMETRY;
struct SE_QueryInfo;
struct DB_StateSelect;
struct DB_XmlStreamHandle;
struct DB_XmldbHandle;
struct DB_DescribeListRecord;
struct STREAM_ROW;
struct DB_StgeomStreamState;
struct DB_RasterStreamState;

#define DB_STREAM_MAX_ARRAY_SIZE 250
#define DB_STREAM_INFO_TEXT_BYTES 16 /* 15 characters and the terminator */
#define DB_STREAM_POSITION_MAP_SIZE 500
#define DB_STREAM_SQL_DESCRIPTORS 19 /* initialised by DB_stream_init */
#define DB_STREAM_BLOB_PIECE_BYTES 60000

/* The host's row of a stream: its columns, a value pointer and an
 * indicator (1 NULL, 2 value given) per column. */
typedef struct STREAM_ROW {
  int16_t column_count;
  SE_COLUMN_DEFW *columns;
  void **values;
  int16_t *indicators;
} STREAM_ROW;

/* The caller's stream description block. */
typedef struct DB_StreamInfo {
  SE_WCHAR *owner; /* default owner of table names written without one */
  char text[DB_STREAM_INFO_TEXT_BYTES];
} DB_StreamInfo;

/* The caller's ten stream settings; copied unchanged except array_size,
 * lowered to DB_STREAM_MAX_ARRAY_SIZE. */
typedef struct DB_StreamSettings {
  int32_t setting_1;
  int32_t setting_2;
  int32_t setting_3;
  int32_t array_size;            /* rows per array fetch and insert */
  int32_t attribute_buffer_size; /* bytes of the attribute row buffer */
  int32_t points_buffer_size;    /* shape points buffer; also the LOB and ST point write size */
  int32_t setting_7;
  int32_t setting_8;
  int32_t setting_9;
  int32_t setting_10;
} DB_StreamSettings;

/* A copy of a layer's SDO_GEOMETRY metadata (USER_SDO_GEOM_METADATA). */
#define DB_SDO_METADATA_DIMS 4
typedef struct DB_SdoDimension {
  SE_WCHAR name[64];
  double lower_bound;
  double upper_bound;
  double tolerance;
} DB_SdoDimension;
typedef struct DB_SdoGeomMetadata {
  int32_t srid;
  int32_t dimension_count;
  DB_SdoDimension dims[DB_SDO_METADATA_DIMS];
} DB_SdoGeomMetadata;
/* One USER_/ALL_SDO_GEOM_METADATA row of a table's column, as the layers'
 * metadata operations read and write it. */
typedef struct DB_SdoGeomMetadataRecord {
  SE_WCHAR owner[DB_OWNER_NAME_UNITS];
  SE_WCHAR table_name[DB_TABLE_NAME_UNITS];
  SE_WCHAR column_name[DB_COLUMN_NAME_UNITS];
  DB_SdoDimension dims[DB_SDO_METADATA_DIMS];
  int32_t dim_count;      /* 2 to 4 */
  int32_t srid;           /* 0 or less: written as NULL */
  int32_t keyword_bounds; /* 1: the keyword fixed all four xy bounds */
} DB_SdoGeomMetadataRecord;

/* One table whose BLOB columns are read by a statement of their own. */
typedef struct DB_BlobStatement {
  void *buffers[2];     /* freed by close */
  int32_t fetch_status; /* 99 while a piece is pending */
  int32_t sda_in_use;   /* the descriptor was prepared */
  DB_SDA_DEF sda;
  void *piece_buffer; /* non-raster streams only */
  /* Return codes of the attribute fetch's LONG position this statement
   * reads, one a row (freed by close). */
  uint16_t *return_codes;
  /* Where the main select list holds this statement's column and keys
   * (0-based, -1 when absent; whoever makes the record sets all four):
   * the LONG RAW column, the key (ROWID, or a version view's union row
   * id), and for a versioned table its row-id column and state id. */
  int32_t select_position;
  int32_t key_position;
  int32_t rowid_column_position;
  int32_t state_id_position;
  /* Set by the query split (query/query_blob.cpp): the statement that reads
   * the column of one row again by its key (owned, freed by close), the key
   * column as the main select list names it, and the row of the fetched
   * array whose value piece_buffer holds (value_length bytes of
   * piece_capacity; -1 when none). */
  SE_WCHAR *statement_text;
  SE_WCHAR key_column[DB_QUALIFIED_NAME_UNITS + 8];
  int32_t nullable;
  int32_t executed_row;
  int32_t value_length;
  int32_t piece_capacity;
} DB_BlobStatement;

/* The row-lock batch of a stream. */
typedef struct DB_RowLockBatch {
  int32_t count;
  int32_t registration_id;
  SE_WCHAR owner[DB_OWNER_NAME_UNITS];
  SE_WCHAR table_name[DB_TABLE_NAME_UNITS];
} DB_RowLockBatch;

/* Row locks of a stream (the write path's). */
typedef struct DB_RowLockRecord {
  DB_SDA_DEF sda;
  int32_t row_lock_sda_used; /* sda was prepared */
  int32_t index_1;           /* -1 when idle */
  int32_t index_2;           /* -1 when idle */
  DB_RowLockBatch batch;
  int32_t pending_row_lock_count; /* ids gathered, not yet written */
  int32_t counters[2];
  int32_t lock_flags;
  void *buffers[3]; /* freed by close: fetch ids, user-name slots, pending ids */
  int32_t search_flags;
  /* The lock set-up of the write path (write/dbrowlock_io.cpp); the close
   * resets these with the rest, state_id back to -1. */
  int32_t initialised; /* set up for the current mode bits */
  SE_Registration registration;
  SE_WCHAR business_table[DB_QUALIFIED_NAME_UNITS];
  SE_WCHAR adds_table[DB_QUALIFIED_NAME_UNITS];
  SE_WCHAR deletes_table[DB_QUALIFIED_NAME_UNITS];
  SE_WCHAR lock_table[DB_QUALIFIED_NAME_UNITS];
  SE_WCHAR row_query_column[DB_COLUMN_NAME_UNITS];
  SE_WCHAR lock_owner[DB_OWNER_NAME_UNITS];
  int32_t versioned;
  int32_t enabled;      /* row locks can be used on the registration */
  int32_t buffered;     /* ids gather in the pending batch */
  int64_t state_id;     /* -1 none */
  SE_WCHAR *state_list; /* owned: the lineage's states, comma-separated */
  int32_t mode;         /* DB_ROWLOCK_* bits */
  int32_t add_flag;
  int32_t remove_flag;
  int32_t buffer_ready;
  int32_t hold;
  int32_t batch_size;
  int32_t array_size; /* entries the three arrays hold */
  int32_t action;     /* 0 query, 1 insert, 2 update, 3 check before each flush */
} DB_RowLockRecord;

/* Row-lock mode bits of a stream. */
#define DB_ROWLOCK_LOCK_FETCHED 0x1
#define DB_ROWLOCK_LOCK_INSERTED 0x2
#define DB_ROWLOCK_LOCK_UPDATED 0x4
#define DB_ROWLOCK_UNLOCK_FETCHED 0x8
#define DB_ROWLOCK_UNLOCK_UPDATED 0x10
#define DB_ROWLOCK_ALL_BITS 0x1ff

/* The insert path's state of a stream (write/dbinsert*.cpp); its owned
 * buffers are released by db_insert_stream_release, which the close calls,
 * and the block is then zeroed (rowid_position back to -1). */
#define DB_INSERT_MAX_LOBS 500
typedef struct DB_InsertRecord {
  int32_t setup_done;     /* buffers and binds of the stream exist */
  int32_t one_row;        /* rows go one at a time */
  int32_t edit_mode;      /* 0 own statement, 1 edit cache adds, 2 edit cache deletes */
  int32_t new_statement;  /* the chosen statement must be prepared */
  int32_t sdo_flag;       /* the stream writes an SDO_GEOMETRY shape */
  int32_t st_mode;        /* ST_GEOMETRY write mode: 1 insert, 2 versioned insert */
  int32_t st_bind_number; /* unregistered table: n of the ST_GEOMETRY ":a<n>" */
  /* The registered row-id column whose value keys the NULL update of a row
   * without an ST_GEOMETRY shape; -1 none. */
  int32_t st_null_id_position;
  int32_t archive_update;
  int32_t archive_registration_id;
  SE_WCHAR archive_rowid_column[DB_COLUMN_NAME_UNITS];
  int32_t archive_object_id;   /* row-id value of the row an update closes */
  int32_t archive_in_progress; /* current rows were closed for this execution */
  int32_t archive_rows;        /* rows the archive ROWID form executes for */
  int32_t no_auto_lock;        /* the feature writers do not call the auto-lock */
  int32_t rowid_position;      /* -1 until found */
  int32_t autocommit_off;
  int32_t archive_import;
  int32_t state_id_bound;   /* ":s1" is bound */
  unsigned char *state_ids; /* owned: one 24-byte VARNUM per array row */
  int32_t lob_count;
  int32_t lob_positions[DB_INSERT_MAX_LOBS];
  int32_t lob_bind_numbers[DB_INSERT_MAX_LOBS];
  /* One-row binds: per column (and added annotation column) a buffer
   * pointer into row_block, an indicator and a length. */
  void **values;       /* owned */
  int16_t *indicators; /* owned */
  uint16_t *lengths;   /* owned */
  int32_t bind_columns;
  char *row_block; /* owned */
  /* Array binds. */
  char *array_block;          /* owned */
  char **array_cursor;        /* owned: per column, the next row's element */
  int32_t *element_sizes;     /* owned */
  int32_t *element_types;     /* owned */
  int16_t **array_indicators; /* owned: per column, one per array row */
  uint16_t **array_lengths;   /* owned */
  int32_t array_columns;
  int32_t rows_per_array;
  int32_t rows_buffered;
  int32_t rows_since_commit;
  int32_t feature_rows_written;
  int32_t feature_rows;    /* shapes buffered for the SDO writer */
  int32_t features_direct; /* array path: each feature row written at once */
  void *feature_slot;      /* owned: the COMPRESSED_FEATURE the feature binds read */
  /* Annotation of the current row. */
  unsigned char *anno_cad; /* owned per row */
  int32_t anno_cad_length;
  int16_t anno_cad_indicator;
  SE_WCHAR *anno_text;
  unsigned char *cad_scratch; /* owned */
  int32_t cad_scratch_size;
  int32_t autolog_fd;
  int32_t autolog_flags;
  SE_Registration *autolog_registration; /* the host's; never freed here */
  SE_LogFile autolog_log;                /* copy of the auto-log file's record */
} DB_InsertRecord;

/* The versioned-update work record of the write path; released whole by
 * the stream close. */
#define DB_STATE_UPDATE_NESTED 7
typedef struct DB_StateUpdateWork {
  void *buffers[4];
  /* nested_streams[0] is the BLOB stream: its SDO buffers (or, without
   * them, its own buffer) and its BLOB bookkeeping are released with it. */
  struct DB_StreamRecord *nested_streams[DB_STATE_UPDATE_NESTED];
  void *blob_sdo_buffers[2];
  void *blob_buffer;
  struct STREAM_ROW *row_pointers; /* value buffers of one row (owned) */
  DB_SDA_DEF sdas[2];
  int32_t log_flag;        /* a temporary log file exists */
  SE_WCHAR *temp_log_name; /* its name (owned) */
  void *log_buffer;
  struct DB_XmlStreamHandle *xml_handle;
  /* The column definitions nested_streams[1] (the kept values stream) was
   * set up for, with the edit state it writes (malloc'd; freed after the
   * nested streams). */
  void *values_columns;
} DB_StateUpdateWork;

/* The miscellaneous cursor of the envelope path. */
typedef struct DB_StreamMiscCursor {
  int32_t in_use;
  DB_SDA_DEF sda;
  void *buffer;
} DB_StreamMiscCursor;

/* Spatial search parameters of a query. */
#define DB_SEARCH_AUTOLOG_ID_COLUMN 0x80 /* auto-log id column in the select list */
typedef struct DB_StreamSearchInfo {
  int32_t method;
  int32_t autolog_flags;
  int32_t words[6];
} DB_StreamSearchInfo;

/* query_flags bits read by the close and the cursor caches. */
#define DB_QFLAG_NO_CACHE_NODE 0x4        /* the stream adds no spatial cache node */
#define DB_QFLAG_RASTER_ATTR_RELEASE 0x10 /* close frees a raster stream's attribute set */

/* Host column types of a described column's object type. */
#define DB_UDT_ST_GEOMETRY 3
#define DB_UDT_SDO_GEOMETRY 4

/* The query path's plan and the parts of the host's description it keeps
 * (the texts belong to the stream's copy, query_info). */
/* The archive moments of a stream (archive/db_archive.h): the moment of
 * its edits (an 11-byte TIMESTAMP, set by DB_stream_set_archive_time), the
 * open-ended date bound as ":max_date" with its indicator and length, and
 * the moments area of historical and difference queries. */
#define DB_STREAM_ARCHIVE_MOMENTS 4
typedef struct DB_StreamArchiveMoments {
  int32_t moment_set;
  unsigned char moment[11];
  unsigned char max_date[7];
  int16_t max_date_indicator;
  uint16_t max_date_length;
  unsigned char moments[DB_STREAM_ARCHIVE_MOMENTS][11];
  int32_t difference_query; /* the statement is the difference query */
} DB_StreamArchiveMoments;

#define DB_SORT_ITEMS_MAX 16
typedef struct DB_StreamQueryState {
  int32_t plan;              /* DB_PLAN_* of the query path */
  int32_t shape_only;        /* select list is the spatial column alone */
  int32_t attributes_needed; /* the attribute statement must run */
  int32_t spatial_selected;  /* the layer's spatial column is selected */
  int32_t feature_joined;    /* the feature table is joined */
  /* The host's setting: the feature table is inner-joined (rows without a
   * shape left out) unless the connection keeps such joins outer. */
  int32_t inner_join;
  /* An auto-logging execute dropped the plan-2 join nothing else needed:
   * the query runs as plan 5 until it is set up again. */
  int32_t feature_join_pruned;
  /* The host's setting (DB_stream_set_separate_feature_query), kept across
   * the stream's set-ups: a feature-table layer's shapes are read by a
   * feature query of their own, one per attribute array by fid list, in
   * place of a feature-table join that nothing else needs. */
  int32_t separate_feature_query;
  int32_t feature_in_from; /* the feature table stands in the FROM text */
  int32_t envelope_set;    /* a search envelope is installed */
  int32_t num_tables;      /* the copy's construct, by value */
  SE_WCHAR **tables;
  SE_WCHAR *where;
  int32_t keyset_id;             /* -1 for none */
  void *keyset;                  /* the host's record; never freed here */
  int32_t keyset_table_position; /* -1 */
  /* The log file whose ids restrict the rows (a copy of the host's record,
   * valid when log_file_set), and the data id bound as ":lf_data_id" when
   * the FROM clause names the log's shared data table (0: nothing to bind). */
  int32_t log_file_set;
  SE_LogFile log_file;
  int32_t lf_data_id;
  int32_t markers_scanned;
  int32_t marker_count;
  int16_t param_count;
  struct DB_ParameterType *param_types; /* the host's */
  void *param_values;                   /* the host's, 32 bytes an entry */
  /* The server forms (DATE, VARNUM) of the 64-bit integer and date
   * parameters, 24 bytes a parameter (malloc'd, param_slot_count of them,
   * freed with the query state): the host's values stay as it wrote them,
   * so a statement executed again binds the same values. */
  unsigned char (*param_slots)[24];
  int32_t param_slot_count;
  /* Version selection of the statement: 1 when a table of the query is
   * read through its state-select clause; the version values bound once
   * per statement as VARNUMs (source state, source lineage, difference
   * state, difference lineage, the two common ancestors). */
  int32_t versioned;
  int32_t version_binds_done;
  unsigned char version_values[6][24];
  int32_t rowid_column_index;     /* described column of the row ids; -1 none */
  int32_t aliased_feature_column; /* select-list text naming a feature column; -1 */
  int32_t all_columns;            /* "*" of the layer's table was selected */
  int32_t sdo_column_selected;    /* an SDO_GEOMETRY spatial column was selected */
  int32_t topo_column_selected;   /* an SDO_TOPO_GEOMETRY spatial column was selected */
  int32_t search_word;            /* stored beside the spatial filters */
  int32_t shape_appended;         /* the execute appended the shape the filters judge */
  /* The WHERE clause names the ST_GEOMETRY layer's shape column (found by
   * db_stgeom_predicate_shape_reference as the statement is built). */
  int32_t where_names_shape;
  /* The version clause of the ST_GEOMETRY layer's table selects, in place
   * of the shape column, the branch marker st_<column>$ (1 base, 2 adds) and
   * the shape's st_ attribute columns, which the statement reads. */
  int32_t st_marker_form;
  int16_t filter_count;
  void *filters;       /* the host's SE_FILTERW array; never freed here */
  int64_t envelope[4]; /* search envelope in system units */
  /* The difference statement of the connection's cursor cache the query
   * runs on in place of main_sda (a version difference selection), or null;
   * the cache's, never freed here. */
  struct DB_SDA_DEF *borrowed_sda;
  /* The same query without its version selection is prepared in the
   * stream's fifth_sda (a version selection joining selects with a set
   * operator). */
  int32_t secondary_prepared;
  /* The host's sort order, set between the query's set-up and its
   * execution (a set-up clears it): sort_count items, each a kind. */
  int16_t sort_count;
  int32_t sort_kinds[DB_SORT_ITEMS_MAX];
} DB_StreamQueryState;

/* The query path's execute and fetch state over the attribute arrays:
 * the current row of the fetched array per select position, the bytes of a
 * binary value handed to the host, and the LONG RAW values read in pieces.
 * The per-position arrays are owned and released with the attribute
 * buffers (db_free_attribute_buffers); fetch_counters of the record hold
 * the array counters. */
typedef struct DB_StreamFetchState {
  int32_t executed;         /* the next execute is a reset */
  int32_t positions;        /* entries of the arrays below */
  int16_t *row_indicators;  /* the current row's indicator per position */
  uint16_t *row_lengths;    /* the current row's returned length per position */
  int32_t *delivered_bytes; /* per position, bytes of a binary value handed out */
  int32_t *long_received;   /* per LONG buffer, bytes of the current row's value */
  int32_t current_row;      /* row of the fetched array last handed out */
  int32_t blob_mode;        /* LONG RAW positions: one row a fetch, read in pieces */
  uint32_t piece_length;    /* length of the piece OCI last wrote */
} DB_StreamFetchState;

/* The SDO_GEOMETRY state of a stream (the geometry subsystem's SDO rows):
 * the row being read, flags, the work shape and the codec's buffers and
 * records, and the separate values of a search window. The object arrays
 * themselves are the claimed spatial row buffer's (sdo_arrays). Owned
 * pointers are released by db_sqltype_free. */
typedef struct DB_SqlTypeRecord {
  void *current_object; /* DB_SdoGeometry of the row being read */
  void *current_indicator;
  int32_t element_count;
  int32_t ordinate_count;
  int32_t point_only; /* writing: the layer admits points only; reading: SDO_POINT only */
  int32_t has_z;
  int32_t has_m;
  int32_t defines_ready;
  int32_t binds_ready;
  int32_t collections_to_empty;
  int32_t allocated_rows;
  struct KvrShapeRecord *work_shape; /* owned */
  int32_t query_window;
  int32_t window_buffered;
  int32_t release_index;
  int32_t build_feature; /* 1: a read value is also compressed into stream->feature */
  int32_t extent_read;
  int32_t metadata_srid;
  int32_t metadata_preset; /* 1: sdo_metadata was filled by the caller */
  int32_t index_dims;      /* -1 unknown */
  /* The column the stream's sdo_metadata was read for (cached_layer_id 0:
   * none read), with the index dimensions found for it (-1 not read). */
  int32_t cached_layer_id;
  int32_t cached_index_dims;
  SE_WCHAR cached_owner[DB_OWNER_NAME_UNITS];
  SE_WCHAR cached_table[DB_TABLE_NAME_UNITS];
  SE_WCHAR cached_column[DB_COLUMN_NAME_UNITS];
  int32_t export_dim_code; /* -1 initially */
  void *binary;            /* owned: the codec's shape buffer */
  int32_t capacity;
  int32_t shape_type;
  struct sdoGEOMETRY *write_record; /* owned while one value is written */
  void *densified;                  /* owned while one value is read */
  int32_t null_geometry;
  int32_t null_ordinate;
  int32_t geodetic_viewport;
  int32_t second_window; /* the query builder added a second search window */
  int32_t bind_row;      /* row of the bind arrays being filled */
  int32_t bind_number;   /* n of an unregistered table's ":a<n>" */
  int32_t window_gtype[DB_STREAM_MAX_ARRAY_SIZE];
  int32_t window_srid[DB_STREAM_MAX_ARRAY_SIZE];
  int16_t window_gtype_ind[DB_STREAM_MAX_ARRAY_SIZE];
  int16_t window_srid_ind[DB_STREAM_MAX_ARRAY_SIZE];
  int16_t null_ind[DB_STREAM_MAX_ARRAY_SIZE]; /* all -1: a window srid bound as NULL */
  /* The caller's columns with the annotation/CAD columns appended
   * (owned, extended_column_count names of 32 units). */
  SE_WCHAR (*extended_columns)[32];
  int32_t extended_column_count;
  /* Whether the registration of the layer's table says its polygons'
   * inclusions are rings, read at the statement's first value:
   * rings_layer the layer it was read for (0 not read yet; the define
   * set-up clears it), rings the answer. */
  int32_t rings_layer;
  int32_t rings;
} DB_SqlTypeRecord;

/* The query path's shapes of fetched rows (query/query_features.cpp and
 * query/query_points.cpp): the per-row feature arrays carved from the
 * claimed feature row block (fid, point count, entity, the feature row's
 * ROWID as 18 UTF-16 units, annotation text of 255 units), the first
 * statement position of the feature columns, the OGCWKB locators, the shape
 * buffer the library owns when the host gave none, and the re-read by row
 * id of values longer than their points slot. Owned pointers are released
 * by db_free_feature_array, which the close calls. */
#define DB_FEATURE_ROWID_UNITS 18
#define DB_FEATURE_ANNO_UNITS 255
typedef struct DB_StreamFeatureFetch {
  int32_t laid_out;       /* the arrays are carved and the counters reset */
  int32_t first_time;     /* the next feature query defines its columns */
  int32_t first_position; /* statement position of the fid column (1-based) */
  int32_t features_only;  /* the stream reads the feature table alone */
  /* The feature statement's arrays (feature_sda): rows in the current
   * array, Oracle's cumulative count, rows not yet handed out, the last
   * fetch status (0 or 1403); its ":fid<n>" placeholders (the array size)
   * and, for a spatial search, the fids its search put in the list. */
  int32_t counters[4];
  int32_t placeholders;
  int32_t search_fid_count;
  int32_t *fids;
  int32_t *point_counts;
  int16_t *entities;
  SE_WCHAR *rowids;
  SE_WCHAR *anno_texts;     /* null when the layer has no annotation text */
  OCILobLocator **locators; /* owned: locator_count of them */
  int32_t locator_count;
  struct COMPRESSED_FEATURE *own_shape; /* owned */
  /* Points-only re-read: the single buffer (size -1 when none), the
   * statement used when the connection's cache has no entry for the layer,
   * the dynamic define's outputs and the bound row id. */
  unsigned char *points_only;
  int32_t points_only_size;
  DB_SDA_DEF points_only_sda;
  uint32_t piece_length;
  int16_t points_only_indicator;
  uint16_t points_only_rcode;
  SE_WCHAR rowid_bind[DB_FEATURE_ROWID_UNITS + 1];
  int32_t points_only_reads; /* values re-read by row id since the layout */
  int32_t shapes_reused;     /* rows whose shape was already in the buffer */
} DB_StreamFeatureFetch;

/* The update and delete path's state of a stream (write/dbupdate*.cpp,
 * write/dbdelete.cpp); its statements and owned buffers are released by
 * db_update_stream_release, which the close calls, and the block is then
 * zeroed. The value buffers of an update stream are the insert block's
 * one-row buffers (values, indicators, lengths, row_block). */
typedef struct DB_UpdateRecord {
  int32_t buffers_ready;     /* DB_stream_init_update_buffer laid the slots out */
  int32_t prepared;          /* the plain update stays prepared between executions */
  int32_t shape_written;     /* the plain text sets the shape column */
  int32_t st_bound;          /* the last execution bound an ST_GEOMETRY object */
  int32_t set_row;           /* a set-row stream: the where clause names one row;
                                2: its id is the last column's value, and that
                                column is the row-id column (rowid_column) */
  int32_t has_xml;           /* the buffers hold an XML column */
  int32_t executed;          /* the stream's update ran once (auto-log set-up) */
  int32_t raster_value_form; /* ST_Raster value: 3 without, 4 with a band list */
  int32_t row_fid;           /* the feature id the one-feature update is bound to */
  SE_WCHAR rowid_column[DB_COLUMN_NAME_UNITS]; /* the registration's row-id column */
  SE_WCHAR full_table[DB_QUALIFIED_NAME_UNITS];
  /* Feature id of a row by its row id, prepared on first use. */
  DB_SDA_DEF lookup_sda;
  int32_t lookup_prepared;
  int32_t lookup_rowid;
  int32_t lookup_fid;
  int16_t lookup_indicator;
  int32_t one_feature_prepared; /* db_init_update_one_feature ran */
  int32_t row_feature_prepared; /* db_init_insert_row_feature ran */
  /* Feature ids the missing-rows update created in one call (owned). */
  int32_t *new_fids;
  int32_t new_fid_count;
  int32_t new_fid_capacity;
  /* The prepared delete: its condition (owned), statement and uses. */
  SE_WCHAR *delete_condition;
  DB_SDA_DEF delete_sda;
  int32_t delete_prepared;
  int32_t delete_uses;
  /* The version SELECT of the repeatable versioned delete, kept between
   * executions (owned; freed with the prepared delete). */
  struct DB_StateDeleteSelect *state_delete_select;
  /* The id list of a delete by ids (the caller's, for one call). */
  const int32_t *id_list;
  int32_t id_count;
  int32_t id_list_flag;
  /* The table keeps its history in its own rows and the rows this update
   * reaches are closed already: its texts reach the current rows only. */
  int32_t current_rows_only;
} DB_UpdateRecord;

typedef struct DB_StreamRecord {
  /* ---- Header and links ---- */
  int32_t state_word_0; /* cleared at the end of close */
  int32_t state_word_1; /* cleared first by close */
  SE_WCHAR *info_owner; /* from the description block */
  char info_text[DB_STREAM_INFO_TEXT_BYTES];
  int32_t state_word_2;
  SE_LayerRecord *layer; /* layer_id -1: the stream's own, else the cache's */
  int32_t fetch_words[4];

  /* ---- Work descriptors of the query and write paths ---- */
  DB_SDA_DEF work_sda[3];

  /* ---- Feature and query-path block ---- */
  struct COMPRESSED_FEATURE *feature;
  DB_SDA_DEF feature_sda; /* the feature query; prepared while feature_sda_used */
  DB_SDA_DEF fifth_sda;   /* the secondary statement (query.secondary_prepared) */
  DB_SDA_DEF main_sda;    /* the query path's prepare, bind, execute and fetch */
  DB_SDA_DEF main_sda_next[2];
  int32_t filter_shape_set;
  int32_t filter_shape_kind;  /* 3 ST_GEOMETRY, 4 SDO_GEOMETRY */
  int32_t filter_shape_value; /* -1 */
  int16_t spatial_join_flag;
  int16_t shape_column_index; /* among the stream's columns; -1 none */
  /* Feature buffer view: parts of the claimed feature row buffer. */
  int32_t feature_view_word; /* -1 */
  char *feature_block_cursor;
  char *feature_block;
  int32_t points_row_size;
  int32_t points_buffer_size;
  char *points_cursor;
  char *points_buffer;
  uint16_t *points_lengths;
  uint16_t *points_rcodes;
  int16_t *points_indicators;
  int16_t *feature_indicators;
  int32_t *ordered_fids;
  int32_t *sort_positions;
  int32_t *fid_list;
  void *envelopes; /* 32 bytes per row */
  int16_t *anno_indicators;
  void *st_work[4];
  void **st_fetch_group;           /* 28 entries */
  void **st_bind_group;            /* 28 entries */
  void *feature_insert_buffers[2]; /* owned: freed by close */
  int32_t feature_insert_count;
  int32_t insert_counters[4]; /* close: [1] back to -1, [3] back to 1, the rest 0 */
  /* SDO_GEOMETRY block (from the claimed spatial row buffer). */
  OCIType *sdo_types[4];
  void **sdo_arrays[5];
  void *sdo_first[5];
  void *sdo_work[6];
  struct sdoGEOMETRY *sdo_shape;
  int32_t sdo_rows;
  DB_SdoGeomMetadata sdo_metadata;
  DB_SqlTypeRecord sqltype;
  DB_LOB_DEF lob_record;
  int32_t lob_record_count; /* rows of lob_record's bind arrays */
  int32_t lob_bound;
  void *filter_work; /* owned: freed by close */
  int32_t filter_work_words[4];
  int32_t fetches_attributes;
  /* Query text block of the query builder. */
  SE_WCHAR *where_clause;   /* " where (%U) %U" */
  SE_WCHAR *query_texts[4]; /* [2] and [3] may be one block */
  int32_t query_text_counters[4];
  int16_t column_count;
  SE_COLUMN_DEFW *column_defs; /* the caller's (insert and update streams) */
  int32_t table_flag;
  SE_WCHAR table_name[DB_TABLE_NAME_UNITS];
  SE_WCHAR table_owner[DB_OWNER_NAME_UNITS];
  SE_WCHAR layer_column_name[DB_COLUMN_NAME_UNITS];
  int32_t shape_fetched;
  int32_t shape_position; /* -1 */
  void **position_values;
  /* Attribute buffer set (owned). */
  int32_t *define_sizes;
  int32_t *define_types;
  int32_t *long_position_map;
  int32_t *long_buffer_sizes;
  void *attribute_blob_buffers[2];
  void *attribute_extra;
  int32_t autolog_column_added;
  int32_t autolog_column_position; /* -1 */
  /* Two more id columns the query builders may append after the auto-log
   * one: the feature-column builders' id column, and the feature id of the
   * spatial-filter path when the shape column itself is not selected. */
  int32_t feature_id_column_added;
  int32_t filter_fid_column_added;
  /* Attribute claim. */
  int32_t attribute_capacity;
  char *attribute_cursor;
  char *attribute_base;
  char **long_buffers; /* owned: long_buffer_count buffers */
  int32_t long_buffer_count;
  void *date_items;
  void *varnum_items;
  int32_t fetch_counters[4];
  int32_t attribute_rows;
  int16_t **position_indicators; /* owned with release-all: one array per column */
  uint16_t **position_lengths;
  void **row_slots;
  int16_t position_array_count; /* arrays kept by a plain close (column_count is cleared) */
  /* BLOB statement set. */
  int32_t blob_stmt_count;
  int32_t blob_stmt_capacity;
  int32_t blob_stmt_index; /* -1 */
  DB_BlobStatement *blob_stmts;
  int32_t blob_fetch_pending;
  int32_t blob_statements_open;
  /* The LONG RAW columns of the query are read by BLOB statements of their
   * own (blob_stmt_count of them, their keys appended to the select list
   * behind the host's columns); the main statement fetches in arrays. */
  int32_t blob_split;
  BLOBTYPE blobtype;
  /* LOB position block. lob_defs: one record per LOB position, made by
   * the LOB describe; the attribute set-up points each at the locators and
   * texts of its statement's layout, which the records borrow (the layout
   * frees them). */
  DB_LOB_DEF *lob_defs;
  int32_t lob_column_count;
  int64_t *lob_maps[3];
  int32_t lob_flag;
  /* Select-list shape block. */
  int32_t shape_in_attribute_stmt;
  int16_t anno_cad_columns_added;
  int32_t two_shape_positions_added;
  int32_t one_shape_position_added;
  int32_t anno_cad_shape_position; /* -1 */
  int32_t anno_cad_text_position;  /* -1 */
  char *anno_shape_buffer;         /* owned, 60000 bytes */
  int32_t anno_shape_buffer_size;
  int32_t anno_only;
  int32_t cad_only;
  int32_t position_map_1[DB_STREAM_POSITION_MAP_SIZE]; /* all -1 */
  int32_t position_map_2[DB_STREAM_POSITION_MAP_SIZE]; /* all -1 */
  /* Spatial search block. */
  int32_t search_index_1; /* -1 */
  int32_t search_index_2; /* -1 */
  int32_t grid_flags;
  int16_t search_state;
  DB_SDA_DEF spatial_sda;
  DB_SDA_DEF *attribute_sda; /* the descriptor fetching the attribute columns */
  DB_SDA_DEF spatial_sda_2;
  int32_t grid_layer_id;
  int32_t grid_level;
  int64_t grid_sizes[3];
  int64_t grid_envelopes[3][4];
  unsigned char grid_bind_values[4][24];        /* the searched level's cell range as VARNUMs */
  unsigned char search_envelope_varnums[4][24]; /* the search window as VARNUMs */
  void *spatial_index_rows;                     /* the claimed spatial-index buffer */
  void *search_buffers[2];                      /* owned: freed by close */
  int32_t spatial_search_counters[4];
  int32_t search_anno; /* the search reads an annotation layer's select list as written */
  int16_t feature_sda_used;
  int16_t feature_sda_count;
  int32_t raster_fetch;
  int32_t raster_fetch_2;
  int32_t storage_kind; /* DB_STORAGE_* of the stream's layer */
  /* ST_GEOMETRY block. */
  int32_t st_shape_position; /* -1 */
  int32_t st_shape_define;   /* -1 */
  int32_t st_shape_selected;
  int32_t st_attributes_selected;
  int32_t st_words[4];
  struct DB_StgeomStreamState *st_state; /* owned: ST_GEOMETRY write and fetch state */
  int32_t *column_udt_kinds;             /* owned: one per described column, DB_UDT_* or 0 */
  struct KvrCoordRefRecord *coordref;    /* owned */
  int32_t raster_query;
  int32_t search_envelope[4]; /* 0x7fffffff, -1, 0x7fffffff, -1 */
  void *search_envelope_ptrs[4];
  DB_SQLstring *sql_string; /* from the connection's pool */
  /* Query-spec block (released only with the query-spec flag). */
  int16_t spec_count;
  void *spec_buffers[2];
  void *feature_specs;
  int32_t spec_words[4];
  void *spec_links[2];
  void **spec_rows; /* array_size entries, each owned */
  int32_t autolog_on;
  int32_t autolog_count;
  DB_StreamSearchInfo search_info;
  SE_WCHAR raster_owner[DB_OWNER_NAME_UNITS];
  SE_WCHAR raster_table[DB_TABLE_NAME_UNITS];
  SE_WCHAR raster_column[DB_COLUMN_NAME_UNITS];
  int32_t rastercolumn_id;
  int32_t raster_column_index; /* -1 */
  int32_t raster_storage_kind;
  int32_t raster_value_kind;   /* the host's value kind of the raster column */
  int32_t raster_tile_bytes;   /* tile bytes written since the last commit */
  int32_t raster_commit_bytes; /* commit threshold of tile writes */
  DB_SDA_DEF raster_sda[5];    /* released by the raster handle release */
  /* Tile writes, tile and pixel queries and band lists of the raster
   * column (owned: released by the raster handle release). */
  struct DB_RasterStreamState *raster_state;
  DB_RowLockRecord row_lock;
  DB_StateUpdateWork *state_update_work;
  struct DB_XmlStreamHandle *xml_handle;
  struct DB_XmldbHandle *xmldb_handle;
  DB_StreamSettings stream_settings;
  struct DB_StateSelect *state_select; /* the host's; never freed here */
  DB_SDA_DEF state_sda[2];
  int32_t archive_mode;
  DB_StreamArchiveMoments archive;
  int32_t operation_mode; /* 0 to 3 */
  DB_ExtendedErrorRecord extended_error;
  double write_extent[4];   /* x min, y min, x max, y max */
  double write_zm_range[4]; /* z min, m min, z max, m max */
  /* Feature-table write block (geometry subsystem): the conversion buffers
   * the coordinate placeholders of F<layer id> are bound to (eminx, eminy,
   * emaxx, emaxy, eminz, emaxz, min_measure, max_measure), the indicator of
   * both measure placeholders, the statement source (0 the stream's own
   * main_sda and work_sda[0]; 1 the cached statements of edit_cache_entry),
   * the feature table's qualified name, and the spatial-index rows buffered
   * in spatial_index_rows. */
  double feature_values[8];
  int16_t measure_indicator;
  int32_t feature_stmt_mode;
  SE_WCHAR feature_table[DB_QUALIFIED_NAME_UNITS];
  int32_t spix_rows;
  int32_t spix_capacity;
  int32_t spix_bound;
  int32_t query_kind;   /* 5 */
  int32_t dbms_release; /* the connection's release index */
  struct DB_ConnectionRecord *connection;
  void *attribute_buffer_node;
  void *spatial_buffer_node;
  void *spatial_index_buffer_node;
  /* Query flag block. */
  int32_t query_flags;
  int32_t invalidshape_mode;
  /* Set by the host: a fetched SDO_GEOMETRY shape is handed out as the
   * feature's shape record alone, its points buffer not written, and a
   * shape read whole from an annotation/CAD value is handed out
   * uncompressed. Close clears it. */
  int32_t uncompressed_features;
  /* Set by the host: the uncompressed mode is held off for the shapes read
   * whole from annotation/CAD values. Close clears it. */
  int32_t uncompressed_features_held;
  int32_t delete_flag;
  int32_t clause_state[5];
  void *clause_links[2];
  DB_SDA_DEF envelope_sda;
  DB_StreamMiscCursor misc_cursor;
  struct SE_QueryInfo *query_info; /* the stream's own copy */
  struct DB_DescribeListRecord *describe_entry;
  int32_t describe_lookup_flag;
  DB_StreamQueryState query;
  DB_StreamFetchState fetch;
  DB_StreamFeatureFetch feature_fetch;
  /* Tail block. */
  int32_t tail_flag;
  int32_t delete_by_ids[2];
  int32_t schema_edit_mode;
  int32_t noreg_insert_mode;
  int32_t noreg_dml_mode;
  SE_WCHAR noreg_dml_table[DB_TABLE_NAME_UNITS];
  void *edit_cache_entry;
  void *multiset_object; /* bound as ":numtab", freed with the bind */
  int32_t generic_query_type;
  int32_t generic_table_id;
  OCILobLocator *temp_lob;
  void *temp_lob_buffer;
  int32_t temp_lob_count;      /* -1 when none */
  int32_t query_desc_words[4]; /* [0] and [1] -1 */
  int32_t tail_word;
  int16_t tail_shorts[2];
  char tail_text[4];
  int32_t globalid_position; /* -1 when none */
  int32_t archive_error_cache_set;
  void *archive_error_cache;
  int32_t last_tail_word;
  DB_InsertRecord insert; /* the insert path's; see DB_InsertRecord */
  DB_UpdateRecord update; /* the update and delete path's; see DB_UpdateRecord */
} DB_StreamRecord;

#endif /* DB_STREAM_H */
