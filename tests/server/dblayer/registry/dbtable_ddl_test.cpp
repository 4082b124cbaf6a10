// Plain table DDL against the real server: tables and views dropped by a
// name whose parts are quoted as the catalogue stores them, names that are
// no identifiers refused before any statement, truncation, renaming with
// the spatial metadata rows that follow a table, and dropping one index.
#include <gtest/gtest.h>

#include <string>

#include "db_instance.h"
#include "db_registry.h"
#include "qel_status.h"
#include "registry_records.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

using TableDdl = RepositoryTest;

TEST_F(TableDdl, DropByNameQuotedOrRefused) {
  exec(conn(), u"CREATE TABLE plain_t (x INTEGER)");
  exec(conn(), u"CREATE TABLE \"low_t\" (x INTEGER)");
  exec(conn(), u"CREATE VIEW plain_v AS SELECT x FROM plain_t");
  struct Case {
    const char *name;
    std::u16string table;
    int status;
  } cases[] = {
      {"plain, lower case as written", u"plain_v", -1},
      {"owner qualified", owner() + u".PLAIN_T", 0},
      {"quoted lower case", u"\"low_t\"", 0},
      {"gone", u"PLAIN_T", SE_TABLE_NOEXIST},
      {"a quote inside", u"X\" CASCADE --", SE_INVALID_PARAM_VALUE},
      {"empty", u"", SE_INVALID_PARAM_VALUE},
  };
  for (const Case &c : cases) {
    if (c.status == -1) {
      EXPECT_EQ(DB_view_drop(conn(), c.table.c_str()), 0) << c.name;
      EXPECT_EQ(DB_view_drop(conn(), c.table.c_str()), SE_VIEW_NOEXIST) << c.name;
      continue;
    }
    EXPECT_EQ(DB_table_drop(conn(), c.table.c_str()), c.status) << c.name;
  }
  EXPECT_EQ(query_list(conn(),
                       u"SELECT table_name FROM user_tables WHERE lower(table_name) IN "
                       u"('plain_t', 'low_t')"),
            "");
}

