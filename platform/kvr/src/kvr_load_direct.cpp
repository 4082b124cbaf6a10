/* kvr_load_direct.cpp -- the one-pass loader of the common shapes: points,
 * multipoints, lines, and polygons whose rings need no grouping by nesting,
 * all without curves, read from the plane form or straight from a reader's
 * input (KvrRawPoints).
 *
 * Rules:
 *   1. Per path or ring, pass 1 converts the points into the record (and
 *      their x/y, as exact doubles, into scratch), gathering the envelope,
 *      the ranges and whether a ring point repeats the one before it. Pass
 *      2 walks the doubles of a ring only where that is needed: to drop
 *      repeated points, or for the signed area where the orientation is
 *      to be checked or the ring's role read from it (not for the first
 *      ring of a trusted polygon, always an outer ring). Rings of the
 *      wrong orientation are reversed afterwards and measured again.
 *   2. The common case (every value well inside the bounds, no repeated
 *      point) runs without a branch a value; anything else goes value by
 *      value (S_convert_run_exact, S_walk_run).
 *   3. The record comes out as the general path (kvr_load.cpp) makes it,
 *      value for value; the sums run in the same order. Its length, and
 *      its area unless every ring was measured, are left to be computed
 *      when asked for (the measure flags off): a load measures only what
 *      it needs.
 *   4. Whatever this loader declines or refuses goes to the general path,
 *      which finds the status, so errors are reported in one place.
 * Not here: the general path, topology checks (kvr_load.cpp, kvr_verify.cpp).
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kvr_cursor.h"
#include "kvr_internal.h"

namespace {

/* Two lanes of doubles or of 64-bit integers: a point's x and y, or its z
 * and m, worked on together (the compiler's vector extension; SSE2 on
 * x86-64, plain code elsewhere). Each lane's arithmetic is the scalar
 * arithmetic of the general path, so every result is the same. */
typedef double V2 __attribute__((vector_size(16)));
typedef int64_t I2 __attribute__((vector_size(16)));

/* Points where the plane form holds them. */
struct FlatSource {
  const KvrFlat &f;
  V2 xy(int32_t i) const { return V2{f.pts[i].x, f.pts[i].y}; }
  double z(int32_t i) const { return f.z[i]; }
  double m(int32_t i) const { return f.m[i]; }
  int32_t id(int32_t i) const { return f.ids[i]; }
};

/* Points still in a reader's input, in its byte order (the section
 * pointers copied, so the loops keep them in registers). */
template <bool Swap>
struct RawSource {
  const unsigned char *pxy, *pz, *pm, *pids;
  explicit RawSource(const KvrRawPoints &r) : pxy(r.xy), pz(r.z), pm(r.m), pids(r.ids) {}
  V2 xy(int32_t i) const {
    const unsigned char *p = pxy + 16 * static_cast<size_t>(i);
    return V2{kvr::load_f64<Swap>(p), kvr::load_f64<Swap>(p + 8)};
  }
  double z(int32_t i) const { return kvr::load_f64<Swap>(pz + 8 * static_cast<size_t>(i)); }
  double m(int32_t i) const { return kvr::load_f64<Swap>(pm + 8 * static_cast<size_t>(i)); }
  int32_t id(int32_t i) const { return kvr::load_i32<Swap>(pids + 4 * static_cast<size_t>(i)); }
};

/* Whether both lanes of a comparison hold, or either. (movmskpd measured
 * no faster.) */
inline bool S_both(I2 m) { return (m[0] & m[1]) != 0; }
inline bool S_either(I2 m) { return (m[0] | m[1]) != 0; }

/* 1.5 x 2^52: t + kRound - kRound is t rounded to an integer while
 * |t| < 2^51, and the bits of r + kRound, less kRound's, are integer r. */
constexpr double kRound = 6755399441055744.0;
constexpr double kRoundSpan = 2251799813685248.0;  // 2^51

