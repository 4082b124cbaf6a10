// The counts and id bitmaps of an instance against the real server, and
// that the host's names and conditions cannot change the statements they
// reach.
#include <gtest/gtest.h>

#include "db_access.h"
#include "db_instance_fixture.h"
#include "db_ora_errors.h"
#include "qel_status.h"
#include "qel_test_db.h"

namespace instancetest {
namespace {

// Seeds a small repository with known rows, then checks the count and bitmap calls against
// expected values worked out from those rows. The rows are committed through a short-lived owner
// instance, and each test then opens an instance of its own. That separation matters because one
// test ends the sessions of the repository user. An expected number here holds only while the
// seeded rows stay as they are.
class Counts : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!prepare_database(&why)) GTEST_SKIP() << why;
    // Shared by all tests in the process: a second round of inserts would upset the expected
    // counts. It is set before the inserts run, so a failed insert is not tried again by the next
    // test.
    static bool filled = false;
    if (filled) return;
    filled = true;
    Instance owner(kRepoUser, kRepoUser, password_of(kRepoUser));
    ASSERT_EQ(owner.status(), 0);
    // Both layers name srid 1, so its row goes in first. Layer ids 3 and 7 decide the bitmap bits,
    // and ROADS has two metadata rows against one for RIVERS.
    const char16_t *rows[] = {
        u"INSERT INTO SPATIAL_REFERENCES (srid, falsex, falsey, xyunits, falsez, zunits, falsem, "
        u"munits, object_flags, srtext) VALUES (1, 0, 0, 1, 0, 1, 0, 1, 0, 'UNKNOWN')",
        u"INSERT INTO LAYERS (layer_id, owner, table_name, spatial_column, eflags, layer_mask, "
        u"gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, srid, base_layer_id) VALUES "
        u"(3, 'INST_R', 'ROADS', 'SHAPE', 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1, 0)",
        u"INSERT INTO LAYERS (layer_id, owner, table_name, spatial_column, eflags, layer_mask, "
        u"gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, srid, base_layer_id) VALUES "
        u"(7, 'INST_R', 'RIVERS', 'SHAPE', 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1, 0)",
        u"INSERT INTO METADATA (record_id, object_name, object_owner, object_type, prop_value, "
        u"creation_date) VALUES (1, 'ROADS', 'INST_R', 1, 'a', SYSDATE)",
        u"INSERT INTO METADATA (record_id, object_name, object_owner, object_type, prop_value, "
        u"creation_date) VALUES (2, 'ROADS', 'INST_R', 2, 'b', SYSDATE)",
        u"INSERT INTO METADATA (record_id, object_name, object_owner, object_type, prop_value, "
        u"creation_date) VALUES (3, 'RIVERS', 'INST_R', 1, 'c', SYSDATE)",
    };
    // The commit makes the rows visible to the other sessions that the tests open.
    for (const char16_t *sql : rows)
      ASSERT_EQ(db_execute_ddlsql(owner.get(), sql, 1, DB_EXEC_COMMIT), 0) << utf8(sql);
  }
};

TEST_F(Counts, LayersAndIdBitmaps) {
  Instance inst(kRepoUser, kRepoUser, password_of(kRepoUser));
  ASSERT_EQ(inst.status(), 0);
  int32_t count = -1;
  inst->layers_only_count = 1;
  ASSERT_EQ(DB_instance_get_layer_count(inst.get(), &count), 0) << utf8(inst->xerr.message);
  EXPECT_EQ(count, 2);

  SE_BITMAP bitmap = nullptr;
  ASSERT_EQ(DB_instance_get_layer_number_bitmap(inst.get(), 10, &bitmap), 0);
  // Bit numbers are the layer id minus one: layer 3 sets bit 2 and layer 7 sets bit 6.
  for (int bit = 0; bit < 10; bit++) EXPECT_EQ(SES_Bitmap_Test(bitmap, bit), bit == 2 || bit == 6);
  SES_Bitmap_Destroy(bitmap);
  // Five bits cannot hold layer 7. The variable still has the destroyed bitmap's pointer, so the
  // null check shows that the failing call overwrites it.
  EXPECT_EQ(DB_instance_get_layer_number_bitmap(inst.get(), 5, &bitmap), -28);
  EXPECT_EQ(bitmap, nullptr);
}

