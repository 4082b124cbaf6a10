// geometry_bench: converts one million polygon vertices (polygons of 100 to
// 10,000 vertices, plain, with z, with m, with both) through
//   1. compressed shape -> shape buffer -> SDO element arrays -> shape
//      buffer -> compressed shape (the SDO_GEOMETRY read and write paths),
//   2. WKB -> shape -> WKB (the shape library),
//   3. GEOS's WKB reader and writer on the same WKB,
// in interleaved rounds (each round one pass of every path over all
// samples, the order turning round by round), and prints each path's
// min/median/max vertices per second and the ratio of its median to GEOS's.
// Build in release. Usage: geometry_bench [rounds] (default 9), or
// geometry_bench sdo|kvr|geos [passes] to run that path alone (default 40
// passes), for profiling.
#include <geos_c.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "db_sdo_geometry.h"
#include "kvr.h"
#include "qel_feature.h"

namespace {

using Bytes = std::vector<unsigned char>;
constexpr long kTargetVertices = 1000000;

struct Sample {
  Bytes compressed; /* the stored points buffer */
  Bytes wkb;        /* the same shape as WKB */
  bool z, m;
  int32_t vertices;
};

struct Feature : COMPRESSED_FEATURE {
  Feature() : COMPRESSED_FEATURE{} {}
  ~Feature() { SES_comp_feature_free(this); }
};

void die(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::exit(1);
}

/* A star-shaped ring of n vertices (closed), radius jitter keeps it simple. */
std::vector<KvrShapePoint> ring(int n, double cx, double cy, std::mt19937 &rng) {
  std::uniform_real_distribution<double> jitter(0.9, 1.0);
  std::vector<KvrShapePoint> pts;
  for (int i = 0; i < n - 1; i++) {
    double a = -2 * M_PI * i / (n - 1); /* clockwise */
    double r = 100 * jitter(rng);
    pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  pts.push_back(pts.front());
  return pts;
}

std::vector<Sample> make_samples(KvrCoordRef cref) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> logn(std::log(100.0), std::log(10000.0));
  std::vector<Sample> out;
  long total = 0;
  for (int k = 0; total < kTargetVertices; k++) {
    int n = (int)std::exp(logn(rng));
    bool z = k & 1, m = k & 2;
    std::vector<KvrShapePoint> pts = ring(n, 1000 + (k % 50) * 300, 1000 + (k / 50) * 300, rng);
    std::vector<double> zv(pts.size()), mv(pts.size());
    for (size_t i = 0; i < pts.size(); i++) zv[i] = 10 + (double)(i % 97), mv[i] = (double)i;
    zv.back() = zv.front();
    mv.back() = mv.front();
    Feature f;
    KvrsShapeInit(&f, cref);
    if (KvrShapeGeneratePolygon(&f, (int32_t)pts.size(), 1, nullptr, pts.data(),
                                z ? zv.data() : nullptr, m ? mv.data() : nullptr) != 0)
      continue;
    if (SES_feature_compress(&f, 0) != 0) die("compress failed\n");
    Sample s;
    s.compressed.assign(f.compressed, f.compressed + SES_get_compressed_buffer_size(f.compressed));
    int32_t size = 0;
    KvrShapeGetWkbSize(&f, &size);
    s.wkb.resize((size_t)size);
    if (KvrShapeToWkb(&f, size, &size, s.wkb.data()) != 0) die("wkb failed\n");
    s.z = z;
    s.m = m;
    s.vertices = f.numofpts;
    total += f.numofpts;
    out.push_back(std::move(s));
  }
  return out;
}

/* Seconds spent in each stage of the SDO path (filled on a separate pass). */
struct Stages {
  const char *names[6] = {"uncompress (host)",
                          "shape -> shape buffer (shape library)",
                          "shape buffer -> SDO (export)",
                          "SDO -> shape buffer (import)",
                          "shape buffer -> shape (shape library)",
                          "compress (host)"};
  double secs[6] = {};
};

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/* compressed -> SDO -> compressed for one sample; returns the bytes written
 * so the work cannot be optimised away. */
struct SdoPath {
  KvrCoordRef cref;
  Feature read, write;
  Bytes binary;
  void *imported = nullptr;
  int32_t capacity = 0;
  Stages *stages = nullptr; /* set: time each stage */
  double mark = 0;
  ~SdoPath() { std::free(imported); }

  void lap(int stage) {
    if (stages == nullptr) return;
    double t = now();
    stages->secs[stage] += t - mark;
    mark = t;
  }

