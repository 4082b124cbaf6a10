/* db_shared_state.h -- what other subsystems and the host call of the
 * shared instance state: the table layer over the shared-state tables and
 * sequences (DBS_), table maxima and row counts.
 *
 * Every operation runs on the caller's thread with the caller's connection
 * and returns 0 or a negative host status; Oracle failures are recorded in
 * the connection's extended error and returned as -51.
 */
#ifndef DB_SHARED_STATE_H
#define DB_SHARED_STATE_H

#include <semaphore.h>
#include <stdint.h>
#include <time.h>

#include "db_connection.h"
#include "db_dbtune.h"
#include "db_host_records.h"
#include "db_server_config.h"
#include "qel_bitmap.h"
#include "qel_log.h"
#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Lock records (laid out by the host) --------------------------------- */

/* Layer lock codes: 0 shared, 1 exclusive, 2 shared area, 3 exclusive
 * area, 4 automatic exclusive area. */
typedef struct layer_lock_t {
  int32_t qel_id;
  int32_t layer_id;
  int32_t lock_type;
  int64_t minx, miny, maxx, maxy;
  int64_t reserved;
} layer_lock_t;

/* State lock codes: 0 '-', 1 X, 2 S, 3 E, 4 automatic S, 5 automatic E,
 * 6 state mark. */
typedef struct state_lock_t {
  int32_t qel_id;
  int64_t state_id;
  int16_t reserved;
  int16_t lock_type;
} state_lock_t;

/* Table lock codes: 1 shared, 2 exclusive. */
typedef struct table_lock_t {
  int32_t qel_id;
  int32_t registration_id;
  int16_t reserved;
  int16_t lock_type;
} table_lock_t;

/* Object lock codes: 0 shared, 1 exclusive, 2 automatic exclusive. */
typedef struct object_lock_t {
  int32_t qel_id;
  int32_t object_id;
  int32_t object_type;
  int32_t application_id;
  int16_t reserved;
  int16_t lock_type;
} object_lock_t;

/* ---- The shared-state record (one per server connection, and the master
 * record of the process that starts an instance) -------------------------- */

/* Change times of five repository tables, in this order. */
typedef struct SM_TableTimes {
  int32_t layers, registrations, xml_columns, raster_columns, archives;
} SM_TableTimes;

typedef struct SM_LineageTime {
  int64_t lineage; /* -1: all lineages */
  int32_t time;
  int32_t check_time;
  struct SM_LineageTime *next;
} SM_LineageTime;

typedef struct SM_RegistrationEntry {
  SE_Registration registration;
  int32_t range_held;
  uint32_t first_id;
  uint32_t count;
  int32_t increment;
  int64_t pool_time;
  struct SM_RegistrationEntry *next;
} SM_RegistrationEntry;

typedef struct SM_ArchiveEntry {
  SE_ArchiveInfo archive;
  struct SM_ArchiveEntry *next;
} SM_ArchiveEntry;

typedef struct SM_LayerIdRange {
  int32_t layer_id;
  int32_t next_id;
  uint32_t left;
  int32_t increment;
  struct SM_LayerIdRange *next;
} SM_LayerIdRange;

typedef struct SM_XmlIdRange {
  int32_t registration_id;
  int32_t column_id;
  SE_WCHAR column_name[32];
  int32_t next_id;
  uint32_t left;
  int32_t increment;
  SE_WCHAR database_name[32];
  SE_WCHAR owner_name[32];
  struct SM_XmlIdRange *next;
} SM_XmlIdRange;

/* Local lock lists, newest first. recorded: a lock row stands for it. */
typedef struct SM_LayerLockEntry {
  int32_t qel_id;
  int32_t layer_id;
  int32_t code;
  int64_t area[4];
  int32_t recorded;
  struct SM_LayerLockEntry *next;
} SM_LayerLockEntry;

typedef struct SM_StateLockEntry {
  state_lock_t lock; /* first, so the entry is a state_lock_t */
  int32_t recorded;
  struct SM_StateLockEntry *next;
} SM_StateLockEntry;

typedef struct SM_TableLockEntry {
  int32_t qel_id;
  int32_t registration_id;
  int32_t code;
  struct SM_TableLockEntry *next;
} SM_TableLockEntry;

