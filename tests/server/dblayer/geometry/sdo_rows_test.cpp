// SDO_GEOMETRY rows against the real server: every entity kind written
// through ":sdo1" and read back through an object define; the read cases
// (SDO_POINT, NULL z, the nil forms, etype-0 elements, NULL ordinates, a
// NULL object, a foreign srid, malformed values) from values the server
// builds itself; polygons beside what the codec's buffer of the same record
// gives; and the written object's form (element form on a measured layer,
// nil shapes by release, NaN as NULL, search windows).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_dbtune.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "db_row_buffers.h"
#include "db_sdo_geometry.h"
#include "db_state_records.h"
#include "edit_entry_util.h"
#include "geometry_fixture.h"
#include "geometry_internal.h"
#include "kvr.h"
#include "kvr_binary.h"
#include "log_capture.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "qel_string.h"
#include "ses_shape_error_map.h"

namespace geomtest {
namespace {

using namespace shapecases;
using repotest::utf8;

constexpr int32_t kSdo = DB_STORAGE_SDO_GEOMETRY;

class SdoRows : public GeometryTest {
 protected:
  void make_sdo_layer(int32_t id, int32_t eflags) {
    std::u16string n = S16(id);
    repotest::exec(conn(), u"CREATE TABLE g" + n + u" (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
    insert_layer_row(id, u"G" + n, eflags);
  }
  // Writes f as row `row_id` of G<id> through ":sdo1"; the status of the
  // buffering (the row is inserted only when it is 0).
  int write(DB_StreamRecord *s, Feature &f, int32_t id, int32_t row_id) {
    s->feature = &f;
    int rc = db_sqltype_allocate_buffers(s);
    if (rc != 0) return rc;
    s->sqltype.bind_row = 0;
    rc = db_sqltype_buffer_feature(s);
    if (rc != 0) return rc;
    DB_SDA_DEF sda;
    db_sda_init(conn(), &sda);
    sda.nbind_cols = 2;
    std::u16string sql = u"INSERT INTO g" + S16(id) + u" (id, shape) VALUES (:id, :sdo1)";
    EXPECT_EQ(db_sda_prepare_stmt(&sda, reinterpret_cast<const SE_WCHAR *>(sql.c_str())), 0);
    EXPECT_EQ(db_sda_bind_by_name(&sda, ":id", &row_id, 4, SQLT_INT, nullptr, nullptr), 0);
    EXPECT_EQ(db_sqltype_bind_columns2(s, &sda), 0);
    EXPECT_EQ(db_sda_execute_nrows(&sda, 1), 0) << utf8(conn()->xerr.message);
    db_sda_free(&sda);
    return 0;
  }
  // Reads row `row_id` of G<id> into s->feature (f); the reader's status.
  int read(DB_StreamRecord *s, Feature &f, int32_t id, int32_t row_id) {
    s->feature = &f;
    EXPECT_EQ(db_sqltype_allocate_define_buffers(s), 0);
    DB_SDA_DEF sda;
    db_sda_init(conn(), &sda);
    sda.ndfn_cols = 1;
    std::u16string sql = u"SELECT shape FROM g" + S16(id) + u" WHERE id = " + S16(row_id);
    EXPECT_EQ(db_sda_prepare_stmt(&sda, reinterpret_cast<const SE_WCHAR *>(sql.c_str())), 0);
    EXPECT_EQ(db_sqltype_define_columns(s, &sda, 1), 0);
    EXPECT_EQ(db_sda_execute_and_fetch(&sda, 1), 0) << utf8(sql);
    int rc = db_sqltype_get_feature(s, 0);
    db_sda_free(&sda);
    return rc;
  }
  // The NUMBERs of a collection, NaN for NULL elements.
  std::vector<double> numbers(OCIColl *coll) {
    sb4 n = 0;
    EXPECT_EQ(db_oci_get_collection_size(conn(), coll, &n), 0);
    std::vector<double> out;
    for (sb4 i = 0; i < n; i++) {
      boolean exists = FALSE;
      void *e = nullptr;
      int32_t is_null = 0;
      EXPECT_EQ(db_oci_get_element(conn(), coll, i, &exists, &e, &is_null), 0);
      double d = std::nan("");
      if (!is_null) {
        EXPECT_EQ(db_oci_NUMBER_to_double(conn(), (const OCINumber *)e, &d), 0);
      }
      out.push_back(d);
    }
    return out;
  }
  DB_SdoGeometry *object(DB_StreamRecord *s) { return (DB_SdoGeometry *)s->sdo_arrays[0][0]; }
  DB_SdoGeometryInd *indicator(DB_StreamRecord *s) {
    return (DB_SdoGeometryInd *)s->sdo_arrays[4][0];
  }
  double gtype_of(DB_StreamRecord *s) {
    double g = 0;
    EXPECT_EQ(db_oci_NUMBER_to_double(conn(), &object(s)->sdo_gtype, &g), 0);
    return g;
  }
};

TEST_F(SdoRows, EveryKindRoundTrips) {
  int32_t id = 1;
  for (int zm = 0; zm < 4; zm++, id++) {
    int32_t eflags = kSdo | 0x1e | 0x40000 | ((zm & 1) ? 0x10000 : 0) | ((zm & 2) ? 0x80000 : 0);
    make_sdo_layer(id, eflags);
    DB_StreamRecord *s = open_stream(id);
    SE_LayerRecord *l = layer(id);
    int32_t row = 0;
    for (const ShapeCase &c : shape_cases()) {
      SCOPED_TRACE(std::string(c.name) + " zm=" + std::to_string(zm));
      Feature f;
      build(f, c, l, zm & 1, zm & 2);
      ASSERT_EQ(write(s, f, id, ++row), 0) << utf8(s->extended_error.message);
      Feature back;
      ASSERT_EQ(read(s, back, id, row), 0) << utf8(s->extended_error.message);
      EXPECT_EQ(back.entity, f.entity);
      EXPECT_EQ(back.numofpts, f.numofpts);
      EXPECT_EQ(back.minx, f.minx);
      EXPECT_EQ(back.miny, f.miny);
      EXPECT_EQ(back.maxx, f.maxx);
      EXPECT_EQ(back.maxy, f.maxy);
      if (zm & 1) {
        EXPECT_EQ(back.maxz, f.maxz);
      }
      EXPECT_EQ(back.bytes(), f.bytes()) << "same points in the same order";
    }
  }
}

// A host that reads its shapes uncompressed gets every shape as the
// feature's shape record alone: the same entity, points and envelope, the
// points buffer left as it was (here: the first row's, read before), and
// compressing the record itself gives the bytes a compressing read gives.
TEST_F(SdoRows, AnUncompressedReadHandsOutTheShapeRecordAlone) {
  const int32_t eflags = kSdo | 0x1e | 0x40000 | 0x10000;
  make_sdo_layer(96, eflags);
  DB_StreamRecord *s = open_stream(96);
  SE_LayerRecord *l = layer(96);
  std::vector<std::unique_ptr<Feature>> written;
  for (const ShapeCase &c : shape_cases()) {
    written.push_back(std::make_unique<Feature>());
    build(*written.back(), c, l, true, false);
    ASSERT_EQ(write(s, *written.back(), 96, int32_t(written.size())), 0)
        << utf8(s->extended_error.message);
  }
  for (size_t k = 1; k < written.size(); k++) {
    SCOPED_TRACE(shape_cases()[k].name);
    const Feature &f = *written[k];
    if (f.bytes() == written[0]->bytes()) continue;
    Feature back;
    ASSERT_EQ(read(s, back, 96, 1), 0) << utf8(s->extended_error.message);
    s->uncompressed_features = 1;
    ASSERT_EQ(read(s, back, 96, int32_t(k + 1)), 0) << utf8(s->extended_error.message);
    s->uncompressed_features = 0;
    EXPECT_EQ(back.entity, f.entity);
    EXPECT_EQ(back.numofpts, f.numofpts);
    EXPECT_EQ(back.minx, f.minx);
    EXPECT_EQ(back.maxy, f.maxy);
    EXPECT_EQ(back.maxz, f.maxz);
    EXPECT_EQ(back.bytes(), written[0]->bytes()) << "the points buffer is not written";
    ASSERT_EQ(SES_feature_compress(&back, eflags), 0);
    EXPECT_EQ(back.bytes(), f.bytes());
  }
}

// A row that keeps an annotation/CAD value is read up to the feature's
// shape record and not compressed: its caller finishes the feature from
// that value. A row whose value is NULL is compressed as always.
TEST_F(SdoRows, ARowKeepingACadValueIsLeftForItsValueToFinish) {
  const int32_t eflags = kSdo | SES_EFLAG_CAD | 0x1e;
  make_sdo_layer(97, eflags);
  DB_StreamRecord *s = open_stream(97);
  SE_LayerRecord *l = layer(97);
  Feature first, second;
  build(first, shape_cases()[1], l, false, false);
  build(second, shape_cases()[3], l, false, false);
  ASSERT_NE(first.bytes(), second.bytes());
  ASSERT_EQ(write(s, first, 97, 1), 0) << utf8(s->extended_error.message);
  ASSERT_EQ(write(s, second, 97, 2), 0) << utf8(s->extended_error.message);
  Feature back;
  ASSERT_EQ(read(s, back, 97, 1), 0) << utf8(s->extended_error.message);
  int16_t cad_ind[1] = {0};
  int16_t *inds[1] = {cad_ind};
  s->position_indicators = inds;
  s->position_array_count = 1;
  s->anno_cad_shape_position = 0;
  ASSERT_EQ(read(s, back, 97, 2), 0) << utf8(s->extended_error.message);
  EXPECT_EQ(back.entity, second.entity);
  EXPECT_EQ(back.numofpts, second.numofpts);
  EXPECT_EQ(back.maxy, second.maxy);
  EXPECT_EQ(back.bytes(), first.bytes()) << "the points buffer is not written";
  cad_ind[0] = -1;
  ASSERT_EQ(read(s, back, 97, 2), 0) << utf8(s->extended_error.message);
  EXPECT_EQ(back.bytes(), second.bytes()) << "no CAD value: compressed";
  s->position_indicators = nullptr;
  s->position_array_count = 0;
  s->anno_cad_shape_position = -1;
}

TEST_F(SdoRows, ReadCases) {
  struct Case {
    const char *name;
    int32_t eflags;
    const char16_t *value;
    int status;
    int entity;
    double x, y, z;  // of the first point; z NaN: none expected
  } const cases[] = {
      {"point in SDO_POINT", 0x2,
       u"MDSYS.SDO_GEOMETRY(2001, NULL, "
       u"MDSYS.SDO_POINT_TYPE(1.5, 2, NULL), NULL, NULL)",
       0, 1, 1.5, 2, kNaN},
      {"NULL z of SDO_POINT on a z layer", 0x2 | 0x10000,
       u"MDSYS.SDO_GEOMETRY(3001, NULL, MDSYS.SDO_POINT_TYPE(1, 2, NULL), NULL, NULL)", 0, 1, 1, 2,
       0},
      {"NULL y of SDO_POINT", 0x2,
       u"MDSYS.SDO_GEOMETRY(2001, NULL, MDSYS.SDO_POINT_TYPE(1, NULL, NULL), NULL, NULL)", -27, 0,
       0, 0, kNaN},
      {"NULL x of SDO_POINT", 0x2,
       u"MDSYS.SDO_GEOMETRY(2001, NULL, MDSYS.SDO_POINT_TYPE(NULL, 2, NULL), NULL, NULL)", -27, 0,
       0, 0, kNaN},
      {"no point and no elements", 0x4, u"MDSYS.SDO_GEOMETRY(2002, NULL, NULL, NULL, NULL)", 0, 0,
       0, 0, kNaN},
      {"the etype-0 nil marker", 0x2,
       u"MDSYS.SDO_GEOMETRY(2001, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 0, 998, 1, 1, 1), "
       u"MDSYS.SDO_ORDINATE_ARRAY(1, 1))",
       0, 0, 0, 0, kNaN},
      {"an etype-0 element dropped", 0x4,
       u"MDSYS.SDO_GEOMETRY(2002, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 0, 57, 5, 2, 1), "
       u"MDSYS.SDO_ORDINATE_ARRAY(9, 9, 8, 8, 0, 0, 5, 5))",
       0, 4, 0, 0, kNaN},
      {"ordinates before the first element", 0x4,
       u"MDSYS.SDO_GEOMETRY(2002, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(3, 2, 1), "
       u"MDSYS.SDO_ORDINATE_ARRAY(7, 7, 0.5, 0, 1, 1))",
       SE_INVALID_SHAPE, 0, 0, 0, kNaN},
      {"an etype-0 element after a line dropped", 0x4,
       u"MDSYS.SDO_GEOMETRY(2002, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1, 5, 0, 57), "
       u"MDSYS.SDO_ORDINATE_ARRAY(2, 3, 1, 1, 9, 9))",
       0, 4, 2, 3, kNaN},
      {"NULL y in a second element", 0x4,
       u"MDSYS.SDO_GEOMETRY(2006, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1, 5, 2, 1), "
       u"MDSYS.SDO_ORDINATE_ARRAY(0, 0, 1, 1, 2, NULL, 3, 3))",
       -27, 0, 0, 0, kNaN},
      {"NULL x", 0x4,
       u"MDSYS.SDO_GEOMETRY(2002, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), "
       u"MDSYS.SDO_ORDINATE_ARRAY(NULL, 0, 1, 1))",
       -27, 0, 0, 0, kNaN},
      {"NULL z reads as NaN", 0x4 | 0x10000,
       u"MDSYS.SDO_GEOMETRY(3002, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), "
       u"MDSYS.SDO_ORDINATE_ARRAY(0, 0, NULL, 1, 1, 4))",
       0, 4, 0, 0, std::nan("1")},
      {"NULL m reads as NaN", 0x4 | 0x80000,
       u"MDSYS.SDO_GEOMETRY(3302, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), "
       u"MDSYS.SDO_ORDINATE_ARRAY(0, 0, NULL, 1, 1, 4))",
       0, 4, 0, 0, kNaN},
      {"gtype below 2000", 0x4,
       u"MDSYS.SDO_GEOMETRY(2, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), "
       u"MDSYS.SDO_ORDINATE_ARRAY(0, 0, 1, 1))",
       -199, 0, 0, 0, kNaN},
      {"odd ordinate count", 0x4,
       u"MDSYS.SDO_GEOMETRY(2002, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), "
       u"MDSYS.SDO_ORDINATE_ARRAY(0, 0, 1))",
       SE_INVALID_SHAPE, 0, 0, 0, kNaN},
      {"element offset past the ordinates", 0x4,
       u"MDSYS.SDO_GEOMETRY(2002, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(9, 2, 1), "
       u"MDSYS.SDO_ORDINATE_ARRAY(0, 0, 1, 1))",
       SE_INVALID_SHAPE, 0, 0, 0, kNaN},
      // Numbers past 32 bits are no element info and no gtype.
      {"an interpretation past 32 bits", 0x4,
       u"MDSYS.SDO_GEOMETRY(2002, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 4294967297), "
       u"MDSYS.SDO_ORDINATE_ARRAY(0, 0, 1, 1))",
       SE_INVALID_SHAPE, 0, 0, 0, kNaN},
      {"a gtype past 32 bits", 0x4,
       u"MDSYS.SDO_GEOMETRY(1e12, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), "
       u"MDSYS.SDO_ORDINATE_ARRAY(0, 0, 1, 1))",
       -199, 0, 0, 0, kNaN},
  };
  int32_t id = 10;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    make_sdo_layer(id, kSdo | 0x1 | c.eflags);
    repotest::exec(conn(),
                   u"INSERT INTO g" + S16(id) + u" (id, shape) VALUES (1, " + c.value + u")");
    DB_StreamRecord *s = open_stream(id);
    s->sqltype.release_index = 12;  // elements one at a time before 10.1
    Feature early;
    EXPECT_EQ(read(s, early, id, 1), c.status) << "release index 12";
    s->sqltype.release_index = 16;  // in one bulk read from 10.1 on
    Feature back;
    ASSERT_EQ(read(s, back, id, 1), c.status) << utf8(s->extended_error.message);
    if (c.status != 0) {
      id++;
      continue;
    }
    EXPECT_EQ(early.bytes(), back.bytes()) << "both read forms agree";
    EXPECT_EQ(back.entity, c.entity);
    if (c.entity != 0) {
      KvrShapePoint p[4];
      double z[4] = {-1, -1, -1, -1}, m[4] = {-1, -1, -1, -1};
      back.coordref = layer(id)->coordref;  // borrowed, for the coordinates
      ASSERT_EQ(KvrShapeGetAllPoints(&back, p, (c.eflags & 0x10000) ? z : nullptr,
                                     (c.eflags & 0x80000) ? m : nullptr, nullptr),
                0);
      if (c.eflags & 0x80000) {
        EXPECT_TRUE(std::isnan(m[0])) << "a NULL measure";
        EXPECT_EQ(m[1], 4);
      }
      EXPECT_DOUBLE_EQ(p[0].x, c.x);
      EXPECT_DOUBLE_EQ(p[0].y, c.y);
      if (std::isnan(c.z) && (c.eflags & 0x10000)) {
        EXPECT_TRUE(std::isnan(z[0]));
      }
      if (!std::isnan(c.z)) {
        EXPECT_DOUBLE_EQ(z[0], c.z);
      }
    }
    id++;
  }
}

TEST_F(SdoRows, NullObjectIsNotAnError) {
  make_sdo_layer(30, kSdo | 0x2);
  repotest::exec(conn(), u"INSERT INTO g30 (id, shape) VALUES (1, NULL)");
  DB_StreamRecord *s = open_stream(30);
  Feature back;
  EXPECT_EQ(read(s, back, 30, 1), 0);
  EXPECT_EQ(s->sqltype.null_geometry, 1);
}

TEST_F(SdoRows, ForeignSridOfAMadeUpLayer) {
  make_sdo_layer(31, kSdo | 0x2);
  repotest::exec(conn(),
                 u"INSERT INTO g31 (id, shape) VALUES (1, MDSYS.SDO_GEOMETRY(2001, 8307, "
                 u"MDSYS.SDO_POINT_TYPE(1, 2, NULL), NULL, NULL))");
  DB_StreamRecord *s = open_stream(31);
  SE_LayerRecord made_up = *layer(31);
  made_up.layer_id = -1;
  KvrCoordRef cr = nullptr;
  ASSERT_EQ(KvrCoordRefCreate(&cr), 0);
  ASSERT_EQ(KvrCoordRefDuplicate(made_up.coordref, cr), 0);
  cr->srid = 4326;
  made_up.coordref = cr;
  s->layer = &made_up;
  Feature back;
  EXPECT_EQ(read(s, back, 31, 1), -138);
  cr->srid = 8307;
  EXPECT_EQ(read(s, back, 31, 1), 0);
  EXPECT_EQ(back.entity, 1);
  db_sqltype_free(s);
  s->layer = layer(31);
  KvrCoordRefFree(cr);
}

TEST_F(SdoRows, PointOfAMeasuredLayerUsesElements) {
  make_sdo_layer(40, kSdo | 0x2 | 0x80000);
  DB_StreamRecord *s = open_stream(40);
  Feature f;
  build(f, shape_cases()[1], layer(40), false, true);
  ASSERT_EQ(write(s, f, 40, 1), 0);
  EXPECT_EQ(gtype_of(s), 3301);
  EXPECT_EQ(indicator(s)->sdo_point._atomic, -1);
  EXPECT_EQ(numbers(object(s)->sdo_elem_info), (std::vector<double>{1, 1, 1}));
  EXPECT_EQ(numbers(object(s)->sdo_ordinates), (std::vector<double>{0, 0, 5}));

  s->sqltype.point_only = 1;  // a points-only layer without measures keeps SDO_POINT
  make_sdo_layer(41, kSdo | 0x2);
  DB_StreamRecord *p = open_stream(41);
  p->sqltype.point_only = 1;
  Feature g;
  build(g, shape_cases()[1], layer(41), false, false);
  ASSERT_EQ(write(p, g, 41, 1), 0);
  EXPECT_EQ(indicator(p)->sdo_point._atomic, 0);
  EXPECT_EQ(indicator(p)->sdo_elem_info, -1);
}

TEST_F(SdoRows, NilShapesByRelease) {
  struct Case {
    const char *name;
    int32_t release;
    double gtype;
    bool marker;
  } const cases[] = {{"release 10.2 writes the nil marker", 14, 2001, true},
                     {"release 10.1 writes a gtype without parts", 13, 2000, false}};
  int32_t id = 50;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    make_sdo_layer(id, kSdo | 0x1 | 0x4);
    DB_StreamRecord *s = open_stream(id);
    s->sqltype.release_index = c.release;
    Feature f;
    build(f, shape_cases()[0], layer(id), false, false);
    ASSERT_EQ(write(s, f, id, 1), 0);
    EXPECT_EQ(gtype_of(s), c.gtype);
    if (c.marker) {
      EXPECT_EQ(numbers(object(s)->sdo_elem_info), (std::vector<double>{1, 0, 998, 1, 1, 1}));
    } else {
      EXPECT_EQ(indicator(s)->sdo_elem_info, -1);
      EXPECT_EQ(indicator(s)->sdo_ordinates, -1);
      EXPECT_EQ(indicator(s)->sdo_srid, -1);
    }
    Feature back;
    ASSERT_EQ(read(s, back, id, 1), 0);
    EXPECT_EQ(back.entity, 0);
    id++;
  }
}

TEST_F(SdoRows, NaNElevationIsANullOrdinate) {
  make_sdo_layer(60, kSdo | 0x4 | 0x10000);
  DB_StreamRecord *s = open_stream(60);
  Feature f;
  ASSERT_EQ(KvrsShapeInit(&f, layer(60)->coordref), 0);
  const auto pts = P({0, 0, 1, 1});
  const double z[2] = {kNaN, 4};
  ASSERT_EQ(KvrShapeGenerateSimpleLine(&f, 2, 1, nullptr, pts.data(), z, nullptr), 0);
  ASSERT_EQ(SES_feature_compress(&f, layer(60)->eflags), 0);
  ASSERT_EQ(write(s, f, 60, 1), 0);
  std::vector<double> o = numbers(object(s)->sdo_ordinates);
  ASSERT_EQ(o.size(), 6u);
  EXPECT_TRUE(std::isnan(o[2])) << "stored as NULL";
  EXPECT_EQ(o[5], 4);
  EXPECT_EQ(count_of(u"FROM g60"), 1);
}

TEST_F(SdoRows, SearchWindows) {
  make_sdo_layer(70, kSdo | 0x1e);
  DB_StreamRecord *s = open_stream(70);
  ASSERT_EQ(db_sqltype_allocate_buffers(s), 0);
  auto *node = static_cast<DB_SpatialBuffer *>(s->spatial_buffer_node);
  s->sqltype.query_window = 1;
  s->sqltype.bind_row = 0;

  Feature tri;
  ASSERT_EQ(KvrsShapeInit(&tri, layer(70)->coordref), 0);
  const auto ring = P({0, 0, 4, 0, 2, 3, 0, 0});
  ASSERT_EQ(KvrShapeGeneratePolygon(&tri, 4, 1, nullptr, ring.data(), nullptr, nullptr), 0);
  s->feature = &tri;
  ASSERT_EQ(db_sqltype_buffer_feature(s), 0);
  EXPECT_EQ(s->sqltype.window_gtype[0], 2003);
  std::vector<double> o = numbers((OCIColl *)node->ordinates[0]);
  ASSERT_EQ(o.size(), 10u) << "the triangle's envelope rectangle";
  EXPECT_EQ(*std::min_element(o.begin(), o.end()), 0);
  EXPECT_EQ(o[0] == 4 || o[2] == 4 || o[4] == 4, true);
  EXPECT_EQ(*std::max_element(o.begin(), o.end()), 4);
  EXPECT_EQ(s->sqltype.window_srid_ind[0], -1) << "no metadata srid";

  SE_LayerRecord geodetic = *layer(70);
  geodetic.layer_mask |= 0x2;
  s->layer = &geodetic;
  s->sdo_metadata.dims[0].tolerance = 1106;
  s->sdo_metadata.dims[1].tolerance = 1113;
  Feature pt;
  build(pt, shape_cases()[1], &geodetic, false, false);
  s->feature = &pt;
  ASSERT_EQ(db_sqltype_buffer_feature(s), 0);
  EXPECT_EQ(s->sqltype.window_gtype[0], 2003);
  EXPECT_EQ(numbers((OCIColl *)node->elem_infos[0]), (std::vector<double>{1, 2003, 3}));
  o = numbers((OCIColl *)node->ordinates[0]);
  ASSERT_EQ(o.size(), 4u);
  EXPECT_NEAR(o[0], -0.01, 1e-9);
  EXPECT_NEAR(o[3], 0.01, 1e-9);
  s->layer = layer(70);
}

TEST_F(SdoRows, HostileFeaturesWriteNothing) {
  make_sdo_layer(80, kSdo | 0x1e);
  DB_StreamRecord *s = open_stream(80);
  for (const HostileCase &c : hostile_buffer_cases()) {
    SCOPED_TRACE(c.name);
    Feature f;
    build(f, shape_cases()[6], layer(80), false, false);
    c.spoil(f);
    EXPECT_EQ(write(s, f, 80, 1), SE_INVALID_SHAPE);
  }
  EXPECT_EQ(count_of(u"FROM g80"), 0);
}

}  // namespace
}  // namespace geomtest

