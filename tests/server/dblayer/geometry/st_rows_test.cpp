// ST_GEOMETRY rows against the server: shapes of every kind written
// attribute-wise in array batches and read back attribute-wise and as
// objects with the same entity, count, envelope and byte-identical points;
// the entity codes of nil shapes by repository release; points past the
// inline size and past 60,000 bytes; hostile shapes refused before
// anything is written; the single-row staging and the object rows of a
// migration, which carry the values staged for them; the binds of a
// query's filter shape, its envelope or its whole value; the server's shape
// codec behind the family's operators and the library reading each other's
// shapes, and the WKB copy of SDO_GEOMETRY values into ST_GEOMETRY.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "db_archive.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "edit_entry_util.h"
#include "geometry_internal.h"
#include "kvr_coordref.h"
#include "kvr_wkb.h"
#include "layers_migrate.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "qel_string.h"
#include "qel_varint.h"
#include "shape_cases.h"
#include "st_fixture.h"
#include "st_internal.h"

using namespace sttest;
using namespace shapecases;

namespace {

constexpr int32_t kStorage = 0x4000000;
constexpr int32_t kAllShapes = 0x2 | 0x4 | 0x8 | 0x10 | 0x40000;
constexpr int32_t kNoRowid = 0x20000000;
// The attribute-wise INSERT of row 1 with its shape.
constexpr const char16_t *kOneRowInsert =
    u"INSERT INTO st_t (id, shape) VALUES (1, QEL.ST_GEOMETRY(:st1,:st2,:st3,:st4,:st5,:st6,:st7,"
    u":st8,:st9,:st10,:st11,:st12,:st13,:st14))";

struct Row {
  int32_t id;
  int16_t entity;
  int32_t numpts;
  int64_t env[4];
  Bytes bytes;
};

class StRows : public StTest {
 protected:
  void SetUp() override {
    StTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db_execute_ddlsql(conn(), u"DROP TABLE st_t", 0, DB_EXEC_PLAIN);  // left by a failed run
    repotest::exec(conn(), u"CREATE TABLE st_t (id INTEGER, shape QEL.ST_GEOMETRY)");
    srid_ = repository_srid(-1000, 1000, "UNKNOWN");
    cref_ = coordref(srid_);
  }
  void prepare_layer(instancetest::LayerStream &ls, int32_t eflags) {
    SE_LayerRecord &l = ls.layer();
    l.eflags = kStorage | kNoRowid | eflags;
    l.coordref = cref_;
    SES_wstrcpy(l.owner, u"QEL");
    SES_wstrcpy(l.table_name, u"ST_T");
    SES_wstrcpy(l.spatial_column, u"SHAPE");
  }
  // Writes the features in batches of the stream's array size; the status
  // of the first failing call.
  // NULL shapes are set NULL by the update kind (1: by the registration's
  // row-id column, 3: by the where column given).
  int write(int32_t eflags, const std::vector<COMPRESSED_FEATURE *> &features, int32_t rows,
            int32_t points_bytes = 200000, int32_t null_kind = 1,
            const SE_WCHAR *where_column = nullptr) {
    instancetest::LayerStream ls(conn(), rows, 100000, points_bytes, kStorage);
    prepare_layer(ls, eflags);
    DB_StreamRecord *s = ls.get();
    s->main_sda.nbind_cols = 15;
    int rc = db_sda_prepare_stmt(
        &s->main_sda,
        u"INSERT INTO st_t (id, shape) VALUES (:id, QEL.ST_GEOMETRY(:st1,:st2,:st3,:st4,:st5,"
        u":st6,:st7,:st8,:st9,:st10,:st11,:st12,:st13,:st14))");
    if (rc != 0) return rc;
    std::vector<int32_t> ids(size_t(rows), 0);
    rc = db_sda_bind_by_name(&s->main_sda, ":id", ids.data(), 4, SQLT_INT, nullptr, nullptr);
    if (rc == 0) rc = db_stgeom_init_feature(s);
    if (rc != 0) return rc;
    size_t i = 0;
    while (i < features.size()) {
      int32_t n = 0;
      for (; i < features.size() && n < rows; i++, n++) {
        s->feature = features[i];
        ids[size_t(n)] = int32_t(i) + 1;
        if (!features[i]) {  // a NULL shape
          db_stgeom_set_update_kind(s, null_kind, where_column);
          db_stgeom_set_indicator(s, -1, n, 1);
          db_stgeom_add_null_shape(s, ids[size_t(n)], nullptr);
          continue;
        }
        if ((rc = db_stgeom_set_attr_bind(s)) == -1) break;  // sent alone: flush first
        if (rc != 0) return rc;
      }
      if (rc == -1) rc = 0;
      batches_.push_back(n);
      rc = db_stgeom_bind_points_batch(s, &s->main_sda);
      if (rc == 0) rc = db_sda_execute_stmt(&s->main_sda, ub4(n), DB_EXEC_PLAIN);
      if (rc == 0) rc = db_stgeom_execute_insert_update(s);
      if (rc == 0) rc = db_stgeom_reset_points(s);
      if (rc != 0) return rc;
    }
    extent_[0] = s->write_extent[0];
    extent_[2] = s->write_extent[2];
    s->feature = nullptr;
    return 0;
  }
  // Reads every row attribute-wise.
  std::vector<Row> read_attributes(int32_t eflags, int32_t rows, int32_t points_bytes) {
    std::vector<Row> out;
    instancetest::LayerStream ls(conn(), rows, 100000, points_bytes, kStorage);
    prepare_layer(ls, eflags);
    DB_StreamRecord *s = ls.get();
    s->st_attributes_selected = 1;
    s->main_sda.ndfn_cols = 14;
    EXPECT_EQ(db_sda_prepare_stmt(
                  &s->main_sda,
                  u"SELECT id, t.shape.points, t.shape.numpts, t.shape.entity, t.shape.minx, "
                  u"t.shape.miny, t.shape.maxx, t.shape.maxy, t.shape.minz, t.shape.maxz, "
                  u"t.shape.minm, t.shape.maxm, t.shape.area, t.shape.len FROM st_t t ORDER BY id"),
              0);
    EXPECT_EQ(db_stgeom_alloc_define_buffers(s), 0);
    EXPECT_EQ(db_stgeom_define_columns(s, &s->main_sda, 1), 0);
    EXPECT_EQ(db_sda_execute_stmt(&s->main_sda, 0, DB_EXEC_PLAIN), 0);
    int32_t seen = 0;
    for (;;) {
      int rc = db_sda_fetch(&s->main_sda, ub4(rows));
      int32_t got = s->main_sda.rows_processed - seen;
      for (int32_t r = 0; r < got; r++) {
        Feature f;
        s->feature = &f;
        int status = db_stgeom_copy_feature(s, &s->main_sda, r, -1);
        out.push_back({status,
                       f.entity,
                       f.numofpts,
                       {f.minx, f.miny, f.maxx, f.maxy},
                       f.compressed ? f.bytes() : Bytes()});
      }
      seen = s->main_sda.rows_processed;
      if (rc != 0) break;
    }
    s->feature = nullptr;
    return out;
  }
  // Reads every row as an object, its points through the locator one row
  // at a time, or (rows > 1) by one array read per fetched batch; runs
  // times on one stream, the value defined again before each further run
  // (as a query stream executed again does).
  std::vector<Row> read_objects(int32_t eflags, int32_t rows = 1, int runs = 1) {
    std::vector<Row> out;
    instancetest::LayerStream ls(conn(), rows, 100000, 4096 * rows, kStorage);
    prepare_layer(ls, eflags);
    DB_StreamRecord *s = ls.get();
    EXPECT_EQ(run_object_select(s, u"SELECT t.shape FROM st_t t ORDER BY id"), 0);
    for (int run = 0; run < runs; run++) {
      if (run > 0) {
        EXPECT_EQ(db_stgeom_define_udt_column(s, &s->main_sda, 1), 0);
        EXPECT_EQ(db_sda_execute_stmt(&s->main_sda, 0, DB_EXEC_PLAIN), 0);
      }
      read_object_rows(s, rows, &out);
    }
    s->feature = nullptr;
    return out;
  }
  void read_object_rows(DB_StreamRecord *s, int32_t rows, std::vector<Row> *out) {
    int32_t seen = 0;
    for (;;) {
      int rc = db_sda_fetch(&s->main_sda, ub4(rows));
      int32_t got = s->main_sda.rows_processed - seen;
      seen = s->main_sda.rows_processed;
      for (int32_t r = 0; r < got; r++) {
        Feature f;
        s->feature = &f;
        int kind = db_stgeom_get_udt_indicator(s, r) == -999
                       ? -999
                       : db_stgeom_get_udt_indicator_for_wkt_nil(s, nullptr, r);
        int status = kind;
        if (rows > 1 && r == 0 && kind != 2) status = -1;  // the batch read starts at row 0
        if (kind == 2) {
          status = db_stgeom_get_type_columns(s, r);
          if (status == 0)
            status = rows > 1 ? db_stgeom_get_points_by_udt_locator_array(s, r)
                              : db_stgeom_get_points_by_udt_locator(s, r);
          if (status == 0) status = db_stgeom_copy_shape(s, &f, r);
        }
        out->push_back({status,
                        f.entity,
                        f.numofpts,
                        {f.minx, f.miny, f.maxx, f.maxy},
                        f.compressed ? f.bytes() : Bytes()});
      }
      if (rc != 0) break;
    }
  }
  int rows_stored() { return dbtest::query_int(conn(), u"SELECT count(*) FROM st_t"); }
  // The square (0,0)-(10,10) as one area, compressed for kAllShapes.
  void make_square(Feature *square) {
    ASSERT_EQ(KvrsShapeInit(square, cref_), 0);
    const auto ring = P({0, 0, 0, 10, 10, 10, 10, 0, 0, 0});
    ASSERT_EQ(KvrShapeGeneratePolygon(square, 5, 1, nullptr, ring.data(), nullptr, nullptr), 0);
    ASSERT_EQ(SES_feature_compress(square, kAllShapes), 0);
  }
  // Lines of the given point counts with z and m, kept by the fixture.
  std::vector<COMPRESSED_FEATURE *> lines(std::initializer_list<int32_t> counts) {
    std::vector<COMPRESSED_FEATURE *> out;
    for (int32_t points : counts) {
      lines_.push_back(std::make_unique<Feature>());
      make_line(lines_.back().get(), cref_, points, true, true);
      out.push_back(lines_.back().get());
    }
    return out;
  }
  // Every shape case but nil, built with or without Z and M, compressed
  // with the layer flags of that dimension and written as the only rows of
  // ST_T in batches of 3 (batches_ counts them).
  struct WrittenCases {
    int32_t eflags = 0;
    std::vector<std::unique_ptr<Feature>> owned;
    std::vector<COMPRESSED_FEATURE *> features;
    std::vector<std::string> names;
  };
  void write_cases(bool z, bool m, WrittenCases &w) {
    repotest::exec(conn(), u"DELETE FROM st_t");
    w.eflags = kAllShapes | (z ? 0x10000 : 0) | (m ? 0x80000 : 0);
    for (const ShapeCase &c : shape_cases()) {
      if (std::string(c.name) == "nil") continue;
      w.owned.push_back(std::make_unique<Feature>());
      ASSERT_EQ(KvrsShapeInit(w.owned.back().get(), cref_), 0);
      ASSERT_EQ(build(c, w.owned.back().get(), z, m), 0) << c.name;
      ASSERT_EQ(SES_feature_compress(w.owned.back().get(), w.eflags), 0) << c.name;
      w.features.push_back(w.owned.back().get());
      w.names.push_back(c.name);
    }
    batches_.clear();
    ASSERT_EQ(write(w.eflags, w.features, 3), 0) << repotest::utf8(conn()->xerr.message);
  }
  std::vector<std::unique_ptr<Feature>> lines_;
  int32_t srid_ = 0;
  KvrCoordRefRecord *cref_ = nullptr;
  std::vector<int32_t> batches_;
  double extent_[4] = {};
};

TEST_F(StRows, EveryKindRoundTripsAttributeWiseAndAsObjects) {
  for (int zm = 0; zm < 4; zm++) {
    bool z = zm & 1, m = zm & 2;
    SCOPED_TRACE("zm=" + std::to_string(zm));
    WrittenCases written;
    ASSERT_NO_FATAL_FAILURE(write_cases(z, m, written));
    const int32_t eflags = written.eflags;
    const std::vector<COMPRESSED_FEATURE *> &features = written.features;
    std::vector<Row> attr = read_attributes(eflags, 4, 40000);
    std::vector<Row> objs = read_objects(eflags);
    ASSERT_EQ(attr.size(), features.size());
    ASSERT_EQ(objs.size(), features.size());
    for (size_t i = 0; i < features.size(); i++) {
      SCOPED_TRACE(i);
      const COMPRESSED_FEATURE *f = features[i];
      Bytes sent(f->compressed, f->compressed + SES_get_compressed_buffer_size(f->compressed));
      for (const Row *r : {&attr[i], &objs[i]}) {
        EXPECT_EQ(r->id, 0);
        EXPECT_EQ(r->entity, f->entity);
        EXPECT_EQ(r->numpts, f->numofpts);
        EXPECT_EQ(r->env[0], f->minx);
        EXPECT_EQ(r->env[1], f->miny);
        EXPECT_EQ(r->env[2], f->maxx);
        EXPECT_EQ(r->env[3], f->maxy);
        EXPECT_TRUE(r->bytes == sent) << "points byte for byte";
      }
    }
  }
  EXPECT_EQ(batches_, (std::vector<int32_t>{3, 3, 2}));
}

TEST_F(StRows, StoredValueCarriesPlaneEnvelopeAreaLengthAndTheLayersStSrid) {
  Feature square;
  ASSERT_NO_FATAL_FAILURE(make_square(&square));
  square.area = 0.0;
  square.len = 0.0;
  ASSERT_EQ(write(kAllShapes, {&square}, 1), 0) << repotest::utf8(conn()->xerr.message);
  EXPECT_EQ(dbtest::query_text(conn(),
                               u"SELECT t.shape.minx || ',' || t.shape.maxy || ',' || "
                               u"t.shape.area || ',' || t.shape.len FROM st_t t"),
            u"0,10,100,40");
  EXPECT_EQ(dbtest::query_int(conn(),
                              u"SELECT count(*) FROM st_t t WHERE t.shape.minz IS NULL "
                              u"AND t.shape.minm IS NULL"),
            1);
  // The ST srid is the one linked to the layer's repository srid.
  int32_t st_srid = dbtest::query_int(conn(), u"SELECT t.shape.srid FROM st_t t");
  EXPECT_GT(st_srid, 0);
  std::string srid = std::to_string(srid_);
  EXPECT_EQ(dbtest::query_int(conn(), u"SELECT auth_srid FROM spatial_references WHERE srid = " +
                                          std::u16string(srid.begin(), srid.end())),
            st_srid);
  EXPECT_EQ(extent_[0], 0.0);
  EXPECT_EQ(extent_[2], 10.0);
}

// The SQL operators over the stored value, created as the installer
// creates them, read what the value keeps; a NULL value reads as NULL.
TEST_F(StRows, OperatorsReadTheStoredValue) {
  Feature square;
  ASSERT_NO_FATAL_FAILURE(make_square(&square));
  ASSERT_EQ(write(kAllShapes, {&square}, 1), 0) << repotest::utf8(conn()->xerr.message);
  repotest::exec(conn(), u"INSERT INTO st_t (id, shape) VALUES (2, NULL)");
  for (const char *op : {"ST_Entity", "ST_Numpoints", "ST_MinX", "ST_MaxY", "ST_MinZ", "ST_Area",
                         "ST_Length", "ST_Srid"}) {
    std::string sql = std::string("CREATE OR REPLACE OPERATOR ") + op +
                      " BINDING(QEL.ST_GEOMETRY) RETURN NUMBER USING "
                      "QEL.st_geometry_operators." +
                      op + "_f";
    ASSERT_EQ(
        db_execute_ddlsql(conn(), std::u16string(sql.begin(), sql.end()).c_str(), 1, DB_EXEC_PLAIN),
        0)
        << sql << ": " << repotest::utf8(conn()->xerr.message);
  }
  EXPECT_EQ(dbtest::query_text(conn(),
                               u"SELECT QEL.st_entity(t.shape) || ',' || "
                               u"QEL.st_numpoints(t.shape) || ',' || QEL.st_minx(t.shape) "
                               u"|| ',' || QEL.st_maxy(t.shape) || ',' || "
                               u"QEL.st_area(t.shape) || ',' || QEL.st_length(t.shape) "
                               u"FROM st_t t WHERE id = 1"),
            std::u16string(u"8,5,0,10,100,40"));
  EXPECT_EQ(dbtest::query_int(conn(),
                              u"SELECT count(*) FROM st_t t WHERE id = 1 AND "
                              u"QEL.st_minz(t.shape) IS NULL"),
            1)
      << "no z kept";
  // The srid question of a column's first value, as the table module asks it.
  EXPECT_EQ(dbtest::query_int(conn(),
                              u"SELECT QEL.st_srid(x.SHAPE) FROM QEL.ST_T x where "
                              u"x.SHAPE is not null and x.SHAPE.points is not null and "
                              u"ROWNUM = 1"),
            dbtest::query_int(conn(), u"SELECT t.shape.srid FROM st_t t WHERE id = 1"));
  EXPECT_EQ(dbtest::query_int(conn(),
                              u"SELECT count(*) FROM st_t t WHERE id = 2 AND "
                              u"QEL.st_entity(t.shape) IS NULL"),
            1);
  ASSERT_EQ(db_execute_ddlsql(conn(), u"DROP OPERATOR ST_Entity", 1, DB_EXEC_PLAIN), 0);
  EXPECT_NE(
      db_execute_ddlsql(conn(), u"SELECT QEL.st_entity(t.shape) FROM st_t t", 0, DB_EXEC_PLAIN), 0)
      << "dropped";
}

// The attribute binds go to the statement of the stream's statement
// source: in source 1 the adds-table insert of its versioned-edit entry.
TEST_F(StRows, BindsFollowTheStatementSource) {
  Feature line;
  make_line(&line, cref_, 3, false, false);
  instancetest::LayerStream ls(conn(), 1, 100000, 200000, kStorage);
  prepare_layer(ls, kAllShapes);
  DB_StreamRecord *s = ls.get();
  ASSERT_EQ(db_stgeom_alloc_bind_buffers(s), 0);
  DB_SDA_DEF *entry_sda =
      edittest::hand_edit_entry(conn(), s, 4242, [s] { return db_stgeom_bind_attributes(s); });
  ASSERT_NE(entry_sda, nullptr);
  DB_SDA_DEF &adds = *entry_sda;
  adds.nbind_cols = 14;
  ASSERT_EQ(db_sda_prepare_stmt(&adds,
                                u"INSERT INTO st_t (id, shape) VALUES (9, "
                                u"QEL.ST_GEOMETRY(:st1,:st2,:st3,:st4,:st5,:st6,:st7,:st8,"
                                u":st9,:st10,:st11,:st12,:st13,:st14))"),
            0);
  ASSERT_EQ(db_stgeom_init_feature(s), 0) << repotest::utf8(s->extended_error.message);
  s->feature = &line;
  ASSERT_EQ(db_stgeom_set_attr_bind(s), 0);
  ASSERT_EQ(db_stgeom_bind_points_batch(s, &adds), 0);
  ASSERT_EQ(db_sda_execute_stmt(&adds, 1, DB_EXEC_PLAIN), 0)
      << repotest::utf8(conn()->xerr.message);
  EXPECT_EQ(dbtest::query_int(conn(), u"SELECT t.shape.numpts FROM st_t t WHERE id = 9"), 3);
  EXPECT_EQ(rows_stored(), 1);
  s->feature = nullptr;
  s->feature_stmt_mode = 0;
  s->edit_cache_entry = nullptr;
}

TEST_F(StRows, AreaLengthAndMeasuresFollowTheStoredValueRules) {
  const auto ring = P({0, 0, 0, 10, 10, 10, 10, 0, 0, 0});
  const auto path = P({0, 0, 3, 4, 3, 10});
  struct Case {
    const char *what;
    int32_t eflags;
    std::function<int(Feature *)> build;
    double area, len;    // as the feature hands them over (system units)
    const char *stored;  // area:len:minm:maxm as stored
  } cases[] = {
      {"polygon, area and length measured", kAllShapes,
       [&](Feature *f) {
         return KvrShapeGeneratePolygon(f, 5, 1, nullptr, ring.data(), nullptr, nullptr);
       },
       0, 0, "100:40::"},
      {"polygon, a given area only rescaled", kAllShapes,
       [&](Feature *f) {
         return KvrShapeGeneratePolygon(f, 5, 1, nullptr, ring.data(), nullptr, nullptr);
       },
       7e6, 9e3, "7:9::"},
      {"line, length measured, no area", kAllShapes,
       [&](Feature *f) {
         return KvrShapeGenerateLine(f, 3, 1, nullptr, path.data(), nullptr, nullptr);
       },
       0, 0, "0:11::"},
      {"point, neither", kAllShapes,
       [&](Feature *f) { return KvrShapeGeneratePoint(f, 1, path.data(), nullptr, nullptr); }, 0, 0,
       "0:0::"},
      {"measured layer, feature without measures: 0 and 0", kAllShapes | 0x80000,
       [&](Feature *f) { return KvrShapeGeneratePoint(f, 1, path.data(), nullptr, nullptr); }, 0, 0,
       "0:0:0:0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    repotest::exec(conn(), u"DELETE FROM st_t");
    Feature f;
    ASSERT_EQ(KvrsShapeInit(&f, cref_), 0);
    ASSERT_EQ(c.build(&f), 0);
    ASSERT_EQ(SES_feature_compress(&f, c.eflags), 0);
    f.area = c.area;
    f.len = c.len;
    if (!(c.eflags & 0x80000) || !SES_comp_feature_has_measure(&f)) f.minm = -1;
    ASSERT_EQ(write(c.eflags, {&f}, 1), 0) << repotest::utf8(conn()->xerr.message);
    EXPECT_EQ(dbtest::utf8(dbtest::query_text(
                  conn(),
                  u"SELECT t.shape.area || ':' || t.shape.len || ':' || t.shape.minm || "
                  u"':' || t.shape.maxm FROM st_t t")),
              c.stored);
  }
}

TEST_F(StRows, NilShapesTakeTheEmptyCodeOfTheLayerByRepositoryRelease) {
  struct Case {
    const char *what;
    int32_t eflags, release;
    int expected;
  } cases[] = {
      {"lines, z, no m", 0x4 | 0x10000, 102001, 14},
      {"lines, z, below 101010", 0x4 | 0x10000, 101009, 0},
      {"points and areas: the point row", 0x2 | 0x10, 101010, 4},
      {"areas, z and m", 0x10 | 0x10000 | 0x80000, 101010, 19},
      {"areas, m only", 0x10 | 0x80000, 101010, 17},
      {"none of the three", 0x40000, 101010, 0},
  };
  int32_t kept = conn()->release_number;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    repotest::exec(conn(), u"DELETE FROM st_t");
    conn()->release_number = c.release;
    Feature nil;
    ASSERT_EQ(KvrsShapeInit(&nil, cref_), 0);
    ASSERT_EQ(SES_feature_compress(&nil, c.eflags), 0);
    ASSERT_EQ(write(c.eflags, {&nil}, 1), 0);
    EXPECT_EQ(dbtest::query_int(conn(), u"SELECT t.shape.entity FROM st_t t"), c.expected);
    EXPECT_EQ(dbtest::query_int(conn(),
                                u"SELECT count(*) FROM st_t t WHERE t.shape.numpts = 0 "
                                u"AND t.shape.points IS NULL AND t.shape.area IS NULL"),
              1);
    std::vector<Row> back = read_objects(c.eflags);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].id, -998) << "a nil value classifies as nil";
  }
  conn()->release_number = kept;
}

