// Upkeep of a raster column against the server: the row trigger's rules,
// the purge of unreferenced rasters, truncation, the column's removal,
// grants and revokes following the user table, and the NOWAIT locks.
#include <gtest/gtest.h>

#include "db_conn.h"
#include "db_instance_fixture.h"
#include "db_state_records.h"
#include "qel_string.h"
#include "raster_fixture.h"

namespace rastertest {
namespace {

class RasterUpkeep : public RasterTest {
 protected:
  // Raster id with one band (id 10 * raster id).
  void raster(int32_t id) {
    SE_RasterRecord r{id, 1, {0}};
    ASSERT_EQ(DB_raster_def_insert(conn(), &r), 0) << xerr();
    SE_RasterBandRecord b{};
    b.rasterband_id = 10 * id;
    b.raster_id = id;
    b.rastercolumn_id = 1;
    ASSERT_EQ(DB_rasterband_def_insert(conn(), &b), 0) << xerr();
  }
  int status_of(const std::u16string &sql) {
    return db_execute_ddlsql(conn(), sql.c_str(), 0, DB_EXEC_COMMIT);
  }
  // The privileges granted on a table to the access user, in order.
  std::string privileges(const std::u16string &table) {
    return list(
        u"SELECT privilege FROM user_tab_privs_made WHERE grantee = 'ACCESS_U' AND "
        u"table_name = '" +
        table + u"' ORDER BY 1");
  }
  static int32_t value_kind_;
  static int32_t S_value_kind(void *, const SE_RasterColumnRecord *) { return value_kind_; }
};

int32_t RasterUpkeep::value_kind_ = 0;

// The trigger admits only raster ids of the raster table, refuses
// replacing one raster id by another, and marks a raster a row gives up;
// the purge deletes the marked rasters with their bands.
TEST_F(RasterUpkeep, TriggerMarksAndPurgeDeletes) {
  SE_RasterColumnRecord r = make_column(1, 1);
  raster(1);
  raster(2);
  raster(3);
  raster(4);
  EXPECT_EQ(status_of(u"INSERT INTO t1 (id, raster) VALUES (1, 99)"), 20015);
  EXPECT_NE(utf8(conn()->xerr.message).find("Invalid raster ID 99"), std::string::npos) << xerr();
  repotest::exec(conn(), u"INSERT INTO t1 (id, raster) VALUES (1, 1)");
  repotest::exec(conn(), u"INSERT INTO t1 (id, raster) VALUES (2, 2)");
  repotest::exec(conn(), u"INSERT INTO t1 (id, raster) VALUES (3, 3)");
  EXPECT_EQ(status_of(u"UPDATE t1 SET raster = 4 WHERE id = 1"), 20015);
  repotest::exec(conn(), u"UPDATE t1 SET raster = NULL WHERE id = 1");
  repotest::exec(conn(), u"DELETE FROM t1 WHERE id = 2");
  EXPECT_EQ(list(u"SELECT raster_id || ':' || NVL(raster_flags, 0) FROM qel_ras_1 ORDER BY 1"),
            "1:1,2:2,3:0,4:0");
  ASSERT_EQ(db_rastercolumn_delete_orphan_rasters(conn(), &r), 0) << xerr();
  EXPECT_EQ(list(u"SELECT raster_id FROM qel_ras_1 ORDER BY 1"), "3,4");
  EXPECT_EQ(list(u"SELECT rasterband_id FROM qel_bnd_1 ORDER BY 1"), "30,40");
}

// A multiversioned table's base row that lets its raster go does not mark
// it: an edit's adds row may still name it, and the versioned edits purge
// through their logs. The purge keeps the raster the adds row names.
TEST_F(RasterUpkeep, SiblingEditKeepsTheRaster) {
  business_table(2);
  repotest::exec(conn(), u"CREATE TABLE a2 (id INTEGER, qel_state_id INTEGER)");
  SE_RasterColumnRecord r = record(2, 2);
  ASSERT_EQ(DB_rastercolumn_create_tables(conn(), &r), 0) << xerr();
  SE_Registration reg = registration(2, DB_REG_HAS_RASTER | DB_REG_MULTIVERSION);
  ASSERT_EQ(DB_rastercolumn_alter_user_table(conn(), &r, &reg), 0) << xerr();
  repotest::exec(conn(), u"INSERT INTO qel_ras_2 (raster_id) VALUES (1)");
  repotest::exec(conn(), u"INSERT INTO t2 (id, raster) VALUES (1, 1)");
  repotest::exec(conn(), u"INSERT INTO a2 (id, qel_state_id, raster) VALUES (1, 5, 1)");
  repotest::exec(conn(), u"DELETE FROM t2 WHERE id = 1");
  ASSERT_EQ(db_rastercolumn_delete_orphan_rasters(conn(), &r), 0) << xerr();
  EXPECT_EQ(list(u"SELECT raster_id || ':' || NVL(raster_flags, 0) FROM qel_ras_2"), "1:0");
}

// Truncation empties the storage tables and nulls the column; dropping the
// column leaves the table without it, and a missing table is -37.
TEST_F(RasterUpkeep, TruncateAndSetNull) {
  SE_RasterColumnRecord r = make_column(1, 1);
  raster(1);
  repotest::exec(conn(), u"INSERT INTO t1 (id, raster) VALUES (1, 1)");
  // The column's update refused: nothing is emptied, the row keeps its raster.
  repotest::exec(conn(),
                 u"CREATE TRIGGER null_breaker BEFORE UPDATE ON t1 FOR EACH ROW "
                 u"BEGIN raise_application_error(-20001, 'no nulls'); END;");
  EXPECT_NE(DB_rastercolumn_truncate_tables(conn(), &r, nullptr), 0);
  db_rollback_ddlsql(conn());
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM qel_ras_1") + one(u"SELECT COUNT(*) FROM qel_bnd_1") +
                one(u"SELECT COUNT(raster) FROM t1"),
            "111");
  repotest::exec(conn(), u"DROP TRIGGER null_breaker");
  ASSERT_EQ(DB_rastercolumn_truncate_tables(conn(), &r, nullptr), 0) << xerr();
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM qel_ras_1") + one(u"SELECT COUNT(*) FROM qel_bnd_1") +
                one(u"SELECT COUNT(raster) FROM t1") + one(u"SELECT COUNT(*) FROM t1"),
            "0001");
  ASSERT_EQ(DB_rastercolumn_drop_user_trigger(conn(), 1), 0);
  ASSERT_EQ(DB_rastercolumn_set_null(conn(), &r, nullptr), 0) << xerr();
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM user_tab_columns WHERE table_name = 'T1'"), "1");
  SE_RasterColumnRecord gone = record(9, 9);
  EXPECT_EQ(DB_rastercolumn_set_null(conn(), &gone, nullptr), SE_TABLE_NOEXIST);
}

