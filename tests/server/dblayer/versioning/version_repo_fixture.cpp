// Set-up of the state-write and version tests (see version_repo_fixture.h).
#include "version_repo_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "db_instance.h"
#include "db_raster.h"
#include "db_shared_state.h"
#include "qel_string.h"

namespace versiontest {

// Brings the schema to the state the tests expect in a fixed order: tables first, then packages,
// then a reopen. The assertions are fatal, so the first creator that fails ends the set-up with
// Oracle's message.
void VersionRepoTest::SetUp() {
  RepositoryTest::SetUp();
  // A skip or a fatal assertion in the base set-up returns from that function only. Without this
  // check the creators below would still run.
  if (IsSkipped() || HasFatalFailure()) return;
  static const char *const kPackages[] = {"qel_util", "version_util", nullptr};
  DB_ConnectionRecord *c = conn();
  ASSERT_EQ(DB_instance_states_table_create(c, nullptr), 0) << utf8(c->xerr.message);
  ASSERT_EQ(DB_instance_lineages_table_create(c, nullptr, 0, 0, 0), 0) << utf8(c->xerr.message);
  ASSERT_EQ(DB_instance_versions_table_create(c, nullptr), 0) << utf8(c->xerr.message);
  ASSERT_EQ(DB_instance_modified_table_create(c, nullptr), 0) << utf8(c->xerr.message);
  ASSERT_EQ(DBS_lineages_modified_create(c, nullptr), 0) << utf8(c->xerr.message);
  ASSERT_EQ(DB_instance_registry_table_create(c, nullptr), 0) << utf8(c->xerr.message);
  repotest::load_packages(c, kPackages);
  // Comes last so that the instance the tests use is opened on a schema that already has its
  // tables and packages. Later code asks conn() again instead of keeping the pointer used above.
  reopen();
}

// The caller owns the returned instance. A failed open is recorded as a test failure but does not
// stop the test, and the object is handed back even then.
std::unique_ptr<instancetest::Instance> VersionRepoTest::open_another() const {
  auto other = std::make_unique<instancetest::Instance>(owner(), owner(),
                                                        instancetest::password_of(owner()));
  EXPECT_EQ(other->status(), 0);
  return other;
}

// Reads the parent with its lineage, extends that list by the parent and passes the result to the
// package insert. A parent that cannot be read gives -1 before anything is written.
int64_t VersionRepoTest::make_state(int64_t parent, bool closed) {
  SE_StateRecord rec{};
  int rc = DB_state_get_by_id(conn(), parent, 1, &rec);
  EXPECT_EQ(rc, 0) << "parent " << parent;
  if (rc != 0) return -1;
  // The new state's parent is the last id of the list: the parent itself.
  std::vector<int64_t> ids = lineage_of(rec);
  // A parent 4 whose own list is 0, 1 gives 0, 1, 4.
  ids.push_back(parent);
  // The record carries the parent's id and lineage name, not those of the new state; the insert
  // reports the new ones through id and lineage.
  State under(parent, rec.lineage_name, ids);
  under.rec.closing_time = closed ? 1 : 0;
  int64_t id = -1, lineage = 0;
  int when = 0;
  rc = DB_sp_states_def_insert(conn(), &under.rec, &id, &lineage, &when);
  // Can go as soon as the insert is done, on success or failure, because the record passed to it
  // used its own encoded copy of the list.
  std::free(rec.lineage);
  EXPECT_EQ(rc, 0) << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);
  return rc == 0 ? id : -1;
}

// The upper bound on lineage_id matters because states added later can extend the same lineage;
// their ids are left out.
std::vector<int64_t> VersionRepoTest::lineage_rows(int64_t lineage_name, int64_t state_id) {
  std::string list = repotest::query_list(
      conn(), db_wformat("SELECT lineage_id FROM state_lineages WHERE lineage_name = %lld AND "
                         "lineage_id <= %lld ORDER BY lineage_id",
                         static_cast<long long>(lineage_name), static_cast<long long>(state_id)));
  std::vector<int64_t> ids;
  // For "0,1,4" the start moves from 0 to 2 to 4; the last search finds no comma, so the rest is
  // taken and the loop ends. An empty list gives no ids.
  for (size_t at = 0; at < list.size();) {
    size_t comma = list.find(',', at);
    ids.push_back(std::atoll(list.substr(at, comma - at).c_str()));
    at = comma == std::string::npos ? list.size() : comma + 1;
  }
  return ids;
}

// Builds on the parent set-up, which has already made the registry table and reopened the
// instance, hence the repeated check and the fresh conn().
void DeltaTableTest::SetUp() {
  VersionRepoTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  static const char *const kPackages[] = {"registry_util", nullptr};
  repotest::load_packages(conn(), kPackages);
  SE_DBTUNE_ERROR_INFO error{};
  ASSERT_EQ(DB_instance_dbtune_table_create(conn(), nullptr), 0);
  ASSERT_EQ(DB_dbtune_insert(conn(), nullptr, 0, 0, &error), 0) << utf8(conn()->xerr.message);
  // NUMBER(38) can hold integers beyond 64 bits, and the check on area lets a null through, since
  // Oracle refuses a row only when the condition is false.
  repotest::exec(conn(),
                 u"CREATE TABLE parcels (objectid INTEGER, name VARCHAR2(10) DEFAULT 'none', "
                 u"big NUMBER(38), area NUMBER(10,2) CHECK (area > 0), code CHAR(4))");
  repotest::exec(conn(), u"CREATE INDEX parcels_name ON parcels (name, code)");
  repotest::exec(conn(), u"CREATE UNIQUE INDEX parcels_oid ON parcels (objectid)");
}

