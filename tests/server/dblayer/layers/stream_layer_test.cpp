// A stream's layer from the layer cache, without a server: a lookup that
// fails leaves the stream's layer as it was.
#include <gtest/gtest.h>

#include <cstdlib>

#include "db_access.h"
#include "db_layers.h"
#include "qel_status.h"
#include "streams_test_util.h"

namespace {

TEST(StreamLayer, SetLayerFailureLeavesTheStreamAlone) {
  streamstest::ZeroConnection conn;
  DB_StreamInfo info{};
  static SE_WCHAR owner[] = u"OWNER";
  info.owner = owner;
  DB_StreamSettings settings{};
  DB_StreamRecord *s = nullptr;
  ASSERT_EQ(DB_stream_init(&s, conn.get(), &info, &settings), 0);
  SE_LayerRecord cached{};
  s->layer = &cached;
  EXPECT_EQ(DB_stream_set_layer(s, u"PARCELS", u"GIS"),
            SE_FAILURE);  // a connection without a layer cache
  EXPECT_EQ(s->layer, &cached);
  EXPECT_EQ(DB_stream_set_layer(nullptr, u"PARCELS", u"GIS"), SE_INVALID_POINTER);
  s->layer = nullptr;
  DB_stream_free(s);
  free(s);
}

}  // namespace
