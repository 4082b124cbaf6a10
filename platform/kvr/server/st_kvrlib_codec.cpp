// The shape codec of the ST_GEOMETRY family: values from WKB and text,
// their points back as WKB and text, and the numbers and shapes the
// family's operators read from them. Everything goes through the shape
// library's own WKB codec and compressed points buffer, so a value made
// here reads in the library exactly as one it wrote, and the other way
// round. The operations of the geometry engine (boundary, centroid, hull,
// buffer, parts) take the shape as WKB.
#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kro.h"
#include "kvr.h"
#include "kvr_wkb.h"
#include "qel_feature.h"
#include "st_kvrlib.h"
#include "st_kvrlib_internal.h"

namespace {

// A null message means the caller wants no text, so the callers pass theirs on without testing it.
// Text that is too long is cut at STK_MESSAGE_SIZE, terminator included, so a buffer passed in
// must have room for that many bytes.
void S_say(char *message, const char *format, ...) {
  if (!message) return;
  va_list ap;
  va_start(ap, format);
  vsnprintf(message, STK_MESSAGE_SIZE, format, ap);
  va_end(ap);
}

// A code without a case of its own gets the general text. S_status prints the number beside it, so
// such codes can still be told apart.
const char *S_shape_text(int rc) {
  switch (rc) {
    case KVR_MALFORMED_WKB:
      return "the WKB is truncated or inconsistent";
    case KVR_UNSUPPORTED_TYPE:
      return "the WKB holds a kind of geometry the shapes do not model";
    case KVR_COORD_OUT_OF_BOUNDS:
      return "a coordinate lies outside the spatial reference's range";
    case KVR_RING_NOT_CLOSED:
      return "a polygon ring is not closed";
    case KVR_INVALID_RING:
      return "a polygon ring is too short, crosses another or lies outside its polygon";
    case KVR_SELF_INTERSECTING:
      return "the shape crosses itself";
    case KVR_INVALID_NUM_POINTS:
      return "the shape has too few points";
    case KVR_TOO_MANY_POINTS:
      return "the shape has too many points";
    case KVR_OUT_OF_MEMORY:
      return "out of memory";
    default:
      return "the shape is not valid";
  }
}

// Meant for a nonzero rc. The shape calls and the compressed buffer calls both report through
// here, hence the two out-of-memory codes. Any other code counts as a fault of the input, not of
// the codec.
int S_status(int rc, char *message, const char *what) {
  if (rc == KVR_OUT_OF_MEMORY || rc == SE_OUT_OF_CLMEM) {
    S_say(message, "%s: out of memory", what);
    return STK_OUT_OF_MEMORY;
  }
  S_say(message, "%s: %s (%d)", what, S_shape_text(rc), rc);
  return STK_INVALID_INPUT;
}

// The spatial reference of a call.
struct Ref {
  // The shapes made under this reference borrow the pointer, so a Ref is declared before the Shape
  // or Pair that uses it and is therefore destroyed after them.
  KvrCoordRef c = nullptr;
  ~Ref() { KvrCoordRefFree(c); }
  // The first step that fails stops the chain. If that is a setter, c already holds the created
  // reference and the destructor still frees it.
  int make(const StkCref *in, char *message) {
    int rc = KvrCoordRefCreate(&c);
    if (rc == 0) rc = KvrCoordRefSetXY(c, in->falsex, in->falsey, in->xyunits);
    if (rc == 0) rc = KvrCoordRefSetZ(c, in->falsez, in->zunits);
    if (rc == 0) rc = KvrCoordRefSetM(c, in->falsem, in->munits);
    if (rc == 0) return 0;
    S_say(message, "the spatial reference's origins or units are not usable (%d)", rc);
    return STK_INVALID_INPUT;
  }
};

// A shape of the host's compressed form, freed with its buffer.
struct Shape : COMPRESSED_FEATURE {
  // The base is zeroed before the library's own initialisation, so the destructor can run on a
  // Shape that was never filled.
  Shape() : COMPRESSED_FEATURE{} { KvrsShapeInit(this, nullptr); }
  ~Shape() {
    // The reference belongs to a Ref. Clearing the pointer first keeps the library's free from
    // reaching it.
    coordref = nullptr;  // always borrowed here
    SES_comp_feature_free(this);
  }
  // A copy would share the compressed buffer, and both destructors would free it.
  Shape(const Shape &) = delete;
  Shape &operator=(const Shape &) = delete;
};

struct Geos {
  // The context has to outlive the geometries made with it, because destroying them needs the
  // handle. Declare a Geos ahead of the GeosGeom guards that use it.
  GEOSContextHandle_t h = GEOS_init_r();
  ~Geos() { GEOS_finish_r(h); }
};

struct GeosGeom {
  GEOSContextHandle_t h;
  GEOSGeometry *g;
  // Takes ownership of geom, which may be null. Code that hands the geometry on sets g to null
  // first, as S_stored_kind does, and S_value_of swaps in another geometry for the guard to free.
  GeosGeom(GEOSContextHandle_t ctx, GEOSGeometry *geom) : h(ctx), g(geom) {}
  ~GeosGeom() {
    if (g) GEOSGeom_destroy_r(h, g);
  }
  GeosGeom(const GeosGeom &) = delete;
  GeosGeom &operator=(const GeosGeom &) = delete;
};

bool S_is_line(int entity) {
  return entity == KVR_ENTITY_LINE || entity == KVR_ENTITY_SIMPLE_LINE ||
         entity == KVR_ENTITY_MULTILINE || entity == KVR_ENTITY_MULTISIMPLE_LINE;
}
bool S_is_area(int entity) { return entity == KVR_ENTITY_AREA || entity == KVR_ENTITY_MULTIAREA; }

// The entity code a value stores for an empty shape of the kind (point 4,
// line 12, polygon 16; 2 more with z, 1 more with measures), 0 for nil.
int32_t S_empty_code(int entity, int dims) {
  int base = 0;
  // Clearing the multipart bit sends a multi shape to the case of its single kind, so an empty
  // multipolygon with z and measures gives 16 + 2 + 1 = 19.
  switch (entity & ~KVR_ENTITY_MULTIPART) {
    case KVR_ENTITY_POINT:
      base = 4;
      break;
    case KVR_ENTITY_LINE:
    case KVR_ENTITY_SIMPLE_LINE:
      base = 12;
      break;
    case KVR_ENTITY_AREA:
      base = 16;
      break;
    default:
      return 0;
  }
  return base + ((dims & KVR_DIM_Z) ? 2 : 0) + ((dims & KVR_DIM_M) ? 1 : 0);
}

// The kind (STK_KIND_*) a WKB's type code names, 0 when unreadable.
int S_wkb_kind(const unsigned char *wkb, int32_t size) {
  // The byte order mark and the type code take five bytes, and the mark may be only 0 (big endian)
  // or 1 (little endian).
  if (size < 5 || wkb[0] > 1) return 0;
  uint32_t code = 0;
  // Builds the code from its lowest byte up, whatever the byte order of the machine. For the big
  // endian bytes 00 00 00 00 03, i = 0 reads wkb[4] and the code is 3.
  for (int i = 0; i < 4; i++) code |= uint32_t(wkb[wkb[0] == 0 ? 4 - i : 1 + i]) << (8 * i);
  // The mask drops flag bits at the top of the code and the remainder drops the thousands that
  // mark z and measures, so 0x80000003, 1003 and 3003 all come out as 3.
  code = (code & 0x0fffffffu) % 1000;
  // Codes 1 to 6 run from point to multipolygon. A geometry collection, code 7, gives 0 like an
  // unreadable header.
  return code >= 1 && code <= 6 ? int(code) : 0;
}

// The value of a verified shape: attributes in plane units and the
// compressed points.
int S_fill(Shape *f, StkValue *out, char *message) {
  *out = StkValue{};
  // The value was cleared first and its points are set only near the end, so a failing return
  // leaves them null and the caller has nothing to free.
  out->entity = f->entity;
  out->numpts = f->numofpts;
  // An empty shape has no extent to measure and no points to compress. The entity code alone
  // carries its kind and dimensions, and S_decode turns that code back into an empty shape.
  if (f->entity == KVR_ENTITY_NIL || f->numofpts == 0) {
    out->entity = S_empty_code(f->entity, f->dims);
    out->numpts = 0;
    return 0;
  }
  KvrShapeEnvelope env;
  // Each measurement runs only if those before it succeeded, so one test after the chain covers
  // them all. Area is asked of areas alone and length of areas and lines, so points keep 0 for
  // both.
  int rc = KvrShapeGetExtent(f, &env);
  if (rc == 0 && (f->dims & KVR_DIM_Z)) rc = KvrShapeGetZRange(f, &out->minz, &out->maxz);
  if (rc == 0 && (f->dims & KVR_DIM_M)) rc = KvrShapeGetMRange(f, &out->minm, &out->maxm);
  double area = 0, len = 0;
  if (rc == 0 && S_is_area(f->entity)) rc = KvrShapeGetArea(f, &area);
  if (rc == 0 && (S_is_area(f->entity) || S_is_line(f->entity))) rc = KvrShapeGetLength(f, &len);
  if (rc != 0) return S_status(rc, message, "measuring the shape");
  out->minx = env.minx, out->miny = env.miny, out->maxx = env.maxx, out->maxy = env.maxy;
  out->has_z = (f->dims & KVR_DIM_Z) != 0;
  out->has_m = (f->dims & KVR_DIM_M) != 0;
  // A shape can have measures and yet no usable value among them, which leaves the range NaN. It
  // is stored as 0 to 0, so the attributes stay comparable.
  if (out->has_m && std::isnan(out->minm)) out->minm = out->maxm = 0.0;
  out->area = area, out->len = len, out->has_measures = 1;
  int32_t eflags = (out->has_z ? SES_EFLAG_HAS_Z : 0) | (out->has_m ? SES_EFLAG_HAS_M : 0);
  // The flags must agree with the dimensions of the shape, since they tell the compressor which of
  // z and measures to write beside x and y.
  rc = SES_feature_compress(f, eflags);
  if (rc != 0) return S_status(rc, message, "compressing the shape");
  int32_t size = SES_get_compressed_buffer_size(f->compressed);
  // The shape frees its own buffer when it goes out of scope, so the value gets a copy. It comes
  // from malloc because stk_free releases it with free.
  out->points = static_cast<unsigned char *>(malloc(size_t(size)));
  if (!out->points) {
    S_say(message, "out of memory");
    return STK_OUT_OF_MEMORY;
  }
  memcpy(out->points, f->compressed, size_t(size));
  out->points_size = size;
  return 0;
}

int S_from_wkb(KvrCoordRef c, const unsigned char *wkb, int32_t size, int kind, StkValue *out,
               char *message) {
  int found = S_wkb_kind(wkb, size);
  // The kind is checked on the header alone, before the shape is built. With STK_KIND_ANY an
  // unreadable header passes this test and is left for the library's reader to judge.
  if (kind != STK_KIND_ANY && found != kind) {
    S_say(message, "the WKB is not of the kind the routine makes (%d, not %d)", found, kind);
    return STK_WRONG_KIND;
  }
  Shape f;
  f.coordref = c;
  int rc = KvrShapeFromWkb(&f, wkb, size);
  // A nil or empty shape has nothing to verify and goes straight on to S_fill, which gives it its
  // empty code.
  if (rc == 0 && f.entity != KVR_ENTITY_NIL && f.numofpts > 0) rc = KvrsShapeVerify(&f);
  if (rc != 0) return S_status(rc, message, "reading the WKB");
  return S_fill(&f, out, message);
}

// A stored value's shape: its points decoded, or the empty shape its
// entity code names when it has none.
int S_decode(KvrCoordRef c, int32_t entity, const unsigned char *points, int32_t size, Shape *f,
             char *message) {
  f->coordref = c;
  // The entity code matters only when there are no points. Otherwise the kind and dimensions come
  // from the compressed points themselves.
  if (!points || size <= 0) {
    int base = entity >= 16   ? KVR_ENTITY_AREA
               : entity >= 12 ? KVR_ENTITY_LINE
               : entity >= 4  ? KVR_ENTITY_POINT
                              : KVR_ENTITY_NIL;
    // What remains above the kind's base holds the dimensions, the reverse of S_empty_code. Code
    // 18 is an area with 18 - 16 = 2, so z; code 7 is a point with 7 - 4 = 3, so z and measures.
    int rest = base == KVR_ENTITY_NIL ? 0 : entity - (entity >= 16 ? 16 : entity >= 12 ? 12 : 4);
    // 19 is the highest code S_empty_code gives, so anything above it is taken as nil instead of
    // as an area.
    if (entity > 19) base = KVR_ENTITY_NIL;
    f->entity = int16_t(base);
    f->dims = int16_t(((rest & 2) ? KVR_DIM_Z : 0) | ((rest & 1) ? KVR_DIM_M : 0));
    return 0;
  }
  int32_t whole = SES_get_compressed_buffer_size_checked(points, size_t(size));
  // Both tests come before the content byte is read and before anything is allocated from the size
  // the buffer declares.
  if (whole < 0 || size < 8) {
    S_say(message, "the stored points are not a compressed shape");
    return STK_INVALID_INPUT;
  }
  // The content byte says which of z and measures the buffer holds. The same flags must go to the
  // allocation and to the layer used for decoding.
  int32_t eflags = ((points[SES_COMP_CONTENT_AT] & SES_COMP_Z) ? SES_EFLAG_HAS_Z : 0) |
                   ((points[SES_COMP_CONTENT_AT] & SES_COMP_M) ? SES_EFLAG_HAS_M : 0);
  int rc = SES_comp_feature_alloc_by_size(f, eflags, whole);
  if (rc != 0) return S_status(rc, message, "reading the stored points");
  // Only the length the buffer declares is copied, so bytes after it are ignored.
  memcpy(f->compressed, points, size_t(whole));
  SES_FEATURE_LAYER layer{eflags, c, nullptr};
  rc = SES_feature_uncompress(1, f, &layer);
  // Set again after decoding, so that the shape refers to this call's reference whatever the
  // decoder left in the field.
  f->coordref = c;
  if (rc != 0) {
    S_say(message, "the stored points do not decode (%d)", rc);
    return STK_INVALID_INPUT;
  }
  return 0;
}

int S_to_wkb(Shape *f, std::vector<unsigned char> *wkb, char *message) {
  int32_t need = 0, got = 0;
  // The size is asked for first to allocate the room, and the second resize then trims the vector
  // to the bytes actually written.
  int rc = KvrShapeGetWkbSize(f, &need);
  if (rc == 0) {
    wkb->resize(size_t(need));
    rc = KvrShapeToWkb(f, need, &got, wkb->data());
  }
  if (rc != 0) return S_status(rc, message, "writing the WKB");
  wkb->resize(size_t(got));
  return 0;
}

template <class F>
int S_guard(char *message, F body) {
  // The entry points are called as C, so no exception may leave them. Unwinding runs the guards
  // declared in the body, which releases the reference, shapes and geometries before a status is
  // returned.
  try {
    return body();
  } catch (const std::bad_alloc &) {
    S_say(message, "out of memory");
    return STK_OUT_OF_MEMORY;
  } catch (...) {
    S_say(message, "the shape codec failed");
    return STK_FAILED;
  }
}

// The dimension of a shape's kind: 2 areas, 1 lines, 0 points and nil.
int S_dimension(int entity) { return S_is_area(entity) ? 2 : S_is_line(entity) ? 1 : 0; }

// The engine's empty geometry of a dimension.
GEOSGeometry *S_empty_geos(Geos &geos, int dimension) {
  // Nil has dimension 0 as well, so it becomes an empty point. The result is null when the engine
  // can't allocate it, which S_geos checks.
  return dimension == 2   ? GEOSGeom_createEmptyPolygon_r(geos.h)
         : dimension == 1 ? GEOSGeom_createEmptyLineString_r(geos.h)
                          : GEOSGeom_createEmptyPoint_r(geos.h);
}

// The value's shape as a geometry of the engine (an empty shape as the
// engine's empty geometry of its kind).
int S_geos(Geos &geos, Shape *f, GEOSGeometry **out, char *message) {
  // On success the caller owns *out, whichever branch made it, and wraps it in a guard or destroys
  // it.
  if (f->numofpts == 0) {
    *out = S_empty_geos(geos, S_dimension(f->entity));
    if (*out) return 0;
    S_say(message, "out of memory");
    return STK_OUT_OF_MEMORY;
  }
  // WKB is the bridge between the two libraries, so the engine sees the coordinates as the shape
  // library writes them.
  std::vector<unsigned char> wkb;
  int rc = S_to_wkb(f, &wkb, message);
  if (rc != 0) return rc;
  GEOSWKBReader *r = GEOSWKBReader_create_r(geos.h);
  *out = r ? GEOSWKBReader_read_r(geos.h, r, wkb.data(), wkb.size()) : nullptr;
  // The reader is released before the result is tested, so the failing path doesn't leak it.
  if (r) GEOSWKBReader_destroy_r(geos.h, r);
  if (*out) return 0;
  S_say(message, "the geometry engine does not read the shape");
  return STK_FAILED;
}

// The value of a geometry the engine made (owned here; NULL when the
// engine failed): a ring goes out as the line it is, z kept when with_z.
int S_value_of(Geos &geos, GEOSGeometry *made, KvrCoordRef c, bool with_z, StkValue *out,
               char *message) {
  // Null is accepted so that callers can pass an engine call's result straight in without a test
  // of their own.
  if (!made) {
    S_say(message, "the geometry engine failed on the shape");
    return STK_FAILED;
  }
  GeosGeom result(geos.h, made);
  if (GEOSGeomTypeId_r(geos.h, made) == GEOS_LINEARRING) {
    // The ring keeps its own coordinate sequence, while the new line takes over the one it is
    // given, so the line must get a clone.
    GEOSCoordSequence *seq = GEOSCoordSeq_clone_r(geos.h, GEOSGeom_getCoordSeq_r(geos.h, made));
    GEOSGeometry *line = seq ? GEOSGeom_createLineString_r(geos.h, seq) : nullptr;
    if (!line) return STK_FAILED;
    // The ring is destroyed and replaced in the guard, which from here on frees the line.
    GEOSGeom_destroy_r(geos.h, result.g);
    result.g = line;
  }
  GEOSWKBWriter *w = GEOSWKBWriter_create_r(geos.h);
  if (!w) return STK_OUT_OF_MEMORY;
  // With 2 the writer drops z. With 3 it writes z where the geometry has one.
  GEOSWKBWriter_setOutputDimension_r(geos.h, w, with_z ? 3 : 2);
  GEOSWKBWriter_setByteOrder_r(geos.h, w, GEOS_WKB_NDR);
  size_t wkb_size = 0;
  unsigned char *wkb = GEOSWKBWriter_write_r(geos.h, w, result.g, &wkb_size);
  GEOSWKBWriter_destroy_r(geos.h, w);
  if (!wkb) return STK_FAILED;
  // A derived shape takes the same path as WKB from a caller, so it meets the reference's range
  // and the shape rules before it becomes a value.
  int rc = S_from_wkb(c, wkb, int32_t(wkb_size), STK_KIND_ANY, out, message);
  // The bytes were allocated by the engine and must go back through its own free, not through
  // stk_free.
  GEOSFree_r(geos.h, wkb);
  return rc;
}

// Two stored values' shapes, decoded and as geometries of the engine.
struct Pair {
  Shape fa, fb;
  Geos geos;
  GEOSGeometry *a = nullptr, *b = nullptr;
  Pair() = default;
  Pair(const Pair &) = delete;
  Pair &operator=(const Pair &) = delete;
  // The geometries are destroyed in the body because members are destroyed after it, so the
  // context is still open at this point.
  ~Pair() {
    if (a) GEOSGeom_destroy_r(geos.h, a);
    if (b) GEOSGeom_destroy_r(geos.h, b);
  }
  // Stops at the first failure. Whatever was made until then stays in the members for the
  // destructor to release.
  int make(KvrCoordRef c, const StkShape *x, const StkShape *y, char *message) {
    int rc = S_decode(c, x->entity, x->points, x->size, &fa, message);
    if (rc == 0) rc = S_decode(c, y->entity, y->points, y->size, &fb, message);
    if (rc == 0) rc = S_geos(geos, &fa, &a, message);
    if (rc == 0) rc = S_geos(geos, &fb, &b, message);
    return rc;
  }
};

// The parts of g (its members, those of its members' members) that are
// not empty.
void S_parts(Geos &geos, const GEOSGeometry *g, std::vector<const GEOSGeometry *> *parts) {
  // Walks nested collections down to single geometries, in order. The collected pointers belong to
  // g and are valid only while g lives.
  int type = GEOSGeomTypeId_r(geos.h, g);
  if (type == GEOS_MULTIPOINT || type == GEOS_MULTILINESTRING || type == GEOS_MULTIPOLYGON ||
      type == GEOS_GEOMETRYCOLLECTION) {
    int n = GEOSGetNumGeometries_r(geos.h, g);
    for (int i = 0; i < n; i++) S_parts(geos, GEOSGetGeometryN_r(geos.h, g, i), parts);
  } else if (GEOSisEmpty_r(geos.h, g) == 0) {
    parts->push_back(g);
  }
}

// An overlay's result (owned; NULL passes through) in the stored form's
// kinds: its parts of the highest dimension as one shape or a multi, or
// the empty shape of `dimension` when it has none.
GEOSGeometry *S_stored_kind(Geos &geos, GEOSGeometry *g, int dimension) {
  if (!g) return nullptr;
  // Every way out frees g except the one that returns it unchanged, which clears the guard first.
  GeosGeom hold(geos.h, g);
  std::vector<const GEOSGeometry *> parts;
  S_parts(geos, g, &parts);
  if (parts.empty()) return S_empty_geos(geos, dimension);
  int top = 0;
  for (const GEOSGeometry *p : parts) top = std::max(top, GEOSGeom_getDimensions_r(geos.h, p));
  // A result that is no mixed collection and has no empty members already fits the stored kinds. A
  // multipolygon of two nonempty polygons has 2 members and 2 parts, so it is returned as it is.
  if (GEOSGeomTypeId_r(geos.h, g) != GEOS_GEOMETRYCOLLECTION &&
      size_t(GEOSGetNumGeometries_r(geos.h, g)) == parts.size()) {
    hold.g = nullptr;
    return g;
  }
  // For a collection of a polygon, a line and a point, top is 2 and only the polygon is kept. The
  // parts are cloned because the originals go away with g.
  std::vector<GEOSGeometry *> kept;
  for (const GEOSGeometry *p : parts)
    if (GEOSGeom_getDimensions_r(geos.h, p) == top) kept.push_back(GEOSGeom_clone_r(geos.h, p));
  // One failed clone fails the whole result. The clones that did succeed are destroyed here, as no
  // guard holds them.
  for (GEOSGeometry *k : kept)
    if (!k) {
      for (GEOSGeometry *d : kept)
        if (d) GEOSGeom_destroy_r(geos.h, d);
      return nullptr;
    }
  // A single part goes out on its own, not as a multi of one. With more, the new collection takes
  // over the clones.
  if (kept.size() == 1) return kept[0];
  int multi = top == 2 ? GEOS_MULTIPOLYGON : top == 1 ? GEOS_MULTILINESTRING : GEOS_MULTIPOINT;
  return GEOSGeom_createCollection_r(geos.h, multi, kept.data(), unsigned(kept.size()));
}

// A DE-9IM pattern: nine of T F * 0 1 2.
bool S_is_pattern(const char *matrix) {
  if (!matrix || strlen(matrix) != 9) return false;
  // Lower case t and f are accepted too; stk_value_relation raises them to upper case before the
  // engine sees the pattern.
  for (const char *p = matrix; *p; p++)
    if (!strchr("TtFf*012", *p)) return false;
  return true;
}

// A coordinate system of a definition, freed with its holder.
struct System {
  kro_coordsys cs;
  // The handle is null when the definition can't be read. The constructor doesn't report that, so
  // users test cs before relying on it.
  explicit System(const char *definition) : cs(kro_coordsys_from_string(definition)) {}
  ~System() { kro_coordsys_del(cs); }
  System(const System &) = delete;
  System &operator=(const System &) = delete;
};

// The engine's callback, which changes x and y in place and returns 1 for success and 0 for
// failure. A single 0 makes the engine give up the whole geometry.
int S_transform_xy(double *x, double *y, void *transform) {
  return kro_transform_point(static_cast<kro_transform>(transform), x, y) == KRO_OK ? 1 : 0;
}

// body(r, p) on two stored values under one reference, with the guard of
// every entry point: the reference made and the pair decoded first.
template <typename F>
int S_with_pair(const StkCref *cref, const StkShape *a, const StkShape *b, char *message, F body) {
  return S_guard(message, [&] {
    // The order of these two matters: the shapes in p borrow the reference in r, so p has to be
    // destroyed first. If either can't be made, body isn't called.
    Ref r;
    Pair p;
    int rc = r.make(cref, message);
    if (rc == 0) rc = p.make(r.c, a, b, message);
    return rc != 0 ? rc : body(r, p);
  });
}

// The geodesic area of g's polygons in square metres: each polygon's outer
// ring less its holes.
int S_geodesic_area(Geos &geos, kro_coordsys cs, const GEOSGeometry *g, double *out,
                    char *message) {
  std::vector<const GEOSGeometry *> parts;
  S_parts(geos, g, &parts);
  *out = 0;
  for (const GEOSGeometry *polygon : parts) {
    // Lines and points among the parts have no area and add nothing.
    if (GEOSGeomTypeId_r(geos.h, polygon) != GEOS_POLYGON) continue;
    int holes = GEOSGetNumInteriorRings_r(geos.h, polygon);
    // Index -1 stands for the outer ring and 0 upwards for the holes. Ring areas of 100, 10 and 5
    // add up to 100 - 10 - 5 = 85.
    for (int i = -1; i < holes; i++) {
      const GEOSGeometry *ring = i < 0 ? GEOSGetExteriorRing_r(geos.h, polygon)
                                       : GEOSGetInteriorRingN_r(geos.h, polygon, i);
      const GEOSCoordSequence *seq = ring ? GEOSGeom_getCoordSeq_r(geos.h, ring) : nullptr;
      unsigned int n = 0;
      if (seq) GEOSCoordSeq_getSize_r(geos.h, seq, &n);
      std::vector<double> xy(2 * size_t(n));
      double area = 0;
      // The buffer holds x and y in turn, 2 * n numbers; the two zeros leave z and measures out,
      // which would break that layout.
      if (n == 0 || !GEOSCoordSeq_copyToBuffer_r(geos.h, seq, xy.data(), 0, 0) ||
          kro_geodesic_area(cs, xy.data(), n, &area) != KRO_OK) {
        S_say(message, "the ellipsoid of the coordinate system does not measure the shape");
        // *out may hold the sum of the rings measured so far, so the caller has to go by the
        // status.
        return STK_FAILED;
      }
      *out += i < 0 ? area : -area;
    }
  }
  return 0;
}

}  // namespace

