// The life-cycle suite's model and generator (see the header).
#include "lifecycle_model.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "kvr.h"

namespace lifecycle {
namespace {

// Makes the suite's test data from a seeded random source and checks what comes back from the
// database against it. Generator::row draws the attributes, has shape() build and compress a
// geometry, and keeps the result as a Shape that no longer depends on the feature. Later,
// envelope_hits answers a window search by scanning those records, and shape_difference compares a
// fetched shape with the recorded one. The order of the random draws is part of the data: adding,
// dropping or moving one changes the values that follow for the same seed.
std::vector<double> S_values(size_t n, double first, double step) {
  std::vector<double> v(n);
  for (size_t i = 0; i < n; i++) v[i] = first + step * double(i);
  return v;
}

// A square ring of side s at (x, y), closed.
void S_square(std::vector<KvrShapePoint> *pts, double x, double y, double s) {
  // The fifth point repeats the first, so each square takes exactly five entries; the part offsets
  // of 5 in shape() rely on that.
  pts->insert(pts->end(), {{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}, {x, y}});
}

bool S_annotate(const ShapeRules &rules, Feature *f, int32_t seed) {
  if (!rules.anno) return true;
  // The feature owns these blocks and its destructor releases them, so the early returns below
  // need no clean-up.
  f->anno = static_cast<SE_ANNO *>(calloc(1, sizeof(SE_ANNO)));
  if (!f->anno) return false;
  // The seed picks the letter: 27 % 26 is 1, which gives "label B".
  std::u16string text = u"label " + std::u16string(1, char16_t(u'A' + seed % 26));
  std::copy(text.begin(), text.end(), f->anno->text);
  f->anno->x = 10, f->anno->y = 20, f->anno->angle = 15, f->anno->height = 2.5;
  f->anno->justification = 1;
  if (!(rules.eflags & SES_EFLAG_CAD)) return true;
  f->cad = static_cast<SE_CAD *>(calloc(1, sizeof(SE_CAD)));
  if (!f->cad) return false;
  std::memcpy(f->cad->marker, SES_CAD_RECORD_MARKER, 4);
  f->cad->length = f->cad->capacity = 16;
  f->cad->data = static_cast<unsigned char *>(calloc(16, 1));
  if (!f->cad->data) return false;
  uint32_t marker = SES_CAD_MARKER;
  std::memcpy(f->cad->data, &marker, 4);
  // The marker fills bytes 0 to 3 and the rest follow the seed, cut to one byte: with seed 250,
  // byte 4 is 254 and byte 6 is 0.
  for (int i = 4; i < 16; i++) f->cad->data[i] = static_cast<unsigned char>(seed + i);
  return true;
}

// The decoded form of a compressed buffer: entity, counts and the points
// in system units, as text.
std::string S_decoded(const unsigned char *buffer, int32_t size, const ShapeRules &rules) {
  // Problems come back as bracketed text rather than an error, so they show up in the comparison
  // message.
  if (!buffer || size <= 0) return "<no buffer>";
  Feature f;
  if (SES_comp_feature_alloc_by_size(&f, rules.eflags, size) != 0) return "<no memory>";
  std::memcpy(f.compressed, buffer, size_t(size));
  // The same flags and reference as at compression are needed to read the buffer back.
  SES_FEATURE_LAYER layer{rules.eflags, rules.cref, nullptr};
  if (SES_feature_uncompress(1, &f, &layer) != 0) return "<undecodable>";
  std::ostringstream out;
  out << "entity " << f.entity << ", " << f.numofpts << " points, " << f.nparts << " parts, "
      << f.ncurves << " curves";
  for (int32_t i = 0; i < f.nparts; i++) out << (i ? "," : " parts@") << f.parts[i];
  for (int32_t i = 0; i < f.numofpts; i++) {
    out << " (" << f.points[i].x << " " << f.points[i].y;
    if (f.zvalues) out << " z" << f.zvalues[i];
    if (f.mvalues) out << " m" << f.mvalues[i];
    out << ")";
  }
  return out.str();
}

}  // namespace

Bytes Feature::bytes() const {
  if (!compressed) return {};
  // The length is read from the compressed buffer itself; a missing buffer or a length of 0 or
  // less gives no bytes.
  int32_t n = SES_get_compressed_buffer_size(compressed);
  return n > 0 ? Bytes(compressed, compressed + n) : Bytes{};
}

const char *kind_name(ShapeKind k) {
  static const char *const kNames[] = {"point",   "multipoint", "line",         "multiline",
                                       "polygon", "holed",      "multipolygon", "arc",
                                       "nil",     "null",       "big"};
  // Indexed by the enumerator's value, so the names must stay in the order of ShapeKind.
  return kNames[static_cast<int>(k)];
}

bool Generator::shape(ShapeKind k, const ShapeRules &rules, Feature *f) {
  if (KvrsShapeInit(f, rules.cref) != 0) return false;
  bool z = rules.eflags & SES_EFLAG_HAS_Z, m = rules.eflags & SES_EFLAG_HAS_M;
  // Drawn for each kind, even those that ignore them. x and y lie between 50 and 950, and s is a
  // whole number from 1 to 20.
  double x = coordinate(), y = coordinate(), s = 1 + below(20);
  std::vector<KvrShapePoint> pts;
  std::vector<int32_t> offsets;
  int rc = 0;
  // The base is drawn only when the layer has the dimension. A base of 12 gives 12, 12.5, 13 and
  // so on.
  auto zs = [&](size_t n) { return z ? S_values(n, 10 + below(50), 0.5) : std::vector<double>{}; };
  auto ms = [&](size_t n) { return m ? S_values(n, below(100), 0.25) : std::vector<double>{}; };
  // A null pointer, not an empty array, stands for a missing dimension.
  auto zp = [&](const std::vector<double> &v) { return v.empty() ? nullptr : v.data(); };
  switch (k) {
    case ShapeKind::Point:
    case ShapeKind::Multipoint: {
      int n = k == ShapeKind::Point ? 1 : 3;
      // The points zigzag: with s = 2 they are (x, y), (x + 2, y + 2) and (x + 4, y).
      for (int i = 0; i < n; i++) pts.push_back({x + i * s, y + (i % 2) * s});
      auto zv = zs(pts.size()), mv = ms(pts.size());
      rc = KvrShapeGeneratePoint(f, n, pts.data(), zp(zv), zp(mv));
      break;
    }
    case ShapeKind::Line:
    case ShapeKind::Big: {
      // x grows along the line, so that it never crosses itself.
      int n = k == ShapeKind::Line ? 5 : rules.big_points;
      // With 20000 points the big line's step is 960 / 20000 = 0.048, so x runs from 20 to just
      // under 980 whatever the count. Halving x for the short line leaves it room to grow.
      double from = k == ShapeKind::Line ? x / 2 : 20, step = k == ShapeKind::Line ? s : 960.0 / n;
      for (int i = 0; i < n; i++) pts.push_back({from + i * step, y + below(4000) * 0.00125});
      auto zv = zs(pts.size()), mv = ms(pts.size());
      rc = KvrShapeGenerateSimpleLine(f, n, 1, nullptr, pts.data(), zp(zv), zp(mv));
      break;
    }
    case ShapeKind::Multiline: {
      pts = {{x, y},         {x + s, y + s},     {x + 2 * s, y},
             {x, y + 3 * s}, {x + s, y + 4 * s}, {x + 2 * s, y + 3 * s}};
      // Two parts of three points each. The second lies 3 * s higher, clear of the first, whose
      // top is y + s.
      offsets = {0, 3};
      auto zv = zs(pts.size()), mv = ms(pts.size());
      rc = KvrShapeGenerateSimpleLine(f, 6, 2, offsets.data(), pts.data(), zp(zv), zp(mv));
      break;
    }
    case ShapeKind::Polygon:
    case ShapeKind::Holed:
    case ShapeKind::Multipolygon: {
      // With x = 100 and s = 5 the outer ring spans 100 to 120 in x, a hole 105 to 110, and a
      // second polygon 130 to 135, so no rings touch.
      S_square(&pts, x, y, 4 * s);
      offsets = {0};
      if (k == ShapeKind::Holed) {
        offsets.push_back(5);
        S_square(&pts, x + s, y + s, s);
      } else if (k == ShapeKind::Multipolygon) {
        offsets.push_back(5);
        S_square(&pts, x + 6 * s, y, s);
      }
      auto zv = zs(pts.size()), mv = ms(pts.size());
      // A ring's last point is its first again, so its z must match too: for the ring at offset 5,
      // entry 9 takes the value of entry 5. The measures below follow the same rule.
      if (!zv.empty())
        for (size_t r = 0; r < offsets.size(); r++) zv[offsets[r] + 4] = zv[offsets[r]];
      if (!mv.empty())
        for (size_t r = 0; r < offsets.size(); r++) mv[offsets[r] + 4] = mv[offsets[r]];
      rc = KvrShapeGeneratePolygon(f, int32_t(pts.size()), int32_t(offsets.size()), offsets.data(),
                                   pts.data(), zp(zv), zp(mv));
      break;
    }
    case ShapeKind::Arc: {
      pts = {{x, y}, {x + 2 * s, y}};
      auto zv = zs(2), mv = ms(2);
      rc = KvrShapeGenerateSimpleLine(f, 2, 1, nullptr, pts.data(), zp(zv), zp(mv));
      // The arc starts as its two-point chord; room for one curve is reserved before curves[0] is
      // written.
      if (rc == 0) rc = KvrsShapeReserve(f, 2, 1, 1, f->dims);
      if (rc == 0) {
        f->curves[0] = KvrsCurve{0, KVR_CURVE_CIRCULAR_ARC, x + s, y + s,
                                 KVR_ARC_INTERIOR_POINT | KVR_ARC_MINOR};
        f->ncurves = 1;
        // The arc passes through (x + s, y + s), above its chord, so this runs once the curve is
        // in place.
        rc = KvrsNvelop(f);
      }
      break;
    }
    case ShapeKind::Nil:
    case ShapeKind::Null:
      rc = KvrShapeMakeNil(f);
      break;
  }
  // The draw happens even when the rules ask for no annotation. Compression comes last so that it
  // sees the finished feature.
  if (rc != 0 || !S_annotate(rules, f, below(1000))) return false;
  return SES_feature_compress(f, rules.eflags) == 0;
}

Row Generator::row(int32_t id, ShapeKind k, const ShapeRules &rules, Feature *f) {
  Row r;
  r.id = id;
  r.name = u"n" + std::u16string(1, char16_t(u'a' + below(26))) + u"_" +
           std::u16string(1, char16_t(u'0' + id % 10));
  r.code = below(100);
  // Eighths are exact in binary, so a value such as 12345 / 8 = 1543.125 can be compared without
  // rounding.
  r.val = below(100000) / 8.0;
  if (k != ShapeKind::Null && shape(k, rules, f)) r.shape = shape_of(*f, kind_name(k));
  // A refused shape stays null in the model; the kind text tells it apart from a row meant to be
  // NULL.
  if (k != ShapeKind::Null && r.shape.null) r.shape.kind = "refused by the shape library";
  return r;
}

std::string Generator::document(int32_t id, int version) {
  return "<doc><id>" + std::to_string(id) + "</id><v>" + std::to_string(version) + "</v><w>" +
         std::to_string(below(1000)) + "</w></doc>";
}

std::string Generator::binary(int32_t id, int version) {
  std::string b(size_t(64 + below(200)), '\0');
  // The bytes depend on id and version, so a rewrite shows: id 1 starts with 38 at version 1 and
  // with 45 at version 2. Only the length, 64 to 263, is random.
  for (size_t i = 0; i < b.size(); i++) b[i] = char((id * 31 + version * 7 + int(i)) & 0xff);
  return b;
}

Shape shape_of(const Feature &f, const std::string &kind) {
  Shape s;
  s.null = false;
  s.kind = kind;
  s.bytes = f.bytes();
  s.entity = f.entity;
  s.points = f.numofpts;
  s.parts = f.nparts;
  s.curves = f.ncurves;
  s.minx = f.minx, s.miny = f.miny, s.maxx = f.maxx, s.maxy = f.maxy;
  if (f.anno) s.anno = f.anno->text;
  if (f.cad && f.cad->data) s.cad = Bytes(f.cad->data, f.cad->data + f.cad->length);
  return s;
}

std::vector<int32_t> envelope_hits(const Rows &rows, int64_t minx, int64_t miny, int64_t maxx,
                                   int64_t maxy) {
  std::vector<int32_t> ids;
  for (const auto &[id, r] : rows) {
    const Shape &s = r.shape;
    // A nil shape has entity 0 and no extent to meet the window.
    if (s.null || s.entity == 0) continue;
    // Shapes that only touch the window count: a maxx of 100 meets a minx of 100. The ids come out
    // ascending because Rows is an ordered map.
    if (s.maxx < minx || s.minx > maxx || s.maxy < miny || s.miny > maxy) continue;
    ids.push_back(id);
  }
  return ids;
}

std::string shape_difference(const Shape &want, const COMPRESSED_FEATURE &got, bool keep_bytes,
                             const ShapeRules &rules) {
  int32_t size = got.compressed ? SES_get_compressed_buffer_size(got.compressed) : 0;
  if (keep_bytes) {
    Bytes have = size > 0 ? Bytes(got.compressed, got.compressed + size) : Bytes{};
    if (have == want.bytes) return "";
  }
  std::string a = S_decoded(want.bytes.data(), int32_t(want.bytes.size()), rules);
  std::string b = size > 0 ? S_decoded(got.compressed, size, rules) : "<no shape>";
  // With keep_bytes, equal decoded text is not enough: the bytes already differed, so the
  // difference is reported with both sizes.
  if (a == b && !keep_bytes) return "";
  auto cut = [](const std::string &t) { return t.size() > 300 ? t.substr(0, 300) + "..." : t; };
  return want.kind + ": want " + cut(a) + "; got " + cut(b) +
         (keep_bytes ? " (bytes differ: " + std::to_string(want.bytes.size()) + " vs " +
                           std::to_string(size) + ")"
                     : "");
}

}  // namespace lifecycle
