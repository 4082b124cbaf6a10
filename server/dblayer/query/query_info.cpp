// The stream's own copy of the host's query description and the choice of
// the query plan that every later step of the query path switches on.
//
// Invariants:
//   1. Every text of the copy is the stream's: db_query_info_free releases
//      the copy whole, however far a failed copy got.
//   2. stream->query mirrors the copy's construct and keyset; the texts it
//      points to belong to the copy.
// Statement building is in query_statement.cpp; binds in query_params.cpp.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_layers.h"
#include "db_query.h"
#include "qel_memory.h"
#include "qel_string.h"
#include "query_internal.h"

namespace {

constexpr LONG kTableUnits = 259;
constexpr LONG kColumnUnits = 260;
constexpr LONG kAuxUnits = 1025;

bool S_is_empty(const SE_WCHAR *text) { return !text || !text[0]; }

// Exact-length copy; null for a null text.
SE_WCHAR *S_dup(const SE_WCHAR *text) { return text ? SES_wstrdup(text) : nullptr; }

// count buffers of at least `units` units (wider when a text needs it, so
// that no text is cut or overrun), each holding its text.
int S_copy_text_array(SE_WCHAR ***out, SE_WCHAR *const *texts, int32_t count, LONG units) {
  LONG width = units;
  for (int32_t i = 0; i < count; i++)
    if (texts && texts[i]) width = std::max<LONG>(width, LONG(SES_wstrlen(texts[i]) + 1));
  int rc = SES_allocate_wstring_array(out, count, width);
  if (rc != 0) return rc;
  for (int32_t i = 0; i < count; i++)
    if (texts && texts[i]) SES_wstrcpy((*out)[i], texts[i]);
  return 0;
}

// A literal item (kind 1) keeps the query out of the describe cache: the
// connection's bypass flag is raised, and the set-up restores it.
SE_QueryTableItem *S_copy_item(DB_ConnectionRecord *conn, const SE_QueryTableItem *from, bool *ok) {
  if (!from) return nullptr;
  if (from->kind == 1 && conn) conn->describe_bypass = 1;
  auto *item = static_cast<SE_QueryTableItem *>(calloc(1, 80 > sizeof *from ? 80 : sizeof *from));
  if (!item) return *ok = false, nullptr;
  item->kind = from->kind;
  memcpy(item->alias, from->alias, sizeof item->alias);
  item->alias[SE_QUERY_ALIAS_UNITS - 1] = 0;
  if (from->text && !(item->text = SES_wstrdup(from->text))) *ok = false;
  return item;
}

// The join list; every duplicated part is attached before the next
// allocation so that a failure leaves nothing unowned.
int S_set_queryfrom(DB_StreamRecord *stream, SE_QueryInfo *copy, const SE_QueryInfo *from) {
  if (from->num_joins <= 0 || !from->joins) return 0;
  copy->joins =
      static_cast<SE_JoinExpression *>(calloc(size_t(from->num_joins), sizeof(SE_JoinExpression)));
  if (!copy->joins) return SE_OUT_OF_MEMORY;
  copy->num_joins = from->num_joins;
  bool ok = true;
  for (int32_t i = 0; i < from->num_joins && ok; i++) {
    const SE_JoinExpression &f = from->joins[i];
    SE_JoinExpression &t = copy->joins[i];
    t.join_left = S_copy_item(stream->connection, f.join_left, &ok);
    t.join_right = S_copy_item(stream->connection, f.join_right, &ok);
    if (f.join_condition && !(t.join_condition = SES_wstrdup(f.join_condition))) ok = false;
    t.join_type = f.join_type;
    memcpy(t.join_prefix, f.join_prefix, sizeof t.join_prefix);
    t.join_prefix[SE_JOIN_PREFIX_UNITS - 1] = 0;
  }
  return ok ? 0 : SE_OUT_OF_MEMORY;
}

int S_set_optional_queryinfo(SE_QueryInfo *copy, const SE_QueryInfo *from) {
  const SE_WCHAR *where = from->sql_construct->where;
  if (!S_is_empty(where) && !(copy->sql_construct->where = S_dup(where))) return SE_OUT_OF_MEMORY;
  if (!S_is_empty(from->aux_text) && !(copy->aux_text = S_dup(from->aux_text)))
    return SE_OUT_OF_MEMORY;
  const SE_WCHAR *by = !S_is_empty(from->by_clause_override) ? from->by_clause_override
                       : !S_is_empty(from->by_clause)        ? from->by_clause
                                                             : nullptr;
  if (by && !(copy->by_clause = S_dup(by))) return SE_OUT_OF_MEMORY;
  if (from->num_aux_texts > 0 && from->aux_texts && from->aux_texts[0]) {
    int rc = S_copy_text_array(&copy->aux_texts, from->aux_texts, from->num_aux_texts, kAuxUnits);
    if (rc != 0) return rc;
    copy->num_aux_texts = from->num_aux_texts;
  }
  if (!S_is_empty(from->hint) && !(copy->hint = S_dup(from->hint))) return SE_OUT_OF_MEMORY;
  copy->entity_mask = from->entity_mask;
  return 0;
}

// The XPath filters: per filter its text, table and XML column.
int S_copy_xpaths(SE_QueryInfo *copy, const SE_QueryInfo *from) {
  int32_t n = from->num_xpaths;
  if (n <= 0 || !from->xpaths || !from->xpath_tables || !from->xpath_columns) return 0;
  int rc = S_copy_text_array(&copy->xpaths, from->xpaths, n, kAuxUnits);
  if (rc == 0) rc = S_copy_text_array(&copy->xpath_tables, from->xpath_tables, n, kTableUnits);
  if (rc == 0) rc = S_copy_text_array(&copy->xpath_columns, from->xpath_columns, n, kColumnUnits);
  if (rc == 0) copy->num_xpaths = n;
  return rc;
}

// The document-property list: per entry its value text, table and column.
int S_copy_xml_refs(SE_QueryInfo *copy, const SE_QueryInfo *from) {
  int32_t n = from->num_xml_refs;
  if (n <= 0 || !from->xml_ref_texts || !from->xml_ref_tables || !from->xml_ref_columns) return 0;
  int rc = S_copy_text_array(&copy->xml_ref_texts, from->xml_ref_texts, n, kAuxUnits);
  if (rc == 0) rc = S_copy_text_array(&copy->xml_ref_tables, from->xml_ref_tables, n, kTableUnits);
  if (rc == 0)
    rc = S_copy_text_array(&copy->xml_ref_columns, from->xml_ref_columns, n, kColumnUnits);
  if (rc == 0) copy->num_xml_refs = n;
  return rc;
}

int S_copy_queryinfo(DB_StreamRecord *stream, SE_QueryInfo *copy, const SE_QueryInfo *from) {
  copy->sql_construct = static_cast<SE_SQL_CONSTRUCTW *>(calloc(1, sizeof(SE_SQL_CONSTRUCTW)));
  if (!copy->sql_construct) return SE_OUT_OF_MEMORY;
  const SE_SQL_CONSTRUCTW *construct = from->sql_construct;
  int rc = S_copy_text_array(&copy->sql_construct->tables, construct->tables,
                             std::max(construct->num_tables, 0), kTableUnits);
  if (rc != 0) return rc;
  copy->sql_construct->num_tables = std::max(construct->num_tables, 0);
  rc = S_copy_text_array(&copy->columns, from->columns, std::max(from->num_columns, 0),
                         kColumnUnits);
  if (rc != 0) return rc;
  copy->num_columns = std::max(from->num_columns, 0);
  if ((rc = S_set_queryfrom(stream, copy, from)) != 0) return rc;
  copy->query_type = from->query_type;
  copy->raw_columns = from->raw_columns;
  copy->tiling = from->tiling;
  if ((rc = S_copy_xpaths(copy, from)) != 0) return rc;
  if ((rc = S_copy_xml_refs(copy, from)) != 0) return rc;
  return S_set_optional_queryinfo(copy, from);
}

void S_free_item(SE_QueryTableItem *item) {
  if (!item) return;
  free(item->text);
  free(item);
}

bool S_storage_is(const SE_LayerRecord *layer, int32_t bits) {
  return layer && (layer->eflags & bits);
}

// Points-only replacement of the search plans 3 and 4.
void S_check_points_only_query_type(DB_StreamRecord *stream, bool attributes, int32_t *plan) {
  constexpr int32_t kNotPointsOnly = 0x086D001D;
  if (stream->query.feature_joined || !stream->layer || (stream->layer->eflags & kNotPointsOnly))
    return;
  *plan = attributes ? DB_PLAN_POINTS_SEARCH_ATTR : DB_PLAN_POINTS_SEARCH;
  stream->feature_sda_count = 0;
  stream->attribute_rows = 0;
}

bool S_described_shape(const DB_StreamRecord *stream) {
  return stream->describe_entry && stream->describe_entry->shape_position >= 0;
}

// Whether the host reads a column besides the shape: a search hands out
// each feature found with the row's attribute values, so it reads them too
// (with or without a where clause).
bool S_reads_attribute_columns(const DB_StreamRecord *stream) {
  for (int32_t i = 0; i < stream->column_count; i++)
    if (i != stream->shape_column_index) return true;
  return false;
}

int32_t S_choose_plan(DB_StreamRecord *stream) {
  const DB_StreamQueryState &q = stream->query;
  const SE_LayerRecord *layer = stream->layer;
  int32_t plan = stream->query_info && stream->query_info->query_type > 0
                     ? stream->query_info->query_type
                     : DB_PLAN_SEARCH_ATTR;
  if (q.envelope_set) {
    bool attributes = q.attributes_needed || S_reads_attribute_columns(stream);
    plan = (q.shape_only || !attributes) ? DB_PLAN_SEARCH : DB_PLAN_SEARCH_ATTR;
    constexpr int32_t kTypeStorage =
        DB_STORAGE_SDO_GEOMETRY | DB_STORAGE_ST_GEOMETRY | DB_STORAGE_SDO_TOPO_GEOMETRY;
    if (layer && !(layer->eflags & kTypeStorage))
      S_check_points_only_query_type(stream, attributes, &plan);
    return plan;
  }
  if (layer && layer->layer_id == -1 && stream->column_count > 0 && stream->column_defs) {
    for (int i = 0; i < stream->column_count; i++)
      if (stream->column_defs[i].qel_type == DB_COLTYPE_SHAPE) return DB_PLAN_FEATURES;
    return DB_PLAN_ATTRIBUTES;
  }
  if (S_storage_is(layer, DB_STORAGE_SDO_GEOMETRY | DB_STORAGE_SDO_TOPO_GEOMETRY)) {
    if (S_described_shape(stream)) return DB_PLAN_FEATURES;
  } else if (S_storage_is(layer, DB_STORAGE_ST_GEOMETRY)) {
    if (S_described_shape(stream) || stream->st_shape_selected) return DB_PLAN_FEATURES;
  } else if (layer) {
    if (q.shape_appended) return DB_PLAN_FEATURES;
    if (q.feature_join_pruned) return DB_PLAN_ATTRIBUTES_BY_FID;
    return (!q.spatial_selected || q.shape_only) ? DB_PLAN_ATTRIBUTES_BY_FID : DB_PLAN_FEATURES;
  }
  return q.spatial_selected ? plan : DB_PLAN_ATTRIBUTES_BY_FID;
}

// The host's pieces of SQL that the statement splices as they stand: the
// select items, tables, join items and conditions each one piece of SQL
// (db_check_condition), an alias a name, the grouping or ordering clause
// and the hint what they claim to be. The where text is checked where the
// statement is built (it may carry markers and a trailing ORDER BY). 0,
// else the first refusal as db_host_text_status answers it (-66 for a
// piece that is not what it claims to be).
int S_check_texts(const SE_QueryInfo *q) {
  int rc = SE_SUCCESS;
  auto one = [&rc](const SE_WCHAR *t) {
    if (!S_is_empty(t)) rc = db_check_condition(t);
    return rc == SE_SUCCESS;
  };
  auto refused = [&rc] { return db_host_text_status(rc, SE_INVALID_PARAM_VALUE); };
  for (int32_t i = 0; q->columns && i < q->num_columns; i++)
    if (!one(q->columns[i])) return refused();
  const SE_SQL_CONSTRUCTW *c = q->sql_construct;
  // The where text is read for its markers before its check: its size first.
  if ((rc = db_check_host_text_size(c->where)) != SE_SUCCESS) return rc;
  for (int32_t i = 0; c->tables && i < c->num_tables; i++)
    if (!one(c->tables[i])) return refused();
  // The fixed fields as the copy keeps them: cut at their last unit.
  auto field = [](const SE_WCHAR *f, size_t units) {
    return std::u16string(f, std::find(f, f + units - 1, u'\0'));
  };
  auto item = [&](const SE_QueryTableItem *t) {
    if (!t) return true;
    std::u16string alias = field(t->alias, SE_QUERY_ALIAS_UNITS);
    if (!one(t->text)) return false;
    if (!alias.empty() && !db_is_sql_name(alias.c_str(), alias.size(), 1))
      rc = SE_INVALID_PARAM_VALUE;
    return rc == SE_SUCCESS;
  };
  for (int32_t i = 0; q->joins && i < q->num_joins; i++) {
    const SE_JoinExpression &j = q->joins[i];
    if (!item(j.join_left) || !item(j.join_right) || !one(j.join_condition) ||
        !one(field(j.join_prefix, SE_JOIN_PREFIX_UNITS).c_str()))
      return refused();
  }
  const SE_WCHAR *by = !S_is_empty(q->by_clause_override) ? q->by_clause_override : q->by_clause;
  if (!S_is_empty(by) && (rc = db_check_by_clause(by)) != SE_SUCCESS) return refused();
  if (!S_is_empty(q->hint) && (rc = db_check_hint(q->hint)) != SE_SUCCESS) return refused();
  return SE_SUCCESS;
}

}  // namespace

