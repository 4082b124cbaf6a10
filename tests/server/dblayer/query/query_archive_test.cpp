// An archive difference query (query type 9) served on the plain query
// path: the stream's set-up builds the difference statement of the
// archiving table's registration from its describe-cache entry, execute
// binds the two moments and the objects' id lists, and the fetch hands out
// the versions of every object inserted, updated or deleted between the
// moments.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_query.h"
#include "db_registry.h"
#include "db_versioning.h"
#include "db_xml.h"
#include "kvr.h"
#include "qel_feature.h"
#include "query_fixture.h"
#include "st_fixture.h"
#include "write_fixture.h"

namespace querytest {
namespace {

std::u16string S_n16(int64_t v) {
  const std::string t = std::to_string(v);
  return std::u16string(t.begin(), t.end());
}

// The square of parcel ID: 10 wide at x = 20 * ID, y 10 to 20.
std::u16string S_square(int32_t id) {
  const std::string x = std::to_string(20 * id), x2 = std::to_string(20 * id + 10);
  const std::string g =
      "MDSYS.SDO_GEOMETRY(2003, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 1003, "
      "3), MDSYS.SDO_ORDINATE_ARRAY(" +
      x + ", 10, " + x2 + ", 20))";
  return std::u16string(g.begin(), g.end());
}

int S_registration(void *context, const SE_WCHAR *table, SE_Registration *out) {
  return DBS_registration_get_by_name(static_cast<DB_ConnectionRecord *>(context), table, out);
}

class QueryArchiveTest : public archivetest::ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    conn()->host_block.host_context = conn();
    conn()->host_block.host_registration_cb = S_registration;
  }
  void TearDown() override {
    if (conn()) conn()->host_block.host_registration_cb = nullptr;
    ArchiveTest::TearDown();
  }
  // A moment after the edits made so far and before the next ones.
  double moment() {
    server_moment();
    const SE_WCHAR *tables[] = {u"PARCELS"};
    double m = 0;
    EXPECT_EQ(DB_archive_differences_init(conn(), 1, tables, &m), 0)
        << archivetest::utf8(conn()->xerr.message);
    server_moment();
    return m;
  }
  // The scan and the difference query of PARCELS between t0 and t1 (ID 6
  // inserted, 2 and 4 updated, 3 deleted; square of ID at x = 20 * ID,
  // 10 wide, y 10 to 20) under windows over the layer: each lists and
  // fetches the changed objects whose shape meets the window alone.
  void expect_windowed_differences(int32_t layer_id, const SE_Registration &r, double t0,
                                   double t1) {
    ASSERT_EQ(DB_instance_system_multiset_create(conn()), 0);
    std::u16string numtab = owner() + u".QELNUMTAB";
    ASSERT_EQ(db_oci_get_tdo(conn(), numtab.c_str(), &conn()->numtab_tdo), 0);
    if (!conn()->layer_cache) {  // as the open makes it
      ASSERT_EQ(db_layers_cache_create(conn(), 0), 0);
    }

    const std::vector<int32_t> changed = {2, 3, 4, 6};
    const KvrShapeEnvelope windows[] = {
        {35, 0, 85, 30}, {110, 0, 200, 30}, {0, 0, 1000, 1000}, {500, 500, 600, 600}};
    // One stream executed again under each window in turn.
    DB_StreamRecord *again = difference_stream(r, t0, t1, {u"ID", u"NAME"});
    ASSERT_NE(again, nullptr);
    for (const KvrShapeEnvelope &w : windows) {
      SCOPED_TRACE("window x " + std::to_string(w.minx) + " to " + std::to_string(w.maxx));
      std::vector<int32_t> expected;
      for (int32_t id : changed)
        if (20.0 * id <= w.maxx && 20.0 * id + 10 >= w.minx && 10 <= w.maxy && 20 >= w.miny)
          expected.push_back(id);
      {
        // A scan under the window (given before it) lists the changed objects
        // in it alone, each in its class.
        SE_LayerRecord *l = nullptr;
        ASSERT_EQ(DB_layer_get_info(conn(), nullptr, layer_id, &l), 0);
        KvrShapeEnvelope e = w;
        KvrsIntEnvelope iw{};
        ASSERT_EQ(KvrsEnvelopeToSystem(l->coordref, &e, &iw), 0);
        const int64_t system[4] = {iw.minx, iw.miny, iw.maxx, iw.maxy};
        DB_StreamRecord *scan = new_query_stream(conn(), 10, 4096);
        ASSERT_NE(scan, nullptr);
        ASSERT_EQ(DB_stream_set_spatial_constraints(scan, 0, nullptr, system, 0), 0);
        int32_t counts[3] = {0, 0, 0};
        int32_t *lists[3] = {nullptr, nullptr, nullptr};
        SE_Registration with_layer = r;  // PARCELS has its layer now
        with_layer.object_flags |= DB_REG_HAS_LAYER;
        ASSERT_EQ(
            DB_stream_query_archive_differences(scan, &with_layer, 0, t0, t1, &counts[0], &lists[0],
                                                &counts[1], &lists[1], &counts[2], &lists[2]),
            0)
            << archivetest::utf8(conn()->xerr.message)
            << archivetest::utf8(scan->extended_error.message);
        const std::vector<int32_t> classes[3] = {{6}, {2, 4}, {3}};
        for (int c = 0; c < 3; c++) {
          std::vector<int32_t> want, got(lists[c], lists[c] + counts[c]);
          for (int32_t id : classes[c])
            if (std::find(expected.begin(), expected.end(), id) != expected.end())
              want.push_back(id);
          std::sort(got.begin(), got.end());
          EXPECT_EQ(got, want) << "class " << c + 1;
        }
        free_query_stream(scan);
      }
      DB_StreamRecord *s = difference_stream(r, t0, t1, {u"ID", u"NAME"});
      ASSERT_NE(s, nullptr);
      ASSERT_NE(s->layer, nullptr);
      KvrShapeEnvelope e = w;
      KvrsIntEnvelope iw{};
      ASSERT_EQ(KvrsEnvelopeToSystem(s->layer->coordref, &e, &iw), 0);
      const int64_t system[4] = {iw.minx, iw.miny, iw.maxx, iw.maxy};
      ASSERT_EQ(DB_stream_set_spatial_constraints(s, 0, nullptr, system, 0), 0);
      HostRow row(s);
      ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, row.values.data()), 0)
          << archivetest::utf8(s->extended_error.message);
      std::vector<int32_t> ids;
      int rc = 0;
      while ((rc = DB_stream_fetch_row(s, 0, row.values.data(), row.indicators.data(), nullptr,
                                       nullptr)) == 0)
        ids.push_back(row.get<int32_t>(0));
      EXPECT_EQ(rc, SE_FINISHED) << archivetest::utf8(s->extended_error.message);
      std::sort(ids.begin(), ids.end());
      EXPECT_EQ(ids, expected);
      free_query_stream(s);
      ASSERT_EQ(DB_stream_set_spatial_constraints(again, 0, nullptr, system, 0), 0);
      HostRow again_row(again);
      ASSERT_EQ(DB_stream_execute_query(again, 0, 0, nullptr, again_row.values.data()), 0)
          << archivetest::utf8(again->extended_error.message);
      ids.clear();
      while ((rc = DB_stream_fetch_row(again, 0, again_row.values.data(),
                                       again_row.indicators.data(), nullptr, nullptr)) == 0)
        ids.push_back(again_row.get<int32_t>(0));
      EXPECT_EQ(rc, SE_FINISHED) << archivetest::utf8(again->extended_error.message);
      std::sort(ids.begin(), ids.end());
      EXPECT_EQ(ids, expected) << "the stream executed again";
    }
    free_query_stream(again);
  }
  // A stream of the difference query of PARCELS between t0 and t1 (its
  // scan run first) over the columns, set up and described (with
  // `described` columns, by default the host's); with lockable, locking the
  // rows it fetches in that registration's lock table (or with another
  // lock mode, selecting rows by their locks there); with log and keyset,
  // restricted to their ids. Null when a step fails (the failure recorded).
  DB_StreamRecord *difference_stream(SE_Registration r, double t0, double t1,
                                     const std::vector<std::u16string> &columns,
                                     const SE_Registration *lockable = nullptr,
                                     size_t described = 0,
                                     int32_t lock_mode = DB_ROWLOCK_LOCK_FETCHED,
                                     const SE_LogFile *log = nullptr,
                                     SE_KeysetRecord *keyset = nullptr) {
    DB_StreamRecord *s = new_query_stream(conn(), 10, 4096);
    EXPECT_NE(s, nullptr);
    if (!s) return nullptr;
    int32_t ni = 0, nu = 0, nd = 0;
    int32_t *ins = nullptr, *upd = nullptr, *del = nullptr;
    int rc = DB_stream_query_archive_differences(s, &r, 0, t0, t1, &ni, &ins, &nu, &upd, &nd, &del);
    EXPECT_EQ(rc, 0) << archivetest::utf8(conn()->xerr.message);
    if (rc == 0 && lockable && (rc = DB_row_lock_set_reginfo(s, lockable)) == 0)
      rc = DB_stream_set_rowlocking(s, lock_mode, nullptr);
    EXPECT_EQ(rc, 0);
    if (described == 0) described = columns.size();
    Description d{.columns = columns, .tables = {u"PARCELS"}, .query_type = 9};
    SE_QueryInfo *info = d.info();
    info->keyset = keyset;
    if (rc == 0) rc = DB_stream_init_query_layer(s, info, nullptr, log, nullptr);
    EXPECT_EQ(rc, 0) << archivetest::utf8(s->extended_error.message);
    int16_t n = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    if (rc == 0) rc = DB_stream_describe_sql(s, &r, &n, &defs, nullptr, nullptr);
    EXPECT_EQ(rc, 0) << archivetest::utf8(s->extended_error.message);
    EXPECT_EQ(n, int16_t(described));
    if (rc == 0 && n == int16_t(described)) return s;
    free_query_stream(s);
    return nullptr;
  }
  // PARCELS archived with IDs 1 to 5 (NAME p<ID>, CODE 10 * ID); between
  // the moments *t0 and *t1 ID 6 is inserted (p6), 2 updated (q2), 3
  // deleted, 4 updated twice (r4); after *t1 ID 1 is updated.
  void make_name_edits(SE_Registration *r, double *t0, double *t1) {
    make_parcels(5);
    *r = parcels();
    ASSERT_EQ(S_nv_archive_enable(conn(), r, 0), 0) << archivetest::utf8(conn()->xerr.message);
    *t0 = moment();
    run(u"INSERT INTO PARCELS_EVW (ID, NAME, CODE) VALUES (6, 'p6', 60)");
    run(u"UPDATE PARCELS_EVW SET NAME = 'q2' WHERE ID = 2");
    run(u"DELETE FROM PARCELS_EVW WHERE ID = 3");
    run(u"UPDATE PARCELS_EVW SET NAME = 'q4' WHERE ID = 4");
    run(u"UPDATE PARCELS_EVW SET NAME = 'r4' WHERE ID = 4");
    *t1 = moment();
    run(u"UPDATE PARCELS_EVW SET NAME = 'late' WHERE ID = 1");  // after the span
    ASSERT_EQ(DB_instance_system_multiset_create(conn()), 0);
    const std::u16string numtab = owner() + u".QELNUMTAB";
    ASSERT_EQ(db_oci_get_tdo(conn(), numtab.c_str(), &conn()->numtab_tdo), 0);
  }
  // make_name_edits, and *r with row locks as *lockable, its lock table
  // made; the connection's log files started, owned by the schema's owner
  // (the connection's user kept in *user_name). *lockable is the host's
  // record of the table as the registry now keeps it: archiving.
  void make_name_edits_to_lock_and_log(SE_Registration *r, double *t0, double *t1,
                                       SE_Registration *lockable, std::u16string *user_name) {
    make_name_edits(r, t0, t1);
    if (HasFatalFailure()) return;
    *lockable = *r;
    lockable->object_flags |= DB_REG_ARCHIVING | DB_REG_ROW_LOCKS | DB_REG_ROWID_BY_SYSTEM;
    ASSERT_EQ(DB_row_lock_table_create(conn(), lockable), 0)
        << archivetest::utf8(conn()->xerr.message);
    run(u"CREATE TABLE dbtune (keyword NVARCHAR2(32), parameter_name NVARCHAR2(32), "
        u"config_string NVARCHAR2(2000))");
    *user_name = conn()->user_name;
    db_wcopy(conn()->user_name, 66, owner().c_str());
    ASSERT_EQ(DB_log_init(conn()), SE_SUCCESS);
  }
  // Every row the described stream s hands out (executed with the log
  // autolog_fd), its integer and text columns joined by ":", sorted.
  std::vector<std::string> fetched_rows(DB_StreamRecord *s, int32_t autolog_fd) {
    HostRow row(s);
    std::vector<std::string> rows;
    int rc = DB_stream_execute_query(s, autolog_fd, 0, nullptr, row.values.data());
    EXPECT_EQ(rc, 0) << archivetest::utf8(s->extended_error.message);
    while (rc == 0 && (rc = DB_stream_fetch_row(s, autolog_fd > 0 ? 1 : 0, row.values.data(),
                                                row.indicators.data(), nullptr, nullptr)) == 0) {
      std::string text;
      for (int32_t i = 0; i < s->column_count; i++)
        text += (i ? ":" : "") + (s->column_defs[i].qel_type == DB_COLTYPE_INT32
                                      ? std::to_string(row.get<int32_t>(i))
                                      : archivetest::utf8(row.text(i)));
      rows.push_back(text);
    }
    EXPECT_EQ(rc, SE_FINISHED) << archivetest::utf8(s->extended_error.message);
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // The LAYERS row of layer id on PARCELS.SHAPE with the eflags given, over
  // spatial reference srid (made here: origin -1000, 1000 units a
  // coordinate), extent 0..1000.
  void parcels_layer(int32_t id, int32_t srid, int32_t eflags) {
    run(u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, falsem, "
        u"munits, object_flags, srtext) VALUES (" +
        S_n16(srid) + u", -1000, -1000, 1000, 0, 1, 0, 1, 1, 'UNKNOWN')");
    run(u"INSERT INTO layers (layer_id, description, owner, table_name, spatial_column, eflags, "
        u"layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, srid, base_layer_id) "
        u"VALUES (" +
        S_n16(id) + u", 'parcels', '" + owner() + u"', 'PARCELS', 'SHAPE', " + S_n16(eflags) +
        u", 0, 100, 0, 0, 0, 0, 1000, 1000, 5, " + S_n16(srid) + u", 0)");
  }
  // PARCELS as the SDO_GEOMETRY layer 41 (spatial reference 9401: origin
  // -1000, 1000 units a coordinate), IDs 1 to 5 with the squares of
  // S_square, archived; between the moments *t0 and *t1 ID 6 is inserted,
  // 2 and 4 updated, 3 deleted. With cad the layer keeps CAD data (in
  // SE_ANNO_CAD_DATA, null for these squares).
  void make_sdo_parcel_edits(SE_Registration *r, double *t0, double *t1, bool cad = false) {
    make_parcels(5);
    run(cad ? u"ALTER TABLE PARCELS ADD (SHAPE MDSYS.SDO_GEOMETRY, SE_ANNO_CAD_DATA BLOB)"
            : u"ALTER TABLE PARCELS ADD (SHAPE MDSYS.SDO_GEOMETRY)");
    parcels_layer(41, 9401, DB_STORAGE_SDO_GEOMETRY | 0x1e | (cad ? SES_EFLAG_CAD : 0));
    run(u"INSERT INTO USER_SDO_GEOM_METADATA (table_name, column_name, diminfo, srid) VALUES "
        u"('PARCELS', 'SHAPE', MDSYS.SDO_DIM_ARRAY("
        u"MDSYS.SDO_DIM_ELEMENT('X', -1000, 1000, 0.0005), "
        u"MDSYS.SDO_DIM_ELEMENT('Y', -1000, 1000, 0.0005)), NULL)");
    for (int32_t id = 1; id <= 5; id++)
      run(u"UPDATE PARCELS SET SHAPE = " + S_square(id) + u" WHERE ID = " + S_n16(id));
    *r = parcels();
    r->object_flags |= DB_REG_HAS_LAYER;  // as a registered layer's table
    ASSERT_EQ(DB_sp_registry_def_update(conn(), r), 0) << archivetest::utf8(conn()->xerr.message);
    ASSERT_EQ(S_nv_archive_enable(conn(), r, 0), 0) << archivetest::utf8(conn()->xerr.message);
    *t0 = moment();
    run(u"INSERT INTO PARCELS_EVW (ID, NAME, CODE, SHAPE) VALUES (6, 'p6', 60, " + S_square(6) +
        u")");
    run(u"UPDATE PARCELS_EVW SET NAME = 'q2' WHERE ID = 2");
    run(u"DELETE FROM PARCELS_EVW WHERE ID = 3");
    run(u"UPDATE PARCELS_EVW SET NAME = 'q4' WHERE ID = 4");
    *t1 = moment();
  }
  // The difference query of the SDO_GEOMETRY layer PARCELS between t0
  // and t1 (make_sdo_parcel_edits) over {ID, SHAPE} and {SHAPE}: the rows
  // of IDs 2, 3, 4 and 6, each with its square, its feature id the row's
  // ID.
  void expect_sdo_shapes(const SE_Registration &r, double t0, double t1) {
    ASSERT_EQ(DB_instance_system_multiset_create(conn()), 0);
    const std::u16string numtab = owner() + u".QELNUMTAB";
    ASSERT_EQ(db_oci_get_tdo(conn(), numtab.c_str(), &conn()->numtab_tdo), 0);
    if (!conn()->layer_cache) {  // as the open makes it
      ASSERT_EQ(db_layers_cache_create(conn(), 0), 0);
    }
    const std::vector<std::vector<std::u16string>> selects = {{u"ID", u"SHAPE"}, {u"SHAPE"}};
    for (const std::vector<std::u16string> &columns : selects) {
      SCOPED_TRACE(std::to_string(columns.size()) + " items");
      DB_StreamRecord *s = difference_stream(r, t0, t1, columns);
      ASSERT_NE(s, nullptr);
      ASSERT_NE(s->layer, nullptr);
      const size_t at = columns.size() - 1;  // the shape's position
      HostRow row(s);
      COMPRESSED_FEATURE shape{};
      row.values[at] = &shape;
      ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, row.values.data()), 0)
          << archivetest::utf8(s->extended_error.message);
      std::vector<int32_t> ids;
      int rc = 0;
      while ((rc = DB_stream_fetch_row(s, 0, row.values.data(), row.indicators.data(), nullptr,
                                       nullptr)) == 0) {
        SCOPED_TRACE("feature " + std::to_string(shape.fid));
        ids.push_back(shape.fid);
        if (at == 1) {
          EXPECT_EQ(row.get<int32_t>(0), shape.fid);
        }
        EXPECT_EQ(row.indicators[at], 2);
        KvrShapeEnvelope e{20.0 * shape.fid, 10, 20.0 * shape.fid + 10, 20};
        KvrsIntEnvelope want{};
        ASSERT_EQ(KvrsEnvelopeToSystem(s->layer->coordref, &e, &want), 0);
        EXPECT_EQ(shape.minx, want.minx);
        EXPECT_EQ(shape.maxx, want.maxx);
        EXPECT_EQ(shape.miny, want.miny);
        EXPECT_EQ(shape.maxy, want.maxy);
      }
      EXPECT_EQ(rc, SE_FINISHED) << archivetest::utf8(s->extended_error.message);
      std::sort(ids.begin(), ids.end());
      EXPECT_EQ(ids, (std::vector<int32_t>{2, 3, 4, 6}));
      SES_comp_feature_free(&shape);
      free_query_stream(s);
    }
  }
};

