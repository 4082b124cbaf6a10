// The geometry metadata rows of a layer's shadow tables against the real
// server: the adds and history tables' rows copied from the layer's own.
#include <gtest/gtest.h>

#include <string>

#include "db_instance.h"
#include "db_layers.h"
#include "layer_tables_fixture.h"
#include "layers_internal.h"
#include "qel_status.h"

namespace repotest {
namespace {

using SdoMetadata = LayerTablesTest;

// The adds table's row is the layer's under the adds table's name, its
// first two dimensions marked; the history table's keeps the names.
TEST_F(SdoMetadata, ShadowTablesCopyTheLayersRow) {
  exec(conn(), u"CREATE TABLE P (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
  LayerRecord layer(1, owner(), u"P", u"SHAPE", DB_STORAGE_SDO_GEOMETRY | 0x10);
  ASSERT_EQ(insert(layer), 0);
  ASSERT_EQ(DB_layer_create_tables(conn(), 1, u"P", 0, 0, 0, u""), 0);
  SE_Registration reg{};
  reg.registration_id = 7;
  std::copy(owner().begin(), owner().end(), reg.owner);
  reg.table_name[0] = u'P';
  ASSERT_EQ(db_sqltype_insert_adds_metadata(conn(), &reg, (owner() + u".A7").c_str(), nullptr, 0),
            0)
      << utf8(conn()->xerr.message);
  ASSERT_EQ(db_sqltype_insert_history_metadata(conn(), &reg, u"P_H", nullptr, 0), 0);
  auto names = [&](const char16_t *table) {
    return query_list(conn(),
                      u"SELECT d.sdo_dimname FROM USER_SDO_GEOM_METADATA m, "
                      u"TABLE(m.diminfo) d WHERE m.table_name = '" +
                          std::u16string(table) + u"'");
  };
  EXPECT_EQ(names(u"A7"), "_Korvex_Delta_Table_,_Korvex_Delta_Table_");
  EXPECT_EQ(names(u"P_H"), "X,Y");
  DB_SdoGeomMetadataRecord md;
  ASSERT_EQ(db_sqltype_select_sdo_geom_metadata(conn(), owner().c_str(), u"P", u"SHAPE", 0, &md),
            0);
  md.dims[0].upper_bound = 77;
  ASSERT_EQ(db_sqltype_update_adds_metadata(conn(), &reg, &md), 0);
  EXPECT_EQ(query(conn(),
                  u"SELECT d.sdo_ub FROM USER_SDO_GEOM_METADATA m, TABLE(m.diminfo) d "
                  u"WHERE m.table_name = 'A7' AND d.sdo_lb = 0 AND d.sdo_ub > 70"),
            "77");
  EXPECT_EQ(count(u"SELECT 1 FROM USER_SDO_GEOM_METADATA WHERE table_name = 'A7'"), 1);
}

}  // namespace
}  // namespace repotest
