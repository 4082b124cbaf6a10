/* db_host_records.h -- the host's records that the name makers read: layer,
 * raster column, registration, log file and archive information.
 *
 * Each record holds, in the host's order, the fields the database access
 * foundation reads; the subsystems that fill them (layers, registry, log
 * files, rasters, archiving) complete them with their other fields. Name
 * capacities are in UTF-16 units, terminator included.
 */
#ifndef DB_HOST_RECORDS_H
#define DB_HOST_RECORDS_H

#include <stdint.h>

#include "qel_types.h"

#define DB_OWNER_NAME_UNITS 32      /* owner or user name */
#define DB_TABLE_NAME_UNITS 160     /* table name without owner */
#define DB_COLUMN_NAME_UNITS 32     /* column name */
#define DB_QUALIFIED_NAME_UNITS 194 /* owner, dot and table */
#define DB_VERSION_NAME_UNITS 65    /* version name without owner */

/* Geometry storage bits of a layer's eflags (DB_STORAGE_TYPE). */
#define DB_STORAGE_SDO_TOPO_GEOMETRY 0x800000
#define DB_STORAGE_QELBINARY 0x1000000
#define DB_STORAGE_OGCWKB 0x2000000
#define DB_STORAGE_ST_GEOMETRY 0x4000000
#define DB_STORAGE_SDO_GEOMETRY 0x8000000
#define DB_STORAGE_QELLOB 0x10000000

struct KvrCoordRefRecord;

/* The host's layer record, in the host's field order. A record whose
 * layer_id is -1 was made by a stream for an unregistered table and belongs
 * to it (with its coordinate reference); any other is the layers cache's. */
typedef struct SE_LayerRecord {
  int32_t reserved; /* not used by the database layer */
  int32_t layer_id;
  double minx, miny, maxx, maxy;
  SE_WCHAR description[64];
  double gsize1, gsize2, gsize3;
  int32_t eflags; /* storage, shape and dimension bits */
  SE_WCHAR database_name[DB_OWNER_NAME_UNITS];
  SE_WCHAR owner[DB_OWNER_NAME_UNITS];
  SE_WCHAR table_name[DB_TABLE_NAME_UNITS];
  SE_WCHAR spatial_column[DB_COLUMN_NAME_UNITS];
  int32_t cdate;
  int32_t privilege_mask;
  SE_WCHAR layer_config[32];
  int32_t optimal_array_size;
  int32_t stats_date;
  int32_t minimum_id;
  struct KvrCoordRefRecord *coordref;
  int32_t layer_mask;
  int32_t base_layer_id;
  double minz, minm, maxz, maxm;
  struct KvrCoordRefRecord *secondary_coordref; /* or null */
} SE_LayerRecord;

/* eflags bits of a layer with z values and with measures. */
#define DB_LAYER_HAS_Z 0x10000
#define DB_LAYER_HAS_M 0x80000
/* Empty z or m range of a layer record: minimum above maximum. */
#define DB_LAYER_EMPTY_LOW 9.999e35
#define DB_LAYER_EMPTY_HIGH -9.999e35
/* Parts of a layer record a LAYERS write changed. */
#define DB_LAYER_PART_EXTENT 0x1 /* minx, miny, maxx, maxy and the z/m ranges */
#define DB_LAYER_PART_INDEX 0x2  /* the grid sizes and eflags */
/* The text buffer of each coordinate reference of a cached layer record,
 * and of the reference without a coordinate system. */
#define DB_LAYER_CACHE_TEXT_BYTES 3072

/* The host's statistics of a layer's shapes, cleared and filled by the
 * statistics request (counts per entity type, extent, id, point, area and
 * length ranges; the averages are the sums over total_count). */
typedef struct SE_LayerStatsRecord {
  int32_t layer_id;
  int32_t nil_count;               /* entity 0 */
  int32_t point_count;             /* 1 */
  int32_t multipoint_count;        /* 257 */
  int32_t line_count;              /* 2 */
  int32_t multiline_count;         /* 258 */
  int32_t simple_line_count;       /* 4 */
  int32_t multi_simple_line_count; /* 260 */
  int32_t area_count;              /* 8 */
  int32_t multi_area_count;        /* 264 */
  int32_t total_count;             /* every row fetched */
  double minx, miny, maxx, maxy;
  int32_t min_fid, max_fid;
  int32_t min_points, max_points;
  double min_area, max_area;
  double min_length, max_length;
  double avg_points, avg_area, avg_length;
} SE_LayerStatsRecord;

