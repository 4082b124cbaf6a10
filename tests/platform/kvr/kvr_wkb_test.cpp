/* OGC WKB in and out of shapes: exact round trips, and the public WKB
 * vectors (data/wkb_vectors.tsv, made by data/make_wkb_vectors.py). */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kvr_test_util.h"

namespace {

using kvrtest::Build;
using kvrtest::ExpectSameShape;
using kvrtest::MakeCoordRef;
using kvrtest::MakeShape;
using Bytes = std::vector<unsigned char>;

Bytes ToWkb(KvrShape s, int order) {
  int32_t size = 0, written = 0;
  EXPECT_EQ(KvrShapeGetWkbSize(s, &size), KVR_SUCCESS);
  Bytes b(static_cast<size_t>(size));
  EXPECT_EQ(KvrShapeToWkbByteOrder(s, order, size, &written, b.data()), KVR_SUCCESS);
  EXPECT_EQ(written, size);
  return b;
}

int FromWkb(KvrShape s, const Bytes &b) {
  return KvrShapeFromWkb(s, b.data(), static_cast<int32_t>(b.size()));
}

TEST(KvrWkb, RoundTripsEveryKindBothOrders) {
  auto c = MakeCoordRef(-400, 1e6);
  for (bool z : {false, true}) {
    for (bool m : {false, true}) {
      for (const auto &[name, geom] : kvrtest::SampleGeoms()) {
        SCOPED_TRACE(std::string(name) + (z ? " z" : "") + (m ? " m" : ""));
        auto s = MakeShape(c.get());
        ASSERT_EQ(Build(s.get(), geom, z, m), KVR_SUCCESS);
        for (int order : {KVR_LITTLE_ENDIAN, KVR_BIG_ENDIAN}) {
          Bytes w = ToWkb(s.get(), order);
          ASSERT_GE(w.size(), 5u);
          EXPECT_EQ(w[0], order == KVR_LITTLE_ENDIAN ? 1 : 0);
          auto back = MakeShape(c.get());
          ASSERT_EQ(FromWkb(back.get(), w), KVR_SUCCESS);
          ExpectSameShape(back.get(), s.get());
          EXPECT_EQ(ToWkb(back.get(), order), w);
        }
      }
    }
  }
}

TEST(KvrWkb, KnownBytes) {
  auto c = MakeCoordRef(0, 1e6);
  auto s = MakeShape(c.get());
  Bytes w = ToWkb(s.get(), KVR_LITTLE_ENDIAN);  // nil: an empty collection
  EXPECT_EQ(w, (Bytes{1, 7, 0, 0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(Build(s.get(), {'P', {{1, 2}}, {}}, true, false), KVR_SUCCESS);
  w = ToWkb(s.get(), KVR_BIG_ENDIAN);
  ASSERT_EQ(w.size(), 29u);
  EXPECT_EQ((Bytes(w.begin(), w.begin() + 5)), (Bytes{0, 0, 0, 0x03, 0xe9}));  // ISO point Z: 1001
  unsigned char small[8];
  int32_t size = 0;
  EXPECT_EQ(KvrShapeToWkb(s.get(), sizeof small, &size, small), KVR_BUFFER_TOO_SMALL);
}

TEST(KvrWkb, ReaderEdges) {
  struct Case {
    const char *name;
    const char *hex;
    int status;
  } cases[] = {
      {"ewkb_with_srid_point_z",
       "01010000A0E6100000000000000000F03F00000000000000400000000000000840", KVR_SUCCESS},
      {"iso_and_ewkb_mixed", "01E9030080000000000000F03F00000000000000400000000000000840",
       KVR_MALFORMED_WKB},
      {"srid_inside_a_multi",
       "0104000000010000000101000020E6100000000000000000F03F0000000000000040", KVR_MALFORMED_WKB},
      {"member_of_other_dims",
       "01040000000100000001E9030000000000000000F03F00000000000000400000000000000840",
       KVR_MALFORMED_WKB},
      {"line_of_one_point", "010200000001000000000000000000F03F0000000000000040",
       KVR_INVALID_NUM_POINTS},
      {"mixed_collection",
       "0107000000020000000101000000000000000000F03F0000000000000040"
       "010200000002000000000000000000F03F000000000000004000000000000008400000000000001040",
       KVR_UNSUPPORTED_TYPE},
      {"unknown_type", "0113000000", KVR_MALFORMED_WKB},
      {"triangle", "0111000000", KVR_UNSUPPORTED_TYPE},
  };
  auto c = MakeCoordRef(0, 1e6);
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Bytes b;
    for (size_t i = 0; k.hex[i] && k.hex[i + 1]; i += 2)
      b.push_back(static_cast<unsigned char>(std::stoi(std::string(k.hex + i, 2), nullptr, 16)));
    auto s = MakeShape(c.get());
    EXPECT_EQ(FromWkb(s.get(), b), k.status);
  }
}

/* A value read with the entity its row keeps: a line takes that kind
 * without a topology test (the multipart flag still from the value); an
 * entity that is no line kind, or a value of another kind, reads as the
 * plain reader reads it. */
TEST(KvrWkb, ReadingWithAKnownEntity) {
  struct Case {
    const char *geom;  // a sample geometry
    int16_t entity;    // given to the reader
    int16_t expected;  // the shape's entity after the read
  } cases[] = {
      {"simple_line", KVR_ENTITY_SIMPLE_LINE, KVR_ENTITY_SIMPLE_LINE},
      {"simple_line", KVR_ENTITY_LINE, KVR_ENTITY_LINE},
      {"simple_line", KVR_ENTITY_MULTILINE, KVR_ENTITY_LINE},
      {"crossing_line", KVR_ENTITY_LINE, KVR_ENTITY_LINE},
      {"crossing_line", KVR_ENTITY_SIMPLE_LINE, KVR_ENTITY_SIMPLE_LINE},
      {"crossing_line", 0, KVR_ENTITY_LINE},
      {"crossing_line", KVR_ENTITY_AREA, KVR_ENTITY_LINE},
      {"multiline", KVR_ENTITY_SIMPLE_LINE, KVR_ENTITY_MULTISIMPLE_LINE},
      {"multiline", KVR_ENTITY_MULTILINE, KVR_ENTITY_MULTILINE},
      {"multiline", 0, KVR_ENTITY_MULTISIMPLE_LINE},
      {"polygon_with_hole", KVR_ENTITY_LINE, KVR_ENTITY_AREA},
      {"point", KVR_ENTITY_SIMPLE_LINE, KVR_ENTITY_POINT},
  };
  auto c = MakeCoordRef(-400, 1e6);
  std::map<std::string, kvrtest::Geom> samples;
  for (const auto &[name, geom] : kvrtest::SampleGeoms()) samples.emplace(name, geom);
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.geom) + " read as " + std::to_string(k.entity));
    ASSERT_EQ(samples.count(k.geom), 1u);
    auto s = MakeShape(c.get());
    ASSERT_EQ(Build(s.get(), samples.at(k.geom), false, false), KVR_SUCCESS);
    Bytes w = ToWkb(s.get(), KVR_LITTLE_ENDIAN);
    auto plain = MakeShape(c.get()), known = MakeShape(c.get());
    ASSERT_EQ(FromWkb(plain.get(), w), KVR_SUCCESS);
    ASSERT_EQ(KvrShapeFromWkbOfEntity(known.get(), w.data(), int32_t(w.size()), k.entity),
              KVR_SUCCESS);
    EXPECT_EQ(known->entity, k.expected);
    EXPECT_EQ(ToWkb(known.get(), KVR_LITTLE_ENDIAN), w);
    EXPECT_EQ(known->numofpts, plain->numofpts);
    EXPECT_EQ(known->nparts, plain->nparts);
  }
  // A value the reader refuses is refused whatever the entity.
  const Bytes cut = {1, 2, 0, 0, 0, 2, 0, 0, 0};
  auto s = MakeShape(c.get());
  EXPECT_EQ(KvrShapeFromWkbOfEntity(s.get(), cut.data(), int32_t(cut.size()), KVR_ENTITY_LINE),
            KVR_MALFORMED_WKB);
  EXPECT_EQ(s->entity, KVR_ENTITY_NIL);
}