TEST_F(StRows, LargePointsPastTheInlineSizeAndPast60000BytesReadBackExactly) {
  std::vector<COMPRESSED_FEATURE *> features = lines({3, 2000, 12000, 3});
  const int32_t eflags = kAllShapes | 0x10000 | 0x80000;
  int32_t big = SES_get_compressed_buffer_size(features[2]->compressed);
  ASSERT_GT(big, 60000);
  ASSERT_GT(SES_get_compressed_buffer_size(features[1]->compressed), 1500);
  batches_.clear();
  ASSERT_EQ(write(eflags, features, 3), 0) << repotest::utf8(conn()->xerr.message);
  EXPECT_EQ(batches_, (std::vector<int32_t>{2, 1, 1})) << "the large shape went alone";
  // Each way twice on one stream: the second run's batches read as the
  // first run's did.
  for (int32_t rows : {1, 3}) {
    SCOPED_TRACE(rows == 1 ? "row by row" : "array read of each batch");
    std::vector<Row> objs = read_objects(eflags, rows, 2);
    ASSERT_EQ(objs.size(), 2 * features.size());
    for (size_t i = 0; i < objs.size(); i++) {
      SCOPED_TRACE(i);
      const COMPRESSED_FEATURE *f = features[i % features.size()];
      Bytes sent(f->compressed, f->compressed + SES_get_compressed_buffer_size(f->compressed));
      EXPECT_EQ(objs[i].id, 0);
      EXPECT_TRUE(objs[i].bytes == sent);
      EXPECT_EQ(objs[i].numpts, f->numofpts);
    }
  }
  // Attribute-wise with a small inline size: a value the slot cuts is refused
  // rather than handed on cut; the others read back.
  std::vector<Row> attr = read_attributes(eflags, 2, 4096);
  ASSERT_EQ(attr.size(), features.size());
  EXPECT_EQ(attr[0].id, 0);
  EXPECT_TRUE(attr[0].bytes == Bytes(features[0]->compressed,
                                     features[0]->compressed +
                                         SES_get_compressed_buffer_size(features[0]->compressed)));
  EXPECT_EQ(attr[2].id, -31);
}