// On success the caller owns out->points and releases them with stk_free. They are null for an
// empty shape.
extern "C" int stk_value_from_wkb(const StkCref *cref, const unsigned char *wkb, int32_t size,
                                  int kind, StkValue *out, char *message) {
  return S_guard(message, [&] {
    Ref r;
    int rc = r.make(cref, message);
    return rc != 0 ? rc : S_from_wkb(r.c, wkb, size, kind, out, message);
  });
}

extern "C" int stk_value_from_wkt(const StkCref *cref, const char *wkt, int kind, StkValue *out,
                                  char *message) {
  return S_guard(message, [&] {
    std::vector<unsigned char> wkb;
    std::string why;
    // The text becomes WKB first and then follows the same path as WKB input, so both kinds of
    // input meet the same checks and give the same value.
    if (!stk::wkt_to_wkb(wkt, &wkb, &why)) {
      S_say(message, "the text does not read as a geometry: %s", why.c_str());
      return STK_INVALID_INPUT;
    }
    Ref r;
    int rc = r.make(cref, message);
    return rc != 0 ? rc : S_from_wkb(r.c, wkb.data(), int32_t(wkb.size()), kind, out, message);
  });
}

extern "C" int stk_value_to_wkb(const StkCref *cref, int32_t entity, const unsigned char *points,
                                int32_t size, unsigned char **wkb, int32_t *wkb_size,
                                char *message) {
  return S_guard(message, [&] {
    Ref r;
    Shape f;
    std::vector<unsigned char> bytes;
    int rc = r.make(cref, message);
    if (rc == 0) rc = S_decode(r.c, entity, points, size, &f, message);
    if (rc == 0) rc = S_to_wkb(&f, &bytes, message);
    // The outputs are written only after the last conversion has succeeded, so a failure up to
    // here leaves the caller's pointer and size untouched.
    if (rc != 0) return rc;
    *wkb = static_cast<unsigned char *>(malloc(bytes.size() ? bytes.size() : 1));
    if (!*wkb) return STK_OUT_OF_MEMORY;
    memcpy(*wkb, bytes.data(), bytes.size());
    *wkb_size = int32_t(bytes.size());
    return 0;
  });
}

