// Native raster columns through insert and update streams against the
// server: the row takes the raster id of the host's raster value, its
// tiles go through the same stream, and the raster column's trigger keeps
// raster, band and tile rows and the table's rows consistent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "db_archive.h"
#include "db_instance.h"
#include "db_write.h"
#include "qel_raster.h"
#include "qel_string.h"
#include "raster_fixture.h"
#include "write_fixture.h"

namespace rastertest {
namespace {

SE_COLUMN_DEFW S_column(const std::u16string &name, int32_t type) {
  SE_COLUMN_DEFW d{};
  SES_wstrncpy(d.name, name.c_str(), DB_COLUMN_NAME_CAPACITY - 1);
  d.qel_type = type;
  d.nullable = 1;
  d.row_id_type = DB_ROWID_NONE;
  return d;
}

SE_WCHAR *S_where(const std::u16string &text) {
  auto *w = static_cast<SE_WCHAR *>(calloc(text.size() + 1, sizeof(SE_WCHAR)));
  std::memcpy(w, text.c_str(), text.size() * sizeof(SE_WCHAR));
  return w;
}

// Bytes of b as RAWTOHEX writes them.
std::string hex_of(const std::string &b) {
  return writetest::hex_digits(std::vector<unsigned char>(b.begin(), b.end()));
}

class RasterWrites : public RasterTest {
 protected:
  void SetUp() override {
    RasterTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    make_column(1, 1);
    reg_.registration_id = 1;
    db_wcopy(reg_.owner, DB_OWNER_NAME_UNITS, owner().c_str());
    db_wcopy(reg_.table_name, DB_TABLE_NAME_UNITS, u"T1");
    db_wcopy(reg_.rowid_column, DB_COLUMN_NAME_UNITS, u"ID");
    reg_.object_flags = DB_REG_HAS_RASTER | DB_REG_HAS_ROWID;
  }
  // Raster id with two bands (id*10+1, id*10+2), written by the host.
  void raster(int32_t id) { add_raster(1, id); }
  // A consistent picture: "row:raster" of T1, then the rasters with their
  // marks, bands and tiles.
  std::string picture() {
    return list(u"SELECT id || ':' || NVL(TO_CHAR(raster), '-') FROM t1 ORDER BY id") + " | " +
           list(
               u"SELECT raster_id || ':' || NVL(TO_CHAR(raster_flags), '-') FROM qel_ras_1 "
               u"ORDER BY raster_id") +
           " | " + list(u"SELECT rasterband_id FROM qel_bnd_1 ORDER BY 1") + " | " +
           list(
               u"SELECT rasterband_id || '/' || row_nbr || '/' || col_nbr FROM qel_blk_1 "
               u"ORDER BY 1");
  }
  SE_Registration reg_{};
};

// An insert stream writes the row with its raster id and the raster's
// tiles; a raster id without its raster row is refused by the trigger and
// leaves nothing behind.
TEST_F(RasterWrites, InsertStream) {
  raster(10);
  DB_StreamRecord *s = raster_stream(1, 100000);
  ASSERT_NE(s, nullptr);
  std::u16string id = u"ID", column = u"RASTER";
  const SE_WCHAR *names[] = {id.c_str(), column.c_str()};
  ASSERT_EQ(DB_stream_init_insert_table(s, u"T1", &reg_, 0, 2, names, nullptr), 0) << xerr(s);
  SE_COLUMN_DEFW defs[] = {S_column(u"ID", DB_COLTYPE_INT32),
                           S_column(u"RASTER", DB_COLTYPE_RASTER)};
  ASSERT_EQ(DB_stream_init_array_insert(s, 2, defs, 1), 0) << xerr(s);
  EXPECT_EQ(s->raster_column_index, 1);
  int32_t row_id = 1;
  SE_RasterAttrRecord value{};
  value.raster_id = 10;
  void *values[] = {&row_id, &value};
  int16_t indicators[] = {2, 2};
  ASSERT_EQ(DB_stream_execute_insert_table(s, indicators, values, 1, 0), 0) << xerr(s);
  for (int32_t band : {101, 102})
    for (int32_t tile = 0; tile < 4; tile++)
      ASSERT_EQ(write_tile(s, band, tile / 2, tile % 2, 0, std::string(16, char(band + tile)), 16),
                0)
          << xerr(s);
  ASSERT_EQ(DB_execute_insert_tile(s, 10, 0, 0, 0, 0, nullptr, 0, 16), 0) << xerr(s);
  const std::string kWritten =
      "1:10 | 10:- | 101,102 | 101/0/0,101/0/1,101/1/0,101/1/1,102/0/0,102/0/1,102/1/0,102/1/1";
  EXPECT_EQ(picture(), kWritten);

  row_id = 2;
  value.raster_id = 99;  // no such raster
  EXPECT_EQ(DB_stream_execute_insert_table(s, indicators, values, 1, 0), SE_DB_IO_ERROR);
  EXPECT_NE(xerr(s).find("Invalid raster ID"), std::string::npos) << xerr(s);
  EXPECT_EQ(picture(), kWritten);
}

// An update stream sets a row's raster to NULL (its raster is marked and
// purged with its bands and tiles) and then to a new raster; replacing one
// raster id by another is refused.
TEST_F(RasterWrites, UpdateStream) {
  raster(10);
  raster(11);
  raster(12);
  raster(13);
  repotest::exec(conn(), u"INSERT INTO t1 (id, raster) VALUES (1, 10)");
  repotest::exec(conn(), u"INSERT INTO t1 (id, raster) VALUES (2, 12)");
  DB_StreamRecord *w = raster_stream(1, 100000);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(write_tile(w, 101, 0, 0, 0, "tile", 16), 0) << xerr(w);
  ASSERT_EQ(DB_execute_insert_tile(w, 10, 0, 0, 0, 0, nullptr, 0, 16), 0) << xerr(w);

  std::u16string column = u"RASTER";
  const SE_WCHAR *names[] = {column.c_str()};
  SE_COLUMN_DEFW defs[] = {S_column(u"RASTER", DB_COLTYPE_RASTER)};
  auto update = [&](const std::u16string &where, int32_t raster_id) {
    DB_StreamRecord *s = raster_stream(1, 100000, 4);
    EXPECT_EQ(DB_stream_init_update_table(s, &reg_, u"T1", 1, names, S_where(where)), 0) << xerr(s);
    EXPECT_EQ(DB_stream_init_update_buffer(s, 1, defs), 0) << xerr(s);
    SE_RasterAttrRecord value{};
    value.raster_id = raster_id;
    void *values[] = {&value};
    int16_t indicators[] = {int16_t(raster_id ? 2 : 1)};
    int rc = DB_stream_execute_update_table(s, indicators, values, 0);
    if (rc != 0) {
      EXPECT_NE(xerr(s).find("Invalid raster ID"), std::string::npos) << xerr(s);
    }
    return rc;
  };
  ASSERT_EQ(update(u"ID = 1", 0), 0);
  EXPECT_EQ(picture(),
            "1:-,2:12 | 10:10,11:-,12:-,13:- | 101,102,111,112,121,122,131,132 | 101/0/0");
  SE_RasterColumnRecord column_record = record(1, 1);
  ASSERT_EQ(db_rastercolumn_delete_orphan_rasters(conn(), &column_record), 0) << xerr();
  EXPECT_EQ(picture(), "1:-,2:12 | 11:-,12:-,13:- | 111,112,121,122,131,132 | ");
  ASSERT_EQ(update(u"ID = 1", 11), 0);
  EXPECT_EQ(update(u"ID = 2", 13), SE_DB_IO_ERROR);
  EXPECT_EQ(picture(), "1:11,2:12 | 11:-,12:-,13:- | 111,112,121,122,131,132 | ");
}

// A set-row stream writes one row's raster id by the row id its last value
// names, and its tiles go through the same stream; a row delete deletes
// the row and its raster with the raster's bands and tiles.
TEST_F(RasterWrites, SetRowAndRowDelete) {
  raster(10);
  raster(11);
  repotest::exec(conn(), u"INSERT INTO t1 (id, raster) VALUES (1, NULL)");
  repotest::exec(conn(), u"INSERT INTO t1 (id, raster) VALUES (2, 11)");
  DB_StreamRecord *s = raster_stream(1, 100000, 4);
  ASSERT_NE(s, nullptr);
  std::u16string column = u"RASTER", id = u"ID";
  const SE_WCHAR *names[] = {column.c_str(), id.c_str()};
  ASSERT_EQ(DB_stream_init_set_row(s, &reg_, -1, 2, names), 0) << xerr(s);
  EXPECT_GE(s->raster_column_index, 0) << "the stream writes the raster's tiles";
  SE_COLUMN_DEFW defs[] = {S_column(u"RASTER", DB_COLTYPE_RASTER),
                           S_column(u"ID", DB_COLTYPE_INT32)};
  ASSERT_EQ(DB_stream_init_update_buffer(s, 2, defs), 0) << xerr(s);
  SE_RasterAttrRecord value{};
  value.raster_id = 10;
  int32_t row_id = 1;
  void *values[] = {&value, &row_id};
  int16_t indicators[] = {2, 2};
  ASSERT_EQ(DB_stream_execute_update_row(s, indicators, values, 1, nullptr, 0), 0) << xerr(s);
  ASSERT_EQ(write_tile(s, 101, 0, 0, 0, "tile", 16), 0) << xerr(s);
  ASSERT_EQ(DB_execute_insert_tile(s, 10, 0, 0, 0, 0, nullptr, 0, 16), 0) << xerr(s);
  EXPECT_EQ(picture(), "1:10,2:11 | 10:-,11:- | 101,102,111,112 | 101/0/0");

  DB_StreamRecord *d = raster_stream(1, 100000, 16);
  ASSERT_EQ(DB_stream_delete_row(d, &reg_, 1), 0) << xerr(d);
  EXPECT_EQ(picture(), "2:11 | 11:- | 111,112 | ") << "raster 10 went with its bands and tile";
  EXPECT_EQ(DB_stream_delete_row(d, &reg_, 1), SE_ROW_NOEXIST);
  EXPECT_EQ(picture(), "2:11 | 11:- | 111,112 | ");
}

// A prepared delete of a table whose raster column keeps GeoRaster objects
// names the table "t", so that its condition may reach the objects'
// attributes through the alias.
TEST_F(RasterWrites, APreparedDeleteOfAGeoRasterTableTakesItsConditionThroughTheAlias) {
  business_table(2);
  SE_RasterColumnRecord column_record = record(2, 2, DB_RASTER_KIND_GEORASTER);
  ASSERT_EQ(DB_rastercolumn_verify_table(conn(), &column_record), 0) << xerr();
  ASSERT_EQ(DB_sp_rastercolumn_def_insert(conn(), &column_record), 0) << xerr();
  ASSERT_EQ(DB_rastercolumn_create_tables(conn(), &column_record), 0) << xerr();
  SE_Registration reg = registration(2, DB_REG_HAS_RASTER | DB_REG_HAS_ROWID);
  ASSERT_EQ(DB_rastercolumn_alter_user_table(conn(), &column_record, &reg), 0) << xerr();
  for (int id : {1, 2, 3}) repotest::exec(conn(), u"INSERT INTO t2 (id) VALUES (" + S16(id) + u")");
  DB_StreamRecord *s = raster_stream(2, 100000, 16);
  ASSERT_EQ(DB_stream_init_delete_table(s, u"T2", u"WHERE t.id > 1 AND t.raster IS NULL"), 0);
  EXPECT_EQ(DB_stream_execute_delete_table(s, &reg), 0) << xerr(s);
  EXPECT_EQ(list(u"SELECT id FROM t2 ORDER BY id"), "1");
  EXPECT_EQ(DB_stream_execute_delete_table(s, &reg), SE_NO_ROW_DELETED) << xerr(s);
}

// The host's classification of an ST_Raster column's values: auxiliary
// objects (3), written through the type's constructor with their content.
int32_t S_auxiliary_objects(void *, const SE_RasterColumnRecord *) { return 3; }

// T2 with an ST_Raster column whose values the host classifies as
// auxiliary objects.
class StRasterValueWrites : public RasterTest {
 protected:
  void SetUp() override {
    RasterTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string why;
    ASSERT_TRUE(install_st_raster(&why)) << why;
    ASSERT_EQ(DB_instance_system_multiset_create(conn()), 0) << xerr();
    business_table(2);
    reg2_ = registration(2, DB_REG_HAS_RASTER | DB_REG_HAS_ROWID);
    SE_RasterColumnRecord column_record = record(2, 2, DB_RASTER_KIND_ST_RASTER);
    ASSERT_EQ(DB_rastercolumn_verify_table(conn(), &column_record), 0) << xerr();
    ASSERT_EQ(DB_sp_rastercolumn_def_insert(conn(), &column_record), 0) << xerr();
    ASSERT_EQ(DB_rastercolumn_create_tables(conn(), &column_record), 0) << xerr();
    ASSERT_EQ(DB_rastercolumn_alter_user_table(conn(), &column_record, &reg2_), 0) << xerr();
    conn()->host_block.raster_value_kind_cb = &S_auxiliary_objects;
  }
  void TearDown() override {
    conn()->host_block.raster_value_kind_cb = nullptr;
    RasterTest::TearDown();
  }
  // "id:content" of T2's rows, the content in hex or "-".
  std::string contents() {
    return list(u"SELECT id || ':' || NVL(RAWTOHEX(t.raster.content), '-') FROM t2 t ORDER BY id");
  }
  // The content a value of these bytes is stored as: behind their length.
  static std::string stored(const std::string &bytes) {
    std::string length(4, '\0');
    for (int i = 0; i < 4; i++) length[size_t(i)] = char((bytes.size() >> (8 * i)) & 0xff);
    return hex_of(length + bytes);
  }
  SE_Registration reg2_{};
};

// An update stream writes an ST_Raster value through the type's
// constructor: the pieces of the row's value (or its NULL) reach the
// statement the update runs, by where clause and by row id, on the first
// execution as on later ones.
TEST_F(StRasterValueWrites, UpdatesWriteTheValuesContent) {
  for (int id : {1, 2}) repotest::exec(conn(), u"INSERT INTO t2 (id) VALUES (" + S16(id) + u")");
  const std::string first = serialized_bytes(1, 40), second = serialized_bytes(2, 60),
                    third = serialized_bytes(3, 80);
  std::u16string raster = u"RASTER", id = u"ID";
  const SE_WCHAR *names[] = {raster.c_str(), id.c_str()};
  SE_COLUMN_DEFW defs[] = {S_column(u"RASTER", DB_COLTYPE_RASTER),
                           S_column(u"ID", DB_COLTYPE_INT32)};
  auto value_of = [](SerializedObject *object) {
    SE_RasterAttrRecord v{};
    v.serialized_object = object;
    return v;
  };

  DB_StreamRecord *s = raster_stream(2, 100000, 4);
  ASSERT_EQ(DB_stream_init_update_table(s, &reg2_, u"T2", 1, names, S_where(u"ID = 1")), 0)
      << xerr(s);
  ASSERT_EQ(DB_stream_init_update_buffer(s, 1, defs), 0) << xerr(s);
  for (const std::string *bytes : {&first, &second}) {
    SerializedObject object(bytes->data(), int32_t(bytes->size()));
    SE_RasterAttrRecord value = value_of(&object);
    void *values[] = {&value};
    int16_t indicators[] = {2};
    ASSERT_EQ(DB_stream_execute_update_table(s, indicators, values, 0), 0) << xerr(s);
    EXPECT_EQ(contents(), "1:" + stored(*bytes) + ",2:-");
  }
  int16_t null_indicator[] = {1};
  void *no_values[] = {nullptr};
  ASSERT_EQ(DB_stream_execute_update_table(s, null_indicator, no_values, 0), 0) << xerr(s);
  EXPECT_EQ(contents(), "1:-,2:-");

  DB_StreamRecord *r = raster_stream(2, 100000, 4);
  ASSERT_EQ(DB_stream_init_set_row(r, &reg2_, -1, 2, names), 0) << xerr(r);
  ASSERT_EQ(DB_stream_init_update_buffer(r, 2, defs), 0) << xerr(r);
  SerializedObject object(third.data(), int32_t(third.size()));
  SE_RasterAttrRecord value = value_of(&object);
  int32_t row_id = 2;
  void *values[] = {&value, &row_id};
  int16_t indicators[] = {2, 2};
  ASSERT_EQ(DB_stream_execute_update_row(r, indicators, values, 1, nullptr, 0), 0) << xerr(r);
  EXPECT_EQ(contents(), "1:-,2:" + stored(third));
}

// A prepared delete of a table whose raster column keeps ST_Raster values
// names the table by the alias "t": its condition reaches the value's
// attributes through it, and the delete runs again on its statement.
TEST_F(StRasterValueWrites, APreparedDeleteTakesItsConditionThroughTheAlias) {
  for (int id : {1, 2, 3}) repotest::exec(conn(), u"INSERT INTO t2 (id) VALUES (" + S16(id) + u")");
  const std::string bytes = serialized_bytes(1, 40);
  std::u16string raster = u"RASTER";
  const SE_WCHAR *names[] = {raster.c_str()};
  SE_COLUMN_DEFW defs[] = {S_column(u"RASTER", DB_COLTYPE_RASTER)};
  DB_StreamRecord *u = raster_stream(2, 100000, 4);
  ASSERT_EQ(DB_stream_init_update_table(u, &reg2_, u"T2", 1, names, S_where(u"ID = 3")), 0)
      << xerr(u);
  ASSERT_EQ(DB_stream_init_update_buffer(u, 1, defs), 0) << xerr(u);
  SerializedObject object(bytes.data(), int32_t(bytes.size()));
  SE_RasterAttrRecord value{};
  value.serialized_object = &object;
  void *values[] = {&value};
  int16_t indicators[] = {2};
  ASSERT_EQ(DB_stream_execute_update_table(u, indicators, values, 0), 0) << xerr(u);
  ASSERT_EQ(contents(), "1:-,2:-,3:" + stored(bytes));
  DB_StreamRecord *s = raster_stream(2, 100000, 16);
  ASSERT_EQ(DB_stream_init_delete_table(s, u"T2", u"WHERE t.id > 1 AND t.raster.content IS NULL"),
            0);
  EXPECT_EQ(DB_stream_execute_delete_table(s, &reg2_), 0) << xerr(s);
  EXPECT_EQ(list(u"SELECT id FROM t2 ORDER BY id"), "1,3") << "row 3 holds a value's content";
  EXPECT_EQ(DB_stream_execute_delete_table(s, &reg2_), SE_NO_ROW_DELETED) << xerr(s);
}

// T1 keeping its history in its own rows, with row 1 holding raster 10
// (a tile in band 101) and raster 11 unreferenced.
class OwnHistoryRasterWrites : public RasterWrites {
 protected:
  void SetUp() override {
    RasterWrites::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(DB_instance_archives_table_create(conn(), nullptr), 0) << xerr();
    ASSERT_EQ(DB_instance_column_registry_table_create(conn(), nullptr), 0) << xerr();
    static const char *const kPackages[] = {"registry_util", "archive_util", nullptr};
    repotest::load_packages(owner(), kPackages);
    raster(10);
    raster(11);
    repotest::exec(conn(), u"INSERT INTO t1 (id, raster) VALUES (1, 10)");
    repotest::exec(conn(), u"INSERT INTO qel_blk_1 VALUES (101, 0, 0, 0, HEXTORAW('0A0B'))");
    ASSERT_EQ(S_nv_archive_enable(conn(), &reg_, 1300000000), 0) << xerr();
    reg_.object_flags |= DB_REG_ARCHIVING;
    repotest::exec(conn(), u"UPDATE table_registry SET object_flags = " + S16(reg_.object_flags) +
                               u" WHERE registration_id = 1");
  }
  // "id:raster" of T1's row versions, oldest first, the closed ones marked.
  std::string versions() {
    return list(
        u"SELECT id || ':' || NVL(TO_CHAR(raster), '-') || CASE WHEN roz_to_date > "
        u"TO_DATE('9000-01-01', 'YYYY-MM-DD') THEN '' ELSE '(closed)' END FROM t1 "
        u"ORDER BY roz_from_date, 1");
  }
  // Row 1's raster set to raster_id (0: NULL) at the moment julian_day.
  int update(int32_t raster_id, double julian_day) {
    DB_StreamRecord *s = raster_stream(1, 100000, 4);
    EXPECT_EQ(DB_stream_set_archive_time(s, julian_day), 0);
    std::u16string column = u"RASTER";
    const SE_WCHAR *names[] = {column.c_str()};
    SE_COLUMN_DEFW defs[] = {S_column(u"RASTER", DB_COLTYPE_RASTER)};
    EXPECT_EQ(DB_stream_init_update_table(s, &reg_, u"T1", 1, names, S_where(u"ID = 1")), 0)
        << xerr(s);
    EXPECT_EQ(DB_stream_init_update_buffer(s, 1, defs), 0) << xerr(s);
    SE_RasterAttrRecord value{};
    value.raster_id = raster_id;
    void *values[] = {&value};
    int16_t indicators[] = {int16_t(raster_id ? 2 : 1)};
    return DB_stream_execute_update_table(s, indicators, values, 0);
  }
  // The rasters with their marks, bands and tiles (the rows aside).
  std::string storage() {
    const std::string p = picture();
    return p.substr(p.find(" | ") + 3);
  }
  void purge() {
    SE_RasterColumnRecord column_record = record(1, 1);
    ASSERT_EQ(db_rastercolumn_delete_orphan_rasters(conn(), &column_record), 0) << xerr();
  }
};

// An update closes the row's current version, which takes a copy of its
// raster (bands and tiles too, under new ids from the column's sequences),
// while the current row keeps the raster the update names; letting that
// raster go later leaves the closed versions' copies alone.
TEST_F(OwnHistoryRasterWrites, ClosedVersionsTakeCopiesOfTheirRasters) {
  ASSERT_EQ(update(10, 2460000.5), 0);
  EXPECT_EQ(versions(), "1:12(closed),1:10");
  EXPECT_EQ(storage(), "10:-,11:-,12:- | 101,102,111,112,113,114 | 101/0/0,113/0/0");
  EXPECT_EQ(list(u"SELECT RAWTOHEX(block_data) FROM qel_blk_1 WHERE rasterband_id = 113"), "0A0B");

  ASSERT_EQ(update(0, 2460001.5), 0);
  EXPECT_EQ(versions(), "1:12(closed),1:13(closed),1:-");
  purge();
  EXPECT_EQ(storage(), "11:-,12:-,13:- | 111,112,113,114,115,116 | 113/0/0,115/0/0")
      << "10 went; the closed versions keep theirs";
}

// A refused update (a raster id replacing another) is undone: the row's
// one version is current again with its own raster, unmarked, and the
// copy the closed version took is gone with its bands and tiles.
TEST_F(OwnHistoryRasterWrites, AnUndoneUpdateLeavesTheRowAsItWas) {
  EXPECT_EQ(update(11, 2460000.5), SE_DB_IO_ERROR);
  EXPECT_EQ(versions(), "1:10");
  const std::string before = "10:-,11:- | 101,102,111,112 | 101/0/0";
  EXPECT_EQ(storage(), before);
  purge();
  EXPECT_EQ(storage(), before);
}

}  // namespace
}  // namespace rastertest
