// Checked varint decoders on arbitrary bytes: never read past the end, and
// whatever decodes re-encodes to the same value.
#include "qel_varint.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const unsigned char *p = data, *end = data + size;
  while (p < end) {
    LONG v;
    const unsigned char *next = SES_decode_varLONG_checked(p, size_t(end - p), &v);
    SE_INT64 w;
    const unsigned char *next64 = SES_decode_varINT64_checked(p, size_t(end - p), &w);
    if (!next || next > end || !next64 || next64 > end) break;
    unsigned char buf[QEL_VARINT64_MAX_BYTES];
    LONG back;
    SES_encode_varLONG(buf, v);
    SES_decode_varLONG(buf, &back);
    SE_INT64 back64;
    SES_encode_varINT64(buf, w);
    SES_decode_varINT64(buf, &back64);
    if (back != v || back64 != w || SE_INT64(v) != w) abort();
    p = next;
  }
  return 0;
}