/* KvrToSystem's conversion for two lanes: origins, units and the bounds of
 * floor(t), narrowed to where kRound works. */
struct PairConv {
  V2 f, u, lo, hi;
  PairConv(double fa, double fb, double ua, double ub, double lo_t, double hi_t)
      : f{fa, fb},
        u{ua, ub},
        lo{std::max(lo_t, -kRoundSpan), std::max(lo_t, -kRoundSpan)},
        hi{std::min(hi_t, kRoundSpan), std::min(hi_t, kRoundSpan)} {}

  /* floor(t) of both lanes as doubles, t = (v - f) x u + 0.5; *out_of
   * gets the lanes whose t lies outside the narrowed bounds (NaN too),
   * where the result means nothing. No branch. */
  V2 floor2(V2 v, I2 *out_of) const {
    const V2 half = {0.5, 0.5}, round = {kRound, kRound}, one = {1.0, 1.0};
    V2 t = (v - f) * u + half;
    *out_of = ~((t >= lo) & (t < hi));
    V2 r = (t + round) - round;  // nearest integer
    I2 up = r > t;               // rounded up: one less
    return r - (V2)(up & (I2)one);
  }
  /* The same with a branch: false leaves the lanes to KvrToSystem. */
  bool floor2(V2 v, V2 *out) const {
    I2 out_of;
    *out = floor2(v, &out_of);
    return !__builtin_expect(S_either(out_of), 0);
  }
  static I2 to_int(V2 r) {
    const V2 round = {kRound, kRound};
    return (I2)(r + round) - (I2)round;
  }
};

/* Envelope over everything written, as doubles (converted values are
 * integers within +-2^53, so exact), and the z and m ranges
 * (KVR_SYSTEM_NAN while no value). */
struct Extent {
  V2 min = {HUGE_VAL, HUGE_VAL}, max = {-HUGE_VAL, -HUGE_VAL};
  int64_t minz = KVR_SYSTEM_NAN, maxz = KVR_SYSTEM_NAN, minm = KVR_SYSTEM_NAN,
          maxm = KVR_SYSTEM_NAN;
};

/* Values [b, e) into a range, as the record's envelope computation takes
 * them (a pass of its own: the point loop has no registers to spare). */
void S_range_add(const int64_t *v, int32_t b, int32_t e, int64_t *lo, int64_t *hi) {
  int64_t l = *lo, h = *hi;  // in registers: *lo may alias v
  for (int32_t i = b; i < e; i++) {
    if (v[i] == KVR_SYSTEM_NAN) continue;
    if (l == KVR_SYSTEM_NAN || v[i] < l) l = v[i];
    if (v[i] > h) h = v[i];  // KVR_SYSTEM_NAN is the least value
  }
  *lo = l, *hi = h;
}

/* One path or ring as written: record positions [begin, end), twice its
 * signed area (rings, where measured), and whether its ends are sound. */
struct Run {
  int32_t begin = 0, end = 0;
  double area2 = 0.0;
  bool closed = false;
  bool measured = false;  // area2 gathered
  bool ends_ok = true;    // >= 4 points and no visit of the first point before the end
};

/* The conversions of one load: KvrToSystem's, and its pairs for x/y and
 * z/m (Z, M: which the form has). */
template <bool Z, bool M>
struct Conv {
  const KvrToSystem &cv;
  PairConv xy, zm;
  explicit Conv(const KvrToSystem &c)
      : cv(c),
        xy(c.fx, c.fy, c.xyu, c.xyu, c.xy_lo, c.xy_hi),
        zm(Z ? c.fz : c.fm, M ? c.fm : c.fz, Z ? c.zu : c.mu, M ? c.mu : c.zu, c.zm_lo, c.zm_hi) {}

