// The describe of the columns a stream writes into a table that is not
// registered, against the server on the QEL instance with the ST_Geometry
// schema, over an ST layer's table the library made: each column's Oracle
// type and the LOB records, the ST_GEOMETRY column as the stream's shape
// object (the placeholder number left to the INSERT text), an SDO_GEOMETRY
// column as its SDO shape, and a missing table or column told apart.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_lob.h"
#include "db_registry.h"
#include "qel_status.h"
#include "qel_string.h"
#include "st_layer_fixture.h"

using namespace sttest;

namespace {

class LobDescribe : public StLayerTest {
 protected:
  void TearDown() override {
    db_BLOBTYPE_free(&blob_);
    StLayerTest::TearDown();
  }
  // The describe of the names over QEL.table on a fresh stream; the
  // stream in *out.
  int describe(const char16_t *table, std::initializer_list<const char16_t *> names,
               DB_StreamRecord **out) {
    db_BLOBTYPE_free(&blob_);
    DB_StreamRecord *s = st_stream();
    *out = s;
    if (!s) return SE_FAILURE;
    s->insert.st_bind_number = 9;
    std::vector<const SE_WCHAR *> list(names.begin(), names.end());
    return db_noreg_table_describe_by_columns(s, &blob_, u"QEL", table, int32_t(list.size()),
                                              list.data());
  }
  BLOBTYPE blob_{};
};

TEST_F(LobDescribe, AnStLayersTableGivesItsShapeObjectAndLobColumns) {
  st_layer(941, u"ND_ST", 0x4, true);
  if (HasFailure()) return;
  DB_StreamRecord *s = nullptr;
  ASSERT_EQ(describe(u"ND_ST", {u"ID", u"ND_ST.SHAPE", u"DOC"}, &s), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(blob_.described, 1);
  EXPECT_EQ(blob_.definition_count, 3);
  EXPECT_EQ(blob_.column_types[0], SQLT_NUM);
  EXPECT_EQ(blob_.column_types[1], SQLT_NTY);
  EXPECT_EQ(blob_.column_types[2], DB_ORA_BLOB);
  EXPECT_EQ(blob_.lob_count, 1);
  EXPECT_NE(blob_.lob_records, nullptr) << "one LOB record per column";
  EXPECT_EQ(s->st_shape_position, 1) << "counted from 0";
  EXPECT_EQ(s->insert.st_bind_number, -1) << "the INSERT text numbers the placeholder";
  EXPECT_EQ(s->insert.sdo_flag, 0);

  // Without the shape among the columns the stream has no shape object.
  ASSERT_EQ(describe(u"ND_ST", {u"ID"}, &s), 0);
  EXPECT_EQ(s->st_shape_position, -1);
  EXPECT_EQ(blob_.lob_count, 0);
  EXPECT_EQ(blob_.lob_records, nullptr);
}

TEST_F(LobDescribe, AnSdoColumnAndWhatIsMissing) {
  db_execute_ddlsql(conn(), u"DROP TABLE ND_SDO", 0, DB_EXEC_PLAIN);
  SE_DBMS_Column cols[2] = {};
  SES_wstrcpy(cols[0].name, u"ID");
  cols[0].qel_type = DB_COLTYPE_INT32;
  SES_wstrcpy(cols[1].name, u"SHAPE");
  cols[1].qel_type = DB_COLTYPE_SHAPE;
  cols[1].spatial_kind = 4;
  cols[1].spatial_flags = 0x4;
  cols[1].nullable = 1;
  SE_DBMS_Table t{};
  SES_wstrcpy(t.table_name, u"ND_SDO");
  t.columns = cols;
  t.column_count = 2;
  ASSERT_EQ(DB_dbms_table_create_with_metadata(conn(), nullptr, &t, coordref(0)), 0)
      << dbtest::utf8(conn()->xerr.message);
  DB_StreamRecord *s = nullptr;
  ASSERT_EQ(describe(u"ND_SDO", {u"SHAPE", u"ID"}, &s), 0) << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(s->insert.sdo_flag, 1);
  EXPECT_EQ(s->shape_position, 0);
  EXPECT_EQ(s->st_shape_position, -1);

  EXPECT_EQ(describe(u"ND_NO_SUCH", {u"ID"}, &s), SE_TABLE_NOEXIST);
  EXPECT_EQ(describe(u"ND_SDO", {u"ID", u"NO_SUCH"}, &s), SE_ATTR_NOEXIST);
}

}  // namespace
