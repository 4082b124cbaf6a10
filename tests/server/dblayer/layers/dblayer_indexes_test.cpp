// Layer indexes and the load-mode switches against the real server:
// load-only mode drops every index of a binary layer and disables its
// cascade trigger, normal mode makes them all again (the grid index only
// when the grid sizes allow one) after proving feature ids unique and
// referenced; the connection's bypass flag keeps the row-id index; a
// violated integrity check fails with its rows in QEL_EXCEPTIONS.
#include <gtest/gtest.h>

#include <string>

#include "db_instance.h"
#include "db_layers.h"
#include "layer_tables_fixture.h"
#include "qel_status.h"

namespace repotest {
namespace {

constexpr int32_t kLinesAreas = 0x4 | 0x10;
constexpr int32_t kPoints = 0x2;
constexpr int32_t kHasRowid = 0x3;

class LayerIndexes : public LayerTablesTest {
 protected:
  // Layer n (binary) on ROADS<n>(id, shape) with its tables, registered as
  // n with row-id column ID; features `fids` with business rows naming
  // them, the cascade trigger and A<n>_IX1.
  void layer(int32_t n, int32_t flags, double gsize1, const std::vector<int> &fids) {
    table_ = u"ROADS" + S16(n);
    exec(conn(), u"CREATE TABLE " + table_ + u" (id INTEGER, shape INTEGER)");
    exec(conn(),
         u"INSERT INTO table_registry (registration_id, table_name, owner, rowid_column, "
         u"object_flags, registration_date, minimum_id) VALUES (" +
             S16(n) + u", '" + table_ + u"', '" + owner() + u"', 'ID', " + S16(kHasRowid) +
             u", 0, 1)");
    record_ =
        std::make_unique<LayerRecord>(n, owner(), table_, u"SHAPE", DB_STORAGE_QELBINARY | flags);
    record_->r.gsize1 = gsize1;
    ASSERT_EQ(insert(*record_), 0);
    ASSERT_EQ(DB_layer_create_tables(conn(), n, table_.c_str(), 0, 0, 0, u""), 0)
        << dbtest::utf8(conn()->xerr.message);
    for (int fid : fids) {
      exec(conn(), u"INSERT INTO F" + S16(n) +
                       u" (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len) VALUES (" +
                       S16(fid) + u", 0, 0, 0, 0, 0, 0, 0, 0)");
      exec(conn(),
           u"INSERT INTO " + table_ + u" VALUES (" + S16(100 + fid) + u", " + S16(fid) + u")");
    }
    ASSERT_EQ(DB_layer_create_user_trigger(conn(), &record_->r), 0);
    ASSERT_EQ(DB_layer_enable_attr_indices(conn(), &record_->r), 0)
        << dbtest::utf8(conn()->xerr.message);
    reg_ = SE_Registration{};
    reg_.registration_id = n;
    reg_.object_flags = kHasRowid;
    std::copy(owner().begin(), owner().end(), reg_.owner);
    std::copy(table_.begin(), table_.end(), reg_.table_name);
    std::u16string id = u"ID";
    std::copy(id.begin(), id.end(), reg_.rowid_column);
  }
  // The layer's indexes (upper-cased names), sorted, comma-separated.
  std::string indexes(int32_t n) {
    return query_list(conn(), u"SELECT index_name FROM user_indexes WHERE table_name IN ('F" +
                                  S16(n) + u"', 'S" + S16(n) + u"', '" + table_ + u"') ORDER BY 1");
  }
  std::string trigger(int32_t n) {
    return query_list(conn(),
                      u"SELECT status FROM user_triggers WHERE trigger_name = "
                      u"'SPCOL_DEL_CASCADE_" +
                          S16(n) + u"'");
  }
  std::string all_indexes(int32_t n) {
    std::string s = S8(n);
    return "A" + s + "_IX1,F" + s + "_AREA_IX2,F" + s + "_LEN_IX3,F" + s + "_UK1,R" + s +
           "_QEL_ROWID_UK,S" + s + "_IX1,S" + s + "_IX2";
  }
  static std::string S8(int v) { return std::to_string(v); }
  std::u16string table_;
  std::unique_ptr<LayerRecord> record_;
  SE_Registration reg_{};
};

TEST_F(LayerIndexes, LoadOnlyDropsWhatNormalModeMakesAgain) {
  layer(1, kLinesAreas, 100, {1, 2, 3});
  ASSERT_EQ(DB_layer_set_normal_io_mode(conn(), &record_->r, &reg_), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(indexes(1), all_indexes(1));
  EXPECT_EQ(DB_layer_set_load_only_mode(conn(), &record_->r, &reg_), 0);
  EXPECT_EQ(indexes(1), "") << "every index of the layer dropped";
  EXPECT_EQ(trigger(1), "DISABLED");
  EXPECT_EQ(DB_layer_set_load_only_mode(conn(), &record_->r, &reg_), 0) << "nothing left: still 0";
  ASSERT_EQ(DB_layer_set_normal_io_mode(conn(), &record_->r, &reg_), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(indexes(1), all_indexes(1));
  EXPECT_EQ(trigger(1), "ENABLED");
  // The integrity check's constraints are not left enforced.
  EXPECT_EQ(query(conn(),
                  u"SELECT count(*) FROM user_constraints WHERE table_name IN ('F1', "
                  u"'ROADS1') AND status = 'ENABLED'"),
            "0");
}

TEST_F(LayerIndexes, NormalModeMakesWhatTheLayerCanHave) {
  struct Case {
    const char *name;
    int32_t flags;
    double gsize1;
    int status;
    std::string expected;  // with n for the layer id
  } cases[] = {
      {"no grid sizes: no grid indexes", kLinesAreas, -1.0, 0,
       "A2_IX1,F2_AREA_IX2,F2_LEN_IX3,F2_UK1,R2_QEL_ROWID_UK"},
      {"a point layer: the fid index only", kPoints, 100, 0,
       "A3_IX1,F3_UK1,R3_QEL_ROWID_UK,S3_IX1,S3_IX2"},
      {"grid sizes that give no index: -1012, the rest made", kLinesAreas, -2.0,
       SE_SPATIAL_INDEX_PARAMS, "A4_IX1,F4_AREA_IX2,F4_LEN_IX3,F4_UK1,R4_QEL_ROWID_UK"},
  };
  int32_t n = 2;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    layer(n, c.flags, c.gsize1, {1, 2});
    ASSERT_EQ(DB_layer_set_load_only_mode(conn(), &record_->r, &reg_), 0);
    EXPECT_EQ(DB_layer_set_normal_io_mode(conn(), &record_->r, &reg_), c.status)
        << dbtest::utf8(conn()->xerr.message);
    EXPECT_EQ(indexes(n), c.expected);
    n++;
  }
}

TEST_F(LayerIndexes, TheBypassFlagKeepsTheRowidIndex) {
  layer(5, kLinesAreas, -1.0, {1});
  ASSERT_EQ(DB_layer_set_normal_io_mode(conn(), &record_->r, &reg_), 0)
      << dbtest::utf8(conn()->xerr.message);
  conn()->load_only_mode = 1;
  EXPECT_EQ(DB_layer_set_load_only_mode(conn(), &record_->r, &reg_), 0);
  EXPECT_EQ(indexes(5), "R5_QEL_ROWID_UK");
  exec(conn(), u"DROP INDEX R5_QEL_ROWID_UK");
  EXPECT_EQ(DB_layer_set_normal_io_mode(conn(), &record_->r, &reg_), 0);
  EXPECT_EQ(indexes(5), "A5_IX1,F5_AREA_IX2,F5_LEN_IX3,F5_UK1") << "not made again either";
  conn()->load_only_mode = 0;
}

TEST_F(LayerIndexes, ViolatedFeatureIdsFailTheCheckWithTheirRows) {
  struct Case {
    const char *name;
    std::u16string fault;
  } cases[] = {
      {"a feature id twice",
       u"INSERT INTO F6 (fid, numofpts, entity, eminx, eminy, emaxx, "
       u"emaxy, area, len) VALUES (1, 0, 0, 0, 0, 0, 0, 0, 0)"},
      {"a business row naming no feature", u"INSERT INTO ROADS6 VALUES (999, 77)"},
  };
  layer(6, kLinesAreas, -1.0, {1, 2});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(DB_layer_set_load_only_mode(conn(), &record_->r, &reg_), 0);
    exec(conn(), c.fault);
    EXPECT_EQ(DB_layer_set_normal_io_mode(conn(), &record_->r, &reg_), SE_DB_IO_ERROR);
    EXPECT_NE(query(conn(), u"SELECT count(*) FROM qel_exceptions"), "0");
    // Mended, the check passes and QEL_EXCEPTIONS is emptied, not made again.
    exec(conn(), u"DELETE FROM F6 WHERE fid = 1 AND ROWNUM = 1");
    exec(conn(), u"DELETE FROM ROADS6 WHERE id = 999");
    exec(conn(),
         u"INSERT INTO F6 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len) "
         u"SELECT 1, 0, 0, 0, 0, 0, 0, 0, 0 FROM dual WHERE NOT EXISTS (SELECT 1 FROM F6 "
         u"WHERE fid = 1)");
    exec(conn(), u"DELETE FROM F6 WHERE ROWID NOT IN (SELECT MIN(ROWID) FROM F6 GROUP BY fid)");
    EXPECT_EQ(DB_layer_set_normal_io_mode(conn(), &record_->r, &reg_), 0)
        << dbtest::utf8(conn()->xerr.message);
    EXPECT_EQ(query(conn(), u"SELECT count(*) FROM qel_exceptions"), "0");
  }
}

// The adds-table index of a versioned layer goes in load-only mode under
// its name and under the quoted mixed-case name earlier releases gave it.
TEST_F(LayerIndexes, LoadOnlyDropsTheAddsIndexUnderEitherName) {
  layer(8, kLinesAreas, -1.0, {});
  reg_.object_flags |= DB_REG_MULTIVERSION;
  exec(conn(), u"CREATE TABLE A8 (id INTEGER, shape INTEGER, qel_state_id INTEGER)");
  struct Case {
    const char *name;
    std::u16string index;  // as spliced into CREATE INDEX
    std::string stored;    // as the dictionary keeps it
  } const cases[] = {
      {"made by this release", u"A8_IX1_A", "A8_IX1_A"},
      {"made under the earlier name", u"\"A8_IX1_a\"", "A8_IX1_a"},
  };
  const std::u16string adds_indexes =
      u"SELECT index_name FROM user_indexes WHERE table_name = 'A8'";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    exec(conn(), u"CREATE INDEX " + c.index + u" ON A8 (shape)");
    ASSERT_EQ(query_list(conn(), adds_indexes), c.stored);
    EXPECT_EQ(DB_layer_set_load_only_mode(conn(), &record_->r, &reg_), 0);
    EXPECT_EQ(query_list(conn(), adds_indexes), "");
  }
}

TEST_F(LayerIndexes, DropsOfMissingIndexesSucceed) {
  layer(7, kLinesAreas, -1.0, {});
  for (int round = 0; round < 2; round++) {
    EXPECT_EQ(DB_layer_disable_feat_indices(conn(), 7), 0);
    EXPECT_EQ(DB_layer_disable_spix_indices(conn(), 7), 0);
    EXPECT_EQ(DB_layer_disable_attr_indices(conn(), 7), 0);
    EXPECT_EQ(DB_layer_disable_adds_indices(conn(), 7, 7), 0);
  }
  EXPECT_EQ(indexes(7), "");
}

}  // namespace
}  // namespace repotest