// A predefined query of an archiving table, the history summary of its
// rows changed between two moments (" ?" markers), runs on the statement
// the connection keeps under the query's key: describe, binds, defines and
// fetch all on it. The host's dates, calendar records given untyped or as
// dates, are bound as archive dates; the second stream finds the
// statement kept and runs it again.
TEST_F(QueryArchiveTest, APredefinedQueryOfAnArchivingTableBindsTheHostsDates) {
  make_parcels(3);
  SE_Registration r = parcels();
  ASSERT_EQ(S_nv_archive_enable(conn(), &r, 0), 0) << archivetest::utf8(conn()->xerr.message);
  // The current rows' versions began in 2010, 2011 and 2012.
  for (int32_t id = 1; id <= 3; id++)
    run(u"UPDATE PARCELS SET roz_from_date = TO_DATE('" + S_n16(2009 + id) +
        u"-03-01', 'YYYY-MM-DD') WHERE ID = " + S_n16(id));
  SE_ArchiveInfo info{};
  db_wcopy(info.archiving_table, DB_ARCHIVE_TABLE_UNITS, (owner() + u".PARCELS").c_str());
  db_wcopy(info.from_date_column, DB_COLUMN_NAME_UNITS, u"ROZ_FROM_DATE");
  db_wcopy(info.to_date_column, DB_COLUMN_NAME_UNITS, u"ROZ_TO_DATE");
  // Changed after the start of 2011, up to its end (years from 1900).
  const struct tm from = archivetest::calendar(111, 1, 1), to = archivetest::calendar(111, 12, 31);
  for (int32_t type : {0, int32_t(DB_COLTYPE_DATE)}) {
    SCOPED_TRACE(type == 0 ? "untyped" : "dates");
    DB_StreamRecord *s = new_query_stream(conn(), 10, 4096);
    ASSERT_NE(s, nullptr);
    SE_WCHAR *text = nullptr;
    ASSERT_EQ(DB_registered_table_make_predefined_query(s, &r, &info, 3, &text), 0)
        << archivetest::utf8(conn()->xerr.message);
    int rc = DB_stream_prepare_sql(s, text, 0);
    free(text);
    ASSERT_EQ(rc, 0) << archivetest::utf8(s->extended_error.message);
    int16_t n = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(s, nullptr, &n, &defs, nullptr, nullptr), 0)
        << archivetest::utf8(s->extended_error.message);
    ASSERT_EQ(n, 3);
    struct tm dates[4] = {from, to, from, to};
    DB_ParameterType types[4] = {};
    DB_ParameterValue values[4] = {};
    int16_t indicators[4] = {};
    for (int k = 0; k < 4; k++) {
      types[k].qel_type = type;
      values[k].value = &dates[k];
      values[k].indicator = &indicators[k];
    }
    DB_stream_set_parameter_info(s, 4, types, values);
    HostRow row(s);
    ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, row.values.data()), 0)
        << archivetest::utf8(s->extended_error.message);
    std::vector<int32_t> ids;
    while ((rc = DB_stream_fetch_row(s, 0, row.values.data(), row.indicators.data(), nullptr,
                                     nullptr)) == 0)
      ids.push_back(row.get<int32_t>(0));
    EXPECT_EQ(rc, SE_FINISHED) << archivetest::utf8(s->extended_error.message);
    EXPECT_EQ(ids, (std::vector<int32_t>{2}));
    free_query_stream(s);
  }
}

