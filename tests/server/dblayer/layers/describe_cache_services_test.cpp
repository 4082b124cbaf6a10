// The describe-cache services without a database: the
// feature-table attribute names matched whole and ignoring case with their
// host types, and the property lists of a described select with the extra
// define buffers they count.
#include <gtest/gtest.h>

#include <cstring>

#include "db_access.h"
#include "db_layers.h"
#include "layers_internal.h"

namespace {

TEST(DescribeServices, PseudoShapeColumns) {
  struct Case {
    const char16_t *name;
    int status;
    int32_t qel_type;
    int32_t nullable;
    int32_t define_size;
  } const cases[] = {
      {u"AREA", 0, DB_COLTYPE_FLOAT64, 0, 8},
      {u"area", 0, DB_COLTYPE_FLOAT64, 0, 8},
      {u"EMINZ", 0, DB_COLTYPE_FLOAT64, 1, 8},
      {u"MAX_MEASURE", 0, DB_COLTYPE_FLOAT64, 1, 8},
      {u"FID", 0, DB_COLTYPE_INT32, 0, 4},
      {u"entity", 0, DB_COLTYPE_INT32, 0, 4},
      {u"AREAS", -1, 0, 0, 0},
      {u"NAME", -1, 0, 0, 0},
  };
  for (const Case &c : cases) {
    DB_DescribeListRecord e{};
    int32_t sizes[2] = {}, types[2] = {};
    e.define_sizes = sizes;
    e.define_types = types;
    e.area_position = e.len_position = -1;
    SE_COLUMN_DEFW def{};
    EXPECT_EQ(db_describe_pseudo_shape_columns(nullptr, 1, c.name, &def, &e), c.status);
    if (c.status != 0) {
      EXPECT_EQ(e.flags, 0);
      continue;
    }
    EXPECT_EQ(def.qel_type, c.qel_type);
    EXPECT_EQ(def.nullable, c.nullable);
    EXPECT_EQ(sizes[1], c.define_size);
    EXPECT_EQ(e.flags & DB_DESC_FEATURE_TABLE_JOINED, DB_DESC_FEATURE_TABLE_JOINED);
    bool area = std::u16string(c.name) == u"AREA" || std::u16string(c.name) == u"area";
    EXPECT_EQ(e.area_position, area ? 1 : -1);
  }
}

TEST(DescribeServices, PropertyListsAndExtraBuffers) {
  DB_DescribeListRecord e{};
  EXPECT_EQ(db_set_dbms_column_properties(DB_REGCOL_NULLABLE, 0, 0, &e), 0);
  EXPECT_EQ(e.properties, nullptr);  // nothing to record: no record made
  ASSERT_EQ(db_set_dbms_column_properties(DB_REGCOL_LONG_RAW, 2, 1, &e), 0);
  ASSERT_EQ(db_set_dbms_column_properties(DB_REGCOL_BLOB, 3, 0, &e), 0);
  ASSERT_EQ(db_set_dbms_column_properties(DB_REGCOL_BLOB, 5, 0, &e), 0);
  ASSERT_EQ(db_set_dbms_column_properties(DB_REGCOL_XML, 6, 0, &e), 0);
  auto *p = static_cast<DB_DescribeColumnProperties *>(e.properties);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(e.property_size, 592 + 8 + 4 * 3);
  EXPECT_EQ(p->longraw_count, 1);
  EXPECT_EQ(p->longraw_positions[0], 2);
  EXPECT_EQ(p->longraw_tables[0], 1);
  ASSERT_EQ(p->lob_count_1, 2);
  EXPECT_EQ(p->lob_positions_1[1], 5);
  EXPECT_EQ(p->flagged_count, 1);
  EXPECT_EQ(db_describe_cache_free_properties(&e), 0);
  EXPECT_EQ(e.properties, nullptr);
  EXPECT_EQ(e.property_size, 0);

  // Extra define buffers: from define types, or else from the registered
  // columns' flags; an entry of no tables adds nothing for versions.
  const int32_t types[] = {SQLT_LBI, SQLT_BLOB, SQLT_CLOB, SQLT_NTY, SQLT_INT};
  SE_RegisteredColumnRecord cols[3] = {};
  cols[0].object_flags = DB_REGCOL_LONG_RAW | DB_REGCOL_BLOB;
  cols[1].object_flags = DB_REGCOL_ST_GEOMETRY;
  cols[2].object_flags = DB_REGCOL_XML;
  DB_ConnectionRecord *conn = static_cast<DB_ConnectionRecord *>(calloc(1, sizeof *conn));
  int32_t extra = -1;
  ASSERT_EQ(db_get_num_cols_from_dbms_types(conn, &e, cols, types, 5, &extra), 0);
  EXPECT_EQ(extra, 3 + 1 + 1 + 3);
  ASSERT_EQ(db_get_num_cols_from_dbms_types(conn, &e, cols, nullptr, 3, &extra), 0);
  EXPECT_EQ(extra, 3 + 1 + 2);
  free(conn);
}

}  // namespace
