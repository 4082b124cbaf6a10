/* db_connection_lists.h -- caches and lists the connection record embeds or
 * links that belong to other subsystems: the describe cache, the layer
 * bulk-fetch block, the whole-table select construct, the registry sets and
 * the instance change-time records.
 *
 * The instance open sets them up empty and the instance close releases
 * them; filling them is the owning subsystem's (layers, archiving,
 * instances, shared state).
 */
#ifndef DB_CONNECTION_LISTS_H
#define DB_CONNECTION_LISTS_H

#include <stdint.h>

#include "qel_types.h"

struct DB_ConnectionRecord;
struct DB_DescribeListRecord;

/* The connection's cache of described selects: slots keyed by the
 * registration id of a select's first table, each with a chain of
 * described selects (DB_DescribeListRecord, owned by the layers
 * subsystem). */
#define DB_DESCRIBE_CACHE_ENTRIES 200
struct DB_DescribeCacheSlot;
typedef struct DB_DescribeCache {
  struct DB_ConnectionRecord *connection;       /* both links point back */
  struct DB_ConnectionRecord *owner_connection; /* to the record */
  int32_t entry_count;                          /* slots allocated: 200, +200 per growth */
  int32_t used_count;                           /* one past the highest slot ever taken */
  int32_t tables_cached;                        /* selects added since creation */
  int32_t joins_cached;                         /* of them over more than one table */
  struct DB_DescribeCacheSlot *slots;           /* entry_count slots */
  int16_t dbms_described_wraps;
  int32_t dbms_described;
  const SE_WCHAR *user_name; /* default owner of unqualified tables */
} DB_DescribeCache;

/* Rows of the LAYERS bulk read: the row-data block and twelve 16-bit
 * null-indicator arrays. */
#define DB_LAYERS_BUF_INDICATORS 12
typedef struct DB_LayersFetchBuffer {
  void *rows;
  int16_t *indicators[DB_LAYERS_BUF_INDICATORS];
} DB_LayersFetchBuffer;

/* A select over whole tables: a column list and a table list. */
#define DB_CONSTRUCT_COLUMN_UNITS 259
typedef struct DB_SelectTableList {
  int32_t count;
  SE_WCHAR **tables; /* SES_allocate_wstring_array */
} DB_SelectTableList;

typedef struct DB_SelectConstruct {
  int32_t column_count;
  SE_WCHAR **columns;         /* SES_allocate_wstring_array */
  DB_SelectTableList *tables; /* allocated zeroed */
} DB_SelectConstruct;

/* Registered tables of one instance schema (the first change-time list). */
typedef struct DB_RegistrySetEntry {
  SE_WCHAR owner[32];
  SE_WCHAR table_name[160];
  struct DB_RegistrySetEntry *next;
} DB_RegistrySetEntry;

typedef struct DB_RegistrySet {
  SE_WCHAR schema[32];
  DB_RegistrySetEntry *entries;
  struct DB_RegistrySet *next;
} DB_RegistrySet;

/* The change time of one instance as last read (the second list). */
typedef struct DB_InstanceTlmRecord {
  SE_WCHAR instance_name[33];
  int64_t time_last_modified; /* seconds since the epoch */
  struct DB_InstanceTlmRecord *next;
} DB_InstanceTlmRecord;

#endif /* DB_CONNECTION_LISTS_H */
