// COLUMN_REGISTRY and the XML catalogue against the real server: the
// column registry filled from the registered tables with each column's
// host type and flags, refused as a whole for a registered table that is
// gone, and the XML tables with their sequences and tag indexes.
#include <gtest/gtest.h>

#include "db_instance.h"
#include "qel_status.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

// Runs the creators and existence probes of the column registry and the XML tables on a live
// server, and judges them by Oracle's dictionary views and the rows they leave. Every test makes a
// user of its own and works through the connection of that user's BareSchema, so the tests share
// no tables. Within a test the order matters: the tables and rows a creator draws on are put in
// place before it runs. When prepare fails, SetUp skips the test with the reason.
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
  // These three come first because the rows the column registry is later derived from go into
  // them.
  ASSERT_EQ(DB_instance_spatial_ref_table_create(c, nullptr), 0);
  ASSERT_EQ(DB_instance_layers_table_create(c, nullptr), 0);
  ASSERT_EQ(DB_instance_registry_table_create(c, nullptr), 0);
  EXPECT_EQ(DB_instance_column_registry_table_exists(c), SE_TABLE_NOEXIST);
  ASSERT_EQ(DB_instance_column_registry_table_create(c, nullptr), 0) << utf8(c->xerr.message);
  EXPECT_EQ(query(c, u"SELECT count(*) FROM column_registry"), "0");  // nothing registered yet
  // The registry is filled while it is being made, so the test drops it before each new fill.
  exec(c, u"DROP TABLE column_registry");

  exec(c, u"CREATE TABLE roads (objectid INTEGER NOT NULL, name VARCHAR2(20), doc BLOB)");
  exec(c,
       u"INSERT INTO table_registry (registration_id, table_name, owner, rowid_column, "
       u"object_flags, "
       u"registration_date) VALUES (1, 'ROADS', 'R_COLREG', 'OBJECTID', 3, 0)");
  ASSERT_EQ(DB_instance_column_registry_table_create(c, nullptr), 0) << utf8(c->xerr.message);
  EXPECT_EQ(DB_instance_column_registry_table_exists(c), 0);
  // Each entry reads name:type:flags, and the type follows the Oracle type: BLOB gives 6, VARCHAR2
  // 5, INTEGER 2. The two nullable columns both have 4 in their flags: NAME is 4 and DOC is 16 + 4
  // = 20.
  EXPECT_EQ(query_list(c,
                       u"SELECT column_name || ':' || qel_type || ':' || object_flags FROM "
                       u"column_registry ORDER BY "
                       u"column_name"),
            "DOC:6:20,NAME:5:4,OBJECTID:2:3");
  EXPECT_EQ(
      query(c, u"SELECT privilege FROM user_tab_privs_made WHERE table_name = 'COLUMN_REGISTRY'"),
      "SELECT");

  // Columns whose Oracle type is an integer: the spatial column of a
  // binary layer and an XML column of the system's own storage take their
  // host types, storage flags and object ids.
  exec(c, u"DROP TABLE column_registry");
  ASSERT_EQ(DB_instance_xml_tables_create(c, nullptr), 0) << utf8(c->xerr.message);
  // SHAPE and the DOC below are INTEGER just as OBJECTID is, so by Oracle type alone they would
  // get type 2. The expected 8 and 10 can come only from the layer row and the XML column row.
  exec(c, u"CREATE TABLE parcels (objectid INTEGER NOT NULL, shape INTEGER)");
  exec(c, u"CREATE TABLE docs (objectid INTEGER NOT NULL, doc INTEGER)");
  exec(c,
       u"INSERT INTO table_registry (registration_id, table_name, owner, rowid_column, "
       u"object_flags, registration_date) VALUES (2, 'PARCELS', 'R_COLREG', 'OBJECTID', 5, 0)");
  exec(c,
       u"INSERT INTO table_registry (registration_id, table_name, owner, rowid_column, "
       u"object_flags, registration_date) VALUES (3, 'DOCS', 'R_COLREG', 'OBJECTID', 8193, 0)");
  exec(c,
       u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, falsem, "
       u"munits, object_flags, srtext) VALUES (1, 0, 0, 1000, 0, 1, 0, 1, 1, 'UNKNOWN')");
  // The layer names its column by owner, table and column; SHAPE takes object_id 7 and the
  // description from this row.
  exec(c,
       u"INSERT INTO layers (layer_id, description, owner, table_name, spatial_column, eflags, "
       u"layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, srid, base_layer_id) "
       u"VALUES (7, 'parcels', 'R_COLREG', 'PARCELS', 'SHAPE', 16777216, 0, 100, 0, 0, 0, 0, 1, 1, "
       u"5, 1, 0)");
  // The XML column points to DOCS by registration_id 3. Its own column_id 1 is not copied:
  // object_id stays empty for DOC.
  exec(c,
       u"INSERT INTO qel_xml_columns (column_id, registration_id, column_name) VALUES (1, 3, "
       u"'DOC')");
  ASSERT_EQ(DB_instance_column_registry_table_create(c, nullptr), 0) << utf8(c->xerr.message);
  // Oracle concatenates NULL as an empty string, so a closing '::' means that object_id and
  // description are both unset. OBJECTID has flags 1 for tables registered with 5 and 8193, where
  // ROADS, registered with 3, gave 3. ROADS is filtered out because it is still registered.
  EXPECT_EQ(query_list(c,
                       u"SELECT table_name || '.' || column_name || ':' || qel_type || ':' || "
                       u"object_flags || ':' || object_id || ':' || description FROM "
                       u"column_registry WHERE table_name <> 'ROADS' ORDER BY 1"),
            "DOCS.DOC:10:1048580::,DOCS.OBJECTID:2:1::,PARCELS.OBJECTID:2:1::,"
            "PARCELS.SHAPE:8:65540:7:parcels");

  // A registered table that is gone: nothing is left behind.
  exec(c, u"DROP TABLE column_registry");
  exec(c,
       u"INSERT INTO table_registry (registration_id, table_name, owner, object_flags, "
       u"registration_date) VALUES (4, "
       u"'GONE', 'R_COLREG', 0, 0)");
  // The three other registered tables are still there, so one missing table must fail the whole
  // fill. Oracle commits a CREATE TABLE at once and a rollback cannot remove it, so a registry
  // already made has to be dropped to pass the next check.
  EXPECT_NE(DB_instance_column_registry_table_create(c, nullptr), 0);
  EXPECT_EQ(DB_instance_column_registry_table_exists(c), SE_TABLE_NOEXIST);
}