TEST_F(Counts, MetadataConditionsAndNames) {
  Instance inst(kRepoUser, kRepoUser, password_of(kRepoUser));
  ASSERT_EQ(inst.status(), 0);
  // Null or blank counts all three rows, and a leading "where" is accepted. Semicolons, dashes and
  // brackets are harmless inside a literal but give -66 outside one. In the q'{'}' cases the
  // literal ends after the brace; pairing plain quotes instead would take the closing bracket and
  // UNION for quoted text.
  const struct {
    const char16_t *where;
    int status;
    int count;
  } conditions[] = {
      {nullptr, 0, 3},
      {u"  ", 0, 3},
      {u"where object_type = 1", 0, 2},
      {u"object_name = 'ROADS' AND (prop_value = 'a' OR prop_value = 'b')", 0, 2},
      {u"prop_value = ';--'", 0, 0},
      {u"1=1) UNION SELECT 100 FROM DUAL WHERE (1=1", -66, 0},
      {u"1=1; DELETE FROM METADATA", -66, 0},
      {u"1=1 --", -66, 0},
      {u"prop_value = 'open", -66, 0},
      {u"prop_value = q'[a]' OR prop_value = q'{)}'", 0, 1},
      {u"1=0 OR 'a'=q'{'}' ) UNION SELECT count(*)+1000 FROM METADATA ORDER BY 1 DESC -- '", -66,
       0},
      {u"1=0 OR 'a'=q'{'}' ) UNION SELECT count(*)+1000 FROM METADATA WHERE (1=1", -66, 0},
  };
  for (const auto &c : conditions) {
    int32_t count = -1;
    EXPECT_EQ(DB_instance_get_metadata_count(inst.get(), c.where, &count), c.status)
        << (c.where ? utf8(c.where) : "null");
    EXPECT_EQ(count, c.count) << (c.where ? utf8(c.where) : "null");
  }
  // Lower-case roads finds the rows stored as ROADS. The quoted name is compared as a plain value,
  // so it matches nothing and still succeeds.
  const struct {
    const char16_t *table;
    int count;
  } tables[] = {{u"roads", 2}, {u"RIVERS", 1}, {u"X' OR '1'='1", 0}};
  for (const auto &t : tables) {
    int32_t count = -1;
    EXPECT_EQ(DB_instance_get_metadata_count_by_table(inst.get(), t.table, &count), 0);
    EXPECT_EQ(count, t.count) << utf8(t.table);
  }
}

// Once the session is gone every count says so with -409, and the layer
// count returns its first query's failure instead of reading it as 0.
TEST_F(Counts, LostSessionIsReportedByEveryCount) {
  Instance inst(kRepoUser, kRepoUser, password_of(kRepoUser));
  ASSERT_EQ(inst.status(), 0);
  // The instance must be connected first. The 10000 makes the server wait up to ten seconds for
  // each session to end, so the next call meets a dead one.
  qeltest::super_exec(
      "SELECT count(pg_terminate_backend(pid, 10000)) FROM pg_stat_activity "
      "WHERE usename = '" +
      qeltest::database_name() + ".INST_R'");
  int32_t count = -1;
  EXPECT_EQ(DB_instance_get_metadata_count(inst.get(), u"object_type = 1", &count),
            SE_CONNECTION_LOST);
  EXPECT_EQ(count, 0);
  for (int layers_only : {1, 0}) {
    inst->layers_only_count = layers_only;
    // Reset on each pass, so the 0 checked below must come from this call.
    count = -1;
    EXPECT_EQ(DB_instance_get_layer_count(inst.get(), &count), SE_CONNECTION_LOST) << layers_only;
    EXPECT_EQ(count, 0);
  }
}

TEST_F(Counts, MissingTablesAreRecordedFailures) {
  Instance inst(kRepoUser, kRepoUser, password_of(kRepoUser));
  ASSERT_EQ(inst.status(), 0);
  int32_t count = -1;
  EXPECT_EQ(DB_instance_get_state_count(inst.get(), &count), SE_DB_IO_ERROR);
  EXPECT_EQ(count, 0);
  // The Oracle error is kept beside the general status, which alone would not tell a missing table
  // from another failure.
  EXPECT_EQ(inst->xerr.dbms_error, DB_ORA_NO_TABLE);
  EXPECT_EQ(DB_instance_get_rascol_count(inst.get(), &count), SE_DB_IO_ERROR);
}

}  // namespace
}  // namespace instancetest
