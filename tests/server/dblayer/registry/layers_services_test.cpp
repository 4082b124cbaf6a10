// The record of the layers' services to the registry against the real
// server: filled when the library is loaded, so that a layer the layers
// subsystem wrote is found through it; put back unfilled, each entry
// answers -1 and finds nothing.
#include <gtest/gtest.h>

#include <string>

#include "db_registry.h"
#include "layer_tables_fixture.h"
#include "qel_status.h"

namespace repotest {
namespace {

using LayersServices = LayerTablesTest;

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

  EXPECT_EQ(db_registry_set_layers_services(nullptr), 0);
  const DB_RegistryLayersServices *unfilled = db_registry_layers_services();
  ASSERT_NE(unfilled, filled);
  found = nullptr;
  EXPECT_EQ(unfilled->layer_by_id(conn(), nullptr, 1, &found), SE_FAILURE);
  EXPECT_EQ(unfilled->layer_by_table(conn(), nullptr, u"ROADS", nullptr, owner().c_str(), &found),
            SE_FAILURE);
  EXPECT_EQ(found, nullptr);
  int32_t mask = 0;
  EXPECT_EQ(unfilled->listed_privileges(conn(), owner().c_str(), u"ROADS", &mask), SE_FAILURE);
  EXPECT_EQ(mask, 0);
  EXPECT_EQ(db_registry_set_layers_services(filled), 1);
  EXPECT_EQ(db_registry_layers_services(), filled);
}

}  // namespace
}  // namespace repotest
