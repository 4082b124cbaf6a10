// The condition of a layer query's entity mask: the shape kinds the host
// asks for, by the ENTITY of the feature table or of the ST_GEOMETRY value,
// or by the base gtype of an SDO_GEOMETRY value or of the geometry a
// topology keeps for a feature. The assembly (query_statement.cpp) joins it
// to the WHERE clause.
#include <algorithm>
#include <string>
#include <vector>

#include "qel_status.h"
#include "query_internal.h"
#include "statement_internal.h"

namespace dbstatement {

namespace {

// The shape kinds of the description's entity mask, each entity code
// with its 256 variant when the mask asks for those too.
constexpr struct {
  int32_t bit;
  int32_t code;
} kEntityBits[] = {{0x2, 1}, {0x4, 2}, {0x8, 4}, {0x10, 8}};
constexpr int32_t kEntityVariants = 0x40000;

// "column = code " terms joined by OR; empty for a mask of no kind.
Text S_entity_terms(int32_t mask, const Text &column) {
  Text out;
  auto term = [&](int32_t code) {
    std::string n = std::to_string(code);
    if (!out.empty()) out += u"OR ";
    out += column + u" = " + Text(n.begin(), n.end()) + u" ";
  };
  for (const auto &e : kEntityBits) {
    if (!(mask & e.bit)) continue;
    term(e.code);
    if (mask & kEntityVariants) term(e.code + 256);
  }
  return out;
}

// The SDO gtype base types (the gtype modulo 100) of each entity kind and
// of its multipart variant, as the SDO writer gives them.
constexpr struct {
  int32_t bit, base, variant;
} kGtypeBases[] = {{0x2, 1, 5}, {0x4, 2, 6}, {0x8, 2, 6}, {0x10, 3, 7}};

// "MOD(shape.SDO_GTYPE, 100) IN (...)"; empty for a mask of no kind.
Text S_gtype_terms(int32_t mask, const Text &shape) {
  std::vector<int32_t> bases;
  auto add = [&](int32_t base) {
    if (std::find(bases.begin(), bases.end(), base) == bases.end()) bases.push_back(base);
  };
  for (const auto &g : kGtypeBases) {
    if (!(mask & g.bit)) continue;
    add(g.base);
    if (mask & kEntityVariants) add(g.variant);
  }
  if (bases.empty()) return Text();
  Text list;
  for (int32_t base : bases) {
    std::string n = std::to_string(base);
    list += (list.empty() ? Text() : Text(u", ")) + Text(n.begin(), n.end());
  }
  return u"MOD(" + shape + u".SDO_GTYPE, 100) IN (" + list + u") ";
}

}  // namespace

// The condition restricting a layer query to the shape kinds the
// description asks for: the ENTITY of the feature table (the spatial column
// is its alias) or of the ST_GEOMETRY value, the gtype of an SDO_GEOMETRY
// value, named through the version's alias when FROM reads the layer's
// table through its state-select clause, or the gtype of the geometry a
// topology layer's feature has (its table stands under "tg"). The set-up
// gave a query with a mask its layer (or -20).
int S_entity_condition(const S_Build &b, Text *out) {
  const DB_StreamRecord *s = b.s;
  out->clear();
  int32_t mask = s->query_info ? s->query_info->entity_mask : 0;
  if (mask <= 0) return 0;
  if (!s->layer) return SE_LAYER_NOEXIST;
  const Text table = b.versioned && !b.alias.empty() ? b.alias : Text(s->layer->table_name);
  const Text shape = table + u"." + Text(s->layer->spatial_column);
  if (b.storage & DB_FEATURE_TABLE_STORAGE)
    *out = S_entity_terms(mask, Text(s->layer->spatial_column) + u".ENTITY");
  else if (b.storage == DB_STORAGE_ST_GEOMETRY)
    *out = S_entity_terms(mask, shape + u".ENTITY");
  else if (b.storage == DB_STORAGE_SDO_GEOMETRY)
    *out = S_gtype_terms(mask, shape);
  else if (b.storage == DB_STORAGE_SDO_TOPO_GEOMETRY)
    *out = S_gtype_terms(mask, u"tg." + Text(s->layer->spatial_column) + u".get_geometry()");
  return 0;
}

}  // namespace dbstatement