  /* A point's x/y: integers into p, their doubles into d. */
  bool point(V2 v, KvrsIntPoint *p, V2 *d) const {
    if (__builtin_expect(xy.floor2(v, d), 1)) {
      I2 q = PairConv::to_int(*d);
      p->x = q[0], p->y = q[1];
      return true;
    }
    if (!cv.xy(v[0], v[1], p)) return false;  // near the bounds: value by value
    *d = V2{static_cast<double>(p->x), static_cast<double>(p->y)};
    return true;
  }

  /* A point's z and m (what the form has) into *zi and *mi. */
  bool values(double z, double m, int64_t *zi, int64_t *mi) const {
    V2 v = {Z ? z : m, M ? m : z}, d;
    I2 nan = v != v;
    if (__builtin_expect(!S_either(nan) && zm.floor2(v, &d), 1)) {
      I2 q = PairConv::to_int(d);
      *zi = q[0], *mi = q[1];
      return true;
    }
    // "no value" or near the bounds: value by value
    return (!Z || cv.z(z, zi)) && (!M || cv.m(m, mi));
  }
};

/* What the common case of pass 1 sees of a run besides the values: the
 * bounds of its x/y and z/m doubles (+-infinity: none), how often a
 * point after the first equals it and how often a point equals the one
 * before it. */
struct Seen {
  V2 min, max, zm_min, zm_max;
  int64_t first_visits, repeats;
};

/* Pass 1, the common case: every value of source points [b, e)
 * (backwards: from e - 1 down) within the narrowed bounds, converted into
 * the record from position `at` and their x/y doubles into d, without a
 * branch a point: the bounds are checked once, on the least and greatest t
 * of the run (floor keeps order, so their floors bound the values too).
 * False, with the results meaningless, when a value lies outside (out of
 * bounds, NaN x/y, or merely beyond kRound's reach). SSE2 intrinsics: the
 * vector extension's masks compiled to lane-by-lane code here. Without
 * SSE2 every run goes value by value. The source is a copy of its own, so
 * the record's stores are not taken to move its section pointers (reread
 * a point otherwise). */