// The history summary of PARCELS (rows changed after from and up to to) on
// a stream of 10 rows an array: prepared under its key, described, given
// the host's dates (or none) and executed; the host's buffers live with it.
struct Summary {
  DB_StreamRecord *s = nullptr;
  struct tm dates[4] = {};
  DB_ParameterType types[4] = {};
  DB_ParameterValue values[4] = {};
  int16_t indicators[4] = {};
  std::unique_ptr<HostRow> row;
  ~Summary() { free_query_stream(s); }
  // The status of the execute.
  int start(DB_ConnectionRecord *c, const SE_Registration &r, const SE_ArchiveInfo &info,
            const struct tm *from, const struct tm *to) {
    s = new_query_stream(c, 10, 4096);
    SE_WCHAR *text = nullptr;
    int rc = DB_registered_table_make_predefined_query(s, &r, &info, 3, &text);
    if (rc == 0) rc = DB_stream_prepare_sql(s, text, 0);
    free(text);
    int16_t n = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    if (rc == 0) rc = DB_stream_describe_sql(s, nullptr, &n, &defs, nullptr, nullptr);
    if (rc != 0) return rc;
    if (from && to) {
      for (int k = 0; k < 4; k++) {
        dates[k] = k % 2 == 0 ? *from : *to;
        types[k].qel_type = DB_COLTYPE_DATE;
        values[k].value = &dates[k];
        values[k].indicator = &indicators[k];
      }
      DB_stream_set_parameter_info(s, 4, types, values);
    }
    row = std::make_unique<HostRow>(s);
    return DB_stream_execute_query(s, 0, 0, nullptr, row->values.data());
  }
  // The ids of up to max rows fetched next; *rc the last fetch's status.
  std::vector<int32_t> fetch(int max, int *rc) {
    std::vector<int32_t> ids;
    while (int(ids.size()) < max &&
           (*rc = DB_stream_fetch_row(s, 0, row->values.data(), row->indicators.data(), nullptr,
                                      nullptr)) == 0)
      ids.push_back(row->get<int32_t>(0));
    return ids;
  }
};