/* Storage kinds of a raster column: (rastercolumn_mask >> 16) & 3. */
#define DB_RASTER_KIND_LONG_RAW 0
#define DB_RASTER_KIND_BLOB 1
#define DB_RASTER_KIND_GEORASTER 2
#define DB_RASTER_KIND_ST_RASTER 3
#define DB_RASTER_KIND(mask) ((int32_t)(((uint32_t)(mask) >> 16) & 3u))
#define DB_RASTER_KIND_MASK 0x30000
#define DB_RASTER_KIND_FROM_DBTUNE 0x100000   /* kind taken from RASTER_STORAGE */
#define DB_RASTER_EXISTING_GEORASTER 0x200000 /* no storage objects of its own */
#define DB_RASTER_DESCRIPTION_UNITS 64
#define DB_RASTER_CONFIG_UNITS 32

/* One raster column: its catalogue row, the user's privileges on its table
 * (computed on every read) and its coordinate reference (the caller's; may
 * be null; its text buffer must hold 1024 bytes). */
typedef struct SE_RasterColumnRecord {
  int32_t host_word; /* the host's; carried along by copies */
  int32_t rastercolumn_id;
  SE_WCHAR description[DB_RASTER_DESCRIPTION_UNITS];
  SE_WCHAR database_name[DB_OWNER_NAME_UNITS];
  SE_WCHAR owner[DB_OWNER_NAME_UNITS];
  SE_WCHAR table_name[DB_TABLE_NAME_UNITS];
  SE_WCHAR column_name[DB_COLUMN_NAME_UNITS];
  int32_t cdate;       /* seconds since 1970, set by the catalogue insert */
  int32_t permissions; /* 2 SELECT, 4 UPDATE, 8 INSERT, 16 DELETE */
  SE_WCHAR config_keyword[DB_RASTER_CONFIG_UNITS];
  int32_t minimum_id; /* first raster id */
  int32_t base_rastercolumn_id;
  int32_t rastercolumn_mask;
  struct KvrCoordRefRecord *coordref;
} SE_RasterColumnRecord;

/* One raster row of a native raster column. */
typedef struct SE_RasterRecord {
  int32_t raster_id;
  int32_t rastercolumn_id;
  SE_WCHAR description[DB_RASTER_DESCRIPTION_UNITS];
} SE_RasterRecord;

/* One band of a raster. band_flags bits 16-23: highest pyramid level;
 * 0x4000: the pyramid starts at level 2. */
typedef struct SE_RasterBandRecord {
  int32_t host_word; /* the host's; zero in records the library fills */
  int32_t rasterband_id;
  int32_t sequence_nbr;
  int32_t cdate;
  int32_t mdate;
  int32_t band_flags;
  int32_t band_types;
  int32_t band_width;
  int32_t band_height;
  int32_t block_width;
  int32_t block_height;
  double block_origin_x;
  double block_origin_y;
  int32_t raster_id;
  int32_t rastercolumn_id;
  double eminx, eminy, emaxx, emaxy;
  SE_WCHAR name[DB_RASTER_DESCRIPTION_UNITS];
  int32_t host_rest[8]; /* the host's; zero in records the library fills */
} SE_RasterBandRecord;

/* object_flags bits of a registration. */
#define DB_REG_HAS_ROWID 0x1
#define DB_REG_ROWID_BY_SYSTEM 0x2
#define DB_REG_HAS_LAYER 0x4
#define DB_REG_MULTIVERSION 0x8
#define DB_REG_ROW_LOCKS 0x20
#define DB_REG_HAS_RASTER 0x40
#define DB_REG_IS_VIEW 0x80
#define DB_REG_SINGLE_ROWIDS 0x1000
#define DB_REG_HAS_XML 0x2000
#define DB_REG_ROWID_FROM_NATIVE 0x20000
#define DB_REG_ARCHIVING 0x40000
#define DB_REG_HISTORY_TABLE 0x100000
#define DB_REG_MIGRATING 0x200000
#define DB_REG_CARRIED_FROM_SPATIAL 0x400000
/* The same bit as the streams read it: the table's XML columns are native
 * XMLType columns. */
#define DB_REG_HAS_XMLTYPE DB_REG_CARRIED_FROM_SPATIAL

typedef struct SE_Registration {
  char marker[4]; /* "ReG" */
  int32_t registration_id;
  SE_WCHAR database_name[DB_OWNER_NAME_UNITS];
  SE_WCHAR owner[DB_OWNER_NAME_UNITS];
  SE_WCHAR table_name[DB_TABLE_NAME_UNITS];
  SE_WCHAR rowid_column[DB_COLUMN_NAME_UNITS];
  SE_WCHAR description[64];
  int32_t object_flags;
  int32_t registration_date; /* seconds since 1970, database time */
  int32_t permissions;       /* privilege mask; -1 not yet known */
  SE_WCHAR config_keyword[32];
  uint32_t minimum_id; /* lowest row id the generator hands out */
  SE_WCHAR imv_view_name[DB_TABLE_NAME_UNITS];
} SE_Registration;

