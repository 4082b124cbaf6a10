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

/* One table of a version selection. The names are the host's texts; the
 * library only reads them as terminated UTF-16 strings. */
typedef struct DB_StateSelectTable {
  const SE_WCHAR *table_name; /* the table as the statement names it */
  int32_t registration_id;    /* names A<id> and D<id>; 0 not versioned */
  const SE_WCHAR *rowid_column;
  const SE_WCHAR *const *columns; /* the select list the view lists */
  int16_t ncolumns;
  /* Column-list flag: the table's registered columns are asked for through
   * the connection's column-list callback, and a LONG RAW column among
   * them gives each branch row its union_rowid and state; the library
   * clears it in its own copies. */
  int32_t column_list;
  const SE_WCHAR *alias_text; /* written after the closing parenthesis */
} DB_StateSelectTable;

/* The version selection: which state (or which two states) a versioned
 * table is seen as of. The host fills it and owns its memory; the library
 * writes only the fields marked below, or works on copies of its own.
 * Binds a reader adds: ":source_state_id" and ":source_lineage_name" when
 * source_lineage_text is set, ":diff_state_id" and ":diff_lineage_name" when
 * difference_lineage_text is set, ":source_common_ancestor" when
 * source_sublineage_text is set, ":diff_common_ancestor" when
 * difference_sublineage_text is set (db_state_select_bind_values). */
typedef struct DB_StateSelect {
  int32_t filter_type;     /* DB_FILTER_*; the query builder turns 2 into 3 */
  int32_t host_reserved0;  /* the host's */
  int64_t source_state_id; /* 0 = the base state; in an edit, the edit state */
  int64_t difference_state_id;
  int64_t source_lineage_name;
  int64_t difference_lineage_name;
  int64_t host_reserved1[4];                  /* the host's */
  const SE_WCHAR *source_lineage_text;        /* lists the source lineage's states */
  const SE_WCHAR *difference_lineage_text;    /* set: the selection is a difference */
  const SE_WCHAR *source_sublineage_text;     /* source states after the common ancestor */
  const SE_WCHAR *difference_sublineage_text; /* difference states after it */
  const SE_WCHAR *restore_lineage_text;       /* read by the restore filter only */
  int32_t spatial_table_index; /* written by the spatial search: the entry it searches */
  int32_t host_reserved2;      /* the host's */
  DB_StateSelectTable *tables;
  int32_t table_count;                /* entries of tables */
  const SE_LogFile *log_file;         /* or null; restricts its registration's table */
  int32_t open;                       /* versioned search: the caller writes the closing ")" */
  int32_t lineage_text_count;         /* version binds the clause adds to a statement */
  int64_t difference_common_ancestor; /* value of ":diff_common_ancestor" */
  int64_t source_common_ancestor;     /* value of ":source_common_ancestor" */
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