template <bool Z, bool M, class Src>
[[gnu::noinline]] bool S_convert_run_fast(Src src, const Conv<Z, M> &cv, bool ids, int32_t b,
                                          int32_t e, bool backwards, KvrShape s, int32_t at, V2 *d,
                                          Seen *seen) {
#if defined(__SSE2__)
  KvrsIntPoint *pts = s->points + at;
  int64_t *zs = s->zvalues + (Z ? at : 0), *ms = s->mvalues + (M ? at : 0);
  int32_t *pids = ids ? s->point_ids + at : nullptr;
  const __m128d half = _mm_set1_pd(0.5), round = _mm_set1_pd(kRound), one = _mm_set1_pd(1.0);
  const __m128i round_bits = _mm_castpd_si128(round), none = _mm_set1_epi64x(KVR_SYSTEM_NAN);
  const PairConv &cx = cv.xy, &cz = cv.zm;
  // The sum of every t is NaN where a t is (it stays finite while every
  // t is within the bounds, which an infinite t is not): one addition a
  // point in place of a NaN test and its mask.
  __m128d lo = _mm_set1_pd(HUGE_VAL), hi = _mm_set1_pd(-HUGE_VAL), sum = _mm_setzero_pd();
  __m128d zlo = lo, zhi = hi;
  auto floor = [&](__m128d t) {  // t rounded, one less where that went up
    __m128d r = _mm_sub_pd(_mm_add_pd(t, round), round);
    return _mm_sub_pd(r, _mm_and_pd(_mm_cmplt_pd(t, r), one));
  };
  auto to_int = [&](__m128d r) {
    return _mm_sub_epi64(_mm_castpd_si128(_mm_add_pd(r, round)), round_bits);
  };
  // Values v (z or m lanes) converted, "no value" as KVR_SYSTEM_NAN.
  auto values = [&](__m128d v) {
    __m128d tz = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(v, cz.f), cz.u), half);
    zlo = _mm_min_pd(tz, zlo), zhi = _mm_max_pd(tz, zhi);  // NaN ("no value") left out
    __m128i nan = _mm_castpd_si128(_mm_cmpunord_pd(v, v));
    return _mm_or_si128(_mm_andnot_si128(nan, to_int(floor(tz))), _mm_and_si128(nan, none));
  };
  constexpr bool kBoth = Z && M;  // else one value a point, paired across points below
  // Point i into slot k; returns its floored x/y.
  auto put = [&](int32_t k, int32_t i) {
    __m128d t = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(src.xy(i), cx.f), cx.u), half);
    // (Operands in this order a NaN t may get into lo or hi, but the sum
    // refuses the run then; it saves a register copy each.)
    lo = _mm_min_pd(lo, t), hi = _mm_max_pd(hi, t);
    sum = _mm_add_pd(sum, t);
    __m128d r = floor(t);
    _mm_store_pd(reinterpret_cast<double *>(&d[k]), r);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(&pts[k]), to_int(r));
    if (kBoth) {
      __m128i q = values(_mm_set_pd(src.m(i), src.z(i)));
      _mm_storel_epi64(reinterpret_cast<__m128i *>(&zs[k]), q);
      _mm_storel_epi64(reinterpret_cast<__m128i *>(&ms[k]), _mm_unpackhi_epi64(q, q));
    }
    return r;
  };
  // The first point, then the others, each counted where it equals the
  // first (lane 0) and where it equals the one before it (lane 1): both
  // of x and y equal, a lane of all ones, -1.
  int32_t n = e - b, step = backwards ? -1 : 1, i = backwards ? e - 1 : b;
  __m128i counts = _mm_setzero_si128();
  __m128d first = n > 0 ? put(0, i) : _mm_setzero_pd(), prev = first;
  for (int32_t k = 1; k < n; k++) {
    __m128d r = put(k, i += step);
    __m128d same = _mm_cmpeq_pd(r, first), again = _mm_cmpeq_pd(r, prev);
    __m128d both = _mm_and_pd(_mm_unpacklo_pd(same, again), _mm_unpackhi_pd(same, again));
    counts = _mm_sub_epi64(counts, _mm_castpd_si128(both));
    prev = r;
  }
  if (ids)
    for (int32_t k = 0, j = backwards ? e - 1 : b; k < n; k++, j += step) pids[k] = src.id(j);
  if (Z != M) {
    // One value a point (both conversion lanes alike): two points' values
    // a vector, the last alone in both lanes; the lanes' bounds joined.
    int64_t *vs = Z ? zs : ms;
    auto value = [&](int32_t j) { return Z ? src.z(j) : src.m(j); };
    int32_t k = 0, j = backwards ? e - 1 : b;
    for (; k + 1 < n; k += 2, j += 2 * step) {
      __m128i q = values(_mm_set_pd(value(j + step), value(j)));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(&vs[k]), q);
    }
    if (k < n) _mm_storel_epi64(reinterpret_cast<__m128i *>(&vs[k]), values(_mm_set1_pd(value(j))));
    zlo = _mm_min_pd(zlo, _mm_shuffle_pd(zlo, zlo, 1));
    zhi = _mm_max_pd(zhi, _mm_shuffle_pd(zhi, zhi, 1));
  }
  __m128d in = _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(lo, cx.lo), _mm_cmplt_pd(hi, cx.hi)),
                          _mm_cmpord_pd(sum, sum));
  if (Z || M) in = _mm_and_pd(in, _mm_and_pd(_mm_cmpge_pd(zlo, cz.lo), _mm_cmplt_pd(zhi, cz.hi)));
  if (_mm_movemask_pd(in) != 3) return false;
  seen->min = floor(lo), seen->max = floor(hi);
  seen->zm_min = floor(zlo), seen->zm_max = floor(zhi);  // infinity (no value) stays
  int64_t count[2];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(count), counts);
  seen->first_visits = count[0];
  seen->repeats = count[1];
  return true;