/* ---- public vectors ----------------------------------------------------- */

struct Vector {
  std::string id, kind, flavour;
  int base;
  std::string ndr, xdr, input, repeat;
};

std::vector<Vector> LoadVectors() {
  std::vector<Vector> v;
  std::ifstream in(KVR_WKB_VECTORS);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    Vector x;
    std::string base;
    std::getline(f, x.id, '\t'), std::getline(f, x.kind, '\t'), std::getline(f, x.flavour, '\t');
    std::getline(f, base, '\t'), std::getline(f, x.ndr, '\t'), std::getline(f, x.xdr, '\t');
    std::getline(f, x.input, '\t'), std::getline(f, x.repeat, '\t');
    x.base = std::stoi(base);
    v.push_back(x);
  }
  return v;
}

/* Hex to bytes, up to the first pair that is not hex (an odd last digit
 * or a stray character leaves the input short). */
Bytes Hex(const std::string &h) {
  Bytes b;
  if (h == "-") return b;
  for (size_t i = 0; i + 1 < h.size() && std::isxdigit(static_cast<unsigned char>(h[i])) &&
                     std::isxdigit(static_cast<unsigned char>(h[i + 1]));
       i += 2)
    b.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return b;
}

/* The bytes a vector feeds the reader: its input, its recipe (a hex
 * pattern repeated), or its little-endian form. */
