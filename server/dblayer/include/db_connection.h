/* db_connection.h -- DB_ConnectionRecord, the state of one open connection.
 *
 * One flat record per connection, allocated zeroed by the instance open and
 * freed by the instance close; the first argument of nearly every operation.
 * Fields are in record order by group; the caches, slots and holders of
 * other subsystems are embedded or linked here and released by the
 * instance close in a fixed order.
 */
#ifndef DB_CONNECTION_H
#define DB_CONNECTION_H

#include <stdint.h>

#include "db_connection_lists.h"
#include "db_cursor_slots.h"
#include "db_dbtune.h"
#include "db_edit_caches.h"
#include "db_error.h"
#include "db_host_records.h"
#include "db_oci_session.h"
#include "db_session_trace.h"
#include "db_sqlstring.h"
#include "db_xmldb_cache.h"
#include "oci.h"
#include "qel_log.h"
#include "qel_mutex.h"
#include "qel_types.h"

struct SE_Registration;
struct SE_ArchiveInfo;
struct pinfo_record_t;
struct DB_ServerConfigRecord;
struct DB_CursorCacheSlot;
struct DB_EditCache;
struct DB_ArchiveEditRecord;
struct DB_ExtentStatsEntry;
struct DB_AttributeBuffer;
struct DB_FeatureBuffer;
struct DB_LogFileEntry;
struct DB_SpatialIndexBuffer;
struct DB_SpatialBuffer;

/* Host callback run after every successful rollback. */
typedef void (*DB_RollbackNotifier)(void *host_context);
/* Host callback: the first of count new feature ids of a layer, or a
 * negative status (-51: the Oracle error stands in the connection's xerr). */
typedef int32_t (*DB_FidRangeCallback)(void *host_context, int32_t layer_id, int32_t count);
/* Host callback: the archive information of a qualified table; 0 success. */
typedef int (*DB_ArchiveInfoCallback)(void *host_context, const SE_WCHAR *table, int32_t flag,
                                      struct SE_ArchiveInfo *info);
/* Host callbacks of the XML column subsystem: a column's change time, and
 * the indexing hook. */
typedef int32_t (*DB_XmlChangeTimeCallback)(void *host_context, void *xml_column);
typedef int (*DB_XmlIndexCallback)(void *host_context);
/* The first of count new document ids of a registration's XML column. */
typedef int32_t (*DB_XmlIdRangeCallback)(void *host_context, int32_t registration_id,
                                         const struct SE_COLUMN_DEFW *column, int32_t count);
/* Host callbacks of proxy sessions: the process information of a new proxy
 * session, and of a connection id; 0 success. */
typedef int (*DB_ProxySessionCallback)(void *host_context, struct pinfo_record_t **out);
typedef int (*DB_PinfoByIdCallback)(void *host_context, int32_t qel_id,
                                    struct pinfo_record_t **out);
/* Host callbacks of the table registry: a registration by table name, a
 * table's column count, its column definitions and their release. */
typedef int (*DB_RegistrationCallback)(void *host_context, const SE_WCHAR *table,
                                       struct SE_Registration *out);
/* The same by registration id. */
typedef int (*DB_RegistrationByIdCallback)(void *host_context, int32_t registration_id,
                                           struct SE_Registration *out);
typedef int (*DB_ColumnCountCallback)(void *host_context, const SE_WCHAR *table);
typedef int (*DB_ColumnDefsCallback)(void *host_context, const SE_WCHAR *table, void **defs,
                                     int16_t *count);
/* Hands back what DB_ColumnDefsCallback gave: its count and its array. */
typedef void (*DB_FreeColumnDefsCallback)(void *host_context, int16_t count, void *defs);
/* Host callback: a layer's time-last-modified. */
typedef uint32_t (*DB_LayerChangeTimeCallback)(void *host_context, int32_t layer_id);
/* Host callback: the one time-last-modified of all raster columns. */
typedef uint32_t (*DB_RasterChangeTimeCallback)(void *host_context);
/* Host callback: the raster value kind of a raster column record (the
 * host's classification; 3 auxiliary object, 4 pixel data, any other value
 * band definitions). */
