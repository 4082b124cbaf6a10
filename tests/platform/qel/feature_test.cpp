/* Tests of the host's compressed shape: exact round trips for every entity
 * kind, the head, malformed buffers, precision conversion, allocation and
 * the annotation and CAD services. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "kvr.h"
#include "qel_feature.h"
#include "qel_status.h"
#include "qel_varint.h"
#include "ses_shape_error_map.h"
#include "shape_cases.h"

using namespace shapecases;

namespace {

using Bytes = std::vector<unsigned char>;

struct CrefDeleter {
  void operator()(KvrCoordRefRecord *c) const { KvrCoordRefFree(c); }
};
using Cref = std::unique_ptr<KvrCoordRefRecord, CrefDeleter>;

Cref make_cref(double units, int precision = KVR_PRECISION_HIGH) {
  KvrCoordRef c = nullptr;
  EXPECT_EQ(KvrCoordRefCreate(&c), 0);
  EXPECT_EQ(KvrCoordRefSetXY(c, -1000, -1000, units), 0);
  EXPECT_EQ(KvrCoordRefSetZ(c, -100, units), 0);
  EXPECT_EQ(KvrCoordRefSetM(c, -100, units), 0);
  EXPECT_EQ(KvrCoordRefSetPrecision(c, precision), 0);
  return Cref(c);
}

/* A zeroed feature that frees what it holds. */
struct Feature : COMPRESSED_FEATURE {
  Feature() : COMPRESSED_FEATURE{} {}
  ~Feature() { SES_comp_feature_free(this); }
  Feature(const Feature &) = delete;
  Bytes bytes() const {
    return Bytes(compressed, compressed + SES_get_compressed_buffer_size(compressed));
  }
  void load(const Bytes &b) {
    ASSERT_EQ(SES_comp_feature_alloc_by_size(this, 0, (int32_t)b.size()), 0);
    if (!b.empty()) std::memcpy(compressed, b.data(), b.size());
  }
};

}  // namespace

TEST(Feature, RoundTripsEveryKindExactly) {
  Cref cref = make_cref(1000);
  for (const ShapeCase &c : shape_cases()) {
    for (int zm = 0; zm < 4; zm++) {
      SCOPED_TRACE(std::string(c.name) + " zm=" + std::to_string(zm));
      Feature a;
      ASSERT_EQ(KvrsShapeInit(&a, cref.get()), 0);
      ASSERT_EQ(build(c, &a, zm & 1, zm & 2), 0);
      ASSERT_EQ(SES_feature_compress(&a, 0), 0);
      Bytes first = a.bytes();
      EXPECT_EQ(first[SES_COMP_PRECISION_AT], 1);

      Feature b;
      b.load(first);
      SES_FEATURE_LAYER layer{0, cref.get(), nullptr};
      ASSERT_EQ(SES_feature_uncompress(1, &b, &layer), 0);
      EXPECT_EQ(b.coordref, cref.get()) << "mode 1 borrows the layer's reference";
      EXPECT_EQ(b.entity, a.entity);
      EXPECT_EQ(b.numofpts, a.numofpts);
      EXPECT_EQ(b.nparts, a.nparts);
      EXPECT_EQ(b.dims, a.dims);
      EXPECT_EQ(b.minx, a.minx);
      EXPECT_EQ(b.maxy, a.maxy);
      for (int32_t i = 0; i < a.numofpts; i++) {
        EXPECT_EQ(b.points[i].x, a.points[i].x);
        EXPECT_EQ(b.points[i].y, a.points[i].y);
        if (a.dims & KVR_DIM_M) {
          EXPECT_EQ(b.mvalues[i], a.mvalues[i]);
        }
      }
      ASSERT_EQ(SES_feature_compress(&b, 0), 0);
      EXPECT_EQ(b.bytes(), first);
      EXPECT_EQ(KvrsShapeVerify(&b), 0);
    }
  }
}