// Two open streams on the same predefined query each run on a statement of
// their own: the first keeps its place among its rows while the second
// runs for other dates. A stream that takes up the statement a freed
// stream ran on, and binds no dates, fails as a statement of its own
// would (ORA-01008) and reads nothing of the freed stream's.
TEST_F(QueryArchiveTest, PredefinedQueriesOfTwoStreamsDoNotShareAStatement) {
  make_parcels(25);
  SE_Registration r = parcels();
  ASSERT_EQ(S_nv_archive_enable(conn(), &r, 0), 0) << archivetest::utf8(conn()->xerr.message);
  // Versions of IDs 1 to 20 began in 2011, of 21 to 25 in 2012.
  run(u"UPDATE PARCELS SET roz_from_date = TO_DATE('2011-03-01', 'YYYY-MM-DD') WHERE ID <= 20");
  run(u"UPDATE PARCELS SET roz_from_date = TO_DATE('2012-03-01', 'YYYY-MM-DD') WHERE ID > 20");
  SE_ArchiveInfo info{};
  db_wcopy(info.archiving_table, DB_ARCHIVE_TABLE_UNITS, (owner() + u".PARCELS").c_str());
  db_wcopy(info.from_date_column, DB_COLUMN_NAME_UNITS, u"ROZ_FROM_DATE");
  db_wcopy(info.to_date_column, DB_COLUMN_NAME_UNITS, u"ROZ_TO_DATE");
  const struct tm y2011 = archivetest::calendar(111, 1, 1),
                  y2012 = archivetest::calendar(112, 1, 1),
                  y2013 = archivetest::calendar(113, 1, 1);
  auto ids = [](int32_t first, int32_t last) {
    std::vector<int32_t> v;
    for (int32_t id = first; id <= last; id++) v.push_back(id);
    return v;
  };
  {
    Summary a, b;
    ASSERT_EQ(a.start(conn(), r, info, &y2011, &y2013), 0)
        << archivetest::utf8(a.s->extended_error.message);
    int rc = 0;
    ASSERT_EQ(a.fetch(10, &rc), ids(1, 10));
    ASSERT_EQ(b.start(conn(), r, info, &y2012, &y2013), 0)
        << archivetest::utf8(b.s->extended_error.message);
    EXPECT_NE(b.s->query.borrowed_sda, a.s->query.borrowed_sda);
    EXPECT_EQ(b.fetch(100, &rc), ids(21, 25));
    EXPECT_EQ(rc, SE_FINISHED) << archivetest::utf8(b.s->extended_error.message);
    EXPECT_EQ(a.fetch(100, &rc), ids(11, 25)) << "the first stream's rows go on";
    EXPECT_EQ(rc, SE_FINISHED) << archivetest::utf8(a.s->extended_error.message);
  }
  Summary unbound;
  int rc = unbound.start(conn(), r, info, nullptr, nullptr);
  if (rc == 0) unbound.fetch(100, &rc);
  EXPECT_EQ(rc, SE_DB_IO_ERROR);
  EXPECT_EQ(unbound.s->extended_error.dbms_error, 1008)
      << archivetest::utf8(unbound.s->extended_error.message);
}

