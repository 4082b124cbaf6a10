// Rasters, bands and auxiliary objects against the server: rows written,
// read, listed and deleted, duplicates refused with their own statuses, the
// largest ids, and serialized objects larger than the first fetch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "db_conn.h"
#include "db_instance.h"
#include "db_logfile.h"

#include "qel_string.h"
#include "raster_fixture.h"
#include "raster_internal.h"
#include "versioned_raster_fixture.h"

namespace rastertest {
namespace {

class RasterRows : public RasterTest {
 protected:
  SE_RasterBandRecord band(int32_t id, int32_t raster, int32_t seq) {
    SE_RasterBandRecord b{};
    b.rasterband_id = id;
    b.raster_id = raster;
    b.sequence_nbr = seq;
    b.rastercolumn_id = 1;
    b.band_width = 256;
    b.band_height = 128;
    b.block_width = b.block_height = 64;
    b.band_types = 0x61;
    b.band_flags = 0x30000;
    b.block_origin_x = 0.5;
    b.emaxx = 100.25;
    b.emaxy = 50;
    b.host_word = 77;
    return b;
  }
};

TEST_F(RasterRows, RastersWrittenReadAndRefused) {
  make_column(1, 1);
  int32_t max = -1;
  ASSERT_EQ(DB_raster_get_max_id(conn(), 1, &max), 0) << xerr();
  EXPECT_EQ(max, 0);
  SE_RasterRecord r{5, 1, {0}};
  ASSERT_EQ(DB_raster_def_insert(conn(), &r), 0) << xerr();
  db_wcopy(r.description, DB_RASTER_DESCRIPTION_UNITS, u"orthophoto");
  r.raster_id = 9;
  ASSERT_EQ(DB_raster_def_insert(conn(), &r), 0) << xerr();
  EXPECT_EQ(DB_raster_def_insert(conn(), &r), SE_DUPLICATE_RASTER);
  EXPECT_NE(conn()->xerr.dbms_error, 0);  // the Oracle error stays recorded

  SE_RasterRecord got{};
  ASSERT_EQ(DB_raster_get_info_by_id(conn(), nullptr, 1, 5, &got), 0) << xerr();
  EXPECT_EQ(got.raster_id, 5);
  EXPECT_EQ(got.rastercolumn_id, 1);
  EXPECT_EQ(utf8(got.description), "");
  ASSERT_EQ(DB_raster_get_info_by_id(conn(), nullptr, 1, 9, &got), 0);
  EXPECT_EQ(utf8(got.description), "orthophoto");
  EXPECT_EQ(DB_raster_get_info_by_id(conn(), nullptr, 1, 6, &got), SE_RASTER_NOEXIST);
  ASSERT_EQ(DB_raster_get_max_id(conn(), 1, &max), 0);
  EXPECT_EQ(max, 9);
  EXPECT_EQ(DB_raster_get_max_id(conn(), 99, &max), SE_RASTER_COLUMN_NOEXIST);
}

// Bands: written with their times, read back whole (host fields zero),
// listed in id order past the first fetch, updated, refused when their id
// or raster and sequence number exist, and deleted with their objects and
// tiles together with their raster.
TEST_F(RasterRows, BandsWrittenListedAndDeleted) {
  make_column(1, 1);
  SE_RasterRecord r{1, 1, {0}};
  ASSERT_EQ(DB_raster_def_insert(conn(), &r), 0);
  r.raster_id = 2;
  ASSERT_EQ(DB_raster_def_insert(conn(), &r), 0);
  for (int i = 25; i >= 1; i--) {
    SE_RasterBandRecord b = band(i, 1, i);
    if (i == 3) db_wcopy(b.name, DB_RASTER_DESCRIPTION_UNITS, u"red");
    ASSERT_EQ(DB_rasterband_def_insert(conn(), &b), 0) << xerr();
  }
  SE_RasterBandRecord other = band(30, 2, 1);
  ASSERT_EQ(DB_rasterband_def_insert(conn(), &other), 0);
  SE_RasterBandRecord dup = band(25, 2, 2);
  EXPECT_EQ(DB_rasterband_def_insert(conn(), &dup), SE_DUPLICATE_BAND);
  dup = band(31, 1, 1);
  EXPECT_EQ(DB_rasterband_def_insert(conn(), &dup), SE_DUPLICATE_BAND);

  SE_RasterBandRecord *bands = nullptr;
  int32_t count = 0;
  ASSERT_EQ(DB_rasterband_get_info_list(conn(), 1, 1, &bands, &count), 0) << xerr();
  ASSERT_EQ(count, 25);
  for (int i = 0; i < count; i++) EXPECT_EQ(bands[i].rasterband_id, i + 1);
  EXPECT_EQ(utf8(bands[2].name), "red");
  EXPECT_EQ(bands[0].host_word, 0);
  EXPECT_EQ(bands[0].block_origin_x, 0.5);
  EXPECT_EQ(bands[0].emaxx, 100.25);
  EXPECT_EQ(bands[0].band_flags, 0x30000);
  EXPECT_EQ(bands[0].band_types, 0x61);
  EXPECT_GT(bands[0].cdate, 0);
  EXPECT_EQ(bands[0].rastercolumn_id, 1);
  free(bands);
  ASSERT_EQ(DB_rasterband_get_info_list(conn(), 1, 0, &bands, &count), 0);
  EXPECT_EQ(count, 26);
  free(bands);

  SE_RasterBandRecord up = band(3, 1, 40);
  up.band_width = 999;
  ASSERT_EQ(DB_rasterband_def_update(conn(), &up), 0) << xerr();
  SE_RasterBandRecord got{};
  ASSERT_EQ(DB_rasterband_get_info_by_id(conn(), nullptr, 1, 3, &got), 0) << xerr();
  EXPECT_EQ(got.sequence_nbr, 40);
  EXPECT_EQ(got.band_width, 999);
  EXPECT_EQ(utf8(got.name), "");
  up.sequence_nbr = 4;
  EXPECT_EQ(DB_rasterband_def_update(conn(), &up), SE_DUPLICATE_BAND);
  ASSERT_EQ(DB_rasterband_get_info_by_id(conn(), nullptr, 1, 77, &got), 0);
  EXPECT_EQ(got.rasterband_id, 0);
  EXPECT_EQ(got.rastercolumn_id, 1);
  int32_t max = 0;
  ASSERT_EQ(DB_rasterband_get_max_id(conn(), 1, &max), 0);
  EXPECT_EQ(max, 30);

  unsigned char stats[16] = {1, 2, 3};
  ASSERT_EQ(DB_rasterband_set_serialized_object(conn(), 1, 1, 2, 2, stats, 16, 1), 0) << xerr();
  repotest::exec(conn(), u"INSERT INTO qel_blk_1 VALUES (2, 0, 0, 0, HEXTORAW('00'))");
  SE_RasterBandRecord two = band(2, 1, 2);
  ASSERT_EQ(DB_rasterband_def_delete(conn(), &two), 0) << xerr();
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM qel_aux_1") + one(u"SELECT COUNT(*) FROM qel_blk_1") +
                one(u"SELECT COUNT(*) FROM qel_bnd_1"),
            "0025");