extern "C" int stk_value_to_wkt(const StkCref *cref, int32_t entity, const unsigned char *points,
                                int32_t size, char **wkt, char *message) {
  return S_guard(message, [&] {
    Ref r;
    Shape f;
    std::vector<unsigned char> bytes;
    // The text is made from the shape's WKB, so both outputs of a value describe the same
    // coordinates. The caller releases the string with stk_free.
    std::string text, why;
    int rc = r.make(cref, message);
    if (rc == 0) rc = S_decode(r.c, entity, points, size, &f, message);
    if (rc == 0) rc = S_to_wkb(&f, &bytes, message);
    if (rc != 0) return rc;
    if (!stk::wkb_to_wkt(bytes.data(), bytes.size(), &text, &why)) {
      S_say(message, "writing the text: %s", why.c_str());
      return STK_FAILED;
    }
    *wkt = strdup(text.c_str());
    return *wkt ? 0 : STK_OUT_OF_MEMORY;
  });
}

extern "C" int stk_value_number(const StkCref *cref, int32_t entity, const unsigned char *points,
                                int32_t size, int which, double *out, char *message) {
  return S_guard(message, [&] {
    Ref r;
    Shape f;
    int rc = r.make(cref, message);
    if (rc == 0) rc = S_decode(r.c, entity, points, size, &f, message);
    if (rc != 0) return rc;
    const int e = f.entity;
    // A range test, so the constants from STK_NUM_X to STK_NUM_M must stay next to each other.
    // These numbers are read from the shape directly, without the engine.
    if (which >= STK_NUM_X && which <= STK_NUM_M) {
      if (e != KVR_ENTITY_POINT || f.numofpts != 1) return STK_NOT_APPLICABLE;
      KvrShapePoint p;
      // NaN marks a z or measure the point lacks, and the test below turns it into "not
      // applicable" instead of returning it as a number.
      double z = NAN, m = NAN;
      rc = KvrShapeGetAllPoints(&f, &p, &z, &m, nullptr);
      if (rc != 0) return S_status(rc, message, "reading the point");
      *out = which == STK_NUM_X ? p.x : which == STK_NUM_Y ? p.y : which == STK_NUM_Z ? z : m;
      return std::isnan(*out) ? STK_NOT_APPLICABLE : 0;
    }
    if (which == STK_NUM_DIMENSION) {
      // S_dimension gives nil 0 like a point, so nil has to be refused first. An empty shape of a
      // known kind does have a dimension.
      if (e == KVR_ENTITY_NIL) return STK_NOT_APPLICABLE;
      *out = S_is_area(e) ? 2 : S_is_line(e) ? 1 : 0;
      return 0;
    }
    // An empty shape has zero geometries. The other numbers left at this point have no answer for
    // it, so the engine isn't started.
    if (f.numofpts == 0) {
      if (which == STK_NUM_GEOMETRIES) {
        *out = 0;
        return 0;
      }
      return STK_NOT_APPLICABLE;
    }
    Geos geos;
    GEOSGeometry *g = nullptr;
    if ((rc = S_geos(geos, &f, &g, message)) != 0) return rc;
    GeosGeom hold(geos.h, g);
    int v = -1;
    switch (which) {
      case STK_NUM_IS_CLOSED:
        if (!S_is_line(e)) return STK_NOT_APPLICABLE;
        v = GEOSisClosed_r(geos.h, g);
        break;
      case STK_NUM_IS_RING:
        // Only a single line can be a ring, so multi lines are refused here although the closed
        // test above takes them.
        if (e != KVR_ENTITY_LINE && e != KVR_ENTITY_SIMPLE_LINE) return STK_NOT_APPLICABLE;
        v = GEOSisRing_r(geos.h, g);
        break;
      case STK_NUM_IS_SIMPLE:
        v = GEOSisSimple_r(geos.h, g);
        break;
      case STK_NUM_INTERIOR_RINGS:
        if (e != KVR_ENTITY_AREA) return STK_NOT_APPLICABLE;
        v = GEOSGetNumInteriorRings_r(geos.h, g);
        break;
      case STK_NUM_GEOMETRIES:
        v = GEOSGetNumGeometries_r(geos.h, g);
        break;
      default:
        S_say(message, "unknown number %d", which);
        return STK_FAILED;
    }
    if (v < 0 || v == 2) {
      S_say(message, "the geometry engine failed on the shape");
      return STK_FAILED;
    }
    *out = v;
    return 0;
  });
}