TEST_F(QueryArchiveTest, ADifferenceQueryFetchesTheChangedObjects) {
  SE_Registration r{};
  double t0 = 0, t1 = 0;
  make_name_edits(&r, &t0, &t1);
  if (HasFatalFailure()) return;

  DB_StreamRecord *s = new_query_stream(conn(), 10, 4096);
  ASSERT_NE(s, nullptr);
  int32_t ni = 0, nu = 0, nd = 0;
  int32_t *ins = nullptr, *upd = nullptr, *del = nullptr;
  ASSERT_EQ(DB_stream_query_archive_differences(s, &r, 0, t0, t1, &ni, &ins, &nu, &upd, &nd, &del),
            0)
      << archivetest::utf8(conn()->xerr.message);

  Description d{.columns = {u"ID", u"NAME"}, .tables = {u"PARCELS"}, .query_type = 9};
  ASSERT_EQ(DB_stream_init_query_layer(s, d.info(), nullptr, nullptr, nullptr), 0)
      << archivetest::utf8(s->extended_error.message);
  EXPECT_NE(s->describe_entry, nullptr);
  ASSERT_NE(s->main_sda.sql_text, nullptr);
  EXPECT_NE(std::u16string(s->main_sda.sql_text).find(u"DifferenceQ"), std::u16string::npos);
  int16_t n = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  ASSERT_EQ(DB_stream_describe_sql(s, &r, &n, &defs, nullptr, nullptr), 0);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(fetched_rows(s, 0), (std::vector<std::string>{"2:q2", "3:p3", "4:r4", "6:p6"}));
  free_query_stream(s);
}

