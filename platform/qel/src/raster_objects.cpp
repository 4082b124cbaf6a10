// The host's raster support records: serialized objects, colour maps and
// band statistics with their serialized forms (qel_raster.h). Readers go
// through a bounds-checked cursor and refuse counts the bytes cannot hold.
#include <cstring>

#include "qel_raster.h"

namespace {

constexpr uint32_t kColormap = 1, kStatistics = 2;
// Bytes of the header: the total length, then the kind, four bytes each.
constexpr int32_t kHeader = 8;
// Upper bound on the counts read from a form, which limits what a reader allocates.
constexpr uint32_t kMaxEntries = 1u << 20;

// Lowest byte first whatever the host's order: 0x01020304 is stored as 04 03 02 01.
void S_put32(std::vector<unsigned char> &out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void S_put64(std::vector<unsigned char> &out, double d) {
  uint64_t v = 0;
  // Copies the bit pattern, so NaN payloads and signed zeros are kept.
  std::memcpy(&v, &d, 8);
  for (int i = 0; i < 8; i++) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// The header of kind, its length filled in by S_finish.
std::vector<unsigned char> S_start(uint32_t kind) {
  std::vector<unsigned char> out;
  S_put32(out, 0);
  S_put32(out, kind);
  return out;
}

// Overwrites the 0 that S_start left in front with the size of the whole form, header included. It
// must run last: statistics with 3 bins come to 8 + 32 + 4 + 24 = 68.
std::vector<unsigned char> S_finish(std::vector<unsigned char> out) {
  uint32_t n = uint32_t(out.size());
  for (int i = 0; i < 4; i++) out[size_t(i)] = static_cast<unsigned char>(n >> (8 * i));
  return out;
}

// Reads little-endian values within the bytes given.
struct Cursor {
  const unsigned char *p;
  size_t left;
  // Goes false at the first short read and is not set back, so a reader can take several fields
  // and test once. A failed read returns 0 and does not advance.
  bool ok = true;
  uint32_t u32() {
    if (left < 4) return ok = false, 0;
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    p += 4;
    left -= 4;
    return v;
  }
  double f64() {
    if (left < 8) return ok = false, 0;
    uint64_t v = 0;
    // Starts from the last byte, the most significant one, to undo S_put64.
    for (int i = 7; i >= 0; i--) v = v << 8 | p[i];
    p += 8;
    left -= 8;
    double d = 0;
    std::memcpy(&d, &v, 8);
    return d;
  }
};

// A cursor over the form's fields when its header is of kind and its
// length is that of the bytes given.
bool S_open(const void *data, int32_t length, uint32_t kind, Cursor *c) {
  if (!data || length < kHeader) return false;
  *c = Cursor{static_cast<const unsigned char *>(data), size_t(length)};
  // Both header reads succeed because length is at least 8 here. The stored total may be smaller
  // than length, so bytes after the form are tolerated.
  uint32_t total = c->u32();
  return c->u32() == kind && total >= uint32_t(kHeader) && total <= uint32_t(length);
}

}  // namespace

// Keeps its own copy of the bytes; null data or a length that is not positive empties the object.
void SerializedObject::set(const void *data, int32_t length) {
  if (!data || length <= 0) {
    bytes_.clear();
    return;
  }
  const auto *p = static_cast<const unsigned char *>(data);
  bytes_.assign(p, p + length);
}

// Reads just the first four bytes, so the result can exceed available. A length below the header
// size or beyond int32_t gives -1.
int32_t Serialize::getSerializedLength(const void *data, int32_t available) {
  if (!data || available < 4) return -1;
  Cursor c{static_cast<const unsigned char *>(data), size_t(available)};
  uint32_t n = c.u32();
  return n < uint32_t(kHeader) || n > 0x7fffffffu ? -1 : int32_t(n);
}

std::vector<unsigned char> RasterColormap::serialize() const {
  std::vector<unsigned char> out = S_start(kColormap);
  S_put32(out, uint32_t(kind));
  S_put32(out, uint32_t(depth));
  // A negative count is written as 0, matching the entry loop, so the stored count and the entries
  // agree.
  S_put32(out, uint32_t(count < 0 ? 0 : count));
  // Entries the vector does not hold are written as 0.
  for (size_t i = 0; i < size_t(count < 0 ? 0 : count) * size_t(components()); i++) {
    uint16_t v = i < entries.size() ? entries[i] : 0;
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
  }
  return S_finish(std::move(out));
}

bool RasterColormap::deserialize(const void *data, int32_t length) {
  Cursor c{nullptr, 0};
  if (!S_open(data, length, kColormap, &c)) return false;
  uint32_t k = c.u32(), d = c.u32(), n = c.u32();
  // The members are assigned after the checks have passed, so a refused form leaves the map as it
  // was.
  if (!c.ok || (k != kRGB && k != kRGBA) || d > 1 || n > kMaxEntries) return false;
  size_t values = size_t(n) * (k == kRGBA ? 4 : 3);
  // The loop below indexes c.p directly, without the cursor's checks, and relies on this test. 256
  // kRGB entries make 768 values and need 1536 bytes.
  if (c.left < values * 2) return false;
  kind = int32_t(k);
  depth = int32_t(d);
  count = int32_t(n);
  entries.assign(values, 0);
  for (size_t i = 0; i < values; i++) entries[i] = uint16_t(c.p[2 * i] | c.p[2 * i + 1] << 8);
  return true;
}

std::vector<unsigned char> SeStatistics::serialize() const {
  std::vector<unsigned char> out = S_start(kStatistics);
  for (double v : {min, max, mean, stddev}) S_put64(out, v);
  S_put32(out, uint32_t(histogram.size()));
  for (double v : histogram) S_put64(out, v);
  return S_finish(std::move(out));
}

bool SeStatistics::deserialize(const void *data, int32_t length) {
  Cursor c{nullptr, 0};
  if (!S_open(data, length, kStatistics, &c)) return false;
  double v[4];
  for (double &x : v) x = c.f64();
  uint32_t bins = c.u32();
  // One test of ok covers the four doubles and the bin count. The bytes for the bins are confirmed
  // before the histogram is sized, so the reads that fill it cannot run short.
  if (!c.ok || bins > kMaxEntries || c.left < size_t(bins) * 8) return false;
  min = v[0];
  max = v[1];
  mean = v[2];
  stddev = v[3];
  histogram.assign(bins, 0.0);
  for (double &x : histogram) x = c.f64();
  return true;
}