typedef struct SM_ServerRecord {
  DB_ConnectionRecord *conn;
  char semaphore_name[256]; /* empty: no semaphore opened */
  int32_t qel_id;
  int32_t no_semaphore;
  int32_t tlm_check_disabled;
  int32_t bypass_shared;      /* lock writes do nothing; caches used as they stand */
  int32_t tlm_check_interval; /* seconds; -1 never read */
  pinfo_record_t own_pinfo;
  pinfo_record_t other_pinfo;
  int32_t pid;
  int64_t last_pinfo_update;
  int64_t pinfo_update_interval; /* -1: never written */
  void *pinfo_scan;
  SM_TableTimes tlm;
  int32_t last_tlm_check;
  SM_RegistrationEntry *registration_cache;
  SM_LayerIdRange *layer_id_ranges;
  SM_XmlIdRange *xml_id_ranges;
  SM_ArchiveEntry *archive_cache;
  SM_StateLockEntry *state_lock_list;
  SM_LayerLockEntry *layer_lock_list;
  SM_TableLockEntry *table_lock_list;
  void *layer_lock_scan, *state_lock_scan, *table_lock_scan, *object_lock_scan;
  SM_LineageTime *lineage_tlm;
  SE_ERRLOG errlog;
  int64_t default_state_id; /* -1: nothing cached */
  int32_t default_state_id_stamp;
  sem_t *semaphore; /* null when none is open */
} SM_ServerRecord;

/* ---- Lock operations of a server record ---------------------------------- */

/* Every lock write returns 0 at once when bypass_shared is set. The owner
 * of a layer, state or table lock is the active proxy session's connection
 * id when it is 1 or more, else the record's qel_id. -48: no local entry
 * for the lock to change or remove. */
int SM_lock_add(SM_ServerRecord *rec, int32_t layer_id, int32_t code, const int64_t *area);
int SM_autolock_add(SM_ServerRecord *rec, int32_t layer_id, const int64_t *area);
int SM_lock_modify(SM_ServerRecord *rec, int32_t layer_id, int32_t code, const int64_t *area);
int SM_lock_delete(SM_ServerRecord *rec, int32_t layer_id);
int SM_autolock_delete(SM_ServerRecord *rec, int32_t layer_id);
int SM_state_lock_add(SM_ServerRecord *rec, int64_t state_id, int32_t code);
int SM_state_lock_delete(SM_ServerRecord *rec, int64_t state_id, int32_t automatic);
int SM_state_lock_record(SM_ServerRecord *rec, int64_t state_id, int32_t code);
int SM_table_lock_add(SM_ServerRecord *rec, int32_t registration_id, int32_t code);
int SM_table_lock_delete(SM_ServerRecord *rec, int32_t registration_id);
int SM_object_lock_add(SM_ServerRecord *rec, const object_lock_t *lock, int32_t code);
int SM_object_lock_delete(SM_ServerRecord *rec, const object_lock_t *lock, int32_t automatic);
void SM_locks_delete_user(SM_ServerRecord *rec, int32_t qel_id);
void SM_state_locks_delete_user(SM_ServerRecord *rec, int32_t qel_id);
int SM_table_locks_delete_user(SM_ServerRecord *rec, int32_t qel_id);
int SM_object_locks_delete_user(SM_ServerRecord *rec, int32_t qel_id);
/* From the newest local state entry on until the callback returns 0. */
void SM_state_locks_scan_local(SM_ServerRecord *rec, int (*callback)(state_lock_t *, void *),
                               void *user_data);
int SM_state_is_marked(SM_ServerRecord *rec, int64_t state_id);

/* Reading: the callback's record is valid during the call only. The find
 * and get-all operations return 0 (the end of the scan), a scan status or
 * the callback's nonzero value (-4 given as 0). */
int SM_locks_display_used(SM_ServerRecord *rec, void (*callback)(layer_lock_t *));
int SM_state_locks_display_used(SM_ServerRecord *rec, void (*callback)(state_lock_t *));
int SM_table_locks_display_used(SM_ServerRecord *rec, void (*callback)(table_lock_t *));
int SM_object_locks_display_used(SM_ServerRecord *rec, void (*callback)(object_lock_t *));
int SM_locks_find_on_layer(SM_ServerRecord *rec, int32_t layer_id, void *unused,
                           int (*callback)(void *, layer_lock_t *), void *user_data);
int SM_locks_find_on_table(SM_ServerRecord *rec, int32_t registration_id, void *unused,
                           int (*callback)(void *, table_lock_t *), void *user_data);
int SM_object_locks_find_by_example(SM_ServerRecord *rec, const object_lock_t *example,
                                    void *unused, int (*callback)(void *, object_lock_t *),
                                    void *user_data);
/* Every row of one lock table; the first argument is not used. As the
 * find operations: 0, a scan status or the callback's nonzero value. */
int SM_layer_locks_get_all(void *unused, SM_ServerRecord *rec, void *user_data,
                           int (*callback)(void *, layer_lock_t *));
int SM_state_locks_get_all(void *unused, SM_ServerRecord *rec, void *user_data,
                           int (*callback)(void *, state_lock_t *));
int SM_table_locks_get_all(void *unused, SM_ServerRecord *rec, void *user_data,
                           int (*callback)(void *, table_lock_t *));