// A difference query that locks the rows it fetches (the describe cache
// passes such a stream by: its statement is described through the
// database, the row id behind the host's items unless selected) and one
// that logs them (the execute builds its statement again with the logged
// id behind the host's items): each runs the difference statement, the
// changed objects' rows alone, and the log holds their ids.
TEST_F(QueryArchiveTest, ADifferenceQueryThatLocksOrLogsItsRowsReadsTheChangedObjects) {
  SE_Registration r{}, lockable{};
  double t0 = 0, t1 = 0;
  std::u16string user_name;
  make_name_edits_to_lock_and_log(&r, &t0, &t1, &lockable, &user_name);
  if (HasFatalFailure()) return;
  const std::vector<int32_t> changed_ids = {2, 3, 4, 6};
  const struct {
    const char *name;
    bool lock;
    std::vector<std::u16string> columns;
    std::vector<std::string> rows;
  } cases[] = {
      {"locking, the row id added", true, {u"NAME"}, {"p3:3", "p6:6", "q2:2", "r4:4"}},
      {"locking, the row id selected", true, {u"ID", u"NAME"}, {"2:q2", "3:p3", "4:r4", "6:p6"}},
      {"logging, the row id added",
       false,
       {u"NAME", u"CODE"},
       {"p3:30", "p6:60", "q2:20", "r4:40"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    DB_StreamRecord *s = difference_stream(r, t0, t1, c.columns, c.lock ? &lockable : nullptr,
                                           c.lock ? 2 : 0);  // a lock's row id is described
    ASSERT_NE(s, nullptr);
    int32_t fd = 0;
    const std::u16string log_name = owner() + u".changed" + S_n16(c.columns.size());
    if (!c.lock) {
      SE_LogFile log{};
      db_wcopy(log.name, DB_LOG_NAME_UNITS, log_name.c_str());
      db_wcopy(log.table_name, DB_LOG_NAME_UNITS, (owner() + u".PARCELS").c_str());
      log.flags = SE_LOG_PERSISTENT | SE_LOG_ROWID_LOG;
      log.registration_id = r.registration_id;
      log.registration = r;
      ASSERT_EQ(DB_log_open(conn(), &log, 3, &fd), SE_SUCCESS)
          << archivetest::utf8(conn()->xerr.message);
    }
    run(u"DELETE FROM L" + S_n16(r.registration_id));
    EXPECT_EQ(fetched_rows(s, fd), c.rows) << archivetest::utf8(s->main_sda.sql_text);
    if (!c.lock) {
      ASSERT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);
      EXPECT_EQ(writetest::logged_ids(conn(), log_name), changed_ids);
    }
    free_query_stream(s);
    // The table holds every archived version of an object: each fetched
    // object is locked once, by the reader, when the stream lets go.
    EXPECT_EQ(list(u"SELECT row_id || ':' || CASE WHEN user_name = '" + owner() +
                   u"' THEN 'mine' ELSE user_name END FROM L" + S_n16(r.registration_id) +
                   u" ORDER BY row_id"),
              c.lock ? "2:mine,3:mine,4:mine,6:mine" : "");
  }
  DB_log_end(conn());
  db_wcopy(conn()->user_name, 66, user_name.c_str());
}

// A difference query restricted besides its where text: to the ids of a
// log file (5 among them, unchanged), to the values of a keyset, to the
// rows the user locks (3, 4 and 5), to those another user locks (2), to
// those no one locks: the changed objects among them alone.
TEST_F(QueryArchiveTest, ARestrictedDifferenceQueryReadsTheChangedObjectsItSelects) {
  SE_Registration r{}, lockable{};
  double t0 = 0, t1 = 0;
  std::u16string user_name;
  make_name_edits_to_lock_and_log(&r, &t0, &t1, &lockable, &user_name);
  if (HasFatalFailure()) return;
  {
    DB_StreamRecord *s = new_query_stream(conn(), 10, 4096);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(DB_row_lock_init(s, &lockable, 0, 0, 0, DB_ROWLOCK_LOCK_FETCHED), 0)
        << archivetest::utf8(s->extended_error.message);
    const int32_t mine[] = {3, 4, 5};
    int32_t conflict = -1;
    ASSERT_EQ(DB_row_lock_add(s, 3, mine, -1, nullptr, &conflict), 0)
        << archivetest::utf8(s->extended_error.message);
    free_query_stream(s);
  }
  run(u"INSERT INTO L" + S_n16(r.registration_id) + u" (ROW_ID, USER_NAME) VALUES (2, 'SOMEONE')");
  SE_LogFile log{};
  {
    db_wcopy(log.name, DB_LOG_NAME_UNITS, (owner() + u".chosen").c_str());
    db_wcopy(log.table_name, DB_LOG_NAME_UNITS, (owner() + u".PARCELS").c_str());
    log.flags = SE_LOG_PERSISTENT | SE_LOG_ROWID_LOG;
    log.registration_id = r.registration_id;
    log.registration = r;
    int32_t fd = 0;
    ASSERT_EQ(DB_log_open(conn(), &log, 3, &fd), SE_SUCCESS)
        << archivetest::utf8(conn()->xerr.message);
    const int32_t chosen[] = {2, 5, 6};
    ASSERT_EQ(DB_log_add_id_list(conn(), fd, chosen, 3), SE_SUCCESS);
    ASSERT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);
    ASSERT_EQ(DB_log_get_by_name(conn(), log.name, &log), SE_SUCCESS);
  }
  // Keyset 5 holds the values 2, 3 and 5.
  run(u"CREATE TABLE chosen_keys (keyset_id INTEGER, long_val INTEGER)");
  run(u"INSERT INTO chosen_keys VALUES (5, 2)");
  run(u"INSERT INTO chosen_keys VALUES (5, 3)");
  run(u"INSERT INTO chosen_keys VALUES (5, 5)");
  run(u"INSERT INTO chosen_keys VALUES (6, 4)");
  std::u16string keysets = owner() + u".CHOSEN_KEYS";
  conn()->keyset_table_name = keysets.data();
  SE_KeysetRecord keyset{};
  keyset.keyset_id = 5;
  db_wcopy(keyset.key_column, SE_KEYSET_NAME_UNITS, u"PARCELS.ID");
  db_wcopy(keyset.table_name, SE_KEYSET_NAME_UNITS, u"PARCELS");
  const struct {
    const char *name;
    int32_t lock_mode;  // 0: no lock selection
    bool logged, keyed;
    std::vector<std::string> rows;
  } cases[] = {
      {"the log's ids", 0, true, false, {"2:q2", "6:p6"}},
      {"the keyset's values", 0, false, true, {"2:q2", "3:p3"}},
      {"the log's ids in the keyset", 0, true, true, {"2:q2"}},
      {"locked by the user", 0x20, false, false, {"3:p3", "4:r4"}},
      {"locked by others", 0x40, false, false, {"2:q2"}},
      {"not locked", 0x80, false, false, {"6:p6"}},
      {"locked by anyone", 0x20 | 0x40, false, false, {"2:q2", "3:p3", "4:r4"}},
      {"the log's ids not locked", 0x80, true, false, {"6:p6"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    DB_StreamRecord *s =
        difference_stream(r, t0, t1, {u"ID", u"NAME"}, c.lock_mode ? &lockable : nullptr, 0,
                          c.lock_mode, c.logged ? &log : nullptr, c.keyed ? &keyset : nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(fetched_rows(s, 0), c.rows) << archivetest::utf8(s->main_sda.sql_text);
    free_query_stream(s);
  }
  conn()->keyset_table_name = nullptr;
  DB_log_end(conn());
  db_wcopy(conn()->user_name, 66, user_name.c_str());
}

// A difference query of a table whose XML documents the system keeps in
// a document table of its own: the difference statement joins no document
// table, and each changed object's row brings its document, read by its
// id (a row without one NULL).
TEST_F(QueryArchiveTest, ADifferenceQueryHandsOutTheDocumentsOfTheChangedObjects) {
  make_parcels(0);
  if (HasFatalFailure()) return;
  ASSERT_EQ(DB_instance_dbtune_table_create(conn(), nullptr), 0)
      << archivetest::utf8(conn()->xerr.message);
  run(u"INSERT INTO dbtune (keyword, parameter_name, config_string) VALUES ('XRAW', "
      u"'XML_DOC_MODE', 'UNCOMPRESSED')");
  ASSERT_EQ(DB_instance_xml_tables_create(conn(), nullptr), 0)
      << archivetest::utf8(conn()->xerr.message);
  static const char *const kXmlPackages[] = {"xml_util", nullptr};
  repotest::load_packages(owner(), kXmlPackages);
  SE_Registration r = parcels();
  r.object_flags |= DB_REG_HAS_XML;
  ASSERT_EQ(DB_sp_registry_def_update(conn(), &r), 0) << archivetest::utf8(conn()->xerr.message);
  SE_XmlColumnInfo column{};
  db_wcopy(column.table_name, 226, (owner() + u".PARCELS").c_str());
  db_wcopy(column.column_name, 32, u"DOC");
  db_wcopy(column.config_keyword, 32, u"XRAW");
  ASSERT_EQ(DB_xmlcolumn_create(conn(), &column, &r), 0) << archivetest::utf8(conn()->xerr.message);
  {
    // Rows ID 1..5 (NAME p<ID>, CODE 10 * ID), each with its document
    // <r>ID</r> of id 10 * ID.
    DB_StreamRecord *w = new_query_stream(conn(), 10, 65536);
    ASSERT_NE(w, nullptr);
    const SE_WCHAR *names[4] = {u"ID", u"NAME", u"CODE", u"DOC"};
    std::vector<SE_COLUMN_DEFW> defs = named_columns({u"ID", u"NAME", u"CODE", u"DOC"});
    const int32_t types[4] = {DB_COLTYPE_INT32, DB_COLTYPE_NSTRING, DB_COLTYPE_INT32,
                              DB_COLTYPE_XML};
    for (size_t i = 0; i < 4; i++) {
      defs[i].qel_type = types[i];
      defs[i].size = i == 1 ? 40 : 10;
      defs[i].nullable = 1;
    }
    ASSERT_EQ(DB_stream_init_insert_table(w, u"PARCELS", &r, 0, 4, names, nullptr), 0)
        << archivetest::utf8(w->extended_error.message);
    ASSERT_EQ(DB_stream_init_array_insert(w, 4, defs.data(), 0), 0)
        << archivetest::utf8(w->extended_error.message);
    for (int32_t id = 1; id <= 5; id++) {
      const std::string doc = "<r>" + std::to_string(id) + "</r>";
      SE_XmlValue value{10 * id, int32_t(doc.size()),
                        reinterpret_cast<unsigned char *>(const_cast<char *>(doc.data()))};
      writetest::Row row(4);
      row.set_int(0, id);
      row.set_text(1, u"p" + S_n16(id));
      row.set_int(2, 10 * id);
      row.set_value(3, &value);
      ASSERT_EQ(DB_stream_execute_insert_table(w, row.indicators.data(), row.values.data(), 0, 0),
                0)
          << archivetest::utf8(w->extended_error.message);
    }
    DB_stream_close(w, 1, 1);
    w->column_defs = nullptr;  // the vector's
    free_query_stream(w);
  }
  ASSERT_EQ(S_nv_archive_enable(conn(), &r, 0), 0) << archivetest::utf8(conn()->xerr.message);
  const double t0 = moment();
  run(u"INSERT INTO PARCELS_EVW (ID, NAME, CODE) VALUES (6, 'p6', 60)");
  run(u"UPDATE PARCELS_EVW SET NAME = 'q2' WHERE ID = 2");
  run(u"DELETE FROM PARCELS_EVW WHERE ID = 3");
  run(u"UPDATE PARCELS_EVW SET NAME = 'q4' WHERE ID = 4");
  const double t1 = moment();
  ASSERT_EQ(DB_instance_system_multiset_create(conn()), 0);
  const std::u16string numtab = owner() + u".QELNUMTAB";
  ASSERT_EQ(db_oci_get_tdo(conn(), numtab.c_str(), &conn()->numtab_tdo), 0);

  DB_StreamRecord *s = difference_stream(r, t0, t1, {u"ID", u"DOC"});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->column_defs[1].qel_type, DB_COLTYPE_XML);
  ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0)
      << archivetest::utf8(s->extended_error.message);
  int32_t id = 0;
  SE_XmlValue doc{};
  void *values[2] = {&id, &doc};
  int16_t indicators[2] = {0, 0};
  std::vector<std::string> rows;
  int rc = 0;
  while ((rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0) {
    if (indicators[1] == 1) {
      rows.push_back(std::to_string(id) + "=NULL");
      continue;
    }
    // The stored form: an 8-byte header, then the document as written.
    const std::string bytes(reinterpret_cast<const char *>(doc.data), size_t(doc.length) + 8);
    const std::string text = "<r>" + std::to_string(id) + "</r>";
    rows.push_back(
        std::to_string(id) + "=" +
        (bytes.find(text) != std::string::npos ? std::to_string(doc.doc_id) : "other " + bytes));
  }
  EXPECT_EQ(rc, SE_FINISHED) << archivetest::utf8(s->extended_error.message);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"2=20", "3=30", "4=40", "6=NULL"}))
      << archivetest::utf8(s->main_sda.sql_text);
  free_query_stream(s);
}

