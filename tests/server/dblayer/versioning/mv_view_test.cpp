// The multiversion view of a versioned table on the real server: what it
// shows as of the session's version, edits through its triggers landing in
// the edit state (or, editing DEFAULT directly at state 0, in the table),
// the refusals of the triggers, and dropping the view.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_archive.h"
#include "db_conn.h"
#include "db_instance.h"
#include "db_registry.h"
#include "db_versioning.h"
#include "mv_fixture.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "qel_string.h"
#include "versioning_internal.h"

namespace versiontest {
namespace {

using MvView = MvViewTest;

// The host's registered columns of the raster tests: one raster column
// with the flags of g_raster_flags (-1: the list cannot be read, -37).
int32_t g_raster_flags = 0;
int S_raster_columns(void *, const SE_WCHAR *, void **defs, int16_t *count) {
  if (g_raster_flags == -1) return SE_TABLE_NOEXIST;
  auto *col =
      static_cast<SE_RegisteredColumnRecord *>(calloc(1, sizeof(SE_RegisteredColumnRecord)));
  SES_wstrcpy(col->column_name, u"RASTER");
  col->qel_type = DB_COLTYPE_RASTER;
  col->object_flags = g_raster_flags;
  *defs = col;
  *count = 1;
  return 0;
}
void S_free_columns(void *, int16_t, void *defs) { free(defs); }

// "<views>/<triggers>/<name in the registry>" of the view PARCELS_EVW.
std::string view_objects(DB_ConnectionRecord *conn) {
  return repotest::query(conn,
                         u"SELECT COUNT(*) FROM user_views WHERE view_name = "
                         u"'PARCELS_EVW'") +
         "/" +
         repotest::query(conn,
                         u"SELECT COUNT(*) FROM user_triggers WHERE table_name = "
                         u"'PARCELS_EVW'") +
         "/" +
         repotest::query(conn,
                         u"SELECT imv_view_name FROM table_registry WHERE "
                         u"registration_id = 7");
}

TEST_F(MvView, EditsThroughTheViewLandInTheEditState) {
  make();
  EXPECT_EQ(q(u"SELECT imv_view_name FROM table_registry WHERE registration_id = 7"),
            "PARCELS_EVW");
  EXPECT_EQ(view_rows(), "1:a:0,2:b:0,3:c:0");
  const std::string s = edit_default();
  ASSERT_NE(s, "0");
  repotest::exec(conn(), u"INSERT INTO parcels_evw (objectid, name) VALUES (10, 'new')");
  repotest::exec(conn(), u"INSERT INTO parcels_evw (name) VALUES ('seq')");
  repotest::exec(conn(), u"UPDATE parcels_evw SET name = 'b2' WHERE objectid = 2");
  repotest::exec(conn(), u"DELETE FROM parcels_evw WHERE objectid = 3");
  EXPECT_EQ(view_rows(), "1:a:0,2:b2:" + s + ",10:new:" + s + ",100:seq:" + s);
  // The second update of the row in the same state changes its adds row in
  // place; deleting a row the state added removes it without a delete row.
  repotest::exec(conn(), u"UPDATE parcels_evw SET name = 'b3' WHERE objectid = 2");
  repotest::exec(conn(), u"DELETE FROM parcels_evw WHERE objectid = 10");
  EXPECT_EQ(view_rows(), "1:a:0,2:b3:" + s + ",100:seq:" + s);
  EXPECT_EQ(base_rows(), "1:a,2:b,3:c");
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT objectid || ':' || name || ':' || qel_state_id FROM a7 "
                                 u"ORDER BY 1"),
            "100:seq:" + s + ",2:b3:" + s);
  EXPECT_EQ(
      repotest::query_list(conn(),
                           u"SELECT deleted_at || ':' || qel_deletes_row_id || ':' || qel_state_id "
                           u"FROM d7 ORDER BY qel_deletes_row_id"),
      s + ":2:0," + s + ":3:0");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM mvtables_modified WHERE registration_id = 7 AND state_id = " +
              db_wformat("%s", s.c_str())),
            "1");
  // Refusals: a changed row id; any edit once the edit session ended.
  EXPECT_EQ(raised(u"UPDATE parcels_evw SET objectid = 5 WHERE objectid = 1"), 20463);
  repotest::exec(conn(), u"BEGIN version_util.edit_version ('DEFAULT', 2); END;");
  EXPECT_EQ(raised(u"INSERT INTO parcels_evw (objectid, name) VALUES (11, 'x')"), 20461);
  EXPECT_EQ(raised(u"DELETE FROM parcels_evw WHERE objectid = 1"), 20461);
}

