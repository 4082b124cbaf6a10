/* dbsdo_swap.cpp -- shape buffer byte order and element swappers.
 *
 * SwapShapeBuffer converts a whole shape buffer in place between the
 * machine's byte order and the other one, section by section; the counts it
 * needs are read in native order (after swapping when converting to native,
 * before when converting from it). SwapShort, SwapInt, SwapFloat and
 * SwapDouble reverse the bytes of plain arrays for other stored formats.
 *
 * The buffer is walked twice: once to check that every section its counts
 * announce lies inside it, then to convert; a malformed buffer is left as it
 * was. Sections present follow the codec's type tables (dbsdo_shape.cpp), so
 * the simple z and measure types are converted whole as well.
 */
#include <cstring>

#include "db_sdo_geometry.h"
#include "dbsdo_shape.h"
#include "qel_status.h"

using namespace dbsdo;

namespace {

template <size_t N>
void S_reverse_each(unsigned char *p, size_t count) {
  for (size_t i = count; i-- > 0;) {
    unsigned char *e = p + i * N;
    for (size_t a = 0, b = N - 1; a < b; a++, b--) {
      unsigned char t = e[a];
      e[a] = e[b];
      e[b] = t;
    }
  }
}

uint32_t S_bswap32(uint32_t v) { return __builtin_bswap32(v); }

/* One pass over a buffer: checks bounds always, converts when apply. */
struct SwapWalk {
  unsigned char *b;
  size_t size;
  size_t pos;
  bool to_native;
  bool apply;

  /* A 32-bit value; *native gets it in the machine's order. */
  bool word(uint32_t *native) {
    if (size - pos < 4) return false;
    uint32_t raw;
    std::memcpy(&raw, b + pos, 4);
    uint32_t other = S_bswap32(raw);
    if (native) *native = to_native ? other : raw;
    if (apply) std::memcpy(b + pos, &other, 4);
    pos += 4;
    return true;
  }
  bool count(int32_t *n) {
    uint32_t v;
    if (!word(&v)) return false;
    *n = (int32_t)v;
    return true;
  }
  bool words(size_t n) {
    if (n > (size - pos) / 4) return false;
    if (apply) S_reverse_each<4>(b + pos, n);
    pos += 4 * n;
    return true;
  }
  bool doubles(size_t n) {
    if (n > (size - pos) / 8) return false;
    if (apply) S_reverse_each<8>(b + pos, n);
    pos += 8 * n;
    return true;
  }
};

struct Sections {
  bool z, m, ids, curves;
};

bool SwapPoint(SwapWalk &w, const Sections &s) {
  return w.doubles(2) && (!s.z || w.doubles(1)) && (!s.m || w.doubles(1)) && (!s.ids || w.words(1));
}

/* z and m sections (range and n values) and the n ids. */
bool S_swap_sections(SwapWalk &w, const Sections &s, size_t n) {
  return (!s.z || w.doubles(2 + n)) && (!s.m || w.doubles(2 + n)) && (!s.ids || w.words(n));
}

bool SwapMultipoint(SwapWalk &w, const Sections &s) {
  int32_t n;
  if (!w.doubles(4) || !w.count(&n) || n < 0) return false;
  return w.doubles(2 * (size_t)n) && S_swap_sections(w, s, (size_t)n);
}

/* Segment type, two doubles and bits of one curve record. */
bool SwapBytes(SwapWalk &w) { return w.words(1) && w.doubles(2) && w.words(1); }

bool SwapMultipart(SwapWalk &w, const Sections &s) {
  int32_t parts, n;
  if (!w.doubles(4) || !w.count(&parts) || !w.count(&n) || parts < 0 || n < 0) return false;
  if (!w.words((size_t)parts) || !w.doubles(2 * (size_t)n) || !S_swap_sections(w, s, (size_t)n))
    return false;
  if (!s.curves) return true;
  int32_t c;
  if (!w.count(&c)) return false;
  for (int32_t i = 0; i < c; i++)
    if (!w.words(1) || !SwapBytes(w)) return false;
  return true;
}

bool S_swap_walk(SwapWalk &w) {
  uint32_t type;
  if (!w.word(&type)) return false;
  int basic = (int)(type & 0xFF);
  ShapeKind kind = S_type_kind(basic);
  Sections s{S_type_has_z(basic, type), S_type_has_m(basic, type), (type & SDO_SHAPE_ID_FLAG) != 0,
             (type & SDO_SHAPE_CURVE_FLAG) != 0};
  switch (kind) {
    case ShapeKind::Point:
      return SwapPoint(w, s);
    case ShapeKind::Multipoint:
      return SwapMultipoint(w, s);
    case ShapeKind::Line:
    case ShapeKind::Polygon:
    case ShapeKind::Multipatch:
      return SwapMultipart(w, s);
    default:
      return true; /* the type word only */
  }
}

}  // namespace

extern "C" {

int SwapShapeBuffer(void *buffer, int32_t size, int to_native) {
  if (buffer == nullptr || size < 4) return SE_INVALID_SHAPE;
  SwapWalk check{static_cast<unsigned char *>(buffer), (size_t)size, 0, to_native != 0, false};
  if (!S_swap_walk(check)) return SE_INVALID_SHAPE;
  SwapWalk convert{static_cast<unsigned char *>(buffer), (size_t)size, 0, to_native != 0, true};
  S_swap_walk(convert);
  return 0;
}

void SwapShort(void *array, int32_t count) {
  if (count > 0) S_reverse_each<2>(static_cast<unsigned char *>(array), (size_t)count);
}

void SwapInt(void *array, int32_t count) {
  if (count > 0) S_reverse_each<4>(static_cast<unsigned char *>(array), (size_t)count);
}

void SwapFloat(void *array, int32_t count) {
  if (count > 0) S_reverse_each<4>(static_cast<unsigned char *>(array), (size_t)count);
}

void SwapDouble(void *array, int32_t count) {
  if (count > 0) S_reverse_each<8>(static_cast<unsigned char *>(array), (size_t)count);
}

}  // extern "C"