#else
  (void)src, (void)cv, (void)ids, (void)b, (void)e, (void)backwards, (void)s, (void)at, (void)d,
      (void)seen;
  return false;
#endif
}

/* Pass 1 value by value: what the common case could not take, with
 * KvrToSystem for the lanes near the bounds. False when a value is out of
 * bounds. */
template <bool Z, bool M, class Src>
[[gnu::noinline]] bool S_convert_run_exact(const Src &src, const Conv<Z, M> &cv, bool ids,
                                           int32_t b, int32_t e, bool backwards, KvrShape s,
                                           int32_t at, V2 *d) {
  KvrsIntPoint *pts = s->points + at;
  int64_t *zs = s->zvalues + (Z ? at : 0), *ms = s->mvalues + (M ? at : 0);
  int32_t *pids = ids ? s->point_ids + at : nullptr;
  for (int32_t k = 0; k < e - b; k++) {
    int32_t i = backwards ? e - 1 - k : b + k;
    if (!cv.point(src.xy(i), &pts[k], &d[k])) return false;
    int64_t zv = 0, mv = 0;
    if ((Z || M) && !cv.values(Z ? src.z(i) : 0.0, M ? src.m(i) : 0.0, &zv, &mv)) return false;
    if (Z) zs[k] = zv;
    if (M) ms[k] = mv;
    if (ids) pids[k] = src.id(i);
  }
  return true;
}

/* Point k of a run moved down to w (a repeated ring point was dropped). */
void S_move_point(KvrShape s, int32_t k, int32_t w) {
  s->points[w] = s->points[k];
  if (s->dims & KVR_DIM_Z) s->zvalues[w] = s->zvalues[k];
  if (s->dims & KVR_DIM_M) s->mvalues[w] = s->mvalues[k];
  if (s->dims & KVR_DIM_IDS) s->point_ids[w] = s->point_ids[k];
}

/* Pass 2: the n points converted at `at` (doubles d), as a path or ring:
 * rings drop a point equal to the one before it and gather area and
 * closure; all gather the envelope. */
template <bool Ring>
[[gnu::noinline]] void S_walk_run(KvrShape s, int32_t at, int32_t n, const V2 *d, Extent *x,
                                  Run *run) {
  V2 first = d[0], prev = first, lo = x->min, hi = x->max;
  lo = first < lo ? first : lo;
  hi = first > hi ? first : hi;
  double area2 = 0.0;
  int32_t first_seen = 0, w = 1;  // visits of the first point after it; points kept
  bool last_is_first = false;
  for (int32_t k = 1; k < n; k++) {
    V2 p = d[k];
    if (__builtin_expect(Ring && S_both(p == prev), 0)) continue;
    if (__builtin_expect(w != k, 0)) S_move_point(s, at + k, at + w);
    if (Ring) {
      if (w >= 2) {
        V2 a = prev - first, c = p - first;
        V2 cross = a * V2{c[1], c[0]};
        area2 += cross[0] - cross[1];
      }
      last_is_first = S_both(p == first);
      first_seen += last_is_first;
    }
    lo = p < lo ? p : lo;
    hi = p > hi ? p : hi;
    prev = p;
    w++;
  }
  x->min = lo, x->max = hi;
  run->begin = at, run->end = at + w;
  run->area2 = area2, run->measured = Ring;
  run->closed = last_is_first;
  run->ends_ok = w >= 4 && first_seen == (last_is_first ? 1 : 0);
}

/* Pass 2 of the common case: twice the signed area of the ring of n
 * points at d, as S_walk_run gathers it. */
[[gnu::noinline]] double S_ring_area2(int32_t n, const V2 *d) {
  V2 first = d[0];
  double area2 = 0.0;
  for (int32_t k = 2; k < n; k++) {
    V2 a = d[k - 1] - first, c = d[k] - first;
    V2 cross = a * V2{c[1], c[0]};
    area2 += cross[0] - cross[1];
  }
  return area2;
}

