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

#include "qel_dbtune_file.h" /* SYS_TAB_CONFIG and the host's keyword records */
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
  DBTUNE_VALUE value; /* the keyword's own value */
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

/* The entry a DBTUNE write or read could not take, caller-owned. */
#define DBTUNE_CONFIG_STRING_UNITS 2048
typedef struct SE_DBTUNE_ERROR_INFO {
  SE_WCHAR keyword[DBTUNE_NAME_UNITS];
  SE_WCHAR parameter_name[DBTUNE_NAME_UNITS];
  SE_WCHAR config_string[DBTUNE_CONFIG_STRING_UNITS]; /* last unit always 0 */
} SE_DBTUNE_ERROR_INFO;

/* The SDO settings of a keyword, caller-owned (db_get_sdo_layer_config). */
typedef struct DB_SDO_DIMENSION {
  SE_WCHAR name[64];
  double lower;
  double upper;
  double tolerance;
} DB_SDO_DIMENSION;
typedef struct DB_SDO_LAYER_CONFIG {
  DB_SDO_DIMENSION dims[4];
  int32_t ordinate_count;
  int32_t srid;
  SE_WCHAR index_name[32];
  int32_t level;
  int32_t grid_level1;
  int32_t grid_level2;
  int32_t grid_level3;
  int32_t num_tiles;
  int32_t max_level;
  int32_t commit_interval;
  SE_WCHAR other_text[48]; /* not filled from DBTUNE */
  SE_WCHAR index_params[8001];
  SE_WCHAR adds_index_params[8001];
} DB_SDO_LAYER_CONFIG;

#endif /* DB_DBTUNE_H */