extern "C" int stk_value_shape(const StkCref *cref, int32_t entity, const unsigned char *points,
                               int32_t size, int which, double arg, StkValue *out, char *message) {
  return S_guard(message, [&] {
    Ref r;
    Shape f;
    int rc = r.make(cref, message);
    if (rc == 0) rc = S_decode(r.c, entity, points, size, &f, message);
    if (rc != 0) return rc;
    const int e = f.entity;
    // None of the derived shapes is defined for an empty one, so the host gets "not applicable"
    // and not an engine failure.
    if (f.numofpts == 0) return STK_NOT_APPLICABLE;
    Geos geos;
    GEOSGeometry *g = nullptr;
    if ((rc = S_geos(geos, &f, &g, message)) != 0) return rc;
    GeosGeom hold(geos.h, g);
    const GEOSGeometry *inner = nullptr;  // owned by g
    GEOSGeometry *made = nullptr;
    // The range is tested before the cast because converting a double that doesn't fit an int is
    // undefined. 2.7 becomes 2, while NaN, infinity and anything below 1 become 0, which the cases
    // that count from 1 refuse.
    int n = std::isfinite(arg) && arg >= 1 && arg <= 2147483647.0 ? int(arg) : 0;
    bool single_line = e == KVR_ENTITY_LINE || e == KVR_ENTITY_SIMPLE_LINE;
    switch (which) {
      case STK_SHAPE_BOUNDARY:
        made = GEOSBoundary_r(geos.h, g);
        break;
      case STK_SHAPE_CENTROID:
        made = GEOSGetCentroid_r(geos.h, g);
        break;
      case STK_SHAPE_CONVEX_HULL:
        made = GEOSConvexHull_r(geos.h, g);
        break;
      case STK_SHAPE_ENVELOPE:
        made = GEOSEnvelope_r(geos.h, g);
        break;
      case STK_SHAPE_POINT_ON_SURFACE:
        made = GEOSPointOnSurface_r(geos.h, g);
        break;
      case STK_SHAPE_BUFFER:
        if (!std::isfinite(arg)) return STK_NOT_APPLICABLE;
        // A negative distance is allowed and shrinks an area. The 8 is the number of segments the
        // engine uses for a quarter circle.
        made = GEOSBuffer_r(geos.h, g, arg, 8);
        break;
      case STK_SHAPE_START_POINT:
        if (!single_line) return STK_NOT_APPLICABLE;
        made = GEOSGeomGetStartPoint_r(geos.h, g);
        break;
      case STK_SHAPE_END_POINT:
        if (!single_line) return STK_NOT_APPLICABLE;
        made = GEOSGeomGetEndPoint_r(geos.h, g);
        break;
      case STK_SHAPE_POINT_N:
        if (!single_line || n < 1 || n > f.numofpts) return STK_NOT_APPLICABLE;
        // Callers count from 1 and the engine from 0, so point 1 is index 0. The rings and
        // geometries below are shifted in the same way.
        made = GEOSGeomGetPointN_r(geos.h, g, n - 1);
        break;
      case STK_SHAPE_EXTERIOR_RING:
        if (e != KVR_ENTITY_AREA) return STK_NOT_APPLICABLE;
        inner = GEOSGetExteriorRing_r(geos.h, g);
        break;
      case STK_SHAPE_INTERIOR_RING_N:
        if (e != KVR_ENTITY_AREA || n < 1 || n > GEOSGetNumInteriorRings_r(geos.h, g))
          return STK_NOT_APPLICABLE;
        inner = GEOSGetInteriorRingN_r(geos.h, g, n - 1);
        break;
      case STK_SHAPE_GEOMETRY_N:
        // The engine counts a single geometry as one, so n = 1 on a shape that isn't a multi gives
        // the shape itself.
        if (n < 1 || n > GEOSGetNumGeometries_r(geos.h, g)) return STK_NOT_APPLICABLE;
        inner = GEOSGetGeometryN_r(geos.h, g, n - 1);
        break;
      default:
        S_say(message, "unknown shape %d", which);
        return STK_FAILED;
    }
    // S_value_of destroys what it is given, and inner is still part of g, which the guard frees.
    // Without the clone the same memory would be freed twice.
    if (inner) made = GEOSGeom_clone_r(geos.h, inner);
    return S_value_of(geos, made, r.c, (f.dims & KVR_DIM_Z) != 0, out, message);
  });
}