namespace geomtest {
namespace {

// An array insert binds on the stream's own statement, or in statement
// source 1 on the adds-table insert of the cached versioned-edit entry.
TEST_F(SdoRows, ArrayInsertThroughTheCachedAddsStatement) {
  make_sdo_layer(97, kSdo | 0x1e);
  DB_StreamRecord *s = open_stream(97);
  DB_SDA_DEF *entry_sda = edittest::hand_edit_entry(
      conn(), s, 97, [s] { return db_sqltype_alloc_insert_feature_array(s); });
  ASSERT_NE(entry_sda, nullptr);
  DB_SDA_DEF &adds = *entry_sda;
  adds.nbind_cols = 2;
  int32_t row_id = 7;
  ASSERT_EQ(db_sda_prepare_stmt(&adds, u"INSERT INTO g97 (id, shape) VALUES (:id, :sdo1)"), 0);
  ASSERT_EQ(db_sda_bind_by_name(&adds, ":id", &row_id, 4, SQLT_INT, nullptr, nullptr), 0);
  ASSERT_EQ(db_sqltype_alloc_insert_feature_array(s), 0);
  Feature f;
  build(f, shape_cases()[1], layer(97), false, false);
  s->feature = &f;
  ASSERT_EQ(db_sqltype_buffer_feature(s), 0);
  ASSERT_EQ(db_sda_execute_nrows(&adds, 1), 0) << utf8(conn()->xerr.message);
  s->feature_stmt_mode = 0;
  s->edit_cache_entry = nullptr;
  Feature back;
  ASSERT_EQ(read(s, back, 97, 7), 0);
  EXPECT_EQ(back.entity, f.entity);
  EXPECT_EQ(back.bytes(), f.bytes());
}

TEST_F(SdoRows, IndexRules) {
  DB_SDO_LAYER_CONFIG sdo{};
  sdo.max_level = 30;
  sdo.commit_interval = 100;
  EXPECT_EQ(utf8(db_sqltype_index_parameters(&sdo)),
            "PARAMETERS('SDO_MAXLEVEL = 30,SDO_COMMIT_INTERVAL = 100')");
  sdo.max_level = sdo.commit_interval = -1;
  EXPECT_EQ(db_sqltype_index_parameters(&sdo), u"");

  make_sdo_layer(90, kSdo | 0x1e);
  SE_LayerRecord l = *layer(90);
  sdo.max_level = 30;
  sdo.commit_interval = 100;

  // The clause follows the CREATE INDEX text only for the kinds an SDO
  // index takes: none given (0) and built by the type (-2); no index (-1)
  // adds nothing; a grid index or a size that names no kind is refused.
  const struct {
    double gsize1;
    int status;
    const char *sql;
  } kinds[] = {
      {0, 0, "CREATE X PARAMETERS('SDO_MAXLEVEL = 30,SDO_COMMIT_INTERVAL = 100')"},
      {-2, 0, "CREATE X PARAMETERS('SDO_MAXLEVEL = 30,SDO_COMMIT_INTERVAL = 100')"},
      {-1, 0, "CREATE X"},
      {100, SE_INVALID_INDEX_PARAMS, "CREATE X"},
      {-5, SE_INVALID_INDEX_PARAMS, "CREATE X"},
  };
  for (const auto &k : kinds) {
    SE_LayerRecord v = l;
    v.gsize1 = k.gsize1;
    std::u16string sql = u"CREATE X";
    EXPECT_EQ(db_sqltype_gen_index_parameters(conn(), &sql, &v, &sdo), k.status) << k.gsize1;
    EXPECT_EQ(utf8(sql), k.sql) << k.gsize1;
  }
  struct Case {
    const char *name;
    double gsize1;
    int32_t extra_flags;
    int status;
  } const cases[] = {
      {"a first grid size of -1 drops instead", -1, 0, 0},
      {"flag 0x20 leaves the column alone", 1, 0x20, 0},
  };
  int32_t dims = 7;
  // The dimensions statement refused at its first prepare (a lost
  // session): the slot keeps nothing of it, and the next call prepares it
  // afresh.
  const int32_t held = conn()->held_cursors;
  QELOCIPrepareFault("all_sdo_index_metadata", DB_ORA_NOT_CONNECTED);
  EXPECT_EQ(db_sqltype_get_sidx_dims(conn(), owner().c_str(), u"G90", u"SHAPE", &dims),
            SE_DB_IO_ERROR);
  QELOCIPrepareFault(nullptr, 0);
  const DB_ConnectionCursor &slot = conn()->sdo_index_dims_slot;
  EXPECT_EQ(slot.prepared, 0);
  EXPECT_EQ(slot.sda.stmthp, nullptr) << "the refused statement is released";
  EXPECT_EQ(slot.sda.sql_text, nullptr);
  EXPECT_EQ(conn()->held_cursors, held);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SE_LayerRecord v = l;
    v.gsize1 = c.gsize1;
    v.eflags |= c.extra_flags;
    EXPECT_EQ(db_sqltype_create_index(conn(), &v, &sdo), c.status);
    EXPECT_EQ(db_sqltype_get_sidx_dims(conn(), owner().c_str(), u"G90", u"SHAPE", &dims),
              SE_INDEX_NOEXIST)
        << "no index was built";
    EXPECT_EQ(dims, -1);
  }

