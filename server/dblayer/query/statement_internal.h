// What the modules of a stream's statement (query_statement.cpp and the
// statement_*.cpp beside it) share and nothing else sees: the record of
// one build, the parsed column name, and the helpers one module writes and
// another calls (their contracts stand at their definitions). Other
// modules of the subsystem call the statement through query_internal.h and
// search_internal.h.
#pragma once

#include <string>

#include "db_query.h"
#include "query_internal.h"

namespace dbstatement {

using Text = std::u16string;

constexpr int32_t kTypeStorage = DB_STORAGE_SDO_GEOMETRY | DB_STORAGE_ST_GEOMETRY;

struct S_Parsed {
  SE_WCHAR database[DB_OWNER_NAME_UNITS];
  SE_WCHAR owner[DB_OWNER_NAME_UNITS];
  SE_WCHAR table[DB_TABLE_NAME_UNITS];
  SE_WCHAR column[DB_COLUMN_NAME_UNITS];
  SE_WCHAR function[DB_COLUMN_NAME_UNITS];
};

// What one build of a statement reads besides the stream.
struct S_Build {
  DB_StreamRecord *s;
  DB_ConnectionRecord *conn;
  SE_WCHAR user[DB_OWNER_NAME_UNITS * 2 + 2];
  DB_StateSelect *sel;  // the version selection when it has a type and tables
  bool versioned;       // some table of the query is read through its clause
  int32_t storage;      // the layer's storage bit; 0 without a layer
  SE_Registration reg;  // registration of the layer's (or the stream's) table
  bool have_reg;
  Text alias;   // versioned: alias of the entry of the layer's table
  bool search;  // the parts of the stream's spatial search
  // A select list for a statement whose FROM and WHERE clauses are not the
  // builder's: its own-storage documents are read by their ids.
  bool documents_by_id;
  // Under ANSI joins: the XML joins of the join expression being written,
  // which follow it in the chain.
  Text xml_joins;
};

// query_statement.cpp
bool S_empty(const SE_WCHAR *t);
bool S_storage(const DB_StreamRecord *s, int32_t bits);
bool S_same(const SE_WCHAR *a, const SE_WCHAR *b);
void S_and(Text &out);
void S_blank_last_separator(Text &t);
void S_blank_trailing_comma(Text &t);
void S_split_alias(const SE_WCHAR *entry, Text *table, Text *alias);
bool S_starts_name(const SE_WCHAR *column, const char16_t *const *names);
const DB_StateSelectTable *S_entry(const S_Build &b, int32_t i);
bool S_clause_has_xpath(const S_Build &b);
int32_t S_xml_parts_outside(const S_Build &b);
void S_parse_table(const S_Build &b, const SE_WCHAR *text, SE_WCHAR *owner, SE_WCHAR *table);
bool S_is_layer_table(const S_Build &b, const SE_WCHAR *owner, const SE_WCHAR *table);
Text S_entry_alias(const S_Build &b, const SE_WCHAR *owner, const SE_WCHAR *table);
bool S_has_selection(const DB_StateSelect *sel);

// statement_select_items.cpp
bool S_are_column_names_equal(DB_ConnectionRecord *conn, const SE_WCHAR *text,
                              const SE_WCHAR *owner, const SE_WCHAR *table, const SE_WCHAR *alias,
                              const SE_WCHAR *column);
int S_select_item(S_Build &b, SE_WCHAR *text, int32_t position, int32_t ntexts, Text &out);

// statement_select_list.cpp
Text S_st_shape_column(const S_Build &b);
int S_make_select_list(S_Build &b, Text &out);

// statement_feature_join.cpp
Text S_feature_join_columns(const SE_LayerRecord *layer);
bool S_joins_feature_table(const DB_StreamRecord *s);
bool S_feature_table_item(DB_StreamRecord *s, const SE_WCHAR *owner, const SE_WCHAR *name,
                          Text &out);
void S_add_join_to_feature_table(S_Build &b, Text &from, Text &where);

// statement_version_items.cpp
int S_versioned_item(S_Build &b, const Text &table, const SE_WCHAR *owner, const SE_WCHAR *name,
                     int32_t index, Text &out);

// statement_from.cpp
Text S_table_qualifier(const S_Build &b, const Text &table, const SE_WCHAR *owner,
                       const SE_WCHAR *name, Text *alias);
int S_make_from_clause(S_Build &b, Text &out);

// statement_restrictions.cpp
const SE_KeysetRecord *S_keyset(const DB_StreamRecord *s);
bool S_keyset_in_selection(S_Build &b);
int S_keyset_item(S_Build &b, Text &out);
int S_keyset_condition(S_Build &b, Text &out);
const SE_LogFile *S_log_file(const S_Build &b);
void S_log_file_item(S_Build &b, const SE_LogFile *log, Text &out);
void S_log_file_condition(const S_Build &b, const SE_LogFile *log, Text &out);
void S_ownership_filter(const S_Build &b, Text &out);
bool S_reads_current_rows(const S_Build &b);

// statement_shape_kinds.cpp
int S_entity_condition(const S_Build &b, Text *out);

// statement_where.cpp
int S_make_where_clause(S_Build &b, Text &out);
Text S_join_where(const Text &where, const Text &condition);
int S_parse_user_clause(const S_Build &b, Text &clause);
void S_parse_versioned_orderby(const S_Build &b, Text &by);

}  // namespace dbstatement
