// GeoRaster and ST_Raster values, which the platform cannot hold: each
// operation answers -114 for its own storage kind and has nothing to do for
// the others; the pyramid request checks its arguments first.
#include <gtest/gtest.h>

#include <memory>

#include "db_raster.h"
#include "qel_status.h"

namespace {

// One stream serves every case and only its storage kind changes, so a difference in status
// between rows comes from the kind alone.
TEST(RasterObjects, AnswersByStorageKind) {
  auto stream = std::make_unique<DB_StreamRecord>();
  SE_RasterAttrRecord value{};
  struct Case {
    int32_t kind;
    // The first status is expected of both ST_Raster calls, the second of both GeoRaster calls; a
    // GeoRaster stream thus gives 0, 0, then two refusals.
    int st_status, geor_status;
  } cases[] = {
      {DB_RASTER_KIND_BLOB, 0, 0},
      {DB_RASTER_KIND_LONG_RAW, 0, 0},
      {DB_RASTER_KIND_GEORASTER, 0, SE_INVALID_STORAGE_TYPE},
      {DB_RASTER_KIND_ST_RASTER, SE_INVALID_STORAGE_TYPE, 0},
  };
  for (const Case &c : cases) {
    stream->raster_storage_kind = c.kind;
    EXPECT_EQ(db_bind_st_raster_column(stream.get(), nullptr, ":a2", &value), c.st_status)
        << c.kind;
    EXPECT_EQ(db_st_raster_prepare_metadata(stream.get(), &value, nullptr, 0), c.st_status)
        << c.kind;
    EXPECT_EQ(db_bind_geor_column(stream.get(), nullptr, ":a2"), c.geor_status) << c.kind;
    EXPECT_EQ(db_geor_prepare_metadata(stream.get(), &value), c.geor_status) << c.kind;
  }
  // The stream still has the ST_Raster kind of the last case, yet both array calls refuse: unlike
  // the column calls, the GeoRaster one does not answer 0 here.
  EXPECT_EQ(db_init_st_raster_array(stream.get()), SE_INVALID_STORAGE_TYPE);
  EXPECT_EQ(db_init_georaster_array(stream.get()), SE_INVALID_STORAGE_TYPE);
  // A null stream has no kind to read, so it gets its own status.
  EXPECT_EQ(db_bind_geor_column(nullptr, nullptr, ":a1"), SE_INVALID_POINTER);
}

TEST(RasterObjects, PyramidRequestChecksItsArguments) {
  auto stream = std::make_unique<DB_StreamRecord>();
  SE_Registration versioned{};
  versioned.registration_id = 3;
  versioned.object_flags = DB_REG_MULTIVERSION;
  struct Case {
    const char *name;
    // A null registration passes the multiversion check, letting the later rows reach the
    // resampling check.
    const SE_Registration *reg;
    // Level 0 means delete, so resampling 9 passes there, while 4 is refused at level 3.
    int32_t level, resampling;
    int status;
  } cases[] = {
      {"multiversioned table", &versioned, 0, 0, SE_MULTIVERSION_TABLE},
      {"no such resampling", nullptr, 3, 4, SE_INVALID_PARAM_VALUE},
      {"delete: resampling not looked at", nullptr, 0, 9, SE_INVALID_STORAGE_TYPE},
      {"generate", nullptr, -1, 2, SE_INVALID_STORAGE_TYPE},
  };
  for (const Case &c : cases) {
    SE_RasterAttrRecord value{};
    value.max_level = c.level;
    value.resampling = c.resampling;
    EXPECT_EQ(DB_geor_update_pyramid(stream.get(), c.reg, nullptr, nullptr, &value, 0), c.status)
        << c.name;
  }
}

}  // namespace