// Grants reach the storage tables: INSERT brings SELECT, UPDATE gives the
// storage tables all four privileges; an empty revoke does nothing.
TEST_F(RasterUpkeep, GrantsFollowTheUserTable) {
  std::string why;
  ASSERT_TRUE(dbtest::prepare_database(&why)) << why;
  SE_RasterColumnRecord r = make_column(1, 1);
  ASSERT_EQ(DB_rastercolumn_grant_access(conn(), &r, 8, 0, dbtest::kUser), 0) << xerr();
  EXPECT_EQ(privileges(u"T1"), "INSERT,SELECT");
  EXPECT_EQ(privileges(u"QEL_BLK_1"), "INSERT,SELECT");
  ASSERT_EQ(DB_rastercolumn_grant_access(conn(), &r, 4, 0, dbtest::kUser), 0) << xerr();
  EXPECT_EQ(privileges(u"T1"), "INSERT,SELECT,UPDATE");
  EXPECT_EQ(privileges(u"QEL_RAS_1"), "DELETE,INSERT,SELECT,UPDATE");
  ASSERT_EQ(DB_rastercolumn_revoke_access(conn(), &r, 0, dbtest::kUser), 0);
  EXPECT_EQ(privileges(u"QEL_AUX_1"), "DELETE,INSERT,SELECT,UPDATE");
  ASSERT_EQ(DB_rastercolumn_revoke_access(conn(), &r, 30, dbtest::kUser), 0) << xerr();
  EXPECT_EQ(privileges(u"T1") + privileges(u"QEL_BND_1"), "");
}

