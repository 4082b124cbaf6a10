// The record of the layers' services to the registry against the real
// server: filled when the library is loaded, so that a layer the layers
// subsystem wrote is found through it; put back unfilled, each entry
// answers -1 and finds nothing. The registry finds a table's layer by the
// table's owner and name as stored, through the layers' look-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "db_instance.h"
#include "db_registry.h"
#include "layer_tables_fixture.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_records.h"

namespace repotest {
namespace {

class LayersServices : public LayerTablesTest {
 protected:
  // The tables "Gsq" (layer 3 on SHAPE) and GSQ (layer 4 on upper) with
  // their LAYERS rows, and the raster column table a look-up reads.
  void gsq_layers(const std::u16string &upper) {
    ASSERT_EQ(DB_instance_rascol_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
    exec(conn(), u"CREATE TABLE \"Gsq\" (id INTEGER, shape INTEGER)");
    exec(conn(), u"CREATE TABLE GSQ (id INTEGER, " + upper + u" INTEGER)");
    LayerRecord mixed(3, owner(), u"Gsq", u"SHAPE", DB_STORAGE_QELBINARY | 0x10);
    LayerRecord upper_layer(4, owner(), u"GSQ", upper, DB_STORAGE_QELBINARY | 0x10);
    for (LayerRecord *l : {&upper_layer, &mixed})
      ASSERT_EQ(insert(*l), 0) << utf8(conn()->xerr.message);
  }
};

TEST_F(LayersServices, FilledWhenTheLibraryLoadsAndUnfilledAnswersAFailure) {
  exec(conn(), u"CREATE TABLE ROADS (id INTEGER, shape INTEGER)");
  LayerRecord layer(1, owner(), u"ROADS", u"SHAPE", DB_STORAGE_QELBINARY | 0x10);
  ASSERT_EQ(insert(layer), 0) << utf8(conn()->xerr.message);
  const DB_RegistryLayersServices *filled = db_registry_layers_services();
  SE_LayerRecord *found = nullptr;
  ASSERT_EQ(filled->layer_by_table(conn(), nullptr, u"ROADS", nullptr, owner().c_str(), &found), 0)
      << utf8(conn()->xerr.message);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->layer_id, 1);
  found = nullptr;
  ASSERT_EQ(filled->layer_by_id(conn(), nullptr, 1, &found), 0);
  EXPECT_EQ(utf8(found->table_name), "ROADS");
  found = nullptr;
  ASSERT_EQ(
      filled->layer_by_stored_name(conn(), nullptr, owner().c_str(), u"ROADS", nullptr, &found), 0);
  EXPECT_EQ(found->layer_id, 1);