int SM_object_locks_get_all(void *unused, SM_ServerRecord *rec, void *user_data,
                            int (*callback)(SM_ServerRecord *, void *, object_lock_t *));
void SM_lock_display(const layer_lock_t *lock, SE_ERRLOG log, int32_t number, int32_t area);
void SM_state_lock_display(const state_lock_t *lock, SE_ERRLOG log, int32_t number, int32_t unused);
void SM_table_lock_display(const table_lock_t *lock, SE_ERRLOG log, int32_t number, int32_t unused);
void SM_object_lock_display(const object_lock_t *lock, SE_ERRLOG log, int32_t number,
                            int32_t unused);

/* ---- Lifecycle, semaphore and information ------------------------------- */

/* The master record of the process that starts the instance: purges the
 * rows of dead connections; a QEL schema also (re)creates the instance
 * semaphore "/QEL_10.2_<name>_tesvak_shared_semaphore" with value 1. The ten
 * integers are not used. 0, -12, a purge status or -109 (*out null). */
int SM_master_create(DB_ConnectionRecord *conn, const char *name, int32_t a1, int32_t a2,
                     int32_t a3, int32_t a4, int32_t a5, int32_t a6, int32_t a7, int32_t a8,
                     int32_t a9, int32_t a10, SM_ServerRecord **out, SE_ERRLOG *errlog);
/* Purges, removes the semaphore it made, frees the record. */
void SM_master_destroy(SM_ServerRecord *master);
/* One record per server connection: privilege check (once per connection),
 * start-up purge, a connection id, and the master's semaphore unless
 * no_semaphore. 0, -12, -51, a purge or id status, or -109 (*out null). */
int SM_server_open(DB_ConnectionRecord *conn, const char *name, int32_t unused,
                   int32_t no_semaphore, int32_t bypass_shared, int32_t tlm_check_interval,
                   int32_t unused2, SM_ServerRecord **out, SE_ERRLOG *errlog);
/* Gives back what the record held (lock rows, lists, ranges) and frees it. */
void SM_server_close(SM_ServerRecord *rec);
/* Not offered: -83 whatever it is given. */
int SM_local_server_open(DB_ConnectionRecord *conn, ...);
/* The instance semaphore: 0, or -1 (also for a record without one). */
int SM_shared_mutex_lock(SM_ServerRecord *rec);
int SM_shared_mutex_unlock(SM_ServerRecord *rec);
int SM_delete_all_locks(SM_ServerRecord *rec, int32_t qel_id, int32_t pid);
/* The shared-state step of a release upgrade (DBS_upgrade) on a connection;
 * kind nonzero: instance-wide. */
struct SE_ReleaseRecord;
int SM_convert(DB_ConnectionRecord *conn, int32_t kind, const struct SE_ReleaseRecord *release,
               SE_ERRLOG *errlog);
/* Numbered information; never fails (0 or -1 answers a failure). Codes
 * 25 to 27 and 29 need no record. */
int32_t SM_shared_info(SM_ServerRecord *rec, int32_t code);
int64_t SM_shared_info64(SM_ServerRecord *rec, int32_t code);
/* Caches the DEFAULT version's state id and stamps all lineages with the
 * database's time, so that other records read it again (nothing with
 * QELNOFLAGGING). 0 or the stamp's failure. */
int SM_default_state_id_set(SM_ServerRecord *rec, int64_t state_id);
/* Process information through the record. */
pinfo_record_t *SM_pinfo_find(SM_ServerRecord *rec, int32_t qel_id);
pinfo_record_t *SM_pinfo_find_by_server(SM_ServerRecord *rec, int32_t server_id);
int SM_pinfo_scan(SM_ServerRecord *rec, int32_t mode, pinfo_record_t *out);
int SM_pinfo_add(SM_ServerRecord *rec, int32_t qel_id, const char *sysname, const char *nodename,
                 int32_t xdr_needed, int32_t direct_connect);
int SM_pinfo_delete(SM_ServerRecord *rec, int32_t id);
/* Writes the statistics at most once per pinfo_update_interval. */
int SM_pinfo_update(SM_ServerRecord *rec, pinfo_record_t *pinfo);
int SM_pinfo_purge_unused(SM_ServerRecord *rec);
/* Kept only as fixed answers: 0, whatever they are given. */
int SM_next_state_id_set(SM_ServerRecord *rec, ...);
int SM_next_metadata_id_set(SM_ServerRecord *rec, ...);
int SM_next_locator_id_set(SM_ServerRecord *rec, ...);
int SM_next_version_id_set(SM_ServerRecord *rec, ...);
int SM_available_layer_ids_set(SM_ServerRecord *rec, ...);
int SM_return_layer_id(SM_ServerRecord *rec, ...);
int SM_available_rastercolumn_ids_set(SM_ServerRecord *rec, ...);
int SM_return_rastercolumn_id(SM_ServerRecord *rec, ...);
int SM_return_registration_id(SM_ServerRecord *rec, ...);

