// Table metadata records on the real server: a description read from the
// catalogue and a table created from it has the same columns, defaults,
// keys and unique columns (with the copy's checks and indexes taken over,
// it matches the source's dictionary), the type texts of column records,
// and the refusals of descriptions that cannot be created.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_layers.h"
#include "db_registry.h"
#include "kvr_coordref.h"
#include "qel_status.h"
#include "qel_string.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

using TableMetadata = RepositoryTest;

// The dictionary facts of a table that a copy must share, one line per
// column in column order.
std::string columns_of(DB_ConnectionRecord *conn, const char16_t *table) {
  // The name goes into the dictionary query as it stands, so callers pass it as the catalogue
  // stores it, in upper case. A lower-case name would match no row, and two such empty answers
  // would compare as equal.
  return query_list(conn, std::u16string(u"SELECT column_name || ' ' || data_type || ' ' || "
                                         u"nullable || ' ' || nvl(to_char(data_default), '-') "
                                         u"FROM user_tab_columns WHERE table_name = '") +
                              table + u"' ORDER BY column_id");
}

// Finds a column by name whatever its case. The result points into the record's own array, so it
// must not be used after DB_table_free_dbms_metadata, and it is null when the record has no such
// column.
SE_DBMS_Column *column(SE_DBMS_Table &t, const char16_t *name) {
  for (int32_t i = 0; i < t.column_count; i++)
    if (SES_wstrcasecmp(t.columns[i].name, name) == 0) return &t.columns[i];
  return nullptr;
}

