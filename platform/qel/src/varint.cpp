/* varint.cpp -- zig-zag base-128 integer codecs (layout in qel_varint.h).
 *
 * One generic encoder/decoder over the unsigned width; the exported functions
 * are thin instantiations. Nothing here allocates.
 */
#include "qel_varint.h"

#include <cstdint>

namespace {

// Packs signed integers into groups of seven bits, lowest group first, so values near zero of
// either sign take few bytes. Zig-zag moves the sign into bit 0 (0, -1, 1, -2 become 0, 1, 2, 3)
// before the encoder splits the value; decoding reverses both steps. The checked decoders take a
// length and report bad input as null, while the others rely on complete input.
template <typename U, typename S>
U S_zigzag(S v) {
  return (static_cast<U>(v) << 1) ^ static_cast<U>(v >> (sizeof(S) * 8 - 1));
}

template <typename S, typename U>
S S_unzigzag(U u) {
  // The right-hand term is 0 for even u and all ones for odd u: 3 gives 1 with every bit flipped,
  // which is -2.
  return static_cast<S>((u >> 1) ^ (~(u & 1) + 1));
}

template <typename U>
unsigned char *S_encode(unsigned char *buf, U u) {
  while (u >= 0x80) {
    *buf++ = static_cast<unsigned char>(u | 0x80);
    // The high bit marks that more follows: 300 becomes 0xAC, 0x02.
    u >>= 7;
  }
  *buf++ = static_cast<unsigned char>(u);
  return buf;
}

template <typename U>
size_t S_size(U u) {
  size_t n = 1;
  for (; u >= 0x80; u >>= 7) n++;
  return n;
}

/* Decode at most max_bytes of the len available. Returns bytes used, or 0 on
 * truncated, over-long or overflowing input. */
template <typename U>
size_t S_decode(const unsigned char *buf, size_t len, U *out) {
  constexpr unsigned bits = sizeof(U) * 8;
  constexpr size_t max_bytes = (bits + 6) / 7;
  U u = 0;
  for (size_t i = 0; i < max_bytes && i < len; i++) {
    const unsigned shift = static_cast<unsigned>(7 * i);
    const U group = buf[i] & 0x7F;
    // The last permitted byte has room for only 4 bits at width 32 (shift 28) and 1 bit at width
    // 64 (shift 63).
    if (i == max_bytes - 1 && (group >> (bits - shift)) != 0) return 0; /* bits beyond the width */
    u |= group << shift;
    if ((buf[i] & 0x80) == 0) {
      *out = u;
      return i + 1;
    }
  }
  return 0;
}

/* Trusting decode: stops after max_bytes whatever the continuation bit says. */
template <typename U>
const unsigned char *S_decode_unchecked(const unsigned char *buf, U *out) {
  // 5 bytes for 32 bits, 10 for 64; that many must be readable unless an earlier byte ends the
  // number.
  constexpr size_t max_bytes = (sizeof(U) * 8 + 6) / 7;
  U u = 0;
  for (size_t i = 0; i < max_bytes; i++) {
    u |= static_cast<U>(buf[i] & 0x7F) << (7 * i);
    if ((buf[i] & 0x80) == 0) return *out = u, buf + i + 1;
  }
  *out = u;
  return buf + max_bytes;
}

}  // namespace

extern "C" {

unsigned char *SES_encode_varLONG(unsigned char *buf, LONG value) {
  return S_encode(buf, S_zigzag<uint32_t>(value));
}

unsigned char *SES_encode_varINT64(unsigned char *buf, SE_INT64 value) {
  return S_encode(buf, S_zigzag<uint64_t>(value));
}

const unsigned char *SES_decode_varLONG(const unsigned char *buf, LONG *value) {
  uint32_t u;
  const unsigned char *next = S_decode_unchecked(buf, &u);
  *value = S_unzigzag<LONG>(u);
  return next;
}

const unsigned char *SES_decode_varINT64(const unsigned char *buf, SE_INT64 *value) {
  uint64_t u;
  const unsigned char *next = S_decode_unchecked(buf, &u);
  *value = S_unzigzag<SE_INT64>(u);
  return next;
}

const unsigned char *SES_decode_varLONG_checked(const unsigned char *buf, size_t len, LONG *value) {
  uint32_t u = 0;
  // A null buf is treated like undecodable input: *value becomes 0 and null is returned.
  const size_t n = buf ? S_decode(buf, len, &u) : 0;
  *value = n ? S_unzigzag<LONG>(u) : 0;
  return n ? buf + n : nullptr;
}

const unsigned char *SES_decode_varINT64_checked(const unsigned char *buf, size_t len,
                                                 SE_INT64 *value) {
  uint64_t u = 0;
  const size_t n = buf ? S_decode(buf, len, &u) : 0;
  *value = n ? S_unzigzag<SE_INT64>(u) : 0;
  return n ? buf + n : nullptr;
}

// Gives the exact byte total that encoding the values one after another will need.
size_t SES_size_varLONG_array(const LONG *values, size_t count) {
  size_t n = 0;
  for (size_t i = 0; i < count; i++) n += S_size(S_zigzag<uint32_t>(values[i]));
  return n;
}

size_t SES_size_varINT64_array(const SE_INT64 *values, size_t count) {
  size_t n = 0;
  for (size_t i = 0; i < count; i++) n += S_size(S_zigzag<uint64_t>(values[i]));
  return n;
}

}  // extern "C"
