/* db_state_records.h -- the records of a version selection and of a state:
 * DB_StateSelect with its table entries, the list subquery handed to the
 * host, and the host's state and version records. The operations over them are in
 * versioning/db_versioning.h.
 *
 * Invariants:
 *   1. A DB_StateSelect's text pointers belong to whoever filled them; the
 *      clause writers only read them.
 *   2. A DB_ListSubquery's text is allocated by the subquery operation and
 *      freed by the caller with free().
 *   3. An SE_StateRecord owns its lineage buffer (malloc'd): a varLONG
 *      prefix holding the byte length of the rest, then lineage_count ids as
 *      varINT64, ascending.
 */
#ifndef DB_STATE_RECORDS_H
#define DB_STATE_RECORDS_H

#include <stdint.h>

#include "db_host_records.h"
#include "qel_types.h"

/* Filter types of a version selection. */
#define DB_FILTER_STANDARD 2
#define DB_FILTER_STANDARD_SL_JOIN 3
#define DB_FILTER_INSERT 4
#define DB_FILTER_INSERT_SL_JOIN 5
#define DB_FILTER_NOCHANGE_UPDATE 6
#define DB_FILTER_NOCHANGE_DELETE 7
#define DB_FILTER_UPDATE_NOCHANGE 8
#define DB_FILTER_UPDATE_UPDATE 9
#define DB_FILTER_UPDATE_DELETE 10
#define DB_FILTER_VERSION_INSERT 11
#define DB_FILTER_DIFF_UPDATE 12
#define DB_FILTER_DIFF_DELETE 13
#define DB_FILTER_DIFF_RESTORE 14
#define DB_FILTER_DIFF_INSERT_RESTORE 15
#define DB_FILTER_RETURNS_NO_ROWS 17

/* One table of a version selection. */
typedef struct DB_StateSelectTable {
  const SE_WCHAR *table_name; /* first field */
  int32_t registration_id;    /* names A<id> and D<id> */
  const SE_WCHAR *rowid_column;
  const SE_WCHAR *const *columns; /* column names */
  int16_t ncolumns;
  int32_t column_list_flag;   /* registered columns through the callback */
  const SE_WCHAR *alias_text; /* written after the closing parenthesis */
} DB_StateSelectTable;

/* The version selection: which state (or which two states) a versioned
 * table is seen as of. */
typedef struct DB_StateSelect {
  int32_t filter_type;     /* DB_FILTER_* */
  int64_t source_state_id; /* 0 = the base state */
  int64_t difference_state_id;
  int64_t source_lineage_name;
  int64_t difference_lineage_name;
  const SE_WCHAR *source_lineage_text; /* inside IN (...) */
  const SE_WCHAR *difference_lineage_text;
  const SE_WCHAR *source_sublineage_text;
  const SE_WCHAR *difference_sublineage_text;
  const SE_WCHAR *restore_lineage_text;
  DB_StateSelectTable *tables;
  int32_t table_count;        /* entries of tables */
  const SE_LogFile *log_file; /* or null */
  int32_t open;               /* 1: the caller writes the closing ")" */
  int32_t spatial_table_index;
  int32_t lineage_text_count; /* raised by 2 per lineage text installed */
} DB_StateSelect;

/* A lineage or state-list subquery for the host. */
typedef struct DB_ListSubquery {
  char suffix;          /* appended to every bind name of the text */
  SE_WCHAR *text;       /* malloc'd; null after a failed lineage check */
  int64_t start_id;     /* :start_id<c> or :low_id<c> */
  int64_t state_id;     /* :state_id<c> or :high_id<c> */
  int64_t lineage_name; /* :lineage_name<c> */
  int32_t bind;         /* set by the caller: the text's binds are bound */
} DB_ListSubquery;

/* The host's state record. */
typedef struct SE_StateRecord {
  char marker[4]; /* "StA" once filled */
  int64_t state_id;
  SE_WCHAR owner[32];
  int32_t creation_time;
  int32_t closing_time; /* 0 while the state is open */
  int64_t lineage_name;
  int32_t lineage_count;
  unsigned char *lineage; /* or null; see invariant 3 */
} SE_StateRecord;

/* The host's version record: a named, owned pointer to a state. */
#define SE_VERSION_NAME_UNITS 64
#define SE_VERSION_OWNER_UNITS 32
#define SE_VERSION_STATUS_OWNER_GIVEN 4 /* insert: the record names the owner */
typedef struct SE_VersionRecord {
  char marker[4]; /* "VeR" once filled */
  SE_WCHAR name[SE_VERSION_NAME_UNITS];
  SE_WCHAR owner[SE_VERSION_OWNER_UNITS];
  int32_t version_id;
  uint32_t status;
  int64_t state_id;
  SE_WCHAR description[SE_VERSION_NAME_UNITS]; /* empty when NULL */
  SE_WCHAR parent_name[SE_VERSION_NAME_UNITS];
  SE_WCHAR parent_owner[SE_VERSION_OWNER_UNITS];
  int32_t parent_version_id; /* 0 when NULL */
  int32_t creation_time;
} SE_VersionRecord;

#endif /* DB_STATE_RECORDS_H */
