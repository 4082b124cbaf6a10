/* db_dbtune.h -- the in-memory record of one DBTUNE keyword.
 *
 * The connection keeps three of them by value (log files, layers, rasters),
 * zero when it opens; their arrays are allocated by the first read and
 * released by db_dbtune_config_free at close.
 *
 * Invariants of a filled record:
 *   1. params holds every catalogue parameter exactly once, sorted by name.
 *   2. param_index[params[k].param_id] == k for every k.
 *   3. String values are owned by their entry and freed with it.
 */
#ifndef DB_DBTUNE_H
#define DB_DBTUNE_H

#include <stdint.h>

#include "qel_types.h"

#define DBTUNE_PARAM_COUNT 199
#define DBTUNE_PARAM_INDEX_COUNT 201
#define DBTUNE_NAME_UNITS 32

#define DBTUNE_KIND_STRING 0
#define DBTUNE_KIND_NUMBER 1

typedef union DBTUNE_VALUE {
  SE_WCHAR *text; /* kind 0; null: no value */
  double number;  /* kind 1; -1: not set */
} DBTUNE_VALUE;

typedef struct DBTUNE_PARAM_INFO {
  SE_WCHAR name[DBTUNE_NAME_UNITS];
  int32_t param_id;
  int32_t kind;
  DBTUNE_VALUE value;         /* the keyword's own value */
  int32_t value_set;
  DBTUNE_VALUE default_value; /* DEFAULTS (or LOGFILE_DEFAULTS) or built-in */
  int32_t default_set;
  int32_t obsolete;
} DBTUNE_PARAM_INFO;

typedef struct DBTUNE_KEYWORD_INFO {
  SE_WCHAR keyword[DBTUNE_NAME_UNITS]; /* empty: nothing read */
  DBTUNE_PARAM_INFO *params;           /* DBTUNE_PARAM_COUNT entries */
  int32_t *param_index;                /* DBTUNE_PARAM_INDEX_COUNT entries */
  int32_t loaded;
} DBTUNE_KEYWORD_INFO;

/* The compress settings of the DEFAULTS keyword, caller-owned. */
typedef struct DB_COMPRESS_CONFIG {
  SE_WCHAR rollback_segment[32]; /* COMPRESS_ROLLBACK_SEGMENT */
  int32_t set;                   /* 1 when DBTUNE names a segment */
} DB_COMPRESS_CONFIG;

/* The storage clauses of the system tables, read for the DATA_DICTIONARY
 * keyword; caller-owned. format 100: read from the DBTUNE table; below 100:
 * no configuration, the creators use their fixed clauses. An empty clause
 * also means the creator's fixed clause. */
#define SYS_TAB_CLAUSE_UNITS 8001
enum {
  SYS_TAB_B_STORAGE,
  SYS_TAB_B_INDEX_USER,
  SYS_TAB_B_INDEX_ROWID,
  SYS_TAB_STATES_TABLE,
  SYS_TAB_STATES_INDEX,
  SYS_TAB_STATE_LINEAGES_TABLE,
  SYS_TAB_STATE_LINEAGES_INDEX,
  SYS_TAB_VERSIONS_TABLE,
  SYS_TAB_VERSIONS_INDEX,
  SYS_TAB_MVTABLES_MODIFIED_TABLE,
  SYS_TAB_MVTABLES_MODIFIED_INDEX,
  SYS_TAB_XML_INDEX_TAGS_TABLE,
  SYS_TAB_XML_INDEX_TAGS_INDEX,
  SYS_TAB_CLAUSE_COUNT
};
typedef struct SYS_TAB_CONFIG {
  int16_t format;
  SE_WCHAR clause[SYS_TAB_CLAUSE_COUNT][SYS_TAB_CLAUSE_UNITS];
} SYS_TAB_CONFIG;

#endif /* DB_DBTUNE_H */