/* ---- Id ranges ------------------------------------------------------------ */

/* A feature id of a layer: count 0 the next id without taking it, 1 takes
 * one (a block of the sequence's increment is kept in the record, ending
 * at the last 32-bit id); -83 for a count above 1, -1 below 0, -41 for a
 * sequence past the 32-bit ids; otherwise the id, or a status (0 or
 * less). */
int32_t SM_layer_get_fid_range(SM_ServerRecord *rec, int32_t layer_id, int32_t count);
/* Makes a layer's missing feature-id sequence (its owner only) to start
 * after the largest id the callback reports; nothing for a layer with a
 * block in the record or stored as ST_GEOMETRY or SDO_GEOMETRY. 0, the
 * callback's negative answer or a status. */
typedef int32_t (*SM_LayerMaxFidCallback)(void *user_data, int32_t layer_id);
int SM_layer_set_fid_start(SM_ServerRecord *rec, int32_t layer_id, SM_LayerMaxFidCallback callback,
                           void *user_data);
/* Drops the record's block, stamps the layers change time and drops the
 * layer's sequence (its owner only, else 0): -37 when there was none. */
int SM_layer_clear_fids(SM_ServerRecord *rec, int32_t layer_id);
/* About `wanted` row ids of a registration into *first and *count: from
 * the range its cache entry holds (the rest kept), else from the pool or
 * the table's sequence, which its owner's first request makes. -51 with
 * "Sequence ... does not exist." for another user without a sequence; -1
 * when the pool finds none; -12 when the entry cannot be kept. */
int SM_registration_get_rowid_range(SM_ServerRecord *rec, int32_t registration_id, uint32_t wanted,
                                    void *unused1, void *unused2, uint32_t *first, uint32_t *count);
/* Gives row ids back: a range next to the one the registration's cache
 * entry holds joins it; otherwise the entry keeps the higher range and the
 * other goes to the instance's pool (as does one of a registration not in
 * the cache). 0, or -1 when the pool finds no sequence, or its failure. */
int SM_registration_return_rowid_range(SM_ServerRecord *rec, int32_t registration_id,
                                       uint32_t first, uint32_t count);
/* Starts every id of a registered table over: row ids at the
 * registration's minimum (the cache entry's range dropped, the pool
 * emptied; not in a cluster database), the layer's feature ids at its
 * minimum (not for ST_GEOMETRY or SDO_GEOMETRY storage), the record's
 * document-id blocks of the table emptied and its XML columns' document-id
 * sequences restarted at their minimum ids. 0 or the first failure. */
int SM_reset_ids(SM_ServerRecord *rec, const SE_WCHAR *table_name, SE_Registration *registration);
/* The next document id of the registration's XML column (name exact):
 * from the record's block, else a next value of the column's sequence
 * (made by the table's owner after the largest id in use) whose block the
 * record keeps (count 1 or more; count 0 takes the id without a block; a
 * block ends at the last 32-bit id). A negative count drops the block and
 * gives 0. -343 no such column; -51 no sequence for another user, or a
 * failed next value; -41 for a sequence past the 32-bit ids. */
int32_t SM_xml_get_id_range(SM_ServerRecord *rec, int32_t registration_id,
                            const SE_WCHAR *column_name, int32_t count);
/* Drops the record's blocks of the column and makes its document-id
 * sequence again, starting after the largest document id (at least at
 * minimum). 0 (nothing for an XMLType table), -37 when the sequence was
 * missing, or the failing status. */
int SM_xml_set_id_start(SM_ServerRecord *rec, const SE_Registration *registration,
                        const SE_WCHAR *column_name, int32_t column_id, int32_t minimum);
/* The next raster (band) id of a raster column into *id; the sequence is
 * made by the column's owner on first need, starting after the largest id
 * the callback reports. 0 or -1 (with a message). */
typedef int32_t (*SM_MaxIdCallback)(void *user_data, const SE_RasterColumnRecord *column);
int SM_raster_get_id(SM_ServerRecord *rec, const SE_RasterColumnRecord *column,
                     SM_MaxIdCallback callback, void *user_data, int32_t *id);
int SM_rasterband_get_id(SM_ServerRecord *rec, const SE_RasterColumnRecord *column,
                         SM_MaxIdCallback callback, void *user_data, int32_t *id);
/* Drop the column's sequence (its owner only; 0 for another user). */
int SM_raster_clear_ids(SM_ServerRecord *rec, const SE_RasterColumnRecord *column);
int SM_rasterband_clear_ids(SM_ServerRecord *rec, const SE_RasterColumnRecord *column);
/* Ids are never given back: 0. */
int SM_raster_return_id(SM_ServerRecord *rec, ...);
int SM_rasterband_return_id(SM_ServerRecord *rec, ...);

