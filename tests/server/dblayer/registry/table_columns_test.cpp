// Single columns of plain tables against the real server: the Oracle type
// an added column gets from its host definition, sizes and types that have
// no type text, renaming and dropping with what hangs on an object column,
// a view and another user refused.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "db_instance.h"
#include "db_registry.h"
#include "qel_status.h"
#include "registry_internal.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

using TableColumns = RepositoryTest;

// A host definition with no row-id role, nullable unless told otherwise. The name is copied
// without its terminator, which the zeroed record supplies, so it must be shorter than the name
// array.
SE_COLUMN_DEFW S_def(const char16_t *name, int32_t type, int32_t size, int16_t digits,
                     int32_t nullable = 1) {
  SE_COLUMN_DEFW d{};
  std::u16string n(name);
  std::copy(n.begin(), n.end(), d.name);
  d.qel_type = type;
  d.size = size;
  d.decimal_digits = digits;
  d.nullable = nullable;
  d.row_id_type = DB_ROWID_NONE;
  return d;
}

// The column as the catalogue describes it: type(precision,scale|length) N|Y.
std::string S_described(DB_ConnectionRecord *conn, const char16_t *column) {
  // NVL puts '-' where precision or scale is null, so an absent value differs from a zero: an
  // int32 of size 10 reads NUMBER(10:0:0)Y and a 40-character national string NVARCHAR2(-:-:40)Y.
  // The table is fixed as COLS and the column must be given in upper case. A column that does not
  // exist yields no row.
  return query(conn,
               u"SELECT data_type || '(' || NVL(TO_CHAR(data_precision), '-') || ':' || "
               u"NVL(TO_CHAR(data_scale), '-') || ':' || char_length || ')' || nullable "
               u"FROM user_tab_columns WHERE table_name = 'COLS' AND column_name = '" +
                   std::u16string(column) + u"'");
}

// Size 0 leaves the choice to the library, as in the int16 case, which becomes NUMBER(4). A size
// the type cannot take is refused rather than cut down: int32 accepts 10 but not 20. The UUID case
// asks for not null and still comes out nullable.
TEST_F(TableColumns, AddedColumnTypes) {
  exec(conn(), u"CREATE TABLE cols (id INTEGER)");
  struct Case {
    const char *what;
    SE_COLUMN_DEFW def;
    int status;
    const char *described;
  } cases[] = {
      {"int32 of size 10", S_def(u"c_int", DB_COLTYPE_INT32, 10, 0), 0, "NUMBER(10:0:0)Y"},
      {"int32 of size 20", S_def(u"c_int20", DB_COLTYPE_INT32, 20, 0), SE_INVALID_COLUMN_SIZE, ""},
      {"int16 default", S_def(u"c_small", DB_COLTYPE_INT16, 0, 0, 0), 0, "NUMBER(4:0:0)N"},
      {"float64 of size 12", S_def(u"c_dbl", DB_COLTYPE_FLOAT64, 12, 0), 0, "NUMBER(12:0:0)Y"},
      {"float64 of size 8", S_def(u"c_dbl8", DB_COLTYPE_FLOAT64, 8, 0), SE_INVALID_COLUMN_SIZE, ""},
      {"float32 of size 7", S_def(u"c_flt", DB_COLTYPE_FLOAT32, 7, 2), SE_INVALID_COLUMN_SIZE, ""},
      {"string, property off", S_def(u"c_str", DB_COLTYPE_STRING, 3000, 0), 0,
       "VARCHAR2(-:-:3000)Y"},
      {"national string", S_def(u"c_nstr", DB_COLTYPE_NSTRING, 40, 0), 0, "NVARCHAR2(-:-:40)Y"},
      {"UUID asked not null", S_def(u"c_uuid", DB_COLTYPE_UUID, 0, 0, 0), 0, "CHAR(-:-:38)Y"},
      {"date", S_def(u"c_date", DB_COLTYPE_DATE, 0, 0), 0, "DATE(-:-:0)Y"},
      {"shape", S_def(u"c_shape", DB_COLTYPE_SHAPE, 0, 0), SE_INVALID_COLUMN_TYPE, ""},
      {"column exists", S_def(u"id", DB_COLTYPE_INT32, 0, 0), SE_COLUMN_EXISTS, ""},
      {"name with a quote", S_def(u"a\" b", DB_COLTYPE_INT32, 0, 0), SE_INVALID_PARAM_VALUE, ""},
  };
  // The cases run in order on one table, so each accepted column stays for the later ones and the
  // accepted names have to differ.
  for (const Case &c : cases) {
    EXPECT_EQ(DB_table_add_column(conn(), u"cols", &c.def, nullptr), c.status)
        << c.what << " " << utf8(conn()->xerr.message);
    // A refused case adds no column to describe, so its empty text is never compared.
    if (c.status != 0) continue;
    // The definitions use lower-case names, but the catalogue lists the columns in upper case:
    // c_int is looked up as C_INT.
    std::u16string upper(c.def.name);
    for (char16_t &ch : upper) ch = static_cast<char16_t>(toupper(ch));
    EXPECT_EQ(S_described(conn(), upper.c_str()), c.described) << c.what;
  }
  // The definition is a valid one, so the missing table is the only ground for refusal.
  SE_COLUMN_DEFW d = S_def(u"x", DB_COLTYPE_INT32, 0, 0);
  EXPECT_EQ(DB_table_add_column(conn(), u"gone", &d, nullptr), SE_TABLE_NOEXIST);
}