  EXPECT_EQ(db_registry_set_layers_services(nullptr), 0);
  const DB_RegistryLayersServices *unfilled = db_registry_layers_services();
  ASSERT_NE(unfilled, filled);
  found = nullptr;
  EXPECT_EQ(unfilled->layer_by_id(conn(), nullptr, 1, &found), SE_FAILURE);
  EXPECT_EQ(unfilled->layer_by_table(conn(), nullptr, u"ROADS", nullptr, owner().c_str(), &found),
            SE_FAILURE);
  EXPECT_EQ(
      unfilled->layer_by_stored_name(conn(), nullptr, owner().c_str(), u"ROADS", nullptr, &found),
      SE_FAILURE);
  EXPECT_EQ(found, nullptr);
  int32_t mask = 0;
  EXPECT_EQ(unfilled->listed_privileges(conn(), owner().c_str(), u"ROADS", &mask), SE_FAILURE);
  EXPECT_EQ(mask, 0);
  EXPECT_EQ(db_registry_set_layers_services(filled), 1);
  EXPECT_EQ(db_registry_layers_services(), filled);
}

// Two tables whose names differ only in case, "Gsq" (layer 3 on SHAPE) and
// GSQ (layer 4 on GEOM): each registry operation that takes the layer of
// the registration or table "Gsq" takes layer 3 (a grant, the look-ups of
// registry_findings), where the look-up by table name folded "Gsq" to GSQ
// and took layer 4 or, by column, none.
TEST_F(LayersServices, ATablesLayerIsFoundByItsNameAsStored) {
  gsq_layers(u"GEOM");
  if (HasFatalFailure()) return;
  for (int32_t id : {4, 3})
    ASSERT_EQ(DB_layer_create_tables(conn(), id, id == 3 ? u"\"Gsq\"" : u"\"GSQ\"", 0, 0, 0, u""),
              0)
        << utf8(conn()->xerr.message);
  register_table(11, u"Gsq", DB_REG_HAS_LAYER);
  SE_Registration reg{};
  reg.registration_id = 11;
  db_wcopy(reg.owner, DB_OWNER_NAME_UNITS, owner().c_str());
  db_wcopy(reg.table_name, DB_TABLE_NAME_UNITS, u"Gsq");
  reg.object_flags = DB_REG_HAS_LAYER;
  EXPECT_EQ(DB_registered_table_grant_access(conn(), &reg, DB_PRIV_SELECT, 0, kReader), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(query_list(conn(), u"SELECT table_name FROM user_tab_privs_made WHERE grantee = '" +
                                   std::u16string(kReader) +
                                   u"' AND table_name IN ('Gsq', 'GSQ', 'F3', 'S3', 'F4', 'S4') "
                                   u"ORDER BY 1"),
            "F3,Gsq,S3")
      << "the grant reaches the layer's tables";
  const std::vector<std::string> looked_up = {"0 3", "0 SHAPE", "0 F3 S3", "0 3SHAPE 0"};
  auto found = registry_findings(conn(), reg, u"\"Gsq\"", u"SHAPE", DB_COLTYPE_SHAPE, u"GSQ_V");
  ASSERT_EQ(found.size(), looked_up.size());
  for (size_t i = 0; i < found.size(); i++)
    EXPECT_EQ(found[i].second, looked_up[i]) << found[i].first << " " << utf8(conn()->xerr.message);
}

// Of "Gsq" and GSQ, each a layer on SHAPE (3 and 4), a view over both
// takes the layer of the table its select column names as stored: GSQ's
// for GSQ.SHAPE or gsq.shape, that of "Gsq" for "Gsq".SHAPE. The
// qualifier was compared ignoring case, GSQ.SHAPE taking the layer of
// "Gsq" (first in the list), and read folded, "Gsq".SHAPE taking none.
TEST_F(LayersServices, AViewTakesTheLayerOfTheTableItsColumnNamesAsStored) {
  gsq_layers(u"SHAPE");
  if (HasFatalFailure()) return;
  register_table(11, u"Gsq", DB_REG_HAS_LAYER);
  register_table(12, u"GSQ", DB_REG_HAS_LAYER);
  const struct {
    const char16_t *select, *view;
    int32_t layer;
  } cases[] = {{u"GSQ.SHAPE", u"V_UPPER", 4},
               {u"\"Gsq\".SHAPE", u"V_MIXED", 3},
               {u"gsq.shape", u"V_LOWER", 4}};
  for (const auto &c : cases) {
    std::u16string mixed_table = u"\"Gsq\"", upper_table = u"GSQ";
    SE_WCHAR *tables[] = {mixed_table.data(), upper_table.data()};
    const SE_WCHAR *select[] = {c.select};
    SE_SQL_CONSTRUCTW construct{};
    construct.num_tables = 2;
    construct.tables = tables;
    int32_t layer = 0, raster = 0;
    SE_WCHAR spatial[DB_COLUMN_NAME_UNITS] = {0}, raster_column[DB_COLUMN_NAME_UNITS] = {0};
    EXPECT_EQ(DB_table_create_view(conn(), c.view, 0, 1, nullptr, select, &construct, &layer,
                                   spatial, &raster, raster_column),
              0)
        << utf8(c.select) << " " << utf8(conn()->xerr.message);
    EXPECT_EQ(layer, c.layer) << utf8(c.select);
  }
}

}  // namespace
}  // namespace repotest
