/* qel_raster.h -- the host's raster support records the database layer
 * reads and fills: a serialized object (the bytes the host keeps as a
 * band's auxiliary object), a pixel block with its serialized form, a
 * colour map and band statistics, each with its serialized form.
 *
 * Serialized form: a 4-byte little-endian total length (header included),
 * a 4-byte little-endian kind (1 colour map, 2 statistics), then the
 * kind's fields, each little-endian. Serialize::getSerializedLength reads
 * the first 4 bytes; every reader checks declared counts against the bytes
 * it was given.
 */
#ifndef QEL_RASTER_H
#define QEL_RASTER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <vector>

/* Bytes the host hands over or receives: data and length. */
class SerializedObject {
 public:
  SerializedObject() = default;
  SerializedObject(const void *data, int32_t length) { set(data, length); }
  virtual ~SerializedObject() = default;
  void set(const void *data, int32_t length);
  const unsigned char *data() const { return bytes_.data(); }
  int32_t length() const { return int32_t(bytes_.size()); }

 private:
  std::vector<unsigned char> bytes_;
};

/* The pixels of one block; its serialized form is what the host stores. */
class SePixelBlock {
 public:
  virtual ~SePixelBlock() = default;
  void copy(const SePixelBlock &other) { serialized = other.serialized; }
  SerializedObject serialized;
};

namespace Serialize {
/* The total length a serialized form announces in its first 4 bytes; -1
 * when fewer than 4 bytes are given or the length is below 8. */
int32_t getSerializedLength(const void *data, int32_t available);
}  // namespace Serialize

/* A colour map: kind 1 RGB or 2 RGBA, components of 8 bits (depth 0) or
 * 16 bits (depth 1), count entries of 3 or 4 components each. */
class RasterColormap {
 public:
  enum { kRGB = 1, kRGBA = 2 };
  virtual ~RasterColormap() = default;
  int32_t kind = kRGB;
  int32_t depth = 0;
  int32_t count = 0;
  std::vector<uint16_t> entries; /* count × components, in entry order */
  int32_t components() const { return kind == kRGBA ? 4 : 3; }
  std::vector<unsigned char> serialize() const;
  /* false for a form that is not a colour map or does not hold its
   * entries. */
  bool deserialize(const void *data, int32_t length);
};

/* Statistics of one band: minimum, maximum, mean and standard deviation
 * (kept as given) and a histogram. */
class SeStatistics {
 public:
  virtual ~SeStatistics() = default;
  double min = 0, max = 0, mean = 0, stddev = 0;
  std::vector<double> histogram;
  void histogramAlloc(int32_t bins) { histogram.assign(size_t(bins < 0 ? 0 : bins), 0.0); }
  double getMean() const { return mean; }
  double getStdDev() const { return stddev; }
  std::vector<unsigned char> serialize() const;
  bool deserialize(const void *data, int32_t length);
};

#endif /* __cplusplus */

#endif /* QEL_RASTER_H */
