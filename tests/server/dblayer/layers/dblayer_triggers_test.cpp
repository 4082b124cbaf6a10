// The cascade trigger of a feature-table layer against the real server:
// deleting a business row or emptying its spatial column removes the
// feature and grid-index rows of the old id, changing one id to another
// is refused with -20013; a history table gets no trigger; truncation
// switches the trigger off around emptying the column and back on unless
// the layer loads only.
#include <gtest/gtest.h>

#include <string>

#include "db_instance.h"
#include "db_layers.h"
#include "layer_tables_fixture.h"
#include "qel_status.h"

namespace repotest {
namespace {

constexpr int32_t kLinesAreas = 0x4 | 0x10;
constexpr int32_t kLoadOnly = 0x100000;
constexpr int32_t kVersioned = 0x8;
constexpr int32_t kHistory = 0x100000;

class LayerTriggers : public LayerTablesTest {
 protected:
  // Layer n (binary) on ROADS<n> with its tables and features 1 to 3,
  // business rows (10, 1), (11, 2), (12, 3) and (13, NULL).
  std::u16string layer_with_rows(int32_t n, int32_t extra_flags = 0) {
    std::u16string table = u"ROADS" + S16(n), f = u"F" + S16(n), s = u"S" + S16(n);
    exec(conn(), u"CREATE TABLE " + table + u" (id INTEGER, shape INTEGER)");
    LayerRecord layer(n, owner(), table, u"SHAPE",
                      DB_STORAGE_QELBINARY | kLinesAreas | extra_flags);
    EXPECT_EQ(insert(layer), 0);
    EXPECT_EQ(DB_layer_create_tables(conn(), n, table.c_str(), 0, 0, 0, u""), 0)
        << dbtest::utf8(conn()->xerr.message);
    for (int fid = 1; fid <= 3; fid++) {
      exec(conn(), u"INSERT INTO " + f +
                       u" (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len) VALUES (" +
                       S16(fid) + u", 1, 1, 0, 0, 1, 1, 0, 0)");
      exec(conn(), u"INSERT INTO " + s + u" VALUES (" + S16(fid) + u", 0, 0, 0, 0, 1, 1)");
      exec(conn(), u"INSERT INTO " + table + u" VALUES (" + S16(9 + fid) + u", " + S16(fid) + u")");
    }
    exec(conn(), u"INSERT INTO " + table + u" VALUES (13, NULL)");
    return table;
  }
  int create_trigger(int32_t n, const std::u16string &table) {
    LayerRecord layer(n, owner(), table, u"SHAPE", DB_STORAGE_QELBINARY | kLinesAreas);
    return DB_layer_create_user_trigger(conn(), &layer.r);
  }
  std::string fids(int32_t n) {
    return query_list(conn(), u"SELECT fid FROM F" + S16(n) + u" ORDER BY 1") + "/" +
           query_list(conn(), u"SELECT sp_fid FROM S" + S16(n) + u" ORDER BY 1");
  }
  std::string trigger_status(int32_t n) {
    return query_list(conn(),
                      u"SELECT status FROM user_triggers WHERE trigger_name = "
                      u"'SPCOL_DEL_CASCADE_" +
                          S16(n) + u"'");
  }
};

TEST_F(LayerTriggers, DeletesFollowTheBusinessRowAndIdChangesAreRefused) {
  std::u16string table = layer_with_rows(1);
  ASSERT_EQ(create_trigger(1, table), 0) << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(trigger_status(1), "ENABLED");
  struct Case {
    const char *name;
    std::u16string sql;
    int status;
    std::string fids_after;
  } cases[] = {
      {"delete removes the old id's rows", u"DELETE FROM ROADS1 WHERE id = 10", 0, "2,3/2,3"},
      {"a NULL column removes them", u"UPDATE ROADS1 SET shape = NULL WHERE id = 11", 0, "3/3"},
      {"an empty column may take an id", u"UPDATE ROADS1 SET shape = 7 WHERE id = 13", 0, "3/3"},
      {"another id is refused", u"UPDATE ROADS1 SET shape = 4 WHERE id = 12", SE_DB_IO_ERROR,
       "3/3"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(db_execute_ddlsql(conn(), c.sql.c_str(), 1, DB_EXEC_PLAIN), c.status) << c.name;
    EXPECT_EQ(fids(1), c.fids_after) << c.name;
  }
  // The refusal is the trigger's -20013, naming the value the update tried
  // to write.
  EXPECT_EQ(conn()->xerr.dbms_error, 20013);
  EXPECT_NE(dbtest::utf8(conn()->xerr.message).find("value 4 to non-NULL"), std::string::npos)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(DB_layer_drop_user_trigger(conn(), 1), 0);
  EXPECT_EQ(trigger_status(1), "");
  EXPECT_EQ(DB_layer_drop_user_trigger(conn(), 1), 0);  // none left: still 0
}

TEST_F(LayerTriggers, HistoryTablesGetNoTrigger) {
  std::u16string table = layer_with_rows(2);
  register_table(2, table, kHistory);
  EXPECT_EQ(create_trigger(2, table), 0);
  EXPECT_EQ(trigger_status(2), "");
}

// Truncation leaves the trigger as the layer needs it: enabled again,
// disabled for a load-only layer; a versioned table's trigger is not
// switched. The column is emptied without the trigger's row deletes.
TEST_F(LayerTriggers, TruncationSwitchesTheTriggerAroundTheColumn) {
  struct Case {
    const char *name;
    int32_t layer_flags;
    int32_t registration_flags;
    std::string status_after;
  } cases[] = {
      {"plain layer", 0, 0, "ENABLED"},
      {"load-only layer", kLoadOnly, 0, "DISABLED"},
      {"versioned table", 0, kVersioned, "ENABLED"},
  };
  int32_t n = 3;
  for (const Case &c : cases) {
    std::u16string table = layer_with_rows(n, c.layer_flags);
    ASSERT_EQ(create_trigger(n, table), 0) << c.name;
    SE_Registration reg{};
    reg.object_flags = c.registration_flags;
    EXPECT_EQ(DB_layer_truncate(conn(), n, &reg), 0)
        << c.name << dbtest::utf8(conn()->xerr.message);
    EXPECT_EQ(fids(n), "/") << c.name;
    EXPECT_EQ(query_list(conn(), u"SELECT COUNT(shape) FROM " + table), "0") << c.name;
    EXPECT_EQ(trigger_status(n), c.status_after) << c.name;
    n++;
  }
}

}  // namespace
}  // namespace repotest