// A difference query under a search window: the difference statement
// carries the window, and the rows are those of the changed objects whose
// shape (of the version the class reads) meets it, as a brute-force test
// of their rectangles finds them; a change scan under the window lists
// those objects alone. Squares 10 wide at x = 20 * ID.
TEST_F(QueryArchiveTest, ADifferenceQueryUnderAWindowFetchesTheChangedObjectsInIt) {
  SE_Registration r{};
  double t0 = 0, t1 = 0;
  make_sdo_parcel_edits(&r, &t0, &t1);
  if (HasFatalFailure()) return;
  expect_windowed_differences(41, r, t0, t1);
}

// A difference query of the SDO_GEOMETRY layer that selects the shape:
// each changed object's row comes with the shape of the version its class
// reads, with the row-id column among the host's items and without it
// (the query then adds it: each shape's feature id is its row id).
TEST_F(QueryArchiveTest, ADifferenceQueryOfAnSdoLayerHandsOutTheShapesOfTheChangedObjects) {
  SE_Registration r{};
  double t0 = 0, t1 = 0;
  make_sdo_parcel_edits(&r, &t0, &t1);
  if (HasFatalFailure()) return;
  expect_sdo_shapes(r, t0, t1);
}

// The same of a layer that keeps CAD data: the query reads its reserved
// column behind the host's items (hidden from the host), and the
// difference statement lists it with them.
TEST_F(QueryArchiveTest, CadLayerDifferencesHandOutTheShapesOfTheChangedObjects) {
  SE_Registration r{};
  double t0 = 0, t1 = 0;
  make_sdo_parcel_edits(&r, &t0, &t1, true);
  if (HasFatalFailure()) return;
  expect_sdo_shapes(r, t0, t1);
}