extern "C" {

int db_set_queryinfo(DB_StreamRecord *stream, const SE_QueryInfo *query_info) try {
  if (!query_info || !query_info->sql_construct) return SE_NULL_QUERY_INFO;
  if (int rc = S_check_texts(query_info); rc != SE_SUCCESS) return rc;
  // A stream set up again drops its earlier copy here, which nothing else
  // would release before the stream's close.
  db_query_info_free(stream->query_info);
  stream->query_info = nullptr;
  stream->query.num_tables = 0;
  stream->query.tables = nullptr;
  stream->query.where = nullptr;
  auto *copy = static_cast<SE_QueryInfo *>(calloc(1, sizeof(SE_QueryInfo)));
  if (!copy) return SE_OUT_OF_MEMORY;
  stream->query_info = copy;
  SES_initialize_queryinfo(copy);
  int rc = S_copy_queryinfo(stream, copy, query_info);
  if (rc != 0) return rc;
  DB_StreamQueryState &q = stream->query;
  q.num_tables = copy->sql_construct->num_tables;
  q.tables = copy->sql_construct->tables;
  q.where = copy->sql_construct->where;
  q.keyset_id = -1;
  q.keyset = nullptr;
  q.keyset_table_position = -1;
  if (query_info->keyset) {
    if (S_is_empty(stream->connection ? stream->connection->keyset_table_name : nullptr))
      return SE_NO_KEYSET_TABLE;
    memcpy(&q.keyset_id, query_info->keyset, sizeof q.keyset_id);
    q.keyset = query_info->keyset;
  }
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int32_t db_set_query_plan(DB_StreamRecord *stream) try {
  stream->query.plan = S_choose_plan(stream);
  return stream->query.plan;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void db_query_info_free(SE_QueryInfo *info) try {
  if (!info) return;
  if (info->sql_construct) {
    SES_free_wstring_array(info->sql_construct->tables);
    free(info->sql_construct->where);
    free(info->sql_construct);
  }
  SES_free_wstring_array(info->columns);
  for (int32_t i = 0; info->joins && i < info->num_joins; i++) {
    S_free_item(info->joins[i].join_left);
    S_free_item(info->joins[i].join_right);
    free(info->joins[i].join_condition);
  }
  free(info->joins);
  free(info->by_clause);
  free(info->hint);
  free(info->aux_text);
  SES_free_wstring_array(info->aux_texts);
  SES_free_wstring_array(info->xpaths);
  SES_free_wstring_array(info->xpath_tables);
  SES_free_wstring_array(info->xpath_columns);
  SES_free_wstring_array(info->xml_ref_texts);
  SES_free_wstring_array(info->xml_ref_tables);
  SES_free_wstring_array(info->xml_ref_columns);
  free(info);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

const SE_WCHAR *db_check_for_aliased_feature_columns(DB_ConnectionRecord *, const SE_WCHAR *column,
                                                     const SE_WCHAR *text) try {
  if (!column || !text || !column[0]) return nullptr;
  size_t n = SES_wstrlen(column);
  for (const SE_WCHAR *p = text; *p; p++)
    if (SES_wstrncasecmp(p, column, n) == 0 && p[n] == u'.') return p;
  return nullptr;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return nullptr;
}

}  // extern "C"

namespace {

// The stream close releases the query info through its slot.
int S_release_query_info(DB_StreamRecord *, void *state, int) {
  db_query_info_free(static_cast<SE_QueryInfo *>(state));
  return 0;
}
[[maybe_unused]] const int kReleaseFilled =
    db_stream_set_release(DB_STREAM_RELEASE_QUERY_INFO, S_release_query_info);

}  // namespace