  // Built, counted in its dimensions; a second creation (ORA-29879) is no
  // failure; rebuilt; a first grid size of -1 drops it again.
  ASSERT_EQ(db_sqltype_create_index(conn(), &l, &sdo), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(db_sqltype_create_index(conn(), &l, &sdo), 0);
  EXPECT_EQ(db_sqltype_get_sidx_dims(conn(), owner().c_str(), u"G90", u"SHAPE", &dims), 0);
  EXPECT_EQ(dims, 2);
  EXPECT_EQ(dbtest::query_int(conn(),
                              u"SELECT count(*) FROM user_indexes WHERE index_name = "
                              u"'A90_IX1' AND ityp_owner = 'MDSYS' AND ityp_name = "
                              u"'SPATIAL_INDEX'"),
            1);
  EXPECT_EQ(db_sqltype_alter_index_rebuild(conn(), &l), 0);
  SE_LayerRecord dropped = l;
  dropped.gsize1 = -1;
  EXPECT_EQ(db_sqltype_create_index(conn(), &dropped, &sdo), 0);
  EXPECT_EQ(db_sqltype_get_sidx_dims(conn(), owner().c_str(), u"G90", u"SHAPE", &dims),
            SE_INDEX_NOEXIST);
  EXPECT_EQ(db_sqltype_drop_index(conn(), &l), DB_ORA_NO_INDEX) << "no index left to drop";

  // A name in use: the Oracle error recorded with the index type.
  db_execute_ddlsql(conn(), u"CREATE TABLE a90_ix1 (k INTEGER)", 0, DB_EXEC_PLAIN);
  EXPECT_EQ(db_sqltype_create_index(conn(), &l, &sdo), SE_DB_IO_ERROR);
  EXPECT_EQ(conn()->xerr.dbms_error, DB_ORA_NAME_IN_USE);
  EXPECT_NE(utf8(conn()->xerr.message).find("MDSYS.SPATIAL_INDEX"), std::string::npos);
  db_execute_ddlsql(conn(), u"DROP TABLE a90_ix1", 0, DB_EXEC_PLAIN);

  // An unregistered table's column: built, then 29879 under another name.
  EXPECT_EQ(db_sdo_create_index_by_schema(conn(), owner().c_str(), u"G90", u"SHAPE", u"G90_SX"), 0);
  EXPECT_EQ(db_sdo_create_index_by_schema(conn(), owner().c_str(), u"G90", u"SHAPE", u"G90_SY"),
            29879);
  EXPECT_EQ(db_sqltype_get_sidx_dims(conn(), owner().c_str(), u"G90", u"SHAPE", &dims), 0)
      << "the cached statement again";

  make_layer(91, DB_STORAGE_SDO_GEOMETRY | 0x1e);  // its SHAPE column is an INTEGER
  EXPECT_EQ(db_sqltype_create_index(conn(), layer(91), &sdo), SE_INVALID_STORAGE_TYPE);
  EXPECT_EQ(db_sqltype_create_index_by_param(conn(), u"T91", u"T91_IX", u"SHAPE", nullptr, u""),
            -114);
  EXPECT_EQ(db_sqltype_create_index_by_param(conn(), u"G90", u"G90_IX", u"SHAPE", nullptr, u""),
            SE_TABLE_NOEXIST)
      << "the keyword's settings are read first, and this schema has no DBTUNE";
  EXPECT_EQ(db_sqltype_create_index_by_param(conn(), u"G90", u"G90_IX", u"SHAPE",
                                             u"PARAMETERS('sdo_indx_dims=2'); DROP TABLE G90", u""),
            SE_INVALID_PARAM_VALUE)
      << "a parameter clause that is not one piece of SQL is refused before anything";

  EXPECT_EQ(db_sdo_create_index_by_schema(conn(), owner().c_str(), u"g90", u"SHAPE\") --", u"IX"),
            SE_INVALID_PARAM_VALUE)
      << "a name that cannot be quoted is refused before any DDL";
  // So is a layer record whose names cannot be quoted.
  SE_LayerRecord hostile = l;
  SES_wstrcpy(hostile.table_name, u"G90\" --");
  EXPECT_EQ(DB_sqltype_create_index(conn(), &hostile), SE_INVALID_PARAM_VALUE);
}

// The dimensions of a column's spatial index are those of the owner, table
// and column as stored: the column "Shape" of the table "Gsq" is not
// SHAPE, nor is "Gsq" the table GSQ, whose index the names upper-cased
// would find (nor does "gsq" name GSQ).
TEST_F(SdoRows, IndexDimensionsOfTheColumnAsStored) {
  repotest::exec(conn(),
                 u"CREATE TABLE \"Gsq\" (id INTEGER, \"Shape\" MDSYS.SDO_GEOMETRY, "
                 u"shape MDSYS.SDO_GEOMETRY)");
  repotest::exec(conn(), u"CREATE TABLE gsq (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
  ASSERT_EQ(db_sdo_create_index_by_schema(conn(), owner().c_str(), u"Gsq", u"Shape", u"Gsq_sx"), 0)
      << utf8(conn()->xerr.message);
  ASSERT_EQ(db_sdo_create_index_by_schema(conn(), owner().c_str(), u"GSQ", u"SHAPE", u"GSQ_SX"), 0)
      << utf8(conn()->xerr.message);
  const struct {
    const char16_t *table, *column;
    int status;
  } cases[] = {{u"GSQ", u"SHAPE", 0},
               {u"Gsq", u"Shape", 0},
               {u"Gsq", u"SHAPE", SE_INDEX_NOEXIST},
               {u"GSQ", u"Shape", SE_INDEX_NOEXIST},
               {u"gsq", u"shape", SE_INDEX_NOEXIST}};
  for (const auto &c : cases) {
    SCOPED_TRACE(utf8(c.table) + "." + utf8(c.column));
    int32_t dims = 7;
    EXPECT_EQ(db_sqltype_get_sidx_dims(conn(), owner().c_str(), c.table, c.column, &dims),
              c.status);
    EXPECT_EQ(dims, c.status == 0 ? 2 : -1);
  }
}

TEST_F(SdoRows, RowIndicators) {
  make_sdo_layer(95, kSdo | 0x1e);
  DB_StreamRecord *s = open_stream(95);
  ASSERT_EQ(db_sqltype_allocate_buffers(s), 0);
  struct Case {
    const char *name;
    int32_t release, srid, point_only;
    int16_t value;
    OCIInd gtype, srid_ind, point, elems;
  } const cases[] = {
      {"NULL before release index 10", 9, 0, 0, -1, 0, -1, -1, -1},
      {"NULL from release index 10", 13, 0, 0, -1, -1, -1, -1, -1},
      {"present without srid", 13, 0, 0, 0, 0, -1, -1, 0},
      {"present point with srid", 13, 8307, 1, 0, 0, 0, 0, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    s->sqltype.release_index = c.release;
    s->sqltype.window_srid[0] = c.srid;
    s->sqltype.point_only = c.point_only;
    ASSERT_EQ(db_sqltype_set_indicator2(s, c.value, 0), 0);
    EXPECT_EQ(indicator(s)->_atomic, c.value);
    EXPECT_EQ(indicator(s)->sdo_gtype, c.gtype);
    EXPECT_EQ(indicator(s)->sdo_srid, c.srid_ind);
    EXPECT_EQ(indicator(s)->sdo_point._atomic, c.point);
    EXPECT_EQ(indicator(s)->sdo_elem_info, c.elems);
  }
}

}  // namespace
}  // namespace geomtest

namespace geomtest {
namespace {

TEST_F(SdoRows, FeatureQueryAndExtentRead) {
  make_sdo_layer(97, kSdo | 0x1e | 0x10000);
  repotest::exec(conn(),
                 u"INSERT INTO g97 (id, shape) VALUES (1, MDSYS.SDO_GEOMETRY(3003, NULL, NULL, "
                 u"MDSYS.SDO_ELEM_INFO_ARRAY(1, 1003, 3), MDSYS.SDO_ORDINATE_ARRAY(1, 2, 3, 7, 8, "
                 u"9)))");
  DB_StreamRecord *s = open_stream(97);
  ASSERT_EQ(db_sqltype_allocate_define_buffers(s), 0);
  ASSERT_EQ(db_sqltype_prepare_feature_query(s), 0) << utf8(s->extended_error.message);
  ASSERT_EQ(db_sda_execute_and_fetch(&s->feature_sda, 1), 0);
  s->sqltype.extent_read = 1;
  ASSERT_EQ(db_sqltype_get_feature(s, 0), 0);
  EXPECT_EQ(s->write_extent[0], 1);
  EXPECT_EQ(s->write_extent[1], 2);
  EXPECT_EQ(s->write_extent[2], 7);
  EXPECT_EQ(s->write_extent[3], 8);
  EXPECT_EQ(s->write_zm_range[0], 3);
  EXPECT_EQ(s->write_zm_range[2], 9);

  SE_LayerRecord made_up = *layer(97);
  made_up.layer_id = -1;
  s->layer = &made_up;
  EXPECT_EQ(db_sqltype_prepare_feature_query(s), 0) << "nothing to prepare";
  // A layer record whose names are no names prepares nothing.
  SE_LayerRecord hostile = *layer(97);
  SES_wstrcpy(hostile.spatial_column, u"shape FROM g97 --\"");
  s->layer = &hostile;
  EXPECT_EQ(db_sqltype_prepare_feature_query(s), SE_INVALID_PARAM_VALUE);
  s->layer = layer(97);
}

// The srid of the column's metadata goes into every value a stream writes;
// the metadata (and, on Oracle 11 and up, the spatial index's dimensions
// of a layer with z) is read once per layer; a row without a srid writes
// none, and a column without a metadata row is refused (-300) for writing
// and reading alike.
TEST_F(SdoRows, ValuesCarryTheSridOfTheColumnsMetadata) {
  make_sdo_layer(33, kSdo | 0x1e | 0x10000);
  repotest::exec(conn(),
                 u"UPDATE USER_SDO_GEOM_METADATA SET srid = 32633, diminfo = "
                 u"MDSYS.SDO_DIM_ARRAY(MDSYS.SDO_DIM_ELEMENT('X', -400, 1000, 0.0005), "
                 u"MDSYS.SDO_DIM_ELEMENT('Y', -300, 1000, 0.0005), MDSYS.SDO_DIM_ELEMENT('Z', "
                 u"-100, 1000, 0.0005)) WHERE table_name = 'G33'");
  repotest::exec(conn(), u"CREATE INDEX g33_sx ON g33 (shape) INDEXTYPE IS MDSYS.SPATIAL_INDEX");
  make_sdo_layer(34, kSdo | 0x1e);
  DB_StreamRecord *s = open_stream(33);
  Feature f;
  build(f, shape_cases()[1], layer(33), true, false);
  ASSERT_EQ(write(s, f, 33, 1), 0);
  EXPECT_EQ(repotest::query(conn(), u"SELECT t.shape.sdo_srid FROM g33 t WHERE id = 1"), "32633");
  if (conn()->dbms_release >= 15) {
    EXPECT_EQ(s->sqltype.index_dims, 2) << "the index covers x and y";
  }
  // Read once: the same stream writes the srid it read after the row went.
  repotest::exec(conn(), u"DELETE FROM USER_SDO_GEOM_METADATA WHERE table_name = 'G33'");
  ASSERT_EQ(write(s, f, 33, 2), 0);
  EXPECT_EQ(repotest::query(conn(), u"SELECT t.shape.sdo_srid FROM g33 t WHERE id = 2"), "32633");
  DB_StreamRecord *plain = open_stream(34);
  Feature g;
  build(g, shape_cases()[1], layer(34), false, false);
  repotest::exec(conn(), u"UPDATE USER_SDO_GEOM_METADATA SET srid = NULL WHERE table_name = 'G34'");
  ASSERT_EQ(write(plain, g, 34, 1), 0);
  EXPECT_TRUE(is_null(u"SELECT t.shape.sdo_srid FROM g34 t WHERE id = 1"));
  make_sdo_layer(35, kSdo | 0x1e);
  repotest::exec(conn(), u"DELETE FROM USER_SDO_GEOM_METADATA WHERE table_name = 'G35'");
  DB_StreamRecord *bare = open_stream(35);
  bare->feature = &g;
  EXPECT_EQ(db_sqltype_allocate_buffers(bare), SE_NO_SDO_METADATA);
  EXPECT_EQ(db_sqltype_allocate_define_buffers(bare), SE_NO_SDO_METADATA);
  EXPECT_EQ(bare->extended_error.status, 0) << "a missing row is no database error";
}

}  // namespace
}  // namespace geomtest

namespace geomtest {
namespace {

// The aggregate rectangle of an SDO_GEOMETRY column: over a column
// without values the caller's outputs stay as they were; over the rows of
// a where clause (one of blanks: every row) the envelope and z range of
// those rows.
TEST_F(SdoRows, AggregateRectangleOfTheColumn) {
  make_sdo_layer(98, kSdo | 0x1e | 0x10000);
  SE_LayerRecord *l = layer(98);
  KvrShapeEnvelope env{-1, -2, -3, -4};
  double zm[4] = {5, 6, 7, 8};
  ASSERT_EQ(db_sqltype_get_aggr_mbr(conn(), l, nullptr, &env, zm), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(
      std::vector<double>({env.minx, env.miny, env.maxx, env.maxy, zm[0], zm[1], zm[2], zm[3]}),
      std::vector<double>({-1, -2, -3, -4, 5, 6, 7, 8}))
      << "no values: untouched";
  repotest::exec(
      conn(),
      u"INSERT INTO g98 (id, shape) VALUES (1, MDSYS.SDO_GEOMETRY(3002, NULL, NULL, "
      u"MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), MDSYS.SDO_ORDINATE_ARRAY(1, 2, 3, 7, 8, 9)))");
  repotest::exec(conn(),
                 u"INSERT INTO g98 (id, shape) VALUES (2, MDSYS.SDO_GEOMETRY(3001, NULL, "
                 u"MDSYS.SDO_POINT_TYPE(-5, 20, -1), NULL, NULL))");
  struct Case {
    const char *name;
    const char16_t *where;
    double minx, miny, maxx, maxy, minz, maxz;
  } const cases[] = {
      {"no where clause", nullptr, -5, 2, 7, 20, -1, 9},
      {"a where clause of blanks", u"   ", -5, 2, 7, 20, -1, 9},
      {"one row", u"id = 1", 1, 2, 7, 8, 3, 9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string where = c.where ? c.where : u"";
    SE_SQL_CONSTRUCTW construct{0, nullptr, c.where ? where.data() : nullptr};
    env = KvrShapeEnvelope{};
    double got[4] = {};
    ASSERT_EQ(db_sqltype_get_aggr_mbr(conn(), l, &construct, &env, got), 0)
        << utf8(conn()->xerr.message);
    EXPECT_EQ(std::vector<double>({env.minx, env.miny, env.maxx, env.maxy, got[0], got[2]}),
              std::vector<double>({c.minx, c.miny, c.maxx, c.maxy, c.minz, c.maxz}));
  }
  // A where text that is no single condition is refused before it runs.
  for (const char16_t *hostile :
       {u"id = 1 UNION ALL SELECT MDSYS.SDO_GEOMETRY(2001, NULL, MDSYS.SDO_POINT_TYPE(-500, -500, "
        u"0), NULL, NULL) FROM dual",
        u"id = 1 ORDER BY 1", u"id = 1 FOR UPDATE",
        u"id = 1) UNION SELECT shape FROM g98 WHERE (1 = 1"}) {
    std::u16string where = hostile;
    SE_SQL_CONSTRUCTW construct{0, nullptr, where.data()};
    env = KvrShapeEnvelope{};
    double got[4] = {};
    EXPECT_EQ(db_sqltype_get_aggr_mbr(conn(), l, &construct, &env, got), SE_INVALID_PARAM_VALUE)
        << utf8(hostile);
  }
}

// The extent of a column by release: from 10.1 on the aggregate with its z
// range, before it the tuning package's rectangle with z 0; over a column
// without values the caller's envelope stays.
TEST_F(SdoRows, ExtentOfTheColumnByRelease) {
  make_sdo_layer(99, kSdo | 0x1e | 0x10000);
  SE_LayerRecord *l = layer(99);
  const int32_t release = conn()->dbms_release;
  const struct {
    const char *name;
    int32_t release;
    double minz, maxz;
  } cases[] = {{"aggregate", 13, -1, 9}, {"tuning package", 12, 0, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    conn()->dbms_release = c.release;
    repotest::exec(conn(), u"DELETE FROM g99");
    KvrShapeEnvelope env{-1, -2, -3, -4};
    double minz = 5, maxz = 6;
    EXPECT_EQ(db_sqltype_get_extent(conn(), l, nullptr, &env, &minz, &maxz), 0)
        << utf8(conn()->xerr.message);
    EXPECT_EQ(std::vector<double>({env.minx, env.miny, env.maxx, env.maxy}),
              std::vector<double>({-1, -2, -3, -4}))
        << "no values: the caller's envelope";
    repotest::exec(
        conn(),
        u"INSERT INTO g99 (id, shape) VALUES (1, MDSYS.SDO_GEOMETRY(3002, NULL, NULL, "
        u"MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), MDSYS.SDO_ORDINATE_ARRAY(1, 2, 3, 7, 8, 9)))");
    repotest::exec(conn(),
                   u"INSERT INTO g99 (id, shape) VALUES (2, MDSYS.SDO_GEOMETRY(3001, NULL, "
                   u"MDSYS.SDO_POINT_TYPE(-5, 20, -1), NULL, NULL))");
    ASSERT_EQ(db_sqltype_get_extent(conn(), l, nullptr, &env, &minz, &maxz), 0)
        << utf8(conn()->xerr.message);
    EXPECT_EQ(std::vector<double>({env.minx, env.miny, env.maxx, env.maxy, minz, maxz}),
              std::vector<double>({-5, 2, 7, 20, c.minz, c.maxz}));
  }
  conn()->dbms_release = release;
}

TEST_F(SdoRows, InvalidShapeModeKeepsTheShapeMarked) {
  make_sdo_layer(98, kSdo | 0x1e);
  repotest::exec(conn(),
                 u"INSERT INTO g98 (id, shape) VALUES (1, MDSYS.SDO_GEOMETRY(2003, NULL, NULL, "
                 u"MDSYS.SDO_ELEM_INFO_ARRAY(1, 1003, 1), MDSYS.SDO_ORDINATE_ARRAY(0, 0, 10, 10, "
                 u"10, 0, 0, 10, 0, 0)))");
  DB_StreamRecord *s = open_stream(98);
  Feature back;
  int refused = read(s, back, 98, 1);
  EXPECT_LT(refused, 0) << "a crossing ring is refused";
  EXPECT_EQ(s->extended_error.status, refused);
  s->sqltype.build_feature = 0;
  s->invalidshape_mode = 1;
  EXPECT_EQ(read(s, back, 98, 1), refused) << "kept, with the refusal as status";
  EXPECT_EQ(s->sqltype.work_shape->entity, 1000 + KVR_ENTITY_AREA);
  EXPECT_EQ(s->sqltype.work_shape->numofpts, 5);
}

}  // namespace
}  // namespace geomtest

namespace geomtest {
namespace {

TEST(FeatureRectangle, OnlyAFiveCornerOutlineAlongXFirst) {
  struct Case {
    const char *name;
    std::vector<KvrsIntPoint> points;
    int16_t entity;
    int want;
  } const cases[] = {
      {"along x first", {{0, 0}, {4, 0}, {4, 3}, {0, 3}, {0, 0}}, 8, 1},
      {"along y first", {{0, 0}, {0, 3}, {4, 3}, {4, 0}, {0, 0}}, 8, 0},
      {"one corner off by a unit", {{0, 0}, {4, 0}, {4, 3}, {1, 3}, {0, 0}}, 8, 0},
      {"a line of the same points", {{0, 0}, {4, 0}, {4, 3}, {0, 3}, {0, 0}}, 4, 0},
      {"four points", {{0, 0}, {4, 0}, {4, 3}, {0, 0}}, 8, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Feature f;
    std::vector<KvrsIntPoint> pts = c.points;
    f.points = pts.data();
    f.numofpts = (int32_t)pts.size();
    f.entity = c.entity;
    EXPECT_EQ(db_is_feature_rectangle(&f), c.want);
    f.points = nullptr;
  }
}

}  // namespace
}  // namespace geomtest

namespace geomtest {
namespace {

TEST_F(SdoRows, ArcsKeptAsCadAreWrittenAsArcs) {
  struct Case {
    const char *name;
    int32_t cad_flag;
    double interpretation;
  } const cases[] = {{"a CAD layer keeps the arc", 0x400000, 2},
                     {"any other layer writes its densified points", 0, 1}};
  int32_t id = 120;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    make_sdo_layer(id, kSdo | 0x1e | c.cad_flag);
    repotest::exec(conn(),
                   u"INSERT INTO g" + S16(id) +
                       u" (id, shape) VALUES (1, MDSYS.SDO_GEOMETRY(2002, NULL, NULL, "
                       u"MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 2), MDSYS.SDO_ORDINATE_ARRAY(0, 0, 1, 1, "
                       u"2, 0)))");
    DB_StreamRecord *s = open_stream(id);
    Feature f;
    ASSERT_EQ(read(s, f, id, 1), 0) << utf8(s->extended_error.message);
    EXPECT_GT(f.numofpts, 3) << "densified for the host";
    ASSERT_EQ(write(s, f, id, 2), 0) << utf8(s->extended_error.message);
    std::vector<double> el = numbers(object(s)->sdo_elem_info);
    ASSERT_EQ(el.size(), 3u);
    EXPECT_EQ(el[2], c.interpretation);
    if (c.cad_flag) {
      EXPECT_EQ(numbers(object(s)->sdo_ordinates), (std::vector<double>{0, 0, 1, 1, 2, 0}));
    }
    id++;
  }
}

}  // namespace
}  // namespace geomtest

namespace geomtest {
namespace {

TEST_F(SdoRows, WindowBindsFollowTheQuery) {
  make_sdo_layer(130, kSdo | 0x1e);
  DB_StreamRecord *s = open_stream(130);
  ASSERT_EQ(db_sqltype_allocate_buffers(s), 0);
  SE_LayerRecord geodetic = *layer(130);
  geodetic.layer_mask |= 0x2;
  DB_StateSelect version{};
  struct Case {
    const char *name;
    bool query_window, geodetic, second;
    int32_t release, filter;
    const char *names;
  } const cases[] = {
      {"not a window", false, false, false, 16, 0, ":gtype1 :srid1 :elem_info1 :ordinates1"},
      {"one window", true, false, true, 16, 0, ":gtype1 :srid1 :elem_info1 :ordinates1"},
      {"two windows of a version query", true, false, true, 16, DB_FILTER_STANDARD,
       ":gtype1 :srid1 :elem_info1 :ordinates1 :gtype2 :srid2 :elem_info2 :ordinates2"},
      {"geodetic against Oracle 9", true, true, false, 12, 0,
       ":gtype1 :srid1 :elem_info1 :ordinates1 :srid3"},
      {"geodetic difference with two windows", true, true, true, 12, DB_FILTER_INSERT,
       ":gtype1 :srid1 :elem_info1 :ordinates1 :srid3 :gtype2 :srid2 :elem_info2 :ordinates2 "
       ":srid4"},
      {"geodetic on a later release", true, true, true, 16, 0,
       ":gtype1 :srid1 :elem_info1 :ordinates1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    s->layer = c.geodetic ? &geodetic : layer(130);
    s->sqltype.query_window = c.query_window;
    s->sqltype.second_window = c.second;
    s->sqltype.release_index = c.release;
    version.filter_type = c.filter;
    s->state_select = c.filter ? &version : nullptr;
    DB_SDA_DEF sda;
    db_sda_init(conn(), &sda);
    sda.nbind_cols = 10;
    ASSERT_EQ(db_sda_prepare_stmt(&sda,
                                  u"SELECT 1 FROM DUAL WHERE :gtype1 + :srid1 + :srid3 + "
                                  u":gtype2 + :srid2 + :srid4 > 0 OR :elem_info1 IS NULL "
                                  u"OR :ordinates1 IS NULL OR :elem_info2 IS NULL OR "
                                  u":ordinates2 IS NULL"),
              0);
    ASSERT_EQ(db_sqltype_bind_columns(s, &sda), 0) << utf8(s->extended_error.message);
    std::string names;
    for (int i = 0; i < sda.bind_names_used; i++)
      names += std::string(i ? " " : "") + sda.bind_names[i];
    EXPECT_EQ(names, c.names);
    db_sda_free(&sda);
  }
  s->layer = layer(130);
  s->state_select = nullptr;
}

}  // namespace
}  // namespace geomtest

namespace geomtest {
namespace {

TEST_F(SdoRows, AnnotationColumnsFoundOrAppended) {
  struct Case {
    const char *name;
    int32_t eflags;
    std::vector<std::u16string> columns;
    int32_t shape, anno_cad, anno_text, extended;
    const char16_t *spatial = nullptr;  // the layer's column as stored, when not SHAPE
  } const cases[] = {
      {"annotation layer, reserved columns appended", 0x200000, {u"ID", u"t.shape"}, 1, 2, 3, 4},
      {"CAD layer, one column appended", 0x400000, {u"SHAPE", u"ID"}, 0, 2, -1, 3},
      {"reserved column already named", 0x200000, {u"SHAPE", u"se_anno_cad_data"}, 0, 1, -1, 0},
      {"no annotation or CAD", 0, {u"ID", u"SHAPE"}, 1, -1, -1, 0},
      {"flag 0x20 switches it off", 0x200020, {u"SHAPE"}, 0, -1, -1, 0},
      {"no shape column", 0x200000, {u"ID"}, -1, -1, -1, 0},
      // names compared as stored: a quoted name as it stands
      {"the column in quotes", 0, {u"ID", u"\"SHAPE\""}, 1, -1, -1, 0},
      {"the column \"Shape\" after its upper-case twin",
       0,
       {u"SHAPE", u"t.\"Shape\""},
       1,
       -1,
       -1,
       0,
       u"Shape"},
      {"only the twin of \"Shape\"", 0, {u"ID", u"shape"}, -1, -1, -1, 0, u"Shape"},
  };
  int32_t id = 160;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    make_sdo_layer(id, kSdo | 0x1e | c.eflags);
    DB_StreamRecord *s = open_stream(id);
    SE_LayerRecord *cached = s->layer, stored = *cached;
    if (c.spatial) {
      db_wcopy(stored.spatial_column, DB_COLUMN_NAME_UNITS, c.spatial);
      s->layer = &stored;
    }
    std::vector<const SE_WCHAR *> names;
    for (const auto &n : c.columns) names.push_back(n.c_str());
    ASSERT_EQ(db_sqltype_set_annocad_info(s, names.data(), (int32_t)names.size()), 0);
    s->layer = cached;
    EXPECT_EQ(s->shape_position, c.shape);
    EXPECT_EQ(s->anno_cad_shape_position, c.anno_cad);
    EXPECT_EQ(s->anno_cad_text_position, c.anno_text);
    EXPECT_EQ(s->sqltype.extended_column_count, c.extended);
    if (c.extended) {
      EXPECT_EQ(utf8(s->sqltype.extended_columns[c.anno_cad]), "SE_ANNO_CAD_DATA");
      EXPECT_EQ(utf8(s->sqltype.extended_columns[0]), utf8(c.columns[0]));
    }
    id++;
  }
}

// The whole compressed shape an annotation or CAD layer keeps per row in
// its SE_ANNO_CAD_DATA LOB: read back byte for byte through the row's
// fetched locator with its point count, entity and fid, also when it is
// longer than the first 60000-byte read; a value whose head announces more
// than it holds is refused: as a malformed shape when it fits the first
// read, as a failed read (logged with the amount the second read asked)
// when it does not. A stream that hands out its shapes
// uncompressed gets the shape expanded, unless that mode is held off.
TEST_F(SdoRows, CompressedShapesComeBackFromTheAnnoCadLob) {
  const int32_t id = 71;
  make_sdo_layer(id, kSdo | SES_EFLAG_CAD | 0x1e);
  SE_LayerRecord *l = layer(id);
  repotest::exec(conn(), u"CREATE TABLE g71_cad (id INTEGER, se_anno_cad_data BLOB)");
  Feature polygon, line;
  build(polygon, shape_cases()[3], l, false, false);
  std::vector<KvrShapePoint> pts;
  for (int i = 0; i < 20000; i++) pts.push_back({double(i % 900), double((i * 7) % 700)});
  ASSERT_EQ(KvrsShapeInit(&line, l->coordref), 0);
  ASSERT_EQ(
      KvrShapeGenerateLine(&line, int32_t(pts.size()), 1, nullptr, pts.data(), nullptr, nullptr),
      0);
  ASSERT_EQ(SES_feature_compress(&line, l->eflags), 0);
  // The value: points buffer, point count and entity little-endian.
  auto value = [](const Feature &f) {
    Bytes v = f.bytes();
    for (int k = 0; k < 4; k++)
      v.push_back(static_cast<unsigned char>(uint32_t(f.numofpts) >> (8 * k)));
    v.push_back(static_cast<unsigned char>(f.entity & 0xff));
    v.push_back(static_cast<unsigned char>(uint16_t(f.entity) >> 8));
    return v;
  };
  Bytes cut = value(polygon);
  cut.resize(cut.size() / 2);  // the head announces more than the value holds
  Bytes long_cut = value(line);
  const size_t long_kept = 60000 + 1000;
  const size_t long_asked = long_cut.size() - 60000;
  long_cut.resize(long_kept);
  const std::vector<Bytes> values = {value(polygon), value(line), cut, long_cut};
  ASSERT_GT(values[1].size(), long_kept);
  DB_SDA_DEF sda;
  db_sda_init(conn(), &sda);
  sda.nbind_cols = 2;
  ASSERT_EQ(db_sda_prepare_stmt(&sda, u"INSERT INTO g71_cad VALUES (:id, :cad)"), 0);
  for (int32_t row = 0; row < 4; row++) {
    int32_t rid = row + 1;
    ASSERT_EQ(db_sda_bind_by_name(&sda, ":id", &rid, 4, SQLT_INT, nullptr, nullptr), 0);
    ASSERT_EQ(
        db_sda_bind_by_name(&sda, ":cad", const_cast<unsigned char *>(values[size_t(row)].data()),
                            sb4(values[size_t(row)].size()), SQLT_LBI, nullptr, nullptr),
        0);
    ASSERT_EQ(db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN), 0) << utf8(conn()->xerr.message);
  }
  db_sda_free(&sda);

  // The rows fetched through a query stream; the CAD value's position is
  // the LOB column, the fid the row's id column.
  DB_StreamRecord *s = open_stream(0, 4);
  ASSERT_EQ(DB_stream_prepare_sql(s, u"SELECT id, se_anno_cad_data FROM g71_cad ORDER BY id", 1),
            0);
  SE_COLUMN_DEFW *defs = nullptr;
  ASSERT_EQ(db_describe_select(conn(), s, &s->main_sda, &s->column_count, &defs, &s->define_sizes,
                               &s->define_types),
            0);
  s->column_defs = defs;
  ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0)
      << utf8(s->extended_error.message);
  int32_t rid = 0;
  DB_BlobValue blob{};
  void *host[2] = {&rid, &blob};
  int16_t indicators[2] = {};
  const int want[] = {SE_SUCCESS, SE_SUCCESS, SE_INVALID_SHAPE, SE_DB_IO_ERROR};
  for (int32_t row = 0; row < 4; row++) {
    SCOPED_TRACE(row);
    ASSERT_EQ(DB_stream_fetch_row(s, 0, host, indicators, nullptr, nullptr), 0);
    Feature got;
    s->feature = &got;
    s->layer = l;
    s->anno_cad_shape_position = 1;
    s->query.rowid_column_index = 0;
    dbtest::LogCapture log;
    EXPECT_EQ(db_sqltype_read_compressed_lob_buffer(s, s->fetch.current_row), want[row]);
    s->layer = nullptr;
    s->feature = nullptr;
    const std::string short_read =
        "S_copy_SPATIAL_feature::Cannot read LOB of (" + std::to_string(long_asked) + ") Bytes";
    EXPECT_EQ(log.contains(short_read), want[row] == SE_DB_IO_ERROR);
    EXPECT_FALSE(log.contains("S_copy_LOB_feature"));
    if (want[row] != SE_SUCCESS) continue;
    const Feature &f = row == 0 ? polygon : line;
    EXPECT_EQ(got.bytes(), f.bytes());
    EXPECT_EQ(got.numofpts, f.numofpts);
    EXPECT_EQ(got.entity, f.entity);
    EXPECT_EQ(got.fid, row + 1);
    EXPECT_NE(got.maxy, f.maxy) << "not expanded";
    for (int32_t held : {0, 1}) {
      Feature expanded;
      s->feature = &expanded;
      s->layer = l;
      s->uncompressed_features = 1;
      s->uncompressed_features_held = held;
      EXPECT_EQ(db_sqltype_read_compressed_lob_buffer(s, s->fetch.current_row), SE_SUCCESS);
      s->uncompressed_features = s->uncompressed_features_held = 0;
      s->layer = nullptr;
      s->feature = nullptr;
      EXPECT_EQ(expanded.bytes(), f.bytes());
      EXPECT_EQ(expanded.maxy == f.maxy && expanded.minx == f.minx, held == 0) << held;
    }
  }
  s->column_defs = nullptr;
  free(defs);
}

}  // namespace
}  // namespace geomtest

namespace geomtest {
namespace {

// A layer made up for an unregistered table takes the reference of the
// first value's srid: the projection library's system of a well-known
// code (none of them is in SPATIAL_REFERENCES), the repository's reference
// of a srid it holds, UNKNOWN for a srid nobody knows and for none.
TEST_F(SdoRows, MadeUpLayerTakesTheReferenceOfItsSrid) {
  make_sdo_layer(140, kSdo | 0x2);
  const struct {
    const char *name;
    const char16_t *srid;  // of the stored value
    int32_t layer_srid;
    const char *text;  // a part of the reference's description
  } cases[] = {
      {"a projected system", u"32633", 32633, "UTM"},
      {"a geographic system", u"4326", 4326, "WGS"},
      {"no srid", u"NULL", -999, "UNKNOWN"},
  };
  DB_StreamRecord *s = open_stream(140);
  int32_t row = 1;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    repotest::exec(conn(), u"INSERT INTO g140 (id, shape) VALUES (" + S16(row) +
                               u", MDSYS.SDO_GEOMETRY(2001, " + c.srid +
                               u", MDSYS.SDO_POINT_TYPE(1, 2, NULL), NULL, NULL))");
    SE_LayerRecord made_up = *layer(140);
    made_up.layer_id = -1;
    KvrCoordRef cr = nullptr;
    ASSERT_EQ(KvrCoordRefCreate(&cr), 0);
    ASSERT_EQ(KvrCoordRefDuplicate(made_up.coordref, cr), 0);
    cr->srid = -1;
    made_up.coordref = cr;
    s->layer = &made_up;
    Feature back;
    EXPECT_EQ(read(s, back, 140, row), 0) << utf8(s->extended_error.message);
    EXPECT_EQ(cr->srid, c.layer_srid);
    ASSERT_NE(cr->description, nullptr);
    EXPECT_NE(std::string(cr->description).find(c.text), std::string::npos) << cr->description;
    if (c.layer_srid != -999) {
      EXPECT_EQ(std::string(cr->description).find("UNKNOWN"), std::string::npos);
    }
    db_sqltype_free(s);
    s->layer = layer(140);
    KvrCoordRefFree(cr);
    row++;
  }
}

// The host's registration decides whether a polygon read from the codec
// is verified: always, unless the table's registration says its
// inclusions are rings (object flag 0x20000), when only a shape with
// joined rings is. A ring that crosses itself is refused by default and
// read as stored under the flag.
TEST_F(SdoRows, InclusionsAreRingsByRegistration) {
  make_sdo_layer(141, kSdo | 0x1e);
  repotest::exec(conn(),
                 u"INSERT INTO g141 (id, shape) VALUES (1, MDSYS.SDO_GEOMETRY(2003, NULL, NULL, "
                 u"MDSYS.SDO_ELEM_INFO_ARRAY(1, 1003, 1), MDSYS.SDO_ORDINATE_ARRAY(0, 0, 10, 10, "
                 u"10, 0, 0, 10, 0, 0)))");
  DB_StreamRecord *s = open_stream(141);
  Feature plain;
  EXPECT_NE(read(s, plain, 141, 1), 0) << "verified and refused";

  conn()->host_block.host_registration_cb = [](void *, const SE_WCHAR *, SE_Registration *out) {
    *out = SE_Registration{};
    out->registration_id = 141;
    out->object_flags = 0x20000;
    return 0;
  };
  Feature rings;
  EXPECT_EQ(read(s, rings, 141, 1), 0) << utf8(s->extended_error.message);
  EXPECT_EQ(rings.numofpts, 5) << "read as stored";

  // A host that cannot answer fails the read with its status.
  conn()->host_block.host_registration_cb = [](void *, const SE_WCHAR *, SE_Registration *) {
    return SE_DB_IO_ERROR;
  };
  Feature failed;
  EXPECT_EQ(read(s, failed, 141, 1), SE_DB_IO_ERROR);
}

// Polygons of a registered layer read as the codec's buffer of the same
// record brings them: the status and the verified work shape equal what
// the import, the trusted polygon reader and the verification make of the
// record as the reader holds it (rings of two dimensions, which the read
// loads in place, and the others, which go through the buffer): good
// rings either way round, holes inside and outside, several polygons,
// crossing, open and short rings, coordinates past the bounds and below
// the precision, 3-d and measured rings, rectangles, an etype-0 element.
TEST_F(SdoRows, PolygonsReadAsTheirCodecBufferBringsThem) {
  struct Case {
    const char *name;
    int32_t gtype;
    std::vector<double> elements, ordinates;  // the stored arrays
    // The record as the reader holds it when the arrays differ (etype-0
    // elements dropped); empty: the arrays.
    std::vector<double> read_elements = {}, read_ordinates = {};
  };
  const std::vector<double> ccw = {0, 0, 10, 0, 10, 10, 0, 10, 0, 0};
  const std::vector<double> cw = {0, 0, 0, 10, 10, 10, 10, 0, 0, 0};
  const std::vector<double> far = {20, 20, 30, 20, 30, 30, 20, 30, 20, 20};  // counter-clockwise
  auto join = [](std::vector<double> a, const std::vector<double> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<Case> cases = {
      {"counter-clockwise square", 2003, {1, 1003, 1}, ccw},
      {"clockwise square", 2003, {1, 1003, 1}, cw},
      {"square with a hole",
       2003,
       {1, 1003, 1, 11, 2003, 1},
       join(ccw, {2, 2, 2, 4, 4, 4, 4, 2, 2, 2})},
      {"hole outside",
       2003,
       {1, 1003, 1, 11, 2003, 1},
       join(ccw, {20, 20, 20, 30, 30, 30, 30, 20, 20, 20})},
      {"two polygons", 2007, {1, 1003, 1, 11, 1003, 1}, join(ccw, far)},
      {"empty ring between", 2007, {1, 1003, 1, 11, 1003, 1, 11, 1003, 1}, join(ccw, far)},
      {"bowtie", 2003, {1, 1003, 1}, {0, 0, 10, 10, 10, 0, 0, 10, 0, 0}},
      {"open ring", 2003, {1, 1003, 1}, {0, 0, 10, 0, 10, 10, 0, 10}},
      {"three points", 2003, {1, 1003, 1}, {0, 0, 10, 0, 0, 0}},
      {"past the bounds", 2003, {1, 1003, 1}, {0, 0, 1e120, 0, 1e120, 10, 0, 10, 0, 0}},
      {"below the precision",
       2003,
       {1, 1003, 1},
       {0, 0, 1e-120, 0, 1e-120, 1e-119, 0, 1e-119, 0, 0}},
      {"far and fine",
       2003,
       {1, 1003, 1},
       {123456.789012, -98765.4321, 123466.789012, -98765.4321, 123466.789012, -98755.4321,
        123456.789012, -98755.4321, 123456.789012, -98765.4321}},
      {"3-d square", 3003, {1, 1003, 1}, {0, 0, 1, 10, 0, 2, 10, 10, 3, 0, 10, 4, 0, 0, 1}},
      {"measured square", 3303, {1, 1003, 1}, {0, 0, 1, 10, 0, 2, 10, 10, 3, 0, 10, 4, 0, 0, 1}},
      {"rectangle", 2003, {1, 1003, 3}, {0, 0, 10, 10}},
      {"an etype-0 element first",
       2003,
       {1, 0, 57, 3, 1003, 1},
       join({9, 9}, ccw),
       {1, 1003, 1},
       ccw},
  };
  int32_t id = 200;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t eflags = kSdo | 0x1e | (c.gtype / 1000 == 3 && c.gtype != 3303 ? 0x10000 : 0) |
                           (c.gtype == 3303 ? 0x80000 : 0);
    make_sdo_layer(id, eflags);
    auto list = [](const std::vector<double> &v) {  // each number's text read back exactly
      std::u16string out;
      for (size_t i = 0; i < v.size(); i++) {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", v[i]);
        out += i ? u", " : u"";
        for (const char *p = text; *p; p++) out += char16_t(*p);
      }
      return out;
    };
    repotest::exec(conn(), u"INSERT INTO g" + S16(id) + u" (id, shape) VALUES (1, " +
                               u"MDSYS.SDO_GEOMETRY(" + S16(c.gtype) +
                               u", NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(" + list(c.elements) +
                               u"), MDSYS.SDO_ORDINATE_ARRAY(" + list(c.ordinates) + u")))");
    DB_StreamRecord *s = open_stream(id);
    Feature back;
    const int status = read(s, back, id, 1);

    // The same record through the codec's buffer.
    const std::vector<double> &el = c.read_elements.empty() ? c.elements : c.read_elements;
    const std::vector<double> &ord = c.read_ordinates.empty() ? c.ordinates : c.read_ordinates;
    std::vector<sdoTRIPLET> triples;
    for (size_t i = 0; i + 2 < el.size(); i += 3)
      triples.push_back({int32_t(el[i]), int32_t(el[i + 1]), int32_t(el[i + 2])});
    sdoGEOMETRY *g = sdoGEOMETRY_Construct();
    g->gtype = c.gtype;
    g->has_z = (eflags & 0x10000) != 0;
    g->has_m = (eflags & 0x80000) != 0;
    g->elements = static_cast<sdoTRIPLET *>(std::malloc(triples.size() * sizeof(sdoTRIPLET)));
    std::memcpy(g->elements, triples.data(), triples.size() * sizeof(sdoTRIPLET));
    g->element_count = g->element_capacity = int32_t(triples.size());
    g->ordinates = static_cast<double *>(std::malloc(ord.size() * sizeof(double)));
    std::memcpy(g->ordinates, ord.data(), ord.size() * sizeof(double));
    g->ordinate_count = g->ordinate_capacity = int32_t(ord.size());
    int32_t capacity = 0, size = 0, type = 0, extra = 0;
    void *buffer = nullptr;
    ImportFromSDOGeometry(g, 1, &capacity, &buffer, &size, &type, &extra);
    KvrShape ref = nullptr;
    ASSERT_EQ(KvrShapeCreate(layer(id)->coordref, &ref), 0);
    int expected = extra;
    if (expected == 0 && size == 0) expected = SE_INVALID_SHAPE;
    if (expected == 0) {
      expected = KvrShapePolygonFromTrustedBinary(ref, static_cast<unsigned char *>(buffer), size,
                                                  KVR_NATIVE_ORDER);
      if (expected == 0) expected = KvrsShapeVerify(ref);
      if (expected != 0) expected = SES_map_shape_error_to_qel(expected);
    }
    EXPECT_EQ(status, expected) << utf8(s->extended_error.message);
    if (status == 0 && expected == 0) {
      KvrShape w = s->sqltype.work_shape;
      EXPECT_EQ(w->entity, ref->entity);
      EXPECT_EQ(w->dims, ref->dims);
      EXPECT_EQ(w->nparts, ref->nparts);
      ASSERT_EQ(w->numofpts, ref->numofpts);
      EXPECT_EQ(0, std::memcmp(w->points, ref->points, size_t(w->numofpts) * sizeof *w->points));
      EXPECT_EQ(0, std::memcmp(w->parts, ref->parts, size_t(w->nparts) * sizeof *w->parts));
      EXPECT_EQ(w->minx, ref->minx);
      EXPECT_EQ(w->miny, ref->miny);
      EXPECT_EQ(w->maxx, ref->maxx);
      EXPECT_EQ(w->maxy, ref->maxy);
      double wa = 0, ra = 0, wl = 0, rl = 0;
      EXPECT_EQ(KvrShapeGetArea(w, &wa), 0);
      EXPECT_EQ(KvrShapeGetArea(ref, &ra), 0);
      EXPECT_EQ(KvrShapeGetLength(w, &wl), 0);
      EXPECT_EQ(KvrShapeGetLength(ref, &rl), 0);
      EXPECT_EQ(wa, ra);
      EXPECT_EQ(wl, rl);
    }
    KvrShapeFree(ref);
    std::free(buffer);
    sdoGEOMETRY_Free(g);
    id++;
  }
}

// Arcs kept as CAD data: a repository from 9.2 on (or none known) writes
// them as interior-point curves, an older one as centre records.
TEST_F(SdoRows, ArcFormByRepositoryRelease) {
  make_sdo_layer(142, kSdo | 0x1e | 0x400000);
  repotest::exec(conn(),
                 u"INSERT INTO g142 (id, shape) VALUES (1, MDSYS.SDO_GEOMETRY(2002, NULL, NULL, "
                 u"MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 2), MDSYS.SDO_ORDINATE_ARRAY(0, 0, 1, 1, 2, "
                 u"0)))");
  DB_StreamRecord *s = open_stream(142);
  const int32_t kept = conn()->release_number;
  auto cad_of = [&](int32_t release) {
    conn()->release_number = release;
    Feature f;
    EXPECT_EQ(read(s, f, 142, 1), 0) << utf8(s->extended_error.message);
    conn()->release_number = kept;
    if (!f.cad) return std::vector<unsigned char>();
    return std::vector<unsigned char>(f.cad->data, f.cad->data + f.cad->length);
  };
  std::vector<unsigned char> current = cad_of(kept), unknown = cad_of(-1), old = cad_of(91000),
                             new_enough = cad_of(92000);
  ASSERT_FALSE(current.empty());
  EXPECT_EQ(unknown, current);
  EXPECT_EQ(new_enough, current);
  EXPECT_NE(old, current) << "centre records before 9.2";
  ASSERT_FALSE(old.empty());
}

}  // namespace
}  // namespace geomtest
