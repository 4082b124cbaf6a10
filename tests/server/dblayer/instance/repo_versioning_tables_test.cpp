// The versioning system tables against the real server: VERSIONS, STATES
// and MVTABLES_MODIFIED made by their creators with the DEFAULT version,
// the base state and the state-id sequence; probes before and after; the
// upgrades of older VERSIONS and STATES layouts with their rows kept.
#include <gtest/gtest.h>

#include "db_instance.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

class VersioningTables : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!prepare(&why)) GTEST_SKIP() << why;
  }
};

int S_versions_probe(DB_ConnectionRecord *c) {
  return DB_instance_versions_table_exists(c, nullptr);
}
int S_states_probe(DB_ConnectionRecord *c) { return DB_instance_states_table_exists(c, nullptr); }

TEST_F(VersioningTables, CreatorsWithTheirInitialRows) {
  make_user(u"R_VERSIONING");
  BareSchema schema(u"R_VERSIONING");
  DB_ConnectionRecord *c = schema.get();
  const struct {
    const char *name;
    int (*create)(DB_ConnectionRecord *, const SYS_TAB_CONFIG *);
    int (*probe)(DB_ConnectionRecord *);
    const char *constraints;
    const char16_t *rows;  // the initial rows as text
    const char *expected;
  } cases[] = {
      {"VERSIONS", DB_instance_versions_table_create, S_versions_probe, "VERSIONS_UK,VERSIONS_UK2",
       u"SELECT name || '/' || owner || '/' || version_id || '/' || status || '/' || state_id || "
       u"'/' || description || "
       u"'/' || NVL(parent_name, '-') FROM versions",
       "DEFAULT/R_VERSIONING/1/1/0/Instance default version./-"},
      {"STATES", DB_instance_states_table_create, S_states_probe, "STATES_CUK,STATES_PK",
       u"SELECT state_id || '/' || owner || '/' || parent_state_id || '/' || lineage_name || '/' "
       u"|| "
       u"NVL2(closing_time, 'closed', 'open') FROM states",
       "0/R_VERSIONING/0/0/closed"},
      {"MVTABLES_MODIFIED", DB_instance_modified_table_create, DB_instance_modified_table_exists,
       "", u"SELECT count(*) FROM mvtables_modified", "0"},
  };
  for (const auto &t : cases) {
    SCOPED_TRACE(t.name);
    std::u16string name(t.name, t.name + strlen(t.name));
    EXPECT_EQ(t.probe(c), SE_TABLE_NOEXIST);
    ASSERT_EQ(t.create(c, nullptr), 0) << utf8(c->xerr.message);
    EXPECT_EQ(t.probe(c), 0);
    EXPECT_EQ(query_list(c, t.rows), t.expected);
    EXPECT_NE(t.create(c, nullptr), 0);  // the name is in use
    EXPECT_EQ(query_list(c, t.rows), t.expected);
    EXPECT_EQ(
        query_list(c, u"SELECT constraint_name FROM user_constraints WHERE table_name = '" + name +
                          u"' AND constraint_type IN ('P','U','R') ORDER BY constraint_name"),
        t.constraints);
    EXPECT_EQ(query(c,
                    u"SELECT privilege FROM user_tab_privs_made WHERE grantee = 'PUBLIC' AND "
                    u"table_name = '" +
                        name + u"'"),
              "SELECT");
  }
  EXPECT_EQ(
      query(c, u"SELECT uniqueness FROM user_indexes WHERE index_name = 'MVTABLES_MODIFIED_IX'"),
      "UNIQUE");
  EXPECT_EQ(
      query(c,
            u"SELECT count(*) FROM user_sequences WHERE sequence_name = 'STATE_ID_GENERATOR_NC'"),
      "1");
  EXPECT_EQ(query(c, u"SELECT state_id_generator_nc.nextval FROM dual"), "1");
  int64_t highest = -1;
  EXPECT_EQ(DB_instance_get_max_state_id(c, &highest), 0);
  EXPECT_EQ(highest, 0);
  EXPECT_EQ(DB_instance_states_constraint_exists(c), 0);
  EXPECT_EQ(DB_instance_update_system_table_stats(c, u"R_VERSIONING.STATES"), 0);
  // The state-id sequence made again after the largest state id: none
  // follows the last 64-bit one (-41), and no sequence is made.
  exec(c, u"DROP SEQUENCE state_id_generator_nc");
  exec(c,
       u"INSERT INTO states (state_id, owner, creation_time, closing_time, parent_state_id, "
       u"lineage_name) SELECT 9223372036854775807, owner, creation_time, closing_time, 0, "
       u"9223372036854775807 FROM states WHERE state_id = 0");
  EXPECT_EQ(S_states_probe(c), SE_VALUE_TOO_LARGE);
  EXPECT_EQ(
      query(c,
            u"SELECT count(*) FROM user_sequences WHERE sequence_name = 'STATE_ID_GENERATOR_NC'"),
      "0");
}