/* The host's spatial reference: one SPATIAL_REFERENCES row with its owned
 * coordinate reference (freed with KvrCoordRefFree by whoever frees the
 * record). auth_srid 0: no authority (auth_name and auth_srid stored NULL). */
typedef struct SE_SpatialRefRecord {
  int32_t srid;
  SE_WCHAR description[64];
  SE_WCHAR auth_name[256];
  int32_t auth_srid;
  struct KvrCoordRefRecord *coordref;
} SE_SpatialRefRecord;

/* Flags of SE_LogFile: the caller sets PERSISTENT, ROWID_LOG, LAYER_LOG,
 * DELETE_ROWS, COLUMN_LOG and NAMED_TABLE; the library OWN_TABLE and
 * SESSION_TABLE, which with NAMED_TABLE decide where the ids live. */
#define SE_LOG_PERSISTENT 0x1     /* outlives its session; session tag 0 */
#define SE_LOG_ROWID_LOG 0x2      /* ids of the registered row-id column */
#define SE_LOG_LAYER_LOG 0x4      /* carries the layer and its spatial column */
#define SE_LOG_DELETE_ROWS 0x8    /* rows deleted together with the log */
#define SE_LOG_OWN_TABLE 0x10     /* a standalone table, or a pool table */
#define SE_LOG_SESSION_TABLE 0x20 /* the session data table */
#define SE_LOG_NAMED_TABLE 0x40   /* data_table used as it is; cache only */
#define SE_LOG_COLUMN_LOG 0x80    /* ids of the integer column column_name */

#define DB_LOG_NAME_UNITS 226
#define DB_LOG_COLUMN_UNITS 32

/* The host's record of one log file; the library fills marker with "LoG". */
typedef struct SE_LogFile {
  char marker[4];
  SE_WCHAR name[DB_LOG_NAME_UNITS];       /* "owner.name" */
  SE_WCHAR table_name[DB_LOG_NAME_UNITS]; /* "owner.table" of the registered table */
  SE_WCHAR column_name[DB_LOG_COLUMN_UNITS];
  int32_t registration_id;
  int32_t logfile_id;
  int32_t data_id; /* key of the log's rows in its data table */
  int32_t flags;
  int32_t session_tag; /* 0 for a persistent log */
  int32_t layer_id;
  SE_Registration registration;
  int32_t pool_table_id;
  SE_WCHAR data_database[32];
  SE_WCHAR owner[32];                     /* owner of the data table */
  SE_WCHAR data_table[DB_LOG_NAME_UNITS]; /* data table, qualified or not */
} SE_LogFile;

/* The host's record of one archives row: the qualified archiving and
 * history tables (database in front where one is registered), the history
 * table's date and row-id columns, the moment archiving began (seconds
 * since 1970) and the stored flags word. */
#define DB_ARCHIVE_TABLE_UNITS 226
typedef struct SE_ArchiveInfo {
  int32_t reserved; /* not used by the database layer; zero when read */
  SE_WCHAR archiving_table[DB_ARCHIVE_TABLE_UNITS];
  SE_WCHAR history_table[DB_ARCHIVE_TABLE_UNITS];
  SE_WCHAR from_date_column[DB_COLUMN_NAME_UNITS];
  SE_WCHAR to_date_column[DB_COLUMN_NAME_UNITS];
  SE_WCHAR history_rowid_column[DB_COLUMN_NAME_UNITS];
  int64_t archive_date;
  int32_t archive_flags;
} SE_ArchiveInfo;

/* The host's process-information record: one row of PROCESS_INFORMATION
 * (the proxy sessions fill the identity fields of a new proxy's record). */
typedef struct pinfo_record_t {
  int32_t qel_id;    /* connection id */
  int32_t server_id; /* process id of the server process */
  int32_t start_time;
  int32_t rcount, wcount, opcount, numlocks; /* statistics counters */
  int32_t fb_partial, fb_count, fb_fcount, fb_kbytes;
  SE_WCHAR owner[36]; /* database user of the connection */
  int32_t direct_connect;
  int32_t xdr_needed;
  char sysname[33];
  char nodename[257];
  int32_t proxy_yn;      /* 1: the row of a proxy session */
  int32_t parent_qel_id; /* proxy: the connection that opened it */
} pinfo_record_t;

