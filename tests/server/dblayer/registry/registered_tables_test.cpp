// DDL of registered tables against the real server: a multiversioned
// table's adds table follows its columns and (never unique) indexes, a
// failing companion undoes the base table's change, only the owner may
// change indexes, the side tables that exist are listed and emptied with
// the table, and the row-query column is chosen from the registration.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string.h>

#include <string>
#include <vector>

#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "db_xml.h"
#include "log_capture.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"
#include "registry_records.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

const char *const kRegistryPackages[] = {"registry_util", nullptr};

class RegisteredTables : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(DB_instance_registry_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
    ASSERT_EQ(DB_instance_column_registry_table_create(conn(), nullptr), 0);
    load_packages(owner(), kRegistryPackages);
    exec(conn(), u"CREATE TABLE roads (objectid INTEGER NOT NULL, name VARCHAR2(20), k INTEGER)");
    exec(conn(),
         u"CREATE TABLE a5 (objectid INTEGER, name VARCHAR2(20), k INTEGER, "
         u"qel_state_id INTEGER)");
    exec(conn(), u"CREATE TABLE d5 (qel_state_id INTEGER, qel_deletes_row_id INTEGER)");
    reg_.registration_id = 5;
    std::copy(owner().begin(), owner().end(), reg_.owner);
    std::u16string table(u"ROADS"), rowid(u"OBJECTID");
    std::copy(table.begin(), table.end(), reg_.table_name);
    std::copy(rowid.begin(), rowid.end(), reg_.rowid_column);
    reg_.object_flags = DB_REG_HAS_ROWID | DB_REG_MULTIVERSION;
  }
  std::string indexes(const char16_t *table) {
    return query_list(conn(),
                      u"SELECT index_name || DECODE(uniqueness, 'UNIQUE', '+', '') FROM "
                      u"user_indexes WHERE table_name = '" +
                          std::u16string(table) + u"' ORDER BY index_name");
  }
  // The registration as archiving, with its history table ROADS_H made and
  // named to the library through the host's callbacks (the test removes
  // them at its end).
  SE_Registration archiving();
  std::string columns(const char16_t *table) {
    return query_list(conn(), u"SELECT column_name FROM user_tab_columns WHERE table_name = '" +
                                  std::u16string(table) + u"' ORDER BY column_id");
  }
  // The side tables listed for registration r of ROADS, joined by ",";
  // the call's status in *status.
  std::string dependents(const SE_Registration &r, int *status) {
    SE_WCHAR **names = nullptr;
    int32_t count = -1;
    *status = DB_registration_get_dependent_tables(conn(), &r, u"ROADS", &names, &count);
    std::string listed;
    for (int32_t i = 0; i < count; i++) {
      listed += (i ? "," : "") + utf8(names[i]);
      free(names[i]);
    }
    free(names);
    return listed;
  }
  SE_Registration reg_{};
};

