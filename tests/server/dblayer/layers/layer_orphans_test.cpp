// Orphan shapes of a feature-table layer against the real server: the
// features no business row names any more leave the feature table and the
// spatial index; a refused delete answers the statement's status, a busy
// table (ORA-00054) the database error as statement execution maps it;
// deletes asked to commit inside the caller's user transaction are left
// to it.
#include <gtest/gtest.h>

#include <string>

#include "db_instance.h"
#include "db_layers.h"
#include "layer_tables_fixture.h"
#include "oci_fault.h"
#include "qel_status.h"

namespace repotest {
namespace {

using LayerOrphans = LayerTablesTest;

TEST_F(LayerOrphans, FeaturesNoRowNamesAreDeleted) {
  exec(conn(), u"CREATE TABLE ROADS (id INTEGER, shape INTEGER)");
  LayerRecord roads(1, owner(), u"ROADS", u"SHAPE", DB_STORAGE_QELBINARY | 0x4);
  ASSERT_EQ(insert(roads), 0);
  ASSERT_EQ(DB_layer_create_tables(conn(), 1, u"ROADS", 0, 0, 0, u""), 0);
  struct Case {
    const char *name;
    sb4 refused;  // the Oracle error the first delete is refused with, or 0
    int status;
    const char *features;  // fids left in F1
    bool user_trans;       // asked to commit inside the caller's user transaction
  } const cases[] = {
      {"a busy feature table", 54, SE_DB_IO_ERROR, "1,2,3", false},
      {"a table not seen", 942, SE_TABLE_NOEXIST, "1,2,3", false},
      {"orphans deleted", 0, 0, "2", false},
      {"orphans deleted in the caller's transaction", 0, 0, "2", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    exec(conn(), u"DELETE FROM F1");
    exec(conn(), u"DELETE FROM S1");
    exec(conn(), u"DELETE FROM ROADS");
    for (int fid = 1; fid <= 3; fid++) {
      exec(conn(),
           u"INSERT INTO F1 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len) "
           u"VALUES (" +
               S16(fid) + u", 2, 4, 0, 0, 1, 1, 0, 1)");
      exec(conn(),
           u"INSERT INTO S1 (gx, gy, eminx, eminy, emaxx, emaxy, sp_fid) VALUES (0, 0, 0, "
           u"0, 1, 1, " +
               S16(fid) + u")");
    }
    exec(conn(), u"INSERT INTO ROADS VALUES (20, 2)");
    if (c.refused) QELOCIExecuteFault("DELETE FROM", c.refused);
    if (c.user_trans) {
      ASSERT_EQ(DB_trans_user_start(conn()), 0);
    }
    EXPECT_EQ(db_layer_delete_orphan_shapes(conn(), &roads.r, 0, nullptr, c.user_trans ? 1 : 0),
              c.status);
    QELOCIExecuteFault(nullptr, 0);
    EXPECT_EQ(query_list(conn(), u"SELECT fid FROM F1 ORDER BY fid"), c.features);
    EXPECT_EQ(query_list(conn(), u"SELECT sp_fid FROM S1 ORDER BY sp_fid"), c.features);
    if (!c.user_trans) continue;
    ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
    EXPECT_EQ(query_list(conn(), u"SELECT fid FROM F1 ORDER BY fid"), "1,2,3");
    EXPECT_EQ(query_list(conn(), u"SELECT sp_fid FROM S1 ORDER BY sp_fid"), "1,2,3");
  }
}

}  // namespace
}  // namespace repotest