TEST_F(TableColumns, RenameAndDrop) {
  exec(conn(), u"CREATE TABLE cols (id INTEGER, name VARCHAR2(10), kind INTEGER)");
  exec(conn(), u"CREATE VIEW cols_v AS SELECT id FROM cols");
  // This rename takes effect, so from here on the column is label, and the drops below use that
  // name.
  EXPECT_EQ(DB_table_rename_column(conn(), u"cols", u"name", u"label"), 0)
      << utf8(conn()->xerr.message);
  // The column kind already exists in the table, so the new name collides.
  EXPECT_EQ(DB_table_rename_column(conn(), u"cols", u"label", u"kind"), SE_OBJECT_EXISTS);
  EXPECT_EQ(DB_table_rename_column(conn(), u"gone", u"a", u"b"), SE_TABLE_NOEXIST);
  EXPECT_EQ(DB_table_rename_column(conn(), u"cols", u"label", u"x\" y"), SE_INVALID_PARAM_VALUE);

  // The order matters: the second case expects the column that the first one dropped to be
  // missing. The text "kind) cascade --" is looked up as one whole column name and not found,
  // while a name holding a double quote is refused as a parameter before it counts as missing.
  struct Case {
    const char *what;
    const char16_t *table, *column;
    int status;
  } drops[] = {
      {"plain column", u"cols", u"label", 0},
      {"dropped already", u"cols", u"label", SE_ATTR_NOEXIST},
      {"a view", u"cols_v", u"id", SE_VIEW_LAYER_STORAGE},
      {"no such table", u"gone", u"id", SE_TABLE_NOEXIST},
      {"column text stays one name", u"cols", u"kind) cascade --", SE_ATTR_NOEXIST},
      {"column with a quote", u"cols", u"kind\") --", SE_INVALID_PARAM_VALUE},
  };
  for (const Case &c : drops)
    EXPECT_EQ(DB_table_drop_column(conn(), c.table, c.column), c.status)
        << c.what << " " << utf8(conn()->xerr.message);
  // Only LABEL is gone. KIND being listed shows that neither of the two odd column texts reached
  // it, and ID that the drop through the view changed nothing.
  EXPECT_EQ(query_list(conn(),
                       u"SELECT column_name FROM user_tab_columns WHERE table_name = "
                       u"'COLS' ORDER BY column_id"),
            "ID,KIND");
}

