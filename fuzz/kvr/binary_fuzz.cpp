/* Fuzz target: the shape-buffer readers (full and trusted). The first byte
 * picks the byte order and the reader; a buffer the full reader accepts
 * must write back as a buffer that reads again. */
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kvr.h"

namespace {

KvrCoordRef S_coordref() {
  static KvrCoordRef c = [] {
    KvrCoordRef r = nullptr;
    KvrCoordRefCreate(&r);
    KvrCoordRefSetXY(r, 0, 0, 1000);
    KvrCoordRefSetZ(r, 0, 1000);
    KvrCoordRefSetM(r, 0, 1000);
    return r;
  }();
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  int order = data[0] & 1 ? KVR_LITTLE_ENDIAN : KVR_BIG_ENDIAN;
  bool trusted = data[0] & 2, keep = data[0] & 4;
  const unsigned char *buf = data + 1;
  int32_t n = static_cast<int32_t>(size - 1);
  KvrShape s = nullptr, again = nullptr;
  KvrShapeCreate(S_coordref(), &s);
  KvrShapeCreate(S_coordref(), &again);
  int rc = trusted
               ? KvrShapePolygonFromTrustedBinary(s, buf, n, order)
               : KvrShapeFromBinaryByteOrder(s, buf, n, order, keep ? KVR_BINARY_KEEP_INVALID : 0);
  if (trusted && rc == KVR_SUCCESS) {
    KvrsShapeVerify(s);
    KvrShapeInclusionsToRings(s);
  }
  if (!trusted && rc == KVR_SUCCESS) {
    int32_t need = 0, written = 0;
    if (KvrShapeGetBinarySize(s, &need) != KVR_SUCCESS) abort();
    std::vector<unsigned char> out(static_cast<size_t>(need));
    if (KvrShapeToBinaryByteOrder(s, order, out.data(), need, &written) != KVR_SUCCESS) abort();
    if (KvrShapeFromBinaryByteOrder(again, out.data(), written, order, 0) != KVR_SUCCESS) abort();
  }
  KvrShapeFree(s);
  KvrShapeFree(again);
  return 0;
}