extern "C" int stk_value_overlay(const StkCref *cref, const StkShape *a, const StkShape *b,
                                 int which, StkValue *out, char *message) {
  return S_with_pair(cref, a, b, message, [&](Ref &r, Pair &p) {
    const GEOSContextHandle_t h = p.geos.h;
    // The result's points on the reference's grid, as the library stores
    // them, so no new crossing appears when they are stored.
    const double grid = cref->xyunits > 0 ? 1.0 / cref->xyunits : 0.0;
    // The dimensions decide the kind of an empty result. When an area and a line don't meet, their
    // intersection is an empty line, min(2, 1) = 1, while their union is of the higher kind.
    const int da = S_dimension(p.fa.entity), db = S_dimension(p.fb.entity);
    GEOSGeometry *made = nullptr;
    int dimension = std::max(da, db);
    switch (which) {
      case STK_OVERLAY_UNION:
        made = GEOSUnionPrec_r(h, p.a, p.b, grid);
        break;
      case STK_OVERLAY_INTERSECTION:
        made = GEOSIntersectionPrec_r(h, p.a, p.b, grid);
        dimension = std::min(da, db);
        break;
      case STK_OVERLAY_DIFFERENCE:
        made = GEOSDifferencePrec_r(h, p.a, p.b, grid);
        dimension = da;
        break;
      case STK_OVERLAY_SYMMETRIC_DIFFERENCE:
        made = GEOSSymDifferencePrec_r(h, p.a, p.b, grid);
        break;
      default:
        S_say(message, "unknown overlay %d", which);
        return STK_FAILED;
    }
    // z is kept only when both shapes have it, since otherwise some points of the result could
    // have none to give.
    const bool with_z = (p.fa.dims & KVR_DIM_Z) && (p.fb.dims & KVR_DIM_Z);
    // S_stored_kind takes over the overlay's result and lets null through, which S_value_of then
    // reports as an engine failure.
    return S_value_of(p.geos, S_stored_kind(p.geos, made, dimension), r.c, with_z, out, message);
  });
}

