// Name tests of the column describe and the spatial object test, without a
// server: identifier comparison, the added row-id and state columns, and
// the layer a stream makes for an unregistered spatial column.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "access_internal.h"
#include "db_access.h"
#include "kvr_coordref.h"
#include "streams_test_util.h"

namespace {

using streamstest::ZeroConnection;

// Two quoted names match whatever their case, but a quoted mixed-case name does not match an
// unquoted one: "Shape" differs from SHAPE, while my col equals "MY COL".
TEST(ColumnNames, CompareNames) {
  struct Case {
    const char16_t *a, *b;
    bool equal;
  } cases[] = {
      {u"SHAPE", u"shape", true},      {u"my col", u"\"MY COL\"", true},
      {u"\"Shape\"", u"SHAPE", false}, {u"\"SHAPE\"", u"\"shape\"", true},
      {u"SHAPE", u"SHAPE2", false},    {u"a$b", u"A$B", true},
  };
  ZeroConnection conn;
  for (const Case &c : cases)
    EXPECT_EQ(db_compare_names(conn.get(), c.a, c.b) == 0, c.equal)
        << std::string(c.a, c.a + std::u16string(c.a).size()) << " / "
        << std::string(c.b, c.b + std::u16string(c.b).size());
  // Two empty names are equal as strings, yet the answer must be 0: an absent name is no match. A
  // shared prefix, AREA and AREA_, is not enough either.
  EXPECT_EQ(db_column_is_shape_attribute(conn.get(), nullptr, u"", u""), 0);
  EXPECT_EQ(db_column_is_shape_attribute(conn.get(), nullptr, u"AREA", u"AREA_"), 0);
  EXPECT_EQ(db_column_is_shape_attribute(conn.get(), nullptr, u"area", u"AREA"), 1);
}

TEST(ColumnNames, AddedColumnsAreIntegers) {
  ZeroConnection conn;
  for (const char16_t *name : {u"SE_ROW_ID", u"qel_state_id", u"ROZ_TILING"}) {
    SE_COLUMN_DEFW def{};
    int32_t size = 0, type = 0;
    // The return value 2 tells an added column from an ordinary one, which gives 0. The
    // definition's size 10 counts digits, while the 4 is the define's length in bytes.
    EXPECT_EQ(db_set_qel_col_info(conn.get(), name, &def, &size, &type), 2);
    EXPECT_EQ(std::u16string(def.name), name);
    EXPECT_EQ(def.qel_type, DB_COLTYPE_INT32);
    EXPECT_EQ(def.size, 10);
    EXPECT_EQ(def.nullable, 0);
    EXPECT_EQ(def.row_id_type, DB_ROWID_NONE);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(type, 3);
  }
  SE_COLUMN_DEFW untouched{};
  // Null outputs go with a name that is not an added column; the zeroed definition must stay zero.
  EXPECT_EQ(db_set_qel_col_info(conn.get(), u"OBJECTID", &untouched, nullptr, nullptr), 0);
  EXPECT_EQ(untouched.qel_type, 0);
}

DB_COLUMN_PARAMS S_object(const char16_t *schema, const char16_t *type) {
  DB_COLUMN_PARAMS p{};
  p.data_type = 108;
  // copy() writes no terminator, so the text ends properly because p was zeroed first.
  std::u16string(schema).copy(p.schema_name, 31);
  std::u16string(type).copy(p.type_name, 31);
  return p;
}

// Owner and type name must both fit: MDSYS.ST_GEOMETRY and GIS.SDO_GEOMETRY pair a known name with
// the wrong partner and are refused.
TEST(ColumnNames, SpatialObjectColumns) {
  struct Case {
    const char16_t *schema, *type;
    int32_t spatial, kind, eflags;
  } cases[] = {
      {u"QEL", u"ST_GEOMETRY", 1, 3, 0x4000000 | 0x400000},
      {u"MDSYS", u"SDO_GEOMETRY", 1, 4, 0x8000000},
      {u"MDSYS", u"ST_GEOMETRY", 0, 0, 0},
      {u"GIS", u"SDO_GEOMETRY", 0, 0, 0},
      {u"SYS", u"XMLTYPE", 0, 0, 0},
  };
  ZeroConnection conn;
  for (const Case &c : cases) {
    std::u16string t(c.type);
    SCOPED_TRACE(std::string(t.begin(), t.end()));
    DB_StreamRecord s{};
    DB_COLUMN_PARAMS p = S_object(c.schema, c.type);
    // Starting at -1 shows that a refused type has 0 written to both outputs.
    int32_t spatial = -1, kind = -1;
    ASSERT_EQ(S_is_spatial_udt_col(conn.get(), &s, &p, &spatial, &kind), 0);
    EXPECT_EQ(spatial, c.spatial);
    EXPECT_EQ(kind, c.kind);
    if (!c.spatial) {
      EXPECT_EQ(s.layer, nullptr);
      continue;
    }
    ASSERT_NE(s.layer, nullptr);
    EXPECT_EQ(s.layer->layer_id, -1);
    EXPECT_EQ(s.layer->eflags, c.eflags);
    int precision = 0;
    KvrCoordRefGetPrecision(s.layer->coordref, &precision);
    EXPECT_EQ(precision, 64);
    EXPECT_EQ(s.layer->coordref->srid, -1);
    EXPECT_NE(s.layer->coordref->description, nullptr);
    // A stream that has a layer keeps it.
    SE_LayerRecord *first = s.layer;
    ASSERT_EQ(S_is_spatial_udt_col(conn.get(), &s, &p, &spatial, &kind), 0);
    EXPECT_EQ(s.layer, first);
    // s is a bare local record that no stream close will see, so the test frees the layer itself,
    // coordref first because it is reached through the layer.
    KvrCoordRefFree(s.layer->coordref);
    free(s.layer);
  }
}

}  // namespace
