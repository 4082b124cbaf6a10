/* feature_anno_cad.cpp -- the annotation and CAD parts of a compressed shape.
 *
 * The annotation record's life cycle and copy, its encoding inside the
 * points buffer, and the CAD services: a feature's CAD record and the CAD
 * part of its points buffer as callers store it (varLONG length, data).
 * Whether CAD data is the host's own or kept circular arcs is told by its
 * first word (SES_CAD_MARKER); the SDO_GEOMETRY codec reads the arcs.
 */
#include <cstdlib>
#include <cstring>

#include "feature_internal.h"
#include "qel_feature.h"
#include "qel_status.h"

namespace qelfeature {

namespace {

// The last unit of the text is kept for the terminating zero.
constexpr int32_t kMaxTextUnits = SE_ANNO_TEXT_UNITS - 1;

int32_t S_text_units(const SE_ANNO *anno) {
  int32_t t = 0;
  while (t < kMaxTextUnits && anno->text[t] != 0) t++;
  return t;
}

}  // namespace

// Room for S_write_anno's output: the text count, two bytes a unit, 32 bytes for the four doubles
// and three more integers. A five-unit text takes 10 + 32 bytes plus four times kV32. A field
// added to the writer must be added here as well.
size_t S_anno_bound(const SE_ANNO *anno) {
  return kV32 + 2 * (size_t)S_text_units(anno) + 32 + 3 * kV32;
}

// The order of the fields is the stored format, and S_read_anno must read them in the same order.
void S_write_anno(FeatureWriter &w, const SE_ANNO *anno) {
  int32_t t = S_text_units(anno);
  w.v32(t);
  for (int32_t i = 0; i < t; i++) w.u16(anno->text[i]);
  w.f64(anno->x);
  w.f64(anno->y);
  w.f64(anno->angle);
  w.f64(anno->height);
  w.v32(anno->justification);
  w.v32(anno->symbol);
  w.v32(anno->flags);
}

bool S_read_anno(FeatureReader &r, SE_ANNO *anno) {
  int32_t t = r.count(2);
  // Checked before anno is touched, and the limit keeps the loop below inside the text array.
  if (!r.ok() || t > kMaxTextUnits) return false;
  // Clearing first also supplies the zero after the last text unit, which is not stored.
  std::memset(anno, 0, sizeof *anno);
  for (int32_t i = 0; i < t; i++) anno->text[i] = r.u16();
  anno->x = r.f64();
  anno->y = r.f64();
  anno->angle = r.f64();
  anno->height = r.f64();
  anno->justification = r.v32();
  anno->symbol = r.v32();
  anno->flags = r.v32();
  // The reads above are not tested one by one; a failure among them shows here, when anno may
  // already be partly filled.
  return r.ok();
}

}  // namespace qelfeature

using namespace qelfeature;

namespace {

/* The CAD part of the feature's buffer (NULL when none); false when the
 * buffer is malformed. */
bool S_cad_part(const COMPRESSED_FEATURE *f, const unsigned char **cad,
                const unsigned char **anno) {
  const unsigned char *end = nullptr;
  *cad = *anno = nullptr;
  // A feature without a points buffer counts as having neither part, not as malformed.
  if (f->compressed == nullptr) return true;
  return S_locate_parts(f->compressed, (size_t)f->alloc_size, anno, cad, &end);
}

}  // namespace

