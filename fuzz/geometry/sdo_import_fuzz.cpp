// The SDO_GEOMETRY import on arbitrary records: never a crash or a read
// outside the arrays; whatever it writes is a well-formed, exportable shape
// buffer that densifies, exports and byte-swaps back to itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "db_sdo_geometry.h"

namespace {

// Builds one sdoGEOMETRY from the fuzzer's bytes, imports it and tests the shape buffer that comes
// out. The first three bytes pick the type, the option flags and the element count; element
// triplets follow, and the remaining byte pairs become ordinates. When the import writes anything,
// check_buffer takes the result through export, densifying and byte swapping, and a failed check
// ends in abort.
const int kGtypes[] = {2000, 2001, 2002, 2003, 2004, 2005, 2006, 2007, 3001, 3002,
                       3003, 3005, 3006, 3007, 3301, 3302, 3303, 3305, 3306, 3307,
                       4001, 4002, 4003, 4005, 4006, 4007, 4301, 4302, 4303, 4401,
                       4402, 4403, 4405, 4406, 4407, 3000, 4000, 2008, 1002};
const int kEtypes[] = {0, 1, 2, 3, 4, 5, 1003, 2003, 1005, 2005, 6};

void check_buffer(const unsigned char *buf, int32_t size, int flags) {
  int reason = 0;
  if (!CanExportToSDOGeometry(buf, size, &reason))
    abort(); /* the import writes only what it can read */
  int32_t dsize = 0;
  void *dense = DensifyVANUGeometry(buf, size, &dsize);
  // A null result is accepted; a densified buffer must pass the same export test as its input.
  if (dense != nullptr && !CanExportToSDOGeometry(dense, dsize, &reason)) abort();
  free(dense);
  int rs = 0, ds = 0;
  sdoGEOMETRY *e =
      ExportToSDOGeometry((flags & 0x40) ? 0.01 : 0, buf, size, flags & 1, (flags >> 1) & 1,
                          (flags >> 5) & 1, 1, 1, 2, 1, -1, 1, &rs, &ds, 0);
  if (e != nullptr) free(sdoGEOMETRY_AsText(e));
  sdoGEOMETRY_Free(e);
  std::vector<unsigned char> copy(buf, buf + size);
  // Swapping with 0 and then with 1 has to restore the original bytes, which the memcmp below
  // verifies.
  if (SwapShapeBuffer(copy.data(), size, 0) != 0 || SwapShapeBuffer(copy.data(), size, 1) != 0)
    abort();
  if (memcmp(copy.data(), buf, (size_t)size) != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  sdoGEOMETRY *g = sdoGEOMETRY_Construct();
  g->gtype = kGtypes[data[0] % (sizeof kGtypes / sizeof kGtypes[0])];
  int flags = data[1];
  g->has_z = flags & 1;
  g->has_m = (flags >> 1) & 1;
  g->has_ids = (flags >> 2) & 1;
  size_t nel = data[2] % 33, pos = 3;
  // Caps the count by the bytes left: with size 20 and data[2] = 10, 17 bytes hold 5 triplets, so
  // pos ends at 18 and one ordinate remains.
  if (size - pos < 3 * nel) nel = (size - pos) / 3;
  g->element_count = (int32_t)nel;
  // At least one slot is requested, since malloc(0) may return null.
  g->elements = static_cast<sdoTRIPLET *>(malloc(sizeof(sdoTRIPLET) * (nel ? nel : 1)));
  for (size_t i = 0; i < nel; i++, pos += 3)
    g->elements[i] = sdoTRIPLET{data[pos], kEtypes[data[pos + 1] % 11], (int8_t)data[pos + 2]};
  size_t nord = (size - pos) / 2;
  g->ordinate_count = (int32_t)nord;
  g->ordinates = static_cast<double *>(malloc(sizeof(double) * (nord ? nord : 1)));
  // A signed 16-bit little-endian value in eighths: bytes F8 FF give -8, hence -1.0.
  for (size_t i = 0; i < nord; i++)
    g->ordinates[i] = (int16_t)(data[pos + 2 * i] | data[pos + 2 * i + 1] << 8) / 8.0;
  if (flags & 0x10) {
    g->measures = static_cast<double *>(malloc(sizeof(double) * (nord ? nord : 1)));
    for (size_t i = 0; i < nord; i++) g->measures[i] = (double)i;
  }
  g->point_x = nord > 0 ? g->ordinates[0] : 1;
  void *buf = nullptr;
  int32_t cap = 0, out = 0, type = 0, extra = 0;
  ImportFromSDOGeometry(g, (flags >> 3) & 1, &cap, &buf, &out, &type, &extra);
  if (out > cap || (out > 0 && extra != 0)) abort();
  if (out > 0) check_buffer(static_cast<unsigned char *>(buf), out, flags);
  free(buf);
  sdoGEOMETRY_Free(g);
  return 0;
}