extern "C" int stk_value_relation(const StkCref *cref, const StkShape *a, const StkShape *b,
                                  int which, const char *matrix, double arg, int *out,
                                  char *message) {
  return S_with_pair(cref, a, b, message, [&](Ref &, Pair &p) {
    const GEOSContextHandle_t h = p.geos.h;
    // The engine's own predicates, by relation.
    using Predicate = char (*)(GEOSContextHandle_t, const GEOSGeometry *, const GEOSGeometry *);
    // The relation's constant is the index, so the order must follow the constants' values. The
    // null slots must stay out of reach of the cases that call through this table.
    static const Predicate kPredicates[] = {nullptr,        GEOSIntersects_r, GEOSTouches_r,
                                            GEOSCrosses_r,  GEOSWithin_r,     GEOSContains_r,
                                            GEOSOverlaps_r, nullptr,          GEOSDisjoint_r};
    // 2 is what the engine's predicates return on failure, so a result that was never set would be
    // reported as one.
    char v = 2;
    switch (which) {
      case STK_REL_INTERSECTS:
      case STK_REL_TOUCHES:
      case STK_REL_CROSSES:
      case STK_REL_WITHIN:
      case STK_REL_CONTAINS:
      case STK_REL_OVERLAPS:
      case STK_REL_DISJOINT:
        v = kPredicates[which](h, p.a, p.b);
        break;
      case STK_REL_EQUALS:
        // Two empty shapes are equal whatever their kinds.
        v = GEOSisEmpty_r(h, p.a) == 1 && GEOSisEmpty_r(h, p.b) == 1 ? 1
                                                                     : GEOSEquals_r(h, p.a, p.b);
        break;
      case STK_REL_ORDERING_EQUALS:
        // Shapes of different kind or point count can't match and are settled without the engine.
        // The tolerance of 0 asks for the same points in the same order, unlike the equality
        // above, which compares only the area covered or the path taken.
        v = p.fa.entity == p.fb.entity && p.fa.numofpts == p.fb.numofpts
                ? GEOSEqualsExact_r(h, p.a, p.b, 0.0)
                : 0;
        break;
      case STK_REL_RELATE:
        if (!S_is_pattern(matrix)) {
          S_say(message, "'%s' is not a matrix of nine T, F, *, 0, 1 or 2", matrix ? matrix : "");
          return STK_INVALID_INPUT;
        }
        {
          std::string upper(matrix);
          for (char &ch : upper) ch = char(toupper(static_cast<unsigned char>(ch)));
          v = GEOSRelatePattern_r(h, p.a, p.b, upper.c_str());
        }
        break;
      case STK_REL_BUFFER_INTERSECTS:
        if (!std::isfinite(arg)) return STK_NOT_APPLICABLE;
        if (arg >= 0) {
          // Being within the distance is the same as meeting the buffer, and it avoids building a
          // polygon that only approximates the round corners. Empty shapes are near nothing, so
          // they give 0.
          v = GEOSisEmpty_r(h, p.a) == 1 || GEOSisEmpty_r(h, p.b) == 1
                  ? 0
                  : GEOSDistanceWithin_r(h, p.a, p.b, arg);
        } else {
          // A distance can't express a negative buffer, so the shrunken shape is really built.
          // With -1 a square of side 10 becomes one of side 8, and a line or point becomes empty
          // and meets nothing.
          GeosGeom buffered(h, GEOSBuffer_r(h, p.a, arg, 8));
          v = buffered.g ? GEOSIntersects_r(h, buffered.g, p.b) : 2;
        }
        break;
      default:
        S_say(message, "unknown relation %d", which);
        return STK_FAILED;
    }
    if (v != 0 && v != 1) {
      S_say(message, "the geometry engine failed comparing the shapes");
      return STK_FAILED;
    }
    *out = v;
    return 0;
  });
}