typedef int32_t (*DB_RasterValueKindCallback)(void *host_context,
                                              const struct SE_RasterColumnRecord *column);
/* Host callback: grants on a registration's new multiversion view (the
 * record names the view); its status is the view creation's result. */
typedef int (*DB_ViewGrantCallback)(void *host_context, const struct SE_Registration *registration);

/* One of the connection's stream SQL text buffers: emptied by every stream
 * init and close (db_stream_sql_buffers_reset), freed by the instance close
 * with the same call. */
#define DB_STREAM_SQL_BUFFERS 5
typedef struct DB_StreamSQLBuffer {
  int32_t set_up; /* 1 once reset: string.text is owned */
  DB_SQLstring string;
} DB_StreamSQLBuffer;

/* The host's configuration block: 302 32-bit words copied at open. The
 * library reads or writes only the named words, in the host's order; the
 * rest of the block is the host's. */
#define DB_HOST_BLOCK_BYTES (302 * 4)
typedef union DB_HostBlock {
  struct {
    void *host_context;           /* first argument of every callback */
    int32_t autocommit_threshold; /* AUTOCOMMIT, written by the instance init */
    DB_XmlChangeTimeCallback xml_change_time_cb;
    DB_XmlIndexCallback xml_index_cb;
    int32_t state_caching; /* STATECACHING, written by the instance init */
    DB_ProxySessionCallback host_proxy_session_cb;
    DB_PinfoByIdCallback host_pinfo_by_id_cb;
    DB_RegistrationCallback host_registration_cb;
    DB_ColumnCountCallback column_count_cb; /* null changes the version-constraint tools */
    DB_ColumnDefsCallback host_column_defs_cb;
    DB_FreeColumnDefsCallback host_free_column_defs_cb;
    DB_RollbackNotifier rollback_notifier;
    DB_ArchiveInfoCallback host_archive_info_cb;
    int32_t shared_state_mode; /* 1: shared instance state in shared mode */
    const char *case_locale;   /* locale of identifier case conversion */
    int32_t string_type_only;
    int32_t own_schema_requested;                    /* non-zero: the session user's own schema */
    DB_LayerChangeTimeCallback layer_change_time_cb; /* null: the current time */
    DB_FidRangeCallback host_fid_range_cb;      /* null: the host offers no feature-id ranges */
    DB_XmlIdRangeCallback host_xml_id_range_cb; /* null: no XML document-id ranges */
    DB_RasterChangeTimeCallback raster_change_time_cb;      /* null: the current time */
    DB_RasterValueKindCallback raster_value_kind_cb;        /* null: band definitions (0) */
    DB_RegistrationByIdCallback host_registration_by_id_cb; /* null: the registry table */
    DB_ViewGrantCallback host_view_grant_cb; /* null: the adds table's grants are copied */
  };
  unsigned char words[DB_HOST_BLOCK_BYTES];
} DB_HostBlock;

