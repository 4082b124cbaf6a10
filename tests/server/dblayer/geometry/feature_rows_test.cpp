// Feature-table rows against the real server: every entity kind, with and
// without z and m, written in each feature-table storage and read back
// (compressed buffers byte for byte, WKB to the same shape, BLOBs also
// through their fetched locators); the envelope,
// z, measure, area and length columns in plane units; nil shapes with their
// F row and no grid rows; grid rows per the level rule; the stream extent;
// and hostile buffers refused before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "db_access.h"
#include "db_edit_caches.h"
#include "db_instance.h"
#include "geometry_fixture.h"
#include "geometry_internal.h"
#include "kvr.h"
#include "oci_fault.h"
#include "qel_status.h"

namespace geomtest {
namespace {

using namespace shapecases;
using repotest::utf8;

// Base of the insert tests. Its two helpers are built on the layer, stream and query functions of
// GeometryTest, and FeatureUpdates below inherits them to fill its tables.
class FeatureRows : public GeometryTest {
 protected:
  // Prepares, binds and inserts f on a stream of layer id; the status.
  int insert(DB_StreamRecord *s, Feature &f, int32_t *fid, bool row_form = false) {
    // Each of the three steps runs only when the one before returned 0, so the status is that of
    // the first step to fail. With row_form the caller's *fid is the id to write; otherwise
    // callers pass 0 and get the new id back.
    int rc = row_form ? db_init_insert_row_feature(s) : db_init_insert_feature(s);
    if (rc != 0) return rc;
    rc = row_form ? db_bind_insert_update_row_feature(s, 1, &f, 1)
                  : db_bind_insert_update_feature(s, 1, &f, 1);
    if (rc != 0) return rc;
    return row_form ? db_execute_insert_row_feature(s, fid) : db_execute_insert_feature(s, fid);
  }
  // The points BLOB of row fid of F<id>, read through its fetched locator
  // in pieces of 4,000 bytes, as a query stream reads it.
  Bytes read_by_locator(int32_t id, int32_t fid) {
    // The single output column is a LOB locator, not data: the define receives the address of loc,
    // and the bytes come afterwards through db_sda_LOB_read2. The descriptor must exist before the
    // define that names it.
    DB_SDA_DEF sda;
    db_sda_init(conn(), &sda);
    sda.ndfn_cols = 1;
    std::u16string sql = u"SELECT points FROM f" + S16(id) + u" WHERE fid = " + S16(fid);
    OCILobLocator *loc = nullptr;
    EXPECT_EQ(db_oci_LOB_alloc_descriptor(conn(), &loc), 0);
    EXPECT_EQ(db_sda_prepare_stmt(&sda, reinterpret_cast<const SE_WCHAR *>(sql.c_str())), 0);
    EXPECT_EQ(db_sda_define_by_pos(&sda, 1, &loc, sizeof loc, SQLT_BLOB, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(db_sda_execute_and_fetch(&sda, 1), 0) << utf8(sql);
    Bytes out;
    unsigned char piece[4000];
    // The LOB is read by polling: status 99 (OCI_NEED_DATA) means more pieces follow, 0 ends the
    // read, and other statuses fail the test. The amount goes in as 0 and comes back as the length
    // of this piece, so a short last piece adds just its own bytes. A 9,000-byte value would come
    // as 4,000, 4,000 and 1,000.
    for (oraub8 offset = 1;; offset = 2) {
      oraub8 amount = 0;
      int rc = db_sda_LOB_read2(&sda, loc, piece, sizeof piece, offset, &amount, 6);
      out.insert(out.end(), piece, piece + amount);
      if (rc != 99) {
        EXPECT_EQ(rc, 0);
        break;
      }
    }
    // The statement still has loc as its output variable, so it is released first and the
    // descriptor after it.
    db_sda_free(&sda);
    db_oci_LOB_free_descriptor(&loc);
    return out;
  }
};

// One feature-table storage to run a test over: the flag is combined into the layer's eflags, and
// the name labels failures.
struct Storage {
  const char *name;
  int32_t flag;
};
const Storage kStorages[] = {{"QELBINARY", DB_STORAGE_QELBINARY},
                             {"QELLOB", DB_STORAGE_QELLOB},
                             {"OGCWKB", DB_STORAGE_OGCWKB}};

// Every shape kind in each storage, with and without z and measures; an
// OGCWKB row's WKB is written through the locator of the row its INSERT
// returned.
TEST_F(FeatureRows, EveryKindRoundTripsInEveryStorage) {
  int32_t id = 1;
  for (const Storage &st : kStorages) {
    // Bit 0 of zm asks for z and bit 1 for measures, so 0 to 3 cover neither, z, measures and
    // both. The id moves on with each pass: three storages by four variants make layers 1 to 12,
    // each with its own tables.
    for (int zm = 0; zm < 4; zm++, id++) {
      int32_t eflags =
          st.flag | 0x1e | 0x40000 | ((zm & 1) ? 0x10000 : 0) | ((zm & 2) ? 0x80000 : 0);
      make_layer(id, eflags, 100);
      DB_StreamRecord *s = open_stream(id);
      SE_LayerRecord *l = layer(id);
      // All kinds go through one stream, so each insert also shows that the one before left the
      // stream usable for a shape of another kind.
      for (const ShapeCase &c : shape_cases()) {
        SCOPED_TRACE(std::string(st.name) + " " + c.name + " zm=" + std::to_string(zm));
        Feature f;
        build(f, c, l, zm & 1, zm & 2);
        // Copied before the insert, so the comparison is with what was handed in, even if the
        // insert changes the record.
        Bytes sent = f.bytes();
        int32_t fid = 0;
        ASSERT_EQ(insert(s, f, &fid), 0) << utf8(s->extended_error.message);
        ASSERT_GT(fid, 0);
        EXPECT_EQ(f.fid, fid);
        std::u16string row = u"FROM f" + S16(id) + u" WHERE fid = " + S16(fid);
        Bytes stored = bytes_of(u"SELECT rawtohex(points) " + row);
        // QELBINARY is left out because make_layer gives it a LONG RAW column, which has no
        // locator; the other two storages use a BLOB.
        if (st.flag != DB_STORAGE_QELBINARY) {
          EXPECT_EQ(read_by_locator(id, fid), stored) << "the fetched locator reads the same bytes";
        }
        Feature back;
        // An OGCWKB row doesn't hold the compressed buffer, so its bytes can't be compared with it
        // directly. They are decoded with the layer's record and compressed again, and that result
        // must equal what was sent.
        if (st.flag == DB_STORAGE_OGCWKB) {
          ASSERT_EQ(db_comp_feature_from_wkb(stored.data(), (int32_t)stored.size(), l, 0, &back),
                    0);
          EXPECT_EQ(back.bytes(), sent) << "the WKB decodes to the same compressed shape";
        } else {
          EXPECT_EQ(stored, sent);
        }
        EXPECT_EQ(number_of(u"entity", row), f.entity);
        EXPECT_EQ(number_of(u"numofpts", row), f.numofpts);
        // Entity 0 is the nil shape. It has a feature row but no cell to be found by, and the
        // envelope checks below don't apply to it.
        if (f.entity == 0) {
          EXPECT_EQ(count_of(u"FROM s" + S16(id) + u" WHERE sp_fid = " + S16(fid)), 0);
          continue;
        }
        KvrShapeEnvelope env;
        // KvrShapeGetExtent gives plane units, which is what the feature table's envelope columns
        // hold; the grid table holds system units instead.
        ASSERT_EQ(KvrShapeGetExtent(&f, &env), 0);
        EXPECT_DOUBLE_EQ(number_of(u"eminx", row), env.minx);
        EXPECT_DOUBLE_EQ(number_of(u"emaxy", row), env.maxy);
        EXPECT_GT(count_of(u"FROM s" + S16(id) + u" WHERE sp_fid = " + S16(fid)), 0);
      }
      if (st.flag == DB_STORAGE_OGCWKB) {
        // The WKB went through the new row's locator, not as a bind.
        std::u16string text = s->main_sda.sql_text ? s->main_sda.sql_text : u"";
        EXPECT_NE(text.find(u"EMPTY_BLOB()) RETURNING ROWID INTO :row_id"), std::u16string::npos)
            << utf8(text);
      }
    }
  }
}

TEST_F(FeatureRows, ColumnsHoldPlaneUnitsAndMeasureNulls) {
  struct Case {
    const char *name;
    int32_t dims;  // 1 layer z, 2 layer m
    const double *m;
    bool measures_null;
  } const cases[] = {
      {"no z, no m", 0, nullptr, true},
      {"z and m", 3, kM, false},
      {"m layer, NaN minimum", 2, nullptr, true},
  };
  // One NaN for every measure, for the case where the layer has measures but the shape has no
  // usable value. Both measure columns must then be NULL, as on a layer without measures.
  static const double kAllNaN[10] = {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
  int32_t id = 20;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The low bit of dims adds the z flag and the next bit the measure flag: 3 gives 0x10000 and
    // 0x80000, 2 gives 0x80000 alone. The flags have to agree with the arrays passed to the
    // polygon below.
    make_layer(id, DB_STORAGE_QELBINARY | 0x1e | 0x10000 * (c.dims & 1) | 0x80000 * (c.dims >> 1));
    DB_StreamRecord *s = open_stream(id);
    SE_LayerRecord *l = layer(id);
    Feature f;
    ASSERT_EQ(KvrsShapeInit(&f, l->coordref), 0);
    // Five points, the last equal to the first, close a square of 10 by 10 plane units. That is
    // why emaxx is expected to be 10.
    const auto ring = P({0, 0, 0, 10, 10, 10, 10, 0, 0, 0});
    ASSERT_EQ(KvrShapeGeneratePolygon(&f, 5, 1, nullptr, ring.data(), (c.dims & 1) ? kZ : nullptr,
                                      c.m ? c.m : ((c.dims & 2) ? kAllNaN : nullptr)),
              0);
    ASSERT_EQ(SES_feature_compress(&f, l->eflags), 0);
    // Area and length are asked for before the insert, so they give an independent value for the
    // columns and for f.area afterwards.
    double area = 0, len = 0;
    ASSERT_EQ(KvrShapeGetArea(&f, &area), 0);
    ASSERT_EQ(KvrShapeGetLength(&f, &len), 0);
    int32_t fid = 0;
    ASSERT_EQ(insert(s, f, &fid), 0);
    std::u16string row = u"FROM f" + S16(id) + u" WHERE fid = " + S16(fid);
    EXPECT_DOUBLE_EQ(number_of(u"area", row), area);
    EXPECT_DOUBLE_EQ(number_of(u"len", row), len);
    EXPECT_DOUBLE_EQ(f.area, area) << "the caller's record holds plane units after the insert";
    EXPECT_DOUBLE_EQ(number_of(u"emaxx", row), 10);
    // Missing z and missing measures are stored differently: without z both z columns hold 0,
    // while the measure columns hold NULL. With z, the five values used from kZ span 10 to 13.
    EXPECT_DOUBLE_EQ(number_of(u"eminz", row), (c.dims & 1) ? 10 : 0);
    EXPECT_DOUBLE_EQ(number_of(u"emaxz", row), (c.dims & 1) ? 13 : 0);
    EXPECT_EQ(is_null(u"SELECT TO_CHAR(min_measure) " + row), c.measures_null);
    EXPECT_EQ(is_null(u"SELECT TO_CHAR(max_measure) " + row), c.measures_null);
    id++;
  }
}

TEST_F(FeatureRows, RowFormInsertsTheGivenFid) {
  make_layer(30, DB_STORAGE_QELLOB | 0x1e, 100);
  DB_StreamRecord *s = open_stream(30);
  Feature f;
  build(f, shape_cases()[1], layer(30), false, false);
  // The record's own fid is made to differ from the argument, to show which one counts: the row
  // gets 77, and the 5 in the record is overwritten.
  f.fid = 5;
  int32_t fid = 77;
  ASSERT_EQ(insert(s, f, &fid, true), 0);
  EXPECT_EQ(f.fid, 77);
  EXPECT_EQ(count_of(u"FROM f30 WHERE fid = 77"), 1);
  EXPECT_EQ(bytes_of(u"SELECT rawtohex(points) FROM f30 WHERE fid = 77"), f.bytes());
}

// A stream writer binds one feature record at set-up and later hands each
// row's feature to the writer as the stream's current feature; a fid of 0
// asks the writer for the id, and the row written is that current feature
// with the id handed back.
TEST_F(FeatureRows, CurrentFeatureIsWrittenOverTheOneBoundAtSetUp) {
  for (const Storage &st : kStorages) {
    SCOPED_TRACE(st.name);
    // The position of st in kStorages gives each storage its own layer: 31, 32 and 33.
    int32_t id = 31 + int32_t(&st - kStorages);
    make_layer(id, st.flag | 0x1e, 100);
    DB_StreamRecord *s = open_stream(id);
    Feature bound;
    build(bound, shape_cases()[1], layer(id), false, false);
    // Set-up and bind happen once, outside the loop. The three executes below reuse them, so the
    // data of each row can come only from s->feature.
    ASSERT_EQ(db_init_insert_feature(s), 0);
    ASSERT_EQ(db_bind_insert_update_feature(s, 1, &bound, 1), 0);
    for (int i = 0; i < 3; i++) {
      Feature f;
      // The rows use shapes 2, 3 and 4 while the bound record is shape 1, so the entity, point
      // count and length read back are compared with the current feature and not with the bound
      // one.
      build(f, shape_cases()[2 + i], layer(id), false, false);
      double len = 0;
      ASSERT_EQ(KvrShapeGetLength(&f, &len), 0);
      // The stream keeps a pointer, not a copy made here, so it is set again on each pass: the f
      // of the pass before no longer exists.
      s->feature = &f;
      int32_t fid = 0;
      ASSERT_EQ(db_execute_insert_feature(s, &fid), 0) << utf8(s->extended_error.message);
      ASSERT_GT(fid, 0);
      EXPECT_EQ(f.fid, fid);
      std::u16string row = u"FROM f" + S16(id) + u" WHERE fid = " + S16(fid);
      ASSERT_EQ(count_of(row), 1) << "the row carries the id handed back";
      EXPECT_EQ(number_of(u"entity", row), f.entity);
      EXPECT_EQ(number_of(u"numofpts", row), f.numofpts);
      EXPECT_DOUBLE_EQ(number_of(u"len", row), len) << "in plane units";
    }
    EXPECT_EQ(count_of(u"FROM f" + S16(id) + u" WHERE fid = 0"), 0);
    EXPECT_EQ(bound.fid, 0) << "the record bound at set-up is not written";
  }
}

// Coordinates become system units by subtracting the false origin (-400, -300) and multiplying by
// 1000. The first rectangle is then 500 to 1500 both ways and touches cells 0 and 1 on each axis,
// 4 rows. The second is 0 to 2500 by 0 to 1500, which is 3 by 2 or 6 cells at level 1. At level 2,
// with cells of 10 units, it fits in one cell, and its gx of 0 carries the level as 0x1000000.
TEST_F(FeatureRows, GridRowsFollowTheLevelRule) {
  // 1000 units: a grid size of 1 is 1000 system units.
  struct Case {
    const char *name;
    double g1, g2;
    double x0, y0, x1, y1;  // a rectangle's corners in plane units
    int rows;
    long long first_gx;
  } const cases[] = {
      {"four level-1 cells", 1, 0, -399.5, -299.5, -398.5, -298.5, 4, 0},
      {"six level-1 cells move to level 2", 1, 10, -400, -300, -397.5, -298.5, 1, 0x1000000},
  };
  int32_t id = 40;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A second grid size of 0 leaves the first case with one level, while the second case has a
    // coarser level to move to.
    make_layer(id, DB_STORAGE_QELBINARY | 0x1e, c.g1, c.g2);
    DB_StreamRecord *s = open_stream(id);
    Feature f;
    ASSERT_EQ(KvrsShapeInit(&f, layer(id)->coordref), 0);
    KvrShapeEnvelope env{c.x0, c.y0, c.x1, c.y1};
    ASSERT_EQ(KvrShapeGenerateRectangle(&f, &env), 0);
    ASSERT_EQ(SES_feature_compress(&f, layer(id)->eflags), 0);
    int32_t fid = 0;
    ASSERT_EQ(insert(s, f, &fid), 0);
    std::u16string from = u"FROM s" + S16(id);
    EXPECT_EQ(count_of(from), c.rows);
    EXPECT_EQ(number_of(u"MIN(gx)", from), c.first_gx);
    EXPECT_EQ(number_of(u"MIN(eminx)", from), f.minx) << "the feature's envelope in every row";
    id++;
  }
}

TEST_F(FeatureRows, ExtentWidensWithEachShapeAndKeepsNaNOut) {
  make_layer(50, DB_STORAGE_QELBINARY | 0x1e | 0x10000, 100);
  DB_StreamRecord *s = open_stream(50);
  SE_LayerRecord *l = layer(50);
  // An empty extent is held as a minimum above its maximum, so the first shape replaces both
  // bounds. Elements 0 to 3 are min x, min y, max x and max y.
  EXPECT_GT(s->write_extent[0], s->write_extent[2]) << "starts empty";
  // The first line covers x 1 to 3 and y 2 to 4, the second x -5 to 0 and y 0 to 9. Their union is
  // -5, 0, 3, 9, taking bounds from both lines. The z values 7 to 8 and -1 to 2 join to -1 to 8.
  const auto a = P({1, 2, 3, 4}), b = P({-5, 0, 0, 9});
  const double za[2] = {7, 8}, zb[2] = {-1, 2};
  // Both pairs must have one type for the braced list to work. The z arrays decay to const double
  // pointers, and both point lists are const vectors of the same type.
  for (auto [pts, z] : {std::pair{&a, za}, std::pair{&b, zb}}) {
    Feature f;
    ASSERT_EQ(KvrsShapeInit(&f, l->coordref), 0);
    ASSERT_EQ(KvrShapeGenerateSimpleLine(&f, 2, 1, nullptr, pts->data(), z, nullptr), 0);
    ASSERT_EQ(SES_feature_compress(&f, l->eflags), 0);
    int32_t fid = 0;
    ASSERT_EQ(insert(s, f, &fid), 0);
  }
  EXPECT_DOUBLE_EQ(s->write_extent[0], -5);
  EXPECT_DOUBLE_EQ(s->write_extent[1], 0);
  EXPECT_DOUBLE_EQ(s->write_extent[2], 3);
  EXPECT_DOUBLE_EQ(s->write_extent[3], 9);
  EXPECT_DOUBLE_EQ(s->write_zm_range[0], -1);
  EXPECT_DOUBLE_EQ(s->write_zm_range[2], 8);
  EXPECT_EQ(s->write_zm_range[1], 0) << "a layer without measures keeps 0";

  // A nil shape has no coordinates, so its envelope fields mustn't reach the running extent. A
  // stray 0 would not show in min y, which is already 0, but the -5 and 0 together must both
  // survive.
  Feature nil;
  build(nil, shape_cases()[0], l, false, false);
  int32_t fid = 0;
  ASSERT_EQ(insert(s, nil, &fid), 0);
  EXPECT_DOUBLE_EQ(s->write_extent[0], -5) << "a nil shape leaves the extent alone";
  EXPECT_DOUBLE_EQ(s->write_extent[1], 0);

  const double nan_env[4] = {kNaN, 1, 2, 3}, zm[4] = {0, 0, 0, 0};
  EXPECT_EQ(db_layer_update_extent(s, nan_env, zm), 0);
  EXPECT_TRUE(std::isnan(s->write_extent[0])) << "a NaN bound replaces the stored one";
}

TEST_F(FeatureRows, HostileBuffersWriteNothing) {
  make_layer(60, DB_STORAGE_QELLOB | 0x1e, 100);
  DB_StreamRecord *s = open_stream(60);
  SE_LayerRecord *l = layer(60);
  std::vector<HostileCase> cases = hostile_buffer_cases();
  // The envelope is in system units, so 5000 is 5 plane units here. The points in the buffer stay
  // as they were, and the record and its body then disagree.
  cases.push_back({"envelope that does not match", [](Feature &f) { f.maxx += 5000; }});
  cases.push_back({"no buffer", [](Feature &f) {
                     // The pointer and the size are cleared along with the free, so the record no
                     // longer refers to the released memory.
                     free(f.compressed);
                     f.compressed = nullptr;
                     f.alloc_size = 0;
                   }});
  for (const HostileCase &c : cases) {
    SCOPED_TRACE(c.name);
    Feature f;
    // The shape is built anew for each case because spoil damages the record and its buffer. Each
    // case therefore tests a single kind of damage.
    build(f, shape_cases()[7], l, false, false);
    c.spoil(f);
    int32_t fid = 0;
    EXPECT_EQ(insert(s, f, &fid), SE_INVALID_SHAPE);
    // The fid staying 0 shows that the refusal comes before the id request, and the two counts at
    // the end show that neither table was touched by any case.
    EXPECT_EQ(fid, 0) << "no id taken";
  }
  EXPECT_EQ(count_of(u"FROM f60"), 0);
  EXPECT_EQ(count_of(u"FROM s60"), 0);
}

TEST_F(FeatureRows, RefusesOtherStorages) {
  // The refusal may come from any of the three steps in insert, since the helper passes on the
  // first non-zero status; the test fixes only the code, not the step.
  make_layer(70, DB_STORAGE_SDO_GEOMETRY | 0x1e, 100);
  DB_StreamRecord *s = open_stream(70);
  Feature f;
  build(f, shape_cases()[1], layer(70), false, false);
  int32_t fid = 0;
  EXPECT_EQ(insert(s, f, &fid), SE_INVALID_LAYER_STORAGE);

  make_layer(71, DB_STORAGE_OGCWKB | 0x1e | 0x400000, 1);
  DB_StreamRecord *w = open_stream(71);
  Feature cad;
  ASSERT_EQ(KvrsShapeInit(&cad, layer(71)->coordref), 0);
  const auto pts = P({0, 0, 1, 1});
  ASSERT_EQ(KvrShapeGenerateSimpleLine(&cad, 2, 1, nullptr, pts.data(), nullptr, nullptr), 0);
  // The CAD bytes are attached after the line is generated and before the compress, so the
  // compressed feature handed to the insert is made from a record that already has them.
  const unsigned char data[8] = {0xac, 0xdb, 0x91, 0x3a, 1, 2, 3, 4};  // the host's own CAD
  ASSERT_EQ(SES_comp_feature_set_cad(&cad, data, sizeof data), 0);
  ASSERT_EQ(SES_feature_compress(&cad, layer(71)->eflags), 0);
  EXPECT_EQ(insert(w, cad, &fid), SE_CAD_IN_WKB_LAYER) << "CAD data has no place in OGC WKB";
  EXPECT_EQ(count_of(u"FROM f71"), 0);
}

}  // namespace
}  // namespace geomtest

namespace geomtest {
namespace {

// Adds to the insert helpers a known starting table of three point features and a replacement
// shape that differs from them in kind, size and grid cells. The tests then change some rows and
// check the others are as before.
class FeatureUpdates : public FeatureRows {
 protected:
  // Three features inserted with fids 1, 2, 3 on layer id (grid 1 unit).
  DB_StreamRecord *three(int32_t id, int32_t eflags, std::vector<std::unique_ptr<Feature>> &keep) {
    make_layer(id, eflags, 1);
    DB_StreamRecord *s = open_stream(id);
    for (int i = 0; i < 3; i++) {
      // The features live on the heap, so their addresses hold while the vector grows. The caller
      // owns them through keep and reads the assigned fids from them.
      keep.push_back(std::make_unique<Feature>());
      build(*keep.back(), shape_cases()[1], layer(id), false, false);
      int32_t fid = 0;
      EXPECT_EQ(insert(s, *keep.back(), &fid), 0);
    }
    return s;
  }
  // With the false origin of (-400, -300), the rectangle spans 410 to 412.5 by 310 to 311.5 grid
  // cells of 1 unit. That gives columns 410 to 412 and rows 310 to 311, so 6 grid rows. Its area
  // is 2.5 times 1.5, or 3.75.
  void moved(Feature &f, SE_LayerRecord *l) {
    ASSERT_EQ(KvrsShapeInit(&f, l->coordref), 0);
    KvrShapeEnvelope env{10, 10, 12.5, 11.5};
    ASSERT_EQ(KvrShapeGenerateRectangle(&f, &env), 0);
    ASSERT_EQ(SES_feature_compress(&f, l->eflags), 0);
  }
};

TEST_F(FeatureUpdates, OneRowRewritesTheRowAndItsGridRows) {
  for (const Storage &st : kStorages) {
    SCOPED_TRACE(st.name);
    // The bits of the storage flag from 24 upward set the layer ids apart, so the three passes
    // don't share tables.
    int32_t id = 100 + (st.flag >> 24);
    std::vector<std::unique_ptr<Feature>> keep;
    DB_StreamRecord *s = three(id, st.flag | 0x1e, keep);
    Feature f;
    moved(f, layer(id));
    int32_t fid = keep[1]->fid;
    // The order is set-up with the row's id, current feature, execute, then
    // db_execute_insert_spix. Unlike the insert helper, an update needs this last call from the
    // test, and the grid counts below are read after it.
    ASSERT_EQ(db_init_update_one_feature(s, &f, &fid), 0);
    s->feature = &f;
    ASSERT_EQ(db_execute_update_features(s, 1, &fid), 0) << utf8(s->extended_error.message);
    ASSERT_EQ(db_execute_insert_spix(s), 0);
    std::u16string row = u"FROM f" + S16(id) + u" WHERE fid = " + S16(fid);
    EXPECT_EQ(number_of(u"entity", row), KVR_ENTITY_AREA);
    EXPECT_DOUBLE_EQ(number_of(u"emaxx", row), 12.5);
    EXPECT_DOUBLE_EQ(number_of(u"area", row), 3.75);
    Bytes want = f.bytes();
    if (st.flag == DB_STORAGE_OGCWKB) {  // written through the row's locator
      unsigned char *wkb = nullptr;
      // Starting from a null pointer and capacity 0, the conversion allocates the buffer. The
      // caller owns it and releases it with free once the bytes are copied.
      int32_t capacity = 0, size = 0;
      ASSERT_EQ(db_feature_to_wkb(&f, layer(id)->coordref, &wkb, &capacity, &size), 0);
      want.assign(wkb, wkb + size);
      free(wkb);
    }
    EXPECT_EQ(bytes_of(u"SELECT rawtohex(points) " + row), want);
    std::u16string grid = u"FROM s" + S16(id) + u" WHERE sp_fid = " + S16(fid);
    EXPECT_EQ(count_of(grid), 6) << "cells 410..412 x 310..311";
    EXPECT_EQ(number_of(u"MIN(gx)", grid), 410);
    EXPECT_EQ(number_of(u"MIN(gy)", grid), 310);
    // The two other points keep one grid row each. A deletion that took in more than the updated
    // fid would lower this count.
    EXPECT_EQ(count_of(u"FROM s" + S16(id) + u" WHERE sp_fid <> " + S16(fid)), 2)
        << "the others untouched";
  }
}

// A list update names its rows by ROWID; an OGCWKB layer's rows get the
// one WKB image through their locators, selected by those ROWIDs. A
// shorter shape given to the same rows afterwards is stored whole and
// alone: nothing of the longer one it replaced stays behind it.
TEST_F(FeatureUpdates, ListUpdateByRowIds) {
  for (int32_t storage : {DB_STORAGE_QELLOB, DB_STORAGE_OGCWKB}) {
    SCOPED_TRACE(storage == DB_STORAGE_OGCWKB ? "OGCWKB" : "QELLOB");
    int32_t id = storage == DB_STORAGE_OGCWKB ? 111 : 110;
    std::u16string f_table = u"f" + S16(id), s_table = u"s" + S16(id);
    std::vector<std::unique_ptr<Feature>> keep;
    DB_StreamRecord *s = three(id, storage | 0x1e, keep);
    Bytes untouched =
        bytes_of(u"SELECT rawtohex(points) FROM " + f_table + u" WHERE fid = " + S16(keep[1]->fid));
    // The first and third rows are updated and the middle one is left out, so an update that
    // reached past its list would show in the row between them.
    const int32_t fids[2] = {keep[0]->fid, keep[2]->fid};
    // The rows' ROWIDs as they stand (an update may move a row).
    auto rowids_now = [&] {
      // ROWIDs are passed as one flat array of 18 characters each, padded with blanks and without
      // terminators: the first fills 0 to 17, the second 18 to 35.
      std::vector<SE_WCHAR> rowids(2 * 18, u' ');
      for (int i = 0; i < 2; i++) {
        std::u16string r = dbtest::query_text(
            conn(), u"SELECT ROWID FROM " + f_table + u" WHERE fid = " + S16(fids[i]));
        EXPECT_LE(r.size(), 18u);
        std::copy(r.begin(), r.begin() + std::min<size_t>(r.size(), 18), rowids.begin() + 18 * i);
      }
      return rowids;
    };
    // What the points column holds for f.
    auto stored = [&](Feature &f) {
      // The expected bytes depend on the storage: the compressed buffer as it is for QELLOB, and
      // the WKB image of the same feature for OGCWKB.
      Bytes want = f.bytes();
      if (storage == DB_STORAGE_OGCWKB) {
        unsigned char *wkb = nullptr;
        int32_t capacity = 0, size = 0;
        EXPECT_EQ(db_feature_to_wkb(&f, layer(id)->coordref, &wkb, &capacity, &size), 0);
        want.assign(wkb, wkb + size);
        free(wkb);
      }
      return want;
    };
    std::vector<SE_WCHAR> rowids = rowids_now();
    Feature f;
    moved(f, layer(id));
    ASSERT_EQ(db_init_update_features(s, 1, &f, 2, rowids.data(), fids), 0);
    s->feature = &f;
    ASSERT_EQ(db_execute_update_features(s, 2, fids), 0) << utf8(s->extended_error.message);
    ASSERT_EQ(db_execute_insert_spix(s), 0);
    // Entity 8 is the area rectangle from moved() and entity 1 the original point. Two rows must
    // have changed and the middle one must not.
    EXPECT_EQ(count_of(u"FROM " + f_table + u" WHERE entity = 8"), 2);
    EXPECT_EQ(
        count_of(u"FROM " + f_table + u" WHERE fid = " + S16(keep[1]->fid) + u" AND entity = 1"),
        1);
    // Each updated row has the rectangle's 6 cells, so two rows give 12. Old point cells left
    // behind would raise the count.
    EXPECT_EQ(count_of(u"FROM " + s_table + u" WHERE sp_fid <> " + S16(keep[1]->fid)), 12);
    for (int32_t fid : fids)
      EXPECT_EQ(bytes_of(u"SELECT rawtohex(points) FROM " + f_table + u" WHERE fid = " + S16(fid)),
                stored(f))
          << fid;
    EXPECT_EQ(
        bytes_of(u"SELECT rawtohex(points) FROM " + f_table + u" WHERE fid = " + S16(keep[1]->fid)),
        untouched);

    Feature point;
    build(point, shape_cases()[1], layer(id), false, false);
    // The ROWIDs are read again because the first update may have moved the rows, and stale ones
    // could miss them.
    rowids = rowids_now();
    ASSERT_EQ(db_init_update_features(s, 0, &point, 2, rowids.data(), fids), 0);
    s->feature = &point;
    ASSERT_EQ(db_execute_update_features(s, 2, fids), 0) << utf8(s->extended_error.message);
    ASSERT_EQ(db_execute_insert_spix(s), 0);
    // Guards the check below: only a new value shorter than the old one can show leftover bytes at
    // its end.
    ASSERT_LT(stored(point).size(), stored(f).size());
    for (int32_t fid : fids)
      EXPECT_EQ(bytes_of(u"SELECT rawtohex(points) FROM " + f_table + u" WHERE fid = " + S16(fid)),
                stored(point))
          << fid << ": the shorter shape alone";
    // A list of 101 rows is refused as a bad parameter. Both arrays hold just two entries, so this
    // relies on the count being checked before they are read.
    EXPECT_EQ(db_init_update_features(s, 0, &f, 101, rowids.data(), fids), SE_INVALID_PARAM_VALUE);
  }
}

TEST_F(FeatureUpdates, NilShapeLosesItsGridRows) {
  std::vector<std::unique_ptr<Feature>> keep;
  DB_StreamRecord *s = three(120, DB_STORAGE_QELBINARY | 0x1f, keep);
  Feature nil;
  build(nil, shape_cases()[0], layer(120), false, false);
  // Of the three point rows, one per grid cell, the last turns nil. Its feature row stays with
  // entity 0, and the grid table drops from 3 rows to 2.
  int32_t fid = keep[2]->fid;
  ASSERT_EQ(db_init_update_one_feature(s, &nil, &fid), 0);
  s->feature = &nil;
  ASSERT_EQ(db_execute_update_features(s, 1, &fid), 0);
  ASSERT_EQ(db_execute_insert_spix(s), 0);
  EXPECT_EQ(count_of(u"FROM s120 WHERE sp_fid = " + S16(fid)), 0);
  EXPECT_EQ(count_of(u"FROM s120"), 2);
  EXPECT_EQ(count_of(u"FROM f120 WHERE fid = " + S16(fid) + u" AND entity = 0"), 1);
}

}  // namespace
}  // namespace geomtest

namespace geomtest {
namespace {

// In cell units the first line runs from (0.5, 0.2) to (2.5, 2.4). It crosses x = 1 at y = 0.75, y
// = 1 at x = 1.23, x = 2 at y = 1.85 and y = 2 at x = 2.14. The cells met are (0,0), (1,0), (1,1),
// (2,1) and (2,2): 5 of the 9 in its envelope. The second line stays in row 0 and covers columns 0
// and 1, so both cells remain.
TEST_F(FeatureRows, SparseGridKeepsTheCellsTheShapeMeets) {
  struct Case {
    const char *name;
    std::vector<KvrShapePoint> line;  // plane units; 1 unit is one cell
    int rows;
  } const cases[] = {
      {"a slanted line over 3 x 3 cells crosses 5", {{-399.5, -299.8}, {-397.5, -297.6}}, 5},
      {"two cells kept untested", {{-399.5, -299.5}, {-398.5, -299.4}}, 2},
  };
  int32_t id = 140;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    make_layer(id, DB_STORAGE_QELBINARY | 0x1e, 1);
    // The fixture writes a mask of 0, so the table row is changed here, before open_stream fetches
    // the layer record that the insert works from.
    repotest::exec(conn(), u"UPDATE layers SET layer_mask = 32 WHERE layer_id = " + S16(id));
    DB_StreamRecord *s = open_stream(id);
    Feature f;
    ASSERT_EQ(KvrsShapeInit(&f, layer(id)->coordref), 0);
    ASSERT_EQ(KvrShapeGenerateSimpleLine(&f, 2, 1, nullptr, c.line.data(), nullptr, nullptr), 0);
    ASSERT_EQ(SES_feature_compress(&f, layer(id)->eflags), 0);
    int32_t fid = 0;
    ASSERT_EQ(insert(s, f, &fid), 0) << utf8(s->extended_error.message);
    EXPECT_EQ(count_of(u"FROM s" + S16(id)), c.rows);
    id++;
  }
}

}  // namespace
}  // namespace geomtest