TEST(Feature, HeadAndEmptyShape) {
  Feature f;
  ASSERT_EQ(SES_comp_feature_alloc_by_size(&f, 0, 0), 0);
  EXPECT_EQ(SES_get_compressed_buffer_size(f.compressed), 8);
  f.fid = 42;
  ASSERT_EQ(SES_feature_uncompress(0, &f, nullptr), 0);
  EXPECT_EQ(f.entity, KVR_ENTITY_NIL);
  EXPECT_EQ(f.fid, 42) << "the host's fid survives";

  Cref basic = make_cref(10, KVR_PRECISION_BASIC);
  Feature p;
  ASSERT_EQ(KvrsShapeInit(&p, basic.get()), 0);
  KvrShapePoint pt{5, 5};
  ASSERT_EQ(KvrShapeGeneratePoint(&p, 1, &pt, nullptr, nullptr), 0);
  ASSERT_EQ(SES_feature_compress(&p, 0), 0);
  Bytes b = p.bytes();
  EXPECT_EQ(b[SES_COMP_PRECISION_AT], 0) << "basic precision";
  LONG body = 0;
  SES_decode_varLONG(b.data(), &body);
  EXPECT_EQ((size_t)body + 8, b.size());
  EXPECT_EQ(SES_get_compressed_buffer_size_checked(b.data(), b.size()), (int32_t)b.size());
  EXPECT_EQ(SES_get_compressed_buffer_size_checked(b.data(), b.size() - 1), -1);
}

TEST(Feature, PointsAreCompact) {
  Cref cref = make_cref(1000);
  Feature f;
  ASSERT_EQ(KvrsShapeInit(&f, cref.get()), 0);
  std::vector<KvrShapePoint> ring;
  for (int i = 0; i < 1000; i++)
    ring.push_back({100 + 50 * std::cos(i * 0.00628), 100 + 50 * std::sin(i * 0.00628)});
  ring.push_back(ring.front());
  ASSERT_EQ(
      KvrShapeGeneratePolygon(&f, (int32_t)ring.size(), 1, nullptr, ring.data(), nullptr, nullptr),
      0);
  ASSERT_EQ(SES_feature_compress(&f, 0), 0);
  EXPECT_LT(f.bytes().size(), ring.size() * 16 / 3) << "neighbouring points take a few bytes";
}

TEST(Feature, MalformedBuffersNeverCrash) {
  Cref cref = make_cref(1000);
  Feature a;
  ASSERT_EQ(KvrsShapeInit(&a, cref.get()), 0);
  ASSERT_EQ(build(shape_cases()[7], &a, true, true), 0);
  ASSERT_EQ(SES_feature_compress(&a, 0), 0);
  Bytes good = a.bytes();
  /* every truncation fails cleanly */
  for (size_t cut = 0; cut < good.size(); cut++) {
    Feature f;
    f.load(Bytes(good.begin(), good.begin() + cut));
    int rc = SES_feature_uncompress(1, &f, nullptr);
    if (cut >= 8) {
      EXPECT_EQ(rc, SE_INVALID_SHAPE) << cut;
    }
    EXPECT_EQ(f.numofpts, 0) << cut;
  }
  /* every byte changed: a status, never a crash or a broken shape */
  for (size_t at = 0; at < good.size(); at++) {
    for (int delta : {1, 0x40, 0x80}) {
      Bytes bad = good;
      bad[at] = (unsigned char)(bad[at] + delta);
      Feature f;
      f.load(bad);
      if (SES_feature_uncompress(1, &f, nullptr) == 0) {
        EXPECT_EQ(KvrsShapeCheck(&f), 0) << at;
      }
    }
  }
}

