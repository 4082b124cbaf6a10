/* kro_numeric.cpp -- the projection library's numeric helpers: NaN and the
 * machine's byte order. Not here: coordinate systems (kro_coordsys.cpp). */
#include "kro.h"

#include <bit>
#include <cmath>
#include <limits>

extern "C" int kro_double_is_nan(double value) { return std::isnan(value) ? 1 : 0; }

extern "C" double kro_double_nan(void) { return std::numeric_limits<double>::quiet_NaN(); }

extern "C" int kro_is_little_endian(void) {
  return std::endian::native == std::endian::little ? 1 : 0;
}
