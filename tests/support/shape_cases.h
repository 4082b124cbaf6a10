/* shape_cases.h -- shapes of every entity kind, plain and with z and m,
 * built through the shape library, for the round-trip tests. */
#ifndef SHAPE_CASES_H
#define SHAPE_CASES_H

#include <functional>
#include <initializer_list>
#include <limits>
#include <vector>

#include "kvr.h"

namespace shapecases {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

using Build = std::function<int(KvrShape, const double *, const double *)>;

struct ShapeCase {
  const char *name;
  Build build;
};

inline std::vector<KvrShapePoint> P(std::initializer_list<double> xy) {
  std::vector<KvrShapePoint> v;
  for (auto it = xy.begin(); it != xy.end(); it += 2) v.push_back({*it, *(it + 1)});
  return v;
}

/* Every entity kind; the builders take optional z and m (10 values). */
inline std::vector<ShapeCase> shape_cases() {
  static const auto ring = P({0, 0, 0, 10, 10, 10, 10, 0, 0, 0});
  static const auto holed = P({0, 0, 0, 10, 10, 10, 10, 0, 0, 0, 2, 2, 4, 2, 4, 4, 2, 4, 2, 2});
  static const auto two = P({0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 5, 5, 5, 6, 6, 6, 6, 5, 5, 5});
  static const auto line = P({0, 0, 1, 1.5, 2, 0.25, 3, 3});
  static const auto cross = P({0, 0, 2, 2, 2, 0, 0, 2});
  static const int32_t rings[] = {0, 5}, paths[] = {0, 2};
  using Z = const double *;
  return {
      {"nil", [](KvrShape s, Z, Z) { return KvrShapeMakeNil(s); }},
      {"point",
       [](KvrShape s, Z z, Z m) { return KvrShapeGeneratePoint(s, 1, line.data(), z, m); }},
      {"multipoint",
       [](KvrShape s, Z z, Z m) { return KvrShapeGeneratePoint(s, 4, line.data(), z, m); }},
      {"simple line",
       [](KvrShape s, Z z, Z m) {
         return KvrShapeGenerateSimpleLine(s, 4, 1, nullptr, line.data(), z, m);
       }},
      {"crossing line",
       [](KvrShape s, Z z, Z m) {
         return KvrShapeGenerateLine(s, 4, 1, nullptr, cross.data(), z, m);
       }},
      {"multiline", [](KvrShape s, Z z,
                       Z m) { return KvrShapeGenerateLine(s, 4, 2, paths, line.data(), z, m); }},
      {"polygon", [](KvrShape s, Z z,
                     Z m) { return KvrShapeGeneratePolygon(s, 5, 1, nullptr, ring.data(), z, m); }},
      {"polygon with hole",
       [](KvrShape s, Z z, Z m) {
         return KvrShapeGeneratePolygon(s, 10, 2, rings, holed.data(), z, m);
       }},
      {"multipolygon",
       [](KvrShape s, Z z, Z m) {
         return KvrShapeGeneratePolygon(s, 10, 2, rings, two.data(), z, m);
       }},
  };
}

/* z and m values for the builders: ring closures repeat their first value. */
inline const double kZ[10] = {10, 11, 12, 13, 10, 20, 21, 22, 23, 20};
inline const double kM[10] = {5, kNaN, 7, 8, 5, 1, 2, 3, 4, 1};

inline int build(const ShapeCase &c, KvrShape s, bool z, bool m) {
  return c.build(s, z ? kZ : nullptr, m ? kM : nullptr);
}

}  // namespace shapecases

#endif /* SHAPE_CASES_H */