  size_t run(const Sample &s) {
    if (SES_comp_feature_alloc_by_size(&read, 0, (int32_t)s.compressed.size()) != 0) die("alloc\n");
    std::memcpy(read.compressed, s.compressed.data(), s.compressed.size());
    if (stages) mark = now();
    SES_FEATURE_LAYER layer{0, cref, nullptr};
    if (SES_feature_uncompress(1, &read, &layer) != 0) die("uncompress\n");
    lap(0);
    int32_t size = 0; /* into the buffer held, grown when too small (as the write path does) */
    int rc = binary.empty() ? KVR_BUFFER_TOO_SMALL
                            : KvrShapeToBinaryByteOrder(&read, KVR_NATIVE_ORDER, binary.data(),
                                                        (int32_t)binary.size(), &size);
    if (rc == KVR_BUFFER_TOO_SMALL) {
      KvrShapeGetBinarySize(&read, &size);
      binary.resize((size_t)size);
      rc = KvrShapeToBinaryByteOrder(&read, KVR_NATIVE_ORDER, binary.data(), size, &size);
    }
    if (rc != 0) die("binary\n");
    lap(1);
    int rs = 0, ds = 0;
    sdoGEOMETRY *g =
        ExportToSDOGeometry(0, binary.data(), size, s.z, s.m, 0, 0, 1, -1, 0, 0, 0, &rs, &ds, 0);
    if (g == nullptr) die("export\n");
    lap(2);
    g->has_z = s.z;
    g->has_m = s.m;
    int32_t out = 0, type = 0, extra = 0;
    ImportFromSDOGeometry(g, 1, &capacity, &imported, &out, &type, &extra);
    sdoGEOMETRY_Free(g);
    if (out == 0) die("import\n");
    lap(3);
    if (write.coordref == nullptr) KvrsShapeInit(&write, cref);
    if (KvrShapePolygonFromTrustedBinary(&write, static_cast<unsigned char *>(imported), out,
                                         KVR_NATIVE_ORDER) != 0)
      die("trusted binary\n");
    lap(4);
    if (SES_feature_compress(&write, 0) != 0) die("compress\n");
    lap(5);
    size_t n = (size_t)SES_get_compressed_buffer_size(write.compressed);
    if (n != s.compressed.size() || std::memcmp(write.compressed, s.compressed.data(), n) != 0)
      die("round trip changed the shape\n");
    return n;
  }
};

struct WkbPath {
  KvrShape shape = nullptr;
  Bytes out;
  explicit WkbPath(KvrCoordRef cref) { KvrShapeCreate(cref, &shape); }
  ~WkbPath() { KvrShapeFree(shape); }
  size_t run(const Sample &s) {
    if (KvrShapeFromWkb(shape, s.wkb.data(), (int32_t)s.wkb.size()) != 0) die("kvr wkb read\n");
    if (out.size() < s.wkb.size()) out.resize(s.wkb.size());
    int32_t size = 0;
    if (KvrShapeToWkb(shape, (int32_t)out.size(), &size, out.data()) != 0) die("kvr wkb write\n");
    return (size_t)size;
  }
};

struct GeosPath {
  GEOSContextHandle_t ctx = GEOS_init_r();
  GEOSWKBReader *reader = GEOSWKBReader_create_r(ctx);
  GEOSWKBWriter *writer = GEOSWKBWriter_create_r(ctx);
  GeosPath() {}
  ~GeosPath() {
    GEOSWKBReader_destroy_r(ctx, reader);
    GEOSWKBWriter_destroy_r(ctx, writer);
    GEOS_finish_r(ctx);
  }
  size_t run(const Sample &s) {
    GEOSWKBWriter_setOutputDimension_r(ctx, writer, (s.z || s.m) ? 3 : 2);
    GEOSGeometry *g = GEOSWKBReader_read_r(ctx, reader, s.wkb.data(), s.wkb.size());
    if (g == nullptr) die("geos read\n");
    size_t size = 0;
    unsigned char *w = GEOSWKBWriter_write_r(ctx, writer, g, &size);
    GEOSFree_r(ctx, w);
    GEOSGeom_destroy_r(ctx, g);
    return size;
  }
};

int g_passes = 40; /* passes of a path run alone, for profiling */

long S_vertices(const std::vector<Sample> &samples) {
  long n = 0;
  for (const Sample &s : samples) n += s.vertices;
  return n;
}

/* Seconds of one pass of fn over all samples. */
double S_pass(const std::vector<Sample> &samples, const std::function<size_t(const Sample &)> &fn) {
  size_t sink = 0;
  double t0 = now();
  for (const Sample &s : samples) sink += fn(s);
  double secs = now() - t0;
  if (sink == 0) die("nothing converted\n");
  return secs;
}

double S_median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

/* Interleaved rounds of the paths; each path's seconds per round. */
std::vector<std::vector<double>> S_rounds(
    const std::vector<Sample> &samples, int rounds,
    const std::vector<std::function<size_t(const Sample &)>> &paths) {
  std::vector<std::vector<double>> secs(paths.size());
  for (int k = 0; k < rounds; k++)
    for (size_t j = 0; j < paths.size(); j++) {
      size_t i = (j + (size_t)k) % paths.size();
      secs[i].push_back(S_pass(samples, paths[i]));
    }
  return secs;
}

}  // namespace