namespace geomtest {
namespace {

TEST_F(FeatureRows, CachedEditStatementsAreParsedOnce) {
  make_layer(150, DB_STORAGE_QELBINARY | 0x1e, 1);
  DB_StreamRecord *s = open_stream(150);
  DB_EditCacheEntry *entry = nullptr;
  ASSERT_EQ(db_cache_edit_get_by_id(conn(), 77, &entry), 0);
  // The entry and mode 1 together make the stream take its statements from the cache entry instead
  // of its own; both are needed before the first set-up.
  s->edit_cache_entry = entry;
  s->feature_stmt_mode = 1;
  // The connection may already hold cursors, so the checks compare with this starting value: 2
  // more are expected, one for the feature insert and one for the grid insert.
  int32_t held = conn()->held_cursors;
  // Set up twice before any insert: each record's statement is parsed
  // again, and counted once.
  ASSERT_EQ(db_init_insert_feature(s), 0);
  ASSERT_EQ(db_init_insert_feature(s), 0);
  EXPECT_EQ(conn()->held_cursors, held + 2) << "set up twice, counted once";
  for (int i = 0; i < 3; i++) {
    Feature f;
    build(f, shape_cases()[1], layer(150), false, false);
    int32_t fid = 0;
    ASSERT_EQ(insert(s, f, &fid), 0) << i;
  }
  ASSERT_NE(entry->feature_statements, nullptr);
  EXPECT_EQ(entry->feature_statements->feature_insert.prepared, 1);
  // Set-up has by now run five times, twice alone and three times inside insert, yet hits is 3: it
  // follows the inserts, not the set-ups.
  EXPECT_EQ(entry->feature_statements->feature_insert.hits, 3);
  EXPECT_EQ(entry->feature_statements->spatial_index_insert.prepared, 1);
  EXPECT_EQ(conn()->held_cursors, held + 2) << "one parse of each statement";
  EXPECT_EQ(count_of(u"FROM f150"), 3);
  EXPECT_EQ(count_of(u"FROM s150"), 3);
  // A failed insert lets the failing statement of the record go (the
  // feature insert, then the grid insert): the next insert parses it anew
  // and writes its row and its cell. A refused grid insert rolls the
  // transaction back, the rows before it with it.
  const struct {
    const char *statement;
    DB_ConnectionCursor *record;
    int rows;  // feature rows then
  } failures[] = {{"(fid,numofpts", &entry->feature_statements->feature_insert, 4},
                  {"(sp_fid, gx", &entry->feature_statements->spatial_index_insert, 1}};
  // Three rows exist at the start. The refused feature insert leaves them, and the retry makes 4.
  // The refused grid insert then rolls back all 4, and its retry is the only row left, so 1. The
  // order of the two cases matters for these counts.
  for (const auto &c : failures) {
    SCOPED_TRACE(c.statement);
    Feature f;
    build(f, shape_cases()[1], layer(150), false, false);
    int32_t fid = 0;
    // The text is a piece of the statement's column list and picks which execute fails, with error
    // 1031. It is cleared straight after the attempt, or the retry would fail as well.
    QELOCIExecuteFault(c.statement, 1031);
    EXPECT_EQ(insert(s, f, &fid), SE_DB_IO_ERROR);
    QELOCIExecuteFault(nullptr, 0);
    EXPECT_EQ(c.record->prepared, 0);
    // Only the failing statement's cursor is given up, so the count falls from 2 to 1 above the
    // start; the other record stays parsed.
    EXPECT_EQ(conn()->held_cursors, held + 1);
    // Set back to 0 because the failed attempt may have left an id in it, and 0 is what asks for a
    // new one.
    fid = 0;
    ASSERT_EQ(insert(s, f, &fid), 0) << utf8(s->extended_error.message);
    EXPECT_EQ(c.record->prepared, 1);
    EXPECT_EQ(conn()->held_cursors, held + 2);
    EXPECT_EQ(count_of(u"FROM f150"), c.rows);
    EXPECT_EQ(count_of(u"FROM s150 WHERE sp_fid = " + S16(fid)), 1);
  }
  // Without a set-up of its own, the stream's next insert after a refused
  // grid insert parses the record's grid insert anew and writes its cell.
  {
    DB_ConnectionCursor *grid = &entry->feature_statements->spatial_index_insert;
    Feature f;
    build(f, shape_cases()[1], layer(150), false, false);
    // The feature is bound once and executed twice, with no call to db_init_insert_feature
    // between. The second execute therefore has to notice by itself that the grid statement is no
    // longer prepared.
    ASSERT_EQ(db_bind_insert_update_feature(s, 1, &f, 1), 0);
    int32_t fid = 0;
    QELOCIExecuteFault("(sp_fid, gx", 1031);
    EXPECT_EQ(db_execute_insert_feature(s, &fid), SE_DB_IO_ERROR);
    QELOCIExecuteFault(nullptr, 0);
    EXPECT_EQ(grid->prepared, 0);
    fid = 0;
    ASSERT_EQ(db_execute_insert_feature(s, &fid), 0) << utf8(s->extended_error.message);
    EXPECT_EQ(grid->prepared, 1);
    EXPECT_EQ(conn()->held_cursors, held + 2);
    EXPECT_EQ(count_of(u"FROM s150 WHERE sp_fid = " + S16(fid)), 1);
  }
  s->feature_stmt_mode = 2;
  Feature f;
  build(f, shape_cases()[1], layer(150), false, false);
  EXPECT_EQ(db_init_insert_feature(s), SE_DB_IO_ERROR) << "no other statement source";
  // The stream is put back to its own statements and separated from the cache entry before
  // TearDown frees it.
  s->feature_stmt_mode = 0;
  s->edit_cache_entry = nullptr;
}

}  // namespace
}  // namespace geomtest
