/* The host's mapping of shape-library statuses: one row per code. */
#include <gtest/gtest.h>

#include "kvr_status.h"
#include "ses_shape_error_map.h"

namespace {

// Each row feeds one status to SES_map_shape_error_to_qel and gives the exact host value expected
// back. 0 and 5 come back unchanged, while several library codes share one host code, so the
// mapping cannot be reversed. The last row gives a bare number, -2999, and expects the same
// SE_SHAPE_LIBRARY_ERROR as KVR_GEOMETRY_ENGINE.
TEST(SesShapeErrorMap, OneRowPerCode) {
  const struct {
    int shape, host;
  } rows[] = {
      {0, 0},
      {5, 5},
      {KVR_NOT_RELATED, -1},
      {KVR_NULL_POINTER, -65},
      {KVR_INVALID_ARGUMENT, -66},
      {KVR_INVALID_ENTITY_TYPE, SE_INVALID_SHAPE},
      {KVR_INVALID_NUM_POINTS, SE_INVALID_SHAPE},
      {KVR_INVALID_PART, SE_INVALID_SHAPE},
      {KVR_RING_NOT_CLOSED, SE_INVALID_POLYGON},
      {KVR_SELF_INTERSECTING, SE_INVALID_POLYGON},
      {KVR_INVALID_RING, SE_INVALID_POLYGON},
      {KVR_COORD_OUT_OF_BOUNDS, SE_COORD_OUT_OF_BOUNDS},
      {KVR_INVALID_COORDREF, SE_INVALID_COORDREF},
      {KVR_COORDREF_MISMATCH, SE_COORDREF_MISMATCH},
      {KVR_BUFFER_TOO_SMALL, -393},
      {KVR_MALFORMED_BINARY, SE_INVALID_SHAPE},
      {KVR_MALFORMED_WKB, SE_INVALID_SHAPE},
      {KVR_UNSUPPORTED_TYPE, SE_UNSUPPORTED_SHAPE_TYPE},
      {KVR_INVALID_COORDSYS, SE_INVALID_COORDSYS},
      {KVR_OUT_OF_MEMORY, -12},
      {KVR_TOO_MANY_POINTS, SE_INVALID_SHAPE},
      {KVR_INVALID_RELATION, SE_SHAPE_RELATION_UNDECIDED},
      {KVR_INVALID_METHOD, -66},
      {KVR_NIL_SHAPE, SE_INVALID_SHAPE},
      {KVR_GEOMETRY_ENGINE, SE_SHAPE_LIBRARY_ERROR},
      {KVR_SHAPE_NOT_ACTIVE, SE_SHAPE_LIBRARY_ERROR},
      {KVR_INVALID_CURVE, SE_INVALID_SHAPE},
      {-2999, SE_SHAPE_LIBRARY_ERROR},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed input
  // code tells which row failed.
  for (const auto &r : rows) EXPECT_EQ(SES_map_shape_error_to_qel(r.shape), r.host) << r.shape;
}

}  // namespace