TEST_F(VersioningTables, OlderLayoutsAreBroughtUpToDate) {
  make_user(u"R_OLDVERSIONS");
  BareSchema schema(u"R_OLDVERSIONS");
  DB_ConnectionRecord *c = schema.get();
  // VERSIONS without version ids: numbered in row order, parents by name.
  exec(c,
       u"CREATE TABLE versions (name NVARCHAR2(64) NOT NULL, owner NVARCHAR2(32) NOT NULL, status "
       u"INTEGER NOT NULL, "
       u"state_id INTEGER NOT NULL, description NVARCHAR2(65) NULL, parent_name NVARCHAR2(64) "
       u"NULL, parent_owner "
       u"NVARCHAR2(32) NULL, creation_time DATE NOT NULL, CONSTRAINT versions_uk UNIQUE (name, "
       u"owner))");
  exec(
      c,
      u"INSERT INTO versions VALUES ('DEFAULT', 'R_OLDVERSIONS', 1, 0, NULL, NULL, NULL, SYSDATE)");
  exec(c,
       u"INSERT INTO versions VALUES ('EDIT', 'U1', 1, 3, NULL, 'DEFAULT', 'R_OLDVERSIONS', "
       u"SYSDATE)");
  ASSERT_EQ(DB_instance_versions_table_exists(c, nullptr), 0) << utf8(c->xerr.message);
  EXPECT_EQ(query_list(c,
                       u"SELECT name || ':' || NVL(TO_CHAR(parent_version_id), '-') FROM versions "
                       u"ORDER BY version_id"),
            "DEFAULT:-,EDIT:1");
  EXPECT_EQ(DB_instance_versions_table_exists(c, nullptr), 0);

  // STATES with the older lineage columns and without lineage_name.
  exec(c,
       u"CREATE TABLE states (state_id INTEGER NOT NULL, owner NVARCHAR2(32) NOT NULL, "
       u"creation_time DATE NOT NULL, "
       u"closing_time DATE, parent_state_id INTEGER NOT NULL, lineage INTEGER, lineage_length "
       u"INTEGER NOT NULL, "
       u"CONSTRAINT states_pk PRIMARY KEY (state_id))");
  exec(c, u"INSERT INTO states VALUES (0, 'R_OLDVERSIONS', SYSDATE, SYSDATE, 0, 0, 1)");
  exec(c, u"INSERT INTO states VALUES (7, 'R_OLDVERSIONS', SYSDATE, NULL, 0, 0, 2)");
  ASSERT_EQ(DB_instance_states_table_exists(c, nullptr), 0) << utf8(c->xerr.message);
  EXPECT_EQ(query(c,
                  u"SELECT nullable FROM user_tab_columns WHERE table_name = 'STATES' AND "
                  u"column_name = 'LINEAGE_LENGTH'"),
            "Y");
  EXPECT_EQ(query(c, u"SELECT state_id_generator_nc.nextval FROM dual"),
            "8");  // after the highest state
  ASSERT_EQ(DB_instance_states_table_upgrade(c), 0);
  EXPECT_EQ(query(c,
                  u"SELECT count(*) FROM user_tab_columns WHERE table_name = 'STATES' AND "
                  u"column_name LIKE 'LINEAGE%'"),
            "0");
  EXPECT_EQ(DB_instance_states_constraint_exists(c), SE_INDEX_NOEXIST);
  // STATE_LINEAGES computed from the tree gives every state its lineage name.
  ASSERT_EQ(DB_instance_lineages_table_create(c, nullptr, 0, 0, 0), 0) << utf8(c->xerr.message);
  EXPECT_EQ(query_list(c, u"SELECT state_id || ':' || lineage_name FROM states ORDER BY state_id"),
            "0:0,7:7");
  EXPECT_EQ(DB_instance_states_constraint_exists(c), 0);
}

