// History table creation against the real server: the archiving table's
// columns with 10-digit integers widened and the row-id column NOT NULL,
// followed by the two DATE columns; a registration of another database is
// refused before anything is made; no history table name enables
// non-versioned archiving instead.
#include <gtest/gtest.h>

#include "archive_fixture.h"
#include "db_registry.h"
#include "qel_status.h"

namespace archivetest {
namespace {

class ArchiveHistory : public ArchiveTest {};

TEST_F(ArchiveHistory, CreatesHistoryTableOrEnablesInPlace) {
  run(u"CREATE TABLE PARCELS (ID NUMBER(10,0), NAME NVARCHAR2(40), CODE NUMBER(9,0), "
      u"CONSTRAINT PARCELS_CODE_UK UNIQUE (CODE))");
  run(u"CREATE UNIQUE INDEX R1_QEL_ROWID_UK ON PARCELS (ID)");
  SE_Registration r = parcels();
  ASSERT_EQ(DB_sp_registry_def_insert(conn(), &r), 0) << utf8(conn()->xerr.message);

  SE_Registration other = r;
  db_wcopy(other.database_name, DB_OWNER_NAME_UNITS, u"ELSEWHERE");
  EXPECT_EQ(DB_archive_create_history(conn(), &other, u"PARCELS_H", u"GDB_FROM", u"GDB_TO", 0),
            SE_DATABASE_MISMATCH);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM user_tables WHERE table_name = 'PARCELS_H'"), "0");

  ASSERT_EQ(DB_archive_create_history(conn(), &r, u"PARCELS_H", u"GDB_FROM", u"GDB_TO", 0), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(list(u"SELECT column_name || ' ' || data_type || NVL2(data_precision, '(' || "
                 u"data_precision || ')', '') || ' ' || nullable FROM user_tab_columns WHERE "
                 u"table_name = 'PARCELS_H' ORDER BY column_id"),
            "ID NUMBER(38) N,NAME NVARCHAR2 Y,CODE NUMBER(9) Y,GDB_FROM DATE N,GDB_TO DATE N");

  ASSERT_EQ(DB_archive_create_history(conn(), &r, u"", nullptr, nullptr, 0), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM user_views WHERE view_name = 'PARCELS_EVW'"), "1");
}

}  // namespace
}  // namespace archivetest