extern "C" {

void SES_initialize_anno(SE_ANNO *anno) {
  if (anno != nullptr) std::memset(anno, 0, sizeof *anno);
}

int SES_anno_create(SE_ANNO **anno) {
  if (anno == nullptr) return SE_INVALID_POINTER;
  *anno = static_cast<SE_ANNO *>(std::calloc(1, sizeof(SE_ANNO)));
  return *anno ? 0 : SE_OUT_OF_MEMORY;
}

void SES_anno_free(SE_ANNO *anno) { std::free(anno); }

// Reuses the feature's annotation record when it has one and creates it otherwise, so the feature
// keeps its own copy and src stays the caller's.
int SES_anno_copy(const SE_ANNO *src, COMPRESSED_FEATURE *feature) {
  if (src == nullptr || feature == nullptr) return SE_INVALID_POINTER;
  if (feature->anno == nullptr && SES_anno_create(&feature->anno) != 0) return SE_OUT_OF_MEMORY;
  // src may be the feature's own record, and memcpy must not be given overlapping areas.
  if (feature->anno != src) std::memcpy(feature->anno, src, sizeof *src);
  // src may fill the whole text array, so the terminator is forced.
  feature->anno->text[SE_ANNO_TEXT_UNITS - 1] = 0;
  return 0;
}

int SES_uncompress_anno(SE_ANNO *anno, const unsigned char *buf, int32_t size, int format) {
  if (anno == nullptr || buf == nullptr) return SE_INVALID_POINTER;
  if (format != 8) return SE_INVALID_PARAM_VALUE;
  const unsigned char *pos = nullptr, *cad = nullptr, *end = nullptr;
  if (size < 0 || !S_locate_parts(buf, (size_t)size, &pos, &cad, &end)) return SE_INVALID_SHAPE;
  // Cleared only once the buffer has been parsed, so a malformed one leaves the caller's record
  // alone. A shape without annotation succeeds with an all-zero record.
  SES_initialize_anno(anno);
  if (pos == nullptr) return 0;
  FeatureReader r(pos, (size_t)(end - pos));
  return S_read_anno(r, anno) ? 0 : SE_INVALID_SHAPE;
}

// Hands out a pointer into the feature's points buffer, not a copy, so it holds only as long as
// that buffer is neither changed nor freed. No CAD part gives null, size 0 and success.
int SES_get_cad_buffer(const COMPRESSED_FEATURE *feature, const unsigned char **buffer,
                       int32_t *size) {
  const unsigned char *cad = nullptr, *anno = nullptr;
  if (feature == nullptr || buffer == nullptr || size == nullptr) return SE_INVALID_POINTER;
  *buffer = nullptr;
  *size = 0;
  if (!S_cad_part(feature, &cad, &anno)) return SE_INVALID_SHAPE;
  if (cad == nullptr) return 0;
  LONG k = 0;
  // The size covers the length prefix as well as the data: a prefix of 2 bytes before 300 bytes of
  // data gives 302.
  const unsigned char *data = SES_decode_varLONG(cad, &k);
  *buffer = cad;
  *size = (int32_t)(data - cad) + k;
  return 0;
}

// *cad points at the length prefix, yet *cad_length counts only the data after it, unlike the size
// from SES_get_cad_buffer. Both results stay the feature's property.
int SES_get_compressed_anno_cad(COMPRESSED_FEATURE *feature, SE_ANNO **anno,
                                const unsigned char **cad, int32_t *cad_length) {
  const unsigned char *cad_pos = nullptr, *anno_pos = nullptr;
  if (feature == nullptr || anno == nullptr || cad == nullptr || cad_length == nullptr)
    return SE_INVALID_POINTER;
  *anno = nullptr;
  *cad = nullptr;
  *cad_length = 0;
  if (!S_cad_part(feature, &cad_pos, &anno_pos)) return SE_INVALID_SHAPE;
  // A record already on the feature wins over the encoded one. Otherwise the part is decoded once
  // and kept on the feature, which is why the feature is not const here.
  if (feature->anno == nullptr && anno_pos != nullptr) {
    if (SES_anno_create(&feature->anno) != 0) return SE_OUT_OF_CLMEM;
    // The reader may run to the end of the allocated buffer, since S_cad_part does not pass on
    // where the parts end.
    FeatureReader r(anno_pos, (size_t)(feature->compressed + feature->alloc_size - anno_pos));
    if (!S_read_anno(r, feature->anno)) return SE_INVALID_SHAPE;
  }
  *anno = feature->anno;
  if (cad_pos != nullptr) {
    LONG k = 0;
    SES_decode_varLONG(cad_pos, &k);
    *cad = cad_pos;
    *cad_length = k;
  }
  return 0;
}

// Copies the data into the feature's CAD record. Length 0 is allowed, with data null or not, and
// empties the record but keeps its storage for later use.
int SES_comp_feature_set_cad(COMPRESSED_FEATURE *feature, const unsigned char *data,
                             int32_t length) {
  if (feature == nullptr || (data == nullptr && length > 0) || length < 0)
    return SE_INVALID_POINTER;
  if (feature->cad == nullptr) {
    feature->cad = static_cast<SE_CAD *>(std::calloc(1, sizeof(SE_CAD)));
    if (feature->cad == nullptr) return SE_OUT_OF_CLMEM;
  }
  SE_CAD *cad = feature->cad;
  std::memcpy(cad->marker, SES_CAD_RECORD_MARKER, sizeof cad->marker);
  // The storage only grows. Pointer and capacity change after realloc succeeds, so on failure the
  // old block is still held and described correctly.
  if (length > cad->capacity) {
    void *p = std::realloc(cad->data, (size_t)length);
    if (p == nullptr) return SE_OUT_OF_CLMEM;
    cad->data = static_cast<unsigned char *>(p);
    cad->capacity = length;
  }
  if (length > 0) std::memcpy(cad->data, data, (size_t)length);
  cad->length = length;
  return 0;
}

}  // extern "C"
