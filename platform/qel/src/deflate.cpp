// The host's deflate and inflate streams over zlib: one state per caller,
// reset for every buffer, each buffer a complete zlib stream.
#include "qel_deflate.h"
#include "qel_status.h"

#include <zlib.h>

#include <new>

// Wraps one zlib stream for either direction, chosen once at init and recorded in the deflating
// flag. The caller inits a state, passes whole buffers through the matching call as often as it
// likes, then ends it. The flag makes each call refuse a state of the other direction and tells
// the end function which zlib teardown applies.
struct SES_DeflateState {
  z_stream z{};
  bool deflating = false;
};

namespace {

int S_make(SES_DeflateState **state, bool deflating) {
  if (!state) return SE_INVALID_POINTER;
  // The value-initialised z_stream leaves zalloc, zfree and opaque null, which makes zlib use its
  // default allocator.
  auto *s = new (std::nothrow) SES_DeflateState();
  if (!s) return SE_OUT_OF_MEMORY;
  int rc = deflating ? deflateInit(&s->z, Z_DEFAULT_COMPRESSION) : inflateInit(&s->z);
  if (rc != Z_OK) {
    delete s;
    return SE_OUT_OF_MEMORY;
  }
  s->deflating = deflating;
  *state = s;
  return 0;
}

}  // namespace

extern "C" {

int SES_deflate_init(SES_DeflateState **state) { return S_make(state, true); }

int SES_deflate(SES_DeflateState *s, const unsigned char *in, size_t in_len, unsigned char *out,
                size_t out_cap, size_t *out_len) {
  if (!s || !s->deflating || !out_len) return -1;
  *out_len = 0;
  // The reset drops whatever an earlier call left behind, so a buffer that failed does not spoil
  // the next one.
  if (deflateReset(&s->z) != Z_OK) return -1;
  s->z.next_in = const_cast<unsigned char *>(in);
  s->z.avail_in = static_cast<uInt>(in_len);
  s->z.next_out = out;
  s->z.avail_out = static_cast<uInt>(out_cap);
  // Z_FINISH in a single call must reach the end of the stream, so an output buffer that is too
  // small gives -1 with *out_len still 0. With out_cap 100 and 40 bytes left over, *out_len
  // becomes 60.
  if (deflate(&s->z, Z_FINISH) != Z_STREAM_END) return -1;
  *out_len = out_cap - s->z.avail_out;
  return 0;
}

void SES_deflate_end(SES_DeflateState *s) {
  if (!s) return;
  if (s->deflating)
    deflateEnd(&s->z);
  else
    inflateEnd(&s->z);
  delete s;
}

int SES_inflate_init(SES_DeflateState **state) { return S_make(state, false); }

int SES_inflate(SES_DeflateState *s, const unsigned char *in, size_t in_len, unsigned char *out,
                size_t out_cap, size_t *out_len) {
  if (!s || s->deflating || !out_len) return -1;
  *out_len = 0;
  if (inflateReset(&s->z) != Z_OK) return -1;
  s->z.next_in = const_cast<unsigned char *>(in);
  s->z.avail_in = static_cast<uInt>(in_len);
  s->z.next_out = out;
  s->z.avail_out = static_cast<uInt>(out_cap);
  if (inflate(&s->z, Z_FINISH) != Z_STREAM_END) return -1;
  *out_len = out_cap - s->z.avail_out;
  return 0;
}

void SES_inflate_end(SES_DeflateState *s) { SES_deflate_end(s); }

}  // extern "C"