// The source's record is read, renamed in place and used to create DST. Checks and indexes are
// then copied by separate calls, and only after that are the two tables compared and DST's rules
// tried with inserts.
TEST_F(TableMetadata, ACopyFromTheRecordHasTheSameDictionary) {
  // Each column brings one fact the record must carry: a key, a default with NOT NULL, a numeric
  // default under a check, a unique column, a national character type and a virtual column.
  exec(conn(),
       u"CREATE TABLE src (id INTEGER NOT NULL, code VARCHAR2(20) DEFAULT 'none' NOT NULL, "
       u"amount NUMBER(10,2) DEFAULT 5, ref INTEGER UNIQUE, note NVARCHAR2(40), "
       u"twice NUMBER GENERATED ALWAYS AS (amount * 2) VIRTUAL, "
       u"CONSTRAINT src_pk PRIMARY KEY (id), CONSTRAINT src_amount CHECK (amount >= 0))");
  exec(conn(), u"CREATE INDEX src_code_ix ON src (code, amount)");
  SE_DBMS_Table t{};
  // The name is given in lower case and without an owner, and still has to find SRC in the
  // connection's own schema.
  ASSERT_EQ(DB_table_get_dbms_metadata(conn(), nullptr, u"src", DB_TABLE_MD_ALL, &t), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(t.column_count, 6);
  EXPECT_EQ(t.privileges, DB_PRIV_ALL);  // the owner's table: no catalogue query
  EXPECT_EQ(t.pk_count, 1);
  EXPECT_EQ(utf8(t.pk_name), "SRC_PK");
  // An ASSERT, because the next line reads pk_columns[0], which a record without a key would not
  // have.
  ASSERT_EQ(t.pk_count, 1);
  EXPECT_EQ(utf8(t.pk_columns[0]), "ID");
  ASSERT_NE(column(t, u"REF"), nullptr);
  EXPECT_EQ(column(t, u"REF")->is_unique, 1);
  EXPECT_EQ(column(t, u"CODE")->nullable, 0);
  // The default is kept as SQL text with its quotes, so it can stand in a CREATE TABLE as it is.
  EXPECT_EQ(utf8(column(t, u"CODE")->default_text), "'none'");
  EXPECT_EQ(column(t, u"ID")->auto_increment, 0);
  EXPECT_EQ(column(t, u"TWICE")->is_virtual, 1);
  // A virtual column counts as read-only even for the owner, who holds all privileges, because its
  // value is computed from amount.
  EXPECT_EQ(column(t, u"TWICE")->read_only, 1);

  // Only the table and key names change. The column descriptions read from SRC are what DST is
  // created from.
  SES_wstrcpy(t.table_name, u"DST");
  SES_wstrcpy(t.pk_name, u"DST_PK");  // constraint names are the schema's
  ASSERT_EQ(DB_dbms_table_create_with_metadata(conn(), nullptr, &t, nullptr), 0)
      << utf8(conn()->xerr.message);
  DB_table_free_dbms_metadata(&t);
  SE_Registration reg{};
  // Four bytes take the terminating zero along with the three letters.
  std::memcpy(reg.marker, "ReG", 4);
  SES_wstrcpy(reg.owner, owner().c_str());
  SES_wstrcpy(reg.table_name, u"SRC");
  // The table created from the record has no check constraints yet. Without this step the insert
  // of amount -1 below would be accepted.
  ASSERT_EQ(db_table_duplicate_check_constraints(conn(), u"SRC", u"DST"), 0);
  ASSERT_EQ(db_table_duplicate_indexes(conn(), &reg, u"SRC", u"DST", nullptr, 0, 1, nullptr, 0, u"",
                                       1, 8),
            0);

  EXPECT_EQ(columns_of(conn(), u"DST"), columns_of(conn(), u"SRC"));
  EXPECT_EQ(query(conn(),
                  u"SELECT constraint_name FROM user_constraints WHERE table_name = 'DST' "
                  u"AND constraint_type = 'P'"),
            "DST_PK");
  // the unique column, the key, and the copied check behave as the source's
  exec(conn(), u"INSERT INTO dst (id, ref) VALUES (1, 10)");
  // The insert named only id and ref, so the rest comes from the copied definitions: code is
  // 'none', amount is 5, and twice is computed as 5 * 2 = 10.
  EXPECT_EQ(query(conn(), u"SELECT code || ':' || trunc(amount) || ':' || trunc(twice) FROM dst"),
            "none:5:10");
  // Each insert breaks one rule and keeps the others: ref 10 is already taken while id 2 is new,
  // id 1 is taken while ref 11 is new, and amount -1 fails the check with a new id 3 and no ref.
  for (const char16_t *bad :
       {u"INSERT INTO dst (id, ref) VALUES (2, 10)", u"INSERT INTO dst (id, ref) VALUES (1, 11)",
        u"INSERT INTO dst (id, amount) VALUES (3, -1)"}) {
    SCOPED_TRACE(utf8(bad));
    DB_SDA_DEF sda;
    db_sda_init(conn(), &sda);
    // The statements are valid SQL, so preparing must succeed. A constraint is tested when the row
    // is written, which is why the refusal is expected from the execute.
    ASSERT_EQ(db_sda_prepare_stmt(&sda, bad), 0);
    EXPECT_NE(db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN), 0);
    db_sda_free(&sda);
  }
  // The source's key index is not copied: DST_PK indexes its column
  // already (ORA-01408, logged and passed over).
  EXPECT_EQ(query_list(conn(),
                       u"SELECT i.index_name || '(' || c.column_name || ')' FROM "
                       u"user_indexes i, user_ind_columns c WHERE i.index_name = "
                       u"c.index_name AND i.table_name = 'DST' AND (i.index_name = "
                       u"'DST_PK' OR i.index_name LIKE 'SRC%') ORDER BY 1"),
            "DST_PK(ID),SRC_CODE_IX_A(AMOUNT),SRC_CODE_IX_A(CODE)");
}

TEST_F(TableMetadata, PartFlagsChooseWhatIsRead) {
  exec(conn(), u"CREATE TABLE t1 (id INTEGER PRIMARY KEY, v INTEGER DEFAULT 3 UNIQUE)");
  SE_DBMS_Table t{};
  // Just the key is asked for, although V also has a default and a unique constraint. The empty
  // fields below therefore show parts that were not read, not facts the table lacks.
  ASSERT_EQ(DB_table_get_dbms_metadata(conn(), nullptr, u"T1", DB_TABLE_MD_PRIMARY_KEY, &t), 0);
  EXPECT_EQ(t.pk_count, 1);
  EXPECT_EQ(t.privileges, 0);
  EXPECT_EQ(column(t, u"V")->default_text, nullptr);
  EXPECT_EQ(column(t, u"V")->is_unique, 0);
  for (int32_t i = 0; i < t.column_count; i++) EXPECT_EQ(t.columns[i].read_only, 0);
  DB_table_free_dbms_metadata(&t);
  EXPECT_EQ(DB_table_get_dbms_metadata(conn(), nullptr, u"NO_SUCH", DB_TABLE_MD_ALL, &t),
            SE_TABLE_NOEXIST);
}