typedef struct DB_ConnectionRecord {
  /* Identity */
  SE_WCHAR user_name[66];  /* session user, quoted when it needs it */
  SE_WCHAR admin_user[33]; /* instance administrator; empty: not set */
  /* The administrator's password is kept only as a salted digest of its
   * upper-cased text, for DB_instance_check_dba_password. */
  unsigned char dba_password_salt[16];
  unsigned char dba_password_digest[32];
  int32_t opened_as_dba;

  DB_HostBlock host_block;

  /* Connection ids and error */
  int32_t connection_qel_id; /* the connection's own id */
  int32_t active_proxy_id;   /* -1: the primary session is active */
  DB_ExtendedErrorRecord xerr;

  /* Statements and holders of other parts */
  int32_t access_info_prepared;
  DB_SDA_DEF access_info_stmt;     /* the access-information query */
  DB_LayersFetchBuffer layers_buf; /* rows of the LAYERS bulk read */
  int32_t active_qel_id;           /* id naming the active session's log tables */
  int32_t log_standalone_id;       /* standalone log id of the primary session */
  int32_t max_standalone_logs;
  int32_t allow_session_logfile;
  int32_t session_log_created;
  int32_t session_log_pool_id;
  int32_t logfile_pool_size;
  int32_t hold_log_pool_tables;
  int32_t verified_8x_logs;
  int32_t log_enabled;                  /* log files usable on this connection */
  int32_t log_session_tag;              /* tag of this session's temporary logs */
  int32_t log_next_temp_id;             /* last temporary log-file id handed out */
  int32_t log_name_counter;             /* counter of temporary log names */
  int32_t log_descriptor;               /* last log-file descriptor handed out */
  int32_t log_own_table_count;          /* live logs with a standalone or pool table */
  int64_t log_pool_miss_time;           /* seconds: the pool last had no table free */
  int64_t log_orphan_check_time;        /* seconds: the pool's orphans last checked */
  struct DB_LogFileEntry *log_entries;  /* open and cached log files */
  SE_LogFile state_list_log;            /* temporary log of the last long state list */
  int32_t state_list_log_exists;        /* 1 while that log is to be deleted */
  DB_StatementHolder *layers_bulk_stmt; /* holders created on first use ... */
  DB_StatementHolder *registration_scan_stmt;
  DB_StatementHolder *registration_modified_scan_stmt; /* 98,600-byte row buffer */
  DB_StatementHolder *lineage_cache_stmt;              /* 15,200-byte row buffer */
  DB_StatementHolder *state_range_scan_stmt;
  DB_StatementPairHolder *old_state_scan_stmts;
  DB_StatementHolder *lineage_query_stmt;
  DB_StatementHolder *version_scan_stmt;
  DB_StatementHolder *mark_modified_stmt;
  DB_StatementHolder
      *repair_ids_stmt; /* the repair tools' id queries; ... and freed by the close */
  DB_SQLstringPoolNode sql_string_pool; /* head node of the SQL text buffer pool */

  /* Repository and session */
  int32_t compress_log_active; /* 1 while an open COMPRESS_LOG row is ours */
  SE_WCHAR compress_log_rowid[18];
  int32_t dbms_release;  /* database release index 1 to 17 */
  int32_t release_major; /* repository release from VERSION */
  int32_t release_minor;
  int32_t release_bugfix;
  SE_WCHAR release_description[96];
  int32_t release_number; /* -1: no repository */
  int32_t release_server_low;
  SE_WCHAR rollback_segment[32];
  int32_t use_rollback_segment;
  DB_OCI_SESSION_Record primary_session;
  int32_t proxy_used;
  int32_t proxy_sessions_created;
  int32_t autocommit_count;    /* operations since the last auto-commit */
  int32_t user_trans_open;     /* 1 while a user transaction is open */
  int32_t autocommit_interval; /* 0 or less: never */

  /* Shared-state queries */
  DB_CachedQuery state_lineage_query;
  DB_CachedQuery states_queries[4];
  DB_CachedQuery tables_modified_queries[7];
  DB_SDA_DEF tables_modified_stmt;
  int32_t tables_modified_prepared;
  int32_t pinfo_missing_columns; /* process_information check: 1, 2, 4, 8 */
  int32_t privileges_checked;    /* 1 once the shared-state packages passed */

  /* Settings and switches */
  int32_t precision10;
  int32_t layers_only_count; /* on: the layer count skips unregistered columns */
  int32_t detect_8x_null_shape;
  int32_t disable_dc;
  int32_t log_cursor_disabled;            /* QELDISLOGCUR existed at open */
  uint16_t utf16_charset_id;              /* 1000 once the environment is UTF-16 */
  int32_t spatial_cache_disabled;         /* DISABLE_SPATIAL_CACHE existed at open */
  uint16_t max_spatial_cursors_per_layer; /* default 10, at most 250 */
  int32_t threaded;                       /* 1: opened for threaded use */

  /* Statement caches */
  int32_t max_held_cursors; /* 80% of open_cursors */
  int32_t held_cursors;     /* statements held prepared by all caches */
  int32_t spatial_cache_size;
  int32_t generic_cache_size;
  int32_t diff_cache_size;
  int32_t cursor_cache_flags;     /* 0x2 spatial, 0x4 difference, 0x8 generic */
  SE_WCHAR cache_schema_name[34]; /* schema of the dedicated configuration read */
  int32_t row_buffer_flags;       /* DB_ROW_BUFFERS_OPEN_FLAGS at open */
  struct DB_AttributeBuffer *attribute_buffers;
  struct DB_FeatureBuffer *feature_buffers;
  struct DB_SpatialIndexBuffer *spatial_index_buffers;
  struct DB_SpatialBuffer *spatial_buffers;
  int32_t spatial_cache_hits;
  int32_t spatial_cache_misses;
  int32_t spatial_cache_nodes;
  int32_t spatial_cache_slots_used;
  struct DB_CursorCacheSlot *spatial_cache;
  int32_t diff_cache_hits;
  int32_t diff_cache_misses;
  int32_t diff_cache_nodes;
  int32_t diff_cache_slots_used;
  struct DB_CursorCacheSlot *diff_cache;
  int32_t generic_cache_hits;
  int32_t generic_cache_misses;
  int32_t generic_cache_nodes;
  int32_t generic_cache_slots_used;
  int32_t generic_cache_adds;
  struct DB_CursorCacheSlot *generic_cache;
  SE_WCHAR slot_sql_text[1024];

  /* Dedicated statement slots, in record order; each user is named by the
   * statement caches' report (instance/cache_slots.cpp). */
  DB_ConnectionCursor logfile_delete_slot;
  DB_ConnectionCursor logfile_data_insert_slot;
  DB_ConnectionCursor logfile_insert_slot;
  DB_ConnectionCursor logfile_query_slot;
  DB_ConnectionCursor logfile_count_slot;
  DB_ConnectionCursor all_catalog_count_slot;
  DB_ConnectionCursor unused_slot_1;
  DB_ConnectionCursor unused_slot_2;
  DB_ConnectionCursor logpool_names_slot;
  DB_ConnectionCursor logpool_in_use_slot;
  DB_ConnectionCursor logpool_delete_slot;
  DB_ConnectionCursor logpool_insert_slot;
  DB_ConnectionCursor session_log_count_slot;
  DB_ConnectionCursor logfile_rename_slot;
  DB_ConnectionCursor logfile_id_seq_slot;
  DB_ConnectionCursor session_logdata_insert_slot;
  DB_ConnectionCursor sequence_increment_slot;
  DB_ConnectionCursor row_state_base_slot;
  DB_ConnectionCursor max_registration_id_slot;
  DB_ConnectionCursor registration_scan_slot;
  DB_ConnectionCursor mod_mvtables_slot;
  DB_ConnectionCursor table_times_read_slot; /* released at close, not reported */
  DB_ConnectionCursor status_query_slot;
  DB_ConnectionCursor max_layer_id_slot;
  DB_ConnectionCursor pinfo_by_server_slot;
  DB_ConnectionCursor svr_config_cursor;
  DB_ConnectionCursor mod_mvtables_by_logfile_slot;
  DB_ConnectionCursor repair_scan_slot;      /* neither reported nor released by the close */
  DB_ConnectionCursor uuid_temp_insert_slot; /* no bind record */
  DB_ConnectionCursor column_privs_slot;
  DB_ConnectionCursor primary_key_slot;
  DB_ConnectionCursor default_values_slot;
  DB_ConnectionCursor unique_index_slot;
  DB_ConnectionCursor st_grid_sizes_slot;
  DB_ConnectionCursor sdo_index_dims_slot;
  DB_ConnectionCursor auto_incr_slot;
  DB_ConnectionCursor auto_incr_nowner_slot;
  SE_WCHAR cursor_sql_text[512]; /* scratch text of the slot users */
  DB_ConnectionCursor registry_by_id_slot;
  DB_ConnectionCursor registry_by_name_slot;
  DB_ConnectionCursor column_registry_slot;
  DB_ConnectionCursor versions_by_name_slot;
  DB_ConnectionCursor versions_by_id_slot;
  DB_ConnectionCursor lineage_time_read_slot; /* released at close, not reported */
  DB_ConnectionCursor table_tlm_by_name_slot;
  DB_ConnectionCursor table_tlm_list_slot;
  DB_RowCountCursor *row_count_cursors;
  DB_DescribeCache describe_cache;
  struct DB_EditCache *edit_cache;
  SE_WCHAR shared_state_sql_text[1024]; /* scratch text of the shared-state slots */
  DB_ConnectionCursor add_table_lock_slot;
  DB_ConnectionCursor delete_table_lock_slot;
  DB_ConnectionCursor new_edit_state_slot;
  DB_ConnectionCursor trim_state_slot; /* bind record owns four arrays */
  DB_ConnectionCursor change_version_state_slot;
  DB_ConnectionCursor change_version_state_trans_slot;
  DB_ConnectionCursor add_state_lock_slot;
  DB_ConnectionCursor delete_state_lock_slot;
  DB_ConnectionCursor rowid_range_from_pipe_slot;
  DB_ConnectionCursor rowid_range_to_pipe_slot;
  DB_ConnectionCursor add_object_lock_slot;
  DB_ConnectionCursor delete_object_lock_slot;
  DB_ConnectionCursor logfile_data_delete_slot;
  DB_ConnectionCursor open_state_slot;
  DB_ConnectionCursor close_state_slot;
  DB_ConnectionCursor touch_lineage_slot;
  DB_ConnectionCursor table_tlm_check_slot;
  DB_ConnectionCursor delete_state_list_slot; /* bind record owns arrays */
  DB_ConnectionCursor del_mvmod_base_slot;    /* bind record owns arrays */
  DB_ConnectionCursor delete_all_locks_slot;
  DB_ConnectionCursor delete_pinfo_slot;
  DB_ConnectionCursor pinfo_delete_for_pid_slot; /* released by the close, not reported */
  DB_ConnectionCursor instance_tlm_check_slot;
  DB_ConnectionCursor instance_tlm_get_slot;
  int32_t ptsonly_cache_hits;
  int32_t ptsonly_cache_misses;
  int32_t ptsonly_cache_used;    /* statements held */
  int32_t ptsonly_cache_size;    /* DB_PTSONLY_CACHE_SIZE */
  int32_t ptsonly_cache_entries; /* entries claimed */
  DB_PointsOnlyCursor *ptsonly_cache;
  DB_ConnectionCursor st_auth_srid_slot;
  struct DB_ArchiveEditRecord *archive_edit_cache;
  int32_t archive_diff_ready;
  DB_ArchiveDiffArrays archive_diff;

  /* Connection-wide handles and texts */
  SE_ERRLOG errlog;                            /* the host's error log; null: default log */
  struct DB_ServerConfigRecord *server_config; /* the host's, kept by the instance init */
  int32_t state_mark_prepared;
  int64_t state_mark_state_id;
  DB_SDA_DEF state_mark_stmt;
  struct DB_LineageConditions *lineage_conditions; /* versioning's SL conditions; freed at close */
  struct DB_StateScanContext
      *state_scan;                /* versioning's state scans and lineage cache; freed at close */
  int32_t ddl_rows_processed;     /* rows of the last db_execute_ddlsql */
  DB_SessionTrace *session_trace; /* null while tracing is off */
  int32_t dbms_time_offset;       /* database minus local seconds; 0x7fffffff: not measured */
  SE_WCHAR schema_owner[34];      /* upper-cased repository schema owner */
  DB_InstanceScanHolder *instance_scan;
  OCIType *numtab_tdo;                     /* the schema owner's QELNumTab collection type */
  DB_RegistrySet *registry_sets;           /* first change-time list */
  DB_InstanceTlmRecord *instance_tlm_list; /* second change-time list */
  int32_t last_tlm_refresh;
  SE_WCHAR *keyset_table_name;        /* dropped at close when not empty */
  struct DB_KeysetIdNode *keyset_ids; /* keyset ids handed out, oldest first */
  int32_t keyset_next_id;             /* next keyset id of the table, 1 after a create */
  int32_t keyset_via_package;         /* 1: the table was made by keyset_util */
  int32_t st_geometry_flags;          /* 0x10: type release below 1007 */
  SE_WCHAR st_geometry_owner[32];     /* empty when not installed */
  int32_t st_geometry_release;        /* below 1: none */
  int32_t setup_flags;                /* installation requests: checks set, creates clear */
  DBTUNE_KEYWORD_INFO logfile_config;
  DBTUNE_KEYWORD_INFO layer_config;
  DBTUNE_KEYWORD_INFO raster_config;
  int32_t system_table_upgrade_flags;

  /* String pools: slot n is entry n - 1 */
  int32_t wstr_pool_count;
  int32_t *wstr_pool_sizes; /* capacity of each buffer in units */
  SE_WCHAR **wstr_pool_buffers;
  int32_t astr_pool_count;
  int32_t *astr_pool_sizes; /* capacity of each buffer in bytes */
  char **astr_pool_buffers;

  int32_t trim_locking_type; /* 1 none, 2 all, 3 compress */

  struct SE_Registration *trim_locked_tables; /* copies, locked against trim in this transaction */
  int32_t trim_locked_count;
  int32_t delta_ri_enabled;
  int32_t max_connections;
  int32_t max_grids_per_feature;
  int32_t ptsonly_cache_bypass;
  int32_t repository_present;    /* 1: the repository release is read */
  int32_t system_tables_present; /* 1: the instance schema holds LAYERS */
  int32_t instance_list_prepared[3];
  DB_SDA_DEF instance_list_stmts[3]; /* table-list statements over all instances */
  int32_t extent_stats_count;
  struct DB_ExtentStatsEntry *extent_stats;
  DB_XmldbTableCache *xmldb_table_cache;
  struct DB_XmlColumnCache *xml_column_cache;      /* owned; made on first use, freed at close */
  struct DB_RasterColumnCache *rastercolumn_cache; /* owned entries, newest first */
  struct DB_RasterColumnCache *rastercolumn_free;  /* owned entries kept for reuse */
  int32_t password_grace_days;                     /* from ORA-28002 at log-on */
  int32_t load_only_mode;
  int32_t st_partition_index_present;  /* QEL.ST_PARTITION_INDEX exists */
  struct DB_LayerCache *layer_cache;   /* owned; db_layers_cache_create, freed at close */
  struct DB_LayerListArea *layer_list; /* the layer list being handed out, or null */
  int32_t global_privileges_read;      /* 1 once global_privileges holds the ANY TABLE bits */
  int32_t global_privileges;
  int32_t registry_instances_state; /* conflict check: 0 unknown, 1 one instance, 2 ask */
  DB_SelectConstruct table_describe_construct; /* "*" from one table */

  /* Stream work shared by the connection's streams */
  DB_StreamSQLBuffer stream_sql_buffers[DB_STREAM_SQL_BUFFERS];
  int32_t describe_count; /* select-list describes; wraps after 2147483647 */
  uint16_t describe_count_wraps;
  /* Stream set-ups describe their selects through the database rather than
   * the describe cache (ST_GEOMETRY layers excepted); a set-up restores the
   * value it found. */
  int32_t describe_bypass;
  /* The host's configuration: feature-table joins stay outer joins even
   * for a stream that asks for an inner join. */
  int32_t outer_join;
  /* The data id of the log a state-select clause limits its rows to
   * through ":lf_data_id" (a log in a shared data table), pending until the
   * statement's executor takes it (db_state_select_take_lf_data_id). */
  int32_t lf_data_id;
  int32_t lf_data_id_pending;
} DB_ConnectionRecord;

#ifdef __cplusplus
extern "C" {
#endif

/* Serialises OCI environment creation; created once per process by the
 * threaded instance open, null otherwise. */
extern SE_MUTEX OCIEnv_mutex;

#ifdef __cplusplus
}
#endif

#endif /* DB_CONNECTION_H */
