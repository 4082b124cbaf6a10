// Set-up of the table module's tests on ST_GEOMETRY layers (see
// st_layer_fixture.h).
#include "st_layer_fixture.h"

#include <cstring>

#include "db_geometry.h"
#include "db_instance.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "db_versioning.h"
#include "qel_status.h"
#include "qel_string.h"
#include "qel_varint.h"

namespace sttest {

namespace {

// Widening char by char is enough here, since std::to_string yields only ASCII digits and a minus
// sign.
std::u16string S16(long long v) {
  std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// Everything not passed in stays zero, the spatial members included; st_layer sets those
// afterwards for the shape column alone.
SE_DBMS_Column S_column(const char16_t *name, int32_t type, int32_t nullable) {
  SE_DBMS_Column c{};
  SES_wstrcpy(c.name, name);
  c.qel_type = type;
  c.nullable = nullable;
  return c;
}

}  // namespace

void StLayerTest::SetUp() {
  StTest::SetUp();
  // A skip or fatal failure inside the base SetUp only returns from that function, so it has to be
  // checked here before the connection is used.
  if (IsSkipped() || HasFatalFailure()) return;
  if (!conn()->layer_cache) {
    ASSERT_EQ(db_layers_cache_create(conn(), 10), 0);
  }
  // The repository's tables and packages, once for the schema.
  static bool made = false;
  // The flag is static and raised before the work starts, so the tables and packages are made by
  // the first test of the process that gets here, and later tests rely on what it left in the
  // schema.
  if (made) return;
  made = true;
  DB_ConnectionRecord *c = conn();
  // SE_OBJECT_EXISTS passes too, because the schema may still hold these tables from an earlier
  // run. Any other status ends the set-up at once, before packages are loaded over missing tables.
  for (int rc :
       {DB_instance_geocol_table_create(c, nullptr), DB_instance_registry_table_create(c, nullptr),
        DB_instance_versions_table_create(c, nullptr), DB_instance_states_table_create(c, nullptr),
        DB_instance_lineages_table_create(c, nullptr, 0, 0, 0),
        DB_instance_modified_table_create(c, nullptr), DBS_lineages_modified_create(c, nullptr),
        DB_instance_layer_stats_table_create(c, nullptr),
        DB_instance_dbtune_table_create(c, nullptr)})
    ASSERT_TRUE(rc == 0 || rc == SE_OBJECT_EXISTS) << rc << " " << dbtest::utf8(c->xerr.message);
  static const char *const kPackages[] = {"qel_util",     "registry_util", "layer_stats_util",
                                          "version_util", "dbtune_util",   nullptr};
  repotest::load_packages(u"QEL", kPackages);
  SE_DBTUNE_ERROR_INFO error{};
  ASSERT_EQ(DB_dbtune_insert(c, nullptr, 0, 0, &error), 0) << dbtest::utf8(c->xerr.message);
}

SE_LayerRecord StLayerTest::st_layer(int32_t id, const std::u16string &table, int32_t shape_flags,
                                     bool indexed) {
  DB_ConnectionRecord *c = conn();
  // What an earlier run left.
  db_execute_ddlsql(c, (u"DROP TABLE " + table).c_str(), 0, DB_EXEC_PLAIN);
  // The name goes into the statement as text and is compared exactly, so its case has to match the
  // catalogued one.
  repotest::exec(
      c, u"DELETE FROM st_geometry_columns WHERE owner = 'QEL' AND table_name = '" + table + u"'");
  DB_sp_layers_def_delete(c, id);
  // The row deletions are committed before the table is made again.
  db_transaction_commit(c);

  SE_DBMS_Column cols[] = {S_column(u"ID", DB_COLTYPE_INT32, 0),
                           S_column(u"DOC", DB_COLTYPE_BLOB, 1),
                           S_column(u"SHAPE", DB_COLTYPE_SHAPE, 1)};
  // Only the third column, SHAPE, carries spatial members. Its flags are the same shape_flags that
  // go into the layer's eflags below, so column and layer agree.
  cols[2].spatial_kind = 3;
  cols[2].spatial_flags = shape_flags;
  SE_DBMS_Table t{};
  SES_wstrcpy(t.table_name, table.c_str());
  t.columns = cols;
  t.column_count = 3;
  // EXPECT is used rather than ASSERT because gtest's ASSERT macros need a function returning
  // void, and this one returns the record. A failure is recorded and the remaining steps still
  // run.
  EXPECT_EQ(DB_dbms_table_create_with_metadata(c, nullptr, &t, coordref(0)), 0)
      << dbtest::utf8(c->xerr.message);
  if (indexed) {
    // The index needs the srid the shape column was catalogued with, so it is read back from the
    // geometry columns after the table is made.
    int32_t srid = 0, properties = 0;
    EXPECT_EQ(
        db_stgeom_get_srid_from_geom_cols(c, u"QEL", table.c_str(), u"SHAPE", &srid, &properties),
        0);
    // The index takes its name from the table: ROADS gets ROADS_SIDX.
    EXPECT_EQ(db_stgeom_create_domain_index_by_schema(c, u"QEL", table.c_str(), u"SHAPE",
                                                      (table + u"_SIDX").c_str(), srid, 10, 20, 0),
              0)
        << dbtest::utf8(c->xerr.message);
  }
  return write_layer(id, table, DB_STORAGE_ST_GEOMETRY | shape_flags);
}

SE_LayerRecord StLayerTest::write_layer(int32_t id, const std::u16string &table, int32_t eflags) {
  SE_LayerRecord l{};
  l.layer_id = id;
  l.eflags = eflags;
  SES_wstrcpy(l.owner, u"QEL");
  SES_wstrcpy(l.table_name, table.c_str());
  SES_wstrcpy(l.spatial_column, u"SHAPE");
  l.coordref = coordref(0);
  // minx and miny keep the zero of the initialiser, so the layer's envelope is the square from (0,
  // 0) to (1, 1), while z and m are given the empty range.
  l.maxx = l.maxy = 1;
  l.minz = l.minm = DB_LAYER_EMPTY_LOW;
  l.maxz = l.maxm = DB_LAYER_EMPTY_HIGH;
  l.minimum_id = 1;
  // The writer gets the address of l, and l is returned after the call, so anything the writer
  // sets in it reaches the caller.
  EXPECT_EQ(DB_sp_layers_def_insert(conn(), &l), 0) << dbtest::utf8(conn()->xerr.message);
  db_transaction_commit(conn());
  return l;
}

SE_Registration StLayerTest::registration(int32_t id, const std::u16string &table,
                                          int32_t object_flags) {
  SE_Registration r{};
  // Four bytes are copied for three letters: the string's terminating zero is part of the marker.
  // The state and version records below are marked the same way.
  std::memcpy(r.marker, "ReG", 4);
  r.registration_id = id;
  SES_wstrcpy(r.owner, u"QEL");
  SES_wstrcpy(r.table_name, table.c_str());
  SES_wstrcpy(r.rowid_column, u"ID");
  r.object_flags = object_flags;
  return r;
}

// The new state joins the base state's lineage name and lists the base state as its only ancestor.
int64_t StLayerTest::child_of_base_state() {
  SE_StateRecord base{};
  if (DB_state_get_by_id(conn(), 0, 1, &base) != 0) {
    ADD_FAILURE() << "no base state: " << dbtest::utf8(conn()->xerr.message);
    return -1;
  }
  // The lineage list of the new state: its parent, the base state.
  unsigned char ids[16], list[32];
  // The list is a byte length followed by the encoded ids. The id 0 is encoded first because its
  // size must be known before the length can be written; p then points just past that length.
  unsigned char *end = SES_encode_varINT64(ids, 0);
  unsigned char *p = SES_encode_varLONG(list, static_cast<LONG>(end - ids));
  std::memcpy(p, ids, static_cast<size_t>(end - ids));
  SE_StateRecord rec{};
  std::memcpy(rec.marker, "StA", 4);
  rec.lineage_name = base.lineage_name;
  rec.lineage_count = 1;
  // The record only points at the local array, so list has to stay in scope until the insert below
  // has returned.
  rec.lineage = list;
  rec.closing_time = 1;
  // The lineage read with the base state is heap memory that this function releases; the new
  // record took only the lineage name from it.
  std::free(base.lineage);
  int64_t id = -1, lineage = 0;
  int when = 0;
  int rc = DB_sp_states_def_insert(conn(), &rec, &id, &lineage, &when);
  EXPECT_EQ(rc, 0) << dbtest::utf8(conn()->xerr.message) << " "
                   << dbtest::utf8(conn()->xerr.detail);
  return rc == 0 ? id : -1;
}

// A version of the same name is deleted first, so a test can run again on a used schema. That
// result is ignored, since there may be nothing to delete.
int32_t StLayerTest::version_on(const std::u16string &name, int64_t state_id) {
  SE_VersionRecord v{};
  std::memcpy(v.marker, "VeR", 4);
  SES_wstrcpy(v.name, name.c_str());
  SES_wstrcpy(v.owner, u"QEL");
  v.status = SE_VERSION_STATUS_OWNER_GIVEN;
  v.state_id = state_id;
  SE_WCHAR made[SE_VERSION_NAME_UNITS] = {0};
  DB_sp_versions_def_delete(conn(), u"QEL", name.c_str());
  int rc = DB_sp_versions_def_insert(conn(), &v, 0, made, 0);
  EXPECT_EQ(rc, 0) << dbtest::utf8(conn()->xerr.message) << " "
                   << dbtest::utf8(conn()->xerr.detail);
  SE_VersionRecord read{};
  // The id is read back from the stored version by owner and name, as the record passed to the
  // insert is not consulted for it.
  if (rc != 0 || DB_version_get_by_name(conn(), u"QEL", name.c_str(), &read) != 0) return 0;
  return read.version_id;
}

std::u16string StLayerTest::st_value(int points, int minx, int miny, int maxx, int maxy, int zmin,
                                     int zmax) {
  // Equal bounds still count as a z range; only zmin > zmax turns both into NULL. For example
  // st_value(2, 0, 0, 10, 10, 1, 0) gives QEL.ST_GEOMETRY(4, 2, 0, 0, 10, 10, NULL, NULL, NULL,
  // NULL, 0, 0, 0, NULL).
  const bool z = zmin <= zmax;
  return u"QEL.ST_GEOMETRY(4, " + S16(points) + u", " + S16(minx) + u", " + S16(miny) + u", " +
         S16(maxx) + u", " + S16(maxy) + u", " + (z ? S16(zmin) : u"NULL") + u", " +
         (z ? S16(zmax) : u"NULL") + u", NULL, NULL, 0, 0, 0, NULL)";
}

}  // namespace sttest