// Each catalogue reader keeps its statement prepared in its own slot of
// the connection: a second read only uses it again. Past the ceiling a
// statement used once is released after its use.
TEST_F(TableMetadata, CatalogueReadersKeepTheirStatementsPrepared) {
  // The table has a primary key, a default and a unique column, so the readers find something to
  // report and their results can be checked on each read.
  exec(conn(), u"CREATE TABLE t_held (id INTEGER PRIMARY KEY, v INTEGER DEFAULT 3 UNIQUE)");
  // The slots are held by address, so the checks after each read see the connection's present
  // state and not a copy taken here.
  struct Case {
    const char *reader;
    DB_ConnectionCursor *slot;
  } const cases[] = {
      {"primary key", &conn()->primary_key_slot},
      {"default values", &conn()->default_values_slot},
      {"unique indexes", &conn()->unique_index_slot},
      {"auto-increment", &conn()->auto_incr_slot},
  };
  // An ASSERT that fails in here leaves the lambda, not the test, and the lambda has to return
  // void for it to compile.
  auto read = [&] {
    SE_DBMS_Table t{};
    ASSERT_EQ(DB_table_get_dbms_metadata(conn(), nullptr, u"T_HELD", DB_TABLE_MD_ALL, &t), 0)
        << utf8(conn()->xerr.message);
    EXPECT_EQ(t.pk_count, 1);
    EXPECT_STREQ(utf8(column(t, u"V")->default_text).c_str(), "3");
    EXPECT_EQ(column(t, u"V")->is_unique, 1);
    DB_table_free_dbms_metadata(&t);
  };
  // With a ceiling of 0 any held statement is over the limit, so this read has to release what it
  // prepared. The old ceiling is put back before the reads that are expected to keep theirs.
  int32_t ceiling = conn()->max_held_cursors;
  conn()->max_held_cursors = 0;
  read();
  conn()->max_held_cursors = ceiling;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reader);
    EXPECT_EQ(c.slot->prepared, 0) << "used once over the ceiling";
  }
  // This read prepares the statements again and raises the held count. The count is taken after
  // it, so that any growth in the next read would mean another prepare.
  read();
  int32_t held = conn()->held_cursors;
  read();
  EXPECT_EQ(conn()->held_cursors, held) << "the second read prepares nothing";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reader);
    EXPECT_EQ(c.slot->prepared, 1);
    // The two reads since the ceiling was restored are counted. The earlier one, whose statement
    // was released, is not.
    EXPECT_EQ(c.slot->hits, 2);
  }
}