/* ---- Change times of the repository tables -------------------------------- */

/* The five table times from qel_tables_modified (a missing row gives 0). */
int DBS_table_time_last_modified_get(DB_ConnectionRecord *conn, SM_TableTimes *times);
/* Stamps "<owner>.<table>" (the owner must be the repository's admin user,
 * else -37) in the caller's transaction, committing nothing: others see the
 * stamp with the caller's commit. 0, -51 or the package's status. */
int DBS_table_time_last_modified_set(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                     int64_t when);
/* Readers: the cached time, read again at most once per tlm_check_interval
 * (never with the check off, bypass_shared or interval -1); the current
 * time when QELNOFLAGGING is set. A moved registrations time gives the
 * spare row-id ranges back and empties the registration cache; a moved
 * archives time empties the archive cache. */
uint32_t SM_layer_get_time_last_modified(SM_ServerRecord *rec);
uint32_t SM_registration_time_last_modified(SM_ServerRecord *rec, void *unused);
uint32_t SM_xml_get_time_last_modified(SM_ServerRecord *rec);
uint32_t SM_rastercolumn_get_time_last_modified(SM_ServerRecord *rec);
uint32_t SM_archive_time_last_modified(SM_ServerRecord *rec);
/* Stamps with the database's time (nothing with QELNOFLAGGING); the next
 * reader reads again. */
int SM_layer_touch(SM_ServerRecord *rec, int32_t unused_layer_id);
int SM_rastercolumn_touch(SM_ServerRecord *rec);
/* Free the XML document-id blocks (the archive cache) first, also when
 * flagging is off. */
int SM_xml_touch(SM_ServerRecord *rec);
int SM_archive_touch(SM_ServerRecord *rec);
/* The moment of an archive operation: *now the database's time, stamped on
 * HISTORICAL_ARCHIVES. The record's form does nothing with QELNOFLAGGING
 * and makes the next reader read again. */
int db_archive_get_time(DB_ConnectionRecord *conn, time_t *now);
int SM_archive_get_time(SM_ServerRecord *rec, time_t *now);
int SM_states_set_last_modified(SM_ServerRecord *rec, uint32_t when);
/* Lineage times from LINEAGES_MODIFIED (-1: all lineages). The read gives
 * *time 1 and *all_time 0 when no row says otherwise (and without
 * repository tables). */
int DBS_lineage_time_last_modified_get(DB_ConnectionRecord *conn, int64_t lineage, int *time,
                                       int *all_time);
/* A read goes to the database at most once a second and answers the
 * cached time when it fails (only -12 fails it). */
int SM_lineage_get_last_modified(SM_ServerRecord *rec, int64_t lineage, uint32_t *time);
/* Stamps a lineage in LINEAGES_MODIFIED (version_util), in the caller's
 * transaction as the table stamp; the record reads it again next time. 0,
 * -12, -51 or the package's status. */
int DBS_lineage_time_last_modified_set(DB_ConnectionRecord *conn, int64_t lineage, int32_t when);
int SM_lineage_set_last_modified(SM_ServerRecord *rec, int64_t lineage, uint32_t when);
int SM_disable_tlm_check(SM_ServerRecord *rec);
int SM_enable_tlm_check(SM_ServerRecord *rec);

/* ---- Registration and archive caches of a server record ------------------ */

/* Each lookup first reads the registrations (archives) change time, which
 * empties the cache when another process stamped it; a miss reads the
 * database and keeps a copy (a failed allocation is no failure). The name
 * lookup matches cached names exactly (case counts). */
int SM_shared_registration_get(SM_ServerRecord *rec, int32_t registration_id, SE_Registration *out);
int SM_registration_find(SM_ServerRecord *rec, const SE_WCHAR *database, const SE_WCHAR *owner,
                         const SE_WCHAR *table, SE_Registration *out);
/* Gives the spare row-id ranges back, empties the registration cache and
 * stamps TABLE_REGISTRY (not with QELNOFLAGGING); the stamp's status. */
int SM_shared_registration_touch(SM_ServerRecord *rec, int32_t unused_registration_id);
/* Writes back what a changed registration needs of its row-id sequence
 * (raised to its minimum id and switched to its increment, or made by its
 * owner after the largest row id in use; -900 for another user), then
 * stamps as above. The registration row itself is the caller's. */
int SM_shared_registration_set(SM_ServerRecord *rec, int32_t registration_id,
                               SE_Registration *registration);
/* Hands a copy of the registration and its next row id (0 without row ids
 * kept by the server) to the callback; a nonzero answer is returned, a
 * changed copy written back with SM_shared_registration_set. */
typedef int (*SM_RegistrationCallback)(void *user_data, SE_Registration *copy,
                                       int32_t *next_row_id);
