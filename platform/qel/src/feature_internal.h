/* feature_internal.h -- private: the cursors and head parsing shared by the
 * compressed-shape modules (feature_*.cpp). The buffer layout is documented
 * once, in qel_feature.h.
 *
 * Rules:
 *   1. Every read goes through FeatureReader, which checks the bytes left;
 *      after the first failure every read returns 0 and ok() is false.
 *   2. A count is checked against the bytes left (at one byte a value)
 *      before anything is sized from it.
 */
#ifndef QEL_FEATURE_INTERNAL_H
#define QEL_FEATURE_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qel_feature.h"
#include "qel_varint.h"

namespace qelfeature {

class FeatureReader {
 public:
  FeatureReader(const unsigned char *p, size_t n) : p_(p), end_(p + n) {}

  bool ok() const { return ok_; }
  size_t left() const { return ok_ ? (size_t)(end_ - p_) : 0; }
  const unsigned char *pos() const { return p_; }

  /* Every value goes through the checked decoder: a value whose last byte
   * still says another follows, or that carries bits past its width, fails
   * the reader wherever it sits in the body. */
  int32_t v32() {
    LONG v = 0;
    if (!ok_) return 0;
    const unsigned char *next = SES_decode_varLONG_checked(p_, (size_t)(end_ - p_), &v);
    if (next == nullptr) return fail();
    p_ = next;
    return v;
  }
  int64_t v64() {
    SE_INT64 v = 0;
    if (!ok_) return 0;
    const unsigned char *next = SES_decode_varINT64_checked(p_, (size_t)(end_ - p_), &v);
    if (next == nullptr) return fail();
    p_ = next;
    return v;
  }
  /* An 8-byte little-endian double. */
  double f64() {
    uint64_t u = 0;
    const unsigned char *b = bytes(8);
    for (int i = 7; b && i >= 0; i--) u = (u << 8) | b[i];
    double v;
    std::memcpy(&v, &u, 8);
    return v;
  }
  uint16_t u16() {
    uint16_t v = 0;
    const unsigned char *b = bytes(2);
    if (b) v = (uint16_t)(b[0] | (b[1] << 8));
    return v;
  }
  /* n raw bytes, or NULL. */
  const unsigned char *bytes(size_t n) {
    if (!ok_ || n > (size_t)(end_ - p_)) return fail(), nullptr;
    const unsigned char *b = p_;
    p_ += n;
    return b;
  }
  /* Marks the input malformed (a caller that decoded in place found it so). */
  void refuse() { fail(); }
  /* A count of values of at least min_bytes each that fits the bytes left. */
  int32_t count(size_t min_bytes) {
    int32_t n = v32();
    if (n < 0 || (size_t)n > left() / min_bytes) return fail();
    return n;
  }

 private:
  int32_t fail() {
    ok_ = false;
    return 0;
  }
  const unsigned char *p_;
  const unsigned char *end_;
  bool ok_ = true;
};

class FeatureWriter {
 public:
  explicit FeatureWriter(unsigned char *p) : p_(p) {}
  unsigned char *pos() const { return p_; }
  void v32(int32_t v) { p_ = SES_encode_varLONG(p_, v); }
  void v64(int64_t v) { p_ = SES_encode_varINT64(p_, v); }
  void f64(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; i++, u >>= 8) *p_++ = (unsigned char)(u & 0xFF);
  }
  void u16(uint16_t v) {
    *p_++ = (unsigned char)(v & 0xFF);
    *p_++ = (unsigned char)(v >> 8);
  }
  void raw(const unsigned char *b, size_t n) {
    if (n) std::memcpy(p_, b, n);
    p_ += n;
  }
  void zeros(size_t n) {
    std::memset(p_, 0, n);
    p_ += n;
  }

 private:
  unsigned char *p_;
};

/* The head of a points buffer. */
struct FeatureHead {
  size_t body;   /* L */
  int precision; /* byte 4 */
  int content;   /* byte 5 */
};

/* Parses the head of a buffer of avail bytes; false when it is malformed or
 * the buffer is shorter than L + 8. */
bool S_parse_head(const unsigned char *buf, size_t avail, FeatureHead *head);

/* Positions of the annotation and CAD parts of a valid buffer (NULL when
 * absent), found by walking the geometry. False when the buffer is
 * malformed. */
bool S_locate_parts(const unsigned char *buf, size_t avail, const unsigned char **anno,
                    const unsigned char **cad, const unsigned char **body_end);

/* The geometry section at r into shape (NULL: only walked); 0 or a status. */
int S_read_geometry(FeatureReader &r, int content, KvrShapeRecord *shape);

/* Makes the points buffer hold need bytes, keeping its content. */
bool S_reserve_buffer(COMPRESSED_FEATURE *f, size_t need);

/* Marks the record a shape when it is not, keeping the host's fid. */
void S_make_active(COMPRESSED_FEATURE *f);

/* The content bits of the feature's points buffer (0 without a valid one). */
int S_buffer_content(const COMPRESSED_FEATURE *f);

/* Decodes an annotation part at r into anno. */
bool S_read_anno(FeatureReader &r, SE_ANNO *anno);
/* Bytes the annotation part of anno takes at most, and its encoder. */
size_t S_anno_bound(const SE_ANNO *anno);
void S_write_anno(FeatureWriter &w, const SE_ANNO *anno);

/* Worst-case bytes of one varLONG / varINT64. */
inline constexpr size_t kV32 = QEL_VARLONG_MAX_BYTES;
inline constexpr size_t kV64 = QEL_VARINT64_MAX_BYTES;

}  // namespace qelfeature

#endif /* QEL_FEATURE_INTERNAL_H */