TEST_F(TableMetadata, TypeTextsOfColumnRecords) {
  // A size of 0 asks for the type's default, as STRING 0 gives VARCHAR2(255). One past the limit
  // turns a string into a LOB: 4001 gives CLOB, and 2001 national characters give NCLOB. FLOAT64
  // of size 38 keeps 4 digits as NUMBER(38,4), but with 10 digits becomes a plain NUMBER.
  struct Case {
    int32_t type, size, digits, kind;
    const char *text;
    int status;
  } const cases[] = {
      {DB_COLTYPE_INT16, 0, 0, 0, " NUMBER(4,0)", 0},
      {DB_COLTYPE_INT32, 0, 0, 0, " INTEGER", 0},
      {DB_COLTYPE_INT32, 38, 0, 0, " NUMBER(38,0)", 0},
      {DB_COLTYPE_INT64, 19, 0, 0, " NUMBER(19,0)", 0},
      {DB_COLTYPE_FLOAT32, 0, 0, 0, " NUMBER(6,2)", 0},
      {DB_COLTYPE_FLOAT64, 38, 10, 0, " NUMBER", 0},
      {DB_COLTYPE_FLOAT64, 38, 0, 0, " NUMBER(38)", 0},
      {DB_COLTYPE_FLOAT64, 38, 4, 0, " NUMBER(38,4)", 0},
      {DB_COLTYPE_FLOAT64, 12, 0, 0, " NUMBER(12)", 0},
      {DB_COLTYPE_STRING, 0, 0, 0, " VARCHAR2(255)", 0},
      {DB_COLTYPE_STRING, 4001, 0, 0, " CLOB", 0},
      {DB_COLTYPE_NSTRING, 2001, 0, 0, " NCLOB", 0},
      {DB_COLTYPE_UUID, 0, 0, 0, " CHAR(38)", 0},
      {DB_COLTYPE_SHAPE, 0, 0, 4, " MDSYS.SDO_GEOMETRY", 0},
      {DB_COLTYPE_SHAPE, 0, 0, 1, "", SE_INVALID_COLUMN_TYPE},
      {DB_COLTYPE_XML, 0, 0, 0, "", SE_INVALID_COLUMN_TYPE},
      {DB_COLTYPE_STRING, -1, 0, 0, "", SE_INVALID_COLUMN_SIZE},
      {DB_COLTYPE_INT16, 6, 0, 0, "", SE_INVALID_COLUMN_SIZE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.type));
    SE_DBMS_Column col{};
    SES_wstrcpy(col.name, u"G");
    col.qel_type = c.type;
    col.size = c.size;
    col.decimal_digits = c.digits;
    col.spatial_kind = c.kind;
    SE_WCHAR text[64], spatial[32] = {0};
    int32_t sdo = 0;
    EXPECT_EQ(S_column_md_to_def_string(conn(), &col, "test", text, 64, spatial, nullptr, &sdo),
              c.status);
    // The buffer is not initialised, so its text is compared only when the call reports success.
    if (c.status == 0) {
      EXPECT_EQ(utf8(text), c.text);
    }
    if (c.kind == 4) {
      EXPECT_EQ(sdo, 1);
    }
  }
}

TEST_F(TableMetadata, DescriptionsThatCannotBeCreated) {
  exec(conn(), u"CREATE TABLE taken (id INTEGER)");
  // The record merely points at the caller's array, which must outlive its use. These records are
  // not handed to DB_table_free_dbms_metadata, since the columns live on the stack.
  auto make = [](SE_DBMS_Column *cols, int32_t n, const char16_t *name) {
    SE_DBMS_Table t{};
    SES_wstrcpy(t.table_name, name);
    t.columns = cols;
    t.column_count = n;
    return t;
  };
  SE_DBMS_Column a{}, b{};
  SES_wstrcpy(a.name, u"A");
  SES_wstrcpy(b.name, u"B");
  a.qel_type = b.qel_type = DB_COLTYPE_INT32;
  a.auto_increment = b.auto_increment = a.is_unique = b.is_unique = 1;
  a.nullable = 1;
  SE_DBMS_Table t = make(&a, 1, u"NEW1");
  EXPECT_EQ(DB_dbms_table_create_with_metadata(conn(), nullptr, &t, nullptr),
            SE_INVALID_COLUMN_TYPE);  // a nullable auto-increment column
  a.nullable = 0;
  // The array copies both columns after a was made NOT NULL, so each would be acceptable alone.
  // What is refused is a second auto-increment column in one table.
  SE_DBMS_Column two[] = {a, b};
  t = make(two, 2, u"NEW1");
  EXPECT_EQ(DB_dbms_table_create_with_metadata(conn(), nullptr, &t, nullptr), -552);
  // B is now an ordinary unique integer, which leaves the existing table name as the reason for
  // the refusal.
  b.auto_increment = 0;
  t = make(&b, 1, u"TAKEN");
  EXPECT_EQ(DB_dbms_table_create_with_metadata(conn(), nullptr, &t, nullptr), SE_OBJECT_EXISTS);
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM user_tables WHERE table_name = 'NEW1'"), "0");
}