/* A z or m range from the least and greatest value the common case saw
 * (+-infinity: none), joined to what the range holds. */
void S_range_join(double lo_seen, double hi_seen, int64_t *lo, int64_t *hi) {
  if (lo_seen == HUGE_VAL) return;
  int64_t l = static_cast<int64_t>(lo_seen), h = static_cast<int64_t>(hi_seen);
  if (*lo == KVR_SYSTEM_NAN || l < *lo) *lo = l;
  if (h > *hi) *hi = h;  // KVR_SYSTEM_NAN is the least value
}

/* One path or ring: pass 1, and pass 2 where needed (area: the ring's
 * area is wanted), d scratch for its doubles. False when a value is out
 * of bounds. */
template <bool Ring, bool Z, bool M, class Src>
bool S_put_run(const Src &src, const Conv<Z, M> &cv, bool ids, int32_t b, int32_t e, bool backwards,
               bool area, KvrShape s, int32_t at, V2 *d, Extent *x, Run *run) {
  int32_t n = e - b;
  Seen seen{};
  if (S_convert_run_fast(src, cv, ids, b, e, backwards, s, at, d, &seen) &&
      (!Ring || seen.repeats == 0)) {
    // Nothing dropped: what pass 1 saw stands for the run.
    run->area2 = Ring && area ? S_ring_area2(n, d) : 0.0;
    run->measured = Ring && area;
    run->begin = at, run->end = at + n;
    run->closed = Ring && n >= 2 && S_both(d[n - 1] == d[0]);
    run->ends_ok = n >= 4 && seen.first_visits == (run->closed ? 1 : 0);
    x->min = seen.min < x->min ? seen.min : x->min;
    x->max = seen.max > x->max ? seen.max : x->max;
    if (Z) S_range_join(seen.zm_min[0], seen.zm_max[0], &x->minz, &x->maxz);
    if (M) S_range_join(seen.zm_min[1], seen.zm_max[1], &x->minm, &x->maxm);
    return true;
  }
  if (!S_convert_run_exact(src, cv, ids, b, e, backwards, s, at, d)) return false;
  S_walk_run<Ring>(s, at, n, d, x, run);
  if (Z) S_range_add(s->zvalues, at, run->end, &x->minz, &x->maxz);
  if (M) S_range_add(s->mvalues, at, run->end, &x->minm, &x->maxm);
  return true;
}

/* Which rings start a polygon: as the source grouped them, or (trusted) a
 * ring that is not clockwise, or the first ring; a ring is otherwise a
 * hole of the polygon before it. */
void S_ring_roles(const KvrFlat &f, const std::vector<Run> &runs, bool trusted,
                  std::vector<char> *outer) {
  outer->assign(runs.size(), 0);
  if (!f.polys.empty()) {
    for (int32_t p : f.polys) (*outer)[p] = 1;
  } else if (trusted) {
    for (size_t r = 0; r < runs.size(); r++) (*outer)[r] = r == 0 || !(runs[r].area2 < 0.0);
  } else {
    (*outer)[0] = 1;  // one ring (more are grouped by nesting, elsewhere)
  }
}

/* Outer rings counter-clockwise, holes clockwise; a turned ring is
 * measured again on its new order. */
void S_orient_rings(KvrShape s, const std::vector<char> &outer, std::vector<Run> *runs) {
  for (size_t r = 0; r < runs->size(); r++) {
    Run &run = (*runs)[r];
    if (!(outer[r] ? run.area2 < 0.0 : run.area2 > 0.0)) continue;
    kvr_reverse_range(s, run.begin, run.end);
    run.area2 = kvr_ring_signed_area2(s->points + run.begin, run.end - run.begin);
  }
}

