/* qel_query.h -- the host's query description (SE_QueryInfo) with its table
 * list and where clause (SE_SQL_CONSTRUCTW) and its ANSI joins
 * (SE_JoinExpression, SE_QueryTableItem).
 *
 * The host lays the records out and fills them; the database layer keeps a
 * deep copy per stream. SES_initialize_queryinfo gives a record its empty
 * state; the copy is released by the layer that made it.
 */
#ifndef QEL_QUERY_H
#define QEL_QUERY_H

#include <stdint.h>

#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SE_JOIN_PREFIX_UNITS 130
#define SE_QUERY_ALIAS_UNITS 32

/* Join types of SE_JoinExpression. */
#define SE_JOIN_NONE 0
#define SE_JOIN_INNER 1
#define SE_JOIN_LEFT_OUTER 2
#define SE_JOIN_RIGHT_OUTER 3
#define SE_JOIN_FULL_OUTER 4
#define SE_JOIN_CROSS 5

/* Item kind of SE_QueryTableItem: the text goes into the FROM clause as it
 * stands; any other kind names a table. */
#define SE_QUERY_ITEM_LITERAL 1

/* One side of a join (80 bytes in the copy). */
typedef struct SE_QueryTableItem {
  int32_t kind;
  SE_WCHAR *text;
  SE_WCHAR alias[SE_QUERY_ALIAS_UNITS];
} SE_QueryTableItem;

typedef struct SE_JoinExpression {
  SE_QueryTableItem *join_left; /* may be null */
  int32_t join_type;            /* SE_JOIN_* */
  SE_WCHAR join_prefix[SE_JOIN_PREFIX_UNITS];
  SE_WCHAR *join_condition; /* "ON ..." as the host wrote it; may be null */
  SE_QueryTableItem *join_right;
} SE_JoinExpression;

typedef struct SE_SQL_CONSTRUCTW {
  int32_t num_tables;
  SE_WCHAR **tables; /* "[owner.]table[ alias]" */
  SE_WCHAR *where;   /* without the keyword; null or empty for none */
} SE_SQL_CONSTRUCTW;

/* The host's keyset: the rows of the keyed table whose key column holds a
 * value of the keyset (the keyset table's rows under keyset_id, in a
 * column named like the key column). */
#define SE_KEYSET_NAME_UNITS 226
typedef struct SE_KeysetRecord {
  int32_t keyset_id;                         /* first field */
  SE_WCHAR key_column[SE_KEYSET_NAME_UNITS]; /* "[owner.][table.]column" */
  SE_WCHAR table_name[SE_KEYSET_NAME_UNITS]; /* "[owner.]table" */
} SE_KeysetRecord;

typedef struct SE_QueryInfo {
  int32_t num_joins;
  SE_JoinExpression *joins;
  SE_WCHAR *by_clause; /* ORDER BY / GROUP BY written after the where clause */
  SE_WCHAR *hint;      /* written right after "SELECT " */
  SE_WCHAR *aux_text;
  void *keyset; /* SE_KeysetRecord; first field: the 32-bit keyset id */
  int32_t num_columns;
  SE_WCHAR **columns;
  SE_SQL_CONSTRUCTW *sql_construct;
  int32_t query_type;
  SE_WCHAR *by_clause_override;
  int32_t num_aux_texts;
  SE_WCHAR **aux_texts;
  int32_t entity_mask;
  int32_t num_xpaths;
  SE_WCHAR **xpaths;
  SE_WCHAR **xpath_tables;
  SE_WCHAR **xpath_columns;
  int32_t num_xml_refs;
  SE_WCHAR **xml_ref_texts;
  SE_WCHAR **xml_ref_tables;
  SE_WCHAR **xml_ref_columns;
  int32_t raw_columns;
  int32_t tiling; /* non-zero: a tiling query, each item a 32-bit integer (ROZ_TILING) */
} SE_QueryInfo;

/* Gives a record its empty state: every count 0, every pointer null. */
void SES_initialize_queryinfo(SE_QueryInfo *info);

#ifdef __cplusplus
}
#endif

#endif /* QEL_QUERY_H */
