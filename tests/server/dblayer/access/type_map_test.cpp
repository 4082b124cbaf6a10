// Type mapping of described Oracle columns: the ordinary and the extended
// mapping row by row, with the PRECISION10 and INT64TYPES switches, and the
// reverse mapping of registered columns.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_server_config.h"
#include "log_capture.h"
#include "streams_test_util.h"

namespace {

using streamstest::ZeroConnection;

// One described column.
struct Spec {
  // Serves both as the described column's name and as the trace label of a failing row.
  const char *name;
  // Oracle's numeric type code, such as 1 for VARCHAR2, 2 for NUMBER or 108 for an object type.
  uint16_t type;
  int16_t precision;
  // For NUMBER, -127 marks a column without a fixed scale: with precision 0 it is a plain NUMBER,
  // otherwise a FLOAT whose precision counts binary digits.
  int16_t scale;
  uint16_t data_size;
  // Character set form: 2 is the national set, which turns type 5 into 14 for text and 13 into 15
  // for a CLOB.
  uint8_t form;
  // Schema and type name matter only for object types (code 108); they stay null in the other
  // rows.
  const char16_t *schema;
  const char16_t *type_name;
};

Spec S_spec(const char *name, uint16_t type, int16_t precision, int16_t scale, uint16_t size,
            uint8_t form = 0, const char16_t *schema = nullptr,
            const char16_t *type_name = nullptr) {
  return Spec{name, type, precision, scale, size, form, schema, type_name};
}

struct ColumnCase {
  Spec spec;
  // expected: ordinary mapping
  int32_t qel_type, size, digits, define_size, define_type;
};

// Builds the describe record as the mapping functions receive it. The record starts zeroed because
// basic_string::copy writes no terminator; the zeros left after the copied units end each name.
DB_COLUMN_PARAMS S_params(const Spec &c) {
  DB_COLUMN_PARAMS p{};
  p.data_type = c.type;
  p.precision = c.precision;
  p.scale = c.scale;
  p.data_size = c.data_size;
  p.charset_form = c.form;
  // Fixed at 1 so that the tests can see the flag carried through to the mapped column.
  p.nullable = 1;
  std::u16string n(c.name, c.name + strlen(c.name));
  n.copy(p.name, 31);
  if (c.schema) std::u16string(c.schema).copy(p.schema_name, 31);
  if (c.type_name) std::u16string(c.type_name).copy(p.type_name, 31);
  return p;
}

// The numbers after each spec are qel_type, size, digits, define size and define type. Text gets a
// define size one above its length, so VARCHAR2(30) gives 31. Whole numbers use 2 bytes up to
// precision 4, 4 bytes up to 10 and 8 bytes from 11 on, except that precision 38 is treated as a
// 4-byte integer of 10 digits. With a positive scale, precision 6 still fits a 4-byte float and 7
// needs 8 bytes. FLOAT(22) is the last 4-byte float, and its 22 bits come to 7 decimal digits.
const ColumnCase kOrdinary[] = {
    {S_spec("varchar2_30", 1, 0, 0, 30, 1, nullptr, nullptr), 5, 30, 0, 31, 5},
    {S_spec("char_3", 96, 0, 0, 3, 1, nullptr, nullptr), 5, 3, 0, 4, 5},
    {S_spec("nvarchar2_20", 1, 0, 0, 20, 2, nullptr, nullptr), 14, 20, 0, 21, 5},
    {S_spec("number", 2, 0, -127, 22, 0, nullptr, nullptr), 4, 38, 10, 8, 4},
    {S_spec("number_p0_s0", 2, 0, 0, 22, 0, nullptr, nullptr), 4, 38, 10, 8, 4},
    {S_spec("number_4", 2, 4, 0, 22, 0, nullptr, nullptr), 1, 4, 0, 2, 3},
    {S_spec("number_5", 2, 5, 0, 22, 0, nullptr, nullptr), 2, 5, 0, 4, 3},
    {S_spec("number_10", 2, 10, 0, 22, 0, nullptr, nullptr), 2, 10, 0, 4, 3},
    {S_spec("number_11", 2, 11, 0, 22, 0, nullptr, nullptr), 4, 11, 0, 8, 4},
    {S_spec("number_18", 2, 18, 0, 22, 0, nullptr, nullptr), 4, 18, 0, 8, 4},
    {S_spec("number_19", 2, 19, 0, 22, 0, nullptr, nullptr), 4, 19, 0, 8, 4},
    {S_spec("number_38", 2, 38, 0, 22, 0, nullptr, nullptr), 2, 10, 0, 4, 3},
    {S_spec("float_126", 2, 126, -127, 22, 0, nullptr, nullptr), 4, 38, 0, 8, 4},
    {S_spec("float_22", 2, 22, -127, 22, 0, nullptr, nullptr), 3, 7, 0, 4, 4},
    {S_spec("float_23", 2, 23, -127, 22, 0, nullptr, nullptr), 4, 7, 0, 8, 4},
    {S_spec("number_6_2", 2, 6, 2, 22, 0, nullptr, nullptr), 3, 6, 2, 4, 4},
    {S_spec("number_7_2", 2, 7, 2, 22, 0, nullptr, nullptr), 4, 7, 2, 8, 4},
    {S_spec("number_5_neg2", 2, 5, -2, 22, 0, nullptr, nullptr), 4, 5, -2, 8, 4},
    {S_spec("rowid", 11, 0, 0, 10, 0, nullptr, nullptr), 5, 19, 0, 19, 5},
    {S_spec("rowid_descriptor", 104, 0, 0, 10, 0, nullptr, nullptr), 5, 19, 0, 19, 5},
    {S_spec("date", 12, 0, 0, 7, 0, nullptr, nullptr), 7, 0, 0, 7, 12},
    {S_spec("timestamp_internal", 180, 0, 6, 11, 0, nullptr, nullptr), 7, 0, 0, 7, 12},
    {S_spec("timestamp", 187, 0, 6, 11, 0, nullptr, nullptr), 7, 0, 0, 7, 12},
    {S_spec("timestamp_tz", 188, 0, 6, 13, 0, nullptr, nullptr), 7, 0, 0, 7, 12},
    {S_spec("timestamp_ltz", 231, 0, 6, 11, 0, nullptr, nullptr), 99, 0, 0, 0, 0},
    {S_spec("long_raw", 24, 0, 0, 0, 0, nullptr, nullptr), 6, 2147483647, 0, 60000, 24},
    {S_spec("blob", 113, 0, 0, 4000, 0, nullptr, nullptr), 6, 2147483647, 0, 60000, 113},
    {S_spec("clob", 112, 0, 0, 4000, 1, nullptr, nullptr), 13, 2147483647, 0, 60000, 112},
    {S_spec("nclob", 112, 0, 0, 4000, 2, nullptr, nullptr), 15, 2147483647, 0, 60000, 112},
    {S_spec("raw", 23, 0, 0, 16, 0, nullptr, nullptr), 99, 0, 0, 0, 0},
    {S_spec("binary_float", 100, 0, 0, 4, 0, nullptr, nullptr), 99, 0, 0, 0, 0},
    {S_spec("sdo_geometry", 108, 0, 0, 1, 0, u"MDSYS", u"SDO_GEOMETRY"), 8, 1, 0, 1, 108},
    {S_spec("sdo_topo", 108, 0, 0, 1, 0, u"MDSYS", u"SDO_TOPO_GEOMETRY"), 8, 1, 0, 1, 108},
    {S_spec("sdo_other_schema", 108, 0, 0, 1, 0, u"GIS", u"SDO_GEOMETRY"), 99, 0, 0, 0, 0},
    {S_spec("st_geometry", 108, 0, 0, 1, 0, u"QEL", u"ST_GEOMETRY"), 8, 1, 0, 1, 108},
    {S_spec("st_geometry_other", 108, 0, 0, 1, 0, u"GIS", u"ST_GEOMETRY"), 99, 0, 0, 0, 0},
    {S_spec("georaster", 108, 0, 0, 1, 0, u"MDSYS", u"SDO_GEORASTER"), 9, 1, 0, 1, 108},
    {S_spec("st_raster", 108, 0, 0, 1, 0, u"GIS", u"ST_RASTER"), 9, 1, 0, 1, 108},
    {S_spec("xmltype", 108, 0, 0, 1, 0, u"SYS", u"XMLTYPE"), 10, 1, 0, 1, 108},
    {S_spec("other_object", 108, 0, 0, 1, 0, u"GIS", u"POINT_T"), 99, 0, 0, 0, 0},
};

TEST(TypeMap, OrdinaryMappingRowByRow) {
  ZeroConnection conn;
  // ST_GEOMETRY counts as a geometry only in the schema named here: the QEL row maps to 8, while
  // the same type name under GIS gives 99.
  std::u16string(u"QEL").copy(conn->st_geometry_owner, 31);
  for (const ColumnCase &c : kOrdinary) {
    SCOPED_TRACE(c.spec.name);
    DB_COLUMN_PARAMS p = S_params(c.spec);
    SE_COLUMN_DEFW def{};
    // Starting at -1 shows that the mapping writes both outputs even for an unsupported column,
    // where zeros are expected.
    int32_t size = -1, type = -1;
    // An unsupported type is no failure: the status is still 0, and the caller learns of it only
    // from qel_type 99.
    ASSERT_EQ(db_map_dbms_to_qel_type(conn.get(), &p, &def, &size, &type), 0);
    EXPECT_EQ(def.qel_type, c.qel_type);
    EXPECT_EQ(def.size, c.size);
    EXPECT_EQ(def.decimal_digits, c.digits);
    EXPECT_EQ(size, c.define_size);
    EXPECT_EQ(type, c.define_type);
    EXPECT_EQ(def.nullable, 1);
    EXPECT_EQ(std::u16string(def.name), std::u16string(p.name));
  }
}

// NUMBER(10..18,0) by the two switches; NUMBER(38,0) stays 32-bit.
TEST(TypeMap, IntegerSwitches) {
  // Precision 11 to 18 needs only INT64TYPES to become type 11. Precision 10 needs both switches:
  // with INT64TYPES alone it stays a 4-byte integer, and with precision10 alone it becomes an
  // 8-byte double. Precision 9 and 19 lie outside the range and ignore both switches.
  struct Case {
    int16_t precision;
    int32_t precision10, int64;
    int32_t qel_type, size, define_size, define_type;
  } cases[] = {
      {10, 0, 0, 2, 10, 4, 3},   {10, 0, 1, 2, 10, 4, 3},   {10, 1, 0, 4, 10, 8, 4},
      {10, 1, 1, 11, 10, 24, 6}, {11, 0, 1, 11, 11, 24, 6}, {18, 0, 1, 11, 18, 24, 6},
      {19, 1, 1, 4, 19, 8, 4},   {38, 1, 1, 2, 10, 4, 3},   {9, 1, 1, 2, 9, 4, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "P" << c.precision << " p10=" << c.precision10 << " int64=" << c.int64);
    // A new connection for each case keeps one case's switches from leaking into the next.
    ZeroConnection conn;
    DB_ServerConfigRecord config{};
    config.INT64TYPES = c.int64;
    conn->server_config = &config;
    conn->precision10 = c.precision10;
    // The scale stays 0 from the zeroed record, which makes each case a whole-number column.
    DB_COLUMN_PARAMS p{};
    p.data_type = 2;
    p.precision = c.precision;
    SE_COLUMN_DEFW def{};
    int32_t size = 0, type = 0;
    db_map_dbms_to_qel_type(conn.get(), &p, &def, &size, &type);
    EXPECT_EQ(def.qel_type, c.qel_type);
    EXPECT_EQ(def.size, c.size);
    EXPECT_EQ(size, c.define_size);
    EXPECT_EQ(type, c.define_type);
  }
}

// The extended mapping keeps the declared size where the ordinary one substitutes its own:
// NUMBER(38) stays 38 instead of 10, and LOB and ROWID columns report 0. It also accepts
// BINARY_FLOAT and BINARY_DOUBLE, and takes SDO_GEOMETRY and SDO_GEORASTER from a schema other
// than MDSYS. In return it does not support SDO_TOPO_GEOMETRY, which the ordinary mapping does.
TEST(TypeMap, ExtendedMappingDifferences) {
  struct Case {
    Spec spec;
    // The kind is 4 for SDO_GEOMETRY, 3 for ST_GEOMETRY and 0 for the rest, rasters included. The
    // scaled flag is 1 for floating-point NUMBERs with a usable precision, such as (7,2), (19,0)
    // or FLOAT(22); plain NUMBER and FLOAT(126) have 0, as do NUMBERs mapped to integers.
    int32_t qel_type, size, digits, kind, scaled, define_type;
  } cases[] = {
      {S_spec("number_38", 2, 38, 0, 22, 0, nullptr, nullptr), 2, 38, 0, 0, 0, 3},
      {S_spec("number_10", 2, 10, 0, 22, 0, nullptr, nullptr), 2, 10, 0, 0, 0, 3},
      {S_spec("number_19", 2, 19, 0, 22, 0, nullptr, nullptr), 4, 19, 0, 0, 1, 4},
      {S_spec("number_7_2", 2, 7, 2, 22, 0, nullptr, nullptr), 4, 7, 2, 0, 1, 4},
      {S_spec("number_5_neg2", 2, 5, -2, 22, 0, nullptr, nullptr), 4, 5, -2, 0, 1, 4},
      {S_spec("float_22", 2, 22, -127, 22, 0, nullptr, nullptr), 3, 7, 0, 0, 1, 4},
      {S_spec("float_126", 2, 126, -127, 22, 0, nullptr, nullptr), 4, 38, 0, 0, 0, 4},
      {S_spec("number", 2, 0, -127, 22, 0, nullptr, nullptr), 4, 38, 10, 0, 0, 4},
      {S_spec("rowid", 11, 0, 0, 10, 0, nullptr, nullptr), 5, 0, 0, 0, 0, 5},
      {S_spec("long_raw", 24, 0, 0, 0, 0, nullptr, nullptr), 6, 0, 0, 0, 0, 24},
      {S_spec("blob", 113, 0, 0, 4000, 0, nullptr, nullptr), 6, 0, 0, 0, 0, 113},
      {S_spec("clob", 112, 0, 0, 4000, 1, nullptr, nullptr), 13, 0, 0, 0, 0, 112},
      {S_spec("binary_float", 100, 7, 2, 4, 0, nullptr, nullptr), 3, 7, 2, 0, 0, 100},
      {S_spec("binary_double", 101, 15, 3, 8, 0, nullptr, nullptr), 4, 15, 3, 0, 0, 101},
      {S_spec("sdo_other_schema", 108, 0, 0, 1, 0, u"GIS", u"SDO_GEOMETRY"), 8, 1, 0, 4, 0, 108},
      {S_spec("st_geometry", 108, 0, 0, 1, 0, u"QEL", u"ST_GEOMETRY"), 8, 1, 0, 3, 0, 108},
      {S_spec("st_geometry_other", 108, 0, 0, 1, 0, u"GIS", u"ST_GEOMETRY"), 99, 0, 0, 0, 0, 0},
      {S_spec("georaster_any", 108, 0, 0, 1, 0, u"GIS", u"SDO_GEORASTER"), 9, 1, 0, 0, 0, 108},
      {S_spec("sdo_topo", 108, 0, 0, 1, 0, u"MDSYS", u"SDO_TOPO_GEOMETRY"), 99, 0, 0, 0, 0, 0},
      {S_spec("raw", 23, 0, 0, 16, 0, nullptr, nullptr), 99, 0, 0, 0, 0, 0},
  };
  ZeroConnection conn;
  std::u16string(u"QEL").copy(conn->st_geometry_owner, 31);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.spec.name);
    DB_COLUMN_PARAMS p = S_params(c.spec);
    SE_DBMS_Column out{};
    int32_t size = -1, type = -1;
    ASSERT_EQ(db_extended_map_dbms_to_qel_type(conn.get(), &p, &out, &size, &type), 0);
    EXPECT_EQ(out.qel_type, c.qel_type);
    EXPECT_EQ(out.size, c.size);
    EXPECT_EQ(out.decimal_digits, c.digits);
    EXPECT_EQ(out.spatial_kind, c.kind);
    EXPECT_EQ(out.scaled_number, c.scaled);
    EXPECT_EQ(type, c.define_type);
    EXPECT_EQ(out.nullable, 1);
  }
}