// The object storage kinds: grants and revokes reach their own storage
// tables (GeoRaster its raster data table, ST_Raster its auxiliary and
// block tables, none where the values keep their content in the rows);
// truncation empties those tables and nulls the column.
TEST_F(RasterUpkeep, ObjectKindsGrantRevokeAndTruncate) {
  std::string why;
  ASSERT_TRUE(dbtest::prepare_database(&why)) << why;
  ASSERT_TRUE(install_st_raster(&why)) << why;
  const struct {
    const char *name;
    int32_t kind, value_kind;
    std::vector<const char16_t *> storage;
    const char16_t *value;
  } cases[] = {
      {"GeoRaster",
       DB_RASTER_KIND_GEORASTER,
       0,
       {u"QEL_RDT_"},
       u"MDSYS.SDO_GEORASTER(21001, NULL, 'QEL_RDT_2', 1, NULL)"},
      {"ST_Raster",
       DB_RASTER_KIND_ST_RASTER,
       0,
       {u"QEL_AUX_", u"QEL_BLK_"},
       u"QEL.ST_RASTER(1, -1, NULL, NULL, NULL, NULL, NULL)"},
      {"ST_Raster pixel values",
       DB_RASTER_KIND_ST_RASTER,
       4,
       {},
       u"QEL.ST_RASTER(NULL, 4, NULL, NULL, NULL, NULL, NULL)"},
  };
  conn()->host_block.raster_value_kind_cb = &RasterUpkeep::S_value_kind;
  int32_t n = 2;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    value_kind_ = c.value_kind;
    business_table(n);
    SE_Registration reg = registration(n);
    SE_RasterColumnRecord r = record(n, n, c.kind);
    ASSERT_NO_FATAL_FAILURE(add_column(&r, reg));
    std::u16string table = u"T" + S16(n);
    ASSERT_EQ(DB_rastercolumn_grant_access(conn(), &r, 4, 0, dbtest::kUser), 0) << xerr();
    EXPECT_EQ(privileges(table), "SELECT,UPDATE");
    for (const char16_t *prefix : c.storage)
      EXPECT_EQ(privileges(prefix + S16(n)), "DELETE,INSERT,SELECT,UPDATE") << utf8(prefix);
    EXPECT_EQ(list(u"SELECT COUNT(*) FROM user_tab_privs_made WHERE grantee = 'ACCESS_U'"),
              std::to_string(2 + 4 * c.storage.size()));
    ASSERT_EQ(DB_rastercolumn_revoke_access(conn(), &r, 30, dbtest::kUser), 0) << xerr();
    EXPECT_EQ(list(u"SELECT COUNT(*) FROM user_tab_privs_made WHERE grantee = 'ACCESS_U'"), "0");

    repotest::exec(conn(), u"INSERT INTO " + table + u" (id, raster) VALUES (1, " + c.value + u")");
    for (const char16_t *prefix : c.storage)
      repotest::exec(conn(), std::u16string(prefix) == u"QEL_RDT_"
                                 ? u"INSERT INTO qel_rdt_" + S16(n) +
                                       u" (rasterid, pyramidlevel, bandblocknumber, "
                                       u"rowblocknumber, columnblocknumber) VALUES (1, 0, 0, 0, 0)"
                                 : u"INSERT INTO " + std::u16string(prefix) + S16(n) +
                                       (std::u16string(prefix) == u"QEL_AUX_"
                                            ? u" VALUES (11, 2, EMPTY_BLOB())"
                                            : u" VALUES (11, 0, 0, 0, EMPTY_BLOB())"));
    ASSERT_EQ(DB_rastercolumn_truncate_tables(conn(), &r, nullptr), 0) << xerr();
    EXPECT_EQ(one(u"SELECT COUNT(raster) || '/' || COUNT(*) FROM " + table), "0/1");
    for (const char16_t *prefix : c.storage)
      EXPECT_EQ(one(u"SELECT COUNT(*) FROM " + std::u16string(prefix) + S16(n)), "0")
          << utf8(prefix);
    n++;
  }
  conn()->host_block.raster_value_kind_cb = nullptr;
}