// An inline fetch whose slot cut the points: the whole value read again
// through the row's object locator (one buffer, or one per row during a
// search), and through the batch's locator copies; a head that announces
// more than the stored value holds fails the read.
TEST_F(StRows, CutInlinePointsAreReadInFullThroughTheLocator) {
  std::vector<COMPRESSED_FEATURE *> features = lines({3, 2000, 12000, 3});
  const int32_t eflags = kAllShapes | 0x10000 | 0x80000;
  ASSERT_EQ(write(eflags, features, 3), 0) << repotest::utf8(conn()->xerr.message);
  auto stored = [&](size_t i) {
    const unsigned char *p = features[i]->compressed;
    return Bytes(p, p + SES_get_compressed_buffer_size(p));
  };

  instancetest::LayerStream ls(conn(), 4, 100000, 4 * 1024, kStorage);
  prepare_layer(ls, eflags);
  DB_StreamRecord *s = ls.get();
  s->st_attributes_selected = 1;
  DB_SDA_DEF attr;
  db_sda_init(conn(), &attr);
  attr.ndfn_cols = 14;
  ASSERT_EQ(db_sda_prepare_stmt(
                &attr,
                u"SELECT id, t.shape.points, t.shape.numpts, t.shape.entity, t.shape.minx, "
                u"t.shape.miny, t.shape.maxx, t.shape.maxy, t.shape.minz, t.shape.maxz, "
                u"t.shape.minm, t.shape.maxm, t.shape.area, t.shape.len FROM st_t t "
                u"ORDER BY id"),
            0);
  ASSERT_EQ(db_stgeom_alloc_define_buffers(s), 0);
  ASSERT_EQ(db_stgeom_define_columns(s, &attr, 1), 0);
  ASSERT_EQ(db_sda_execute_stmt(&attr, 0, DB_EXEC_PLAIN), 0);
  db_sda_fetch(&attr, 4);
  ASSERT_EQ(attr.rows_processed, 4);
  // The rows' objects, as the points-only statement fetches them.
  s->main_sda.ndfn_cols = 1;
  ASSERT_EQ(db_sda_prepare_stmt(&s->main_sda, u"SELECT t.shape FROM st_t t ORDER BY id"), 0);
  ASSERT_EQ(db_stgeom_define_udt_column(s, &s->main_sda, 1), 0);
  ASSERT_EQ(db_sda_execute_stmt(&s->main_sda, 0, DB_EXEC_PLAIN), 0);
  db_sda_fetch(&s->main_sda, 4);
  ASSERT_EQ(s->main_sda.rows_processed, 4);
  DB_StgeomStreamState *st = s->st_state;
  s->st_state->object_form = false;  // the inline rows are attribute-wise

  for (int32_t r = 0; r < 4; r++) {
    SCOPED_TRACE(r);
    bool cut = r == 1 || r == 2;
    EXPECT_EQ(st->points_rc[size_t(r)], cut ? DB_ORA_TRUNCATED : 0);
    Feature inline_f, full;
    s->feature = &inline_f;
    EXPECT_EQ(db_stgeom_copy_feature(s, &attr, r, -1), cut ? -31 : 0);
    s->feature = &full;
    ASSERT_EQ(db_stgeom_get_points(s, r), 0) << repotest::utf8(s->extended_error.message);
    EXPECT_TRUE(full.bytes() == stored(size_t(r)));
  }
  EXPECT_TRUE(st->row_full_points.empty()) << "no search: one buffer serves every row";

  // During a search each row keeps its own buffer.
  s->query.envelope_set = 1;
  Feature a, b;
  s->feature = &a;
  ASSERT_EQ(db_stgeom_get_points(s, 1), 0);
  s->feature = &b;
  ASSERT_EQ(db_stgeom_get_points(s, 2), 0);
  ASSERT_EQ(st->row_full_points.size(), 4u);
  EXPECT_TRUE(Bytes(st->row_full_points[1]) == stored(1));
  EXPECT_TRUE(Bytes(st->row_full_points[2]) == stored(2));
  s->query.envelope_set = 0;

  // The batch's locator copies, made by the array read at row 0.
  Feature first;
  s->feature = &first;
  ASSERT_EQ(db_stgeom_get_points_by_udt_locator_array(s, 0), 0);
  for (int32_t r = 0; r < 4; r++) {
    SCOPED_TRACE(r);
    Feature f;
    s->feature = &f;
    ASSERT_EQ(db_stgeom_get_points_by_locator(s, r), 0);
    EXPECT_TRUE(f.bytes() == stored(size_t(r)));
  }

  // A head announcing more than row 0 holds.
  unsigned char *slot = st->fetch_points.data();
  SES_encode_varLONG(slot, LONG(SES_get_compressed_buffer_size(features[0]->compressed) + 100));
  Feature longer;
  s->feature = &longer;
  EXPECT_EQ(db_stgeom_get_points(s, 0), SE_DB_IO_ERROR);
  EXPECT_EQ(longer.compressed, nullptr) << "nothing copied";
  s->feature = nullptr;
  db_sda_free(&attr);
}

