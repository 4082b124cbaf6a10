// Tables made from column definitions on the real server: each host type,
// size and digits become the Oracle type the catalogue then shows (or the
// refusal), with and without the generic national string setting, the
// described Oracle types kept by the copy builder, and plain indexes.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "db_instance.h"
#include "db_registry.h"
#include "log_capture.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "qel_string.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

using TableCreate = RepositoryTest;

SE_COLUMN_DEFW def(int32_t type, int32_t size, int16_t digits, int32_t nullable = 1) {
  SE_COLUMN_DEFW d{};
  SES_wstrcpy(d.name, u"C1");
  d.qel_type = type;
  d.size = size;
  d.decimal_digits = digits;
  d.nullable = nullable;
  return d;
}

// The catalogue's view of T's one column: type, precision, scale, length in
// characters, nullable.
std::string shape(DB_ConnectionRecord *conn) {
  return query(conn,
               u"SELECT data_type || ':' || nvl(to_char(data_precision), '-') || ':' || "
               u"nvl(to_char(data_scale), '-') || ':' || CASE WHEN char_used IS NULL THEN '-' ELSE "
               u"to_char(char_length) END || ':' || "
               u"nullable FROM user_tab_columns WHERE table_name = 'T'");
}

TEST_F(TableCreate, HostTypesBecomeOracleTypes) {
  struct Case {
    const char *name;
    SE_COLUMN_DEFW def;
    int32_t national;
    int status;
    const char *shape;
  } const cases[] = {
      {"16-bit default", def(1, 0, 0), 0, 0, "NUMBER:4:0:-:Y"},
      {"16-bit sized", def(1, 3, 0, 0), 0, 0, "NUMBER:3:0:-:N"},
      {"16-bit too wide", def(1, 6, 0), 0, SE_INVALID_COLUMN_SIZE, ""},
      {"32-bit 38 digits", def(2, 38, 0), 0, 0, "NUMBER:38:0:-:Y"},
      {"32-bit sized", def(2, 9, 0), 0, 0, "NUMBER:9:0:-:Y"},
      {"32-bit too narrow", def(2, 4, 0), 0, SE_INVALID_COLUMN_SIZE, ""},
      {"64-bit sized", def(11, 15, 0), 0, 0, "NUMBER:15:0:-:Y"},
      {"32-bit float default", def(3, 0, 0), 0, 0, "NUMBER:6:2:-:Y"},
      {"64-bit float with digits", def(4, 12, 3), 0, 0, "NUMBER:12:3:-:Y"},
      {"64-bit float without digits", def(4, 12, 0), 0, 0, "NUMBER:12:0:-:Y"},
      {"64-bit float too narrow", def(4, 8, 0), 0, SE_INVALID_COLUMN_SIZE, ""},
      {"string default", def(5, 0, 0), 0, 0, "VARCHAR2:-:-:255:Y"},
      {"string sized", def(5, 20, 0), 0, 0, "VARCHAR2:-:-:20:Y"},
      {"national string", def(14, 20, 0), 0, 0, "NVARCHAR2:-:-:20:Y"},
      {"string, generic national", def(5, 20, 0), 1, 0, "NVARCHAR2:-:-:20:Y"},
      {"long string, generic national", def(5, 3000, 0), 1, 0, "NCLOB:-:-:-:Y"},
      {"BLOB", def(6, 0, 0), 0, 0, "BLOB:-:-:-:Y"},
      {"date", def(7, 0, 0), 0, 0, "DATE:-:-:-:Y"},
      {"UUID", def(12, 0, 0), 0, 0, "CHAR:-:-:38:Y"},
      {"CLOB", def(13, 0, 0), 0, 0, "CLOB:-:-:-:Y"},
      {"shape has no column type", def(8, 0, 0), 0, SE_INVALID_COLUMN_TYPE, ""},
      {"native geometry without keyword", def(31, 0, 0), 0, SE_INVALID_LAYER_STORAGE, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    conn()->host_block.string_type_only = c.national;
    EXPECT_EQ(DB_table_create(conn(), u"T", 1, &c.def, u"", 0), c.status)
        << utf8(conn()->xerr.message);
    EXPECT_EQ(shape(conn()), c.shape);
    if (c.status == 0) DB_table_drop(conn(), u"T");
  }
  conn()->host_block.string_type_only = 0;
}

// The host's two string-type properties switch the generic string setting
// (either name, any case; TRUE in any case sets it, every other value
// clears it); other properties leave it as it is.
TEST_F(TableCreate, PropertiesSwitchTheGenericStringType) {
  const struct {
    const char16_t *name, *value;
    const char *type;  // of a string column made afterwards
  } cases[] = {
      {u"SE_UNICODE_STRING_TYPE_ONLY", u"TRUE", "NVARCHAR2"},
      {u"SE_GENERIC_DDL_STRING_TYPE", u"FALSE", "VARCHAR2"},
      {u"se_generic_ddl_string_type", u"True", "NVARCHAR2"},
      {u"SE_OTHER_PROPERTY", u"FALSE", "NVARCHAR2"},
      {u"SE_UNICODE_STRING_TYPE_ONLY", u"1", "VARCHAR2"},
      {u"SE_OTHER_PROPERTY", u"TRUE", "VARCHAR2"},
      {u"SE_UNICODE_STRING_TYPE_ONLY", nullptr, "VARCHAR2"},
  };
  const SE_COLUMN_DEFW text = def(DB_COLTYPE_STRING, 20, 0);
  for (const auto &c : cases) {
    SCOPED_TRACE(utf8(c.name) + "=" + (c.value ? utf8(c.value) : "null"));
    EXPECT_EQ(DB_instance_set_property(conn(), c.name, c.value), conn());
    ASSERT_EQ(DB_table_create(conn(), u"T", 1, &text, u"", 0), 0);
    EXPECT_EQ(query(conn(), u"SELECT data_type FROM user_tab_columns WHERE table_name = 'T'"),
              c.type);
    DB_table_drop(conn(), u"T");
  }
  conn()->host_block.string_type_only = 0;
}

// The DBTUNE rows of a keyword, inserted by hand.
void S_keyword(DB_ConnectionRecord *conn, const char16_t *keyword,
               std::initializer_list<std::pair<const char16_t *, const char16_t *>> params) {
  for (const auto &p : params)
    exec(conn, u"INSERT INTO dbtune (keyword, parameter_name, config_string) VALUES ('" +
                   std::u16string(keyword) + u"', '" + p.first + u"', '" + p.second + u"')");
}

// What DB_table_create sends for the columns and keyword: the statement is
// refused once (the refusal logs its text), then run again for real, whose
// status goes to *status. "" when the call sends no statement.
std::string S_sent(DB_ConnectionRecord *conn, const std::vector<SE_COLUMN_DEFW> &defs,
                   const char16_t *keyword, int32_t kind, int *status) {
  std::string text;
  {
    dbtest::LogCapture log;
    QELOCIExecuteFault("CREATE TABLE", 1652);
    DB_table_create(conn, u"T", int16_t(defs.size()), defs.data(), keyword, kind);
    QELOCIExecuteFault(nullptr, 0);
    for (const std::string &line : log.lines()) {
      size_t at = line.find("SQL \"");
      if (line.find("DB_table_create() Execute Error (1652)") == std::string::npos ||
          at == std::string::npos)
        continue;
      text = line.substr(at + 5, line.rfind('"') - at - 5);
    }
  }
  *status = DB_table_create(conn, u"T", int16_t(defs.size()), defs.data(), keyword, kind);
  return text;
}

SE_COLUMN_DEFW S_named(const char16_t *name, int32_t type, int32_t size = 0) {
  SE_COLUMN_DEFW d = def(type, size, 0);
  SES_wstrcpy(d.name, name);
  return d;
}

// Each keyword branch of the table builder, against a DBTUNE table with
// the built-in DEFAULTS and keywords of the cases' own: the storage text of
// the storage kind, the XML storage clause of the last XML column, the
// native geometry type GEOMETRY_STORAGE names with the SDO VARRAY and
// annotation LOB clauses, the binary type of ATTRIBUTE_BINARY, the string
// types UNICODE_STRING "FALSE" asks for, and the refusals.
TEST_F(TableCreate, KeywordsChooseTypesAndClauses) {
  SE_DBTUNE_ERROR_INFO error{};
  ASSERT_EQ(DB_instance_dbtune_table_create(conn(), nullptr), 0);
  ASSERT_EQ(DB_dbtune_insert(conn(), nullptr, 0, 0, &error), 0);
  S_keyword(conn(), u"K_STORE",
            {{u"B_STORAGE", u"PCTFREE 11"},
             {u"A_STORAGE", u"PCTFREE 12"},
             {u"D_STORAGE", u"PCTFREE 13"}});
  S_keyword(conn(), u"K_SDO",
            {{u"GEOMETRY_STORAGE", u"sdo_geometry"},
             {u"B_STORAGE", u"PCTFREE 14"},
             {u"SDO_ELEM_INFO_VARRAY_STORAGE", u"STORE AS LOB ELEMLOB"},
             {u"SDO_ORDINATES_VARRAY_STORAGE", u"STORE AS LOB ORDLOB"},
             {u"SE_ANNOCAD_LOB_STORAGE", u"STORE AS (CACHE)"}});
  S_keyword(conn(), u"K_ST",
            {{u"GEOMETRY_STORAGE", u"ST_GEOMETRY"},
             {u"SDO_ELEM_INFO_VARRAY_STORAGE", u"STORE AS LOB ELEMLOB"}});
  S_keyword(conn(), u"K_LOB", {{u"GEOMETRY_STORAGE", u"QELLOB"}});
  S_keyword(conn(), u"K_LONGRAW", {{u"ATTRIBUTE_BINARY", u"longraw"}});
  S_keyword(conn(), u"K_LONG_RAW", {{u"ATTRIBUTE_BINARY", u"LONG RAW"}});
  S_keyword(conn(), u"K_RAWISH", {{u"ATTRIBUTE_BINARY", u"RAW"}});
  S_keyword(conn(), u"K_ASCII", {{u"UNICODE_STRING", u"false"}});
  const SE_COLUMN_DEFW id = S_named(u"ID", DB_COLTYPE_INT32);
  struct Case {
    const char *name;
    std::vector<SE_COLUMN_DEFW> defs;
    const char16_t *keyword;
    int32_t kind, national;
    int status;
    const char *text;   // what is sent after "CREATE TABLE ...(": "" for nothing sent
    const char *types;  // the columns' types as the catalogue has them
  };
  const Case cases[] = {
      {"table storage", {id}, u"k_store", 0, 0, 0, "ID INTEGER NULL) PCTFREE 11", "NUMBER"},
      {"adds storage", {id}, u"K_STORE", 1, 0, 0, "ID INTEGER NULL) PCTFREE 12", "NUMBER"},
      {"deletes storage", {id}, u"K_STORE", 2, 0, 0, "ID INTEGER NULL) PCTFREE 13", "NUMBER"},
      {"no keyword, no storage", {id}, u"", 0, 0, 0, "ID INTEGER NULL) ", "NUMBER"},
      {"an unknown keyword", {id}, u"K_NONE", 0, 0, SE_INVALID_DBTUNE_KEYWORD, "", ""},
      {"the last XML column's storage",
       {S_named(u"doc", DB_COLTYPE_XML), S_named(u"doc2", DB_COLTYPE_XML)},
       u"",
       0,
       0,
       0,
       "DOC XMLTYPE NULL, DOC2 XMLTYPE NULL)  XMLTYPE COLUMN DOC2 STORE AS BINARY XML ",
       "XMLTYPE,XMLTYPE"},
      {"SDO geometry with VARRAY and annotation LOB storage",
       {id, S_named(u"SHAPE", 31), S_named(u"SE_ANNO_CAD_DATA", DB_COLTYPE_BLOB)},
       u"K_SDO",
       0,
       0,
       0,
       "ID INTEGER NULL, SHAPE MDSYS.SDO_GEOMETRY NULL, SE_ANNO_CAD_DATA BLOB NULL) PCTFREE 14 "
       "VARRAY SHAPE.SDO_ELEM_INFO STORE AS LOB ELEMLOB VARRAY SHAPE.SDO_ORDINATES STORE AS LOB "
       "ORDLOB LOB (SE_ANNO_CAD_DATA) STORE AS (CACHE)",
       "NUMBER,SDO_GEOMETRY,BLOB"},
      // The type family is not installed in this database: the server
      // refuses the type the text names.
      {"ST geometry takes no VARRAY clause",
       {S_named(u"SHAPE", 31)},
       u"K_ST",
       0,
       0,
       SE_DB_IO_ERROR,
       "SHAPE QEL.ST_GEOMETRY NULL) PCTFREE 0 INITRANS 4",
       ""},
      {"another geometry storage",
       {S_named(u"SHAPE", 31)},
       u"K_LOB",
       0,
       0,
       SE_INVALID_LAYER_STORAGE,
       "",
       ""},
      {"LONGRAW",
       {S_named(u"B", DB_COLTYPE_BLOB)},
       u"K_LONGRAW",
       0,
       0,
       0,
       "B LONG RAW NULL) PCTFREE 0 INITRANS 4",
       "LONG RAW"},
      {"LONG RAW",
       {S_named(u"B", DB_COLTYPE_BLOB)},
       u"K_LONG_RAW",
       0,
       0,
       0,
       "B LONG RAW NULL) PCTFREE 0 INITRANS 4",
       "LONG RAW"},
      {"another binary type",
       {S_named(u"B", DB_COLTYPE_BLOB)},
       u"K_RAWISH",
       0,
       0,
       0,
       "B BLOB NULL) PCTFREE 0 INITRANS 4",
       "BLOB"},
      {"ASCII strings up to 4000",
       {S_named(u"S1", DB_COLTYPE_STRING, 4000), S_named(u"S2", DB_COLTYPE_STRING, 4001)},
       u"K_ASCII",
       0,
       1,
       0,
       "S1 VARCHAR2(4000) NULL, S2 CLOB NULL) PCTFREE 0 INITRANS 4",
       "VARCHAR2,CLOB"},
      {"national strings up to 2000",
       {S_named(u"S1", DB_COLTYPE_STRING, 2000), S_named(u"S2", DB_COLTYPE_STRING, 2001)},
       u"K_STORE",
       0,
       1,
       0,
       "S1 NVARCHAR2(2000) NULL, S2 NCLOB NULL) PCTFREE 11",
       "NVARCHAR2,NCLOB"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    conn()->host_block.string_type_only = c.national;
    int status = 1;
    std::string text = S_sent(conn(), c.defs, c.keyword, c.kind, &status);
    EXPECT_EQ(status, c.status) << utf8(conn()->xerr.message);
    size_t open = text.find('(');
    EXPECT_EQ(open == std::string::npos ? text : text.substr(open + 1), c.text);
    EXPECT_EQ(query_list(conn(),
                         u"SELECT data_type FROM user_tab_columns WHERE table_name = 'T' ORDER BY "
                         u"column_id"),
              c.types);
    if (c.status == 0) DB_table_drop(conn(), u"T");
  }
  conn()->host_block.string_type_only = 0;
}

TEST_F(TableCreate, CopiesKeepTheDescribedOracleTypes) {
  exec(conn(), u"CREATE TABLE src (fixed CHAR(4), raw_data LONG RAW)");
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  DB_COLUMN_PARAMS *params = nullptr;
  ASSERT_EQ(db_table_describe_dbmstypes(conn(), u"SRC", nullptr, &count, &defs, &params), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(db_table_create_using_dbmstypes(conn(), u"COPY_T", count, defs, u"", 1, params), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(db_table_create_using_dbmstypes(conn(), u"COPY_T", count, defs, u"", 1, params),
            SE_OBJECT_EXISTS);
  free(defs);
  free(params);
  EXPECT_EQ(query_list(conn(),
                       u"SELECT column_name || ':' || data_type FROM user_tab_columns "
                       u"WHERE table_name = 'COPY_T' ORDER BY column_id"),
            "FIXED:CHAR,RAW_DATA:LONG RAW");
}

// A copied column of a spatial type keeps it only when the type is the
// real one (owner and name): a user's own type of such a name is refused.
TEST_F(TableCreate, CopiesKnowSpatialTypesByOwnerAndName) {
  struct Case {
    const char *name;
    std::u16string schema;
    const char16_t *type;
    int status;
    const char *shape;
  } const cases[] = {
      {"MDSYS.SDO_GEOMETRY", u"MDSYS", u"SDO_GEOMETRY", 0, "SDO_GEOMETRY"},
      {"a user's SDO_GEOMETRY", owner(), u"SDO_GEOMETRY", SE_INVALID_COLUMN_TYPE, ""},
      {"a user's ST_GEOMETRY", owner(), u"ST_GEOMETRY", SE_INVALID_COLUMN_TYPE, ""},
      {"MDSYS.SDO_TOPO_GEOMETRY", u"MDSYS", u"SDO_TOPO_GEOMETRY", SE_INVALID_COLUMN_TYPE, ""},
      {"SDO_TOPO_GEOMETRY without owner", u"", u"SDO_TOPO_GEOMETRY", 0, "SDO_GEOMETRY"},
      {"a user's SDO_TOPO_GEOMETRY", owner(), u"SDO_TOPO_GEOMETRY", SE_INVALID_COLUMN_TYPE, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SE_COLUMN_DEFW d{};
    SES_wstrcpy(d.name, u"SHAPE");
    d.qel_type = DB_COLTYPE_SHAPE;
    d.nullable = 1;
    DB_COLUMN_PARAMS p{};
    p.data_type = 108;
    SES_wstrcpy(p.name, u"SHAPE");
    SES_wstrcpy(p.type_name, c.type);
    SES_wstrcpy(p.schema_name, c.schema.c_str());
    EXPECT_EQ(db_table_create_using_dbmstypes(conn(), u"COPY_S", 1, &d, u"", 1, &p), c.status)
        << utf8(conn()->xerr.message);
    EXPECT_EQ(query_list(conn(),
                         u"SELECT data_type FROM user_tab_columns WHERE table_name = "
                         u"'COPY_S'"),
              c.shape);
    if (c.status == 0) DB_table_drop(conn(), u"COPY_S");
  }
}

SE_COLUMN_DEFW named(const char16_t *name, int32_t type) {
  SE_COLUMN_DEFW d = def(type, 0, 0);
  SES_wstrcpy(d.name, name);
  return d;
}

// The storage clauses name each column as the column list writes it: a
// name the list must quote, or one the host gives in quotes, is the same
// column in the clause (else the table is refused).
TEST_F(TableCreate, StorageClausesNameTheColumnsOfTheList) {
  ASSERT_EQ(DB_instance_dbtune_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  for (const char16_t *row : {u"('SDO', 'GEOMETRY_STORAGE', 'SDO_GEOMETRY')",
                              u"('SDO', 'SDO_ELEM_INFO_VARRAY_STORAGE', 'STORE AS LOB (CACHE)')",
                              u"('SDO', 'SDO_ORDINATES_VARRAY_STORAGE', 'STORE AS LOB (NOCACHE)')",
                              u"('SDO', 'SE_ANNOCAD_LOB_STORAGE', 'STORE AS (CACHE)')"})
    exec(conn(),
         std::u16string(u"INSERT INTO dbtune (keyword, parameter_name, config_string) VALUES ") +
             row);
  auto columns = [&](const char16_t *table) {
    return query_list(conn(), std::u16string(u"SELECT column_name FROM user_tab_columns WHERE "
                                             u"table_name = '") +
                                  table + u"' ORDER BY column_id");
  };
  // DB_table_create: an XML column given in quotes, an SDO column whose
  // name needs them with its VARRAY clauses and the annotation LOB.
  const SE_COLUMN_DEFW xml[] = {named(u"id", 2), named(u"\"Doc\"", DB_COLTYPE_XML)};
  EXPECT_EQ(DB_table_create(conn(), u"X1", 2, xml, u"", 0), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(columns(u"X1"), "ID,Doc");
  const SE_COLUMN_DEFW sdo[] = {named(u"id", 2), named(u"shape 1", 31),
                                named(u"se_anno_cad_data", DB_COLTYPE_BLOB)};
  EXPECT_EQ(DB_table_create(conn(), u"S1", 3, sdo, u"SDO", 0), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(columns(u"S1"), "ID,SHAPE 1,SE_ANNO_CAD_DATA");
  // The copy builder, over described columns: the SDO column as above, and
  // an XML column stored in lower case; both keep their stored names.
  struct Case {
    const char *name;
    const char16_t *columns_sql, *source, *copy;
    const char *columns;
  } const cases[] = {
      {"SDO clauses", u"(id INTEGER, \"shape 1\" MDSYS.SDO_GEOMETRY, se_anno_cad_data BLOB)",
       u"SRC_S", u"S2", "ID,shape 1,SE_ANNO_CAD_DATA"},
      {"XML clause", u"(id INTEGER, \"doc\" XMLTYPE)", u"SRC_X", u"X2", "ID,doc"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    exec(conn(), std::u16string(u"CREATE TABLE ") + c.source + u" " + c.columns_sql);
    const char16_t *source = c.source;
    int16_t count = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    DB_COLUMN_PARAMS *params = nullptr;
    ASSERT_EQ(db_table_describe_dbmstypes(conn(), source, nullptr, &count, &defs, &params), 0);
    EXPECT_EQ(db_table_create_using_dbmstypes(conn(), c.copy, count, defs, u"SDO", 1, params), 0)
        << utf8(conn()->xerr.message);
    free(defs);
    free(params);
    EXPECT_EQ(columns(c.copy), c.columns);
  }
}

// The host registers T as archiving in place.
int S_archiving(void *, const SE_WCHAR *table, SE_Registration *reg) {
  *reg = SE_Registration{};
  reg->object_flags = DB_REG_ARCHIVING;
  return utf8(table).find(".T") != std::string::npos ? 0 : -220;
}

TEST_F(TableCreate, IndexesOnAColumnList) {
  exec(conn(), u"CREATE TABLE t (a INTEGER, b INTEGER, roz_to_date DATE)");
  struct Case {
    const char *name;
    const char16_t *columns, *index;
    int32_t unique;
    int status;
  } const cases[] = {
      {"unique pair", u"a, b", u"T_AB", 1, 0},
      {"name taken", u"b", u"T_AB", 0, SE_INDEX_EXISTS},
      {"plain", u"b", u"T_B", 0, 0},
      {"no such column", u"c", u"T_C", 0, SE_ATTR_NOEXIST},
      {"text that is no name stays one name", u"a) TABLESPACE x --", u"T_X", 0, SE_ATTR_NOEXIST},
      {"an empty name", u"a,,b", u"T_Y", 0, SE_INVALID_PARAM_VALUE},
  };
  for (const Case &c : cases)
    EXPECT_EQ(DB_table_create_index(conn(), u"T", c.columns, c.unique, nullptr, c.index, u"", 0),
              c.status)
        << c.name;
  EXPECT_EQ(query_list(conn(),
                       u"SELECT index_name || ':' || uniqueness FROM user_indexes WHERE "
                       u"table_name = 'T' ORDER BY 1"),
            "T_AB:UNIQUE,T_B:NONUNIQUE");
  // a unique index of a table archiving in place takes the end date too
  conn()->host_block.host_registration_cb = S_archiving;
  EXPECT_EQ(DB_table_create_index(conn(), u"T", u"a", 1, nullptr, u"T_A", u"", 0), 0);
  // (a plain one does not; its columns are not those of T_AB, ORA-01408)
  EXPECT_EQ(DB_table_create_index(conn(), u"T", u"b, a", 0, nullptr, u"T_BA", u"", 0), 0);
  conn()->host_block.host_registration_cb = nullptr;
  EXPECT_EQ(query_list(conn(),
                       u"SELECT column_name FROM user_ind_columns WHERE index_name = "
                       u"'T_A' ORDER BY column_position"),
            "A,ROZ_TO_DATE");
  EXPECT_EQ(query_list(conn(),
                       u"SELECT column_name FROM user_ind_columns WHERE index_name = "
                       u"'T_BA' ORDER BY column_position"),
            "B,A");
}

}  // namespace
}  // namespace repotest
