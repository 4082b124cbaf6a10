// The SDO codec's shape-buffer readers (export, exportability, densifier,
// byte swap) on arbitrary bytes: a status or no result, never a crash or a
// read outside the buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "db_sdo_geometry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  int flags = data[0];
  std::vector<unsigned char> buf(data + 1, data + size); /* exact size: overreads show */
  int32_t n = (int32_t)buf.size();
  int reason = 0;
  int can = CanExportToSDOGeometry(buf.data(), n, &reason);
  int rs = 0, ds = 0;
  sdoGEOMETRY *e =
      ExportToSDOGeometry((flags & 0x40) ? 0.5 : 0, buf.data(), n, flags & 1, (flags >> 1) & 1,
                          (flags >> 2) & 1, (flags >> 3) & 1, 1, (flags >> 4) & 1 ? 2 : -1,
                          (flags >> 5) & 1, -1, 1, &rs, &ds, flags >> 7);
  if (e != nullptr) {
    void *back = nullptr;
    int32_t cap = 0, out = 0, type = 0, extra = 0;
    e->ordinate_count = e->ordinate_capacity; /* as stored */
    ImportFromSDOGeometry(e, 1, &cap, &back, &out, &type, &extra);
    free(back);
  }
  sdoGEOMETRY_Free(e);
  int32_t dsize = 0;
  void *dense = DensifyVANUGeometry(buf.data(), n, &dsize);
  if (dense != nullptr && !CanExportToSDOGeometry(dense, dsize, &reason)) abort();
  free(dense);
  std::vector<unsigned char> copy = buf;
  if (SwapShapeBuffer(copy.data(), n, flags & 1) == 0) {
    if (SwapShapeBuffer(copy.data(), n, !(flags & 1)) != 0 || copy != buf) abort();
  } else if (copy != buf) {
    abort(); /* a refused buffer is left as it was */
  }
  (void)can;
  return 0;
}
