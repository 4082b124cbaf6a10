// The host's compressed-shape decoder on arbitrary points buffers: a status
// or a shape that passes the shape library's checks; a decoded shape
// compresses again to a buffer that decodes and compresses to itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qel_feature.h"

namespace {

struct Feature : COMPRESSED_FEATURE {
  Feature() : COMPRESSED_FEATURE{} {}
  ~Feature() { SES_comp_feature_free(this); }
};

std::vector<unsigned char> bytes_of(const Feature &f) {
  return std::vector<unsigned char>(f.compressed, f.compressed + SES_get_compressed_buffer_size(f.compressed));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20)) return 0;
  Feature f;
  if (SES_comp_feature_alloc_by_size(&f, 0, (int32_t)size) != 0) return 0;
  if (size) memcpy(f.compressed, data, size);
  f.alloc_size = (int32_t)size; /* exactly the input: overreads show */
  int32_t whole = SES_get_compressed_buffer_size_checked(f.compressed, size);
  SE_ANNO *anno = nullptr;
  const unsigned char *cad = nullptr;
  int32_t cad_len = 0;
  SES_get_compressed_anno_cad(&f, &anno, &cad, &cad_len);
  SE_ANNO scratch;
  SES_uncompress_anno(&scratch, data, (int32_t)size, 8);
  if (SES_feature_uncompress(1, &f, nullptr) != 0) {
    if (f.numofpts != 0) abort(); /* a refused buffer leaves the shape nil */
    return 0;
  }
  if (whole < 0 || KvrsShapeCheck(&f) != 0) abort();
  if (SES_feature_compress(&f, SES_EFLAG_ANNO | SES_EFLAG_CAD) != 0) return 0;
  Feature g;
  std::vector<unsigned char> first = bytes_of(f);
  SES_comp_feature_alloc_by_size(&g, 0, (int32_t)first.size());
  memcpy(g.compressed, first.data(), first.size());
  if (SES_feature_uncompress(1, &g, nullptr) != 0) abort();
  if (SES_feature_compress(&g, SES_EFLAG_ANNO | SES_EFLAG_CAD) != 0 || bytes_of(g) != first) abort();
  return 0;
}