TEST(Feature, BasicPrecisionBufferMovesToTheLayersUnits) {
  Cref basic = make_cref(10, KVR_PRECISION_BASIC), high = make_cref(1000, KVR_PRECISION_HIGH);
  Feature a;
  ASSERT_EQ(KvrsShapeInit(&a, basic.get()), 0);
  auto line = P({1.5, 2.5, 3.5, 4.5});
  ASSERT_EQ(KvrShapeGenerateLine(&a, 2, 1, nullptr, line.data(), nullptr, nullptr), 0);
  ASSERT_EQ(SES_feature_compress(&a, 0), 0);
  Feature b;
  b.load(a.bytes());
  SES_FEATURE_LAYER layer{0, high.get(), basic.get()};
  ASSERT_EQ(SES_feature_uncompress(0, &b, &layer), 0);
  EXPECT_EQ(b.coordref, nullptr) << "mode 0 leaves the reference to the caller";
  EXPECT_EQ(b.points[0].x, a.points[0].x * 100);
  EXPECT_EQ(b.points[1].y, a.points[1].y * 100);
  b.coordref = high.get();
  ASSERT_EQ(SES_feature_compress(&b, 0), 0);
  EXPECT_EQ(b.bytes()[SES_COMP_PRECISION_AT], 1) << "now of high precision";
}