// Only object types outside the table reach the log; other unsupported
// types stay silent.
TEST(TypeMap, UnsupportedObjectTypesAreLogged) {
  ZeroConnection conn;
  dbtest::LogCapture log;
  DB_COLUMN_PARAMS raw = S_params(S_spec("raw", 23, 0, 0, 16));
  DB_COLUMN_PARAMS ltz = S_params(S_spec("ltz", 231, 0, 6, 11));
  DB_COLUMN_PARAMS obj = S_params(S_spec("obj", 108, 0, 0, 1, 0, u"GIS", u"POINT_T"));
  SE_COLUMN_DEFW def{};
  SE_DBMS_Column md{};
  int32_t size, type;
  db_map_dbms_to_qel_type(conn.get(), &raw, &def, &size, &type);
  db_map_dbms_to_qel_type(conn.get(), &ltz, &def, &size, &type);
  // Checked before the object type is mapped, so a line logged for RAW or the local time zone
  // timestamp cannot be mistaken for one of the expected two.
  EXPECT_TRUE(log.lines().empty());
  db_map_dbms_to_qel_type(conn.get(), &obj, &def, &size, &type);
  db_extended_map_dbms_to_qel_type(conn.get(), &obj, &md, &size, &type);
  // One line from each mapping function, in call order; the function name at the start of the text
  // tells them apart.
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0], "db_map_dbms_to_qel_type::Error in converting Oracle type = 108");
  EXPECT_EQ(log.lines()[1], "db_extended_map_dbms_to_qel_type::Error converting Ora type = 108");
}