int SM_shared_registration_operate(SM_ServerRecord *rec, int32_t registration_id,
                                   SM_RegistrationCallback callback, void *user_data);
/* Lists for the host, allocated with SES_buffer_alloc for one record more
 * than *count (the host frees them): every registration or those whose ids
 * (id - 1) are set in bitmap (none set: *count 0, no list); those whose
 * flags hold every bit of mask (all_bits) or none of them; those modified
 * in states low <= id < high of a lineage. Without repository tables
 * *count is 0. 0, -12 or the scan's failure. */
int SM_registration_get_list(SM_ServerRecord *rec, SE_BITMAP bitmap, SE_Registration **list,
                             int32_t *count);
int SM_registration_get_masked_list(SM_ServerRecord *rec, uint32_t mask, int32_t all_bits,
                                    SE_Registration **list, int32_t *count);
int SM_registration_get_modified_list(SM_ServerRecord *rec, int64_t lineage, int64_t low_state_id,
                                      int64_t high_state_id, SE_Registration **list,
                                      int32_t *count);
/* Drops the row-id sequence of a registration the current user owns (a
 * missing one is fine), then stamps as above. */
int SM_shared_registration_clear(SM_ServerRecord *rec, int32_t registration_id);
/* The archive of an archiving table (or, without one, of a history table);
 * -414 when the table found is not of that kind. */
int SM_archive_find(SM_ServerRecord *rec, const SE_WCHAR *archiving_table,
                    const SE_WCHAR *history_table, SE_ArchiveInfo *out);
struct SE_InstanceRecord;
int SM_instance_scan(SM_ServerRecord *rec, int32_t mode, const SE_WCHAR *where,
                     struct SE_InstanceRecord *out);

/* ---- Change times of the instances ---------------------------------------- */

/* Stamps an instance changed in QEL's INSTANCES (the stored time moves
 * forward by at least a second); 0 or a failure status. */
int DBS_instance_time_last_modified_set(DB_ConnectionRecord *conn, const SE_WCHAR *schema,
                                        int64_t when);
/* Reloads the registry of every other instance whose time moved since the
 * connection last looked; 0, -37 without INSTANCES, -12 or -51. */
int DBS_instance_time_last_modified_refresh(DB_ConnectionRecord *conn);

/* ---- Table maxima, row counts, process_information check ----------------- */

/* MAX(column) of table into *max (0 for an empty table or on failure). A
 * table named LAYERS uses the connection's kept statement over the schema
 * owner's LAYERS. 0, the prepare's status, -51, or -41 for a maximum
 * past 32 bits. */
int DBS_table_get_max_id(DB_ConnectionRecord *conn, const SE_WCHAR *table, const SE_WCHAR *column,
                         int32_t *max);
/* MAX(registration_id) of the schema owner's TABLE_REGISTRY; 0, -51 or
 * -41 past 32 bits. */
int DBS_registry_table_get_max_id(DB_ConnectionRecord *conn, int32_t *max);
/* COUNT(*) of a qualified table into *count (0 on failure). TABLE_REGISTRY,
 * LAYERS and PROCESS_INFORMATION of the schema owner keep their statement
 * on the connection. 0, the prepare's status, -12, -51, or -41 for more
 * rows than 32 bits count. */
int DBS_table_get_row_count(DB_ConnectionRecord *conn, const SE_WCHAR *table, int32_t *count);
/* 0 when process_information has every column, -38 when it needs
 * DBS_process_information_table_upgrade (the missing columns noted in the
 * connection), or the failing status. */
int DBS_process_information_table_exists(DB_ConnectionRecord *conn);
/* Adds what the last check found missing; 0 or the failing ALTER's Oracle
 * error number (earlier columns stay added). */
int DBS_process_information_table_upgrade(DB_ConnectionRecord *conn);

/* ---- Sequences ------------------------------------------------------------- */

#define DBS_NO_MAXVALUE 4294967295u
#define DBS_NO_CACHE_CLAUSE (-1)
#define DBS_NOCACHE 1

/* Creates a sequence readable by PUBLIC. maxvalue DBS_NO_MAXVALUE: no
 * MAXVALUE clause; cache -1 no clause, 1 NOCACHE, else CACHE n. 0, -901
 * when it exists, -51, or the grant's status. */
int DBS_sequence_create(DB_ConnectionRecord *conn, const SE_WCHAR *name, uint32_t start,
                        int32_t increment, uint32_t maxvalue, int32_t cycle, int32_t cache);
/* 0, -37 (no such sequence), -25 (no privilege) or -51. */
int DBS_sequence_delete(DB_ConnectionRecord *conn, const SE_WCHAR *name);
/* 0 when it exists, -900 when not, or the failing status. */
int DBS_sequence_exists(DB_ConnectionRecord *conn, const SE_WCHAR *name);
/* The current value (the dictionary's last number before this session's
 * first next value). 0, -900 or -51; *value 0 unless found. */