TEST_F(RegistryTables, XmlCatalogueWithSequencesAndTagIndexes) {
  make_user(u"R_XML");
  BareSchema schema(u"R_XML");
  DB_ConnectionRecord *c = schema.get();
  ASSERT_EQ(DB_instance_registry_table_create(c, nullptr), 0);
  EXPECT_EQ(DB_instance_xmltags_table_exists(c), SE_TABLE_NOEXIST);
  ASSERT_EQ(DB_instance_xml_tables_create(c, nullptr), 0) << utf8(c->xerr.message);
  EXPECT_EQ(DB_instance_xmltags_table_exists(c), 0);
  EXPECT_EQ(query_list(c, u"SELECT sequence_name FROM user_sequences ORDER BY sequence_name"),
            "XML_COLUMN_ID_GENERATOR,XML_INDEX_ID_GENERATOR,XML_TAG_ID_GENERATOR");
  EXPECT_EQ(query_list(c,
                       u"SELECT index_name FROM user_indexes WHERE index_name LIKE "
                       u"'XML_INDEXTAGS_IX%' ORDER BY 1"),
            "XML_INDEXTAGS_IX1,XML_INDEXTAGS_IX2");
  // The view has a row for each table, grantee and privilege, so an extra privilege on one table
  // would raise the 3.
  EXPECT_EQ(query(c,
                  u"SELECT count(*) FROM user_tab_privs_made WHERE table_name LIKE 'QEL_XML%' AND "
                  u"grantee = 'PUBLIC'"),
            "3");
  // The tables kept, their tag indexes dropped: a second run only adds them back.
  exec(c, u"INSERT INTO qel_xml_indexes VALUES (1, 'I', 'O', 1, NULL)");
  // The row just inserted is the witness: had the second run made the tables anew, the count would
  // be 0 and not 1.
  exec(c, u"DROP INDEX xml_indextags_ix1");
  exec(c, u"DROP INDEX xml_indextags_ix2");
  ASSERT_EQ(DB_instance_xml_tables_create(c, nullptr), 0) << utf8(c->xerr.message);
  EXPECT_EQ(query(c, u"SELECT count(*) FROM qel_xml_indexes"), "1");
  EXPECT_EQ(
      query(c, u"SELECT count(*) FROM user_indexes WHERE index_name LIKE 'XML_INDEXTAGS_IX%'"),
      "2");
  // An older QEL_XML_COLUMNS without xflags gets it from the probe.
  exec(c, u"ALTER TABLE qel_xml_columns DROP (xflags)");
  // The probe answers 0 as for a current table, yet it has altered the table on the way, so it is
  // not a pure read.
  EXPECT_EQ(DB_instance_xmltags_table_exists(c), 0);
  EXPECT_EQ(query(c,
                  u"SELECT count(*) FROM user_tab_columns WHERE table_name = 'QEL_XML_COLUMNS' AND "
                  u"column_name = 'XFLAGS'"),
            "1");
}