// A VERSIONS table whose names are 32 wide is converted by the probe: its
// rows copied into a new table with version ids, the old table dropped.
// Each step refused once, and a conversion stopped after its new table
// was made or after its rows were copied without their parent ids
// (planted): every version stays in VERSIONS, and the next probe ends with
// the converted table, its parent ids set, and no versions_80_temp. A
// refused copy once left an emptied VERSIONS beside versions_80_temp for
// good; a copy stopped before its parent ids once lost them for good.
TEST_F(VersioningTables, NarrowVersionNamesAreWidenedWhereverTheyStop) {
  enum Stop { kRuns, kAfterNewTable, kAfterRowCopy };
  const struct {
    const char *name;
    const char16_t *user;
    const char *refused;  // the text of the statement refused, or nothing
    Stop planted;         // where a conversion stopped, planted
  } cases[] = {
      {"nothing refused", u"R_NARROW0", nullptr, kRuns},
      {"the copy", u"R_NARROW1", "FROM   versions_80_temp", kRuns},
      {"the parents", u"R_NARROW2", "UPDATE versions outer", kRuns},
      {"the old table's drop", u"R_NARROW3", "DROP TABLE versions_80_temp", kRuns},
      {"stopped after the new table", u"R_NARROW4", nullptr, kAfterNewTable},
      {"stopped after the rows' copy", u"R_NARROW5", nullptr, kAfterRowCopy},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    make_user(k.user);
    BareSchema schema(k.user);
    DB_ConnectionRecord *c = schema.get();
    exec(c,
         u"CREATE TABLE versions (name NVARCHAR2(32) NOT NULL, owner NVARCHAR2(32) NOT NULL, "
         u"status INTEGER NOT NULL, state_id INTEGER NOT NULL, description NVARCHAR2(65) NULL, "
         u"parent_name NVARCHAR2(32) NULL, parent_owner NVARCHAR2(32) NULL, creation_time DATE "
         u"NOT NULL, CONSTRAINT versions_uk UNIQUE (name, owner))");
    exec(c, u"INSERT INTO versions VALUES ('DEFAULT', 'O', 1, 0, NULL, NULL, NULL, SYSDATE)");
    exec(c, u"INSERT INTO versions VALUES ('EDIT', 'U1', 1, 3, NULL, 'DEFAULT', 'O', SYSDATE)");
    if (k.planted != kRuns) {
      exec(c, u"RENAME versions TO versions_80_temp");
      exec(c, u"ALTER TABLE versions_80_temp DROP CONSTRAINT versions_uk");
      ASSERT_EQ(DB_instance_versions_table_create(c, nullptr), 0) << utf8(c->xerr.message);
      if (k.planted == kAfterRowCopy) {
        exec(c, u"DELETE FROM versions");
        exec(c,
             u"INSERT INTO versions SELECT name, owner, ROWNUM, status, state_id, description, "
             u"parent_name, parent_owner, NULL, creation_time FROM versions_80_temp");
      }
    } else {
      if (k.refused) QELOCIExecuteFault(k.refused, 54);
      DB_instance_versions_table_exists(c, nullptr);
      QELOCIExecuteFault(nullptr, 0);
      EXPECT_EQ(query_list(c, u"SELECT name FROM versions ORDER BY name"), "DEFAULT,EDIT")
          << "every version in VERSIONS";
    }
    ASSERT_EQ(DB_instance_versions_table_exists(c, nullptr), 0) << utf8(c->xerr.message);
    EXPECT_EQ(query_list(c,
                         u"SELECT name || ':' || NVL(TO_CHAR(parent_version_id), '-') FROM "
                         u"versions ORDER BY version_id"),
              "DEFAULT:-,EDIT:1");
    EXPECT_EQ(query(c,
                    u"SELECT char_length FROM user_tab_columns WHERE table_name = 'VERSIONS' "
                    u"AND column_name = 'NAME'"),
              "64");
    EXPECT_EQ(query(c, u"SELECT count(*) FROM user_tables WHERE table_name = 'VERSIONS_80_TEMP'"),
              "0");
  }
}

// A STATES table whose key still has its older name: the upgrade renames
// the constraint, then its index, which keeps its own name in between, as
// in Oracle (the second rename would otherwise find no index).
TEST_F(VersioningTables, StatesKeyTakesItsNewNameFromTheOlderOne) {
  make_master_schema();
  make_user(u"R_STATESUK");
  BareSchema schema(u"R_STATESUK");
  DB_ConnectionRecord *c = schema.get();
  exec(c,
       u"CREATE TABLE states (state_id INTEGER NOT NULL, owner NVARCHAR2(32) NOT NULL, "
       u"creation_time DATE NOT NULL, closing_time DATE, parent_state_id INTEGER NOT NULL, "
       u"lineage_name INTEGER NOT NULL, CONSTRAINT states_pk PRIMARY KEY (state_id), "
       u"CONSTRAINT states_uk UNIQUE (parent_state_id, lineage_name))");
  EXPECT_EQ(DB_instance_states_constraint_exists(c), 0);  // under its older name
  ASSERT_EQ(DB_instance_states_constraint_create(c, nullptr), 0) << utf8(c->xerr.message);
  EXPECT_EQ(query_list(c,
                       u"SELECT constraint_name || ':' || index_name FROM user_constraints "
                       u"WHERE table_name = 'STATES' AND constraint_type = 'U'"),
            "STATES_CUK:STATES_CUK");
  EXPECT_EQ(query(c, u"SELECT count(*) FROM user_indexes WHERE index_name = 'STATES_UK'"), "0");
  // The key is found under its new name: an upgrade has nothing left to do.
  EXPECT_EQ(DB_instance_states_constraint_exists(c), 0);
}

}  // namespace
}  // namespace repotest