// The table goes with its constraints even while another table's foreign
// key refers to it; a missing table answers -37, and a name that is no
// identifier never reaches the statement.
TEST_F(TableDdl, CascadeDropAndRefusedNames) {
  ASSERT_EQ(exec(conn(), u"CREATE TABLE parent_t (id INTEGER PRIMARY KEY)"), 0);
  ASSERT_EQ(exec(conn(), u"CREATE TABLE child_t (pid INTEGER REFERENCES parent_t (id))"), 0);
  EXPECT_EQ(db_table_drop_cascade_constraints(conn(), (owner() + u".parent_t").c_str()), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM user_tables WHERE table_name = 'PARENT_T'"), "0");
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM user_tables WHERE table_name = 'CHILD_T'"), "1");

  struct Case {
    const char16_t *name;
    int expected;
  } cases[] = {{u"parent_t", -37}, {u"child_t cascade constraints; drop table keep", -66},
               {u"a.b.c", -66},    {u"child_t.", -66},
               {u"", -66},         {u"\"odd\"\"name\"", -66}};
  for (const Case &c : cases)
    EXPECT_EQ(db_table_drop_cascade_constraints(conn(), c.name), c.expected) << utf8(c.name);
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM user_tables WHERE table_name = 'CHILD_T'"), "1");
  EXPECT_EQ(db_table_drop_cascade_constraints(conn(), u"child_t"), 0);
}

const char16_t kSdoMetadata[] =
    u"INSERT INTO USER_SDO_GEOM_METADATA (table_name, column_name, diminfo) VALUES ('%s', "
    u"'SHAPE', MDSYS.SDO_DIM_ARRAY(MDSYS.SDO_DIM_ELEMENT('X', 0, 100, 0.001), "
    u"MDSYS.SDO_DIM_ELEMENT('Y', 0, 100, 0.001)))";

std::u16string S_metadata_row(const char16_t *table) {
  std::u16string sql(kSdoMetadata);
  return sql.replace(sql.find(u"%s"), 2, table);
}

std::string S_metadata_tables(DB_ConnectionRecord *conn) {
  return query_list(conn, u"SELECT table_name FROM user_sdo_geom_metadata ORDER BY table_name");
}

// Truncation empties the table by the name as given; renaming moves the
// spatial metadata rows of an unregistered table to the new name, and a
// drop takes them with the table.
TEST_F(TableDdl, TruncateRenameAndDropCarryTheMetadata) {
  exec(conn(), u"CREATE TABLE parcels (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
  exec(conn(), u"INSERT INTO parcels (id) VALUES (1)");
  exec(conn(), S_metadata_row(u"PARCELS"));
  EXPECT_EQ(DB_table_truncate(conn(), u"parcels"), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM parcels"), "0");
  EXPECT_EQ(DB_table_truncate(conn(), u"no_such_t"), SE_TABLE_NOEXIST);
  // Text that is no plain name stays one quoted name, never SQL.
  EXPECT_EQ(DB_table_truncate(conn(), u"parcels; drop table lots"), SE_TABLE_NOEXIST);
  EXPECT_EQ(DB_table_truncate(conn(), u"parcels\" drop"), SE_INVALID_PARAM_VALUE);

  EXPECT_EQ(DB_table_rename(conn(), (owner() + u".parcels").c_str(), u"lots"), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(S_metadata_tables(conn()), "LOTS");
  exec(conn(), u"CREATE TABLE parcels (id INTEGER)");
  struct Case {
    const char *what;
    const char16_t *from, *to;
    int status;
  } cases[] = {
      {"missing table", u"gone_t", u"other_t", SE_TABLE_NOEXIST},
      {"name taken", u"lots", u"parcels", SE_OBJECT_EXISTS},
      {"new name no identifier", u"lots", u"x\" y", SE_INVALID_PARAM_VALUE},
  };
  for (const Case &c : cases) EXPECT_EQ(DB_table_rename(conn(), c.from, c.to), c.status) << c.what;

  EXPECT_EQ(DB_table_drop(conn(), u"lots"), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(S_metadata_tables(conn()), "");
  EXPECT_EQ(DB_table_drop(conn(), u"lots"), SE_TABLE_NOEXIST);
}

// USER_SDO_GEOM_METADATA holds the caller's own tables: a drop of another
// schema's table of the same name, refused here, leaves the caller's rows
// for its own table as they were (and the other schema's table stands).
TEST_F(TableDdl, DroppingAnotherSchemasTableKeepsTheCallersOwnMetadata) {
  instancetest::create_user(u"R_DROP_OTHER");
  exec(conn(), u"CREATE TABLE roads (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
  exec(conn(), u"GRANT SELECT ON roads TO R_DROP_OTHER");
  instancetest::Instance other(owner(), u"R_DROP_OTHER",
                               instancetest::password_of(u"R_DROP_OTHER"));
  ASSERT_EQ(other.status(), 0) << utf8(other->xerr.message);
  exec(other.get(), u"CREATE TABLE roads (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
  exec(other.get(), S_metadata_row(u"ROADS"));
  exec(other.get(), u"COMMIT");
  EXPECT_EQ(DB_table_drop(other.get(), (owner() + u".roads").c_str()), SE_NO_PERMISSIONS);
  db_transaction_rollback(other.get());
  EXPECT_EQ(S_metadata_tables(other.get()), "ROADS");
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM user_tables WHERE table_name = 'ROADS'"), "1");
  // Its own table dropped, its rows go with it.
  EXPECT_EQ(DB_table_drop(other.get(), u"roads"), 0) << utf8(other->xerr.message);
  EXPECT_EQ(S_metadata_tables(other.get()), "");
}

// Of "Gsq", unregistered, and GSQ, registered, each with spatial metadata
// rows: a drop or rename of "Gsq" acts on "Gsq" as stored, its rows going
// with it or following its new name, and GSQ keeps its table and rows.
// The name was folded to GSQ: the rename renamed GSQ, and the drop, taking
// "Gsq" for the registered GSQ, left its rows behind.
TEST_F(TableDdl, AMixedCaseTableIsDroppedAndRenamedAsStored) {
  ASSERT_EQ(DB_instance_registry_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  static const char *const kRegistryPackages[] = {"registry_util", nullptr};
  load_packages(owner(), kRegistryPackages);
  exec(conn(), u"CREATE TABLE GSQ (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
  exec(conn(), S_metadata_row(u"GSQ"));
  SE_Registration reg{};
  reg.registration_id = 7;
  db_wcopy(reg.owner, DB_OWNER_NAME_UNITS, owner().c_str());
  db_wcopy(reg.table_name, DB_TABLE_NAME_UNITS, u"GSQ");
  ASSERT_EQ(DB_sp_registry_def_insert(conn(), &reg), 0) << utf8(conn()->xerr.message);
  struct Case {
    const char *what;
    std::u16string name;
    const char16_t *new_name;  // null: a drop
    const char *tables, *metadata;
  } const cases[] = {
      {"drop", u"\"Gsq\"", nullptr, "GSQ", "GSQ"},
      {"rename", u"\"Gsq\"", u"\"Gsr\"", "GSQ,Gsr", "GSQ,Gsr"},
      {"drop, owner-qualified", owner() + u".\"Gsq\"", nullptr, "GSQ,Gsr", "GSQ,Gsr"},
  };
  for (const Case &c : cases) {
    exec(conn(), u"CREATE TABLE \"Gsq\" (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
    exec(conn(), S_metadata_row(u"Gsq"));
    exec(conn(), u"COMMIT");
    int rc = c.new_name ? DB_table_rename(conn(), c.name.c_str(), c.new_name)
                        : DB_table_drop(conn(), c.name.c_str());
    EXPECT_EQ(rc, 0) << c.what << " " << utf8(conn()->xerr.message);
    EXPECT_EQ(query_list(conn(),
                         u"SELECT table_name FROM user_tables WHERE upper(table_name) "
                         u"IN ('GSQ', 'GSR') ORDER BY 1"),
              c.tables)
        << c.what;
    EXPECT_EQ(S_metadata_tables(conn()), c.metadata) << c.what;
  }
}

// A drop the server refuses (ORA-02449: another table's foreign key refers
// to the table) leaves the table with its companions: its auto-increment
// column still numbers new rows, and its spatial metadata rows stay. Once
// the drop goes through, both go with the table.
TEST_F(TableDdl, ARefusedDropKeepsTheTablesCompanions) {
  ASSERT_EQ(create_items_table(conn()), 0) << utf8(conn()->xerr.message);
  exec(conn(), S_metadata_row(u"ITEMS"));
  exec(conn(), u"INSERT INTO items (name) VALUES ('a')");
  ASSERT_EQ(exec(conn(), u"CREATE TABLE item_refs (item INTEGER REFERENCES items (id))"), 0);
  const std::u16string sequences =
      u"SELECT count(*) FROM user_sequences WHERE sequence_name LIKE 'SEQ\\_%' ESCAPE '\\'";

  EXPECT_EQ(DB_table_drop(conn(), u"ITEMS"), SE_DB_IO_ERROR);
  EXPECT_EQ(conn()->xerr.dbms_error, 2449) << utf8(conn()->xerr.message);
  EXPECT_EQ(exec(conn(), u"INSERT INTO items (name) VALUES ('b')"), 0)
      << "the auto-increment column numbers the next row";
  EXPECT_EQ(query_list(conn(), u"SELECT id || name FROM items ORDER BY id"), "1a,2b");
  EXPECT_EQ(query(conn(), sequences), "1");
  EXPECT_EQ(S_metadata_tables(conn()), "ITEMS");

  ASSERT_EQ(DB_table_drop(conn(), u"ITEM_REFS"), 0);
  EXPECT_EQ(DB_table_drop(conn(), u"ITEMS"), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(query(conn(), sequences), "0");
  EXPECT_EQ(S_metadata_tables(conn()), "");
}

// The metadata follows a renamed table whose SDO_GEOMETRY column comes
// after a column of another object type.
TEST_F(TableDdl, RenameFindsTheSdoColumnBehindOtherObjectColumns) {
  exec(conn(),
       u"CREATE TABLE marks (id INTEGER, doc XMLTYPE, pos MDSYS.SDO_POINT_TYPE, shape "
       u"MDSYS.SDO_GEOMETRY)");
  exec(conn(), S_metadata_row(u"MARKS"));
  ASSERT_EQ(DB_table_rename(conn(), u"marks", u"marks2"), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(S_metadata_tables(conn()), "MARKS2");
}

// One index goes by its name as given; a missing one answers -64.
TEST_F(TableDdl, DropIndex) {
  exec(conn(), u"CREATE TABLE roads (id INTEGER, name VARCHAR2(20))");
  exec(conn(), u"CREATE INDEX roads_name_ix ON roads (name)");
  EXPECT_EQ(DB_table_drop_index(conn(), nullptr, (owner() + u".roads_name_ix").c_str()), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM user_indexes WHERE table_name = 'ROADS'"), "0");
  EXPECT_EQ(DB_table_drop_index(conn(), u"roads", u"roads_name_ix"), SE_INDEX_NOEXIST);
  EXPECT_EQ(DB_table_drop_index(conn(), u"roads", u"ix; drop table roads"), SE_INDEX_NOEXIST);
  EXPECT_EQ(DB_table_drop_index(conn(), u"roads", u"ix\"; drop table roads"),
            SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM user_tables WHERE table_name = 'ROADS'"), "1");
}

}  // namespace
}  // namespace repotest