/* What one load gathers (kept per thread: its vectors are reused). */
struct Loaded {
  Extent ext;
  std::vector<V2> scratch;  // x/y doubles of the run at hand
  std::vector<Run> runs;
  std::vector<char> outer;
  std::vector<int32_t> parts;
  double area = 0.0;
  bool area_known = false;  // every ring measured, as the record sees them
  bool trusted = false;
};

template <bool Z, bool M, class Src>
bool S_put_all(const Src &src, const KvrFlat &f, const KvrToSystem &c, KvrShape s, Loaded *ld) {
  Conv<Z, M> cv(c);
  int32_t n = static_cast<int32_t>(f.npoints());
  if (ld->scratch.size() < static_cast<size_t>(n)) ld->scratch.resize(static_cast<size_t>(n));
  V2 *d = ld->scratch.data();
  if (f.kind == KvrKind::Point || f.kind == KvrKind::MultiPoint) {
    ld->runs.resize(1);
    return S_put_run<false, Z, M>(src, cv, f.has_ids, 0, n, false, false, s, 0, d, &ld->ext,
                                  &ld->runs[0]);
  }
  bool ring = f.kind == KvrKind::Polygon;
  bool roles_from_area = ld->trusted && f.polys.empty();
  ld->runs.resize(f.paths.size());
  int32_t at = 0;
  for (size_t r = 0; r < f.paths.size(); r++) {
    int32_t b = f.paths[r], e = r + 1 < f.paths.size() ? f.paths[r + 1] : n;
    Run &run = ld->runs[r];
    // Areas orient the rings; a trusted polygon's rings are kept as they
    // come, and the area gives the role of each but the first, an outer
    // ring whatever its area.
    bool area = !ld->trusted || (roles_from_area && r > 0);
    bool ok = ring ? S_put_run<true, Z, M>(src, cv, f.has_ids, b, e, f.rings_clockwise, area, s, at,
                                           d, &ld->ext, &run)
                   : S_put_run<false, Z, M>(src, cv, f.has_ids, b, e, false, false, s, at, d,
                                            &ld->ext, &run);
    if (!ok) return false;
    at = run.end;
  }
  return true;
}

template <class Src>
bool S_put_source(const Src &src, const KvrFlat &f, const KvrToSystem &cv, KvrShape s, Loaded *ld) {
  if (f.has_z)
    return f.has_m ? S_put_all<true, true>(src, f, cv, s, ld)
                   : S_put_all<true, false>(src, f, cv, s, ld);
  return f.has_m ? S_put_all<false, true>(src, f, cv, s, ld)
                 : S_put_all<false, false>(src, f, cv, s, ld);
}

bool S_put_points(const KvrFlat &f, const KvrToSystem &cv, KvrShape s, Loaded *ld) {
  if (!f.raw.present) return S_put_source(FlatSource{f}, f, cv, s, ld);
  if (f.raw.swap) return S_put_source(RawSource<true>(f.raw), f, cv, s, ld);
  return S_put_source(RawSource<false>(f.raw), f, cv, s, ld);
}

/* Rings sound, parts laid out, orientation and area: the polygon steps
 * after the pass. False when a ring's ends are not sound. */
bool S_finish_polygon(KvrShape s, const KvrFlat &f, Loaded *ld) {
  bool trusted = ld->trusted;
  // The record finds rings by closure: with an open (trusted) ring the
  // area is the record's to compute, on the rings it sees.
  ld->area_known = true;
  for (const Run &run : ld->runs) {
    if (!run.ends_ok || (!trusted && !run.closed)) return false;
    ld->area_known = ld->area_known && run.closed && run.measured;
  }
  S_ring_roles(f, ld->runs, trusted, &ld->outer);
  if (!trusted) S_orient_rings(s, ld->outer, &ld->runs);
  for (size_t r = 0; r < ld->runs.size(); r++) {
    const Run &run = ld->runs[r];
    if (ld->outer[r]) ld->parts.push_back(run.begin);
    ld->area += ld->outer[r] ? std::fabs(run.area2) / 2 : -std::fabs(run.area2) / 2;
  }
  return true;
}

