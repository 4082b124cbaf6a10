// LONG RAW columns of a binary layer's table and its feature table turned
// into BLOBs in place against the real server: the values keep their
// bytes, the new storage flag comes back, a second run has nothing to
// convert, and the opposite direction is refused without a change.
#include <gtest/gtest.h>

#include <string>

#include "db_instance.h"
#include "db_layers.h"
#include "layer_tables_fixture.h"
#include "qel_status.h"

namespace repotest {
namespace {

constexpr int32_t kLinesAreas = 0x4 | 0x10;

using LayerConvert = LayerTablesTest;

TEST_F(LayerConvert, BinaryColumnsAndFeatureTableBecomeBlobs) {
  exec(conn(), u"CREATE TABLE PHOTOS (id INTEGER, shape INTEGER, image LONG RAW)");
  LayerRecord layer(1, owner(), u"PHOTOS", u"SHAPE", DB_STORAGE_QELBINARY | kLinesAreas);
  ASSERT_EQ(insert(layer), 0);
  ASSERT_EQ(DB_layer_create_tables(conn(), 1, u"PHOTOS", 0, 0, 0, u""), 0)
      << dbtest::utf8(conn()->xerr.message);
  exec(conn(), u"INSERT INTO PHOTOS VALUES (1, 1, HEXTORAW('0102FF'))");
  exec(conn(),
       u"INSERT INTO F1 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len, "
       u"points) VALUES (1, 1, 1, 0, 0, 0, 0, 0, 0, HEXTORAW('AABBCC00DD'))");
  const std::u16string data =
      u"SELECT RAWTOHEX(p.image) || '/' || RAWTOHEX(f.points) FROM PHOTOS p, F1 f WHERE f.fid = "
      u"p.shape";
  const std::u16string types =
      u"SELECT table_name || '.' || column_name || ' ' || data_type FROM user_tab_columns WHERE "
      u"column_name IN ('IMAGE', 'POINTS') ORDER BY 1";
  ASSERT_EQ(query(conn(), data), "0102FF/AABBCC00DD");
  SE_Registration reg{};
  reg.registration_id = 1;
  int32_t storage = 0, columns = 0, feature = 0;
  EXPECT_EQ(DB_convert_binary_layer(conn(), &layer.r, 2, &storage, &reg, &columns, &feature),
            SE_NOT_SUPPORTED_FOR_OBJECT);
  EXPECT_EQ(query_list(conn(), types), "F1.POINTS LONG RAW,PHOTOS.IMAGE LONG RAW");
  ASSERT_EQ(DB_convert_binary_layer(conn(), &layer.r, 1, &storage, &reg, &columns, &feature), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(storage, DB_STORAGE_QELLOB);
  EXPECT_EQ(columns, 1);
  EXPECT_EQ(feature, 1);
  EXPECT_EQ(query_list(conn(), types), "F1.POINTS BLOB,PHOTOS.IMAGE BLOB");
  EXPECT_EQ(query(conn(), data), "0102FF/AABBCC00DD");
  layer.r.eflags = (layer.r.eflags & ~DB_STORAGE_QELBINARY) | storage;
  EXPECT_EQ(DB_convert_binary_layer(conn(), &layer.r, 1, &storage, &reg, &columns, &feature),
            SE_NOTHING_TO_CONVERT);
}

}  // namespace
}  // namespace repotest