// A table whose names hold lower case and a blank, versioned and given
// its view by its registered names: an edit through the view lands in the
// adds table under the column's own name and is read back through it.
TEST_F(MvView, MixedCaseTableEditedThroughItsView) {
  SE_Registration r = mixed_case_reg();
  ASSERT_EQ(DB_sp_registry_def_insert(conn(), &r), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(DB_registered_table_multiversion(conn(), &r, 1), 0) << utf8(conn()->xerr.detail);
  ASSERT_EQ(DB_registered_table_create_imv_view(conn(), &r), 0)
      << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);
  const std::string view = q(u"SELECT imv_view_name FROM table_registry WHERE registration_id = 7");
  ASSERT_FALSE(view.empty());
  const std::u16string quoted = db_sql_identifier(db_wformat("%s", view.c_str()).c_str());
  const std::string s = edit_default();
  repotest::exec(conn(), u"INSERT INTO " + quoted + u" (\"Row Id\", \"Name\") VALUES (2, 'b')");
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT \"Row Id\" || ':' || \"Name\" || ':' || "
                                 u"qel_state_id FROM " +
                                     quoted + u" ORDER BY 1"),
            "1:a:0,2:b:" + s);
  EXPECT_EQ(q(u"SELECT \"Name\" || ':' || qel_state_id FROM a7"), "b:" + s);
}

// Editing DEFAULT directly while it sits at state 0 (the full flavour)
// writes the table itself; the standard flavour refuses it.
TEST_F(MvView, DirectEditsOfTheDefaultVersionAtTheBaseState) {
  make();
  repotest::exec(conn(), u"INSERT INTO parcels_evw (objectid, name) VALUES (10, 'new')");
  repotest::exec(conn(), u"UPDATE parcels_evw SET name = 'b2' WHERE objectid = 2");
  repotest::exec(conn(), u"DELETE FROM parcels_evw WHERE objectid = 3");
  EXPECT_EQ(base_rows(), "1:a,2:b2,10:new");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM a7") + q(u"SELECT COUNT(*) FROM d7"), "00");
  EXPECT_EQ(view_rows(), "1:a:0,2:b2:0,10:new:0");
}

TEST_F(MvView, TheStandardFlavourEditsOnlyInsideAnEditSession) {
  make(0x10000);
  EXPECT_EQ(raised(u"INSERT INTO parcels_evw (objectid, name) VALUES (10, 'new')"), 20461);
  const std::string s = edit_default();
  repotest::exec(conn(), u"UPDATE parcels_evw SET name = 'b2' WHERE objectid = 2");
  repotest::exec(conn(), u"DELETE FROM parcels_evw WHERE objectid = 1");
  EXPECT_EQ(view_rows(), "2:b2:" + s + ",3:c:0");
  EXPECT_EQ(base_rows(), "1:a,2:b,3:c");
}