  ASSERT_EQ(DB_raster_def_delete(conn(), 1, 1, 1), 0) << xerr();
  EXPECT_EQ(
      list(u"SELECT raster_id FROM qel_ras_1") + "/" + list(u"SELECT rasterband_id FROM qel_bnd_1"),
      "2/30");
}

// Inside the caller's user transaction no raster write commits, also where
// it is asked to: the caller's rollback takes back the raster inserted, the
// one deleted and the object written, with the caller's own work.
TEST_F(RasterRows, WritesInsideAUserTransactionCommitNothing) {
  make_column(1, 1);
  SE_RasterRecord kept{1, 1, {0}};
  ASSERT_EQ(DB_raster_def_insert(conn(), &kept), 0) << xerr();
  SE_RasterBandRecord b = band(11, 1, 1);
  ASSERT_EQ(DB_rasterband_def_insert(conn(), &b), 0) << xerr();
  const auto picture = [&] {
    return list(u"SELECT raster_id FROM qel_ras_1 ORDER BY 1") + "/" +
           list(u"SELECT rasterband_id FROM qel_bnd_1 ORDER BY 1") + "/" +
           list(u"SELECT rasterband_id || ':' || type FROM qel_aux_1 ORDER BY 1") + "/" +
           list(u"SELECT id FROM t1 ORDER BY 1");
  };
  const std::string before = picture();
  unsigned char stats[4] = {1, 2, 3, 4};
  const struct {
    const char *name;
    std::function<int()> write;
  } cases[] = {
      {"raster insert",
       [&] {
         SE_RasterRecord r{2, 1, {0}};
         return DB_raster_def_insert(conn(), &r);
       }},
      {"raster delete, committing", [&] { return DB_raster_def_delete(conn(), 1, 1, 1); }},
      {"object write, committing",
       [&] { return DB_rasterband_set_serialized_object(conn(), 1, 1, 11, 2, stats, 4, 1); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(DB_trans_user_start(conn()), 0);
    dbtest::exec(conn(), u"INSERT INTO t1 (id) VALUES (99)");  // the caller's own work
    EXPECT_EQ(c.write(), 0) << xerr();
    ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
    EXPECT_EQ(picture(), before);
  }
}

// A raster copied under a new raster id: its description, every band
// (fields kept, new band ids) with its objects and tiles; the ids come from
// the column's sequences, made after the largest ids in use; the original
// stays as it was. A LONG RAW column's rasters are not copied (-83).
TEST_F(RasterRows, RasterCopiedWithItsBandsObjectsAndTiles) {
  make_column(1, 1);
  SE_RasterRecord r{7, 1, {0}};
  db_wcopy(r.description, DB_RASTER_DESCRIPTION_UNITS, u"scan");
  ASSERT_EQ(DB_raster_def_insert(conn(), &r), 0) << xerr();
  for (int i = 1; i <= 2; i++) {
    SE_RasterBandRecord b = band(70 + i, 7, i);
    ASSERT_EQ(DB_rasterband_def_insert(conn(), &b), 0) << xerr();
  }
  unsigned char stats[4] = {9, 8, 7, 6};
  ASSERT_EQ(DB_rasterband_set_serialized_object(conn(), 1, 7, 72, 2, stats, 4, 1), 0) << xerr();
  repotest::exec(conn(), u"INSERT INTO qel_blk_1 VALUES (71, 0, 1, 2, HEXTORAW('C0FFEE'))");
  const std::u16string bands =
      u"SELECT sequence_nbr || ':' || band_width || ':' || band_types || ':' || emaxx FROM "
      u"qel_bnd_1 WHERE raster_id = ";
  const std::string before = list(bands + u"7 ORDER BY sequence_nbr");

  int32_t copy = 0;
  ASSERT_EQ(db_raster_copy(conn(), 1, 7, &copy), 0) << xerr();
  EXPECT_EQ(copy, 8);
  EXPECT_EQ(list(u"SELECT raster_id || ':' || description FROM qel_ras_1 ORDER BY 1"),
            "7:scan,8:scan");
  EXPECT_EQ(list(bands + u"8 ORDER BY sequence_nbr"), before);
  EXPECT_EQ(list(u"SELECT rasterband_id FROM qel_bnd_1 WHERE raster_id = 8 ORDER BY 1"), "73,74");
  EXPECT_EQ(list(u"SELECT rasterband_id || ':' || type || ':' || RAWTOHEX(object) FROM qel_aux_1 "
                 u"ORDER BY 1"),
            "72:2:09080706,74:2:09080706");
  EXPECT_EQ(list(u"SELECT rasterband_id || ':' || row_nbr || ':' || col_nbr || ':' || "
                 u"RAWTOHEX(block_data) FROM qel_blk_1 ORDER BY 1"),
            "71:1:2:C0FFEE,73:1:2:C0FFEE");
  ASSERT_EQ(db_raster_copy(conn(), 1, 7, &copy), 0) << xerr();
  EXPECT_EQ(copy, 9) << "the next id of the sequence";

  SE_RasterColumnRecord long_raw = record(2, 2, DB_RASTER_KIND_LONG_RAW);
  business_table(2);
  ASSERT_EQ(DB_sp_rastercolumn_def_insert(conn(), &long_raw), 0) << xerr();
  EXPECT_EQ(db_raster_copy(conn(), 2, 1, &copy), SE_NOT_SUPPORTED_FOR_OBJECT);
}

// A copy that fails part way (here at its tiles) is left marked
// unreferenced, so the purge takes what was copied; the original stays.
TEST_F(RasterRows, FailedCopyGoesWithThePurge) {
  SE_RasterColumnRecord column = make_column(1, 1);
  SE_RasterRecord r{7, 1, {0}};
  ASSERT_EQ(DB_raster_def_insert(conn(), &r), 0) << xerr();
  SE_RasterBandRecord b = band(71, 7, 1);
  ASSERT_EQ(DB_rasterband_def_insert(conn(), &b), 0) << xerr();
  repotest::exec(conn(), u"INSERT INTO qel_blk_1 VALUES (71, 0, 0, 0, HEXTORAW('C0FFEE'))");
  repotest::exec(conn(),
                 u"CREATE TRIGGER copy_breaker BEFORE INSERT ON qel_blk_1 FOR EACH ROW "
                 u"BEGIN raise_application_error(-20001, 'no copies'); END;");
  int32_t copy = 0;
  EXPECT_EQ(db_raster_copy(conn(), 1, 7, &copy), SE_DB_IO_ERROR);
  EXPECT_EQ(list(u"SELECT raster_id || ':' || NVL(TO_CHAR(raster_flags), '-') FROM qel_ras_1 "
                 u"ORDER BY 1"),
            "7:-,8:8");
  ASSERT_EQ(db_rastercolumn_delete_orphan_rasters(conn(), &column), 0) << xerr();
  EXPECT_EQ(list(u"SELECT raster_id FROM qel_ras_1"), "7");
  EXPECT_EQ(list(u"SELECT rasterband_id FROM qel_bnd_1"), "71");
  EXPECT_EQ(list(u"SELECT rasterband_id FROM qel_blk_1"), "71");
}

// Serialized objects: inserted, replaced, read back at their own length
// also past the type's first fetch size; a missing one is size 0.
TEST_F(RasterRows, SerializedObjects) {
  make_column(1, 1);
  std::vector<unsigned char> big(12000);
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<unsigned char>(i * 7);
  struct Case {
    const char *name;
    int32_t type;
    size_t size;
  } cases[] = {{"statistics past the first fetch", 2, 12000},
               {"colour map within it", 3, 100},
               {"other type past it", 9, 5000}};
  for (const Case &c : cases) {
    ASSERT_EQ(DB_rasterband_set_serialized_object(conn(), 1, 1, 4, c.type, big.data(),
                                                  int32_t(c.size), 1),
              0)
        << c.name << ": " << xerr();
    void *buf = nullptr;
    int32_t size = 0;
    ASSERT_EQ(DB_rasterband_get_serialized_object(conn(), 1, 1, 4, c.type, &buf, &size), 0)
        << c.name << ": " << xerr();
    ASSERT_EQ(size_t(size), c.size) << c.name;
    EXPECT_EQ(std::vector<unsigned char>(static_cast<unsigned char *>(buf),
                                         static_cast<unsigned char *>(buf) + size),
              std::vector<unsigned char>(big.begin(), big.begin() + long(c.size)))
        << c.name;
    free(buf);
  }
  unsigned char small[3] = {9, 8, 7};
  ASSERT_EQ(DB_rasterband_set_serialized_object(conn(), 1, 1, 4, 2, small, 3, 1), 0) << xerr();
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM qel_aux_1"), "3");
  void *buf = nullptr;
  int32_t size = -1;
  ASSERT_EQ(DB_rasterband_get_serialized_object(conn(), 1, 1, 4, 2, &buf, &size), 0);
  EXPECT_EQ(size, 3);
  free(buf);
  ASSERT_EQ(DB_rasterband_get_serialized_object(conn(), 1, 1, 5, 2, &buf, &size), 0);
  EXPECT_EQ(size, 0);
  EXPECT_NE(buf, nullptr);
  free(buf);
  EXPECT_EQ(DB_rasterband_get_serialized_object(conn(), 1, 1, 5, 2, nullptr, &size),
            SE_INVALID_POINTER);
  EXPECT_EQ(db_table_delete(conn(), u""), 0);
  EXPECT_EQ(db_table_delete(conn(), u"qel_aux_1; DROP TABLE t1"), SE_INVALID_PARAM_VALUE);
  ASSERT_EQ(db_table_delete(conn(), u"qel_aux_1"), 0) << xerr();
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM qel_aux_1"), "0");
}

}  // namespace
}  // namespace rastertest

namespace rastertest {
namespace {

class RasterDeletedLogs : public RasterTest {
 protected:
  void SetUp() override {
    RasterTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(DB_log_init(conn()), 0) << xerr();
    make_column(1, 1);
    repotest::exec(conn(), u"CREATE TABLE a1 (id INTEGER, raster INTEGER, qel_state_id INTEGER)");
    repotest::exec(conn(),
                   u"CREATE TABLE d1 (qel_deletes_row_id INTEGER, deleted_at INTEGER, "
                   u"qel_state_id INTEGER)");
    for (const char16_t *row : {u"1, 11, 5", u"2, NULL, 5", u"3, 12, 5", u"4, 13, 6"})
      repotest::exec(conn(), u"INSERT INTO a1 VALUES (" + std::u16string(row) + u")");
    for (int32_t id : {21, 22}) {
      SE_RasterRecord r{id, 1, {0}};
      ASSERT_EQ(DB_raster_def_insert(conn(), &r), 0);
      repotest::exec(conn(), db_wformat("INSERT INTO t1 (id, raster) VALUES (%d, %d)", id, id));
    }
    repotest::exec(conn(), u"INSERT INTO d1 VALUES (21, 6, 0)");
    reg_.registration_id = 1;
    db_wcopy(reg_.owner, DB_OWNER_NAME_UNITS, owner().c_str());
    db_wcopy(reg_.table_name, DB_TABLE_NAME_UNITS, u"T1");
    db_wcopy(reg_.rowid_column, DB_COLUMN_NAME_UNITS, u"ID");
    reg_.object_flags = DB_REG_HAS_RASTER | DB_REG_MULTIVERSION;
    adds_ = owner() + u".A1";
  }
  void TearDown() override {
    if (conn()) DB_log_end(conn());
    RasterTest::TearDown();
  }
  // The ids of a log, ascending, joined with ","; the log is deleted.
  std::string ids_of(SE_LogFile *log) {
    int32_t fd = 0;
    EXPECT_EQ(DB_log_open(conn(), log, 0, &fd), 0) << xerr();
    std::vector<int32_t> ids(100);
    int32_t n = 0;
    DB_log_get_id_list(conn(), fd, 100, ids.data(), &n);
    DB_log_close(conn(), fd);
    EXPECT_EQ(DB_log_delete(conn(), log->name), 0) << xerr();
    ids.resize(size_t(n > 0 ? n : 0));
    std::sort(ids.begin(), ids.end());
    std::string out;
    for (int32_t id : ids) out += (out.empty() ? "" : ",") + std::to_string(id);
    return out;
  }
  SE_Registration reg_{};
  std::u16string adds_;
};

// The purge by log deletes, of the rasters the log names, those neither
// the table nor (for a multiversioned registration) its adds table names
// any more, with their bands. A registration that is not multiversioned
// has no adds table to read: its rows count for nothing, and the purge
// runs without one.
TEST_F(RasterDeletedLogs, PurgeByLogKeepsNamedRasters) {
  const struct {
    const char *what;
    int32_t flags;
    const char16_t *before;
    const char *rasters;
  } cases[] = {
      {"multiversioned", DB_REG_HAS_RASTER | DB_REG_MULTIVERSION, nullptr, "11,21,22,31"},
      {"not multiversioned, no adds table", DB_REG_HAS_RASTER, u"DROP TABLE a1", "21,22,31"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    repotest::exec(conn(), u"DELETE FROM qel_bnd_1 WHERE raster_id IN (11, 30, 31)");
    repotest::exec(conn(), u"DELETE FROM qel_ras_1 WHERE raster_id IN (11, 30, 31)");
    for (int32_t id : {11, 30, 31}) {
      SE_RasterRecord r{id, 1, {0}};
      ASSERT_EQ(DB_raster_def_insert(conn(), &r), 0) << xerr();
      SE_RasterBandRecord b{};
      b.rasterband_id = id * 10;
      b.raster_id = id;
      b.rastercolumn_id = 1;
      ASSERT_EQ(DB_rasterband_def_insert(conn(), &b), 0) << xerr();
    }
    if (c.before) repotest::exec(conn(), c.before);
    SE_Registration reg = reg_;
    reg.object_flags = c.flags;
    SE_LogFile log{};
    ASSERT_EQ(DB_log_make_name(conn(), log.name), 0);
    db_wcopy(log.table_name, DB_LOG_NAME_UNITS, adds_.c_str());
    log.registration_id = 1;
    log.registration = reg;
    log.flags = SE_LOG_ROWID_LOG | SE_LOG_DELETE_ROWS;
    int32_t fd = 0;
    ASSERT_EQ(DB_log_open(conn(), &log, 1, &fd), 0) << xerr();
    int32_t ids[] = {11, 21, 30};  // in the adds table, in the table, in neither
    ASSERT_EQ(DB_log_add_id_list(conn(), fd, ids, 3), 0) << xerr();
    ASSERT_EQ(DB_log_close(conn(), fd), 0);
    ASSERT_EQ(DB_log_get_by_name(conn(), log.name, &log), 0) << xerr();
    SE_RasterColumnRecord column = record(1, 1);
    ASSERT_EQ(db_rastercolumn_delete_orphan_rasters_by_log(conn(), &reg, &column, &log, 1), 0)
        << xerr();
    EXPECT_EQ(list(u"SELECT raster_id FROM qel_ras_1 ORDER BY 1"), c.rasters);
    EXPECT_EQ(list(u"SELECT rasterband_id FROM qel_bnd_1 WHERE raster_id >= 30"), "310");
    EXPECT_EQ(DB_log_delete(conn(), log.name), 0);
  }
}

// The raster ids of the rows of states, of a source log's rows in one
// state, and of rows deleted from the base table or added in states.
TEST_F(RasterDeletedLogs, RasterIdsOfDeletedRows) {
  SE_LogFile log{};
  ASSERT_EQ(db_raster_create_deleted_logfile_by_state(conn(), &reg_, adds_.c_str(), u"5", &log), 0)
      << xerr();
  EXPECT_EQ(log.flags & (SE_LOG_ROWID_LOG | SE_LOG_DELETE_ROWS),
            SE_LOG_ROWID_LOG | SE_LOG_DELETE_ROWS);
  EXPECT_EQ(ids_of(&log), "11,12");

  SE_LogFile source{};
  ASSERT_EQ(DB_log_make_name(conn(), source.name), 0);
  db_wcopy(source.table_name, DB_LOG_NAME_UNITS, adds_.c_str());
  source.registration_id = 1;
  source.registration = reg_;
  source.flags = SE_LOG_ROWID_LOG | SE_LOG_DELETE_ROWS;
  int32_t fd = 0;
  ASSERT_EQ(DB_log_open(conn(), &source, 1, &fd), 0) << xerr();
  int32_t rows[] = {2, 3};
  ASSERT_EQ(DB_log_add_id_list(conn(), fd, rows, 2), 0) << xerr();
  ASSERT_EQ(DB_log_close(conn(), fd), 0);
  ASSERT_EQ(DB_log_get_by_name(conn(), source.name, &source), 0) << xerr();
  ASSERT_EQ(db_raster_create_deleted_logfile(conn(), &reg_, adds_.c_str(), &source, 5, &log), 0)
      << xerr();
  EXPECT_EQ(ids_of(&log), "12");
  EXPECT_EQ(DB_log_delete(conn(), source.name), 0);

  std::u16string deletes = owner() + u".D1";
  ASSERT_EQ(db_raster_create_deleted_logfile_by_query(conn(), &reg_, adds_.c_str(), deletes.c_str(),
                                                      u"6", u"6", &log),
            0)
      << xerr();
  EXPECT_EQ(ids_of(&log), "13,21");
}

// Whether more than one row of a versioned table holds a raster: base rows
// and adds rows (one without a row id) counted alike, the statement
// prepared once and reused, the row-id name given in double quotes as the
// versioning layer passes it.
class RasterMultiplyUsed : public VersionedRasterTest {};

TEST_F(RasterMultiplyUsed, RowsHoldingARasterReadWithTheirIndicators) {
  repotest::exec(conn(), u"INSERT INTO a1 (id, raster, qel_state_id) VALUES (NULL, 10, 5)");
  add_row(4, 20, 5);
  DB_StreamRecord *s = raster_stream(1, 100000);
  DB_SDA_DEF sda;
  db_sda_init(conn(), &sda);
  struct Case {
    int32_t raster;
    int32_t used;
  } cases[] = {{10, 1}, {20, 1}, {30, 0}};
  bool prepare = true;
  for (const Case &c : cases) {
    int32_t out = -1;
    EXPECT_EQ(db_is_raster_multiply_used(s, u"T1", u"A1", u"\"ID\"", u"RASTER", c.raster,
                                         prepare ? 1 : 0, &sda, &out),
              0)
        << c.raster << " " << xerr(s);
    EXPECT_EQ(out, c.used) << c.raster;
    prepare = false;
  }
  db_sda_free(&sda);
}

}  // namespace
}  // namespace rastertest