// An SDO_GEOMETRY column gets the metadata row its coordinate reference
// can address: a projected reference without an Oracle srid its own
// bounds, z as DEFAULT_3D and measures from 0; a geodetic srid the whole
// earth; tolerances by whether there is a srid (shown in units of 1E-07).
TEST_F(TableMetadata, AnSdoColumnGetsTheMetadataOfItsReference) {
  const struct {
    const char16_t *table;
    const char *text;  // the reference's description
    int32_t flags;
    std::string srid, dims;
  } cases[] = {
      {u"SDO_PLAIN", "PROJCS[\"nowhere\"]", 0x10000 | 0x80000, "",
       "X:-400:2147083.647:5,Y:-300:2147183.647:5,DEFAULT_3D:-10:2147483637:5,M:0:2147483647:5"},
      {u"SDO_EARTH", "EPSG:4326", 0, "4326", "X:-180:180:10000,Y:-90:90:10000"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(utf8(c.table));
    KvrCoordRefRecord *cref = nullptr;
    ASSERT_EQ(KvrCoordRefCreate(&cref), 0);
    // A description the setter does not accept is put into the record by hand. The old text is
    // freed first and the new one comes from strdup, so it is heap memory like the text it
    // replaces.
    if (KvrCoordRefSetByDescription(cref, c.text) != 0) {
      free(cref->description);
      cref->description = strdup(c.text);
    }
    // The bounds follow from offset and units: x ends at -400 + 2147483647 / 1000 = 2147083.647,
    // and y at -300 + 2147483.647 = 2147183.647. With a z offset of -10 and units of 1, z ends at
    // 2147483637.
    ASSERT_EQ(KvrCoordRefSetXY(cref, -400, -300, 1000), 0);
    cref->falsez = -10;
    cref->zunits = 1;
    cref->falsem = 0;
    cref->munits = 1;
    SE_DBMS_Column cols[2] = {};
    SES_wstrcpy(cols[0].name, u"ID");
    cols[0].qel_type = DB_COLTYPE_INT32;
    cols[0].nullable = 1;
    SES_wstrcpy(cols[1].name, u"SHAPE");
    cols[1].qel_type = DB_COLTYPE_SHAPE;
    cols[1].spatial_kind = 4;
    cols[1].spatial_flags = c.flags;
    cols[1].nullable = 1;
    SE_DBMS_Table t{};
    SES_wstrcpy(t.table_name, c.table);
    t.columns = cols;
    t.column_count = 2;
    // An EXPECT, so that the reference is still freed below when the create fails.
    EXPECT_EQ(DB_dbms_table_create_with_metadata(conn(), nullptr, &t, cref), 0)
        << utf8(conn()->xerr.message);
    KvrCoordRefFree(cref);
    const std::u16string where = u" WHERE m.table_name = '" + std::u16string(c.table) + u"'";
    EXPECT_EQ(query(conn(), u"SELECT m.srid FROM user_sdo_geom_metadata m" + where), c.srid);
    // TABLE() turns the dimension array into one row per dimension. Scaling and rounding the
    // tolerance gives whole numbers to compare: 0.0000005 shows as 5 and 0.001 as 10000.
    EXPECT_EQ(query_list(conn(),
                         u"SELECT d.sdo_dimname || ':' || d.sdo_lb || ':' || d.sdo_ub || "
                         u"':' || ROUND(d.sdo_tolerance * 10000000) FROM user_sdo_geom_metadata m, "
                         u"TABLE(m.diminfo) d" +
                             where),
              c.dims);
  }
}

TEST_F(TableMetadata, ANonOwnerWritesOnlyTheGrantedColumns) {
  make_user(u"R_MD_READER");
  exec(conn(), u"CREATE TABLE shared_t (id INTEGER, v INTEGER, w INTEGER)");
  exec(conn(), u"GRANT SELECT ON shared_t TO R_MD_READER");
  exec(conn(), u"GRANT UPDATE (v) ON shared_t TO R_MD_READER");
  BareSchema reader(u"R_MD_READER");
  SE_DBMS_Table t{};
  // The name carries the owner because the reader's own schema has no SHARED_T.
  ASSERT_EQ(DB_table_get_dbms_metadata(reader.get(), nullptr, (owner() + u".SHARED_T").c_str(),
                                       DB_TABLE_MD_PRIVILEGES, &t),
            0)
      << utf8(reader.get()->xerr.message);
  // The UPDATE grant on one column does not show in the table's mask, which holds SELECT alone. It
  // shows in the columns instead: V is writable, while W and ID are read-only.
  EXPECT_EQ(t.privileges, DB_PRIV_SELECT);
  EXPECT_EQ(column(t, u"V")->read_only, 0);
  EXPECT_EQ(column(t, u"W")->read_only, 1);
  EXPECT_EQ(column(t, u"ID")->read_only, 1);
  DB_table_free_dbms_metadata(&t);
  db_get_access_info_clear(reader.get());  // an instance close would free it
}

}  // namespace
}  // namespace repotest