TEST_F(RegisteredTables, IndexesFollowOnTheAddsTable) {
  EXPECT_EQ(
      DB_registered_table_create_index(conn(), &reg_, u"name", 1, nullptr, u"roads_uk", nullptr),
      SE_UNIQUE_INDEX_REFUSED);
  ASSERT_EQ(
      DB_registered_table_create_index(conn(), &reg_, u"name,k", 0, nullptr, u"roads_nk", nullptr),
      0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(indexes(u"ROADS"), "ROADS_NK");
  EXPECT_EQ(indexes(u"A5"), "ROADS_NK_A");
  SE_Registration allowed = reg_;
  allowed.object_flags |= 0x10000;
  ASSERT_EQ(DB_registered_table_create_index(conn(), &allowed, u"objectid", 1, nullptr, u"roads_uk",
                                             nullptr),
            0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(indexes(u"A5"), "ROADS_NK_A,ROADS_UK_A");
  EXPECT_EQ(indexes(u"ROADS"), "ROADS_NK,ROADS_UK+");

  // A column the adds table lacks: the base index is dropped again.
  exec(conn(), u"ALTER TABLE roads ADD (only_base INTEGER)");
  EXPECT_EQ(DB_registered_table_create_index(conn(), &reg_, u"only_base", 0, nullptr, u"roads_ob",
                                             nullptr),
            SE_ATTR_NOEXIST);
  EXPECT_EQ(indexes(u"ROADS"), "ROADS_NK,ROADS_UK+");

  EXPECT_EQ(DB_registered_table_drop_index(conn(), &reg_, u"roads_nk"), 0);
  EXPECT_EQ(indexes(u"ROADS"), "ROADS_UK+");
  EXPECT_EQ(indexes(u"A5"), "ROADS_UK_A");
}

TEST_F(RegisteredTables, SeveralIndexesAllOrNone) {
  std::u16string n1(u"name"), n2(u"k"), rowid(u"objectid");
  SE_WCHAR *cols1[] = {n1.data()}, *cols2[] = {n2.data(), rowid.data()};
  int32_t asc[] = {1, 1};
  DB_IndexDefinition defs[2] = {};
  std::u16string i1(u"r_name_ix"), i2(u"r_k_uk");
  defs[0] = {1, cols1, {}, 0, asc};
  std::copy(i1.begin(), i1.end(), defs[0].index_name);
  defs[1] = {2, cols2, {}, 1, asc};
  std::copy(i2.begin(), i2.end(), defs[1].index_name);
  EXPECT_EQ(DB_registered_table_create_indexes(conn(), &reg_, 2, defs, nullptr),
            SE_UNIQUE_INDEX_REFUSED);
  // A unique key of a flagged registered column and the row id passes.
  SE_RegisteredColumnRecord k{};
  std::copy(reg_.owner, reg_.owner + DB_OWNER_NAME_UNITS, k.owner);
  std::copy(reg_.table_name, reg_.table_name + DB_TABLE_NAME_UNITS, k.table_name);
  k.column_name[0] = u'K';
  k.qel_type = DB_COLTYPE_INT32;
  k.object_flags = 0x100 | DB_REGCOL_NULLABLE;
  ASSERT_EQ(DB_column_registry_def_insert(conn(), &k, 1), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(DB_registered_table_create_indexes(conn(), &reg_, 1, &defs[1], nullptr), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(indexes(u"ROADS"), "R_K_UK+");
  EXPECT_EQ(indexes(u"A5"), "R_K_UK_A");
  EXPECT_EQ(DB_registered_table_create_indexes(conn(), &reg_, 1, &defs[0], nullptr), 0);
  EXPECT_EQ(indexes(u"A5"), "R_K_UK_A,R_NAME_IX_A");
}

TEST_F(RegisteredTables, ColumnsFollowOnTheAddsTable) {
  SE_COLUMN_DEFW added{};
  std::u16string name(u"lanes");
  std::copy(name.begin(), name.end(), added.name);
  added.qel_type = DB_COLTYPE_INT16;
  added.nullable = 1;
  ASSERT_EQ(DB_registered_table_add_column(conn(), &reg_, &added), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(columns(u"ROADS"), "OBJECTID,NAME,K,LANES");
  EXPECT_EQ(columns(u"A5"), "OBJECTID,NAME,K,QEL_STATE_ID,LANES");

  // The adds table already has the column: the base table's is removed.
  exec(conn(), u"ALTER TABLE a5 ADD (width INTEGER)");
  std::u16string width(u"width");
  std::copy(width.begin(), width.end(), added.name);
  EXPECT_EQ(DB_registered_table_add_column(conn(), &reg_, &added), SE_COLUMN_EXISTS);
  EXPECT_EQ(columns(u"ROADS"), "OBJECTID,NAME,K,LANES");

  SE_RegisteredColumnRecord lanes{};
  std::copy(reg_.owner, reg_.owner + DB_OWNER_NAME_UNITS, lanes.owner);
  std::copy(reg_.table_name, reg_.table_name + DB_TABLE_NAME_UNITS, lanes.table_name);
  std::u16string upper(u"LANES");
  std::copy(upper.begin(), upper.end(), lanes.column_name);
  lanes.qel_type = DB_COLTYPE_INT16;
  ASSERT_EQ(DB_column_registry_def_insert(conn(), &lanes, 1), 0);
  EXPECT_EQ(DB_registered_table_rename_column(conn(), &reg_, u"LANES", u"lane_count"), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(columns(u"A5"), "OBJECTID,NAME,K,QEL_STATE_ID,LANE_COUNT,WIDTH");
  EXPECT_EQ(query(conn(), u"SELECT column_name FROM column_registry WHERE table_name = 'ROADS'"),
            "LANE_COUNT");

  std::u16string renamed(u"lane_count");
  std::copy(renamed.begin(), renamed.end(), added.name);
  added.name[renamed.size()] = 0;
  EXPECT_EQ(DB_registered_table_drop_column(conn(), &reg_, &added), 0);
  EXPECT_EQ(columns(u"ROADS"), "OBJECTID,NAME,K");
  EXPECT_EQ(columns(u"A5"), "OBJECTID,NAME,K,QEL_STATE_ID,WIDTH");
}

// Another user who may read and write the table may not change its
// indexes or column names.
TEST_F(RegisteredTables, OnlyTheOwnerChangesIndexes) {
  instancetest::create_user(u"R_RT_OTHER");
  exec(conn(), u"GRANT SELECT, INSERT, UPDATE, DELETE ON roads TO R_RT_OTHER");
  instancetest::Instance other(owner(), u"R_RT_OTHER", instancetest::password_of(u"R_RT_OTHER"));
  ASSERT_EQ(other.status(), 0) << utf8(other->xerr.message);
  EXPECT_EQ(
      DB_registered_table_create_index(other.get(), &reg_, u"name", 0, nullptr, u"x_ix", nullptr),
      SE_NO_PERMISSIONS);
  EXPECT_EQ(DB_registered_table_drop_index(other.get(), &reg_, u"x_ix"), SE_NO_PERMISSIONS);
  EXPECT_EQ(DB_registered_table_rename_column(other.get(), &reg_, u"NAME", u"LABEL"),
            SE_NO_PERMISSIONS);
  EXPECT_EQ(indexes(u"ROADS"), "");
}

// A registration whose owner differs from the current user in case alone
// is another user's ("r_own" is not R_OWN): its indexes are neither made
// nor dropped, its columns not renamed.
TEST_F(RegisteredTables, AnOwnerDifferingInCaseIsAnother) {
  exec(conn(), u"CREATE INDEX x_ix ON roads (k)");
  SE_Registration lower = reg_;
  for (SE_WCHAR *c = lower.owner; *c; c++)
    if (*c >= u'A' && *c <= u'Z') *c = static_cast<SE_WCHAR>(*c - u'A' + u'a');
  EXPECT_EQ(DB_registered_table_create_index(conn(), &lower, u"name", 0, nullptr, u"y_ix", nullptr),
            SE_NO_PERMISSIONS);
  EXPECT_EQ(DB_registered_table_drop_index(conn(), &lower, u"x_ix"), SE_NO_PERMISSIONS);
  EXPECT_EQ(DB_registered_table_rename_column(conn(), &lower, u"NAME", u"LABEL"),
            SE_NO_PERMISSIONS);
  EXPECT_EQ(indexes(u"ROADS"), "X_IX");
  EXPECT_EQ(columns(u"ROADS"), "OBJECTID,NAME,K");
}

// The side tables that exist are listed; truncating the registration
// empties its adds and deletes tables.
TEST_F(RegisteredTables, SideTablesListedAndTruncated) {
  exec(conn(), u"INSERT INTO a5 (objectid, qel_state_id) VALUES (1, 1)");
  exec(conn(), u"INSERT INTO d5 VALUES (1, 1)");
  // A raster column whose storage tables are there but its auxiliary one.
  ASSERT_EQ(DB_instance_rascol_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  exec(conn(),
       u"INSERT INTO raster_columns (rastercolumn_id, owner, table_name, raster_column, cdate, "
       u"base_rastercolumn_id, rastercolumn_mask) VALUES (7, '" +
           owner() + u"', 'ROADS', 'K', 0, 0, 0)");
  for (const char16_t *t : {u"QEL_RAS_7", u"QEL_BND_7", u"QEL_BLK_7"})
    exec(conn(), u"CREATE TABLE " + std::u16string(t) + u" (id INTEGER)");
  struct Case {
    const char *what;
    int32_t flags;
    std::string listed;
  } cases[] = {
      {"plain registration", DB_REG_HAS_ROWID, ""},
      {"multiversioned", DB_REG_MULTIVERSION, "A5,D5"},
      {"raster", DB_REG_HAS_RASTER, "QEL_RAS_7,QEL_BND_7,QEL_BLK_7"},
  };
  for (const Case &c : cases) {
    SE_Registration r = reg_;
    r.object_flags = c.flags;
    int status = -1;
    EXPECT_EQ(dependents(r, &status), c.listed) << c.what;
    EXPECT_EQ(status, 0) << c.what;
  }
  EXPECT_EQ(DB_registered_table_truncate(conn(), &reg_), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(query(conn(),
                  u"SELECT (SELECT count(*) FROM a5) + (SELECT count(*) FROM d5) FROM "
                  u"dual"),
            "0");
  exec(conn(), u"DROP TABLE d5");
  int status = -1;
  EXPECT_EQ(dependents(reg_, &status), "A5");
  EXPECT_EQ(status, 0);
}

// A layer's feature and grid tables are among the side tables, and so is
// each XML column's document table with its tag-index table when the
// column has one: a registration of two XML columns lists the tables of
// both and then stops.
TEST_F(RegisteredTables, SideTablesOfTheLayerAndOfEachXmlColumn) {
  static const char *const kPackages[] = {"qel_util", "layers_util", "xml_util", nullptr};
  load_packages(owner(), kPackages);
  for (int rc : {DB_instance_geocol_table_create(conn(), nullptr),
                 DB_instance_rascol_table_create(conn(), nullptr),
                 DB_instance_dbtune_table_create(conn(), nullptr),
                 DB_instance_xml_tables_create(conn(), nullptr)})
    ASSERT_EQ(rc, 0) << utf8(conn()->xerr.message);
  SE_DBTUNE_ERROR_INFO dbtune{};
  ASSERT_EQ(DB_dbtune_insert(conn(), nullptr, 0, 0, &dbtune), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(db_layers_cache_create(conn(), 10), 0);
  exec(conn(), u"ALTER TABLE roads ADD (shape INTEGER, doc INTEGER, note INTEGER)");
  SE_Registration reg = reg_;
  reg.object_flags = DB_REG_HAS_ROWID | DB_REG_HAS_LAYER | DB_REG_HAS_XML;
  ASSERT_EQ(DB_sp_registry_def_insert(conn(), &reg), 0) << utf8(conn()->xerr.message);
  // Layer 7 on ROADS.SHAPE with its tables.
  ASSERT_EQ(write_layer_row(conn(), 7, owner(), u"ROADS", DB_STORAGE_QELBINARY | 0x4), 0)
      << utf8(conn()->xerr.message);
  ASSERT_EQ(DB_layer_create_tables(conn(), 7, u"ROADS", 0, 0, 0, u""), 0)
      << utf8(conn()->xerr.message);
  // DOC with a tag index, NOTE without.
  SE_XmlIndexTag tag{};
  put_text(tag.tag_name, u"/a");
  tag.data_type = 2;
  SE_XmlIndexInfo index{};
  index.index_type = 1;
  put_text(index.index_name, u"ROADS_TAGS");
  index.tag_count = 1;
  index.tags = &tag;
  ASSERT_EQ(DB_xmlindex_create(conn(), &index), 0) << utf8(conn()->xerr.message);
  std::string ids[2];
  const struct {
    const char16_t *column;
    SE_XmlIndexInfo *index;
  } xml_columns[] = {{u"DOC", &index}, {u"NOTE", nullptr}};
  for (int i = 0; i < 2; i++) {
    SE_XmlColumnInfo info{};
    info.index_info = xml_columns[i].index;
    put_text(info.table_name, owner() + u".ROADS");
    put_text(info.column_name, xml_columns[i].column);
    ASSERT_EQ(DB_xmlcolumn_create(conn(), &info, &reg), 0) << utf8(conn()->xerr.message);
    ids[i] = std::to_string(info.column_id);
  }
  const struct {
    const char *what;
    int32_t flags;
    std::string listed;
  } cases[] = {
      {"layer", DB_REG_HAS_LAYER, "F7,S7"},
      {"XML columns", DB_REG_HAS_XML,
       "QEL_XML_DOC" + ids[0] + ",QEL_XML_IDX" + ids[0] + ",QEL_XML_DOC" + ids[1]},
      {"layer, versions and XML columns", DB_REG_HAS_LAYER | DB_REG_MULTIVERSION | DB_REG_HAS_XML,
       "F7,S7,A5,D5,QEL_XML_DOC" + ids[0] + ",QEL_XML_IDX" + ids[0] + ",QEL_XML_DOC" + ids[1]},
  };
  for (const auto &c : cases) {
    SE_Registration r = reg;
    r.object_flags = c.flags;
    int status = -1;
    EXPECT_EQ(dependents(r, &status), c.listed) << c.what;
    EXPECT_EQ(status, 0) << c.what << ": " << utf8(conn()->xerr.message);
  }
}

TEST_F(RegisteredTables, RowQueryColumn) {
  struct Case {
    const char *what;
    int32_t flags;
    const char16_t *rowid;
    int status;
    const char *column;
  } cases[] = {
      {"server row id", DB_REG_HAS_ROWID | DB_REG_ROWID_BY_SYSTEM, u"OBJECTID", 0, "OBJECTID"},
      {"user row id of integers", DB_REG_HAS_ROWID, u"OBJECTID", 0, "OBJECTID"},
      {"user row id of text", DB_REG_HAS_ROWID, u"NAME", SE_NO_ROWID_COLUMN, ""},
      {"no row id", 0, u"OBJECTID", SE_NO_ROWID_COLUMN, ""},
      {"text row id, raster column", DB_REG_HAS_ROWID | DB_REG_HAS_RASTER, u"NAME", 0, "K"},
  };
  ASSERT_EQ(DB_instance_rascol_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  exec(conn(),
       u"INSERT INTO raster_columns (rastercolumn_id, owner, table_name, raster_column, cdate, "
       u"base_rastercolumn_id, rastercolumn_mask) VALUES (7, '" +
           owner() + u"', 'ROADS', 'K', 0, 0, 0)");
  for (const Case &c : cases) {
    SE_Registration r = reg_;
    r.object_flags = c.flags;
    std::u16string rowid(c.rowid);
    std::fill(r.rowid_column, r.rowid_column + DB_COLUMN_NAME_UNITS, 0);
    std::copy(rowid.begin(), rowid.end(), r.rowid_column);
    SE_WCHAR column[DB_COLUMN_NAME_UNITS] = {0};
    EXPECT_EQ(DB_registered_table_get_row_query_column(conn(), &r, column), c.status) << c.what;
    EXPECT_EQ(utf8(column), c.column) << c.what;
  }
  EXPECT_EQ(S_is_registered_table_empty(conn(), u"roads"), 1);
  exec(conn(), u"INSERT INTO roads (objectid) VALUES (1)");
  EXPECT_EQ(S_is_registered_table_empty(conn(), u"roads"), 0);
  EXPECT_EQ(S_is_registered_table_empty(conn(), u"gone"), 0);
}

// The host's registration of every table: one with XML columns.
int S_xml_registration(void *, const SE_WCHAR *, SE_Registration *reg) {
  *reg = SE_Registration{};
  reg->registration_id = 7;
  reg->object_flags = DB_REG_HAS_XML;
  return 0;
}

// The row-id column is added, numbered, made NOT NULL and uniquely
// indexed as far as the table still needs it; never on the raster or
// the XML column, nor by giving up the column's key or index while
// another object holds the row-id index's name.
TEST_F(RegisteredTables, RowidColumnAddedAfterTheFact) {
  struct Case {
    const char *what;
    const char16_t *setup;
    int status;
    std::string ids, indexes;
  } cases[] = {
      {"no such column", u"CREATE TABLE t7 (name VARCHAR2(9))", 0, "1,2,3", "R7_QEL_ROWID_UK+"},
      {"duplicates and NULLs", u"CREATE TABLE t7 (name VARCHAR2(9), objectid INTEGER)", 0, "1,2,3",
       "R7_QEL_ROWID_UK+"},
      {"plain index of that name", u"CREATE TABLE t7 (name VARCHAR2(9), objectid INTEGER)", 0,
       "4,5,6", "R7_QEL_ROWID_UK+"},
      {"that name on another column", u"CREATE TABLE t7 (name VARCHAR2(9), objectid INTEGER)",
       SE_INDEX_EXISTS, "", ""},
      {"that name taken, the key on the column",
       u"CREATE TABLE t7 (name VARCHAR2(9), objectid INTEGER)", SE_INDEX_EXISTS, "", ""},
      {"that name taken, a plain index on the column",
       u"CREATE TABLE t7 (name VARCHAR2(9), objectid INTEGER)", SE_INDEX_EXISTS, "", ""},
      {"text column", u"CREATE TABLE t7 (name VARCHAR2(9), objectid VARCHAR2(9))",
       SE_INVALID_COLUMN_TYPE, "", ""},
      {"the raster column", u"CREATE TABLE t7 (name VARCHAR2(9), objectid INTEGER)",
       SE_INVALID_COLUMN_TYPE, "", ""},
      {"the XML column", u"CREATE TABLE t7 (name VARCHAR2(9), objectid INTEGER)",
       SE_INVALID_COLUMN_TYPE, "", ""},
  };
  // The catalogue rows that make OBJECTID the raster or the XML column.
  ASSERT_EQ(DB_instance_rascol_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(DB_instance_xml_tables_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  exec(conn(),
       u"INSERT INTO raster_columns (rastercolumn_id, owner, table_name, raster_column, cdate, "
       u"base_rastercolumn_id, rastercolumn_mask) VALUES (8, '" +
           owner() + u"', 'T7', 'OBJECTID', 0, 0, 0)");
  exec(conn(),
       u"INSERT INTO table_registry (registration_id, table_name, owner, object_flags, "
       u"registration_date) VALUES (7, 'T7', '" +
           owner() + u"', 0, 0)");
  exec(conn(),
       u"INSERT INTO qel_xml_columns (column_id, registration_id, column_name) VALUES (9, 7, "
       u"'OBJECTID')");
  SE_Registration r = reg_;
  r.registration_id = 7;
  put_text(r.table_name, u"T7");
  for (const Case &c : cases) {
    exec(conn(), c.setup);
    r.object_flags = reg_.object_flags;
    if (std::string(c.what) == "the raster column") r.object_flags |= DB_REG_HAS_RASTER;
    if (std::string(c.what) == "the XML column") r.object_flags |= DB_REG_HAS_XML;
    std::u16string what(c.what, c.what + strlen(c.what));
    if (what == u"duplicates and NULLs") {
      exec(conn(), u"INSERT INTO t7 VALUES ('a', 1)");
      exec(conn(), u"INSERT INTO t7 VALUES ('b', 1)");
      exec(conn(), u"INSERT INTO t7 VALUES ('c', NULL)");
    } else if (what == u"plain index of that name") {
      exec(conn(), u"INSERT INTO t7 VALUES ('a', 4)");
      exec(conn(), u"INSERT INTO t7 VALUES ('b', 5)");
      exec(conn(), u"INSERT INTO t7 VALUES ('c', 6)");
      exec(conn(), u"CREATE INDEX r7_qel_rowid_uk ON t7 (objectid)");
    } else if (what == u"that name on another column") {
      exec(conn(), u"CREATE INDEX r7_qel_rowid_uk ON t7 (name)");
    } else if (what.rfind(u"that name taken", 0) == 0) {
      exec(conn(), u"INSERT INTO t7 VALUES ('a', 4)");
      exec(conn(), what == u"that name taken, the key on the column"
                       ? u"ALTER TABLE t7 ADD CONSTRAINT t7_pk PRIMARY KEY (objectid)"
                       : u"CREATE INDEX t7_ix ON t7 (objectid)");
      exec(conn(), u"CREATE INDEX r7_qel_rowid_uk ON t7 (name)");
    } else {
      exec(conn(), u"INSERT INTO t7 (name) VALUES ('a')");
      exec(conn(), u"INSERT INTO t7 (name) VALUES ('b')");
      exec(conn(), u"INSERT INTO t7 (name) VALUES ('c')");
    }
    conn()->host_block.host_registration_cb =
        r.object_flags & DB_REG_HAS_XML ? S_xml_registration : nullptr;
    const std::string before = indexes(u"T7");
    EXPECT_EQ(DB_registered_table_add_rowid_column(conn(), &r), c.status)
        << c.what << " " << utf8(conn()->xerr.message);
    conn()->host_block.host_registration_cb = nullptr;
    // A refused call keeps the column's key and index.
    if (c.status != 0) {
      EXPECT_EQ(indexes(u"T7"), before) << c.what;
    }
    if (c.status == 0) {
      EXPECT_EQ(query_list(conn(), u"SELECT objectid FROM t7 ORDER BY objectid"), c.ids) << c.what;
      EXPECT_EQ(indexes(u"T7"), c.indexes) << c.what;
      EXPECT_EQ(query(conn(),
                      u"SELECT nullable FROM user_tab_columns WHERE table_name = 'T7' "
                      u"AND column_name = 'OBJECTID'"),
                "N")
          << c.what;
    }
    exec(conn(), u"DROP TABLE t7");
  }
}

// Of two tables whose names differ only in case, "Gsq" and GSQ, the row-id
// column of a registration goes to its own table as stored: added,
// numbered, indexed and made NOT NULL there, the other left as it was.
TEST_F(RegisteredTables, ARowidColumnGoesToTheTableAsStored) {
  exec(conn(), u"CREATE TABLE \"Gsq\" (name VARCHAR2(9))");
  exec(conn(), u"CREATE TABLE GSQ (name VARCHAR2(9))");
  for (const char16_t *row : {u"'a'", u"'b'"})
    exec(conn(), u"INSERT INTO \"Gsq\" (name) VALUES (" + std::u16string(row) + u")");
  exec(conn(), u"INSERT INTO GSQ (name) VALUES ('c')");
  const struct {
    const char16_t *table;
    int32_t id;
    std::string columns, ids, indexes;
  } cases[] = {
      {u"Gsq", 8, "N||", "1,2", "R8_QEL_ROWID_UK+"},
      {u"GSQ", 9, "N|N|", "1", "R9_QEL_ROWID_UK+"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(utf8(c.table));
    SE_Registration r = reg_;
    r.registration_id = c.id;
    put_text(r.table_name, c.table);
    r.object_flags = DB_REG_HAS_ROWID;
    ASSERT_EQ(DB_registered_table_add_rowid_column(conn(), &r), 0) << utf8(conn()->xerr.message);
    std::string columns;  // OBJECTID's nullability in "Gsq", then in GSQ
    for (const char16_t *t : {u"Gsq", u"GSQ"})
      columns += query(conn(),
                       u"SELECT nullable FROM user_tab_columns WHERE column_name = "
                       u"'OBJECTID' AND table_name = '" +
                           std::u16string(t) + u"'") +
                 "|";
    EXPECT_EQ(columns, c.columns);
    std::u16string quoted = u"\"" + std::u16string(c.table) + u"\"";
    EXPECT_EQ(query_list(conn(), u"SELECT objectid FROM " + quoted + u" ORDER BY objectid"), c.ids);
    EXPECT_EQ(indexes(c.table), c.indexes);
  }
}

// What Oracle answers when the row-id index or NOT NULL meets what the
// table holds decides the next step: NULLs under a unique index (ORA-02296)
// are numbered; the column already indexed (ORA-01408) under another name
// is renamed, under the primary key re-keyed, under a plain index
// re-indexed (and numbered when it holds duplicates); a registered view
// (ORA-01702) is left as it is.
TEST_F(RegisteredTables, RowidColumnMeetsWhatTheTableHolds) {
  struct Case {
    const char *what;
    std::vector<std::u16string> setup;  // after CREATE TABLE t7_base
    std::string ids, indexes;           // "" for the view: not read
  } cases[] = {
      {"NULLs under a unique index",
       {u"INSERT INTO t7_base VALUES ('a', 1)", u"INSERT INTO t7_base VALUES ('b', 2)",
        u"INSERT INTO t7_base VALUES ('c', NULL)"},
       "1,2,3",
       "R7_QEL_ROWID_UK+"},
      {"unique index of another name",
       {u"INSERT INTO t7_base VALUES ('a', 4)", u"INSERT INTO t7_base VALUES ('b', 5)",
        u"CREATE UNIQUE INDEX t7_uk ON t7_base (objectid)"},
       "4,5",
       "R7_QEL_ROWID_UK+"},
      {"the primary key's column",
       {u"INSERT INTO t7_base VALUES ('a', 4)", u"INSERT INTO t7_base VALUES ('b', 5)",
        u"ALTER TABLE t7_base ADD CONSTRAINT t7_pk PRIMARY KEY (objectid)"},
       "4,5",
       "R7_QEL_ROWID_UK+"},
      {"plain index of another name",
       {u"INSERT INTO t7_base VALUES ('a', 4)", u"INSERT INTO t7_base VALUES ('b', 5)",
        u"CREATE INDEX t7_ix ON t7_base (objectid)"},
       "4,5",
       "R7_QEL_ROWID_UK+"},
      {"plain index over duplicates",
       {u"INSERT INTO t7_base VALUES ('a', 4)", u"INSERT INTO t7_base VALUES ('b', 4)",
        u"CREATE INDEX t7_ix ON t7_base (objectid)"},
       "1,2",
       "R7_QEL_ROWID_UK+"},
      {"a registered view",
       {u"INSERT INTO t7_base VALUES ('a', 4)",
        u"CREATE VIEW t7 AS SELECT name, objectid FROM t7_base"},
       "",
       ""},
  };
  SE_Registration r = reg_;
  r.registration_id = 7;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    exec(conn(), u"CREATE TABLE t7_base (name VARCHAR2(9), objectid INTEGER)");
    for (const std::u16string &sql : c.setup) exec(conn(), sql);
    const bool view = c.ids.empty();
    put_text(r.table_name, view ? u"T7" : u"T7_BASE");
    EXPECT_EQ(DB_registered_table_add_rowid_column(conn(), &r), 0) << utf8(conn()->xerr.message);
    if (view) {
      EXPECT_EQ(indexes(u"T7_BASE"), "");
      exec(conn(), u"DROP VIEW t7");
    } else {
      EXPECT_EQ(query_list(conn(), u"SELECT objectid FROM t7_base ORDER BY objectid"), c.ids);
      EXPECT_EQ(indexes(u"T7_BASE"), c.indexes);
      EXPECT_EQ(query(conn(),
                      u"SELECT nullable FROM user_tab_columns WHERE table_name = 'T7_BASE' "
                      u"AND column_name = 'OBJECTID'"),
                "N");
    }
    exec(conn(), u"DROP TABLE t7_base");
  }
}

// A UUID column added NOT NULL to a table with rows is filled with the
// all-zero UUID (one UPDATE without an AUTOCOMMIT setting, the fill block
// with one) on the table and its adds table, then made NOT NULL; a fill
// that fails says which of the two it was.
TEST_F(RegisteredTables, UuidColumnsAddedToTablesWithRows) {
  for (const char16_t *id : {u"1", u"2"}) {
    exec(conn(), u"INSERT INTO roads (objectid) VALUES (" + std::u16string(id) + u")");
    exec(conn(),
         u"INSERT INTO a5 (objectid, qel_state_id) VALUES (" + std::u16string(id) + u", 1)");
  }
  const struct {
    int32_t autocommit;
    const char16_t *column;
  } cases[] = {{0, u"U0"}, {2, u"U2"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.autocommit);
    conn()->host_block.autocommit_threshold = c.autocommit;
    SE_COLUMN_DEFW def{};
    put_text(def.name, c.column);
    def.qel_type = DB_COLTYPE_UUID;
    def.size = 38;
    ASSERT_EQ(DB_registered_table_add_column(conn(), &reg_, &def), 0) << utf8(conn()->xerr.message);
    for (const char16_t *t : {u"ROADS", u"A5"}) {
      EXPECT_EQ(query_list(conn(), u"SELECT DISTINCT " + std::u16string(c.column) + u" FROM " + t),
                "{00000000-0000-0000-0000-000000000000}")
          << utf8(t);
      EXPECT_EQ(query(conn(), u"SELECT nullable FROM user_tab_columns WHERE table_name = '" +
                                  std::u16string(t) + u"' AND column_name = '" + c.column + u"'"),
                "N");
    }
  }
  exec(conn(),
       u"CREATE OR REPLACE TRIGGER roads_stop BEFORE UPDATE ON roads FOR EACH ROW BEGIN "
       u"raise_application_error(-20777, 'planted'); END;");
  const struct {
    int32_t autocommit;
    const char16_t *column;
    const char *line;
  } failing[] = {{0, u"F0", "S_alter_uuid_column: Error updating UUID column."},
                 {2, u"F2", "S_alter_uuid_column: Error executing update block."}};
  for (const auto &c : failing) {
    conn()->host_block.autocommit_threshold = c.autocommit;
    SE_COLUMN_DEFW def{};
    put_text(def.name, c.column);
    def.qel_type = DB_COLTYPE_UUID;
    def.size = 38;
    dbtest::LogCapture log;
    EXPECT_EQ(DB_registered_table_add_column(conn(), &reg_, &def), SE_DB_IO_ERROR);
    EXPECT_TRUE(log.contains(c.line)) << c.line;
  }
  conn()->host_block.autocommit_threshold = 0;
}

// An archiving multiversioned table keeps its history table in step: the
// same indexes (not unique, named after the history registration), the
// added column and the renamed one.
SE_WCHAR g_history[DB_QUALIFIED_NAME_UNITS];
int S_archive_info(void *, const SE_WCHAR *, int32_t, SE_ArchiveInfo *info) {
  SES_wstrcpy(info->history_table, g_history);
  return 0;
}
int S_history_registration(void *, const SE_WCHAR *table, SE_Registration *reg) {
  *reg = SE_Registration{};
  reg->registration_id = 6;
  return SES_wstrcmp(table, g_history) == 0 ? 0 : SE_REGISTRATION_NOEXIST;
}

SE_Registration RegisteredTables::archiving() {
  exec(conn(), u"CREATE TABLE roads_h (objectid INTEGER, name VARCHAR2(20), k INTEGER)");
  put_text(g_history, owner() + u".ROADS_H");
  conn()->host_block.host_archive_info_cb = S_archive_info;
  conn()->host_block.host_registration_cb = S_history_registration;
  SE_Registration r = reg_;
  r.object_flags |= DB_REG_ARCHIVING;
  return r;
}

TEST_F(RegisteredTables, TheHistoryTableFollowsTheTable) {
  SE_Registration r = archiving();
  ASSERT_EQ(DB_registered_table_create_index(conn(), &r, u"name", 0, nullptr, u"roads_nm", nullptr),
            0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(indexes(u"ROADS_H"), "H6_ROADS_NM");
  SE_COLUMN_DEFW def{};
  put_text(def.name, u"WIDTH");
  def.qel_type = DB_COLTYPE_INT32;
  def.size = 10;
  def.nullable = 1;
  ASSERT_EQ(DB_registered_table_add_column(conn(), &r, &def), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(columns(u"ROADS_H"), "OBJECTID,NAME,K,WIDTH");
  ASSERT_EQ(DB_registered_table_rename_column(conn(), &r, u"WIDTH", u"BREADTH"), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(columns(u"ROADS_H"), "OBJECTID,NAME,K,BREADTH");
  ASSERT_EQ(DB_registered_table_drop_index(conn(), &r, u"roads_nm"), 0);
  EXPECT_EQ(indexes(u"ROADS_H"), "");
  // Several indexes: one the history table cannot take (it lacks the
  // column) leaves no index behind on any of the three tables, so the
  // same request succeeds once the history table has the column.
  std::u16string col(u"extra");
  SE_WCHAR *cols[] = {col.data()};
  int32_t asc[] = {1};
  DB_IndexDefinition def_ix{1, cols, {}, 0, asc};
  put_text(def_ix.index_name, u"roads_ex");
  exec(conn(), u"ALTER TABLE roads ADD (extra INTEGER)");
  exec(conn(), u"ALTER TABLE a5 ADD (extra INTEGER)");
  EXPECT_NE(DB_registered_table_create_indexes(conn(), &r, 1, &def_ix, nullptr), 0);
  EXPECT_EQ(indexes(u"ROADS") + "/" + indexes(u"A5") + "/" + indexes(u"ROADS_H"), "//");
  exec(conn(), u"ALTER TABLE roads_h ADD (extra INTEGER)");
  EXPECT_EQ(DB_registered_table_create_indexes(conn(), &r, 1, &def_ix, nullptr), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(indexes(u"ROADS") + "/" + indexes(u"A5") + "/" + indexes(u"ROADS_H"),
            "ROADS_EX/ROADS_EX_A/H6_ROADS_EX");
  conn()->host_block.host_archive_info_cb = nullptr;
  conn()->host_block.host_registration_cb = nullptr;
}

// A rename one of the tables refuses (it has a column of the new name
// already) is undone wherever it had got to: the registry rows and the
// table, its adds table and its history table all keep the old name, and
// the same request succeeds once the obstacle is gone.
TEST_F(RegisteredTables, ARefusedRenameLeavesRegistryAndTablesInStep) {
  SE_Registration r = archiving();
  for (const char16_t *table : {u"ROADS", u"ROADS_H"}) {
    SE_RegisteredColumnRecord name{};
    put_text(name.owner, owner());
    put_text(name.table_name, table);
    put_text(name.column_name, u"NAME");
    name.qel_type = DB_COLTYPE_STRING;
    name.column_size = 20;
    name.object_flags = DB_REGCOL_NULLABLE;
    ASSERT_EQ(DB_column_registry_def_insert(conn(), &name, 1), 0) << utf8(conn()->xerr.message);
  }
  auto state = [&] {
    return query_list(conn(),
                      u"SELECT table_name || '.' || column_name FROM column_registry ORDER BY 1") +
           " / " + columns(u"ROADS") + " / " + columns(u"A5") + " / " + columns(u"ROADS_H");
  };
  const struct {
    const char *name;
    const char16_t *table;
    const char *after;
  } cases[] = {
      {"the_table_refuses", u"roads",
       "ROADS.NAME,ROADS_H.NAME / OBJECTID,NAME,K,LABEL / OBJECTID,NAME,K,QEL_STATE_ID / "
       "OBJECTID,NAME,K"},
      {"the_adds_table_refuses", u"a5",
       "ROADS.NAME,ROADS_H.NAME / OBJECTID,NAME,K / OBJECTID,NAME,K,QEL_STATE_ID,LABEL / "
       "OBJECTID,NAME,K"},
      {"the_history_table_refuses", u"roads_h",
       "ROADS.NAME,ROADS_H.NAME / OBJECTID,NAME,K / OBJECTID,NAME,K,QEL_STATE_ID / "
       "OBJECTID,NAME,K,LABEL"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    exec(conn(), u"ALTER TABLE " + std::u16string(c.table) + u" ADD (label INTEGER)");
    EXPECT_EQ(DB_registered_table_rename_column(conn(), &r, u"NAME", u"label"), SE_OBJECT_EXISTS);
    EXPECT_EQ(state(), c.after);
    exec(conn(), u"ALTER TABLE " + std::u16string(c.table) + u" DROP COLUMN label");
  }
  ASSERT_EQ(DB_registered_table_rename_column(conn(), &r, u"NAME", u"label"), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(state(),
            "ROADS.LABEL,ROADS_H.LABEL / OBJECTID,LABEL,K / OBJECTID,LABEL,K,QEL_STATE_ID / "
            "OBJECTID,LABEL,K");
  conn()->host_block.host_archive_info_cb = nullptr;
  conn()->host_block.host_registration_cb = nullptr;
}

// A registration whose shapes come from an SDO_GEOMETRY layer of another
// table takes over that table's row-id information.
TEST_F(RegisteredTables, RowidInfoTakenFromTheSpatialTable) {
  ASSERT_EQ(db_layers_cache_create(conn(), 5), 0);
  exec(conn(),
       u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, "
       u"falsem, munits, object_flags, srtext) VALUES (9, 0, 0, 1000, 0, 1, 0, 1, 1, "
       u"'UNKNOWN')");
  // An SDO_GEOMETRY layer's row.
  auto layer_row = [this](const std::u16string &id, const std::u16string &table) {
    exec(conn(),
         u"INSERT INTO layers (layer_id, description, owner, table_name, spatial_column, "
         u"eflags, layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, srid, "
         u"base_layer_id) VALUES (" +
             id + u", 'geo', '" + owner() + u"', '" + table +
             u"', 'SHAPE', 134217728, 0, 100, 0, 0, 0, 0, 1000, 1000, 5, 9, 0)");
  };
  exec(conn(), u"CREATE TABLE geo (objectid INTEGER, shape MDSYS.SDO_GEOMETRY)");
  layer_row(u"9", u"GEO");
  SE_Registration base = reg_;
  base.registration_id = 9;
  put_text(base.table_name, u"GEO");
  base.object_flags = DB_REG_HAS_ROWID | DB_REG_ROWID_BY_SYSTEM | DB_REG_HAS_LAYER | 0x400000;
  ASSERT_EQ(DB_sp_registry_def_insert(conn(), &base), 0) << utf8(conn()->xerr.message);
  exec(conn(), u"CREATE VIEW geo_v AS SELECT objectid AS gid, shape FROM geo");

  SE_Registration view{};
  put_text(view.owner, owner());
  put_text(view.table_name, u"GEO_V");
  SE_Registration unchanged = view;
  EXPECT_EQ(DB_registration_set_rowid_info(conn(), &view, 0, u"SHAPE"), 0);
  EXPECT_EQ(DB_registration_set_rowid_info(conn(), &view, 77, u"SHAPE"), 0);
  EXPECT_EQ(view.object_flags, unchanged.object_flags);
  ASSERT_EQ(DB_registration_set_rowid_info(conn(), &view, 9, u"SHAPE"), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(view.object_flags, DB_REG_HAS_ROWID | DB_REG_ROWID_BY_SYSTEM | DB_REG_HAS_LAYER |
                                   DB_REG_ROWID_FROM_NATIVE | 0x400000);
  EXPECT_EQ(utf8(view.rowid_column), "SE_SDO_ROWID");

  // The layer of "Geo" takes over from the registration of "Geo" (without
  // 0x400000), not from that of GEO.
  exec(conn(), u"CREATE TABLE \"Geo\" (objectid INTEGER, shape MDSYS.SDO_GEOMETRY)");
  layer_row(u"10", u"Geo");
  SE_Registration mixed = base;
  mixed.registration_id = 10;
  put_text(mixed.table_name, u"Geo");
  mixed.object_flags = DB_REG_HAS_ROWID | DB_REG_ROWID_BY_SYSTEM | DB_REG_HAS_LAYER;
  ASSERT_EQ(DB_sp_registry_def_insert(conn(), &mixed), 0) << utf8(conn()->xerr.message);
  SE_Registration over_mixed = unchanged;
  ASSERT_EQ(DB_registration_set_rowid_info(conn(), &over_mixed, 10, u"SHAPE"), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(over_mixed.object_flags, DB_REG_HAS_ROWID | DB_REG_ROWID_BY_SYSTEM | DB_REG_HAS_LAYER |
                                         DB_REG_ROWID_FROM_NATIVE);
}

}  // namespace
}  // namespace repotest