TEST_F(StRows, HostileShapesGiveAStatusAndWriteNothing) {
  const int32_t eflags = kAllShapes;
  struct Case {
    const char *what;
    std::function<void(Feature *)> spoil;
  } cases[] = {
      {"buffer cut short of its head's length", [](Feature *f) { f->alloc_size = 12; }},
      {"point count that does not match", [](Feature *f) { f->numofpts += 1; }},
      {"entity that does not match", [](Feature *f) { f->entity = 8; }},
      {"a million points claimed by a 40-point buffer", [](Feature *f) { f->numofpts = 1000000; }},
      {"envelope that is not the points'", [](Feature *f) { f->maxx += 5; }},
      {"NaN area", [](Feature *f) { f->area = std::numeric_limits<double>::quiet_NaN(); }},
      {"infinite length", [](Feature *f) { f->len = std::numeric_limits<double>::infinity(); }},
      {"body that does not decode",
       [](Feature *f) { memset(f->compressed + 8, 0xff, size_t(f->alloc_size - 8)); }},
      {"no points buffer",
       [](Feature *f) {
         SES_comp_feature_free(f);
         f->entity = 2;
         f->numofpts = 4;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Feature f;
    make_line(&f, cref_, 40, false, false);
    c.spoil(&f);
    EXPECT_EQ(write(eflags, {&f}, 2), SE_INVALID_SHAPE);
    EXPECT_EQ(rows_stored(), 0);
  }
  // A shape of a million points is written alone and read back whole.
  Feature huge;
  make_line(&huge, cref_, 1000000, false, false);
  ASSERT_EQ(write(eflags, {&huge}, 2, 65536), 0) << repotest::utf8(conn()->xerr.message);
  std::vector<Row> back = read_objects(eflags);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].numpts, 1000000);
  EXPECT_TRUE(back[0].bytes == huge.bytes());
}

int S_registration(void *, const SE_WCHAR *table, SE_Registration *reg) {
  *reg = SE_Registration{};
  reg->registration_id = 5;
  SES_wstrcpy(reg->owner, u"QEL");
  SES_wstrcpy(reg->table_name, u"ST_T");
  SES_wstrcpy(reg->rowid_column, u"ID");
  return dbtest::utf8(table) == "QEL.ST_T" ? 0 : -220;
}

TEST_F(StRows, NullShapesOfAnArrayInsertAreSetNullByTheirIds) {
  conn()->host_block.host_registration_cb = S_registration;
  Feature a, b;
  make_line(&a, cref_, 5, false, false);
  make_line(&b, cref_, 6, false, false);
  ASSERT_EQ(write(kAllShapes, {&a, nullptr, &b, nullptr}, 3), 0)
      << repotest::utf8(conn()->xerr.message);
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT id || ':' || t.shape.numpts FROM st_t t ORDER "
                                 u"BY id"),
            "1:5,2:,3:6,4:");
  std::vector<Row> objs = read_objects(kAllShapes);
  ASSERT_EQ(objs.size(), 4u);
  EXPECT_EQ(objs[1].id, -999) << "the column itself is NULL";
  EXPECT_EQ(objs[3].id, -999);
  EXPECT_EQ(objs[2].id, 0);
  conn()->host_block.host_registration_cb = nullptr;
}

// The where column of the NULL update is a column name: the kind that
// names one works as the row-id kind does; a condition given as the column
// stands as one (quoted) name, which names no column, so the NULL update
// fails in the stream's error alone; text that cannot be a name is refused.
// Either way no other row loses its shape.
TEST_F(StRows, TheWhereColumnOfTheNullUpdateIsAName) {
  conn()->host_block.host_registration_cb = S_registration;
  Feature a, b;
  make_line(&a, cref_, 5, false, false);
  make_line(&b, cref_, 6, false, false);
  ASSERT_EQ(write(kAllShapes, {&a, nullptr, &b}, 3, 200000, 3, u"ID"), 0)
      << repotest::utf8(conn()->xerr.message);
  const std::u16string shapes = u"SELECT id || ':' || t.shape.numpts FROM st_t t ORDER BY id";
  EXPECT_EQ(repotest::query_list(conn(), shapes), "1:5,2:,3:6");
  const struct {
    const char16_t *where;
    int status;
  } cases[] = {{u"id = id OR 1", 0}, {u"ID\" = \"ID", SE_INVALID_PARAM_VALUE}};
  for (const auto &c : cases) {
    SCOPED_TRACE(repotest::utf8(c.where));
    repotest::exec(conn(), u"DELETE FROM st_t");
    EXPECT_EQ(write(kAllShapes, {&a, &b, nullptr}, 3, 200000, 3, c.where), c.status);
    EXPECT_EQ(repotest::query_list(conn(), shapes), "1:5,2:6,3:");
  }
  conn()->host_block.host_registration_cb = nullptr;
}