int DBS_sequence_get_currval(DB_ConnectionRecord *conn, const SE_WCHAR *name, uint32_t *value);
/* The next value; 0, -900 or -51. */
int DBS_sequence_get_nextval(DB_ConnectionRecord *conn, const SE_WCHAR *name, uint32_t *value);
/* 0, -900 when the dictionary has no such sequence, or -51. */
int DBS_sequence_get_increment(DB_ConnectionRecord *conn, const SE_WCHAR *name, int32_t *increment);
/* 0 (also when unchanged) or the failing status. */
int DBS_sequence_set_increment(DB_ConnectionRecord *conn, const SE_WCHAR *name, int32_t increment);
/* Drops (a missing sequence is fine) and creates again. */
int DBS_sequence_reset(DB_ConnectionRecord *conn, const SE_WCHAR *name, uint32_t start,
                       int32_t increment, uint32_t maxvalue, int32_t cycle, int32_t cache);

/* Sequence names: "<owner>.I<layer id>", "<owner>.R<registration id>",
 * "<owner>.QEL_RID_<id>" (kind 1) or "<owner>.QEL_BID_<id>" (kind 2; any
 * other kind gives an empty name). out holds DB_TABLE_NAME_UNITS * 2 units. */
void DBS_layer_make_sequence_name(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                  SE_WCHAR *out);
void DBS_registered_table_make_sequence_name(DB_ConnectionRecord *conn,
                                             const SE_Registration *registration, SE_WCHAR *out);
void DBS_rastercolumn_make_sequence_name(DB_ConnectionRecord *conn,
                                         const SE_RasterColumnRecord *column, int32_t kind,
                                         SE_WCHAR *out, void *unused1, void *unused2);

/* ---- Shared-state tables, privileges and releases ------------------------ */

/* Makes the missing id generators and shared tables, brings older ones up
 * to date, then purges the rows of dead connections when a table already
 * held rows. 0, -1 (layer generator), or the failing step's status. */
int DB_instance_shared_memory_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
/* Checks the generators and tables (adds missing process_information
 * columns only); 0, -1, -37 (missing), -38 (lock table lacks lock_time). */
int DB_instance_shared_memory_exists(DB_ConnectionRecord *conn);
/* Each makes one table with its indexes, seed rows and grant. */
int DBS_layer_locks_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
int DBS_state_locks_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
int DBS_table_locks_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
int DBS_object_locks_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
int DBS_process_information_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
int DBS_tables_modified_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
int DBS_lineages_modified_create(DB_ConnectionRecord *conn, const SYS_TAB_CONFIG *config);
/* Add lock_time to one lock table (0 also when it is there). */
int DBS_layer_locks_table_upgrade(DB_ConnectionRecord *conn);
int DBS_state_locks_table_upgrade(DB_ConnectionRecord *conn);
int DBS_table_locks_table_upgrade(DB_ConnectionRecord *conn);
int DBS_object_locks_table_upgrade(DB_ConnectionRecord *conn);
int DBS_user_purge_recyclebin(DB_ConnectionRecord *conn);
/* EXECUTE on the shared-state (ST_Geometry setup) packages: 0; -904 the
 * package is not visible, -903 the administrator lacks a direct grant (the
 * package name copied to package, 13 bytes or more); -51. */
int DBS_system_privileges_check(DB_ConnectionRecord *conn, char *package);
int DBS_stgeom_setup_privileges_check(DB_ConnectionRecord *conn, char *package);

/* ---- Process information and liveness ------------------------------------- */

/* A new connection id (> 0) or a negative status. */
int32_t DBS_qel_id_get(DB_ConnectionRecord *conn);
/* Registers a connection (its session then holds the connection's lock). */
int DBS_pinfo_add(DB_ConnectionRecord *conn, int32_t qel_id, int32_t server_id,
                  int32_t direct_connect, const SE_WCHAR *sysname, const SE_WCHAR *nodename,
                  int32_t xdr_needed);
int DBS_pinfo_add_for_proxy(DB_ConnectionRecord *conn, int32_t qel_id, int32_t server_id,
                            int32_t direct_connect, const SE_WCHAR *sysname,
                            const SE_WCHAR *nodename, int32_t xdr_needed, int32_t proxy_yn,
                            int32_t parent_qel_id);
