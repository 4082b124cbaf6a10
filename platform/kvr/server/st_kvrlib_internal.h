/* st_kvrlib_internal.h -- what the codec's modules share: well-known text
 * to and from WKB (st_kvrlib_wkt.cpp). */
#ifndef ST_KVRLIB_INTERNAL_H
#define ST_KVRLIB_INTERNAL_H

#include <cstddef>
#include <string>
#include <vector>

namespace stk {

/* ISO WKB (little-endian) of a well-known text: points, lines, polygons,
 * their multis and collections, with Z, M or ZM (written or taken from the
 * first coordinate's count), EMPTY forms, NaN for an ordinate without a
 * value; case and blanks are free. false with the reason in *why. */
bool wkt_to_wkb(const char *wkt, std::vector<unsigned char> *wkb, std::string *why);

/* The well-known text of size bytes of WKB (ISO or extended type codes,
 * either byte order); coordinates in their shortest exact decimal form, an
 * ordinate without a value (a missing measure) as NaN.
 * false with the reason in *why. */
bool wkb_to_wkt(const unsigned char *wkb, size_t size, std::string *wkt, std::string *why);

}  // namespace stk

#endif /* ST_KVRLIB_INTERNAL_H */