// A NULL update whose bind fails fails the call (-51, the error in the
// stream) and keeps its rows counted; the statement is dropped and the next
// call prepares it again and sets them NULL. A stream that turns to another
// update kind (here from naming rows by id to naming them by ROWID) has its
// NULL update prepared again for that kind.
TEST_F(StRows, AFailedBindOfTheNullUpdateFailsAndTheNextCallPreparesAgain) {
  conn()->host_block.host_registration_cb = S_registration;
  Feature a, b;
  make_line(&a, cref_, 5, false, false);
  make_line(&b, cref_, 6, false, false);
  ASSERT_EQ(write(kAllShapes, {&a, &b}, 2), 0) << repotest::utf8(conn()->xerr.message);
  const std::u16string shapes = u"SELECT id || ':' || t.shape.numpts FROM st_t t ORDER BY id";
  const std::string rowid = repotest::query(conn(), u"SELECT ROWID FROM st_t WHERE id = 2");
  const std::u16string row2(rowid.begin(), rowid.end());
  instancetest::LayerStream ls(conn(), 2, 100000, 4096, kStorage);
  prepare_layer(ls, kAllShapes);
  DB_StreamRecord *s = ls.get();
  ASSERT_EQ(db_stgeom_set_update_kind(s, 1, nullptr), 0);
  ASSERT_EQ(db_stgeom_add_null_shape(s, 1, nullptr), 0);
  QELOCIBindNameFault("= NULL WHERE", ":objid", 1036);
  EXPECT_EQ(db_stgeom_flush_null_shapes(s), SE_DB_IO_ERROR);
  QELOCIBindNameFault(nullptr, nullptr, 0);
  EXPECT_FALSE(s->st_state->null_prepared) << "the statement is dropped";
  EXPECT_EQ(s->st_state->null_count, 1) << "the row stays counted";
  EXPECT_EQ(repotest::query_list(conn(), shapes), "1:5,2:6");
  EXPECT_EQ(db_stgeom_flush_null_shapes(s), 0) << repotest::utf8(s->extended_error.message);
  EXPECT_EQ(repotest::query_list(conn(), shapes), "1:,2:6");
  EXPECT_EQ(s->st_state->null_count, 0);
  ASSERT_EQ(db_stgeom_set_update_kind(s, 4, nullptr), 0);
  ASSERT_EQ(db_stgeom_add_null_shape(s, 0, row2.c_str()), 0);
  EXPECT_EQ(db_stgeom_flush_null_shapes(s), 0) << repotest::utf8(s->extended_error.message);
  EXPECT_EQ(repotest::query_list(conn(), shapes), "1:,2:");
  EXPECT_EQ(s->st_state->null_count, 0);
  conn()->host_block.host_registration_cb = nullptr;
}

int S_archiving_registration(void *context, const SE_WCHAR *table, SE_Registration *reg) {
  int rc = S_registration(context, table, reg);
  reg->object_flags = DB_REG_HAS_LAYER | DB_REG_ARCHIVING;
  return rc;
}

// ST_T registered (id 5, row-id column ID) and keeping its history in its
// own rows, for one test; taken apart again at its end.
class ArchivingTable {
 public:
  explicit ArchivingTable(DB_ConnectionRecord *conn) : conn_(conn) {
    if (DB_instance_archives_table_exists(conn) != 0) {
      EXPECT_EQ(DB_instance_archives_table_create(conn, nullptr), 0);
    }
    if (DB_instance_column_registry_table_exists(conn) != 0) {
      EXPECT_EQ(DB_instance_column_registry_table_create(conn, nullptr), 0);
    }
    static const char *const kPackages[] = {"registry_util", "archive_util", nullptr};
    repotest::load_packages(conn, kPackages);
    DB_sp_registry_def_delete(conn, 5);  // left by a failed run
    reg_.registration_id = 5;
    memcpy(reg_.marker, "ReG", 4);
    SES_wstrcpy(reg_.owner, u"QEL");
    SES_wstrcpy(reg_.table_name, u"ST_T");
    SES_wstrcpy(reg_.rowid_column, u"ID");
    reg_.object_flags = DB_REG_HAS_LAYER;
    reg_.permissions = -1;
    EXPECT_EQ(DB_sp_registry_def_insert(conn, &reg_), 0) << repotest::utf8(conn->xerr.message);
  }
  ~ArchivingTable() {
    S_nv_archive_disable(conn_, 5);
    DB_sp_archive_def_delete(conn_, 5);
    DB_sp_registry_def_delete(conn_, 5);
  }
  int enable() { return S_nv_archive_enable(conn_, &reg_, 0); }

 private:
  DB_ConnectionRecord *conn_;
  SE_Registration reg_{};
};

// On a table that keeps its history in its own rows, a row written with a
// NULL shape for an object with closed rows has its own shape set NULL
// and no other: the closed rows keep theirs. A single row and a batch.
TEST_F(StRows, NullShapesOfAnArchivingTableReachTheCurrentRowsOnly) {
  ArchivingTable archiving(conn());
  Feature a, b;
  make_line(&a, cref_, 5, false, false);
  make_line(&b, cref_, 6, false, false);
  conn()->host_block.host_registration_cb = S_registration;
  ASSERT_EQ(write(kAllShapes, {&a, &b}, 2), 0) << repotest::utf8(conn()->xerr.message);
  ASSERT_EQ(archiving.enable(), 0) << repotest::utf8(conn()->xerr.message);
  conn()->host_block.host_registration_cb = S_archiving_registration;
  const std::u16string versions =
      u"SELECT t.id || ':' || t.shape.numpts || CASE WHEN t.roz_to_date > TO_DATE('9000-01-01', "
      u"'YYYY-MM-DD') THEN '' ELSE '(closed)' END FROM st_t t ORDER BY t.id, t.roz_from_date";
  repotest::exec(conn(), u"DELETE FROM st_t_evw");
  EXPECT_EQ(repotest::query_list(conn(), versions), "1:5(closed),2:6(closed)");
  // Object 1 again, as a single row.
  EXPECT_EQ(write(kAllShapes, {nullptr}, 1), 0) << repotest::utf8(conn()->xerr.message);
  EXPECT_EQ(repotest::query_list(conn(), versions), "1:5(closed),1:,2:6(closed)");
  // Objects 1 and 2 again, in one batch.
  repotest::exec(conn(), u"DELETE FROM st_t_evw");
  EXPECT_EQ(write(kAllShapes, {nullptr, nullptr}, 2), 0) << repotest::utf8(conn()->xerr.message);
  EXPECT_EQ(repotest::query_list(conn(), versions), "1:5(closed),1:(closed),1:,2:6(closed),2:");
  conn()->host_block.host_registration_cb = nullptr;
}