/* The host's spatial filter of a query. A filter that names a table (the
 * table text not empty) addresses the layer of that table and column. */
#define SE_SHAPE_FILTER 1
struct COMPRESSED_FEATURE;
typedef struct SE_FILTERW {
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS]; /* owner optional; empty: none */
  SE_WCHAR column[DB_COLUMN_NAME_UNITS];   /* spatial column */
  int32_t filter_type;                     /* SE_SHAPE_FILTER */
  struct COMPRESSED_FEATURE *shape;        /* the host's; points expanded */
  int32_t method;                          /* search method (kvr_relation.h) */
  int32_t truth;                           /* 0: the relation must not hold */
  const char *relation;                    /* method 16: DE-9IM pattern */
} SE_FILTERW;

/* One index of a table as the host describes it. Arrays of them come from
 * DB_table_describe_indexes and go back through db_free_index_defs. */
#define DB_INDEX_NAME_UNITS 160
#define DB_INDEX_MAX_COLUMNS 32
typedef struct DB_IndexDefinition {
  int16_t column_count;
  SE_WCHAR **column_names; /* column_count names, each owned */
  SE_WCHAR index_name[DB_INDEX_NAME_UNITS];
  int32_t unique;       /* 1: UNIQUE */
  int32_t *sort_orders; /* one per column: 1 ascending, else descending */
} DB_IndexDefinition;

/* Who holds which of the four data privileges on a table: one record per
 * grantee, the grantee in double quotes when the name needs them. */
#define DB_GRANTEE_UNITS 34
typedef struct SE_GrantInfo {
  SE_WCHAR grantee[DB_GRANTEE_UNITS];
  int32_t grantable_privileges; /* held WITH GRANT OPTION */
  int32_t privileges;           /* held without it */
} SE_GrantInfo;

/* One METADATA row: a named property of a database object (object type 1
 * a table, 2 a locator). Empty texts stand for NULL. */
#define DB_METADATA_VALUE_UNITS 255
typedef struct SE_MetadataRecord {
  int32_t record_id;
  SE_WCHAR object_name[DB_TABLE_NAME_UNITS];
  SE_WCHAR object_database[DB_OWNER_NAME_UNITS]; /* not filled by the reads */
  SE_WCHAR object_owner[DB_OWNER_NAME_UNITS];
  int32_t object_type;
  SE_WCHAR class_name[32];
  SE_WCHAR property[32];
  SE_WCHAR prop_value[DB_METADATA_VALUE_UNITS];
  SE_WCHAR description[64];
  int32_t creation_date; /* seconds, local time */
} SE_MetadataRecord;

/* One locator with its properties (num_properties names of 33 units and
 * values of 256 units, each array one block of SES_allocate_wstring_array,
 * owned by the record: SES_free_wstring_array). */
#define DB_LOCATOR_PROPERTY_UNITS 33
#define DB_LOCATOR_VALUE_UNITS 256
typedef struct SE_LocatorRecord {
  int32_t locator_id;
  SE_WCHAR name[32];
  SE_WCHAR owner[32];
  SE_WCHAR category[32];
  int32_t type;
  SE_WCHAR description[64];
  int32_t num_properties;
  SE_WCHAR **property_names;
  SE_WCHAR **property_values;
} SE_LocatorRecord;

/* The host's description of a table's spatial index, exchanged by the
 * table operations that create, describe and drop it whatever stores the
 * column. A first grid size of -1: no index; -2 with 0, 0: the Oracle
 * spatial index of an SDO_GEOMETRY column. */
typedef struct SE_SpatialIndexInfo {
  SE_WCHAR index_name[DB_QUALIFIED_NAME_UNITS];
  double extent[4]; /* minx, miny, maxx, maxy */
  int32_t srid;
  struct KvrCoordRefRecord *coordref; /* the host's, not owned */
  double envelope[4];                 /* a second envelope, same order; read as the Z/M range */
  double grid_sizes[3];
} SE_SpatialIndexInfo;

/* One row of the repository's layer statistics (qel_layer_stats). A
 * version id of 0 or less is the layer's own row (stored NULL); an empty
 * range holds 9.999e35 as minimum and -9.999e35 as maximum. */
typedef struct DB_LAYER_STATS_Record {
  int32_t layer_id;
  int32_t version_id;
  double minx, miny, maxx, maxy;
  double minz, minm, maxz, maxm;
  int32_t total_features;
  int32_t total_points;
  int64_t reserved;
} DB_LAYER_STATS_Record;

#endif /* DB_HOST_RECORDS_H */