TEST(TypeMap, ReverseMappingOfRegisteredColumns) {
  // The flags choose the storage. Type 6 is defined as a BLOB (113), or as LONG RAW (24) with flag
  // 0x8. Types 8 and 9 are a 4-byte integer unless a flag marks the column as an object, which
  // gives define type 108 and size 0. Types 5, 12 and 14 add one to the column size, so 30 becomes
  // 31.
  struct Case {
    int32_t qel_type, column_size, flags;
    int status, define_size, define_type;
  } cases[] = {
      {1, 4, 0, 0, 2, 3},         {2, 10, 0, 0, 4, 3},      {10, 0, 0, 0, 4, 3},
      {3, 6, 0, 0, 4, 4},         {4, 15, 0, 0, 8, 4},      {5, 30, 0, 0, 31, 5},
      {14, 20, 0, 0, 21, 5},      {6, 0, 0, 0, 60000, 113}, {6, 0, 0x8, 0, 60000, 24},
      {7, 0, 0, 0, 7, 12},        {8, 0, 0, 0, 4, 3},       {8, 0, 0x8000, 0, 0, 108},
      {8, 0, 0x20000, 0, 0, 108}, {9, 0, 0, 0, 4, 3},       {9, 0, 0x10000000, 0, 0, 108},
      {11, 19, 0, 0, 24, 6},      {12, 38, 0, 0, 39, 5},    {13, 0, 0, 0, 60000, 112},
      {15, 0, 0, 0, 60000, 112},  {99, 0, 0, -53, -1, -1},  {0, 0, 0, -53, -1, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.qel_type << " flags " << c.flags);
    SE_RegisteredColumnRecord r{};
    r.qel_type = c.qel_type;
    r.column_size = c.column_size;
    r.object_flags = c.flags;
    // Unlike the forward mapping, an unknown type here returns -53 and leaves both outputs alone,
    // so the -1 values must survive.
    int32_t size = -1, type = -1;
    EXPECT_EQ(db_map_dbtype_and_dbsize(&r, &size, &type), c.status);
    EXPECT_EQ(size, c.define_size);
    EXPECT_EQ(type, c.define_type);
  }
}

}  // namespace
