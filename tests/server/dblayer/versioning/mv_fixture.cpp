// Set-up of the multiversion view tests (see mv_fixture.h).
#include "mv_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "db_access.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "db_versioning.h"
#include "qel_string.h"
#include "versioning_fixture.h"

namespace versiontest {

// Adds the package, three rows and the row-id sequence to the delta table set-up, and gives tests
// the steps to version PARCELS, edit it through its view and read back what changed. The helpers
// that use PARCELS_EVW, A7 or D7 need make() or make_sdo_layer() to have run first. Edits and
// reads share one connection, so the version that edit_default() makes current stays in force for
// the statements after it.
void MvViewTest::SetUp() {
  DeltaTableTest::SetUp();
  // A skip or fatal failure in the base set-up only returns from that function, so it has to be
  // tested here before the connection is used.
  if (IsSkipped() || HasFatalFailure()) return;
  static const char *const kPackages[] = {"version_user_ddl", nullptr};
  repotest::load_packages(conn(), kPackages);
  for (int row = 1; row <= 3; row++)
    repotest::exec(conn(), db_wformat("INSERT INTO parcels (objectid, name) VALUES (%d, '%c')", row,
                                      'a' + row - 1));
  // Generated row ids start at 100, clear of rows 1 to 3 and of the ids 10 and 11 that edit()
  // inserts.
  repotest::exec(conn(), u"CREATE SEQUENCE r7 START WITH 100");
}

// The view creation takes the record as const, so the returned copy does not carry the view's
// name; a test that drops the view fills in imv_view_name first.
SE_Registration MvViewTest::make(int32_t extra_flags) {
  SE_Registration r = reg();
  r.object_flags |= extra_flags;
  EXPECT_EQ(DB_sp_registry_def_insert(conn(), &r), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(DB_registered_table_multiversion(conn(), &r, 1), 0) << utf8(conn()->xerr.detail);
  EXPECT_EQ(DB_registered_table_create_imv_view(conn(), &r), 0)
      << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);
  return r;
}

SE_Registration MvViewTest::make_sdo_layer() {
  static const char *const kPackages[] = {"layers_util", nullptr};
  repotest::load_packages(conn(), kPackages);
  EXPECT_EQ(DB_instance_geocol_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  if (!conn()->layer_cache) {
    EXPECT_EQ(db_layers_cache_create(conn(), 10), 0);
  }
  // The column and its layer must exist before make() builds the adds table and the view from the
  // table's columns.
  repotest::exec(conn(), u"ALTER TABLE parcels ADD (shape MDSYS.SDO_GEOMETRY)");
  make_layer(conn(), owner(), 9, u"PARCELS", DB_STORAGE_SDO_GEOMETRY | 0x4, 0);
  return make(DB_REG_HAS_LAYER);
}

std::string MvViewTest::view_rows() {
  return repotest::query_list(
      conn(),
      u"SELECT objectid || ':' || name || ':' || qel_state_id FROM parcels_evw "
      u"ORDER BY objectid, qel_state_id");
}

std::string MvViewTest::base_rows() {
  return repotest::query_list(conn(),
                              u"SELECT objectid || ':' || name FROM parcels ORDER BY objectid");
}

int32_t MvViewTest::raised(const std::u16string &sql) {
  // Cleared so that an error left by an earlier statement is not reported as this one's.
  conn()->xerr = DB_ExtendedErrorRecord{};
  int rc = db_execute_ddlsql(conn(), sql.c_str(), 1, DB_EXEC_PLAIN);
  db_rollback_ddlsql(conn());
  return rc == 0 ? 0 : conn()->xerr.dbms_error;
}

std::string MvViewTest::edit_default() {
  repotest::exec(conn(),
                 u"BEGIN version_util.set_current_version ('DEFAULT'); "
                 u"version_util.edit_version ('DEFAULT', 1); END;");
  return q(u"SELECT state_id FROM versions WHERE name = 'DEFAULT'");
}

// Leaves delta_counts() at "3/2": adds rows for 10, 11 and 2, delete rows for 2 and 3. Row 11's
// update changes its adds row in place.
int64_t MvViewTest::edit() {
  std::string s = edit_default();
  repotest::exec(conn(), u"INSERT INTO parcels_evw (objectid, name) VALUES (10, 'new')");
  repotest::exec(conn(), u"INSERT INTO parcels_evw (objectid, name) VALUES (11, 'x')");
  repotest::exec(conn(), u"UPDATE parcels_evw SET name = 'x2' WHERE objectid = 11");
  repotest::exec(conn(), u"UPDATE parcels_evw SET name = 'b2' WHERE objectid = 2");
  repotest::exec(conn(), u"DELETE FROM parcels_evw WHERE objectid = 3");
  return std::atoll(s.c_str());
}

std::string MvViewTest::delta_counts() {
  return q(u"SELECT COUNT(*) FROM a7") + "/" + q(u"SELECT COUNT(*) FROM d7");
}

int64_t MvViewTest::lineage_name_of(int64_t state) {
  return std::atoll(
      q(db_wformat("SELECT lineage_name FROM states WHERE state_id = %lld", (long long)state))
          .c_str());
}

std::string MvViewTest::seen(int64_t state) {
  SE_StateRecord rec{};
  rec.state_id = state;
  rec.lineage_name = lineage_name_of(state);
  SE_WCHAR *lineage = nullptr;
  EXPECT_EQ(DB_state_lineage_string(conn(), &rec, nullptr, nullptr, &lineage, 0, 0, 6), 0);
  DB_StateSelectTable entry = parcels_entry();
  DB_StateSelect select{};
  select.filter_type = DB_FILTER_STANDARD;
  select.source_state_id = state;
  select.source_lineage_name = rec.lineage_name;
  // The select record only points at the lineage text and the table entry, so both must outlive
  // the building of the clause.
  select.source_lineage_text = lineage;
  select.tables = &entry;
  select.table_count = 1;
  SE_WCHAR *clause = nullptr;
  EXPECT_EQ(db_make_state_select_clause(conn(), nullptr, &select, nullptr, u"PARCELS",
                                        owner().c_str(), 0, 0, &clause, 0, nullptr),
            0);
  // The clause stands as the FROM item of the query.
  std::string rows =
      repotest::query_list(conn(), u"SELECT objectid || ':' || name FROM " +
                                       std::u16string(clause) + u" ORDER BY objectid");
  std::free(clause);
  std::free(lineage);
  return rows;
}

}  // namespace versiontest
