// The raster column catalogue against the server: rows written through the
// package and read back by id and by name through the connection's cache,
// the coordinate reference, the list and the storage views' ids.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "db_instance_fixture.h"
#include "db_layers.h"
#include "db_registry.h"
#include "kvr_coordref.h"
#include "qel_string.h"
#include "raster_fixture.h"

namespace rastertest {
namespace {

class RasterColumns : public RasterTest {};

// A row written with an empty description and keyword reads back with
// both empty, database_name NULL, the creation time set and all
// privileges of the user's own table; by name, a lower-case column finds
// the upper-case one and no column takes the table's raster column.
TEST_F(RasterColumns, WrittenRowReadsBackByIdAndName) {
  business_table(1);
  SE_RasterColumnRecord r = record(7, 1);
  db_wcopy(r.database_name, DB_OWNER_NAME_UNITS, u"IGNORED");
  ASSERT_EQ(DB_sp_rastercolumn_def_insert(conn(), &r), 0) << xerr();
  EXPECT_EQ(one(u"SELECT NVL(description, 'null') || NVL(database_name, 'null') || "
                u"NVL(config_keyword, 'null') FROM raster_columns WHERE rastercolumn_id = 7"),
            "nullnullnull");

  SE_RasterColumnRecord got{};
  ASSERT_EQ(DB_rastercolumn_get_info_by_id(conn(), nullptr, 7, &got), 0) << xerr();
  EXPECT_EQ(utf8(got.table_name), "T1");
  EXPECT_EQ(utf8(got.column_name), "RASTER");
  EXPECT_EQ(utf8(got.description), "");
  EXPECT_EQ(utf8(got.database_name), "");
  EXPECT_EQ(got.permissions, 30);
  EXPECT_GT(got.cdate, 0);
  EXPECT_EQ(got.rastercolumn_mask, DB_RASTER_KIND_BLOB << 16);
  EXPECT_EQ(got.coordref, nullptr);

  for (const char16_t *column : {u"raster", static_cast<const char16_t *>(nullptr)}) {
    SE_RasterColumnRecord by_name{};
    ++tlm_;  // each read goes to the catalogue
    std::u16string table = owner() + u".T1";
    ASSERT_EQ(
        DB_rastercolumn_get_info_by_name(conn(), nullptr, table.c_str(), column, nullptr, &by_name),
        0)
        << xerr();
    EXPECT_EQ(by_name.rastercolumn_id, 7);
  }
  SE_RasterColumnRecord none{};
  EXPECT_EQ(DB_rastercolumn_get_info_by_name(conn(), nullptr, u"T1", u"OTHER", nullptr, &none),
            SE_RASTER_COLUMN_NOEXIST);
  EXPECT_EQ(DB_rastercolumn_get_info_by_id(conn(), nullptr, 8, &none), SE_RASTER_COLUMN_NOEXIST);
  EXPECT_EQ(DB_rastercolumn_get_info_by_id(conn(), nullptr, 7, nullptr), SE_INVALID_POINTER);
  EXPECT_EQ(DB_rastercolumn_get_info_by_name(conn(), nullptr, u"", nullptr, nullptr, &none),
            SE_INVALID_POINTER);
}

// Two tables whose names differ only in case, "Gs q" and "GS Q", each given
// a raster column as the host does it (verification, catalogue row,
// storage, user column): each row holds its table as stored, the storage
// tables take the grants of their own table, a read by name finds the
// table the name names as SQL writes it (a quoted part as it stands, a
// plain one upper-cased), and the work on a registration's rows reads the
// raster column of its own table.
TEST_F(RasterColumns, TablesWhoseNamesDifferInCaseAreTwo) {
  repotest::make_user(u"RC_READER");
  repotest::exec(conn(), u"CREATE TABLE \"Gs q\" (id INTEGER, roz_archive_oid INTEGER)");
  repotest::exec(conn(), u"CREATE TABLE \"GS Q\" (id INTEGER)");
  repotest::exec(conn(), u"GRANT SELECT ON \"Gs q\" TO RC_READER");
  const struct {
    const char16_t *table, *column;
    const char *stored;
    int32_t id;
  } made[] = {{u"\"Gs q\"", u"RASTER", "Gs q", 31}, {u"\"GS Q\"", u"IMG", "GS Q", 32}};
  for (const auto &m : made) {
    SCOPED_TRACE(m.stored);
    SE_RasterColumnRecord r = record(m.id, 0);
    db_wcopy(r.table_name, DB_TABLE_NAME_UNITS, m.table);
    db_wcopy(r.column_name, DB_COLUMN_NAME_UNITS, m.column);
    ASSERT_NO_FATAL_FAILURE(add_column(&r, registration(m.id)));
    EXPECT_EQ(utf8(r.table_name), m.stored);
  }
  EXPECT_EQ(list(u"SELECT table_name FROM raster_columns ORDER BY rastercolumn_id"), "Gs q,GS Q");
  EXPECT_EQ(list(u"SELECT table_name FROM user_tab_privs_made WHERE grantee = 'RC_READER' "
                 u"ORDER BY 1"),
            "Gs q,QEL_AUX_31,QEL_BLK_31,QEL_BND_31,QEL_RAS_31");
  const struct {
    std::u16string name;
    int32_t id;
  } reads[] = {{u"\"Gs q\"", 31},
               {owner() + u".\"Gs q\"", 31},
               {u"\"GS Q\"", 32},
               {u"Gs q", 32},  // unquoted: the upper-case table
               {u"\"gs q\"", 0}};
  for (const auto &c : reads) {
    SCOPED_TRACE(utf8(c.name));
    SE_RasterColumnRecord got{};
    ++tlm_;  // each read goes to the catalogue
    int rc =
        DB_rastercolumn_get_info_by_name(conn(), nullptr, c.name.c_str(), nullptr, nullptr, &got);
    EXPECT_EQ(rc, c.id ? 0 : SE_RASTER_COLUMN_NOEXIST) << xerr();
    EXPECT_EQ(got.rastercolumn_id, c.id);
    // the same read again, from the cache
    SE_RasterColumnRecord cached{};
    EXPECT_EQ(DB_rastercolumn_get_info_by_name(conn(), nullptr, c.name.c_str(), nullptr, nullptr,
                                               &cached),
              rc);
    EXPECT_EQ(cached.rastercolumn_id, c.id);
  }
  // A row of "Gs q" names raster 5, marked unreferenced: kept again.
  SE_RasterRecord raster{5, 31, {0}};
  ASSERT_EQ(DB_raster_def_insert(conn(), &raster), 0) << xerr();
  repotest::exec(conn(), u"UPDATE qel_ras_31 SET raster_flags = raster_id");
  repotest::exec(conn(), u"INSERT INTO \"Gs q\" (id, roz_archive_oid, raster) VALUES (1, 1, 5)");
  SE_Registration gs = registration(31);
  db_wcopy(gs.table_name, DB_TABLE_NAME_UNITS, u"Gs q");
  int32_t oid = 1;
  EXPECT_EQ(db_rastercolumn_keep_row_rasters(conn(), &gs, &oid, 1), 0) << xerr();
  EXPECT_EQ(one(u"SELECT NVL(raster_flags, 0) FROM qel_ras_31"), "0");
}

// A raster column "Rast" on the table "Gsq" beside its upper-case twin
// RAST, both given as the host gives them: each is verified, registered
// and added as stored, and a read by table and column finds the column
// the name names as SQL writes it (a quoted name as it stands, a plain one
// upper-cased), from the catalogue and again from the cache, which holds
// the twin read before it (the change time stays over the reads).
TEST_F(RasterColumns, ColumnsWhoseNamesDifferInCaseAreTwo) {
  repotest::exec(conn(), u"CREATE TABLE \"Gsq\" (id INTEGER)");
  const struct {
    const char16_t *column;
    const char *stored;
    int32_t id;
  } made[] = {{u"rast", "RAST", 52}, {u"\"Rast\"", "Rast", 51}};
  for (const auto &m : made) {
    SCOPED_TRACE(m.stored);
    SE_RasterColumnRecord r = record(m.id, 0);
    db_wcopy(r.table_name, DB_TABLE_NAME_UNITS, u"\"Gsq\"");
    db_wcopy(r.column_name, DB_COLUMN_NAME_UNITS, m.column);
    ASSERT_NO_FATAL_FAILURE(add_column(&r, registration(m.id)));
    EXPECT_EQ(utf8(r.column_name), m.stored);
  }
  EXPECT_EQ(list(u"SELECT raster_column FROM raster_columns ORDER BY rastercolumn_id"),
            "Rast,RAST");
  EXPECT_EQ(
      list(u"SELECT column_name FROM user_tab_columns WHERE table_name = 'Gsq' ORDER BY column_id"),
      "ID,RAST,Rast");
  const struct {
    const char16_t *column;
    int32_t id;
  } reads[] = {{u"rast", 52}, {u"\"Rast\"", 51}, {u"RAST", 52},
               {u"Rast", 52}, {u"\"RAST\"", 52}, {u"\"rast\"", 0}};
  ++tlm_;
  for (const auto &c : reads) {
    SCOPED_TRACE(utf8(c.column));
    for (const char *from : {"catalogue", "cache"}) {
      SE_RasterColumnRecord got{};
      EXPECT_EQ(
          DB_rastercolumn_get_info_by_name(conn(), nullptr, u"\"Gsq\"", c.column, nullptr, &got),
          c.id ? 0 : SE_RASTER_COLUMN_NOEXIST)
          << from << ": " << xerr();
      EXPECT_EQ(got.rastercolumn_id, c.id) << from;
    }
  }
}

// A GeoRaster column on the table "Gr q" (beside "GR Q", which its name
// upper-cased would name) gets its DML trigger on that table, and another
// user reads the column with the privileges granted on that table (SELECT
// on "Gr q", not UPDATE on "GR Q").
TEST_F(RasterColumns, AGeoRasterTableNamedInQuotesKeepsItsTriggerAndPrivileges) {
  repotest::make_user(u"RC_GEOR");
  repotest::exec(conn(), u"CREATE TABLE \"Gr q\" (id INTEGER)");
  repotest::exec(conn(), u"CREATE TABLE \"GR Q\" (id INTEGER)");
  repotest::exec(conn(), u"GRANT SELECT ON \"Gr q\" TO RC_GEOR");
  repotest::exec(conn(), u"GRANT UPDATE ON \"GR Q\" TO RC_GEOR");
  repotest::exec(conn(), u"GRANT SELECT ON raster_columns TO RC_GEOR");
  SE_RasterColumnRecord r = record(41, 0, DB_RASTER_KIND_GEORASTER);
  db_wcopy(r.table_name, DB_TABLE_NAME_UNITS, u"\"Gr q\"");
  ASSERT_NO_FATAL_FAILURE(add_column(&r, registration(41)));
  EXPECT_EQ(list(u"SELECT table_name FROM user_triggers WHERE trigger_name LIKE 'GRDMLTR%'"),
            "Gr q");
  dbtest::Conn reader(u"RC_GEOR", instancetest::password_of(u"RC_GEOR"));
  ASSERT_TRUE(reader.ok()) << reader.why();
  db_wcopy(reader->schema_owner, 34, owner().c_str());
  SE_RasterColumnRecord got{};
  ASSERT_EQ(DB_rastercolumn_get_info_by_id(reader.get(), nullptr, 41, &got), 0)
      << utf8(reader->xerr.message);
  EXPECT_EQ(utf8(got.table_name), "Gr q");
  EXPECT_EQ(got.permissions, 2);  // SELECT
  // what the read left on the reader's connection
  db_get_access_info_clear(reader.get());
  db_rastercolumn_cache_free(reader.get());
}

// Reads are served from the cache while the host's change time stays (a
// change made behind the library's back is not seen), and go to the
// catalogue again once it moves; a NULL minimum id reads as 1.
TEST_F(RasterColumns, CacheServesReadsUntilTheChangeTimeMoves) {
  business_table(1);
  SE_RasterColumnRecord r = record(3, 1);
  r.minimum_id = 5;
  ASSERT_EQ(DB_sp_rastercolumn_def_insert(conn(), &r), 0) << xerr();
  SE_RasterColumnRecord got{};
  ASSERT_EQ(DB_rastercolumn_get_info_by_id(conn(), nullptr, 3, &got), 0);
  repotest::exec(conn(), u"UPDATE raster_columns SET minimum_id = NULL, description = 'new'");
  ASSERT_EQ(DB_rastercolumn_get_info_by_id(conn(), nullptr, 3, &got), 0);
  EXPECT_EQ(got.minimum_id, 5);
  ++tlm_;
  ASSERT_EQ(DB_rastercolumn_get_info_by_name(conn(), nullptr, u"T1", u"RASTER", nullptr, &got), 0);
  EXPECT_EQ(got.minimum_id, 1);
  EXPECT_EQ(utf8(got.description), "new");
}

// Update, rename and delete go through the package; a missing raster
// column is the package's -20226, reported as -226 with its message.
TEST_F(RasterColumns, UpdateRenameDelete) {
  business_table(1);
  SE_RasterColumnRecord r = record(4, 1);
  ASSERT_EQ(DB_sp_rastercolumn_def_insert(conn(), &r), 0) << xerr();
  db_wcopy(r.description, DB_RASTER_DESCRIPTION_UNITS, u"elevation");
  db_wcopy(r.config_keyword, DB_RASTER_CONFIG_UNITS, u"DEFAULTS");
  r.minimum_id = 9;
  ASSERT_EQ(DB_sp_rastercolumn_def_update(conn(), &r), 0) << xerr();
  ASSERT_EQ(DB_sp_rastercolumn_def_rename(conn(), 4, u"T2"), 0) << xerr();
  EXPECT_EQ(one(u"SELECT description || '/' || config_keyword || '/' || minimum_id || '/' || "
                u"table_name FROM raster_columns WHERE rastercolumn_id = 4"),
            "elevation/DEFAULTS/9/T2");
  r.rastercolumn_mask = DB_RASTER_KIND_LONG_RAW << 16;
  db_wcopy(r.column_name, DB_COLUMN_NAME_UNITS, u"IMAGE");
  ASSERT_EQ(db_sp_rastercolumn_def_update(conn(), &r), 0) << xerr();
  EXPECT_EQ(one(u"SELECT raster_column || '/' || rastercolumn_mask FROM raster_columns"),
            "IMAGE/0");

  SE_RasterColumnRecord got{};
  ASSERT_EQ(DB_rastercolumn_get_info_by_id(conn(), nullptr, 4, &got), 0);
  ASSERT_EQ(DB_sp_rastercolumn_def_delete(conn(), 4), 0) << xerr();
  EXPECT_EQ(DB_rastercolumn_get_info_by_id(conn(), nullptr, 4, &got), SE_RASTER_COLUMN_NOEXIST);
  EXPECT_EQ(DB_sp_rastercolumn_def_delete(conn(), 4), SE_RASTER_COLUMN_NOEXIST);
  EXPECT_NE(xerr().find("rastercolumns_util.dbRasterColumn::deleteDef()"), std::string::npos)
      << xerr();
  EXPECT_EQ(DB_rastercolumn_grant_qel_privileges(conn()), 0);
}

// A raster column with a coordinate reference gets a spatial reference
// row; a read into a record with a coordinate reference fills it (text
// included), a read into one without leaves it without.
TEST_F(RasterColumns, CoordinateReference) {
  business_table(1);
  KvrCoordRefRecord cr{};
  char text[1024] = "GEOGCS[\"test\"]";
  cr.description = text;
  cr.falsex = -400;
  cr.falsey = -300;
  cr.xyunits = 1000;
  cr.zunits = cr.munits = 1;
  SE_RasterColumnRecord r = record(5, 1);
  r.coordref = &cr;
  ASSERT_EQ(DB_sp_rastercolumn_def_insert(conn(), &r), 0) << xerr();
  std::string srid = one(u"SELECT srid FROM raster_columns WHERE rastercolumn_id = 5");
  ASSERT_NE(srid, "");

  KvrCoordRefRecord back{};
  char back_text[1024] = {0};
  back.description = back_text;
  SE_RasterColumnRecord got{};
  got.coordref = &back;
  ASSERT_EQ(DB_rastercolumn_get_info_by_id(conn(), nullptr, 5, &got), 0) << xerr();
  ASSERT_EQ(got.coordref, &back);
  EXPECT_EQ(std::to_string(back.srid), srid);
  EXPECT_EQ(back.falsex, -400);
  EXPECT_EQ(back.xyunits, 1000);
  EXPECT_STREQ(back_text, "GEOGCS[\"test\"]");
  EXPECT_EQ(back.description, back_text);

  // From the cache the same, into the caller's own text buffer.
  std::memset(back_text, 0, sizeof back_text);
  back.srid = 0;
  ASSERT_EQ(DB_rastercolumn_get_info_by_id(conn(), nullptr, 5, &got), 0);
  EXPECT_EQ(std::to_string(back.srid), srid);
  EXPECT_STREQ(back_text, "GEOGCS[\"test\"]");

  SE_RasterColumnRecord bare{};
  ASSERT_EQ(DB_rastercolumn_get_info_by_id(conn(), nullptr, 5, &bare), 0);
  EXPECT_EQ(bare.coordref, nullptr);

  // An update with a coordinate reference: a spatial reference the column
  // has to itself takes the new text under its srid; one another column
  // shares stays, and the column gets a spatial reference of the new text.
  auto text_of = [&](int32_t id) {
    return one(
        u"SELECT s.srid || ' ' || s.srtext FROM spatial_references s, raster_columns r "
        u"WHERE s.srid = r.srid AND r.rastercolumn_id = " +
        S16(id));
  };
  std::strcpy(text, "GEOGCS[\"moved\"]");
  ASSERT_EQ(DB_sp_rastercolumn_def_update(conn(), &r), 0) << xerr();
  EXPECT_EQ(text_of(5), srid + " GEOGCS[\"moved\"]");
  business_table(2);
  SE_RasterColumnRecord sharing = record(6, 2);
  sharing.coordref = &cr;
  ASSERT_EQ(DB_sp_rastercolumn_def_insert(conn(), &sharing), 0) << xerr();
  ASSERT_EQ(text_of(6), srid + " GEOGCS[\"moved\"]");
  std::strcpy(text, "GEOGCS[\"third\"]");
  ASSERT_EQ(DB_sp_rastercolumn_def_update(conn(), &r), 0) << xerr();
  EXPECT_EQ(text_of(6), srid + " GEOGCS[\"moved\"]");
  std::string third = text_of(5);
  EXPECT_NE(third.substr(0, third.find(' ')), srid);
  EXPECT_EQ(third.substr(third.find(' ') + 1), "GEOGCS[\"third\"]");
}

// The list holds every raster column of the user's tables in id order, in
// one block with the coordinate references behind the records; the view
// ids are those whose base is the given column.
TEST_F(RasterColumns, ListAndViewIds) {
  SE_RasterColumnRecord *list = nullptr;
  int32_t count = -1;
  ASSERT_EQ(DB_rastercolumn_get_info_list(conn(), &list, &count), 0) << xerr();
  EXPECT_EQ(count, 0);
  EXPECT_EQ(list, nullptr);

  KvrCoordRefRecord cr{};
  char text[1024] = "PROJCS[\"list\"]";
  cr.description = text;
  cr.xyunits = cr.zunits = cr.munits = 1;
  const int kColumns = 105;  // more than one fetch
  for (int i = kColumns; i >= 1; i--) {
    business_table(i);
    SE_RasterColumnRecord r = record(i, i);
    r.base_rastercolumn_id = i % 2 ? 1 : i;
    r.coordref = i == 2 ? &cr : nullptr;
    ASSERT_EQ(DB_sp_rastercolumn_def_insert(conn(), &r), 0) << xerr();
  }
  ASSERT_EQ(DB_rastercolumn_get_info_list(conn(), &list, &count), 0) << xerr();
  ASSERT_EQ(count, kColumns);
  for (int i = 0; i < count; i++) EXPECT_EQ(list[i].rastercolumn_id, i + 1);
  EXPECT_EQ(list[0].coordref, nullptr);
  ASSERT_NE(list[1].coordref, nullptr);
  EXPECT_STREQ(list[1].coordref->description, "PROJCS[\"list\"]");
  EXPECT_EQ(list[104].permissions, 30);
  free(list);

  int32_t *ids = nullptr;
  ASSERT_EQ(DB_view_rastercolumn_get_ids(conn(), 1, &count, &ids), 0) << xerr();
  ASSERT_EQ(count, (kColumns + 1) / 2);
  long sum = 0;
  for (int i = 0; i < count; i++) sum += ids[i];
  EXPECT_EQ(sum, 53L * 53L);  // the odd ids 1..105
  free(ids);
  ASSERT_EQ(DB_view_rastercolumn_get_ids(conn(), 2000, &count, &ids), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ids, nullptr);
}

// A query's raster column: found by name or "*" among the selected
// columns, refused without the privileges asked, and refused when two
// tables' raster columns are selected.
TEST_F(RasterColumns, StreamSetUp) {
  for (int32_t n : {1, 2}) {
    business_table(n);
    SE_RasterColumnRecord r = record(n, n);
    ASSERT_EQ(DB_sp_rastercolumn_def_insert(conn(), &r), 0) << xerr();
  }
  conn()->host_block.host_registration_cb = &raster_registration;
  auto stream = std::make_unique<DB_StreamRecord>();
  stream->connection = conn();
  std::u16string t1 = owner() + u".T1", t2 = owner() + u".T2";
  SE_WCHAR *one_table[] = {t1.data()};
  SE_WCHAR *two_tables[] = {t1.data(), t2.data()};
  SE_WCHAR id[] = u"ID", raster[] = u"RASTER", star[] = u"*";
  SE_WCHAR *by_name[] = {id, raster};
  SE_WCHAR *all[] = {star};
  SE_WCHAR *no_raster[] = {id};
  struct Case {
    const char *name;
    int32_t ncolumns;
    SE_WCHAR **columns;
    int32_t ntables;
    SE_WCHAR **tables;
    int32_t privileges;
    int status;
    int32_t id, index;
  } cases[] = {
      {"by name", 2, by_name, 1, one_table, 2, 0, 1, 1},
      {"star", 1, all, 1, one_table, 2, 0, 1, 0},
      {"not selected", 1, no_raster, 1, one_table, 2, 0, 0, -1},
      {"no table", 1, all, 0, one_table, 2, 0, 0, -1},
      {"two tables", 1, all, 2, two_tables, 2, SE_TWO_RASTER_TABLES, 2, 0},
      {"no privilege asked for", 1, all, 1, one_table, 64, SE_NO_PERMISSIONS, 0, -1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(db_raster_column_init(stream.get(), c.ncolumns, c.columns, c.ntables, c.tables,
                                    c.privileges),
              c.status)
        << c.name;
    EXPECT_EQ(stream->rastercolumn_id, c.id) << c.name;
    EXPECT_EQ(stream->raster_column_index, c.index) << c.name;
    EXPECT_EQ(stream->raster_commit_bytes, DB_RASTER_COMMIT_BYTES) << c.name;
  }
  conn()->host_block.host_registration_cb = nullptr;
}

}  // namespace
}  // namespace rastertest