extern "C" int stk_value_distance(const StkCref *cref, const StkShape *a, const StkShape *b,
                                  double *out, char *message) {
  return S_with_pair(cref, a, b, message, [&](Ref &, Pair &p) {
    // An empty shape has no distance to anything, so it is answered before the engine can give a
    // number for it.
    if (p.fa.numofpts == 0 || p.fb.numofpts == 0) return STK_NOT_APPLICABLE;
    if (GEOSDistance_r(p.geos.h, p.a, p.b, out) != 1) {
      S_say(message, "the geometry engine failed measuring the distance");
      return STK_FAILED;
    }
    return 0;
  });
}

// The points are decoded and verified again, and the attributes of the new value are computed from
// them, not taken from what the caller has stored.
extern "C" int stk_value_verify(const StkCref *cref, const StkShape *a, StkValue *out,
                                char *message) {
  return S_guard(message, [&] {
    Ref r;
    Shape f;
    int rc = r.make(cref, message);
    if (rc == 0) rc = S_decode(r.c, a->entity, a->points, a->size, &f, message);
    if (rc != 0) return rc;
    if (f.entity != KVR_ENTITY_NIL && f.numofpts > 0 && (rc = KvrsShapeVerify(&f)) != 0)
      return S_status(rc, message, "verifying the shape");
    return S_fill(&f, out, message);
  });
}

