/* db_query_records.h -- the host's query description: SE_QueryInfo with
 * its table list and where clause (SE_SQL_CONSTRUCTW) and its ANSI joins.
 *
 * The host lays these records out and fills them; a query stream keeps a
 * deep copy of the description (its query_info) that every later step of
 * the query path reads. Fields are in the host's order; texts are UTF-16.
 */
#ifndef DB_QUERY_RECORDS_H
#define DB_QUERY_RECORDS_H

#include <stdint.h>

#include "qel_types.h"

/* Tables and where clause of a query. */
typedef struct SE_SQL_CONSTRUCTW {
  int32_t num_tables;
  SE_WCHAR **tables; /* "[owner.]table[ alias]" each */
  SE_WCHAR *where;   /* without the WHERE keyword; null or empty for none */
} SE_SQL_CONSTRUCTW;

/* One side of an ANSI join. */
#define SE_JOIN_ALIAS_UNITS 32
typedef struct SE_QueryTableItem {
  int32_t kind; /* 1: text written unchanged; else a table name */
  SE_WCHAR *text;
  SE_WCHAR alias[SE_JOIN_ALIAS_UNITS];
} SE_QueryTableItem;

#define SE_JOIN_PREFIX_UNITS 130
typedef struct SE_JoinExpression {
  SE_QueryTableItem *join_left; /* or null */
  int32_t join_type;            /* 0 none, 1 inner, 2 left, 3 right, 4 full outer, 5 cross */
  SE_WCHAR join_prefix[SE_JOIN_PREFIX_UNITS];
  SE_WCHAR *join_condition;      /* the ON condition, or null */
  SE_QueryTableItem *join_right; /* or null */
} SE_JoinExpression;

typedef struct SE_QueryInfo {
  int32_t num_joins;
  SE_JoinExpression *joins;
  SE_WCHAR *by_clause; /* ORDER BY or GROUP BY text, or null */
  SE_WCHAR *hint;
  SE_WCHAR *aux_text;
  void *keyset; /* starts with the 32-bit keyset id; null for none */
  int32_t num_columns;
  SE_WCHAR **columns; /* the select-list texts */
  SE_SQL_CONSTRUCTW *sql_construct;
  int32_t query_type; /* 6 archive rows, 8 at a moment, 9 archive difference */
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
} SE_QueryInfo;

#endif /* DB_QUERY_RECORDS_H */