// The older pair of tag tables (index/tag pairs and tag definitions) is
// merged into the current QEL_XML_INDEX_TAGS with its rows; the probe sends
// the upgrade to the creator, which migrates it.
TEST_F(RegistryTables, OlderTagTablesMigrateIntoOne) {
  make_user(u"R_XMLOLD");
  BareSchema schema(u"R_XMLOLD");
  DB_ConnectionRecord *c = schema.get();
  ASSERT_EQ(DB_instance_registry_table_create(c, nullptr), 0);
  // The pairs refer to qel_xml_indexes by foreign key, so that table and its row 1 come before
  // them. The old pair table also holds two constraint names, and Oracle allows a constraint name
  // once in a schema: a new table can use them only after the old one has given them up.
  for (const char16_t *sql :
       {u"CREATE TABLE qel_xml_indexes (index_id INTEGER NOT NULL, index_name NVARCHAR2(32) NOT "
        u"NULL, owner NVARCHAR2(32) NOT NULL, index_type INTEGER NOT NULL, description "
        u"NVARCHAR2(64), CONSTRAINT xml_indexes_pk PRIMARY KEY (index_id))",
        u"CREATE TABLE qel_xml_tags (tag_id INTEGER NOT NULL PRIMARY KEY, tag_name "
        u"NVARCHAR2(1024) NOT NULL, data_type INTEGER NOT NULL, tag_alias INTEGER, description "
        u"NVARCHAR2(64))",
        u"CREATE TABLE qel_xml_index_tags (index_id INTEGER NOT NULL, tag_id INTEGER NOT NULL, "
        u"is_excluded INTEGER NOT NULL, CONSTRAINT xml_indextags_pk PRIMARY KEY (index_id, "
        u"tag_id), CONSTRAINT xml_indextags_fk1 FOREIGN KEY (index_id) REFERENCES "
        u"qel_xml_indexes (index_id))",
        u"INSERT INTO qel_xml_indexes VALUES (1, 'IDX', 'R_XMLOLD', 1, NULL)",
        u"INSERT INTO qel_xml_tags VALUES (7, '/doc/title', 1, NULL, 'title')",
        u"INSERT INTO qel_xml_tags VALUES (8, '/doc/year', 2, 3, NULL)",
        u"INSERT INTO qel_xml_index_tags VALUES (1, 7, 0)",
        u"INSERT INTO qel_xml_index_tags VALUES (1, 8, 1)"})
    ASSERT_EQ(exec(c, sql), 0) << utf8(sql);
  // A table named qel_xml_index_tags does exist here, in the old shape without tag names. The
  // answer therefore means no current table, not no table at all.
  EXPECT_EQ(DB_instance_xmltags_table_exists(c), SE_TABLE_NOEXIST);
  ASSERT_EQ(DB_instance_xml_tables_create(c, nullptr), 0) << utf8(c->xerr.message);
  EXPECT_EQ(DB_instance_xmltags_table_exists(c), 0);
  // Pairs and tags are joined by tag_id: pair (1, 7, 0) with tag 7 gives
  // 1:7:/doc/title:1::title:0, its NULL alias kept empty, and pair (1, 8, 1) with tag 8 gives
  // 1:8:/doc/year:2:3::1.
  EXPECT_EQ(query_list(c,
                       u"SELECT index_id || ':' || tag_id || ':' || tag_name || ':' || data_type "
                       u"|| ':' || tag_alias || ':' || description || ':' || is_excluded FROM "
                       u"qel_xml_index_tags ORDER BY tag_id"),
            "1:7:/doc/title:1::title:0,1:8:/doc/year:2:3::1");
  // The old qel_xml_tags must be gone, and QEL_XML_COLUMNS, which the old schema lacked, is made
  // in the same run.
  EXPECT_EQ(query_list(c,
                       u"SELECT table_name FROM user_tables WHERE table_name LIKE 'QEL_XML%' "
                       u"ORDER BY 1"),
            "QEL_XML_COLUMNS,QEL_XML_INDEXES,QEL_XML_INDEX_TAGS");
  // The key and the reference to the indexes hold in the new table.
  for (const char16_t *refused :
       {u"INSERT INTO qel_xml_index_tags VALUES (1, 7, 'x', 1, NULL, NULL, 0)",
        u"INSERT INTO qel_xml_index_tags VALUES (9, 9, 'x', 1, NULL, NULL, 0)"})
    EXPECT_EQ(db_execute_ddlsql(c, refused, 1, DB_EXEC_RESET), SE_DB_IO_ERROR) << utf8(refused);
}

}  // namespace
}  // namespace repotest
