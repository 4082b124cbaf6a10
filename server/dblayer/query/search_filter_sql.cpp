// Spatial filters seen from SQL: the check that every filter naming a
// table addresses the stream's layer (a stream without layer takes the
// first one named), and the predicate text of a filter on an ST_GEOMETRY
// or SDO_GEOMETRY column that the host places in SQL of its own, with
// fixed placeholders it binds itself.
//
// The column name and the relation pattern come from the host and end up
// in SQL text: the column must be a plain (possibly qualified) name, the
// pattern nine DE-9IM characters; anything else is refused.
//
// Not here: the filter tests (search_filter.cpp).
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_query.h"
#include "qel_printf.h"
#include "qel_string.h"
#include "query_internal.h"

namespace {

using Text = std::u16string;

constexpr int32_t kStColumn = 3;
constexpr int32_t kSdoColumn = 4;
constexpr int32_t kRelateMethod = 8;

// The layer a filter named becomes the stream's, with its names.
void S_adopt(DB_StreamRecord *s, SE_LayerRecord *layer) {
  s->layer = layer;
  SES_wsnprintf(s->table_name, DB_TABLE_NAME_UNITS, "%U", layer->table_name);
  SES_wsnprintf(s->table_owner, DB_OWNER_NAME_UNITS, "%U", layer->owner);
  SES_wsnprintf(s->layer_column_name, DB_COLUMN_NAME_UNITS, "%U", layer->spatial_column);
  db_make_feature_table_name(s->connection, s, layer->layer_id, s->feature_table);
}

// Nine characters of T F * 0 1 2 (either case).
bool S_is_pattern(const SE_WCHAR *p) {
  if (!p) return false;
  size_t n = 0;
  for (; p[n]; n++)
    if (std::u16string_view(u"TFtf*012").find(p[n]) == std::u16string_view::npos) return false;
  return n == 9;
}

struct S_MaskRow {
  const char16_t *patterns[4];
  const char16_t *mask;
};

// Relation patterns with an SDO mask; the first equal text decides.
const S_MaskRow kMasks[] = {
    {{u"FF*FF****"}, u"'mask=DISJOINT'"},
    {{u"T********", u"*T*******", u"***T*****", u"****T****"}, u"'mask=ANYINTERACT'"},
    {{u"T*F**F***"}, u"'mask=INSIDE+COVEREDBY'"},
    {{u"T*****FF*"}, u"'mask=CONTAINS+COVERS'"},
    {{u"T*T******", u"0********"}, u"'mask=OVERLAPBDYINTERSECT'"},
    {{u"T*F**FFF*"}, u"'mask=EQUAL'"},
    {{u"T*T***T**", u"1*T***T**"}, u"'mask=OVERLAPBDYDISJOINT'"},
    {{u"FT*******", u"F**T*****", u"F***T****"}, u"'mask=TOUCH'"},
    {{nullptr}, nullptr},
};

const char16_t *S_sdo_mask(const SE_WCHAR *pattern) {
  for (const S_MaskRow *r = kMasks; r->mask; r++)
    for (const char16_t *p : r->patterns)
      if (p && pattern && SES_wstrcasecmp(pattern, p) == 0) return r->mask;
  return nullptr;
}

struct S_StForm {
  const char16_t *function;
  bool shape_first;
};

const S_StForm kStForms[] = {
    {u"st_envintersects", false}, {u"st_envintersects", false}, {u"st_intersects", false},
    {u"st_touches", false},       {u"st_overlaps", false},      {u"st_crosses", false},
    {u"st_within", true},         {u"st_contains", true},       {u"st_relate", false}};

const char16_t *const kSdoForms[] = {nullptr,
                                     u"sdo_filter(%,%,'querytype=window'",
                                     u"sdo_relate(%,%,'mask=ANYINTERACT'",
                                     u"sdo_relate(%,%,'mask=TOUCH'",
                                     u"sdo_relate(%,%,'mask=overlapbdyintersect'",
                                     u"sdo_relate(%,%,'mask=overlapbdydisjoint'",
                                     u"sdo_relate(%,%,'mask=CONTAINS+COVERS'",
                                     u"sdo_relate(%,%,'mask=INSIDE+COVEREDBY'",
                                     u"sdo_relate(%,%,"};

constexpr const char16_t *kSdoWindow =
    u"MDSYS.SDO_GEOMETRY(:gtype1,:srid1,NULL,:elem_info1,:ordinates1)";

Text S_fill(const char16_t *form, const Text &a, const Text &b) {
  Text t(form);
  size_t i = t.find(u'%');
  t.replace(i, 1, a);
  t.replace(t.find(u'%', i + a.size()), 1, b);
  return t;
}

int S_st_predicate(DB_ConnectionRecord *conn, const Text &column, int32_t method,
                   const SE_WCHAR *relation, Text *out) {
  if (method < 0 || method > kRelateMethod) return SE_INVALID_PARAM_VALUE;
  if (method == kRelateMethod && !S_is_pattern(relation)) return SE_INVALID_PARAM_VALUE;
  Text owner(conn->st_geometry_owner[0] ? conn->st_geometry_owner : conn->schema_owner);
  const S_StForm &f = kStForms[method];
  Text shape =
      owner +
      u".st_geometry(:st1,:st2,:st3,:st4,:st5,:st6,:st7,:st8,:st9,:st10,:st11,:st12,:st13,:st14)";
  Text second = method <= 1 ? Text(u" :minx, :miny, :maxx, :maxy ") : shape;
  *out = owner + u"." + f.function + u"(" +
         (f.shape_first ? second + u"," + column : column + u"," + second);
  if (method == kRelateMethod) *out += u",'" + Text(relation) + u"'";
  *out += u") = 1";
  return 0;
}

int S_sdo_predicate(const Text &column, int32_t method, const SE_WCHAR *relation, Text *out) {
  if (method == 0) return SE_ENVELOPE_FILTER_REFUSED;
  if (method < 0 || method > kRelateMethod) return SE_INVALID_PARAM_VALUE;
  *out = S_fill(kSdoForms[method], column, kSdoWindow);
  if (method != kRelateMethod) {
    *out += u") = 'TRUE'";
    return 0;
  }
  const char16_t *mask = S_sdo_mask(relation);
  if (!mask) return SE_FILTER_WITHOUT_SHAPE;
  *out += Text(mask) + u") = 'TRUE'";
  return 0;
}

}  // namespace

