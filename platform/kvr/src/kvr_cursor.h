/* kvr_cursor.h -- bounds-checked reading and writing of 32-bit integers and
 * 64-bit floats in either byte order, for the shape buffer and WKB codecs.
 *
 * A reader never reads past its end: a short read sets `failed` and gives
 * zeros, so a decoder may check once per section. Counts read from input
 * are checked against the bytes left before anything is sized by them.
 */
#ifndef KVR_CURSOR_H
#define KVR_CURSOR_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kvr {

inline bool native_is_little() { return std::endian::native == std::endian::little; }

inline uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t swap64(uint64_t v) { return __builtin_bswap64(v); }

/* Values at p in a byte order fixed at compile time (Swap: the other one
 * than the machine's), for loops over spans a Reader or Writer handed out. */
template <bool Swap>
inline double load_f64(const unsigned char *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if (Swap) v = swap64(v);
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}
template <bool Swap>
inline int32_t load_i32(const unsigned char *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return static_cast<int32_t>(Swap ? swap32(v) : v);
}
template <bool Swap>
inline void store_f64(unsigned char *p, double d) {
  uint64_t v;
  std::memcpy(&v, &d, 8);
  if (Swap) v = swap64(v);
  std::memcpy(p, &v, 8);
}
template <bool Swap>
inline void store_i32(unsigned char *p, int32_t i) {
  uint32_t v = static_cast<uint32_t>(i);
  if (Swap) v = swap32(v);
  std::memcpy(p, &v, 4);
}

class Reader {
 public:
  Reader(const unsigned char *p, size_t n, bool little)
      : p_(p), n_(n), swap_(little != native_is_little()) {}

  bool failed() const { return failed_; }
  size_t left() const { return n_ - pos_; }
  size_t pos() const { return pos_; }
  bool swapped() const { return swap_; }
  void set_little(bool little) { swap_ = little != native_is_little(); }

  uint8_t u8() {
    if (!need(1)) return 0;
    return p_[pos_++];
  }
  uint32_t u32() {
    if (!need(4)) return 0;
    uint32_t v;
    std::memcpy(&v, p_ + pos_, 4);
    pos_ += 4;
    return swap_ ? swap32(v) : v;
  }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  double f64() {
    if (!need(8)) return 0.0;
    uint64_t v;
    std::memcpy(&v, p_ + pos_, 8);
    pos_ += 8;
    if (swap_) v = swap64(v);
    double d;
    std::memcpy(&d, &v, 8);
    return d;
  }
  /* Whether count items of size bytes can still be read. */
  bool can_read(uint64_t count, size_t size) const {
    return !failed_ && size > 0 && count <= left() / size;
  }
  void skip(size_t n) {
    if (need(n)) pos_ += n;
  }
  /* The next count items of size bytes as one span the caller decodes with
   * load_*, or NULL (and failed) when they are not all there. */
  const unsigned char *take(uint64_t count, size_t size) {
    if (!can_read(count, size)) {
      failed_ = true;
      return nullptr;
    }
    const unsigned char *p = p_ + pos_;
    pos_ += static_cast<size_t>(count) * size;
    return p;
  }
  void fail() { failed_ = true; }

 private:
  bool need(size_t k) {
    if (failed_ || k > n_ - pos_) {
      failed_ = true;
      return false;
    }
    return true;
  }
  const unsigned char *p_;
  size_t n_;
  size_t pos_ = 0;
  bool swap_;
  bool failed_ = false;
};

/* A writer into a buffer already known to be large enough. */
class Writer {
 public:
  Writer(unsigned char *p, bool little) : p_(p), swap_(little != native_is_little()) {}
  void u8(uint8_t v) { p_[pos_++] = v; }
  void u32(uint32_t v) {
    if (swap_) v = swap32(v);
    std::memcpy(p_ + pos_, &v, 4);
    pos_ += 4;
  }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void f64(double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    if (swap_) v = swap64(v);
    std::memcpy(p_ + pos_, &v, 8);
    pos_ += 8;
  }
  size_t pos() const { return pos_; }
  bool swapped() const { return swap_; }
  /* The next n bytes, for a loop that fills them with store_*. */
  unsigned char *take(size_t n) {
    unsigned char *p = p_ + pos_;
    pos_ += n;
    return p;
  }

 private:
  unsigned char *p_;
  size_t pos_ = 0;
  bool swap_;
};

/* KVR_BIG_ENDIAN, KVR_LITTLE_ENDIAN or KVR_NATIVE_ORDER as "little", or
 * false when the value is none of them. */
inline bool order_is_little(int order, bool *little) {
  if (order == 0)
    *little = false;
  else if (order == 1)
    *little = true;
  else if (order == 2)
    *little = native_is_little();
  else
    return false;
  return true;
}

}  // namespace kvr

#endif /* KVR_CURSOR_H */