// A storage table locked by another connection makes truncation and drop
// fail at once with -225, leaving everything in place.
TEST_F(RasterUpkeep, LockedStorageRefused) {
  SE_RasterColumnRecord r = make_column(1, 1);
  raster(1);
  dbtest::Conn other(owner(), instancetest::password_of(owner()));
  ASSERT_TRUE(other.ok()) << other.why();
  ASSERT_EQ(
      db_execute_ddlsql(other.get(), u"LOCK TABLE qel_blk_1 IN EXCLUSIVE MODE", 0, DB_EXEC_PLAIN),
      0);
  EXPECT_EQ(DB_rastercolumn_truncate_tables(conn(), &r, nullptr), SE_TABLE_LOCKED);
  EXPECT_EQ(DB_rastercolumn_drop_tables(conn(), &r), SE_TABLE_LOCKED);
  db_rollback_ddlsql(other.get());
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM qel_ras_1"), "1");
}

// History copies: the rasters a state's rows select, with their bands,
// objects and tiles (LONG RAW data as BLOBs), then only those not copied
// yet.
TEST_F(RasterUpkeep, HistoryCopies) {
  business_table(1);
  business_table(2);
  SE_RasterColumnRecord source = record(1, 1, DB_RASTER_KIND_LONG_RAW);
  SE_RasterColumnRecord history = record(2, 2, DB_RASTER_KIND_BLOB);
  SE_Registration regs[2] = {};
  for (int i = 0; i < 2; i++) {
    SE_RasterColumnRecord &r = i ? history : source;
    ASSERT_EQ(DB_sp_rastercolumn_def_insert(conn(), &r), 0) << xerr();
    ASSERT_EQ(DB_rastercolumn_create_tables(conn(), &r), 0) << xerr();
    regs[i].registration_id = i + 1;
    db_wcopy(regs[i].owner, DB_OWNER_NAME_UNITS, owner().c_str());
    db_wcopy(regs[i].table_name, DB_TABLE_NAME_UNITS, r.table_name);
    ASSERT_EQ(DB_rastercolumn_alter_user_table(conn(), &r, &regs[i]), 0) << xerr();
  }
  unsigned char stats[4] = {1, 2, 3, 4};
  for (int32_t id : {1, 2}) {
    raster(id);
    ASSERT_EQ(DB_rasterband_set_serialized_object(conn(), 1, id, 10 * id, 2, stats, 4, 1), 0)
        << xerr();
    repotest::exec(conn(), db_wformat("INSERT INTO qel_blk_1 VALUES (%d, 0, 0, 0, "
                                      "HEXTORAW('0A0B'))",
                                      10 * id));
    repotest::exec(conn(), db_wformat("INSERT INTO t1 (id, raster) VALUES (%d, %d)", id, id));
  }
  DB_StateSelect select{};
  select.source_state_id = 1;
  ASSERT_EQ(
      db_rastercolumn_create_history(conn(), &regs[0], &regs[1],
                                     u"(SELECT raster FROM t1 WHERE id = :source_state_id + 0 * "
                                     u":source_lineage_name) q",
                                     &select),
      0)
      << xerr();
  auto counts = [this] {
    std::string out;
    for (const char16_t *t : {u"qel_ras_2", u"qel_bnd_2", u"qel_aux_2", u"qel_blk_2"})
      out += one(u"SELECT COUNT(*) FROM " + std::u16string(t));
    return out;
  };
  EXPECT_EQ(counts(), "1111");
  // Each subquery's values go to the names of its own suffix.
  DB_ListSubquery lists[2] = {};
  lists[0].suffix = '1';
  lists[0].start_id = 1;
  lists[0].state_id = 2;
  lists[1].suffix = '2';
  lists[1].start_id = 5;
  lists[1].state_id = 2;
  lists[1].lineage_name = 7;
  ASSERT_EQ(db_rastercolumn_update_history(
                conn(), &regs[0], &regs[1],
                u"FROM t1 WHERE id BETWEEN :start_id1 AND :state_id1 AND :lineage_name1 + 7 = "
                u":lineage_name2 AND :start_id2 > :state_id2",
                lists),
            0)
      << xerr();
  EXPECT_EQ(counts(), "2222");
}

}  // namespace
}  // namespace rastertest
