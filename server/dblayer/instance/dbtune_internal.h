/* dbtune_internal.h -- the built-in DBTUNE catalogue and the keyword-record
 * operations that the lookup (dbtune_lookup.cpp) and the table module
 * (dbtune_table.cpp) share inside the instance subsystem (C++ only).
 */
#ifndef DBTUNE_INTERNAL_H
#define DBTUNE_INTERNAL_H

#include <stdint.h>

#include "db_dbtune.h"
#include "instance_internal.h"

struct DbtuneStringParam {
  int32_t id;
  const char *name;
  const char *default_text; /* "" for no default */
  int32_t obsolete;
};
struct DbtuneNumParam {
  int32_t id;
  const char *name;
  double default_value; /* -1: not set */
  int32_t obsolete;
};
struct DbtuneKeywordParam {
  int32_t id;
  const char *default_text; /* null: the catalogue default */
};
struct DbtuneBuiltinKeyword {
  const char *name;
  int32_t count;
  const DbtuneKeywordParam *params;
};

#define DBTUNE_STRING_PARAM_COUNT 132
#define DBTUNE_NUM_PARAM_COUNT 67
#define DBTUNE_BUILTIN_KEYWORD_COUNT 15

extern const DbtuneStringParam kDbtuneStringValues[DBTUNE_STRING_PARAM_COUNT];
extern const DbtuneNumParam kDbtuneNumValues[DBTUNE_NUM_PARAM_COUNT];
extern const DbtuneBuiltinKeyword kDbtuneDefaultKeywords[DBTUNE_BUILTIN_KEYWORD_COUNT];

/* Builds (or resets) a parameter array of 199 entries and its index of 201
 * from the catalogue, sorted by name. 0 or -12. */
int S_init_dbtune(DBTUNE_PARAM_INFO **params, int32_t **param_index);
/* Binary search by name (case-insensitive); null when absent. */
DBTUNE_PARAM_INFO *S_find_dbtune_param(DBTUNE_PARAM_INFO *params, const SE_WCHAR *name);
/* Stores one configuration string into the keyword's value, or into the
 * default value when is_default. 0; -12; -429 with keyword, parameter and
 * string in *error (may be null) when the catalogue lacks the name. */
int S_set_config_str(int is_default, const SE_WCHAR *keyword, const SE_WCHAR *param_name,
                     const SE_WCHAR *config, DBTUNE_PARAM_INFO *params,
                     SE_DBTUNE_ERROR_INFO *error);
/* The built-in keyword of that name (case-insensitive), or null. */
const DbtuneBuiltinKeyword *S_builtin_keyword(const SE_WCHAR *name);
/* A UTF-16 copy of an 8-bit text; null when memory runs out. */
SE_WCHAR *S_wdup_ascii(const char *text);
/* A keyword or parameter name cut to 31 units and upper-cased. */
std::u16string S_dbtune_upper(DB_ConnectionRecord *conn, const SE_WCHAR *text);
/* Replaces *slot with a copy of text (reusing the allocation); 0 or -12. */
int S_wassign(SE_WCHAR **slot, const SE_WCHAR *text);

/* Composes the current storage parameters of a keyword from the obsolete
 * ones it sets itself. 0 or -12. */
int S_migrate_obsolete_params(DB_ConnectionRecord *conn, int32_t *param_index,
                              DBTUNE_PARAM_INFO *params);

#endif /* DBTUNE_INTERNAL_H */
