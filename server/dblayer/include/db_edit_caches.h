/* db_edit_caches.h -- statements and row arrays a connection keeps per
 * registered table for versioned edits and archive edits, and the arrays of
 * archive difference queries.
 *
 * The edit and archive caches (instance/db_instance.h) create, find, grow and
 * release them (an edit entry also when its registration goes); the write
 * and archive paths prepare and run the statements and decide when one
 * counts in held_cursors.
 */
#ifndef DB_EDIT_CACHES_H
#define DB_EDIT_CACHES_H

#include <stdint.h>

#include "db_cursor_slots.h"
#include "oci.h"

/* The feature-table statements of a registration's layer. */
typedef struct DB_EditFeatureStatements {
  DB_ConnectionCursor feature_insert;
  DB_ConnectionCursor spatial_index_insert;
  DB_ConnectionCursor feature_delete_by_logfile;
  DB_ConnectionCursor spatial_index_delete_by_logfile;
} DB_EditFeatureStatements;

#define DB_EDIT_ENTRY_WRITE_BYTES 2064

/* One edit entry per registration id (the connection's edit_cache list). */
typedef struct DB_EditCache {
  int32_t registration_id;
  int32_t users; /* insert streams running on its statements (the write path's holds) */
  DB_ConnectionCursor adds_insert;                     /* insert into A<registration id> */
  DB_ConnectionCursor deletes_insert;                  /* insert into D<registration id> */
  DB_EditFeatureStatements *feature_statements;        /* owned; null until allocated */
  unsigned char write_area[DB_EDIT_ENTRY_WRITE_BYTES]; /* the write path's */
  struct DB_EditCache *next;
} DB_EditCache;
typedef DB_EditCache DB_EditCacheEntry;

#define DB_ARCHIVE_EDIT_STATEMENTS 5
#define DB_ARCHIVE_EDIT_ROWS 1000
#define DB_DATE_BYTES 7
#define DB_TIMESTAMP_BYTES 11

/* One archive edit record per registration id; every array owned. */
typedef struct DB_ArchiveEditRecord {
  int32_t registration_id;
  DB_ConnectionCursor statements[DB_ARCHIVE_EDIT_STATEMENTS];
  int32_t *object_ids;
  int32_t capacity;  /* rows of the row arrays: 1000 at creation */
  int32_t row_count; /* rows of the current batch, set by the users */
  int32_t *row_ids;
  int32_t user_words[2];
  int16_t *indicators;
  int16_t *id_lengths;             /* every row 4 */
  int16_t *row_id_lengths;         /* every row 4 */
  int16_t *date_lengths;           /* every row 7 */
  int16_t *text_lengths;           /* every row 36 */
  unsigned char *max_dates;        /* every row 9999-12-31 23:59:59 as an Oracle DATE */
  unsigned char *array_timestamps; /* MAXARRAYSIZE rows of 11 bytes */
  unsigned char *timestamps;       /* 1000 rows of 11 bytes */
  void *unused;
  int16_t *array_indicators; /* MAXARRAYSIZE rows */
  int16_t *array_lengths;    /* MAXARRAYSIZE rows */
  /* The feature and document ids the closed rows' side copies took, per
   * closed row side_stride of them (the archive subsystem's layout); kept
   * from the close to the end of the update, for its undo. */
  int32_t *side_ids;
  int32_t side_capacity; /* entries of side_ids */
  int32_t side_stride;   /* 0: no side copies in the batch */
  struct DB_ArchiveEditRecord *next;
} DB_ArchiveEditRecord;

/* The arrays of archive difference queries: inserted, updated and deleted
 * rows (connection's archive_diff; ready with archive_diff_ready). The
 * change scan fetches each batch into fetch_ids and the two timestamp
 * sets (from-dates, to-dates), made once per connection. */
#define DB_ARCHIVE_DIFF_ROWS 1000
typedef struct DB_ArchiveDiffArrays {
  int32_t counts[3];
  int32_t *object_ids[3];
  void *collections[3]; /* of the connection's number-table type */
  int16_t *indicators[3];
  OCIDateTime **timestamps[2];                  /* DB_ARCHIVE_DIFF_ROWS descriptors each */
  int32_t *fetch_ids;                           /* DB_ARCHIVE_DIFF_ROWS */
  int32_t rooms[3];                             /* entries of object_ids and indicators */
  double from_moment, to_moment;                /* OLE dates of the last scan */
  unsigned char moments[8][DB_TIMESTAMP_BYTES]; /* ":i1" to ":i8" of the difference query */
} DB_ArchiveDiffArrays;

#endif /* DB_EDIT_CACHES_H */