/* Parts of the other kinds. */
void S_finish_other(const KvrFlat &f, int32_t n, Loaded *ld) {
  if (f.kind == KvrKind::Line) {
    for (const Run &run : ld->runs) ld->parts.push_back(run.begin);
    return;
  }
  for (int32_t i = 0; i < n; i++) ld->parts.push_back(i);
}

/* The record's fields from what the pass gathered. */
void S_fill_record(KvrShape s, const KvrFlat &f, const Loaded &ld) {
  int32_t nparts = static_cast<int32_t>(ld.parts.size());
  std::memcpy(s->parts, ld.parts.data(), static_cast<size_t>(nparts) * sizeof(int32_t));
  s->numofpts = ld.runs.back().end;
  s->nparts = nparts;
  s->ncurves = 0;
  s->entity = kvr_flat_entity(f, nparts);
  const Extent &x = ld.ext;
  s->minx = static_cast<int64_t>(x.min[0]), s->miny = static_cast<int64_t>(x.min[1]);
  s->maxx = static_cast<int64_t>(x.max[0]), s->maxy = static_cast<int64_t>(x.max[1]);
  s->minz = f.has_z ? x.minz : 0, s->maxz = f.has_z ? x.maxz : 0;
  s->minm = f.has_m ? x.minm : 0, s->maxm = f.has_m ? x.maxm : 0;
  // Measures not gathered are computed when asked for (KvrShapeGetArea,
  // KvrShapeGetLength).
  s->area = ld.area_known ? ld.area : 0.0, s->len = 0.0;
  s->flags &= ~(KVR_SHAPE_AREA_VALID | KVR_SHAPE_LENGTH_VALID);
  if (ld.area_known) s->flags |= KVR_SHAPE_AREA_VALID;
}

int16_t S_dims(const KvrFlat &f) {
  return static_cast<int16_t>((f.has_z ? KVR_DIM_Z : 0) | (f.has_m ? KVR_DIM_M : 0) |
                              (f.has_ids ? KVR_DIM_IDS : 0));
}

bool S_accepts(const KvrFlat &f, KvrLoadCheck check) {
  if (!f.curves.empty() || f.npoints() == 0) return false;
  switch (f.kind) {
    case KvrKind::Point:
    case KvrKind::MultiPoint:
    case KvrKind::Line:
      return true;
    case KvrKind::Polygon:
      return !f.polys.empty() || check == KvrLoadCheck::Trusted || f.paths.size() == 1;
    default:
      return false;
  }
}

thread_local Loaded t_loaded;

}  // namespace

int kvr_load_direct(KvrShape s, const KvrFlat &f, KvrLoadCheck check) {
  KvrToSystem cv(s->coordref);
  if (!cv.usable || !S_accepts(f, check)) return KVR_LOAD_DECLINED;
  int32_t n = static_cast<int32_t>(f.npoints());
  bool points = f.kind == KvrKind::Point || f.kind == KvrKind::MultiPoint;
  int32_t max_parts = points ? n : static_cast<int32_t>(f.paths.size());
  Loaded &ld = t_loaded;
  ld.ext = Extent{};
  ld.parts.clear();
  ld.area = 0.0;
  ld.area_known = false;
  ld.trusted = check == KvrLoadCheck::Trusted;
  bool ok =
      KvrsShapeReserve(s, n, max_parts, 0, S_dims(f)) == KVR_SUCCESS && S_put_points(f, cv, s, &ld);
  if (ok && f.kind == KvrKind::Polygon)
    ok = S_finish_polygon(s, f, &ld);
  else if (ok)
    S_finish_other(f, n, &ld);
  if (!ok) {
    KvrShapeMakeNil(s);
    return KVR_LOAD_DECLINED;
  }
  S_fill_record(s, f, ld);
  return KVR_SUCCESS;
}
