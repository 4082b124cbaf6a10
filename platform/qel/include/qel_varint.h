/* qel_varint.h -- the host's variable-length integer codecs.
 *
 * Stored data carries these encodings (lineage lists, compressed shape
 * buffers, the header of stored XML documents), so this is the one definition.
 *
 * Byte encoding (fixed; never change it):
 *   1. A signed value v is first zig-zag mapped to an unsigned u:
 *      0 -> 0, -1 -> 1, 1 -> 2, -2 -> 3, ...  (u = (v << 1) ^ (v >> bits-1)).
 *   2. u is written little-endian in groups of 7 bits, one group a byte; the
 *      high bit (0x80) of a byte is set when another byte follows.
 *   3. A LONG (32-bit) takes 1 to 5 bytes, a SE_INT64 1 to 10 bytes. The last
 *      byte of a 5-byte LONG holds at most 0x0F; of a 10-byte INT64 at most 0x01.
 *
 * Limits callers rely on:
 *   - |v| < 2^6 (-64 .. 63) takes 1 byte; -2^13 .. 2^13-1 takes 2 bytes;
 *     -2^20 .. 2^20-1 takes 3; -2^27 .. 2^27-1 takes 4 (so a length below 2^27
 *     stays in bytes 0..3 and byte 4 of a compressed shape buffer is free);
 *     any LONG fits in 5 bytes (so an 8-byte XML header keeps bytes 5..7).
 *
 * Decoders: the plain forms trust the buffer (they read at most 5 or 10
 * bytes); the _checked forms take the bytes available and refuse truncated or
 * over-long input. Use the checked forms on anything read from storage or
 * the network.
 */
#ifndef QEL_VARINT_H
#define QEL_VARINT_H

#include "qel_types.h"

#define QEL_VARLONG_MAX_BYTES 5
#define QEL_VARINT64_MAX_BYTES 10

#ifdef __cplusplus
extern "C" {
#endif

/* Write value at buf (room for QEL_VARLONG_MAX_BYTES); returns the position
 * after the last byte written. */
unsigned char *SES_encode_varLONG(unsigned char *buf, LONG value);

/* Write value at buf (room for QEL_VARINT64_MAX_BYTES); returns the position
 * after the last byte written. */
unsigned char *SES_encode_varINT64(unsigned char *buf, SE_INT64 value);

/* Decode one value at buf into *value; returns the position after it. Reads
 * at most QEL_VARLONG_MAX_BYTES bytes: the caller guarantees they are there.
 * Bits past the 32nd are dropped. */
const unsigned char *SES_decode_varLONG(const unsigned char *buf, LONG *value);

/* As SES_decode_varLONG, for a 64-bit value (at most 10 bytes read). */
const unsigned char *SES_decode_varINT64(const unsigned char *buf, SE_INT64 *value);

/* Decode one value from the len bytes at buf. Returns the position after it,
 * or NULL (and *value 0) when the bytes end inside the value, when it is
 * longer than QEL_VARLONG_MAX_BYTES or when it overflows 32 bits. */
const unsigned char *SES_decode_varLONG_checked(const unsigned char *buf, size_t len, LONG *value);

/* As SES_decode_varLONG_checked, for a 64-bit value. */
const unsigned char *SES_decode_varINT64_checked(const unsigned char *buf, size_t len,
                                                 SE_INT64 *value);

/* Bytes the encodings of count values take together (0 for count 0). */
size_t SES_size_varLONG_array(const LONG *values, size_t count);
size_t SES_size_varINT64_array(const SE_INT64 *values, size_t count);

#ifdef __cplusplus
}
#endif

#endif /* QEL_VARINT_H */
