// The feature and spatial-index table names of a layer, read from its
// LAYERS row through the layer cache on the real server: each storage's
// rule, the WKB bit winning over a typed storage, an SDO_GEOMETRY layer
// without an index (nothing written) and a layer with no row.
#include <gtest/gtest.h>

#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "geometry_fixture.h"
#include "qel_status.h"

namespace geomtest {
namespace {

using repotest::utf8;

class LayerTableNames : public GeometryTest {};

TEST_F(LayerTableNames, FeatureAndGridIndexTables) {
  const std::u16string o = owner();
  const struct {
    const char *name;
    int32_t layer_id, eflags;
    std::u16string feature, spix;
  } cases[] = {
      {"wkb", 12, DB_STORAGE_OGCWKB, o + u".F12", o + u".S12"},
      {"wkb bit wins over sdo", 18, DB_STORAGE_OGCWKB | DB_STORAGE_SDO_GEOMETRY, o + u".F18",
       u"junk"},
      {"sdo lives in the business table, no index", 13, DB_STORAGE_SDO_GEOMETRY, o + u".ROADS13",
       u"junk"},
      {"binary", 14, DB_STORAGE_QELBINARY, o + u".F14", o + u".S14"},
      {"topo has no grid index", 15, DB_STORAGE_SDO_TOPO_GEOMETRY, o + u".ROADS15", u""},
      {"lob", 17, DB_STORAGE_QELLOB, o + u".F17", o + u".S17"},
      {"no layer row", 99, 0, u"F99", u"S99"},
  };
  for (const auto &c : cases)
    if (c.eflags) insert_layer_row(c.layer_id, u"ROADS" + S16(c.layer_id), c.eflags);
  for (const auto &c : cases) {
    SE_WCHAR out[DB_QUALIFIED_NAME_UNITS] = u"junk";
    db_make_feature_table_name(conn(), nullptr, c.layer_id, out);
    EXPECT_EQ(utf8(out), utf8(c.feature)) << c.name;
    SE_WCHAR spix[DB_QUALIFIED_NAME_UNITS] = u"junk";
    db_make_spix_table_name(conn(), nullptr, c.layer_id, spix);
    EXPECT_EQ(utf8(spix), utf8(c.spix)) << c.name;
  }
}

}  // namespace
}  // namespace geomtest