int main(int argc, char **argv) {
  const char *only = argc > 1 && std::atoi(argv[1]) == 0 ? argv[1] : ""; /* one path alone */
  int rounds = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 9;
  if (only[0] != 0 && argc > 2 && std::atoi(argv[2]) > 0) g_passes = std::atoi(argv[2]);
  KvrCoordRef cref = nullptr;
  KvrCoordRefCreate(&cref);
  KvrCoordRefSetXY(cref, -100000, -100000, 1000);
  KvrCoordRefSetZ(cref, -100000, 1000);
  KvrCoordRefSetM(cref, -100000, 1000);
  std::vector<Sample> samples = make_samples(cref);
  long vertices = S_vertices(samples);
  size_t comp = 0, wkb = 0;
  for (const Sample &s : samples) comp += s.compressed.size(), wkb += s.wkb.size();
  std::printf("%zu polygons, %ld vertices; compressed %.2f bytes a vertex, WKB %.2f\n",
              samples.size(), vertices, (double)comp / vertices, (double)wkb / vertices);

  SdoPath sdo{cref, {}, {}, {}, nullptr, 0, nullptr, 0};
  WkbPath kvr(cref);
  GeosPath geos;
  std::vector<std::function<size_t(const Sample &)>> paths = {
      [&](const Sample &s) { return sdo.run(s); },
      [&](const Sample &s) { return kvr.run(s); },
      [&](const Sample &s) { return geos.run(s); },
  };
  const char *names[3] = {"compressed -> SDO -> compressed", "WKB -> shape -> WKB (shape library)",
                          "GEOS WKB reader + writer"};
  if (only[0] != 0) {
    int k = std::strcmp(only, "sdo") == 0 ? 0 : std::strcmp(only, "kvr") == 0 ? 1 : 2;
    double best = 1e30;
    for (int pass = 0; pass < g_passes; pass++) best = std::min(best, S_pass(samples, paths[k]));
    std::printf("%-46s %12.0f vertices/s (best of %d passes)\n", names[k], vertices / best,
                g_passes);
  } else {
    std::vector<std::vector<double>> secs = S_rounds(samples, rounds, paths);
    std::printf("%d rounds, interleaved; vertices/s\n", rounds);
    double geos_median = S_median(secs[2]);
    for (size_t i = 0; i < paths.size(); i++) {
      double lo = *std::max_element(secs[i].begin(), secs[i].end());
      double hi = *std::min_element(secs[i].begin(), secs[i].end());
      double med = S_median(secs[i]);
      std::printf("  %-38s min %11.0f  median %11.0f  max %11.0f", names[i], vertices / lo,
                  vertices / med, vertices / hi);
      if (i < 2) std::printf("  %5.2f x GEOS (medians)", geos_median / med);
      std::printf("\n");
    }
  }
  if (only[0] == 0 || std::strcmp(only, "sdo") == 0) {
    Stages st; /* the quickest of a few passes, stage by stage */
    for (double &v : st.secs) v = 1e30;
    for (int pass = 0; pass < (only[0] != 0 ? std::min(15, g_passes) : 3); pass++) {
      Stages one;
      sdo.stages = &one;
      for (const Sample &s : samples) sdo.run(s);
      for (int i = 0; i < 6; i++) st.secs[i] = std::min(st.secs[i], one.secs[i]);
    }
    sdo.stages = nullptr;
    double codec = st.secs[0] + st.secs[2] + st.secs[3] + st.secs[5];
    std::printf("stages of the SDO path (the quickest of their passes):\n");
    for (int i = 0; i < 6; i++)
      std::printf("  %-44s %12.0f vertices/s\n", st.names[i], vertices / st.secs[i]);
    std::printf("  %-44s %12.0f vertices/s\n", "host and SDO codec stages together",
                vertices / codec);
  }
  KvrCoordRefFree(cref);
  return 0;
}
