/* db_cursor_slots.h -- statements a connection keeps prepared between calls:
 * the dedicated slots, the heap-held holders of other subsystems, the
 * shared-state queries, the per-table row-count list and the points-only
 * entries.
 *
 * The statement caches (instance/db_instance.h) open and release them; each
 * user follows the slot protocol there. A record here never owns the
 * connection it names through its descriptor.
 */
#ifndef DB_CURSOR_SLOTS_H
#define DB_CURSOR_SLOTS_H

#include <stdint.h>

#include "db_sda.h"
#include "qel_types.h"

/* One dedicated statement slot. */
typedef struct DB_ConnectionCursor {
  int32_t prepared; /* 1 while prepared and counted in held_cursors */
  int32_t hits;     /* uses since the last prepare; the first counts 1 */
  DB_SDA_DEF sda;
  void *bind_buffer; /* the user's bind and define record; kept until close */
} DB_ConnectionCursor;

/* A statement of another subsystem, allocated on first use and linked from
 * the connection; freed by the close (statement, then row buffer, then the
 * holder). The row buffer is taken with SES_buffer_alloc. */
typedef struct DB_StatementHolder {
  int32_t prepared;
  DB_SDA_DEF sda;
  void *row_buffer;
  size_t row_buffer_size;
} DB_StatementHolder;

/* The two older-layout state scans share one holder. */
typedef struct DB_StatementPairHolder {
  int32_t prepared[2];
  DB_SDA_DEF sda[2];
} DB_StatementPairHolder;

/* The instance scan holder (a 7,900-byte row buffer for 100 rows). */
#define DB_INSTANCE_SCAN_BUFFER_BYTES 7900
typedef struct DB_InstanceScanHolder {
  int32_t open;
  int32_t at_end;
  int32_t rows_left;
  int32_t next_row;
  int32_t rows_fetched;
  DB_SDA_DEF sda;
  void *row_buffer; /* SES_buffer_alloc of DB_INSTANCE_SCAN_BUFFER_BYTES */
} DB_InstanceScanHolder;

/* A shared-state query kept with its prepared flag and use count. */
typedef struct DB_CachedQuery {
  int32_t prepared;
  int32_t hits;
  DB_SDA_DEF sda;
} DB_CachedQuery;

/* One node of the per-table row-count statements. */
typedef struct DB_RowCountCursor {
  SE_WCHAR *table_name; /* owned copy */
  int32_t prepared;     /* 1 while sda holds the prepared count */
  int32_t count;        /* the defined output */
  DB_SDA_DEF sda;
  int32_t hits;
  struct DB_RowCountCursor *next;
} DB_RowCountCursor;

/* One points-only entry; layer_id 0 marks a free entry. */
#define DB_PTSONLY_CACHE_SIZE 50
typedef struct DB_PointsOnlyCursor {
  int32_t in_use;
  int32_t layer_id;
  int32_t hits;
  DB_SDA_DEF points_sda;
  DB_SDA_DEF feature_sda;
} DB_PointsOnlyCursor;

/* ---- Keyed cursor caches (instance/db_instance.h) ----------------------------
 * A cache is an array of slots keyed by a layer, registration or table id;
 * every slot owns its first node from the moment the cache is created, and
 * chains further nodes behind it. A node holding a prepared statement counts
 * in the connection's held_cursors.
 */
#define DB_CURSOR_CACHE_SLOTS 200
#define DB_GENERIC_CACHE_GROWTH 10
#define DB_CACHE_NAME_UNITS 32 /* a saved select column name: 64 bytes */
#define DB_CACHE_USER_UNITS 34 /* a quoted 30-character user name */

typedef struct DB_CursorCacheSlot {
  int32_t key; /* 0 = free slot */
  int32_t hits;
  int32_t adds;       /* generic cache only */
  int32_t node_count; /* nodes of the chain that hold a statement */
  void *head;         /* the cache's node type; never null once created */
} DB_CursorCacheSlot;

typedef struct DB_SpatialCursorNode {
  int32_t hits;
  int32_t query_kind;
  int32_t search_flags;
  int32_t filter_type;
  int32_t shape_fetched;
  int32_t shape_position;
  int32_t column_count;
  SE_WCHAR *table_name;    /* owned copy */
  SE_WCHAR **column_names; /* owned: column_count copies of DB_CACHE_NAME_UNITS */
  SE_WCHAR *where_clause;  /* owned copy or null */
  SE_WCHAR user_name[DB_CACHE_USER_UNITS];
  int32_t raster_fetch;
  int32_t grid_levels;
  DB_SDA_DEF sda;
  void *attribute_buffer;     /* DB_AttributeBuffer claimed through the node */
  void *spatial_buffer;       /* DB_SpatialBuffer or DB_FeatureBuffer */
  void *spatial_index_buffer; /* DB_SpatialIndexBuffer */
  int32_t buffers_attached;
  /* The auto-log id column of the stream that made the node: 1 and its
   * select position when that stream auto-logged its ids, else 0 and -1. */
  int32_t autolog_column;
  int32_t autolog_position;
  /* The stream whose search runs on the node's statement now (its binds and
   * defines point into that stream); null while the node is free. */
  void *search_holder;
  struct DB_SpatialCursorNode *next;
} DB_SpatialCursorNode;

typedef struct DB_DiffCursorNode {
  int32_t hits;
  int32_t filter_type;
  int32_t selection_zero_1;
  int32_t selection_zero_2;
  int32_t same_table;
  int32_t selection_zero_3;
  int32_t selection_zero_4;
  int32_t layer_id;
  int32_t column_count;
  SE_WCHAR **column_names; /* owned */
  SE_WCHAR *where_clause;  /* owned copy or null */
  void *attribute_buffer;
  void *spatial_buffer;
  void *spatial_index_buffer;
  int32_t buffers_attached;
  DB_SDA_DEF sda;
  /* The stream whose query runs on the statement now (lent by the lookup or
   * the add); null while the node is free. */
  void *holder;
  struct DB_DiffCursorNode *next;
} DB_DiffCursorNode;

typedef struct DB_GenericCursorNode {
  int32_t query_type;
  int32_t in_use; /* 1 once handed out */
  int32_t hits;
  DB_SDA_DEF sda;
  void *bind_buffer; /* the user's record (malloc'd); types 1 to 5 start with an Oracle object */
  /* The stream whose query runs on the statement now (db_cache_generic_lend);
   * null while the node is free. */
  void *holder;
  struct DB_GenericCursorNode *next;
} DB_GenericCursorNode;

#endif /* DB_CURSOR_SLOTS_H */
