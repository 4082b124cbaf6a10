/* Fuzz target: the WKB reader. Whatever it accepts must write back as WKB
 * that reads again. */
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kvr.h"

namespace {

// Feeds the bytes to the WKB reader and, on success, writes the shape out and reads it back,
// aborting if one of these steps fails. The shapes share one coordinate reference, built on the
// first call and kept for the life of the process.
KvrCoordRef S_coordref() {
  static KvrCoordRef c = [] {
    KvrCoordRef r = nullptr;
    KvrCoordRefCreate(&r);
    KvrCoordRefSetXY(r, 0, 0, 1000);
    return r;
  }();
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20)) return 0;
  KvrShape s = nullptr, again = nullptr;
  KvrShapeCreate(S_coordref(), &s);
  KvrShapeCreate(S_coordref(), &again);
  if (KvrShapeFromWkb(s, data, static_cast<int32_t>(size)) == KVR_SUCCESS) {
    int32_t n = 0, written = 0;
    if (KvrShapeGetWkbSize(s, &n) != KVR_SUCCESS) abort();
    std::vector<unsigned char> out(static_cast<size_t>(n));
    // The size asked for beforehand must be exactly the size written.
    if (KvrShapeToWkb(s, n, &written, out.data()) != KVR_SUCCESS || written != n) abort();
    if (KvrShapeFromWkb(again, out.data(), written) != KVR_SUCCESS) abort();
    KvrsShapeVerify(s);
  }
  KvrShapeFree(s);
  KvrShapeFree(again);
  return 0;
}