extern "C" int stk_value_area_units(const StkCref *cref, const char *definition, const StkShape *a,
                                    const char *units, double *out, char *message) {
  return S_guard(message, [&] {
    System system(definition);
    double own = 0, wanted = 0;
    // A system with a linear unit is measured in the plane. One without must be geographic, and
    // its area is then measured on the ellipsoid.
    const bool plane = system.cs && kro_coordsys_linear_unit(system.cs, &own) == KRO_OK;
    if (!plane && !(system.cs && kro_geogcs_p(system.cs) == 1)) {
      S_say(message, "the coordinate system measures no area");
      return STK_WRONG_KIND;
    }
    if (kro_linear_unit(units, &wanted) != KRO_OK) {
      S_say(message, "'%s' is not a unit of length", units ? units : "");
      return STK_INVALID_INPUT;
    }
    Ref r;
    Shape f;
    int rc = r.make(cref, message);
    if (rc == 0) rc = S_decode(r.c, a->entity, a->points, a->size, &f, message);
    if (rc != 0) return rc;
    *out = 0;
    // Lines, points and empty shapes have area 0, but only after the system and the unit have been
    // accepted, so a bad unit is reported for them as well.
    if (!S_is_area(f.entity) || f.numofpts == 0) return 0;
    if (plane) {
      // The plane area is in squared units of the system, so the ratio of the two units applies
      // twice. With own = 0.5 and wanted = 1, an area of 100 becomes 100 * 0.25 = 25.
      if ((rc = KvrShapeGetArea(&f, out)) != 0) return S_status(rc, message, "measuring the area");
      *out *= (own / wanted) * (own / wanted);
      return 0;
    }
    Geos geos;
    GEOSGeometry *g = nullptr;
    rc = S_geos(geos, &f, &g, message);
    if (rc != 0) return rc;
    GeosGeom hold(geos.h, g);
    // The geodesic area comes in square metres and is divided by the wanted unit squared: with a
    // unit of 1000 metres, 2500000 becomes 2.5.
    rc = S_geodesic_area(geos, system.cs, g, out, message);
    *out /= wanted * wanted;
    return rc;
  });
}

extern "C" int stk_value_transform(const StkCref *from, const char *from_definition,
                                   const StkCref *to, const char *to_definition, int transformation,
                                   const StkShape *a, StkValue *out, char *message) {
  return S_guard(message, [&] {
    // Two references are needed: the stored points decode under the source's, and the result is
    // stored under the target's own origins and units.
    Ref rf, rt;
    Shape f;
    int rc = rf.make(from, message);
    if (rc == 0) rc = rt.make(to, message);
    if (rc == 0) rc = S_decode(rf.c, a->entity, a->points, a->size, &f, message);
    if (rc != 0) return rc;
    System source(from_definition), target(to_definition);
    if (!source.cs || !target.cs) {
      S_say(message, "the %s spatial reference names no coordinate system",
            source.cs ? "target" : "source");
      return STK_WRONG_KIND;
    }
    // Code 0 leaves the choice of transformation to the library. Any other code asks for that one,
    // and there is no fallback to the default when it doesn't fit.
    kro_transform t = transformation == 0
                          ? kro_transform_create(source.cs, target.cs)
                          : kro_transform_create_by_code(source.cs, target.cs, transformation);
    if (!t && transformation != 0) {
      S_say(message,
            "geographic transformation %d is not one between the datums of the two coordinate "
            "systems here",
            transformation);
      return STK_WRONG_KIND;
    }
    if (!t) {
      S_say(message, "the two coordinate systems have no transformation between them");
      return STK_WRONG_KIND;
    }
    Geos geos;
    GEOSGeometry *g = nullptr;
    rc = S_geos(geos, &f, &g, message);
    GEOSGeometry *made = nullptr;
    if (rc == 0) {
      // The engine builds a new geometry and leaves g as it was, so g is destroyed whether or not
      // this succeeds. Only x and y go through the callback; z is carried over unchanged.
      made = GEOSGeom_transformXY_r(geos.h, g, S_transform_xy, t);
      GEOSGeom_destroy_r(geos.h, g);
    }
    // Nothing holds t in a guard, so it is released here, once the callback is done with it and
    // ahead of the returns below.
    kro_transform_del(t);
    if (rc != 0) return rc;
    // Null is tested here and not left to S_value_of, so that a point the transformation can't
    // take is reported as bad input and not as an engine failure.
    if (!made) {
      S_say(message, "a point of the shape does not transform");
      return STK_INVALID_INPUT;
    }
    return S_value_of(geos, made, rt.c, (f.dims & KVR_DIM_Z) != 0, out, message);
  });
}

// Releases the points, WKB and text the functions above hand out. They come from malloc and strdup
// in this library, so freeing them here keeps both ends on the same allocator. Null is allowed.
extern "C" void stk_free(void *p) { free(p); }