// The same of a feature-table layer (binary storage): the table's column
// holds each version's feature id, whose envelope the feature table keeps;
// the scan and the difference statement test that envelope against the
// window.
TEST_F(QueryArchiveTest, FeatureTableLayerDifferencesUnderAWindow) {
  make_parcels(5);
  auto n16 = [](int64_t v) {
    const std::string t = std::to_string(v);
    return std::u16string(t.begin(), t.end());
  };
  run(u"ALTER TABLE PARCELS ADD (SHAPE INTEGER)");
  parcels_layer(42, 9402, DB_STORAGE_QELBINARY | 0x1e);
  // The feature table's columns the window reads (the rows written here).
  run(u"CREATE TABLE F42 (fid INTEGER NOT NULL, numofpts INTEGER, entity INTEGER, eminx FLOAT, "
      u"eminy FLOAT, emaxx FLOAT, emaxy FLOAT, area FLOAT, len FLOAT)");
  // Feature fid of ID's square.
  auto feature = [&](int32_t fid, int32_t id) {
    run(u"INSERT INTO F42 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len) VALUES (" +
        n16(fid) + u", 5, 8, " + n16(20 * id) + u", 10, " + n16(20 * id + 10) + u", 20, 100, 40)");
  };
  for (int32_t id = 1; id <= 5; id++) {
    feature(id, id);
    run(u"UPDATE PARCELS SET SHAPE = " + n16(id) + u" WHERE ID = " + n16(id));
  }
  SE_Registration r = parcels();
  ASSERT_EQ(S_nv_archive_enable(conn(), &r, 0), 0) << archivetest::utf8(conn()->xerr.message);
  const double t0 = moment();
  feature(6, 6);
  run(u"INSERT INTO PARCELS_EVW (ID, NAME, CODE, SHAPE) VALUES (6, 'p6', 60, 6)");
  run(u"UPDATE PARCELS_EVW SET NAME = 'q2' WHERE ID = 2");
  run(u"DELETE FROM PARCELS_EVW WHERE ID = 3");
  run(u"UPDATE PARCELS_EVW SET NAME = 'q4' WHERE ID = 4");
  const double t1 = moment();
  expect_windowed_differences(42, r, t0, t1);
}

// The same of an ST_GEOMETRY layer (the type of the master schema's
// ST_Geometry family): the scan and the difference statement test the
// envelope each version's value keeps against the window through the
// family's envelope operator.
TEST_F(QueryArchiveTest, StLayerDifferencesUnderAWindow) {
  sttest::install_st_geometry();
  if (HasFatalFailure()) return;
  make_parcels(5);
  auto st = [](int32_t id) {
    const std::string v = "QEL.ST_GEOMETRY(8, 5, " + std::to_string(20 * id) + ", 10, " +
                          std::to_string(20 * id + 10) +
                          ", 20, NULL, NULL, NULL, NULL, 100, 40, 9403, NULL)";
    return std::u16string(v.begin(), v.end());
  };
  run(u"ALTER TABLE PARCELS ADD (SHAPE QEL.ST_GEOMETRY)");
  parcels_layer(43, 9403, DB_STORAGE_ST_GEOMETRY | 0x1e);
  for (int32_t id = 1; id <= 5; id++)
    run(u"UPDATE PARCELS SET SHAPE = " + st(id) + u" WHERE ID = " + S_n16(id));
  SE_Registration r = parcels();
  r.object_flags |= DB_REG_HAS_LAYER;  // as a registered layer's table
  ASSERT_EQ(DB_sp_registry_def_update(conn(), &r), 0) << archivetest::utf8(conn()->xerr.message);
  ASSERT_EQ(S_nv_archive_enable(conn(), &r, 0), 0) << archivetest::utf8(conn()->xerr.message);
  const double t0 = moment();
  run(u"INSERT INTO PARCELS_EVW (ID, NAME, CODE, SHAPE) VALUES (6, 'p6', 60, " + st(6) + u")");
  run(u"UPDATE PARCELS_EVW SET NAME = 'q2' WHERE ID = 2");
  run(u"DELETE FROM PARCELS_EVW WHERE ID = 3");
  run(u"UPDATE PARCELS_EVW SET NAME = 'q4' WHERE ID = 4");
  const double t1 = moment();
  db_wcopy(conn()->st_geometry_owner, DB_OWNER_NAME_UNITS, u"QEL");
  expect_windowed_differences(43, r, t0, t1);
}

}  // namespace
}  // namespace querytest
