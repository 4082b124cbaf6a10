// A registered table made multiversioned and plain again on the real
// server: the adds and deletes tables with the grants every editor needs,
// the rows and the modified marks afterwards, the multiversion view, and
// the clean-up of a failed turn.
#include <gtest/gtest.h>

#include <string>

#include "db_access.h"
#include "db_conn.h"
#include "db_instance.h"
#include "db_raster.h"
#include "db_registry.h"
#include "db_versioning.h"
#include "qel_status.h"
#include "qel_string.h"
#include "version_repo_fixture.h"

namespace versiontest {
namespace {

class Multiversion : public DeltaTableTest {
 protected:
  std::string privileges(const std::u16string &grantee, const char16_t *table) {
    return repotest::query_list(conn(), u"SELECT privilege FROM all_tab_privs WHERE grantee = '" +
                                            grantee + u"' AND table_name = '" + table +
                                            u"' ORDER BY 1");
  }
  std::string tables() {
    return repotest::query_list(conn(),
                                u"SELECT table_name FROM user_tables WHERE table_name "
                                u"IN ('A7', 'D7') ORDER BY 1");
  }
};

TEST_F(Multiversion, OnAndOffKeepTheRowsAndGiveEditorsAllFourPrivileges) {
  const std::u16string editor = u"MV_EDITOR", reader = u"MV_READER";
  for (const std::u16string &u : {editor, reader}) repotest::make_user(u);
  repotest::exec(conn(), u"GRANT UPDATE ON parcels TO " + editor);
  repotest::exec(conn(), u"GRANT SELECT ON parcels TO " + reader);
  for (int row = 1; row <= 3; row++)
    repotest::exec(conn(),
                   db_wformat("INSERT INTO parcels (objectid, name) VALUES (%d, 'p%d')", row, row));
  repotest::exec(conn(), u"CREATE VIEW parcels_mv AS SELECT * FROM parcels");
  repotest::exec(conn(), u"COMMIT");
  SE_Registration r = reg();
  SES_wstrcpy(r.imv_view_name, u"PARCELS_MV");

  ASSERT_EQ(DB_registered_table_multiversion(conn(), &r, 1), 0) << utf8(conn()->xerr.detail);
  EXPECT_EQ(tables(), "A7,D7");
  // The editor holding UPDATE only now holds all four, on the table and on
  // both delta tables; the reader keeps SELECT alone.
  for (const char16_t *table : {u"PARCELS", u"A7", u"D7"}) {
    EXPECT_EQ(privileges(editor, table), "DELETE,INSERT,SELECT,UPDATE") << utf8(table);
    EXPECT_EQ(privileges(reader, table), "SELECT") << utf8(table);
  }
  EXPECT_EQ(q(u"SELECT column_name FROM user_tab_columns WHERE table_name = 'A7' AND "
              u"column_id = 6"),
            "QEL_STATE_ID");
  const int64_t a = make_state(0);
  repotest::exec(conn(),
                 db_wformat("INSERT INTO mvtables_modified VALUES (%lld, 7)", (long long)a));
  repotest::exec(conn(), u"COMMIT");

  ASSERT_EQ(DB_registered_table_multiversion(conn(), &r, 0), 0) << utf8(conn()->xerr.detail);
  EXPECT_EQ(tables(), "");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM mvtables_modified"), "0");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM user_views WHERE view_name = 'PARCELS_MV'"), "0");
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT objectid || ':' || name FROM parcels ORDER BY 1"),
            "1:p1,2:p2,3:p3");
  // Off again, with no delta tables left: the marks are still cleared.
  repotest::exec(conn(),
                 db_wformat("INSERT INTO mvtables_modified VALUES (%lld, 7)", (long long)a));
  r.imv_view_name[0] = 0;
  EXPECT_EQ(DB_registered_table_multiversion(conn(), &r, 0), 0) << utf8(conn()->xerr.detail);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM mvtables_modified"), "0");
  // And on again: the same tables as the first time.
  ASSERT_EQ(DB_registered_table_multiversion(conn(), &r, 1), 0) << utf8(conn()->xerr.detail);
  EXPECT_EQ(tables(), "A7,D7");
}

// The deletes table cannot be made (a table of its name is in the way):
// the adds table made before it is dropped again and the failure is the
// caller's.
TEST_F(Multiversion, AFailedDeletesTableTakesTheAddsTableWithIt) {
  repotest::exec(conn(), u"CREATE TABLE d7 (x INTEGER)");
  SE_Registration r = reg();
  EXPECT_EQ(DB_registered_table_multiversion(conn(), &r, 1), SE_OBJECT_EXISTS);
  EXPECT_EQ(tables(), "D7");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM user_tab_columns WHERE table_name = 'D7'"), "1");
}

// The turns make and drop tables, whose DDL the server commits the open
// transaction with: inside the caller's user transaction each is refused
// before any change, and the caller's row stays its own to roll back;
// outside one each runs.
TEST_F(Multiversion, InsideAUserTransactionBothTurnsAreRefusedBeforeAnyChange) {
  SE_Registration r = reg();
  for (int on : {1, 0}) {
    SCOPED_TRACE(on ? "on" : "off");
    const std::string before = tables();
    ASSERT_EQ(DB_trans_user_start(conn()), 0);
    dbtest::exec(conn(), u"INSERT INTO parcels (objectid, name) VALUES (50, 'host')");
    EXPECT_EQ(DB_registered_table_multiversion(conn(), &r, on), SE_LOG_TABLES_FAILED);
    EXPECT_EQ(db_is_user_trans(conn()), 1);
    EXPECT_EQ(tables(), before);
    ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
    EXPECT_EQ(q(u"SELECT COUNT(*) FROM parcels WHERE objectid = 50"), "0");
    ASSERT_EQ(DB_registered_table_multiversion(conn(), &r, on), 0) << utf8(conn()->xerr.detail);
    EXPECT_EQ(tables(), on ? "A7,D7" : "");
  }
}

