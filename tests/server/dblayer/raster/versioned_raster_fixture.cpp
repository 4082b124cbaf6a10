// The versioned raster table's set-up (see the header).
#include "versioned_raster_fixture.h"

#include <cstring>

#include "db_access.h"
#include "db_instance.h"
#include "db_query.h"
#include "qel_string.h"

namespace rastertest {

void VersionedRasterTest::SetUp() {
  RasterTest::SetUp();
  // A skip or fatal failure in the base set-up only returns from that function, so it is checked
  // here before any SQL runs on a connection that may not be there.
  if (IsSkipped() || HasFatalFailure()) return;
  make_column(1, 1);
  // The id-list collection type the versioned deletes by ids bind.
  ASSERT_EQ(DB_instance_system_multiset_create(conn()), 0) << xerr();
  std::u16string numtab = owner() + u".QELNUMTAB";
  // The type descriptor is looked up by its owner-qualified name and kept on the connection, so
  // the type has to be created first.
  ASSERT_EQ(db_oci_get_tdo(conn(), numtab.c_str(), &conn()->numtab_tdo), 0) << xerr();
  repotest::exec(conn(), u"UPDATE table_registry SET object_flags = " +
                             S16(DB_REG_HAS_RASTER | DB_REG_MULTIVERSION) +
                             u" WHERE registration_id = 1");
  repotest::exec(conn(),
                 u"CREATE TABLE a1 (id INTEGER, raster INTEGER, qel_state_id INTEGER NOT NULL)");
  repotest::exec(conn(),
                 u"CREATE TABLE d1 (deleted_at INTEGER NOT NULL, qel_deletes_row_id "
                 u"INTEGER NOT NULL, qel_state_id INTEGER NOT NULL)");
  repotest::exec(conn(), u"CREATE TABLE state_lineages (lineage_name INTEGER, lineage_id INTEGER)");
  for (const char16_t *row : {u"1, 0", u"1, 5", u"2, 0", u"2, 6"})
    repotest::exec(conn(), u"INSERT INTO state_lineages VALUES (" + std::u16string(row) + u")");
  repotest::exec(conn(),
                 u"CREATE TABLE states (state_id INTEGER NOT NULL, owner NVARCHAR2(32), "
                 u"creation_time DATE, closing_time DATE, parent_state_id INTEGER, "
                 u"lineage_name INTEGER)");
  // State 0 is closed and its own parent; 5 and 6 are open children of it, one in each lineage, so
  // neither sees the other's edits.
  for (const char16_t *row : {u"0, 'U', SYSDATE, SYSDATE, 0, 1", u"5, 'U', SYSDATE, NULL, 0, 1",
                              u"6, 'U', SYSDATE, NULL, 0, 2"})
    repotest::exec(conn(), u"INSERT INTO states VALUES (" + std::u16string(row) + u")");
  // The versions and the tables they edited (none yet).
  repotest::exec(conn(), u"CREATE TABLE versions (name NVARCHAR2(64), state_id INTEGER)");
  repotest::exec(conn(),
                 u"CREATE TABLE mvtables_modified (state_id INTEGER, registration_id "
                 u"INTEGER)");
  for (int32_t id = 10; id <= 90; id += 10) {
    add_raster(1, id);
    // A fatal assertion inside add_raster leaves only that call; without this check the loop would
    // go on after the failure.
    if (HasFatalFailure()) return;
  }
  // Runs after the rasters exist, because the row trigger refuses an id missing from the raster
  // table. Row 2 gets raster 20.
  for (int32_t row = 1; row <= 3; row++)
    repotest::exec(
        conn(), u"INSERT INTO t1 (id, raster) VALUES (" + S16(row) + u", " + S16(row * 10) + u")");
}

// Built by hand rather than read from table_registry, so a change to the flags set there must be
// repeated here.
SE_Registration VersionedRasterTest::reg() const {
  SE_Registration r{};
  memcpy(r.marker, "ReG", 4);
  r.registration_id = 1;
  db_wcopy(r.owner, DB_OWNER_NAME_UNITS, owner().c_str());
  db_wcopy(r.table_name, DB_TABLE_NAME_UNITS, u"T1");
  db_wcopy(r.rowid_column, DB_COLUMN_NAME_UNITS, u"ID");
  r.object_flags = DB_REG_HAS_RASTER | DB_REG_HAS_ROWID | DB_REG_MULTIVERSION;
  r.permissions = -1;
  return r;
}

// The result points into this fixture's members: the next call, including one made by view(),
// overwrites it.
DB_StateSelect *VersionedRasterTest::selection(int64_t state) {
  static const SE_WCHAR *const kColumns[] = {u"ID", u"RASTER"};
  entry_ = DB_StateSelectTable{u"T1", 1, u"ID", kColumns, 2, 0, u" v"};
  select_ = DB_StateSelect{};
  select_.filter_type = 2;
  select_.source_state_id = state;
  select_.source_lineage_name = state == 5 ? 1 : 2;
  // Held in a member because select_ keeps only the pointer. State 5 gives "0,5" with lineage 1.
  lineage_ = u"0," + S16(state);
  select_.source_lineage_text = lineage_.c_str();
  select_.tables = &entry_;
  select_.table_count = 1;
  return &select_;
}

// A row without a raster shows as "4:-". The clause is copied into the statement before it is
// freed.
std::string VersionedRasterTest::view(int64_t state) {
  SE_WCHAR *clause = nullptr;
  EXPECT_EQ(
      db_make_version_from_item(conn(), selection(state), u"T1", owner().c_str(), 0, 0, &clause),
      0);
  std::u16string sql = u"SELECT id || ':' || NVL(TO_CHAR(raster), '-') FROM " +
                       std::u16string(clause ? clause : u"") + u" ORDER BY id";
  free(clause);
  return list(sql);
}

// Bands are counted in a subquery, not a join, so a raster that lost its bands still appears, as
// "40/0".
std::string VersionedRasterTest::rasters() {
  return list(
      u"SELECT r.raster_id || '/' || (SELECT COUNT(*) FROM qel_bnd_1 b WHERE b.raster_id = "
      u"r.raster_id) FROM qel_ras_1 r ORDER BY r.raster_id");
}

void VersionedRasterTest::add_row(int32_t id, int32_t raster, int64_t state) {
  repotest::exec(conn(),
                 db_wformat("INSERT INTO a1 (id, raster, qel_state_id) VALUES (%d, %d, %lld)", id,
                            raster, (long long)state));
}

// The parameters are not in column order: hide_row(1, 5, 0) inserts (0, 1, 5).
void VersionedRasterTest::hide_row(int32_t id, int64_t state, int64_t deleted_at) {
  repotest::exec(conn(), db_wformat("INSERT INTO d1 (deleted_at, qel_deletes_row_id, qel_state_id) "
                                    "VALUES (%lld, %d, %lld)",
                                    (long long)deleted_at, id, (long long)state));
}

}  // namespace rastertest