// A column dropped under views, as Oracle does it: the views that read it
// stay listed (INVALID) and read it again once it is added back; the views
// that do not read it are untouched.
TEST_F(TableColumns, ViewsOverADroppedColumnOutliveIt) {
  exec(conn(), u"CREATE TABLE cols (id INTEGER, name VARCHAR2(10))");
  exec(conn(), u"INSERT INTO cols VALUES (1, 'one')");
  exec(conn(), u"CREATE VIEW cols_named AS SELECT id, name FROM cols");
  exec(conn(), u"CREATE VIEW cols_ids AS SELECT id FROM cols");
  // Joining the views to their object status tells the two outcomes apart: a dropped view would
  // vanish from the list, while one that merely lost a column stays with INVALID.
  auto views = [&] {
    return query_list(conn(),
                      u"SELECT v.view_name || ':' || o.status FROM user_views v, user_objects o "
                      u"WHERE o.object_name = v.view_name ORDER BY v.view_name");
  };
  ASSERT_EQ(views(), "COLS_IDS:VALID,COLS_NAMED:VALID");
  EXPECT_EQ(DB_table_drop_column(conn(), u"cols", u"name"), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(views(), "COLS_IDS:VALID,COLS_NAMED:INVALID");
  // Described, the view that does not compile is an invalid object (ORA-24372).
  auto described = [&] {
    // Gives the column count when the describe succeeds and the status code otherwise, both as
    // text, so that one comparison serves either outcome.
    int32_t count = 0;
    SE_DBMS_Column *columns = nullptr;
    int rc = db_table_describe_column_metadata(conn(), u"COLS_NAMED", &count, &columns, nullptr,
                                               nullptr, nullptr, nullptr);
    // Freed on both paths: columns starts as null, and free does nothing with a null pointer.
    free(columns);
    return rc == SE_SUCCESS ? std::to_string(count) : std::to_string(rc);
  };
  EXPECT_EQ(described(), std::to_string(SE_TABLE_NOEXIST));
  EXPECT_EQ(conn()->xerr.dbms_error, 24372);
  // The column has to come back under the name the view's text reads, or the view would still not
  // compile.
  SE_COLUMN_DEFW name = S_def(u"NAME", DB_COLTYPE_STRING, 10, 0);
  ASSERT_EQ(DB_table_add_column(conn(), u"cols", &name, nullptr), 0) << utf8(conn()->xerr.message);
  // The describe has to run before the status is listed again, because adding the column does not
  // itself recompile the view; Oracle does that when the view is next used.
  EXPECT_EQ(described(), "2") << "compiled by its describe";
  EXPECT_EQ(views(), "COLS_IDS:VALID,COLS_NAMED:VALID");
  // The column returns empty: the one row is still there, but its old value 'one' went with the
  // drop.
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM cols_named WHERE name IS NULL"), "1");
}

// The spatial metadata row of an SDO_GEOMETRY column goes before the column.
TEST_F(TableColumns, DropObjectColumnTakesItsMetadata) {
  exec(conn(), u"CREATE TABLE geo (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
  // Oracle keeps this metadata in rows of its own, keyed by table and column name, and does not
  // remove them when the column is dropped, so the library has to.
  exec(conn(),
       u"INSERT INTO USER_SDO_GEOM_METADATA (table_name, column_name, diminfo) VALUES ('GEO', "
       u"'SHAPE', MDSYS.SDO_DIM_ARRAY(MDSYS.SDO_DIM_ELEMENT('X', 0, 100, 0.001), "
       u"MDSYS.SDO_DIM_ELEMENT('Y', 0, 100, 0.001)))");
  EXPECT_EQ(DB_table_drop_column(conn(), u"geo", u"shape"), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM user_sdo_geom_metadata"), "0");
  // The one column left is ID.
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM user_tab_columns WHERE table_name = 'GEO'"), "1");
}

// A user who may read the table may not change its columns.
TEST_F(TableColumns, OtherUserRefused) {
  instancetest::create_user(u"R_COL_OTHER");
  exec(conn(), u"CREATE TABLE cols (id INTEGER, name VARCHAR2(10))");
  // With SELECT granted the other user can see the table, so the refusals below are about
  // permission and not about a table that cannot be found.
  exec(conn(), u"GRANT SELECT ON cols TO R_COL_OTHER");
  instancetest::Instance other(owner(), u"R_COL_OTHER", instancetest::password_of(u"R_COL_OTHER"));
  ASSERT_EQ(other.status(), 0) << utf8(other->xerr.message);
  // The name is qualified with its owner because the second session would otherwise look for cols
  // in its own schema.
  std::u16string table = owner() + u".cols";
  SE_COLUMN_DEFW d = S_def(u"extra", DB_COLTYPE_INT32, 0, 0);
  EXPECT_EQ(DB_table_add_column(other.get(), table.c_str(), &d, nullptr), SE_NO_PERMISSIONS);
  EXPECT_EQ(DB_table_drop_column(other.get(), table.c_str(), u"name"), SE_NO_PERMISSIONS);
  EXPECT_EQ(DB_table_drop(other.get(), table.c_str()), SE_NO_PERMISSIONS);
  // Counted over the owner's connection: both columns are still there, which also shows that the
  // table outlived the attempt to drop it.
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM user_tab_columns WHERE table_name = 'COLS'"), "2");
}

}  // namespace
}  // namespace repotest