// The repository owner versions a table of its own schema: no grant to
// itself is attempted, so a refusal of the turn (a unique index without
// the allowance) is reported as that, not as the server's refusal of a
// grant to oneself; with the allowance the turn succeeds.
TEST_F(Multiversion, OwnersTableRefusedForItsUniqueIndexNotForAGrantToItself) {
  repotest::exec(conn(), u"CREATE UNIQUE INDEX parcels_name_uk ON parcels (name)");
  SE_Registration r = reg();
  conn()->xerr = DB_ExtendedErrorRecord{};
  EXPECT_EQ(DB_registered_table_multiversion(conn(), &r, 1), SE_UNIQUE_INDEX_REFUSED);
  EXPECT_EQ(conn()->xerr.dbms_error, 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(tables(), "");
  r.object_flags |= 0x10000;  // unique indexes allowed
  conn()->xerr = DB_ExtendedErrorRecord{};
  ASSERT_EQ(DB_registered_table_multiversion(conn(), &r, 1), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(conn()->xerr.dbms_error, 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(tables(), "A7,D7");
}

// A raster column's trigger goes while the table is versioned (versioned
// edits keep the rasters a base row gives up) and comes back with plain
// edits. An editor holding UPDATE only gets all four privileges on the
// raster column's tables too, which versioned edits write.
TEST_F(Multiversion, RasterTriggerGoesAndComesBack) {
  SE_Registration r = reg();
  r.object_flags = DB_REG_HAS_RASTER;
  make_raster_column(3, r);
  const std::u16string editor = u"MV_RASTER_EDITOR";
  repotest::make_user(editor);
  // UPDATE granted on the table and its raster tables by the library.
  ASSERT_EQ(DB_registered_table_grant_access(conn(), &r, 4, 0, editor.c_str()), 0)
      << utf8(conn()->xerr.message);
  auto triggers = [this] {
    return q(u"SELECT COUNT(*) FROM user_triggers WHERE trigger_name = 'RASTER_LAYER_3'");
  };
  ASSERT_EQ(triggers(), "1");
  r.object_flags |= DB_REG_MULTIVERSION;
  ASSERT_EQ(DB_registered_table_multiversion(conn(), &r, 1), 0) << utf8(conn()->xerr.detail);
  EXPECT_EQ(tables(), "A7,D7");
  EXPECT_EQ(triggers(), "0");
  SE_WCHAR band[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_band_table_name(conn(), nullptr, 3, band);
  std::u16string band_table(band);
  band_table = band_table.substr(band_table.rfind(u'.') + 1);
  for (const std::u16string &table :
       {std::u16string(u"PARCELS"), band_table, std::u16string(u"A7")})
    EXPECT_EQ(privileges(editor, table.c_str()), "DELETE,INSERT,SELECT,UPDATE") << utf8(table);
  ASSERT_EQ(DB_registered_table_multiversion(conn(), &r, 0), 0) << utf8(conn()->xerr.detail);
  EXPECT_EQ(tables(), "");
  EXPECT_EQ(triggers(), "1");
}

// A table and columns whose names hold lower case and a blank are named
// as registered (as the dictionary holds them) on the way on and off: the
// adds table copies the columns under their own names and keys on the
// row-id column; the rows stay.
TEST_F(Multiversion, MixedCaseNamesAsRegistered) {
  SE_Registration r = mixed_case_reg();
  ASSERT_EQ(DB_registered_table_multiversion(conn(), &r, 1), 0)
      << utf8(conn()->xerr.message) << utf8(conn()->xerr.detail);
  EXPECT_EQ(tables(), "A7,D7");
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT column_name FROM user_tab_columns WHERE "
                                 u"table_name = 'A7' ORDER BY column_id"),
            "Row Id,Name,QEL_STATE_ID");
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT column_name FROM user_cons_columns WHERE "
                                 u"constraint_name = 'A7_PK' ORDER BY position"),
            "Row Id,QEL_STATE_ID");
  ASSERT_EQ(DB_registered_table_multiversion(conn(), &r, 0), 0) << utf8(conn()->xerr.detail);
  EXPECT_EQ(tables(), "");
  EXPECT_EQ(q(u"SELECT \"Name\" FROM \"Gs q\" WHERE \"Row Id\" = 1"), "a");
}

// The statistics of such a table reach it and its adds and deletes tables
// and their indexes by their stored names.
TEST_F(Multiversion, StatisticsOfAMixedCaseTableAndItsDeltaTables) {
  SE_Registration r = mixed_case_reg();
  ASSERT_EQ(DB_sp_registry_def_insert(conn(), &r), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(DB_registered_table_multiversion(conn(), &r, 1), 0) << utf8(conn()->xerr.detail);
  for (int32_t mask : {0x20, 0x02, 0x04})
    EXPECT_EQ(DB_table_update_dbms_stats(conn(), u"\"Gs q\"", nullptr, nullptr, mask), 0)
        << mask << " " << utf8(conn()->xerr.message);
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT table_name FROM user_tables WHERE table_name IN "
                                 u"('Gs q', 'A7', 'D7') AND last_analyzed IS NOT NULL ORDER BY 1"),
            "A7,D7,Gs q");
}

}  // namespace
}  // namespace versiontest
