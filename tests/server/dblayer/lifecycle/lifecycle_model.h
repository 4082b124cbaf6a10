// The life-cycle suite's in-memory model: the rows a case expects a table
// to hold (ids, attributes, the shape as written, the extra column's
// value), the seeded generator of shapes and values, and the brute-force
// answers of searches over the model.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "qel_feature.h"

namespace lifecycle {

using Bytes = std::vector<unsigned char>;

// A zeroed compressed feature that frees what it holds.
struct Feature : COMPRESSED_FEATURE {
  Feature() : COMPRESSED_FEATURE{} {}
  ~Feature() { SES_comp_feature_free(this); }
  Feature(const Feature &) = delete;
  Feature &operator=(const Feature &) = delete;
  Bytes bytes() const;
};

// What the model keeps of a shape: its compressed bytes as the host wrote
// them, and its decoded form for the storages that keep points rather than
// bytes. kind names the generator's kind for messages.
struct Shape {
  bool null = true;  // a NULL shape column
  std::string kind;
  Bytes bytes;
  int16_t entity = 0;
  int32_t points = 0;
  int32_t parts = 0;
  int32_t curves = 0;
  int64_t minx = 0, miny = 0, maxx = 0, maxy = 0;  // system units
  std::u16string anno;                             // annotation text, if any
  Bytes cad;                                       // CAD data, if any
};

// One row of a case's table.
struct Row {
  int32_t id = 0;
  std::u16string name;
  int32_t code = 0;
  double val = 0;
  Shape shape;
  bool extra_null = true;
  std::string extra;   // XML document, LONG RAW bytes or raster tile bytes
  int32_t raster = 0;  // raster id of a raster column
  std::string bands;   // a raster's bands as raster_bands() writes them
};

using Rows = std::map<int32_t, Row>;

// The shape kinds the generator makes, in the order it cycles through
// them; which are made depends on what the layer allows.
enum class ShapeKind {
  Point,
  Multipoint,
  Line,
  Multiline,
  Polygon,
  Holed,
  Multipolygon,
  Arc,
  Nil,
  Null,
  Big,  // a line whose stored form is over 64 KB
};
const char *kind_name(ShapeKind k);

// What the layer's shapes may carry.
struct ShapeRules {
  KvrCoordRef cref = nullptr;
  int32_t eflags = 0;
  bool arcs = false;  // the storage keeps circular arcs
  bool anno = false;  // annotation text and CAD data
  // Points of the big line: its stored form over 64 KB (compressed points
  // need many; an SDO_GEOMETRY value's ordinates are 8 bytes each).
  int32_t big_points = 20000;
};

// Seeded values and shapes; the same seed gives the same rows.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}
  // Fills feature with a shape of kind k inside the square (0,0)-(1000,1000)
  // of the rules' reference; false when the shape library refused it.
  bool shape(ShapeKind k, const ShapeRules &rules, Feature *f);
  // A new row of id with values and a shape of kind k (NULL for Null);
  // keeps the written feature in *f.
  Row row(int32_t id, ShapeKind k, const ShapeRules &rules, Feature *f);
  // A short XML document, or binary bytes for LONG RAW and tiles.
  std::string document(int32_t id, int version);
  std::string binary(int32_t id, int version);
  int32_t below(int32_t n) { return int32_t(rng_() % uint32_t(n)); }
  double coordinate() { return std::uniform_real_distribution<double>(50, 950)(rng_); }

 private:
  std::mt19937 rng_;
};

// The model's record of a written feature.
Shape shape_of(const Feature &f, const std::string &kind);

// The ids of the model's rows whose shapes' envelopes meet the window
// (system units), NULL and nil shapes excluded.
std::vector<int32_t> envelope_hits(const Rows &rows, int64_t minx, int64_t miny, int64_t maxx,
                                   int64_t maxy);

// A text of the differences between two shapes, empty when they agree:
// exact bytes where keep_bytes, else entity, points and parts decoded with
// the layer's reference.
std::string shape_difference(const Shape &want, const COMPRESSED_FEATURE &got, bool keep_bytes,
                             const ShapeRules &rules);

}  // namespace lifecycle
