// wkb_lines_bench: the OGCWKB read path of lines, as every fetched row of
// an OGCWKB layer takes it: a row's WKB into the host's compressed shape
// (db_comp_feature_from_wkb) with the entity its row keeps, beside the same
// conversion left to classify each line by a topology test (entity 0, as
// for a value of unknown kind), and GEOS's WKB reader reading the same
// bytes (the raw form). 2,000 random walks of 10 to 4,000 vertices (most of
// them cross themselves; every other one is bent back over its middle),
// converted once per round; the sides run interleaved, round by round, and
// print min/median/max vertices per second and the ratios of the medians.
// Build in release.
// Usage: wkb_lines_bench [rounds].
#include <geos_c.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench_support.h"
#include "db_geometry.h"
#include "kvr.h"
#include "qel_feature.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Line {
  Bytes wkb;
  int16_t entity;
  int32_t vertices;
};

// A random walk of n vertices; `crossing` turns it back over itself.
std::vector<KvrShapePoint> walk(int n, bool crossing, std::mt19937 &rng) {
  std::uniform_real_distribution<double> step(1, 10), turn(-0.4, 0.4);
  std::vector<KvrShapePoint> pts;
  double x = 1000, y = 1000, a = 0;
  for (int i = 0; i < n; i++) {
    pts.push_back({x, y});
    a += turn(rng);
    double d = step(rng);
    x += d * std::cos(a), y += d * std::sin(a);
  }
  if (crossing && n >= 4) pts.back() = {pts[n / 2].x + 0.5, pts[n / 2].y - 50};
  return pts;
}

std::vector<Line> make_lines(KvrCoordRef cref, long *vertices) {
  std::mt19937 rng(36);
  std::uniform_int_distribution<int> count(10, 4000);
  std::vector<Line> out;
  KvrShape shape = nullptr;
  if (KvrShapeCreate(cref, &shape) != 0) return out;
  *vertices = 0;
  for (int i = 0; i < 2000; i++) {
    std::vector<KvrShapePoint> pts = walk(count(rng), i % 2 == 1, rng);
    if (KvrShapeGenerateLine(shape, int32_t(pts.size()), 1, nullptr, pts.data(), nullptr,
                             nullptr) != 0)
      continue;
    int32_t size = 0;
    KvrShapeGetWkbSize(shape, &size);
    Line l;
    l.wkb.resize(size_t(size));
    if (KvrShapeToWkb(shape, size, &size, l.wkb.data()) != 0) continue;
    l.entity = shape->entity;
    l.vertices = shape->numofpts;
    *vertices += l.vertices;
    out.push_back(std::move(l));
  }
  KvrShapeFree(shape);
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  KvrCoordRef cref = nullptr;
  KvrCoordRefCreate(&cref);
  KvrCoordRefSetXY(cref, -100000, -100000, 1000);
  long vertices = 0;
  const std::vector<Line> lines = make_lines(cref, &vertices);
  int simple = 0;
  for (const Line &l : lines) simple += (l.entity & KVR_ENTITY_SIMPLE_LINE) != 0;
  std::printf("%zu lines (%d simple), %ld vertices\n", lines.size(), simple, vertices);
  SE_LayerRecord layer{};
  layer.coordref = cref;

  // Converts every line with the given entity (0: classified); false when
  // a conversion fails or a line comes back of another kind.
  auto ours = [&](bool stored) {
    for (const Line &l : lines) {
      COMPRESSED_FEATURE f{};
      int rc = db_comp_feature_from_wkb(l.wkb.data(), int32_t(l.wkb.size()), &layer,
                                        stored ? l.entity : 0, &f);
      const bool ok = rc == 0 && f.numofpts == l.vertices && f.entity == l.entity;
      SES_comp_feature_free(&f);
      if (!ok) return false;
    }
    return true;
  };
  GEOSContextHandle_t ctx = GEOS_init_r();
  GEOSWKBReader *reader = GEOSWKBReader_create_r(ctx);
  auto geos = [&] {
    for (const Line &l : lines) {
      GEOSGeometry *g = GEOSWKBReader_read_r(ctx, reader, l.wkb.data(), l.wkb.size());
      if (!g) return false;
      const bool ok = GEOSGeomGetNumPoints_r(ctx, g) == l.vertices;
      GEOSGeom_destroy_r(ctx, g);
      if (!ok) return false;
    }
    return true;
  };
  bench::Rounds r;
  r.names = {"with the row's entity", "GEOS WKB reader", "lines classified (entity 0)"};
  std::vector<std::function<bool()>> sides = {[&] { return ours(true); }, geos,
                                              [&] { return ours(false); }};
  int status = 0;
  if (bench::run_rounds(r, rounds, sides)) {
    bench::print_rounds("OGCWKB lines into compressed shapes", r, double(vertices), "vertices",
                        false, "");
  } else {
    status = 1;
  }
  GEOSWKBReader_destroy_r(ctx, reader);
  GEOS_finish_r(ctx);
  KvrCoordRefFree(cref);
  return status;
}