extern "C" {

int db_verify_filter_compatibility(DB_StreamRecord *stream, int32_t count,
                                   const SE_FILTERW *filters) try {
  if (count < 1) return 0;
  if (!stream || !filters) return SE_INVALID_POINTER;
  SE_WCHAR user[DB_OWNER_NAME_UNITS * 2 + 2] = {};
  const SE_WCHAR *owner = stream->info_owner;
  if (!owner || !owner[0]) {
    int rc = DB_instance_get_real_user(stream->connection, user);
    if (rc != 0) return rc;
    owner = user;
  }
  for (int32_t i = 0; i < count; i++) {
    const SE_FILTERW &f = filters[i];
    if (!f.table[0]) continue;
    SE_LayerRecord *layer = nullptr;
    int rc = DB_layer_get_info_by_table_name(stream->connection, stream, f.table, f.column, owner,
                                             &layer);
    if (rc != 0) return rc;
    if (stream->layer) {
      if (stream->layer->layer_id != layer->layer_id) return SE_WRONG_LOG_TABLE;
      continue;
    }
    if ((rc = db_verify_layer_compatibility(stream, layer->owner, layer->table_name)) != 0)
      return rc;
    S_adopt(stream, layer);
  }
  return stream->layer ? 0 : SE_LAYER_NOT_GIVEN;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_connection_get_spatial_filter_sql(DB_ConnectionRecord *conn, const SE_WCHAR *column,
                                         int32_t kind, int32_t method, const SE_WCHAR *relation,
                                         SE_WCHAR *predicate, int32_t capacity) try {
  if (!conn || !column || !predicate || capacity < 1) return SE_INVALID_POINTER;
  db_clear_qel_error(conn);
  if (kind != kStColumn && kind != kSdoColumn) return 0;
  if (!db_is_sql_name(column, SES_wstrlen(column), 3) || column[SES_wstrlen(column)] != 0)
    return SE_INVALID_PARAM_VALUE;
  Text out;
  int rc = kind == kStColumn ? S_st_predicate(conn, column, method, relation, &out)
                             : S_sdo_predicate(column, method, relation, &out);
  if (rc == SE_FILTER_WITHOUT_SHAPE)
    out = S_fill(kSdoForms[kRelateMethod], column, kSdoWindow);
  else if (rc != 0)
    return rc;
  // A predicate cut short would run as another one: a buffer that cannot
  // hold it whole receives none.
  if (out.size() >= size_t(capacity)) {
    predicate[0] = 0;
    return SE_CONVERSION_TOO_SMALL;
  }
  memcpy(predicate, out.data(), (out.size() + 1) * sizeof(SE_WCHAR));
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
