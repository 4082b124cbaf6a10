// The host's compressed-shape decoder on arbitrary points buffers: a status
// or a shape that passes the shape library's checks; a decoded shape
// compresses again to a buffer that decodes to the same record and
// compresses to itself. One record is also reused from input to input, as a
// stream reuses one per row: it must decode each input exactly as a fresh
// record does, keeping nothing of the input before.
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
  return std::vector<unsigned char>(f.compressed,
                                    f.compressed + SES_get_compressed_buffer_size(f.compressed));
}

bool same_bytes(const void *a, const void *b, size_t n) {
  return n == 0 || (a != nullptr && b != nullptr && std::memcmp(a, b, n) == 0);
}

/* Two annotations as stored: the text up to its terminator, placement
 * and style. */
bool same_anno(const SE_ANNO &a, const SE_ANNO &b) {
  size_t t = 0;
  for (; t < SE_ANNO_TEXT_UNITS && a.text[t] != 0; t++)
    if (a.text[t] != b.text[t]) return false;
  if (t < SE_ANNO_TEXT_UNITS && b.text[t] != 0) return false;
  return same_bytes(&a.x, &b.x, 4 * sizeof a.x) && a.justification == b.justification &&
         a.symbol == b.symbol && a.flags == b.flags;
}

/* The shape, envelope, ranges, annotation and CAD of two decoded records. */
bool same_record(const Feature &a, const Feature &b) {
  if (a.entity != b.entity || a.numofpts != b.numofpts || a.nparts != b.nparts ||
      a.dims != b.dims || a.ncurves != b.ncurves)
    return false;
  if (a.minx != b.minx || a.miny != b.miny || a.maxx != b.maxx || a.maxy != b.maxy ||
      a.minz != b.minz || a.maxz != b.maxz || a.minm != b.minm || a.maxm != b.maxm)
    return false;
  size_t n = (size_t)a.numofpts;
  if (!same_bytes(a.points, b.points, n * sizeof *a.points) ||
      !same_bytes(a.parts, b.parts, (size_t)a.nparts * sizeof *a.parts) ||
      !same_bytes(a.curves, b.curves, (size_t)a.ncurves * sizeof *a.curves))
    return false;
  if ((a.dims & KVR_DIM_Z) && !same_bytes(a.zvalues, b.zvalues, n * 8)) return false;
  if ((a.dims & KVR_DIM_M) && !same_bytes(a.mvalues, b.mvalues, n * 8)) return false;
  if ((a.dims & KVR_DIM_IDS) && !same_bytes(a.point_ids, b.point_ids, n * 4)) return false;
  if ((a.anno == nullptr) != (b.anno == nullptr)) return false;
  if (a.anno != nullptr && !same_anno(*a.anno, *b.anno)) return false;
  int32_t alen = a.cad ? a.cad->length : 0, blen = b.cad ? b.cad->length : 0;
  return alen == blen &&
         same_bytes(alen ? a.cad->data : nullptr, blen ? b.cad->data : nullptr, (size_t)alen);
}

void load(Feature &f, const unsigned char *data, size_t size) {
  if (SES_comp_feature_alloc_by_size(&f, 0, (int32_t)size) != 0) abort();
  if (size) memcpy(f.compressed, data, size);
  f.alloc_size = (int32_t)size; /* exactly the input, as a row's value */
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Feature reused;
  if (size > (1u << 20)) return 0;
  Feature f;
  load(f, data, size); /* exactly the input: overreads show */
  int32_t whole = SES_get_compressed_buffer_size_checked(f.compressed, size);
  SE_ANNO *anno = nullptr;
  const unsigned char *cad = nullptr;
  int32_t cad_len = 0;
  SES_get_compressed_anno_cad(&f, &anno, &cad, &cad_len);
  SE_ANNO scratch;
  SES_uncompress_anno(&scratch, data, (int32_t)size, 8);
  int rc = SES_feature_uncompress(1, &f, nullptr);
  load(reused, data, size);
  if (SES_feature_uncompress(1, &reused, nullptr) != rc) abort();
  if (rc != 0) {
    /* a refused buffer leaves the shape nil and without parts */
    if (f.numofpts != 0 || reused.numofpts != 0 || reused.anno != nullptr) abort();
    return 0;
  }
  if (whole < 0 || KvrsShapeCheck(&f) != 0 || !same_record(f, reused)) abort();
  if (SES_feature_compress(&f, SES_EFLAG_ANNO | SES_EFLAG_CAD) != 0) return 0;
  Feature g;
  std::vector<unsigned char> first = bytes_of(f);
  load(g, first.data(), first.size());
  if (SES_feature_uncompress(1, &g, nullptr) != 0 || !same_record(f, g)) abort();
  if (SES_feature_compress(&g, SES_EFLAG_ANNO | SES_EFLAG_CAD) != 0 || bytes_of(g) != first)
    abort();
  return 0;
}