/* Removes one row (nothing without a repository). */
int DBS_pinfo_delete(DB_ConnectionRecord *conn, int32_t qel_id);
/* Removes the row and the lock rows of a connection id. */
int DBS_pinfo_delete_for_pid(DB_ConnectionRecord *conn, int32_t pid);
int DBS_pinfo_update(DB_ConnectionRecord *conn, const pinfo_record_t *pinfo);
/* One row; -97 when there is none. */
int DBS_pinfo_get(DB_ConnectionRecord *conn, int32_t qel_id, pinfo_record_t *out);
int DBS_pinfo_get_by_server(DB_ConnectionRecord *conn, int32_t server_id, pinfo_record_t *out);
/* mode 1 start, 2 next, 3 end; -4 after the last row, -14 for 2 without a
 * scan. *handle is the caller's slot, empty (null) between scans. */
int DBS_pinfo_scan(DB_ConnectionRecord *conn, int32_t mode, pinfo_record_t *out, void **handle);
int DBS_lock_and_process_tables_purge(DB_ConnectionRecord *conn);
/* Removes the rows and lock rows of connections whose session is gone. */
int DBS_shared_tables_purge_unused(DB_ConnectionRecord *conn);
int DB_pinfo_purge_unused(DB_ConnectionRecord *conn);
int DBS_cleanup_for_disconnect(DB_ConnectionRecord *conn);
int DB_instance_get_process_count(DB_ConnectionRecord *conn, int32_t unused, int32_t *count);

/* ---- Lock tables (every write a lock_util call; conflicts are refused by
 * the package with -49) ------------------------------------------------------ */

/* area: minx, miny, maxx, maxy; read for codes 2 to 4. */
int DBS_layer_lock_add(DB_ConnectionRecord *conn, int32_t qel_id, int32_t layer_id, int32_t code,
                       const int64_t *area);
int DBS_layer_lock_modify(DB_ConnectionRecord *conn, int32_t qel_id, int32_t layer_id, int32_t code,
                          const int64_t *area);
int DBS_layer_lock_delete(DB_ConnectionRecord *conn, int32_t qel_id, int32_t layer_id,
                          int32_t automatic);
int DBS_layer_lock_delete_user(DB_ConnectionRecord *conn, int32_t qel_id);
int DBS_state_lock_add(DB_ConnectionRecord *conn, int32_t qel_id, int64_t state_id, int32_t code);
int DBS_state_lock_delete(DB_ConnectionRecord *conn, int32_t qel_id, int64_t state_id,
                          int32_t automatic);
int DBS_state_lock_delete_user(DB_ConnectionRecord *conn, int32_t qel_id);
int DBS_table_lock_add(DB_ConnectionRecord *conn, int32_t qel_id, int32_t registration_id,
                       int32_t code);
int DBS_table_lock_delete(DB_ConnectionRecord *conn, int32_t qel_id, int32_t registration_id);
int DBS_table_lock_delete_user(DB_ConnectionRecord *conn, int32_t qel_id);
int DBS_object_lock_add(DB_ConnectionRecord *conn, const object_lock_t *lock, int32_t code);
int DBS_object_lock_delete(DB_ConnectionRecord *conn, const object_lock_t *lock, int32_t automatic);
int DBS_object_lock_delete_user(DB_ConnectionRecord *conn, int32_t qel_id);
int DBS_all_locks_delete_user(DB_ConnectionRecord *conn, int32_t qel_id, int32_t unused_pid);
/* The conversion lock of a registered table of the current user (a user
 * lock held by the session) with an exclusive table lock of the
 * connection's own id: 0, -49 while another session converts it, the
 * registration lookup's status (-220) or -51. The release waits
 * TLMINTERVAL seconds (at most 5) first. */
int DBS_add_conversion_lock(DB_ConnectionRecord *conn, const SE_WCHAR *table);
int DBS_release_conversion_lock(DB_ConnectionRecord *conn, const SE_WCHAR *table);
/* 1 into *marked when the state carries a state mark; state_id -1 frees
 * the kept query. */
int DBS_state_is_marked(DB_ConnectionRecord *conn, int64_t state_id, int32_t *marked);

/* Scans: mode 1 start, 2 next, 3 end; condition (without WHERE) or null;
 * -4 after the last row (the handle is then empty), -14 for 2 without a
 * scan, -66 for a condition that is not one (db_condition_sql). A state
 * scan's condition may use :state_id. */
int DBS_layer_lock_scan(DB_ConnectionRecord *conn, int32_t mode, const SE_WCHAR *condition,
                        layer_lock_t *out, void **handle);
int DBS_state_lock_scan(DB_ConnectionRecord *conn, int32_t mode, const SE_WCHAR *condition,
                        int64_t state_id, state_lock_t *out, void **handle);
int DBS_table_lock_scan(DB_ConnectionRecord *conn, int32_t mode, const SE_WCHAR *condition,
                        table_lock_t *out, void **handle);
int DBS_object_lock_scan(DB_ConnectionRecord *conn, int32_t mode, const SE_WCHAR *condition,
                         object_lock_t *out, void **handle);

#ifdef __cplusplus
}
#endif

#endif /* DB_SHARED_STATE_H */