// Fills a record in memory only; a test that needs the registry row has to insert it itself.
SE_Registration DeltaTableTest::reg(const char16_t *rowid, const char16_t *keyword) {
  SE_Registration r{};
  std::memcpy(r.marker, "ReG", 4);
  r.registration_id = 7;
  SES_wstrcpy(r.owner, owner().c_str());
  SES_wstrcpy(r.table_name, u"PARCELS");
  SES_wstrcpy(r.rowid_column, rowid);
  SES_wstrcpy(r.config_keyword, keyword);
  r.object_flags = DB_REG_MULTIVERSION;
  return r;
}

// Quoted names keep their case and the space, while the record holds them without quotes, as
// Oracle's catalogue does. SQL built from it works only if it quotes them.
SE_Registration DeltaTableTest::mixed_case_reg() {
  repotest::exec(conn(),
                 u"CREATE TABLE \"Gs q\" (\"Row Id\" INTEGER NOT NULL, \"Name\" VARCHAR2(9))");
  repotest::exec(conn(), u"INSERT INTO \"Gs q\" VALUES (1, 'a')");
  // The insert is no DDL and would otherwise stay an open transaction, unseen by other sessions.
  repotest::exec(conn(), u"COMMIT");
  SE_Registration r = reg(u"Row Id");
  SES_wstrcpy(r.table_name, u"Gs q");
  return r;
}

// The catalogue table and package must exist before the column is registered, and its row precedes
// the storage tables and the change to the user table. The raster record always names PARCELS, so
// r should describe that table too.
void DeltaTableTest::make_raster_column(int32_t id, const SE_Registration &r) {
  ASSERT_EQ(DB_instance_rascol_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  static const char *const kPackages[] = {"rastercolumns_util", nullptr};
  repotest::load_packages(owner(), kPackages);
  SE_RasterColumnRecord raster{};
  raster.rastercolumn_id = id;
  SES_wstrcpy(raster.owner, owner().c_str());
  SES_wstrcpy(raster.table_name, u"PARCELS");
  SES_wstrcpy(raster.column_name, u"IMAGE");
  raster.minimum_id = 1;
  // The storage kind sits above the low 16 bits of the mask.
  raster.rastercolumn_mask = DB_RASTER_KIND_BLOB << 16;
  ASSERT_EQ(DB_sp_rastercolumn_def_insert(conn(), &raster), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(DB_rastercolumn_create_tables(conn(), &raster), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(DB_rastercolumn_alter_user_table(conn(), &raster, &r), 0) << utf8(conn()->xerr.message);
}

// Writes the catalogue rows by plain SQL. The layer row refers to srid 1, so the spatial reference
// goes in first.
void DeltaTableTest::make_roads_layer(const SE_Registration &base, SE_Registration *roads) {
  repotest::exec(conn(),
                 u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, "
                 u"zunits, falsem, munits, object_flags, srtext) VALUES (1, 0, 0, 1000, 0, "
                 u"1000, 0, 1000, 1, 'UNKNOWN')");
  repotest::exec(conn(),
                 db_wformat("INSERT INTO layers (layer_id, description, owner, table_name, "
                            "spatial_column, eflags, layer_mask, gsize1, gsize2, gsize3, minx, "
                            "miny, maxx, maxy, cdate, srid, base_layer_id) VALUES (9, 'roads', "
                            "'%U', 'ROADS', 'SHAPE', %d, 0, 100, 0, 0, 0, 0, 1, 1, 5, 1, 0)",
                            owner().c_str(), DB_STORAGE_QELBINARY));
  repotest::exec(conn(), u"CREATE TABLE roads (objectid INTEGER, shape INTEGER)");
  repotest::exec(conn(), u"CREATE TABLE f9 (fid INTEGER)");
  repotest::exec(conn(), u"CREATE TABLE s9 (sp_fid INTEGER)");
  for (int fid : {11, 12, 13})
    for (const char *t : {"f9", "s9"})
      repotest::exec(conn(), db_wformat("INSERT INTO %s VALUES (%d)", t, fid));
  *roads = base;
  // Number 8 pairs the registration with table A8 made below, while layer number 9 names F9 and
  // S9.
  roads->registration_id = 8;
  SES_wstrcpy(roads->table_name, u"ROADS");
  roads->object_flags |= DB_REG_HAS_LAYER;
  // Being DDL, this also commits the feature rows inserted above.
  repotest::exec(conn(),
                 u"CREATE TABLE a8 (objectid INTEGER NOT NULL, shape INTEGER, "
                 u"qel_state_id INTEGER NOT NULL)");
}

}  // namespace versiontest
