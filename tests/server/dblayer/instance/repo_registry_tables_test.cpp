// COLUMN_REGISTRY and the XML catalogue against the real server: the
// column registry filled from the registered tables with each column's
// host type and flags, refused as a whole for a registered table that is
// gone, and the XML tables with their sequences and tag indexes.
#include <gtest/gtest.h>

#include "db_instance.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

class RegistryTables : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!prepare(&why)) GTEST_SKIP() << why;
  }
};

TEST_F(RegistryTables, ColumnRegistryFilledFromTheRegisteredTables) {
  make_user(u"R_COLREG");
  BareSchema schema(u"R_COLREG");
  DB_ConnectionRecord *c = schema.get();
  ASSERT_EQ(DB_instance_spatial_ref_table_create(c, nullptr), 0);
  ASSERT_EQ(DB_instance_layers_table_create(c, nullptr), 0);
  ASSERT_EQ(DB_instance_registry_table_create(c, nullptr), 0);
  EXPECT_EQ(DB_instance_column_registry_table_exists(c), -37);
  ASSERT_EQ(DB_instance_column_registry_table_create(c, nullptr), 0) << utf8(c->xerr.message);
  EXPECT_EQ(query(c, u"SELECT count(*) FROM column_registry"), "0");  // nothing registered yet
  exec(c, u"DROP TABLE column_registry");

  exec(c, u"CREATE TABLE roads (objectid INTEGER NOT NULL, name VARCHAR2(20), doc BLOB)");
  exec(c,
       u"INSERT INTO table_registry (registration_id, table_name, owner, rowid_column, "
       u"object_flags, "
       u"registration_date) VALUES (1, 'ROADS', 'R_COLREG', 'OBJECTID', 3, 0)");
  ASSERT_EQ(DB_instance_column_registry_table_create(c, nullptr), 0) << utf8(c->xerr.message);
  EXPECT_EQ(DB_instance_column_registry_table_exists(c), 0);
  EXPECT_EQ(query_list(c,
                       u"SELECT column_name || ':' || qel_type || ':' || object_flags FROM "
                       u"column_registry ORDER BY "
                       u"column_name"),
            "DOC:6:20,NAME:5:4,OBJECTID:2:3");
  EXPECT_EQ(
      query(c, u"SELECT privilege FROM user_tab_privs_made WHERE table_name = 'COLUMN_REGISTRY'"),
      "SELECT");

  // A registered table that is gone: nothing is left behind.
  exec(c, u"DROP TABLE column_registry");
  exec(c,
       u"INSERT INTO table_registry (registration_id, table_name, owner, object_flags, "
       u"registration_date) VALUES (2, "
       u"'GONE', 'R_COLREG', 0, 0)");
  EXPECT_NE(DB_instance_column_registry_table_create(c, nullptr), 0);
  EXPECT_EQ(DB_instance_column_registry_table_exists(c), -37);
}

TEST_F(RegistryTables, XmlCatalogueWithSequencesAndTagIndexes) {
  make_user(u"R_XML");
  BareSchema schema(u"R_XML");
  DB_ConnectionRecord *c = schema.get();
  ASSERT_EQ(DB_instance_registry_table_create(c, nullptr), 0);
  EXPECT_EQ(DB_instance_xmltags_table_exists(c), -37);
  ASSERT_EQ(DB_instance_xml_tables_create(c, nullptr), 0) << utf8(c->xerr.message);
  EXPECT_EQ(DB_instance_xmltags_table_exists(c), 0);
  EXPECT_EQ(query_list(c, u"SELECT sequence_name FROM user_sequences ORDER BY sequence_name"),
            "XML_COLUMN_ID_GENERATOR,XML_INDEX_ID_GENERATOR,XML_TAG_ID_GENERATOR");
  EXPECT_EQ(query_list(c,
                       u"SELECT index_name FROM user_indexes WHERE index_name LIKE "
                       u"'XML_INDEXTAGS_IX%' ORDER BY 1"),
            "XML_INDEXTAGS_IX1,XML_INDEXTAGS_IX2");
  EXPECT_EQ(query(c,
                  u"SELECT count(*) FROM user_tab_privs_made WHERE table_name LIKE 'QEL_XML%' AND "
                  u"grantee = 'PUBLIC'"),
            "3");
  // The tables kept, their tag indexes dropped: a second run only adds them back.
  exec(c, u"INSERT INTO qel_xml_indexes VALUES (1, 'I', 'O', 1, NULL)");
  exec(c, u"DROP INDEX xml_indextags_ix1");
  exec(c, u"DROP INDEX xml_indextags_ix2");
  ASSERT_EQ(DB_instance_xml_tables_create(c, nullptr), 0) << utf8(c->xerr.message);
  EXPECT_EQ(query(c, u"SELECT count(*) FROM qel_xml_indexes"), "1");
  EXPECT_EQ(
      query(c, u"SELECT count(*) FROM user_indexes WHERE index_name LIKE 'XML_INDEXTAGS_IX%'"),
      "2");
  // An older QEL_XML_COLUMNS without xflags gets it from the probe.
  exec(c, u"ALTER TABLE qel_xml_columns DROP (xflags)");
  EXPECT_EQ(DB_instance_xmltags_table_exists(c), 0);
  EXPECT_EQ(query(c,
                  u"SELECT count(*) FROM user_tab_columns WHERE table_name = 'QEL_XML_COLUMNS' AND "
                  u"column_name = 'XFLAGS'"),
            "1");
}

}  // namespace
}  // namespace repotest