TEST_F(MvView, DroppingClearsTheNameAlsoWhenTheViewIsGone) {
  SE_Registration r = make();
  SES_wstrcpy(r.imv_view_name, u"PARCELS_EVW");
  EXPECT_EQ(DB_registered_table_delete_imv_view(conn(), &r), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM user_views WHERE view_name = 'PARCELS_EVW'"), "0");
  EXPECT_EQ(q(u"SELECT imv_view_name FROM table_registry WHERE registration_id = 7"), "");
  EXPECT_EQ(DB_registered_table_delete_imv_view(conn(), &r), 0) << utf8(conn()->xerr.message);
  // A name of its own is kept, upper-cased.
  SES_wstrcpy(r.imv_view_name, u"my_view");
  EXPECT_EQ(DB_registered_table_create_imv_view(conn(), &r), 0) << utf8(conn()->xerr.detail);
  EXPECT_EQ(q(u"SELECT imv_view_name FROM table_registry WHERE registration_id = 7"), "MY_VIEW");
  SE_Registration plain = r;
  plain.object_flags = 0;
  EXPECT_EQ(DB_registered_table_create_imv_view(conn(), &plain), -178);
  EXPECT_EQ(DB_registered_table_delete_imv_view(conn(), &plain), -178);
  SE_Registration xml = r;
  xml.object_flags |= DB_REG_HAS_XML;
  EXPECT_EQ(DB_registered_table_create_imv_view(conn(), &xml), -556);
  // Turning versioning off takes the view and its name.
  SES_wstrcpy(r.imv_view_name, u"MY_VIEW");
  EXPECT_EQ(DB_registered_table_multiversion(conn(), &r, 0), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM user_views WHERE view_name = 'MY_VIEW'"), "0");
  EXPECT_EQ(q(u"SELECT imv_view_name FROM table_registry WHERE registration_id = 7"), "");
}

// The view of an SDO_GEOMETRY layer's table has a metadata row of its own,
// which goes only with the view: a drop the server refuses keeps the view
// and its row; a drop that runs takes both.
TEST_F(MvView, TheViewsSdoMetadataGoesOnlyWithTheView) {
  SE_Registration r = make_sdo_layer();
  ASSERT_FALSE(HasFailure());
  SES_wstrcpy(r.imv_view_name, u"PARCELS_EVW");
  const auto metadata = [&] {
    return q(u"SELECT COUNT(*) FROM user_sdo_geom_metadata WHERE table_name = 'PARCELS_EVW'");
  };
  ASSERT_EQ(metadata(), "1");
  QELOCIExecuteFault("DROP VIEW", 1031);
  EXPECT_NE(DB_registered_table_delete_imv_view(conn(), &r), 0);
  QELOCIExecuteFault(nullptr, 0);
  EXPECT_EQ(view_objects(conn()), "1/3/PARCELS_EVW");
  EXPECT_EQ(metadata(), "1") << "the refused drop kept the view's row";
  EXPECT_EQ(DB_registered_table_delete_imv_view(conn(), &r), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(view_objects(conn()), "0/0/");
  EXPECT_EQ(metadata(), "0");
}

// Dropping and making the view run DDL, whose commit would take the
// caller's open work with it: inside the caller's user transaction each is
// refused before any change (the view, its triggers and its name in the
// registry stay) and the caller's row stays its own to roll back; outside
// one each runs.
TEST_F(MvView, InsideAUserTransactionTheViewIsNeitherDroppedNorMade) {
  SE_Registration r = make();
  SES_wstrcpy(r.imv_view_name, u"PARCELS_EVW");
  const auto objects = [&] { return view_objects(conn()); };
  const struct {
    const char *name;
    int (*run)(DB_ConnectionRecord *, const SE_Registration *);
    const char *after;  // once run outside
  } cases[] = {{"drop", DB_registered_table_delete_imv_view, "0/0/"},
               {"make", DB_registered_table_create_imv_view, "1/3/PARCELS_EVW"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = objects();
    ASSERT_EQ(DB_trans_user_start(conn()), 0);
    dbtest::exec(conn(), u"INSERT INTO parcels (objectid, name) VALUES (50, 'host')");
    EXPECT_EQ(c.run(conn(), &r), SE_LOG_TABLES_FAILED);
    EXPECT_EQ(db_is_user_trans(conn()), 1);
    EXPECT_EQ(objects(), before);
    ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
    EXPECT_EQ(base_rows(), "1:a,2:b,3:c");
    EXPECT_EQ(c.run(conn(), &r), 0) << utf8(conn()->xerr.message);
    EXPECT_EQ(objects(), c.after);
  }
}

// Every text of the view and its triggers is built before the view is made
// again: a trigger text that cannot be built (an archiving table's whose
// archive the host does not know) is refused with the view made before,
// its triggers and its name in the registry left as they were.
TEST_F(MvView, ATriggerTextThatCannotBeBuiltLeavesTheViewThatWas) {
  SE_Registration r = make();
  const std::string before = view_objects(conn());
  ASSERT_EQ(before, "1/3/PARCELS_EVW");
  SE_Registration archiving = r;
  archiving.object_flags |= DB_REG_ARCHIVING;
  conn()->host_block.host_archive_info_cb = [](void *, const SE_WCHAR *, int32_t,
                                               SE_ArchiveInfo *) { return SE_ARCHIVE_NOEXIST; };
  EXPECT_EQ(DB_registered_table_create_imv_view(conn(), &archiving), SE_ARCHIVE_NOEXIST);
  conn()->host_block.host_archive_info_cb = nullptr;
  EXPECT_EQ(view_objects(conn()), before);
  EXPECT_EQ(view_rows(), "1:a:0,2:b:0,3:c:0");
}

// The registration written back after the drop is read through the host's
// lookup by id when the host installed one: a host that does not know the
// table leaves the registry row as it was.
TEST_F(MvView, DroppingReadsTheRegistrationThroughTheHost) {
  SE_Registration r = make();
  SES_wstrcpy(r.imv_view_name, u"PARCELS_EVW");
  conn()->host_block.host_registration_by_id_cb = [](void *, int32_t, SE_Registration *) -> int {
    return SE_REGISTRATION_NOEXIST;
  };
  EXPECT_EQ(DB_registered_table_delete_imv_view(conn(), &r), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM user_views WHERE view_name = 'PARCELS_EVW'"), "0");
  EXPECT_EQ(q(u"SELECT imv_view_name FROM table_registry WHERE registration_id = 7"),
            "PARCELS_EVW");
  conn()->host_block.host_registration_by_id_cb = nullptr;
}

// The view's grants are the adds table's (a grantee holding UPDATE takes
// INSERT and DELETE too) unless the host hands them out: then the host's
// call, given the record that names the view, is all, and its status is
// the creation's; the view and its recorded name stay either way.
struct S_GrantCall {
  int status;
  std::string view;
};
int S_grant_on_view(void *context, const SE_Registration *reg) {
  auto *call = static_cast<S_GrantCall *>(context);
  call->view = utf8(reg->imv_view_name);
  return call->status;
}

TEST_F(MvView, TheViewsGrantsAreTheAddsTablesUnlessTheHostGrants) {
  repotest::make_user(u"MV_EDITOR");
  repotest::exec(conn(), u"GRANT UPDATE ON parcels TO MV_EDITOR");
  SE_Registration r = make();
  SES_wstrcpy(r.imv_view_name, u"PARCELS_EVW");
  const auto privileges = [&] {
    return repotest::query_list(conn(),
                                u"SELECT privilege FROM all_tab_privs WHERE grantee = 'MV_EDITOR' "
                                u"AND table_name = 'PARCELS_EVW' ORDER BY 1");
  };
  EXPECT_EQ(privileges(), "DELETE,INSERT,SELECT,UPDATE");
  void *const context = conn()->host_block.host_context;
  const struct {
    const char *name;
    bool host_grants;
    int host_status;
    int status;
    const char *granted;
  } cases[] = {{"copied from the adds table", false, 0, 0, "DELETE,INSERT,SELECT,UPDATE"},
               {"the host grants", true, 0, 0, ""},
               {"the host refuses", true, SE_NO_PERMISSIONS, SE_NO_PERMISSIONS, ""}};
  for (const auto &c : cases) {
    ASSERT_EQ(DB_registered_table_delete_imv_view(conn(), &r), 0) << c.name;
    S_GrantCall call{c.host_status, ""};
    conn()->host_block.host_context = &call;
    conn()->host_block.host_view_grant_cb = c.host_grants ? S_grant_on_view : nullptr;
    EXPECT_EQ(DB_registered_table_create_imv_view(conn(), &r), c.status) << c.name;
    conn()->host_block.host_view_grant_cb = nullptr;
    conn()->host_block.host_context = context;
    EXPECT_EQ(call.view, c.host_grants ? "PARCELS_EVW" : "") << c.name;
    EXPECT_EQ(privileges(), c.granted) << c.name;
    EXPECT_EQ(view_rows(), "1:a:0,2:b:0,3:c:0") << c.name;
    EXPECT_EQ(q(u"SELECT imv_view_name FROM table_registry WHERE registration_id = 7"),
              "PARCELS_EVW")
        << c.name;
  }
}

// A column added to the table appears in its view, made again.
TEST_F(MvView, AddingAColumnMakesTheViewAgain) {
  SE_Registration r = make();
  SES_wstrcpy(r.imv_view_name, u"PARCELS_EVW");
  SE_COLUMN_DEFW def{};
  SES_wstrcpy(def.name, u"WIDTH");
  def.qel_type = DB_COLTYPE_INT32;
  def.size = 10;
  def.nullable = 1;
  ASSERT_EQ(DB_registered_table_add_column(conn(), &r, &def), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM user_tab_columns WHERE table_name = 'PARCELS_EVW' AND "
              u"column_name = 'WIDTH'"),
            "1");
  EXPECT_EQ(view_rows(), "1:a:0,2:b:0,3:c:0");
}

// A table with a raster column gets the view unless the column keeps its
// rasters in the system's own raster tables (as the host's registered
// columns tell), which no trigger copies between states; the column
// list's failure is the call's.
TEST_F(MvView, RastersOfTheSystemsOwnTablesRefuseTheView) {
  SE_Registration r = make();
  r.object_flags |= DB_REG_HAS_RASTER;
  conn()->host_block.host_column_defs_cb = S_raster_columns;
  conn()->host_block.host_free_column_defs_cb = S_free_columns;
  const struct {
    const char *name;
    int32_t flags;
    int status;
  } cases[] = {{"rasters in the system's own tables", DB_REGCOL_OWN_RASTERS, -556},
               {"raster objects", DB_REGCOL_RASTER_OBJECT, 0},
               {"no column list", -1, SE_TABLE_NOEXIST}};
  for (const auto &c : cases) {
    g_raster_flags = c.flags;
    EXPECT_EQ(DB_registered_table_create_imv_view(conn(), &r), c.status) << c.name;
  }
  conn()->host_block.host_column_defs_cb = nullptr;
  conn()->host_block.host_free_column_defs_cb = nullptr;
}

// Once DEFAULT has moved to a later state, direct edits of it land in that
// state's delta rows; a row that state added is changed in place.
TEST_F(MvView, LaterDefaultStateTakesDirectEditsInItsDeltaRows) {
  make();
  const std::string s = edit_default();
  repotest::exec(conn(), u"BEGIN version_util.set_default; END;");
  repotest::exec(conn(), u"INSERT INTO parcels_evw (objectid, name) VALUES (10, 'new')");
  repotest::exec(conn(), u"UPDATE parcels_evw SET name = 'b2' WHERE objectid = 2");
  repotest::exec(conn(), u"UPDATE parcels_evw SET name = 'new2' WHERE objectid = 10");
  repotest::exec(conn(), u"DELETE FROM parcels_evw WHERE objectid = 3");
  EXPECT_EQ(view_rows(), "1:a:0,2:b2:" + s + ",10:new2:" + s);
  EXPECT_EQ(base_rows(), "1:a,2:b,3:c");
  EXPECT_EQ(delta_counts(), "2/2");
}

// A direct delete of DEFAULT at the base state of a row that a later state
// of a lineage through it already deleted moves DEFAULT to a new branch
// state, where the delete is recorded; the table keeps the row.
TEST_F(MvView, ADirectEditOfARowDeletedLaterBranchesTheDefaultVersion) {
  make();
  const int64_t later = make_state(0);
  repotest::exec(conn(), db_wformat("INSERT INTO d7 (deleted_at, qel_deletes_row_id, "
                                    "qel_state_id) VALUES (%lld, 2, 0)",
                                    (long long)later));
  repotest::exec(conn(), u"DELETE FROM parcels_evw WHERE objectid = 2");
  const std::string branch = q(u"SELECT state_id FROM versions WHERE name = 'DEFAULT'");
  EXPECT_NE(branch, "0");
  EXPECT_NE(branch, std::to_string(later));
  EXPECT_EQ(base_rows(), "1:a,2:b,3:c");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM d7 WHERE qel_deletes_row_id = 2 AND deleted_at = " +
              db_wformat("%s", branch.c_str())),
            "1");
}

// An archiving table edited directly in DEFAULT at the base state: the
// full triggers keep its history table's open rows in step.
TEST_F(MvView, DirectEditsOfAnArchivingTableKeepItsHistory) {
  static const char *const kPackages[] = {"archive_util", nullptr};
  ASSERT_EQ(DB_instance_archives_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  repotest::load_packages(owner(), kPackages);
  repotest::exec(conn(),
                 u"CREATE TABLE parcels_h (hid INTEGER, objectid INTEGER, name VARCHAR2(10), "
                 u"big NUMBER(38), area NUMBER(10,2), code CHAR(4), from_d DATE, to_d DATE)");
  repotest::exec(conn(), u"CREATE SEQUENCE r8");
  SE_Registration h = reg(u"HID");
  h.registration_id = 8;
  h.object_flags = DB_REG_HAS_ROWID;
  SES_wstrcpy(h.table_name, u"PARCELS_H");
  ASSERT_EQ(DB_sp_registry_def_insert(conn(), &h), 0) << utf8(conn()->xerr.message);
  SE_Registration r = reg();
  r.object_flags |= DB_REG_ARCHIVING;
  ASSERT_EQ(DB_sp_registry_def_insert(conn(), &r), 0) << utf8(conn()->xerr.message);
  SE_ArchiveInfo dates{};
  SES_wstrcpy(dates.from_date_column, u"FROM_D");
  SES_wstrcpy(dates.to_date_column, u"TO_D");
  ASSERT_EQ(DB_sp_archive_def_insert(conn(), 7, 8, 0, &dates), 0) << utf8(conn()->xerr.detail);
  ASSERT_EQ(DB_registered_table_multiversion(conn(), &r, 1), 0) << utf8(conn()->xerr.detail);
  ASSERT_EQ(DB_registered_table_create_imv_view(conn(), &r), 0) << utf8(conn()->xerr.detail);
  const std::u16string open_rows =
      u"SELECT objectid || ':' || name FROM parcels_h WHERE to_d > SYSDATE ORDER BY 1";
  const std::u16string closed_rows =
      u"SELECT objectid || ':' || name FROM parcels_h WHERE to_d <= SYSDATE ORDER BY 1";
  repotest::exec(conn(), u"INSERT INTO parcels_evw (objectid, name) VALUES (10, 'new')");
  EXPECT_EQ(repotest::query_list(conn(), open_rows), "10:new");
  // At the base state every row is a published version: an update closes
  // its open history row and opens one with the new values, a delete
  // closes it; the history keeps each version.
  repotest::exec(conn(), u"UPDATE parcels_evw SET name = 'newer' WHERE objectid = 10");
  EXPECT_EQ(repotest::query_list(conn(), open_rows), "10:newer");
  EXPECT_EQ(repotest::query_list(conn(), closed_rows), "10:new");
  repotest::exec(conn(), u"DELETE FROM parcels_evw WHERE objectid = 10");
  EXPECT_EQ(repotest::query_list(conn(), open_rows), "");
  EXPECT_EQ(repotest::query_list(conn(), closed_rows), "10:new,10:newer");
  EXPECT_EQ(base_rows(), "1:a,2:b,3:c");
  repotest::exec(conn(), u"INSERT INTO parcels_evw (objectid, name) VALUES (20, 'n')");

  // An edit session on DEFAULT would write no history: refused.
  edit_default();
  for (const char16_t *sql : {u"INSERT INTO parcels_evw (objectid, name) VALUES (11, 'x')",
                              u"UPDATE parcels_evw SET name = 'x' WHERE objectid = 1",
                              u"DELETE FROM parcels_evw WHERE objectid = 1"})
    EXPECT_EQ(raised(sql), 20462) << utf8(sql);
  // DEFAULT edited directly at a later state: an older row's open history
  // row is closed and a new one opened; a second update changes that one.
  repotest::exec(conn(), u"BEGIN version_util.set_default; END;");
  repotest::exec(conn(), u"UPDATE parcels_evw SET name = 'n2' WHERE objectid = 20");
  EXPECT_EQ(repotest::query_list(conn(), open_rows), "20:n2");
  repotest::exec(conn(), u"UPDATE parcels_evw SET name = 'n3' WHERE objectid = 20");
  EXPECT_EQ(repotest::query_list(conn(), open_rows), "20:n3");
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT name FROM parcels_h WHERE objectid = 20 AND "
                                 u"to_d <= SYSDATE"),
            "n");
}

// A table with row locks whose layer keeps its shapes in a feature table
// (the standard flavour): the shape column takes no new value through the
// view, a row another user locked cannot be deleted, and a removed adds
// row takes its feature with it when nothing else refers to it.
TEST_F(MvView, FeatureShapesAndRowLocksInTheStandardFlavour) {
  repotest::exec(conn(), u"CREATE TABLE l7 (row_id INTEGER, user_name VARCHAR2(32))");
  SE_Registration r = make(DB_REG_ROW_LOCKS);
  SE_LayerRecord layer{};
  layer.layer_id = 3;
  layer.eflags = DB_STORAGE_QELBINARY;
  SES_wstrcpy(layer.owner, owner().c_str());
  SES_wstrcpy(layer.table_name, u"PARCELS");
  SES_wstrcpy(layer.spatial_column, u"BIG");
  repotest::exec(conn(), u"CREATE TABLE f3 (fid INTEGER)");
  repotest::exec(conn(), u"CREATE TABLE s3 (sp_fid INTEGER)");
  repotest::exec(conn(), u"INSERT INTO f3 VALUES (77)");
  repotest::exec(conn(), u"INSERT INTO s3 VALUES (77)");
  repotest::exec(conn(), u"UPDATE parcels SET big = 77 WHERE objectid = 1");
  repotest::exec(conn(), u"INSERT INTO l7 VALUES (2, 'SOMEONE')");
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  int32_t *types = nullptr, *sizes = nullptr;
  ASSERT_EQ(db_table_describe_from_dbms(conn(), u"A7", nullptr, &count, &defs, &types, &sizes), 0);
  std::vector<const SE_COLUMN_DEFW *> columns;
  for (int16_t i = 0; i < count; i++) columns.push_back(&defs[i]);
  SES_wstrcpy(r.imv_view_name, u"PARCELS_EVW");
  for (int kind = 0; kind < 3; kind++) {
    SE_WCHAR *text = nullptr;
    ASSERT_EQ(db_make_imv_trigger_create_statement(conn(), &r, &layer, columns.data(), count, kind,
                                                   0, &text),
              0);
    repotest::exec(conn(), text);
    std::free(text);
  }
  std::free(defs);
  std::free(types);
  std::free(sizes);
  edit_default();
  EXPECT_EQ(raised(u"INSERT INTO parcels_evw (objectid, big) VALUES (10, 5)"), 20161);
  EXPECT_EQ(raised(u"UPDATE parcels_evw SET big = 5 WHERE objectid = 1"), 20161);
  EXPECT_EQ(raised(u"DELETE FROM parcels_evw WHERE objectid = 2"), 20049);
  // Row 1's copy in the edit state shares feature 77 with the base row.
  repotest::exec(conn(), u"UPDATE parcels_evw SET name = 'a2' WHERE objectid = 1");
  repotest::exec(conn(), u"UPDATE parcels SET big = NULL WHERE objectid = 1");
  repotest::exec(conn(), u"DELETE FROM parcels_evw WHERE objectid = 1");
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM f3") + q(u"SELECT COUNT(*) FROM s3"), "00");
}

}  // namespace
}  // namespace versiontest