Bytes Input(const Vector &v) {
  if (v.input != "-") return Hex(v.input);
  if (v.repeat != "-") {
    size_t x = v.repeat.find('x');
    Bytes unit = Hex(v.repeat.substr(0, x)), all;
    unsigned long n = std::stoul(v.repeat.substr(x + 1));
    if (unit.size() == 1) return Bytes(n, unit[0]);
    for (; n > 0; n--) all.insert(all.end(), unit.begin(), unit.end());
    return all;
  }
  return Hex(v.ndr != "-" ? v.ndr : v.xdr);
}

TEST(KvrWkb, PublicVectors) {
  std::vector<Vector> vectors = LoadVectors();
  ASSERT_EQ(vectors.size(), 228u);
  auto c = MakeCoordRef(0, 1e9);
  int byte_exact = 0;
  for (const Vector &v : vectors) {
    SCOPED_TRACE(v.id);
    auto s = MakeShape(c.get());
    // Read leniently by its source project (an empty ring, then trailing
    // bytes); this reader refuses both.
    bool refused = v.id == "geos-io-reader-29-ring-count-one-but-zero-points";
    if (v.kind == "parse_error" || refused) {
      EXPECT_NE(FromWkb(s.get(), Input(v)), KVR_SUCCESS);
      continue;
    }
    int rc = FromWkb(s.get(), Input(v));
    if (v.base >= 8 && v.base <= 17) {
      EXPECT_EQ(rc, KVR_UNSUPPORTED_TYPE);
      continue;
    }
    if (v.base == 7 && rc == KVR_UNSUPPORTED_TYPE) continue;  // a collection of mixed kinds
    ASSERT_EQ(rc, KVR_SUCCESS);
    // Whatever was read writes as ISO WKB that reads back the same.
    auto again = MakeShape(c.get());
    ASSERT_EQ(FromWkb(again.get(), ToWkb(s.get(), KVR_LITTLE_ENDIAN)), KVR_SUCCESS);
    ExpectSameShape(again.get(), s.get());
    if ((v.flavour != "iso" && v.flavour != "2d") || (v.base == 7 && s->entity != KVR_ENTITY_NIL))
      continue;
    // Its second polygon's exterior runs clockwise; shapes keep rings in the
    // OGC orientation, so it is written the other way round.
    if (v.id == "geos-xmltester-hexwkb-06") continue;
    if (v.ndr != "-") {
      EXPECT_EQ(ToWkb(s.get(), KVR_LITTLE_ENDIAN), Hex(v.ndr));
    }
    if (v.xdr != "-") {
      auto big = MakeShape(c.get());
      ASSERT_EQ(FromWkb(big.get(), Hex(v.xdr)), KVR_SUCCESS);
      EXPECT_EQ(ToWkb(big.get(), KVR_BIG_ENDIAN), Hex(v.xdr));
    }
    byte_exact++;
  }
  EXPECT_GT(byte_exact, 60);
}

}  // namespace