// The attribute binds of a write stream find where the registration's
// row-id column stands among the stream's columns: the last column of
// exactly that name; without the host's lookup it stays unknown (-1).
TEST_F(StRows, AttributeBindsFindTheRowIdColumnAmongTheStreamsColumns) {
  struct Case {
    const char *what;
    std::vector<const char16_t *> names;
    bool lookup;
    int32_t expected;
  } const cases[] = {
      {"the row-id column second", {u"SHAPE", u"ID", u"NAME"}, true, 1},
      {"the last of that name", {u"ID", u"SHAPE", u"ID"}, true, 2},
      {"names compare exactly", {u"id", u"SHAPE"}, true, -1},
      {"no registration lookup", {u"SHAPE", u"ID"}, false, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    conn()->host_block.host_registration_cb = c.lookup ? S_registration : nullptr;
    instancetest::LayerStream ls(conn(), 2, 100000, 4096, kStorage);
    prepare_layer(ls, kAllShapes);
    DB_StreamRecord *s = ls.get();
    std::vector<SE_COLUMN_DEFW> defs(c.names.size());
    for (size_t i = 0; i < defs.size(); i++) SES_wstrcpy(defs[i].name, c.names[i]);
    s->column_defs = defs.data();
    s->column_count = int16_t(defs.size());
    s->main_sda.nbind_cols = 15;
    ASSERT_EQ(db_sda_prepare_stmt(&s->main_sda, kOneRowInsert), 0);
    EXPECT_EQ(db_stgeom_init_feature(s), 0) << repotest::utf8(conn()->xerr.message);
    EXPECT_EQ(s->st_state->rowid_column_index, c.expected);
    s->column_defs = nullptr;
    s->column_count = 0;
  }
  conn()->host_block.host_registration_cb = nullptr;
}

// What a stored value holds, as the column's and a query's property
// readers tell it: the entity and ST srid of the value, and z values and
// measures as its points have them. A measured layer stores a measure
// range of 0 for a shape without measures: no measures all the same.
TEST_F(StRows, PropertiesOfAStoredValueComeFromItsPoints) {
  constexpr int32_t kZ = 0x10000, kM = 0x80000;
  struct Case {
    const char *what;
    int32_t layer;
    bool z, m;
    int32_t flags;
  } const cases[] = {
      {"a measured layer, a line without measures", kM, false, false, 0},
      {"a measured layer, a line with measures", kM, false, true, kM},
      {"a layer with z, a line with z", kZ, true, false, kZ},
      {"z and measures", kZ | kM, true, true, kZ | kM},
      {"neither", 0, false, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    repotest::exec(conn(), u"DELETE FROM st_t");
    Feature line;
    make_line(&line, cref_, 4, c.z, c.m);
    ASSERT_EQ(write(kAllShapes | c.layer, {&line}, 1), 0) << repotest::utf8(conn()->xerr.message);
    int32_t entity = 0, srid = 0, flags = -1;
    EXPECT_EQ(
        db_stgeom_get_shape_properties(conn(), u"QEL", u"ST_T", u"SHAPE", &entity, &srid, &flags),
        0)
        << repotest::utf8(conn()->xerr.message);
    EXPECT_EQ(entity, line.entity);
    EXPECT_GT(srid, 0);
    EXPECT_EQ(flags, c.flags) << "the column";
    int32_t q_entity = 0, q_srid = 0, q_flags = -1;
    EXPECT_EQ(db_stgeom_get_query_properties(conn(), u"SELECT id, shape FROM st_t", u"SHAPE",
                                             &q_entity, &q_srid, &q_flags, nullptr),
              0)
        << repotest::utf8(conn()->xerr.message);
    EXPECT_EQ(std::vector<int32_t>({q_entity, q_srid, q_flags}),
              std::vector<int32_t>({entity, srid, c.flags}))
        << "the query";
  }
  repotest::exec(conn(), u"DELETE FROM st_t");
  int32_t entity = 0, srid = 0, flags = -1;
  EXPECT_EQ(
      db_stgeom_get_shape_properties(conn(), u"QEL", u"ST_T", u"SHAPE", &entity, &srid, &flags),
      DB_ORA_NO_DATA)
      << "no value with points";
}

TEST_F(StRows, ShapeColumnPositionFromTheInsertsColumnNames) {
  instancetest::LayerStream ls(conn(), 1, 100000, 4096, kStorage);
  prepare_layer(ls, kAllShapes);
  DB_StreamRecord *s = ls.get();
  struct Case {
    const char *what;
    std::vector<const char16_t *> names;
    int32_t expected;
  } cases[] = {
      {"unqualified: the column alone", {u"ID", u"shape", u"NAME"}, 1},
      {"table and owner equal the layer's", {u"QEL.ST_T.SHAPE", u"ID"}, 0},
      {"another table", {u"ID", u"OTHER.SHAPE"}, -7},
      {"another owner", {u"BOB.ST_T.SHAPE"}, -7},
      {"the last match wins", {u"SHAPE", u"ID", u"ST_T.SHAPE"}, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    s->st_shape_position = -7;
    db_stgeom_set_insert_info(s, c.names.data(), int32_t(c.names.size()));
    EXPECT_EQ(s->st_shape_position, c.expected);
  }
}

}  // namespace

namespace {

TEST_F(StRows, SingleRowStagingAndMigrationRowsCarryTheirValues) {
  constexpr int32_t kZM = 0x10000 | 0x80000;
  // entity:numpts:minx:maxx in thousandths:maxy:minz:maxm:area:srid sign.
  auto row_of = [&](int id) {
    return repotest::query(
        conn(),
        u"SELECT t.shape.entity || ':' || t.shape.numpts || ':' || t.shape.minx || ':' || "
        u"round(t.shape.maxx * 1000) || ':' || t.shape.maxy || ':' || "
        u"NVL(TO_CHAR(t.shape.minz), 'null') || ':' || "
        u"NVL(TO_CHAR(t.shape.maxm), 'null') || ':' || t.shape.area || ':' || "
        u"sign(t.shape.srid) FROM st_t t WHERE id = " +
            std::u16string(1, char16_t(u'0' + id)));
  };
  // Single row: the feature's values in plane units, no points placed.
  {
    instancetest::LayerStream ls(conn(), 2, 100000, 4096, kStorage);
    prepare_layer(ls, 0x4 | kZM);
    DB_StreamRecord *s = ls.get();
    Feature f;
    make_line(&f, cref_, 4, true, true);
    s->feature = &f;
    s->main_sda.nbind_cols = 14;
    ASSERT_EQ(db_sda_prepare_stmt(&s->main_sda, kOneRowInsert), 0);
    ASSERT_EQ(db_stgeom_set_insert_update_bind(s), 0) << dbtest::utf8(conn()->xerr.message);
    EXPECT_EQ(s->st_state->rows_buffered, 0) << "nothing counted as buffered";
    EXPECT_EQ(s->st_state->bytes_used, 0) << "no points placed";
    ASSERT_EQ(db_stgeom_bind_attributes(s), 0);
    ASSERT_EQ(db_stgeom_bind_points_attribute(s), 0);
    ASSERT_EQ(db_sda_execute_stmt(&s->main_sda, 1, DB_EXEC_PLAIN), 0);
    s->feature = nullptr;
    EXPECT_EQ(row_of(1), std::to_string(f.entity) + ":4:0:3003:0.5:0:0.75:0:1");
    // A nil shape is staged as it comes: entity, point count, area and
    // length 0, no points placed.
    Feature nil;
    nil.entity = 0;
    s->feature = &nil;
    ASSERT_EQ(db_stgeom_set_insert_update_bind(s), 0) << dbtest::utf8(conn()->xerr.message);
    const DB_StgeomAttrRecord &b = s->st_state->bind;
    EXPECT_EQ(std::vector<double>({double(b.entity[0]), double(b.numpts[0]), b.area[0], b.len[0]}),
              std::vector<double>({0, 0, 0, 0}));
    EXPECT_EQ(s->st_state->bytes_used, 0);
    s->feature = nullptr;
  }
  // Migration: the object rows take the values the caller staged; a nil
  // row is all zeros, its entity kept.
  {
    instancetest::LayerStream ls(conn(), 2, 100000, 4096, kStorage);
    prepare_layer(ls, 0x4 | 0x1);
    DB_StreamRecord *s = ls.get();
    s->main_sda.nbind_cols = 3;
    ASSERT_EQ(db_sda_prepare_stmt(&s->main_sda,
                                  u"INSERT INTO st_t st_t (id, shape) VALUES (:id, :a1) "
                                  u"RETURNING st_t.shape.points INTO :points_out"),
              0);
    int32_t ids[2] = {2, 3};
    ASSERT_EQ(db_sda_bind_by_name(&s->main_sda, ":id", ids, 4, SQLT_INT, nullptr, nullptr), 0);
    s->insert.st_bind_number = 1;
    ASSERT_EQ(db_stgeom_alloc_insert_feature_array(s, nullptr), 0)
        << dbtest::utf8(conn()->xerr.message);
    DB_StgeomAttrRecord &b = s->st_state->bind;
    Feature line, nil;
    make_line(&line, cref_, 3, false, false);
    nil.entity = 0;
    COMPRESSED_FEATURE *rows[] = {&line, &nil};
    for (int32_t r = 0; r < 2; r++) {
      b.minx[r] = 10, b.miny[r] = 20, b.maxx[r] = 30, b.maxy[r] = 40, b.area[r] = 5;
      b.len[r] = 6;
      s->st_state->rows_buffered = r;
      s->feature = rows[r];
      ASSERT_EQ(db_stgeom_set_migration_bind(s), 0) << r;
    }
    s->st_state->rows_buffered = 0;
    ASSERT_EQ(db_sda_execute_stmt(&s->main_sda, 2, DB_EXEC_PLAIN), 0);
    s->feature = nullptr;
    EXPECT_EQ(row_of(2), std::to_string(line.entity) + ":3:10:30000:40:null:null:5:1");
    EXPECT_EQ(row_of(3), "0:0:0:0:0:0:0:0:1") << "even the ranges the layer lacks";
  }
}

}  // namespace

namespace {

// A filter shape staged as a query stream does it (layer id -1, the srid
// cached): the whole value binds from the private copy of its points, so
// the host may reuse its feature; methods 0 and 1 bind the envelope.
TEST_F(StRows, FilterShapeBindsItsWholeValueOrItsEnvelope) {
  struct Case {
    const char *name;
    int32_t method;
    const char16_t *sql;
  } const cases[] = {
      {"whole value", 2,
       u"INSERT INTO st_t (id, shape) VALUES (1, QEL.ST_GEOMETRY(:st1,:st2,:st3,:st4,:st5,:st6,"
       u":st7,:st8,:st9,:st10,:st11,:st12,:st13,:st14))"},
      {"envelope", 1,
       u"INSERT INTO st_t (id, shape) VALUES (1, QEL.ST_GEOMETRY(0, 0, :minx, :miny, :maxx, "
       u":maxy, NULL, NULL, NULL, NULL, 0, 0, 0, NULL))"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    repotest::exec(conn(), u"DELETE FROM st_t");
    instancetest::LayerStream ls(conn(), 1, 100000, 60000, kStorage);
    prepare_layer(ls, 0x4);
    DB_StreamRecord *s = ls.get();
    ls.layer().layer_id = -1;
    s->filter_shape_set = 1;
    s->filter_shape_kind = 3;
    s->filter_shape_value = c.method;
    ASSERT_EQ(db_stgeom_alloc_bind_buffers(s), 0) << dbtest::utf8(conn()->xerr.message);
    s->st_state->cached_layer_id = -1;
    s->st_state->cached_srid = 4;
    auto f = std::make_unique<Feature>();
    make_line(f.get(), cref_, 40, false, false);
    Bytes sent = f->bytes();
    s->feature = f.get();
    ASSERT_EQ(db_stgeom_set_attr_bind(s), 0) << dbtest::utf8(conn()->xerr.message);
    s->feature = nullptr;
    f.reset();  // the host's feature is gone before the bind
    s->main_sda.nbind_cols = 14;
    ASSERT_EQ(db_sda_prepare_stmt(&s->main_sda, c.sql), 0);
    ASSERT_EQ(db_stgeom_bind_ql_filter_columns(s, &s->main_sda), 0)
        << dbtest::utf8(s->extended_error.message);
    ASSERT_EQ(db_sda_execute_stmt(&s->main_sda, 1, DB_EXEC_PLAIN), 0)
        << dbtest::utf8(conn()->xerr.message);
    EXPECT_EQ(repotest::query(conn(), u"SELECT round(t.shape.maxx * 1000) FROM st_t t"), "39039");
    if (c.method == 2) {
      EXPECT_EQ(
          repotest::query(conn(), u"SELECT t.shape.numpts || ':' || t.shape.srid FROM st_t t"),
          "40:4");
      std::vector<Row> rows = read_attributes(0x4, 1, 60000);
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_TRUE(rows[0].bytes == sent) << "the points as staged";
    }
  }
}

}  // namespace

namespace {

std::u16string S_w(const std::string &s) { return std::u16string(s.begin(), s.end()); }

std::string S_hex(const std::vector<unsigned char> &bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) out += {digits[b >> 4], digits[b & 15]};
  return out;
}

// The library's own WKB of a shape.
std::string S_library_wkb(COMPRESSED_FEATURE *f) {
  int32_t size = 0, got = 0;
  EXPECT_EQ(KvrShapeGetWkbSize(f, &size), 0);
  std::vector<unsigned char> wkb(static_cast<size_t>(size));
  EXPECT_EQ(KvrShapeToWkb(f, size, &got, wkb.data()), 0);
  wkb.resize(size_t(got));
  return S_hex(wkb);
}

// The text of each shape case without z and m, as the server writes it.
const char *S_case_text(const std::string &name) {
  static const std::pair<const char *, const char *> texts[] = {
      {"point", "POINT (0 0)"},
      {"multipoint", "MULTIPOINT ((0 0), (1 1.5), (2 0.25), (3 3))"},
      {"simple line", "LINESTRING (0 0, 1 1.5, 2 0.25, 3 3)"},
      {"crossing line", "LINESTRING (0 0, 2 2, 2 0, 0 2)"},
      {"multiline", "MULTILINESTRING ((0 0, 1 1.5), (2 0.25, 3 3))"},
      {"polygon", "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))"},
      {"polygon with hole", "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 2 4, 4 4, 4 2, 2 2))"},
      {"multipolygon", "MULTIPOLYGON (((0 0, 1 0, 1 1, 0 1, 0 0)), ((5 5, 6 5, 6 6, 5 6, 5 5)))"},
  };
  for (const auto &t : texts)
    if (name == t.first) return t.second;
  return nullptr;
}

const char16_t *const kOps = u"QEL.st_geometry_operators.";

}  // namespace

// The server's shape codec (the family's operators over the library
// st_kvrlib) and the library read each other's shapes: every kind the
// library writes, plain and with z and m, comes out of ST_AsBinary as the
// library's own WKB and out of ST_AsText as its text; the same shapes made
// in SQL from that text and WKB are read by the library with the entity,
// count, envelope and points byte for byte of its own, and carry the
// attributes the library stores.
TEST_F(StRows, ServerCodecAndLibraryReadEachOthersShapes) {
  for (int zm : {0, 3}) {
    bool z = zm & 1, m = zm & 2;
    SCOPED_TRACE("zm=" + std::to_string(zm));
    WrittenCases written;
    ASSERT_NO_FATAL_FAILURE(write_cases(z, m, written));
    const int32_t eflags = written.eflags;
    const std::vector<COMPRESSED_FEATURE *> &features = written.features;
    const std::vector<std::string> &names = written.names;
    const int32_t st_srid = dbtest::query_int(conn(), u"SELECT MAX(t.shape.srid) FROM st_t t");
    const std::u16string srid = S_w(std::to_string(st_srid));
    for (size_t i = 0; i < features.size(); i++) {
      SCOPED_TRACE(names[i]);
      const std::u16string id = S_w(std::to_string(i + 1));
      const std::string wkb = S_library_wkb(features[i]);
      EXPECT_EQ(dbtest::query_int(conn(), u"SELECT count(*) FROM st_t t WHERE id = " + id +
                                              u" AND " + kOps +
                                              u"ST_AsBinary_f(t.shape) = "
                                              u"HEXTORAW('" +
                                              S_w(wkb) + u"')"),
                1)
          << "the library's own WKB " << wkb;
      const std::u16string text =
          dbtest::query_text(conn(), u"SELECT " + std::u16string(kOps) +
                                         u"ST_AsText_f(t.shape) FROM st_t t WHERE id = " + id);
      if (zm == 0) {
        EXPECT_EQ(repotest::utf8(text), S_case_text(names[i]));
      }
      // The same shape made in SQL, from its text (odd rows) and its WKB.
      const std::u16string made =
          i % 2 ? std::u16string(kOps) + u"ST_GeomFromText_f('" + text + u"', " + srid + u")"
                : std::u16string(kOps) + u"ST_GeomFromWkb_f(HEXTORAW('" + S_w(wkb) + u"'), " +
                      srid + u")";
      ASSERT_EQ(repotest::exec(conn(), u"INSERT INTO st_t (id, shape) VALUES (" +
                                           S_w(std::to_string(100 + i + 1)) + u", " + made + u")"),
                0)
          << repotest::utf8(conn()->xerr.message);
      const std::u16string attributes =
          u"SELECT t.shape.entity || ',' || t.shape.numpts || ',' || t.shape.minx || ',' || "
          u"t.shape.miny || ',' || t.shape.maxx || ',' || t.shape.maxy || ',' || t.shape.minz || "
          u"',' || t.shape.maxz || ',' || t.shape.minm || ',' || t.shape.maxm || ',' || "
          u"t.shape.area || ',' || t.shape.len || ',' || t.shape.srid FROM st_t t WHERE id = ";
      EXPECT_EQ(dbtest::query_text(conn(), attributes + S_w(std::to_string(100 + i + 1))),
                dbtest::query_text(conn(), attributes + id));
    }
    repotest::exec(conn(), u"DELETE FROM st_t WHERE id < 100");
    std::vector<Row> objs = read_objects(eflags);
    ASSERT_EQ(objs.size(), features.size());
    for (size_t i = 0; i < features.size(); i++) {
      SCOPED_TRACE(names[i]);
      const COMPRESSED_FEATURE *f = features[i];
      EXPECT_EQ(objs[i].id, 0);
      EXPECT_EQ(objs[i].entity, f->entity);
      EXPECT_EQ(objs[i].numpts, f->numofpts);
      EXPECT_EQ(objs[i].env[0], f->minx);
      EXPECT_EQ(objs[i].env[3], f->maxy);
      EXPECT_TRUE(
          objs[i].bytes ==
          Bytes(f->compressed, f->compressed + SES_get_compressed_buffer_size(f->compressed)))
          << "points byte for byte";
    }
  }
}

// The numbers and parts the operators read from a value's shape, on the
// server; a shape of another kind than a typed constructor takes is
// refused; NULL in, NULL out.
TEST_F(StRows, OperatorsReadingShapesAnswerThroughTheServerCodec) {
  Feature square;
  ASSERT_NO_FATAL_FAILURE(make_square(&square));
  ASSERT_EQ(write(kAllShapes, {&square}, 1), 0) << repotest::utf8(conn()->xerr.message);
  const std::u16string srid =
      S_w(std::to_string(dbtest::query_int(conn(), u"SELECT t.shape.srid FROM st_t t")));
  auto value = [&](const char *text) {
    return std::u16string(kOps) + u"ST_GeomFromText_f('" + S_w(text) + u"', " + srid + u")";
  };
  const struct {
    const char *op, *shape, *want;  // want "-": NULL
  } cases[] = {
      {"ST_x_f", "POINT (1 2)", "1"},
      {"ST_y_f", "POINT (1 2)", "2"},
      {"ST_z_f", "POINT Z (1 2 3)", "3"},
      {"ST_m_f", "POINT M (1 2 4)", "4"},
      {"ST_x_f", "LINESTRING (0 0, 1 1)", "-"},
      {"ST_Dimension_f", "POLYGON ((0 0, 4 0, 4 4, 0 0))", "2"},
      {"ST_IsClosed_f", "LINESTRING (0 0, 1 0, 1 1, 0 0)", "1"},
      {"ST_IsRing_f", "LINESTRING (0 0, 1 0, 1 1)", "0"},
      {"ST_IsSimple_f", "LINESTRING (0 0, 2 2, 2 0, 0 2)", "0"},
      {"ST_NumInteriorRing_f", "POLYGON ((0 0, 4 0, 4 4, 0 0), (1 0.5, 3 0.5, 3 2.5, 1 0.5))", "1"},
      {"ST_NumGeometries_f", "MULTIPOINT ((0 0), (1 1), (2 2))", "3"},
      {"ST_GeometryType_f", "MULTIPOINT ((0 0), (1 1))", "ST_MULTIPOINT"},
      {"ST_GeometryType_f", "LINESTRING (0 0, 1 1)", "ST_LINESTRING"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.shape);
    EXPECT_EQ(repotest::utf8(dbtest::query_text(
                  conn(), u"SELECT NVL(TO_CHAR(" + std::u16string(kOps) + S_w(c.op) + u"(" +
                              value(c.shape) + u")), '-') FROM dual")),
              c.want)
        << repotest::utf8(conn()->xerr.message);
  }
  const struct {
    const char *op, *shape, *arg, *want;
  } shapes[] = {
      {"ST_Centroid_f", "POLYGON ((0 0, 4 0, 4 4, 0 4, 0 0))", nullptr, "POINT (2 2)"},
      {"ST_Boundary_f", "LINESTRING (0 0, 1 0, 5 0)", nullptr, "MULTIPOINT ((0 0), (5 0))"},
      {"ST_StartPoint_f", "LINESTRING (0 0, 1 0, 5 0)", nullptr, "POINT (0 0)"},
      {"ST_EndPoint_f", "LINESTRING (0 0, 1 0, 5 0)", nullptr, "POINT (5 0)"},
      {"ST_PointN_f", "LINESTRING (0 0, 1 0, 5 0)", "2", "POINT (1 0)"},
      {"ST_PointN_f", "LINESTRING (0 0, 1 0, 5 0)", "9", "-"},
      {"ST_GeometryN_f", "MULTIPOINT ((0 0), (1 1))", "2", "POINT (1 1)"},
      {"ST_ExteriorRing_f", "POLYGON ((0 0, 4 0, 4 4, 0 4, 0 0))", nullptr,
       "LINESTRING (0 0, 4 0, 4 4, 0 4, 0 0)"},
      {"ST_Envelope_f", "LINESTRING (0 0, 4 4)", nullptr, "POLYGON ((0 0, 4 0, 4 4, 0 4, 0 0))"},
      {"ST_ConvexHull_f", "MULTIPOINT ((0 0), (4 0), (0 4), (1 1))", nullptr,
       "POLYGON ((0 0, 4 0, 0 4, 0 0))"},
  };
  for (const auto &c : shapes) {
    SCOPED_TRACE(std::string(c.op) + " " + c.shape);
    std::u16string call = std::u16string(kOps) + S_w(c.op) + u"(" + value(c.shape) +
                          (c.arg ? u", " + S_w(c.arg) : std::u16string()) + u")";
    EXPECT_EQ(repotest::utf8(dbtest::query_text(conn(), u"SELECT NVL(" + std::u16string(kOps) +
                                                            u"ST_AsText_f(" + call +
                                                            u"), '-') FROM dual")),
              c.want)
        << repotest::utf8(conn()->xerr.message);
  }
  // A line is not a point; a text that does not read is refused.
  for (const std::u16string &refused :
       {std::u16string(kOps) + u"ST_PointFromWkb_f(" + kOps + u"ST_AsBinary_f(" +
            value("LINESTRING (0 0, 1 1)") + u"), " + srid + u")",
        value("LINESTRING (0 0, 1)")}) {
    std::u16string sql = u"INSERT INTO st_t (id, shape) VALUES (9, " + refused + u")";
    // The statement's Oracle error, 20041, comes back as its status.
    EXPECT_EQ(db_execute_ddlsql(conn(), sql.c_str(), 0, DB_EXEC_PLAIN), 20041);
  }
  EXPECT_EQ(dbtest::query_int(conn(), u"SELECT count(*) FROM st_t WHERE id = 9"), 0);
  EXPECT_EQ(
      repotest::utf8(dbtest::query_text(conn(), u"SELECT NVL(TO_CHAR(" + std::u16string(kOps) +
                                                    u"ST_x_f(NULL)), '-') || NVL(" + kOps +
                                                    u"ST_AsText_f(NULL), '-') FROM dual")),
      "--");
}

// The WKB copy of an SDO_GEOMETRY column into an ST_GEOMETRY column: each
// row's value through SDO_GEOMETRY.get_wkb and the ST constructor from
// WKB, read back by the library as the shapes it builds itself; a NULL
// value stays NULL; a value the constructor refuses fails the copy with
// its message and leaves the column as it was.
TEST_F(StRows, SdoValuesCopyThroughWkbIntoStValues) {
  Feature square;
  ASSERT_NO_FATAL_FAILURE(make_square(&square));
  ASSERT_EQ(write(kAllShapes, {&square}, 1), 0) << repotest::utf8(conn()->xerr.message);
  const int32_t st_srid = dbtest::query_int(conn(), u"SELECT t.shape.srid FROM st_t t");
  repotest::exec(conn(), u"DELETE FROM st_t");
  repotest::exec(conn(), u"ALTER TABLE st_t ADD (geom MDSYS.SDO_GEOMETRY)");
  const char16_t *const rows[] = {
      u"1, MDSYS.SDO_GEOMETRY(2003, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 1003, 1), "
      u"MDSYS.SDO_ORDINATE_ARRAY(0, 0, 10, 0, 10, 10, 0, 10, 0, 0))",
      u"2, MDSYS.SDO_GEOMETRY(2001, NULL, MDSYS.SDO_POINT_TYPE(0, 0, NULL), NULL, NULL)",
      u"3, NULL",
  };
  for (const char16_t *r : rows)
    ASSERT_EQ(
        repotest::exec(conn(), u"INSERT INTO st_t (id, geom) VALUES (" + std::u16string(r) + u")"),
        0)
        << repotest::utf8(conn()->xerr.message);
  // The operator the copy calls, as the installer makes it.
  ASSERT_EQ(db_execute_ddlsql(conn(),
                              u"CREATE OR REPLACE OPERATOR ST_GeomFromWkb BINDING(BLOB,NUMBER) "
                              u"RETURN QEL.ST_GEOMETRY USING "
                              u"QEL.st_geometry_operators.ST_GeomFromWkb_f",
                              1, DB_EXEC_PLAIN),
            0)
      << repotest::utf8(conn()->xerr.message);
  ASSERT_EQ(db_layer_copy_sdogeomwkb_to_stgeom(conn(), u"QEL.ST_T", u"GEOM", u"SHAPE", st_srid), 0)
      << repotest::utf8(conn()->xerr.message) << " / " << repotest::utf8(conn()->xerr.detail);
  EXPECT_EQ(dbtest::query_int(conn(), u"SELECT count(*) FROM st_t t WHERE t.shape IS NULL"), 1);
  EXPECT_EQ(dbtest::query_int(conn(), u"SELECT count(*) FROM st_t t WHERE t.shape.srid = " +
                                          S_w(std::to_string(st_srid))),
            2);
  Feature point;
  ASSERT_EQ(KvrsShapeInit(&point, cref_), 0);
  const auto origin = P({0, 0});
  ASSERT_EQ(KvrShapeGeneratePoint(&point, 1, origin.data(), nullptr, nullptr), 0);
  ASSERT_EQ(SES_feature_compress(&point, kAllShapes), 0);
  std::vector<Row> objs = read_objects(kAllShapes);
  ASSERT_EQ(objs.size(), 3u);
  EXPECT_TRUE(objs[0].bytes == square.bytes()) << "the square as the library builds it";
  EXPECT_TRUE(objs[1].bytes == point.bytes());
  EXPECT_EQ(objs[2].id, -999) << "NULL";

  // A coordinate past the spatial reference's range fails the whole copy:
  // the constructor's raised -20041 is answered as -41, with its text.
  repotest::exec(conn(),
                 u"INSERT INTO st_t (id, geom) VALUES (4, MDSYS.SDO_GEOMETRY(2002, NULL, NULL, "
                 u"MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), MDSYS.SDO_ORDINATE_ARRAY(0, 0, 1e300, 0)))");
  EXPECT_EQ(db_layer_copy_sdogeomwkb_to_stgeom(conn(), u"QEL.ST_T", u"GEOM", u"SHAPE", st_srid),
            -20041 + 20000);
  EXPECT_EQ(repotest::utf8(conn()->xerr.message),
            "Error executing plsql to copy sdo_geom to_wkb to st_geometry from_wkb to B/A table");
  EXPECT_EQ(conn()->xerr.dbms_error, 0);
  EXPECT_EQ(repotest::utf8(conn()->xerr.detail).substr(0, 9), "ORA-20041");
  EXPECT_EQ(dbtest::query_int(conn(), u"SELECT count(*) FROM st_t t WHERE t.shape IS NULL"), 2);
  EXPECT_EQ(db_layer_copy_sdogeomwkb_to_stgeom(conn(), u"QEL.ST_T", nullptr, u"SHAPE", st_srid),
            SE_INVALID_POINTER);
}