TEST(Feature, AllocationKeepsContent) {
  Feature f;
  ASSERT_EQ(SES_comp_feature_alloc(&f, 100, SES_EFLAG_HAS_Z, 1), 0);
  EXPECT_TRUE(KvrsShapeIsActive(&f));
  int32_t first = f.alloc_size;
  EXPECT_GE(first, 100 * 20);
  f.compressed[0] = 0x2a;
  ASSERT_EQ(SES_comp_feature_alloc_by_size(&f, 0, first * 3), 0);
  EXPECT_EQ(f.compressed[0], 0x2a);
  EXPECT_EQ(SES_comp_feature_alloc_by_size(&f, 0, -1), SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(SES_comp_feature_alloc2(nullptr, 1, 1, 0, 0, 1), SE_INVALID_POINTER);
}

TEST(Feature, AnnotationAndCadParts) {
  Cref cref = make_cref(1000);
  Feature a;
  ASSERT_EQ(KvrsShapeInit(&a, cref.get()), 0);
  ASSERT_EQ(build(shape_cases()[6], &a, false, false), 0);
  SE_ANNO note{};
  const char16_t text[] = u"Main St";
  std::memcpy(note.text, text, sizeof text);
  note.x = 3;
  note.angle = 45;
  ASSERT_EQ(SES_anno_copy(&note, &a), 0);
  const unsigned char cad[] = {0xAC, 0xDB, 0x91, 0x3A, 1, 2, 3};
  ASSERT_EQ(SES_comp_feature_set_cad(&a, cad, sizeof cad), 0);

  ASSERT_EQ(SES_feature_compress(&a, 0), 0);
  EXPECT_FALSE(SES_comp_feature_entity_has_cad(&a)) << "parts only with the layer's flags";
  EXPECT_TRUE(SES_comp_feature_has_cad(&a));
  ASSERT_EQ(SES_feature_compress(&a, SES_EFLAG_ANNO | SES_EFLAG_CAD), 0);
  EXPECT_TRUE(SES_comp_feature_entity_has_cad(&a));
  Bytes stored = a.bytes();

  Feature b;
  b.load(stored);
  ASSERT_EQ(SES_feature_uncompress(1, &b, nullptr), 0);
  ASSERT_NE(b.anno, nullptr);
  EXPECT_EQ(std::u16string(b.anno->text), u"Main St");
  EXPECT_EQ(b.anno->angle, 45);
  ASSERT_NE(b.cad, nullptr);
  EXPECT_EQ(Bytes(b.cad->data, b.cad->data + b.cad->length), Bytes(cad, cad + sizeof cad));
  ASSERT_EQ(SES_feature_compress(&b, SES_EFLAG_ANNO | SES_EFLAG_CAD), 0);
  EXPECT_EQ(b.bytes(), stored);

  /* the CAD part as callers store it: varLONG length, data, 8 readable bytes */
  Feature c;
  c.load(stored);
  SE_ANNO *anno = nullptr;
  const unsigned char *data = nullptr;
  int32_t len = 0;
  ASSERT_EQ(SES_get_compressed_anno_cad(&c, &anno, &data, &len), 0);
  ASSERT_NE(anno, nullptr);
  EXPECT_EQ(anno->x, 3);
  ASSERT_EQ(len, (int32_t)sizeof cad);
  LONG k = 0;
  const unsigned char *after = SES_decode_varLONG(data, &k);
  EXPECT_EQ(k, len);
  uint32_t marker = after[0] | after[1] << 8 | after[2] << 16 | (uint32_t)after[3] << 24;
  EXPECT_EQ(marker, SES_CAD_MARKER);
  EXPECT_EQ(after[len + 7], 0) << "padding";
  const unsigned char *buf = nullptr;
  int32_t size = 0;
  ASSERT_EQ(SES_get_cad_buffer(&c, &buf, &size), 0);
  EXPECT_EQ(buf, data);
  EXPECT_EQ(size, len + 1);

  /* the annotation from a LOB value: the buffer with a 6-byte trailer */
  Bytes lob = stored;
  lob.insert(lob.end(), {5, 0, 0, 0, 8, 0});
  SE_ANNO *from_lob = nullptr;
  ASSERT_EQ(SES_anno_create(&from_lob), 0);
  EXPECT_EQ(SES_uncompress_anno(from_lob, lob.data(), (int32_t)lob.size(), 8), 0);
  EXPECT_EQ(std::u16string(from_lob->text), u"Main St");
  EXPECT_EQ(SES_uncompress_anno(from_lob, lob.data(), (int32_t)lob.size(), 3),
            SE_INVALID_PARAM_VALUE);
  SES_initialize_anno(from_lob);
  EXPECT_EQ(from_lob->text[0], 0);
  SES_anno_free(from_lob);
}

TEST(Feature, AccessorsAndDerivedFields) {
  Cref cref = make_cref(1000);
  Feature f;
  ASSERT_EQ(KvrsShapeInit(&f, cref.get()), 0);
  EXPECT_FALSE(SES_comp_feature_has_3D(&f));
  ASSERT_EQ(build(shape_cases()[6], &f, true, false), 0);
  EXPECT_TRUE(SES_comp_feature_has_3D(&f));
  EXPECT_FALSE(SES_comp_feature_has_measure(&f));
  f.minx = f.maxx = 0;
  ASSERT_EQ(SES_calc_notransmit_fields(&f), 0);
  EXPECT_LT(f.minx, f.maxx);
  EXPECT_DOUBLE_EQ(f.area, 100.0 * 1000 * 1000) << "system units";
  EXPECT_DOUBLE_EQ(f.len, 40.0 * 1000);
}

/* Deltas of every varint length, the NaN marker's 10-byte jumps among
 * them, read back exactly whether they fall in the unchecked batches or in
 * the checked tail of a section; and every cut of such a buffer refused. */
namespace {

/* A multipoint of pts, with z and m where zm says (1 z, 2 m), compressed
 * into a and decoded into b, which must hold a's points and values. */
void RoundTripPoints(Feature *a, Feature *b, const Cref &cref,
                     const std::vector<KvrShapePoint> &pts, const std::vector<double> &z,
                     const std::vector<double> &m, int zm) {
  ASSERT_EQ(KvrsShapeInit(a, cref.get()), 0);
  ASSERT_EQ(KvrShapeGeneratePoint(a, (int32_t)pts.size(), pts.data(), zm & 1 ? z.data() : nullptr,
                                  zm & 2 ? m.data() : nullptr),
            0);
  ASSERT_EQ(SES_feature_compress(a, 0), 0);
  b->load(a->bytes());
  SES_FEATURE_LAYER layer{0, cref.get(), nullptr};
  ASSERT_EQ(SES_feature_uncompress(1, b, &layer), 0);
  ASSERT_EQ(b->numofpts, a->numofpts);
  size_t n = (size_t)a->numofpts;
  EXPECT_EQ(0, std::memcmp(b->points, a->points, sizeof(KvrsIntPoint) * n));
  if (zm & 1) {
    EXPECT_EQ(0, std::memcmp(b->zvalues, a->zvalues, 8 * n));
  }
  if (zm & 2) {
    EXPECT_EQ(0, std::memcmp(b->mvalues, a->mvalues, 8 * n));
  }
}

}  // namespace

TEST(Feature, DeltasOfEveryLengthRoundTripAndCutsAreRefused) {
  const double steps[] = {0,
                          1,
                          63,
                          64,
                          8191,
                          8192,
                          1048576,
                          134217728,
                          17179869184.0,
                          2199023255552.0,
                          281474976710656.0,
                          4503599627370496.0};
  const size_t k = sizeof steps / sizeof steps[0];
  std::vector<KvrShapePoint> pts;
  std::vector<double> z, m;
  for (size_t i = 0; i < 3 * k; i++) {
    double d = steps[i % k], sign = (i / k) % 2 ? -1 : 1;
    pts.push_back({i % 2 ? sign * d : 0, i % 2 ? 0 : -sign * d});  // out and back: every step twice
    z.push_back(i % 3 == 1 ? kNaN : sign * d);
    m.push_back(i % 5 == 4 ? kNaN : -sign * steps[k - 1 - i % k]);
  }
  Cref cref = make_cref(1);
  for (int zm = 0; zm < 4; zm++) {
    SCOPED_TRACE("zm=" + std::to_string(zm));
    Feature a, b;
    ASSERT_NO_FATAL_FAILURE(RoundTripPoints(&a, &b, cref, pts, z, m, zm));
    Bytes good = a.bytes();
    if (zm & 1) {
      EXPECT_EQ(b.minz, a.minz);
      EXPECT_EQ(b.maxz, a.maxz);
    }
    EXPECT_EQ(b.minx, a.minx);
    EXPECT_EQ(b.maxy, a.maxy);
    ASSERT_EQ(SES_feature_compress(&b, 0), 0);
    EXPECT_EQ(b.bytes(), good);
    for (size_t cut = 8; cut < good.size(); cut++) {
      Feature f;
      f.load(Bytes(good.begin(), good.begin() + (long)cut));
      EXPECT_EQ(SES_feature_uncompress(1, &f, nullptr), SE_INVALID_SHAPE) << cut;
      EXPECT_EQ(f.numofpts, 0) << cut;
    }
  }
}

namespace {

/* A line of n points one unit apart, compressed. */
Bytes line_buffer(const Cref &cref, int n) {
  Feature a;
  EXPECT_EQ(KvrsShapeInit(&a, cref.get()), 0);
  std::vector<KvrShapePoint> pts;
  for (int i = 0; i < n; i++) pts.push_back({(double)i, (double)(i % 2)});
  EXPECT_EQ(KvrShapeGenerateLine(&a, n, 1, nullptr, pts.data(), nullptr, nullptr), 0);
  EXPECT_EQ(SES_feature_compress(&a, 0), 0);
  return a.bytes();
}

/* Offset of the first point's x delta in a buffer without curves: after
 * entity, counts, envelope and part starts. */
size_t first_delta_at(const Bytes &b) {
  const unsigned char *p = b.data() + SES_COMP_HEAD_SIZE, *end = b.data() + b.size();
  LONG v = 0, nparts = 0;
  SE_INT64 w = 0;
  for (int i = 0; i < 3; i++)
    p = SES_decode_varLONG_checked(p, (size_t)(end - p), i == 2 ? &nparts : &v);
  for (int i = 0; i < 4; i++) p = SES_decode_varINT64_checked(p, (size_t)(end - p), &w);
  for (LONG i = 0; i < nparts; i++) p = SES_decode_varLONG_checked(p, (size_t)(end - p), &v);
  return (size_t)(p - b.data());
}

/* b with the one-byte varint at `at` replaced by `with`, L adjusted. */
Bytes splice(Bytes b, size_t at, const Bytes &with) {
  b.erase(b.begin() + (long)at);
  b.insert(b.begin() + (long)at, with.begin(), with.end());
  LONG body = (LONG)(b.size() - SES_COMP_HEAD_SIZE);
  std::memset(b.data(), 0, 4);
  SES_encode_varLONG(b.data(), body);
  return b;
}

}  // namespace

/* A stream decodes every row into one record: a row without annotation or
 * CAD must not report, hand out or recompress the previous row's. */
TEST(Feature, ReusedRecordKeepsNoPartsOfThePreviousRow) {
  Cref cref = make_cref(1000);
  Feature a;
  ASSERT_EQ(KvrsShapeInit(&a, cref.get()), 0);
  ASSERT_EQ(build(shape_cases()[6], &a, false, false), 0);
  SE_ANNO note{};
  note.text[0] = u'A';
  ASSERT_EQ(SES_anno_copy(&note, &a), 0);
  const unsigned char cad[] = {0xAC, 0xDB, 0x91, 0x3A, 9};
  ASSERT_EQ(SES_comp_feature_set_cad(&a, cad, sizeof cad), 0);
  ASSERT_EQ(SES_feature_compress(&a, SES_EFLAG_ANNO | SES_EFLAG_CAD), 0);
  Bytes with_parts = a.bytes();
  Bytes plain = line_buffer(cref, 3);

  Feature row;
  row.load(with_parts);
  ASSERT_EQ(SES_feature_uncompress(1, &row, nullptr), 0);
  ASSERT_TRUE(SES_comp_feature_has_anno(&row));
  ASSERT_TRUE(SES_comp_feature_has_cad(&row));

  row.load(plain);
  ASSERT_EQ(SES_feature_uncompress(1, &row, nullptr), 0);
  EXPECT_FALSE(SES_comp_feature_has_anno(&row));
  EXPECT_FALSE(SES_comp_feature_has_cad(&row));
  SE_ANNO *anno = nullptr;
  const unsigned char *data = nullptr;
  int32_t len = -1;
  ASSERT_EQ(SES_get_compressed_anno_cad(&row, &anno, &data, &len), 0);
  EXPECT_EQ(anno, nullptr);
  EXPECT_EQ(len, 0);
  ASSERT_EQ(SES_feature_compress(&row, SES_EFLAG_ANNO | SES_EFLAG_CAD), 0);
  EXPECT_EQ(row.bytes(), plain) << "row 2 recompresses without row 1's parts";

  /* a refused row leaves no parts either */
  row.load(with_parts);
  ASSERT_EQ(SES_feature_uncompress(1, &row, nullptr), 0);
  Bytes bad = with_parts;
  bad[6] = 1;
  row.load(bad);
  EXPECT_EQ(SES_feature_uncompress(1, &row, nullptr), SE_INVALID_SHAPE);
  EXPECT_FALSE(SES_comp_feature_has_anno(&row));
}

/* Corrupt stored bytes give SE_INVALID_SHAPE, never another valid shape:
 * malformed varints wherever they sit (in the head fields read one by one
 * and in the point deltas decoded in batches) and non-zero head padding. */
TEST(Feature, MalformedVarintsAndHeadPaddingAreRefused) {
  Cref cref = make_cref(1000);
  Bytes good = line_buffer(cref, 40);
  {
    Feature f;
    f.load(good);
    ASSERT_EQ(SES_feature_uncompress(1, &f, nullptr), 0);
  }
  const size_t entity_at = SES_COMP_HEAD_SIZE, delta_at = first_delta_at(good);
  ASSERT_LT(good[entity_at], 0x80);
  ASSERT_LT(good[delta_at], 0x80);
  auto still_continued = [](unsigned char b, size_t len) {
    Bytes v(len, 0x80);
    v[0] = (unsigned char)(b | 0x80);
    return v;
  };
  auto past_width = [](unsigned char b, size_t len, unsigned char last) {
    Bytes v(len, 0x80);
    v[0] = (unsigned char)(b | 0x80);
    v[len - 1] = last;
    return v;
  };
  struct Case {
    const char *name;
    Bytes buffer;
  };
  std::vector<Case> cases = {
      {"entity still continued after 5 bytes",
       splice(good, entity_at, still_continued(good[entity_at], 5))},
      {"entity with bits past 32", splice(good, entity_at, past_width(good[entity_at], 5, 0x10))},
      {"point delta still continued after 10 bytes",
       splice(good, delta_at, still_continued(good[delta_at], 10))},
      {"point delta with bits past 64",
       splice(good, delta_at, past_width(good[delta_at], 10, 0x02))},
  };
  for (int at : {1, 2, 3, 6, 7}) {
    Bytes b = good;
    b[(size_t)at] = 1;
    cases.push_back({"non-zero head padding", b});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Feature f;
    f.load(c.buffer);
    EXPECT_EQ(SES_feature_uncompress(1, &f, nullptr), SE_INVALID_SHAPE);
    EXPECT_EQ(f.numofpts, 0);
  }
}

TEST(Feature, BufferSizeOfACorruptHeadIsRefused) {
  const unsigned char too_long[8] = {0xFE, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0};
  EXPECT_EQ(SES_get_compressed_buffer_size(too_long), -1);
  unsigned char largest[8] = {};
  SES_encode_varLONG(largest, SES_COMP_MAX_BODY);
  EXPECT_EQ(SES_get_compressed_buffer_size(largest), SES_COMP_MAX_BODY + 8);
  EXPECT_EQ(SES_get_compressed_buffer_size_checked(too_long, sizeof too_long), -1);
}

/* The encoder gathers the z and m ranges on its way through the deltas,
 * without a branch a value: the ranges are the shape library's envelope
 * computation's (KvrsNvelop) for values with and without "no value"
 * (NaN) anywhere among them, and the same again after a round trip. */
TEST(Feature, RangesGatheredOnTheWayAgreeWithTheEnvelopeComputation) {
  struct Case {
    const char *name;
    std::vector<double> z, m;
  };
  const double big = 1e12;
  const Case cases[] = {
      {"no NaN", {5, 1, 9, 3}, {0, -2, 7, 7}},
      {"NaN first", {kNaN, 1, 9, 3}, {kNaN, -2, 7, 7}},
      {"NaN last", {5, 1, 9, kNaN}, {0, -2, 7, kNaN}},
      {"NaN between", {5, kNaN, kNaN, 3}, {0, kNaN, 7, kNaN}},
      {"all NaN", {kNaN, kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN, kNaN}},
      {"one value among NaN", {kNaN, kNaN, -big, kNaN}, {kNaN, big, kNaN, kNaN}},
      {"far apart", {-big, big, 0, -0.0}, {big, -big, -0.0, 0}},
  };
  Cref cref = make_cref(1000);
  SES_FEATURE_LAYER layer{0, cref.get(), nullptr};
  const KvrShapePoint pts[4] = {{0, 0}, {3, 1}, {1, 4}, {2, 2}};
  for (const Case &c : cases) {
    for (int zm = 1; zm < 4; zm++) {
      SCOPED_TRACE(std::string(c.name) + " zm=" + std::to_string(zm));
      Feature a, want;
      for (Feature *f : {&a, &want}) {
        ASSERT_EQ(KvrsShapeInit(f, cref.get()), 0);
        ASSERT_EQ(KvrShapeGeneratePoint(f, 4, pts, zm & 1 ? c.z.data() : nullptr,
                                        zm & 2 ? c.m.data() : nullptr),
                  0);
      }
      ASSERT_EQ(KvrsNvelop(&want), 0);
      ASSERT_EQ(SES_feature_compress(&a, 0), 0);
      Feature b;
      b.load(a.bytes());
      ASSERT_EQ(SES_feature_uncompress(1, &b, &layer), 0);
      for (const Feature *f : {&a, &b}) {
        EXPECT_EQ(f->minx, want.minx);
        EXPECT_EQ(f->maxy, want.maxy);
        if (zm & 1) {
          EXPECT_EQ(f->minz, want.minz);
          EXPECT_EQ(f->maxz, want.maxz);
        }
        if (zm & 2) {
          EXPECT_EQ(f->minm, want.minm);
          EXPECT_EQ(f->maxm, want.maxm);
        }
      }
    }
  }
}

namespace {

/* The geometry section of a shape without curves or ids as the host's
 * varint writers lay it out one value at a time: the bytes the codec's
 * pair and batch paths must give. */
Bytes reference_body(const COMPRESSED_FEATURE &f) {
  Bytes b(64 + 30 * (size_t)f.numofpts + 5 * (size_t)f.nparts);
  unsigned char *p = b.data();
  p = SES_encode_varLONG(p, f.entity);
  p = SES_encode_varLONG(p, f.numofpts);
  p = SES_encode_varLONG(p, f.nparts);
  p = SES_encode_varINT64(p, f.minx);
  p = SES_encode_varINT64(p, f.miny);
  p = SES_encode_varINT64(p, (int64_t)((uint64_t)f.maxx - (uint64_t)f.minx));
  p = SES_encode_varINT64(p, (int64_t)((uint64_t)f.maxy - (uint64_t)f.miny));
  for (int32_t i = 0, prev = 0; i < f.nparts; prev = f.parts[i++])
    p = SES_encode_varLONG(p, f.parts[i] - prev);
  auto delta = [](int64_t a, int64_t b) { return (int64_t)((uint64_t)a - (uint64_t)b); };
  for (int32_t i = 0; i < f.numofpts; i++) {
    p = SES_encode_varINT64(p, delta(f.points[i].x, i ? f.points[i - 1].x : f.minx));
    p = SES_encode_varINT64(p, delta(f.points[i].y, i ? f.points[i - 1].y : f.miny));
  }
  auto values = [&](const int64_t *v, int64_t lo, int64_t hi) {
    p = SES_encode_varINT64(SES_encode_varINT64(p, lo), hi);
    for (int32_t i = 0; i < f.numofpts; i++)
      p = SES_encode_varINT64(p, delta(v[i], i ? v[i - 1] : lo));
  };
  if (f.dims & KVR_DIM_Z) values(f.zvalues, f.minz, f.maxz);
  if (f.dims & KVR_DIM_M) values(f.mvalues, f.minm, f.maxm);
  b.resize((size_t)(p - b.data()));
  return b;
}

}  // namespace

/* Points whose x and y deltas take every pair of lengths (one, two, three
 * and more bytes, at each boundary), z and m values whose deltas do the
 * same two values at a time, with "no value" among them: the encoder and
 * decoder take a pair of two-byte deltas (and of one-byte z or m deltas)
 * at once, the rest one value at a time; both give the bytes and values
 * of the one-at-a-time form. */
TEST(Feature, PointDeltaPairsOfEveryLengthMatchTheOneAtATimeForm) {
  const double steps[] = {
      0, 1, -1, 63, -64, 64, -65, 8191, -8192, 8192, -8193, 1048576, 1099511627776.0};
  std::vector<KvrShapePoint> pts{{0, 0}};
  std::vector<double> z{0}, m{0};
  double zr = 0, mr = 0;
  for (double a : steps)
    for (double b : steps) {
      // two points a pair: the deltas (a, b) then (b, a); z and m deltas
      // a then b, m's turned
      for (int k = 0; k < 2; k++) {
        pts.push_back({pts.back().x + (k ? b : a), pts.back().y + (k ? a : b)});
        zr += k ? b : a, mr -= k ? a : b;
        z.push_back(pts.size() % 37 == 3 ? kNaN : zr);
        m.push_back(pts.size() % 41 == 5 ? kNaN : mr);
      }
    }
  Cref cref = make_cref(1);
  for (int zm = 0; zm < 4; zm++) {
    SCOPED_TRACE("zm=" + std::to_string(zm));
    Feature a, b;
    ASSERT_NO_FATAL_FAILURE(RoundTripPoints(&a, &b, cref, pts, z, m, zm));
    Bytes got = a.bytes();
    EXPECT_EQ(Bytes(got.begin() + SES_COMP_HEAD_SIZE, got.end()), reference_body(a));
  }
}
