// Insert streams against the real server: the INSERT texts of registered
// tables (plain, LOB columns, a state's adds table, archiving) as one
// golden table, each but the archiving one executed with a row; a
// versioned insert that lands in the adds table with its state id and its
// features under ids of the host's feature-id range; and an array insert
// of many rows in batches with their features; the INSERT of an
// unregistered table with an ST_GEOMETRY column, and its rows of every
// kind written end to end with their z and m ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_geometry.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "kvr.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "qel_string.h"
#include "query_fixture.h"
#include "st_fixture.h"
#include "write_fixture.h"
#include "write_internal.h"

namespace writetest {
namespace {

using repotest::utf8;

struct Golden {
  const char *name;
  const char16_t *ddl;
  int32_t flags;
  int64_t state_id;
  std::vector<std::pair<std::u16string, int32_t>> columns;
  const char16_t *text;  // "<O>" stands for the schema owner
  bool execute;
};

std::u16string S_owner_in(std::u16string text, const std::u16string &owner) {
  size_t at = text.find(u"<O>");
  if (at != std::u16string::npos) text.replace(at, 3, owner);
  return text;
}

class Insert : public WriteTest {
 protected:
  DB_StreamRecord *stream(int32_t layer_id, int32_t rows = 10) {
    DB_StreamRecord *s = open_stream(layer_id, rows);
    s->layer = nullptr;
    return s;
  }
  // A stream of T<id> (ID, SHAPE) on a new feature-table layer, set up for
  // arrays of `rows` rows (array_flag 0: for one row at a time).
  DB_StreamRecord *layer_array_stream(int32_t id, int32_t rows, int32_t array_flag = 1,
                                      double grid = 100) {
    make_layer(id, DB_STORAGE_QELBINARY | 0x1e, grid);
    std::u16string table = u"T" + S16(id);
    SE_Registration reg = registration(id, owner(), table, 4);
    const SE_WCHAR *names[] = {u"ID", u"SHAPE"};
    defs_[0] = column(u"ID", DB_COLTYPE_INT32);
    defs_[1] = column(u"SHAPE", DB_COLTYPE_SHAPE);
    DB_StreamRecord *s = open_stream(id, rows);
    EXPECT_EQ(DB_stream_init_insert_table(s, table.c_str(), &reg, 0, 2, names, nullptr), 0)
        << utf8(s->extended_error.message);
    EXPECT_EQ(DB_stream_init_array_insert(s, 2, defs_, array_flag), 0)
        << utf8(s->extended_error.message);
    return s;
  }
  SE_COLUMN_DEFW defs_[2]{};
};

TEST_F(Insert, TextsOfRegisteredTablesAreGoldenAndRun) {
  make_layer(4, DB_STORAGE_QELBINARY | 0x1e, 100);
  repotest::exec(conn(), u"CREATE TABLE a4 (id INTEGER, shape INTEGER, qel_state_id INTEGER)");
  const Golden cases[] = {
      {"plain columns",
       u"CREATE TABLE g1 (id INTEGER, name NVARCHAR2(20))",
       0,
       0,
       {{u"ID", DB_COLTYPE_INT32}, {u"NAME", DB_COLTYPE_NSTRING}},
       u"INSERT INTO G1 (ID,NAME) VALUES ( :a1, :a2)",
       true},
      {"a BLOB between plain columns goes last, numbered from the count",
       u"CREATE TABLE g2 (p INTEGER, q BLOB, r INTEGER)",
       0,
       0,
       {{u"P", DB_COLTYPE_INT32}, {u"Q", DB_COLTYPE_BLOB}, {u"R", DB_COLTYPE_INT32}},
       u"INSERT INTO G2 (P,R,Q) VALUES ( :a1, :a2, :a3)",
       true},
      {"LOB columns only",
       u"CREATE TABLE g3 (c CLOB, b BLOB)",
       0,
       0,
       {{u"C", DB_COLTYPE_CLOB}, {u"B", DB_COLTYPE_BLOB}},
       u"INSERT INTO G3 (C,B) VALUES (:a2, :a3)",
       true},
      {"a state's adds table of a layer, aliased, with the state id",
       nullptr,
       4 | 8,
       5,
       {{u"ID", DB_COLTYPE_INT32}, {u"SHAPE", DB_COLTYPE_SHAPE}},
       u"INSERT INTO <O>.A4 T4 (ID,SHAPE,QEL_STATE_ID) VALUES ( :a1, :a2,:s1)",
       true},
      {"archiving without versioning adds the moment",
       u"CREATE TABLE g5 (id INTEGER, roz_from_date DATE)",
       0x40000,
       0,
       {{u"ID", DB_COLTYPE_INT32}},
       u"INSERT INTO G5 (ID,ROZ_FROM_DATE) VALUES ( :a1,:roz1)",
       false},
      {"archiving without versioning and no columns: the moment alone",
       u"CREATE TABLE g6 (id INTEGER, roz_from_date DATE)",
       0x40000,
       0,
       {},
       u"INSERT INTO G6 (ROZ_FROM_DATE) VALUES (:roz1)",
       false},
  };
  int32_t reg_id = 100;
  for (const Golden &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.ddl) repotest::exec(conn(), c.ddl);
    std::u16string table = c.ddl ? u"G" + S16(reg_id - 99) : u"T4";
    SE_Registration reg = registration(c.ddl ? reg_id : 4, owner(), table, c.flags);
    reg_id++;
    std::vector<std::u16string> names;
    std::vector<const SE_WCHAR *> name_ptrs;
    std::vector<SE_COLUMN_DEFW> defs;
    for (auto &[n, t] : c.columns) {
      names.push_back(n);
      defs.push_back(column(n, t, 20));
    }
    for (auto &n : names) name_ptrs.push_back(n.c_str());
    DB_StreamRecord *s = stream(4);
    ASSERT_EQ(DB_stream_init_insert_table(s, table.c_str(), &reg, c.state_id, int16_t(names.size()),
                                          name_ptrs.data(), nullptr),
              0)
        << utf8(s->extended_error.message);
    EXPECT_EQ(utf8(prepared(*S_edit_sda(s))), utf8(S_owner_in(c.text, owner())));
    if (!c.execute) continue;
    ASSERT_EQ(DB_stream_init_array_insert(s, int16_t(defs.size()), defs.data(), 0), 0)
        << utf8(s->extended_error.message);
    Row row(defs.size());
    unsigned char bytes[4] = {'a', 'b', 'c', 'd'};
    DB_LobValue lob{4, 0, bytes};
    for (size_t i = 0; i < defs.size(); i++) {
      int32_t t = defs[i].qel_type;
      if (t == DB_COLTYPE_INT32) row.set_int(i, int32_t(7 + i));
      if (t == DB_COLTYPE_NSTRING) row.set_text(i, u"seven");
      if (t == DB_COLTYPE_BLOB || t == DB_COLTYPE_CLOB) row.set_value(i, &lob);
    }
    ASSERT_EQ(DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 1, 0), 0)
        << utf8(s->extended_error.message);
    std::u16string target = c.state_id ? u"a4" : table;
    EXPECT_EQ(count_of(u"FROM " + target), 1);
  }
  EXPECT_EQ(repotest::query(conn(), u"SELECT name FROM g1"), "seven");
  EXPECT_EQ(repotest::query(conn(), u"SELECT r FROM g2"), "9");
  EXPECT_EQ(repotest::query(conn(), u"SELECT qel_state_id FROM a4"), "5");
}

// A table given without a registration (id 0) and three columns is
// described like any other, so a LOB among them goes last with its own
// bind; only the deletes table's three columns, all integers, are known
// without a describe.
TEST_F(Insert, ThreeColumnsWithoutARegistrationAreDescribedUnlessTheDeletesTables) {
  repotest::exec(conn(), u"CREATE TABLE z1 (p INTEGER, q BLOB, r INTEGER)");
  repotest::exec(conn(),
                 u"CREATE TABLE z2 (qel_deletes_row_id INTEGER, qel_state_id INTEGER, "
                 u"deleted_at INTEGER)");
  struct Case {
    const char16_t *table;
    std::vector<std::pair<std::u16string, int32_t>> columns;
    const char16_t *text;
    const char16_t *check;
    const char *expected;
  } const cases[] = {
      {u"Z1",
       {{u"P", DB_COLTYPE_INT32}, {u"Q", DB_COLTYPE_BLOB}, {u"R", DB_COLTYPE_INT32}},
       u"INSERT INTO Z1 (P,R,Q) VALUES ( :a1, :a2, :a3)",
       u"SELECT p || ':' || RAWTOHEX(q) || ':' || r FROM z1",
       "1:61626364:3"},
      {u"Z2",
       {{u"QEL_DELETES_ROW_ID", DB_COLTYPE_INT32},
        {u"QEL_STATE_ID", DB_COLTYPE_INT32},
        {u"DELETED_AT", DB_COLTYPE_INT32}},
       u"INSERT INTO Z2 (QEL_DELETES_ROW_ID,QEL_STATE_ID,DELETED_AT) VALUES ( :a1, :a2, :a3)",
       u"SELECT qel_deletes_row_id || ':' || qel_state_id || ':' || deleted_at FROM z2",
       "1:2:3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(utf8(c.table));
    SE_Registration reg = registration(0, owner(), c.table, 0);
    std::vector<const SE_WCHAR *> names;
    std::vector<SE_COLUMN_DEFW> defs;
    for (const auto &[n, t] : c.columns) {
      names.push_back(n.c_str());
      defs.push_back(column(n, t));
    }
    DB_StreamRecord *s = stream(0);
    ASSERT_EQ(DB_stream_init_insert_table(s, c.table, &reg, 0, 3, names.data(), nullptr), 0)
        << utf8(s->extended_error.message);
    EXPECT_EQ(utf8(prepared(*S_edit_sda(s))), utf8(c.text));
    ASSERT_EQ(DB_stream_init_array_insert(s, 3, defs.data(), 0), 0)
        << utf8(s->extended_error.message);
    Row row(3);
    unsigned char bytes[4] = {'a', 'b', 'c', 'd'};
    DB_LobValue lob{4, 0, bytes};
    for (size_t i = 0; i < 3; i++) {
      if (defs[i].qel_type == DB_COLTYPE_BLOB)
        row.set_value(i, &lob);
      else
        row.set_int(i, int32_t(i) + 1);
    }
    ASSERT_EQ(DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 1, 0), 0)
        << utf8(s->extended_error.message);
    EXPECT_EQ(repotest::query(conn(), c.check), c.expected);
  }
}

// A table whose name holds lower case ("Gsq") beside its upper-cased twin
// GSQ, which has other column types: a query stream over "Gsq" reads its
// rows, and an insert stream into it writes its row by its own columns'
// types (its DOC a BLOB, GSQ's a text), neither reading nor touching GSQ.
TEST_F(Insert, AQuotedMixedCaseTableIsReadAndWrittenNotItsUpperCasedTwin) {
  const struct {
    const char16_t *name;
    SE_COLUMN_DEFW doc;
    const char16_t *values;
  } tables[] = {{u"Gsq", column(u"DOC", DB_COLTYPE_BLOB), u"1, HEXTORAW('01')"},
                {u"GSQ", column(u"DOC", DB_COLTYPE_STRING, 20), u"2, 'upper'"}};
  for (const auto &t : tables) {
    const std::u16string quoted = u"\"" + std::u16string(t.name) + u"\"";
    const SE_COLUMN_DEFW columns[2] = {column(u"ID", DB_COLTYPE_INT32), t.doc};
    ASSERT_EQ(DB_table_create(conn(), quoted.c_str(), 2, columns, u"", 0), 0)
        << utf8(conn()->xerr.message);
    ASSERT_EQ(repotest::exec(conn(), u"INSERT INTO " + quoted + u" VALUES (" + t.values + u")"), 0);
  }
  const SE_Registration reg = registration(0, owner(), u"Gsq", 0);
  conn()->host_block.host_registration_cb = [](void *, const SE_WCHAR *, SE_Registration *) {
    return int(SE_REGISTRATION_NOEXIST);
  };
  // The ids a query stream over table reads, or the failing step's status.
  auto read_ids = [&](const std::u16string &table) {
    querytest::Description d{.columns = {u"ID"}, .tables = {table}, .by_clause = u"ORDER BY ID"};
    DB_StreamRecord *s = stream(0);
    SE_Registration r = reg;
    int16_t n = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    std::string ids;
    int rc = DB_stream_init_query_layer(s, d.info(), nullptr, nullptr, nullptr);
    if (rc != 0) return "set-up status " + std::to_string(rc);
    if ((rc = DB_stream_describe_sql(s, &r, &n, &defs, nullptr, nullptr)) != 0)
      return "describe status " + std::to_string(rc) + " " + utf8(s->extended_error.message);
    int32_t value = 0;
    void *values[1] = {&value};
    int16_t ind[1] = {0};
    rc = DB_stream_execute_query(s, 0, 0, nullptr, nullptr);
    while (rc == 0 && (rc = DB_stream_fetch_row(s, 0, values, ind, nullptr, nullptr)) == 0)
      ids += (ids.empty() ? "" : ",") + std::to_string(value);
    s->column_defs = nullptr;
    free(defs);
    return rc == SE_FINISHED ? ids : ids + " status " + std::to_string(rc);
  };
  // Writes row 3 through an insert stream into table: its DOC as "Gsq"
  // holds it, or the failing step's status.
  auto write_row = [&](const std::u16string &table) {
    const SE_WCHAR *names[2] = {u"ID", u"DOC"};
    SE_COLUMN_DEFW defs[2] = {column(u"ID", DB_COLTYPE_INT32), column(u"DOC", DB_COLTYPE_BLOB)};
    DB_StreamRecord *s = stream(0);
    unsigned char bytes[4] = {'a', 'b', 'c', 'd'};
    DB_LobValue lob{4, 0, bytes};
    Row row(2);
    row.set_int(0, 3);
    row.set_value(1, &lob);
    int rc = DB_stream_init_insert_table(s, table.c_str(), &reg, 0, 2, names, nullptr);
    if (rc == 0) rc = DB_stream_init_array_insert(s, 2, defs, 0);
    if (rc == 0)
      rc = DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 1, 0);
    if (rc != 0) return "status " + std::to_string(rc) + " " + utf8(s->extended_error.message);
    return repotest::query(conn(), u"SELECT RAWTOHEX(DOC) FROM \"Gsq\" WHERE ID = 3");
  };
  const struct {
    const char *name;
    std::function<std::string()> run;
    const char *expected;
  } cases[] = {
      {"query stream over \"Gsq\"", [&] { return read_ids(u"\"Gsq\""); }, "1"},
      {"query stream over OWNER.\"Gsq\"", [&] { return read_ids(owner() + u".\"Gsq\""); }, "1"},
      {"insert stream into \"Gsq\"", [&] { return write_row(u"\"Gsq\""); }, "61626364"},
  };
  for (const auto &c : cases) EXPECT_EQ(c.run(), c.expected) << c.name;
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT ID || ':' || DOC FROM GSQ"), "2:upper");
}

// Texts of the shape column kinds whose writers need more than a plain
// table: SDO_GEOMETRY with the annotation columns the library appends,
// ST_GEOMETRY in a state's adds table, and an unregistered table's
// ST_GEOMETRY column returning its points.
TEST_F(Insert, TextsOfShapeColumnKinds) {
  struct Case {
    const char *name;
    int32_t storage, eflags;
    std::vector<int32_t> oracle_types;  // per column
    int64_t state_id;
    bool noreg;
    const char16_t *text;
    const char16_t *st_owner = u"QEL";  // the connection's ST type owner
  } const cases[] = {
      {"SDO with annotation columns appended, LOB numbered after them",
       DB_STORAGE_SDO_GEOMETRY,
       0x600000,
       {3, 0, DB_ORA_BLOB},
       0,
       false,
       u"INSERT INTO T (ID,SHAPE,SE_ANNO_CAD_DATA,SE_ANNO_TEXT,DOC) VALUES ( :a1,:sdo1,"
       u":anno_cad,:anno_text, :a5)"},
      {"SDO in a state's adds table",
       DB_STORAGE_SDO_GEOMETRY,
       0x600000,
       {3, 0},
       5,
       false,
       u"INSERT INTO O.A3 T (ID,SHAPE,SE_ANNO_CAD_DATA,SE_ANNO_TEXT,QEL_STATE_ID) VALUES ( :a1,"
       u":sdo1,:anno_cad,:anno_text,:s1)"},
      {"ST_GEOMETRY in a state's adds table",
       DB_STORAGE_ST_GEOMETRY,
       0,
       {3, 0},
       5,
       false,
       u"INSERT INTO O.A3 T (ID,SHAPE,QEL_STATE_ID) VALUES ( :a1,QEL.ST_GEOMETRY(:st1,:st2,:st3,"
       u":st4,:st5,:st6,:st7,:st8,:st9,:st10,:st11,:st12,:st13,:st14),:s1)"},
      {"ST_GEOMETRY of the connection's type owner",
       DB_STORAGE_ST_GEOMETRY,
       0,
       {3, 0},
       5,
       false,
       u"INSERT INTO O.A3 T (ID,SHAPE,QEL_STATE_ID) VALUES ( :a1,GIS.ST_GEOMETRY(:st1,:st2,:st3,"
       u":st4,:st5,:st6,:st7,:st8,:st9,:st10,:st11,:st12,:st13,:st14),:s1)",
       u"GIS"},
      {"unregistered ST_GEOMETRY table returns the points",
       DB_STORAGE_ST_GEOMETRY,
       0,
       {3, 0},
       0,
       true,
       u"INSERT INTO O.T T (ID,SHAPE) VALUES ( :a1, :a2) RETURNING T.SHAPE.points INTO "
       u":points_out"},
  };
  std::u16string kept = conn()->st_geometry_owner;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DB_StreamRecord *s = plain_stream();
    SES_wstrcpy(conn()->st_geometry_owner, c.st_owner);
    SE_LayerRecord l{};
    l.eflags = c.storage | c.eflags;
    SES_wstrcpy(l.table_name, u"T");
    s->layer = c.noreg ? nullptr : &l;
    s->storage_kind = c.storage;
    s->shape_position = 1;
    int32_t n = int32_t(c.oracle_types.size());
    s->blobtype.column_types = static_cast<int32_t *>(calloc(size_t(n), 4));
    for (int32_t i = 0; i < n; i++) s->blobtype.column_types[i] = c.oracle_types[size_t(i)];
    s->blobtype.definition_count = n;
    if (c.storage == DB_STORAGE_SDO_GEOMETRY) {
      s->insert.sdo_flag = 1;
      s->anno_cad_shape_position = n;
      s->anno_cad_text_position = n + 1;
      s->anno_cad_columns_added = 1;
    }
    const SE_WCHAR *names[] = {u"ID", u"SHAPE", u"DOC"};
    SE_WCHAR *text = nullptr;
    if (c.noreg) {
      s->st_shape_position = 1;
      SES_wstrcpy(s->table_name, u"T");
      ASSERT_EQ(S_generate_noreg_insert_stmt(s, u"O.T", int16_t(n), names, &text), 0);
    } else {
      SE_Registration reg = registration(3, u"O", u"T", 4);
      ASSERT_EQ(
          S_generate_insert_stmt(s, &reg, c.state_id ? u"O.A3" : u"T", c.state_id ? u"T" : nullptr,
                                 int16_t(n), names, c.state_id, &text),
          0);
    }
    EXPECT_EQ(utf8(text), utf8(c.text));
    if (c.storage == DB_STORAGE_ST_GEOMETRY && !c.noreg) {
      EXPECT_EQ(s->insert.st_mode, 2);
    }
    free(text);
    s->layer = nullptr;
  }
  SES_wstrcpy(conn()->st_geometry_owner, kept.c_str());
}

// A host's floating row id is read as a 32-bit one without a conversion
// out of range: past 32 bits it is held at their edge, no number is 0.
TEST(InsertRowIds, FloatingRowIdsPastThirtyTwoBitsAreHeldAtTheirEdge) {
  const SE_COLUMN_DEFW f64 = column(u"ID", DB_COLTYPE_FLOAT64),
                       f32 = column(u"ID", DB_COLTYPE_FLOAT32);
  const struct {
    double value;
    int32_t id;
  } cases[] = {{7.9, 7}, {1e10, INT32_MAX}, {-1e10, INT32_MIN}, {std::nan(""), 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(S_read_rowid(f64, &c.value), c.id);
    const float f = float(c.value);
    EXPECT_EQ(S_read_rowid(f32, &f), c.id);
  }
}

// A text column's size enters the row block at four bytes a character:
// sizes below 0, or whose slot or row a 32-bit size cannot hold, are
// refused (-66) before anything is allocated or bound; so are they in an
// update buffer.
TEST_F(Insert, TextSizesNoRowCanHoldAreRefused) {
  repotest::exec(conn(), u"CREATE TABLE n2 (id INTEGER, name NVARCHAR2(20), note NVARCHAR2(20))");
  const SE_WCHAR *names[] = {u"ID", u"NAME", u"NOTE"};
  const struct {
    const char *what;
    int32_t name, note;
  } cases[] = {{"a negative size", -1, 20},
               {"a slot past 32 bits", 600000000, 20},
               {"two slots whose row is past 32 bits", 300000000, 300000000}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    DB_StreamRecord *s = plain_stream();
    ASSERT_EQ(DB_stream_init_insert_noreg_table(s, u"N2", 3, names), 0)
        << utf8(s->extended_error.message);
    SE_COLUMN_DEFW defs[] = {column(u"ID", DB_COLTYPE_INT32),
                             column(u"NAME", DB_COLTYPE_NSTRING, c.name),
                             column(u"NOTE", DB_COLTYPE_NSTRING, c.note)};
    EXPECT_EQ(DB_stream_init_array_insert(s, 3, defs, 1), SE_INVALID_PARAM_VALUE);
    EXPECT_EQ(DB_stream_init_update_buffer(plain_stream(), 3, defs), SE_INVALID_PARAM_VALUE);
  }
}

TEST_F(Insert, UnregisteredTablesAndTheEditCacheStatement) {
  repotest::exec(conn(), u"CREATE TABLE n1 (id INTEGER, doc BLOB, name NVARCHAR2(20))");
  DB_StreamRecord *s = plain_stream();
  const SE_WCHAR *names[] = {u"ID", u"DOC", u"NAME"};
  ASSERT_EQ(DB_stream_init_insert_noreg_table(s, u"N1", 3, names), 0)
      << utf8(s->extended_error.message);
  EXPECT_EQ(utf8(prepared(s->main_sda)), "INSERT INTO N1 (ID,NAME,DOC) VALUES ( :a1, :a2, :a3)");
  SE_COLUMN_DEFW defs[] = {column(u"ID", DB_COLTYPE_INT32), column(u"DOC", DB_COLTYPE_BLOB),
                           column(u"NAME", DB_COLTYPE_NSTRING, 20)};
  ASSERT_EQ(DB_stream_init_array_insert(s, 3, defs, 1), 0);
  unsigned char bytes[3] = {9, 8, 7};
  DB_LobValue doc{3, 0, bytes};
  Row row(3);
  row.set_int(0, 1);
  row.set_value(1, &doc);
  row.set_text(2, u"one");
  ASSERT_EQ(DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 1, 0), 0)
      << utf8(s->extended_error.message);
  EXPECT_EQ(repotest::query(conn(), u"SELECT rawtohex(doc) || name FROM n1"), "090807one");
  EXPECT_EQ(DB_stream_init_insert_noreg_table(plain_stream(), u"NO_SUCH", 1, names),
            SE_TABLE_NOEXIST);

  // Two streams into one state's adds table with the same columns share the
  // connection's statement; another column list takes the stream's own.
  make_layer(12, DB_STORAGE_QELBINARY | 0x1e, 100);
  repotest::exec(conn(), u"CREATE TABLE a12 (id INTEGER, shape INTEGER, qel_state_id INTEGER)");
  SE_Registration reg = registration(12, owner(), u"T12", 4 | 8);
  const SE_WCHAR *cols[] = {u"ID", u"SHAPE"}, *lower[] = {u"id", u"shape"}, *one[] = {u"ID"};
  SE_COLUMN_DEFW two_defs[] = {column(u"ID", DB_COLTYPE_INT32), column(u"SHAPE", DB_COLTYPE_SHAPE)};
  DB_StreamRecord *first = open_stream(12);
  ASSERT_EQ(DB_stream_init_insert_table(first, u"T12", &reg, 7, 2, cols, nullptr), 0);
  ASSERT_EQ(DB_stream_init_array_insert(first, 2, two_defs, 0), 0);
  Row r1(2);
  r1.set_int(0, 1);
  ASSERT_EQ(DB_stream_execute_insert_table(first, r1.indicators.data(), r1.values.data(), 0, 0), 0)
      << utf8(first->extended_error.message);
  DB_StreamRecord *second = open_stream(12);
  ASSERT_EQ(DB_stream_init_insert_table(second, u"T12", &reg, 7, 2, lower, nullptr), 0);
  EXPECT_EQ(second->insert.new_statement, 0) << "the same names in another case";
  EXPECT_EQ(S_edit_sda(second), S_edit_sda(first));
  DB_StreamRecord *third = open_stream(12);
  ASSERT_EQ(DB_stream_init_insert_table(third, u"T12", &reg, 7, 1, one, nullptr), 0);
  EXPECT_EQ(third->insert.edit_mode, 0) << "another column list";
  EXPECT_NE(S_edit_sda(third), S_edit_sda(first));
  SE_COLUMN_DEFW one_def[] = {column(u"ID", DB_COLTYPE_INT32)};
  ASSERT_EQ(DB_stream_init_array_insert(third, 1, one_def, 0), 0);
  Row r3(1);
  r3.set_int(0, 3);
  ASSERT_EQ(DB_stream_execute_insert_table(third, r3.indicators.data(), r3.values.data(), 0, 0), 0)
      << utf8(third->extended_error.message);
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT id || ':' || qel_state_id FROM a12 ORDER BY id"),
            "1:7,3:7");
}

// Inserts n rows (ID i + 1, a small polygon each) on a prepared stream.
void S_insert_rows(DB_StreamRecord *s, SE_LayerRecord *l, int n, int32_t buffer_flag,
                   std::vector<std::unique_ptr<geomtest::Feature>> *keep,
                   const std::function<void(int)> &after = nullptr) {
  for (int i = 0; i < n; i++) {
    keep->push_back(std::make_unique<geomtest::Feature>());
    geomtest::Feature *f = keep->back().get();
    ASSERT_EQ(KvrsShapeInit(f, l->coordref), 0);
    double x = 10 + i % 50, y = 10 + i / 50;
    const auto ring = shapecases::P({x, y, x, y + 1, x + 1, y + 1, x + 1, y, x, y});
    ASSERT_EQ(KvrShapeGeneratePolygon(f, 5, 1, nullptr, ring.data(), nullptr, nullptr), 0);
    ASSERT_EQ(SES_feature_compress(f, l->eflags), 0);
    Row row(2);
    row.set_int(0, i + 1);
    row.set_value(1, f);
    ASSERT_EQ(
        DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), buffer_flag, 0),
        0)
        << i << " " << utf8(s->extended_error.message);
    if (after) after(i);
  }
}

TEST_F(Insert, VersionedRowsLandInTheAddsTableWithTheirStateAndFeatures) {
  make_layer(6, DB_STORAGE_QELBINARY | 0x1e, 100);
  repotest::exec(conn(), u"CREATE TABLE a6 (id INTEGER, shape INTEGER, qel_state_id INTEGER)");
  repotest::exec(conn(), u"INSERT INTO t6 (id, shape) VALUES (100, NULL)");
  SE_Registration reg = registration(6, owner(), u"T6", 4 | 8);
  const SE_WCHAR *names[] = {u"ID", u"SHAPE"};
  SE_COLUMN_DEFW defs[] = {column(u"ID", DB_COLTYPE_INT32), column(u"SHAPE", DB_COLTYPE_SHAPE)};
  DB_StreamRecord *s = open_stream(6);
  ASSERT_EQ(DB_stream_init_insert_table(s, u"T6", &reg, 5, 2, names, nullptr), 0)
      << utf8(s->extended_error.message);
  ASSERT_EQ(DB_stream_init_array_insert(s, 2, defs, 0), 0) << utf8(s->extended_error.message);
  std::vector<std::unique_ptr<geomtest::Feature>> features;
  S_insert_rows(s, layer(6), 3, 0, &features);
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT id || ':' || qel_state_id || ':' || shape "
                                 u"FROM a6 ORDER BY id"),
            "1:5:1,2:5:2,3:5:3")
      << "the shape column holds the ids the feature-id range handed out";
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT id FROM t6"), "100")
      << "business table unchanged";
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT fid FROM f6 ORDER BY fid"), "1,2,3");
  EXPECT_GE(count_of(u"FROM s6 WHERE sp_fid IN (1, 2, 3)"), 3) << "grid rows of every feature";
  for (int i = 0; i < 3; i++) EXPECT_EQ(features[size_t(i)]->fid, i + 1);
}

// Past the connection's ceiling of held statements, the edit cache's
// statements a state insert runs on (its rows' and its features') stay
// prepared while the stream runs: buffered rows are flushed, and rows one
// at a time are each written. Only the stream's close gives back what served
// one use, and the next stream prepares it again.
TEST_F(Insert, PastTheCeilingAStateInsertKeepsItsStatementsUntilItsClose) {
  const SE_WCHAR *names[] = {u"ID", u"SHAPE"};
  SE_COLUMN_DEFW defs[] = {column(u"ID", DB_COLTYPE_INT32), column(u"SHAPE", DB_COLTYPE_SHAPE)};
  const int32_t ceiling = conn()->max_held_cursors;
  conn()->max_held_cursors = 0;  // every connection's statement past it
  struct Way {
    const char *name;
    int32_t array_flag, buffer_flag, rows;
  } const ways[] = {{"buffered array", 1, 1, 1},
                    {"buffered array", 1, 1, 3},
                    {"one row at a time", 0, 0, 1},
                    {"one row at a time", 0, 0, 3}};
  int32_t id = 16;  // a table of its own for each way
  for (const Way &w : ways) {
    SCOPED_TRACE(std::string(w.name) + ", rows " + std::to_string(w.rows));
    id++;
    make_layer(id, DB_STORAGE_QELBINARY | 0x1e, 100);
    std::u16string n = S16(id);
    repotest::exec(conn(),
                   u"CREATE TABLE a" + n + u" (id INTEGER, shape INTEGER, qel_state_id INTEGER)");
    SE_Registration reg = registration(id, owner(), u"T" + n, 4 | 8);
    DB_StreamRecord *s = open_stream(id);
    ASSERT_EQ(DB_stream_init_insert_table(s, (u"T" + n).c_str(), &reg, 5, 2, names, nullptr), 0)
        << utf8(s->extended_error.message);
    ASSERT_EQ(DB_stream_init_array_insert(s, 2, defs, w.array_flag), 0)
        << utf8(s->extended_error.message);
    std::vector<std::unique_ptr<geomtest::Feature>> features;
    S_insert_rows(s, layer(id), w.rows, w.buffer_flag, &features);
    ASSERT_EQ(DB_stream_flush_buffered_inserts(s), 0) << utf8(s->extended_error.message);
    ASSERT_EQ(db_transaction_commit(conn()), 0);
    EXPECT_EQ(count_of(u"FROM a" + n + u" WHERE qel_state_id = 5 AND shape IN (SELECT fid FROM f" +
                       n + u")"),
              w.rows);
    auto *entry = static_cast<DB_EditCacheEntry *>(s->edit_cache_entry);
    ASSERT_NE(entry, nullptr);
    DB_stream_close(s, 1, 1);
    EXPECT_EQ(entry->adds_insert.prepared, w.rows == 1 ? 0 : 1)
        << "a statement of one use goes at the close, a reused one stays";
  }
  conn()->max_held_cursors = ceiling;
}

// Two insert streams into one state's adds table share the edit cache's
// statements: past the ceiling, the first stream's close keeps them for
// the second one's buffered rows; the last close weighs them.
TEST_F(Insert, PastTheCeilingTwoStreamsOnOneTableShareItsStatementsUntilTheLastClose) {
  const SE_WCHAR *names[] = {u"ID", u"SHAPE"};
  SE_COLUMN_DEFW defs[] = {column(u"ID", DB_COLTYPE_INT32), column(u"SHAPE", DB_COLTYPE_SHAPE)};
  const int32_t ceiling = conn()->max_held_cursors;
  conn()->max_held_cursors = 0;  // every connection's statement past it
  make_layer(23, DB_STORAGE_QELBINARY | 0x1e, 100);
  repotest::exec(conn(), u"CREATE TABLE a23 (id INTEGER, shape INTEGER, qel_state_id INTEGER)");
  SE_Registration reg = registration(23, owner(), u"T23", 4 | 8);
  std::vector<std::unique_ptr<geomtest::Feature>> features;
  auto start = [&](int rows) {
    DB_StreamRecord *s = open_stream(23);
    EXPECT_EQ(DB_stream_init_insert_table(s, u"T23", &reg, 5, 2, names, nullptr), 0)
        << utf8(s->extended_error.message);
    EXPECT_EQ(DB_stream_init_array_insert(s, 2, defs, 1), 0) << utf8(s->extended_error.message);
    S_insert_rows(s, layer(23), rows, 1, &features);
    return s;
  };
  DB_StreamRecord *first = start(1);
  ASSERT_EQ(DB_stream_flush_buffered_inserts(first), 0) << utf8(first->extended_error.message);
  DB_StreamRecord *second = start(3);  // its rows wait in its buffers
  auto *entry = static_cast<DB_EditCacheEntry *>(first->edit_cache_entry);
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(second->edit_cache_entry, entry) << "one entry, one adds statement for both";
  EXPECT_EQ(S_edit_sda(second), &entry->adds_insert.sda);
  EXPECT_EQ(entry->users, 2);
  const int32_t held = conn()->held_cursors;
  DB_stream_close(first, 1, 1);
  EXPECT_EQ(entry->users, 1);
  EXPECT_EQ(entry->adds_insert.prepared, 1) << "the second stream still runs on it";
  EXPECT_EQ(conn()->held_cursors, held);
  ASSERT_EQ(DB_stream_flush_buffered_inserts(second), 0) << utf8(second->extended_error.message);
  ASSERT_EQ(db_transaction_commit(conn()), 0);
  EXPECT_EQ(count_of(u"FROM a23 WHERE qel_state_id = 5 AND shape IN (SELECT fid FROM f23)"), 4);
  DB_stream_close(second, 1, 1);
  EXPECT_EQ(entry->users, 0);
  EXPECT_EQ(entry->adds_insert.prepared, 1) << "reused: it stays past the ceiling";
  conn()->max_held_cursors = ceiling;
}

// Two insert streams open at once on one state's adds table, one row at a
// time each, share the edit cache's statement: each row is written with
// its own stream's values, whichever stream bound the statement last.
TEST_F(Insert, TwoStreamsSharingTheAddsStatementWriteTheirOwnRows) {
  repotest::exec(conn(), u"CREATE TABLE t24 (id INTEGER, name NVARCHAR2(10))");
  repotest::exec(conn(),
                 u"CREATE TABLE a24 (id INTEGER, name NVARCHAR2(10), qel_state_id INTEGER)");
  SE_Registration reg = registration(24, owner(), u"T24", DB_REG_MULTIVERSION);
  DB_StreamRecord *first = id_name_inserter(reg, u"T24", 5, 10);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(insert_id_name(first, 1, u"first"), 0);
  DB_StreamRecord *second = id_name_inserter(reg, u"T24", 5, 10);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(S_edit_sda(second), S_edit_sda(first)) << "one statement for both";
  ASSERT_EQ(insert_id_name(first, 2, u"first"), 0);
  ASSERT_EQ(insert_id_name(second, 3, u"second"), 0);
  ASSERT_EQ(insert_id_name(first, 4, u"first"), 0);
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT id || ':' || name || ':' || qel_state_id FROM "
                                 u"a24 ORDER BY id"),
            "1:first:5,2:first:5,3:second:5,4:first:5");
}

TEST_F(Insert, ArrayInsertWritesRowsInBatchesWithTheirFeatures) {
  DB_StreamRecord *s = layer_array_stream(8, 250);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(s->insert.rows_per_array, 250);
  dbtest::Conn other(owner(), instancetest::password_of(owner()));
  ASSERT_TRUE(other.ok()) << other.why();
  std::vector<int> seen;
  std::vector<std::unique_ptr<geomtest::Feature>> features;
  S_insert_rows(s, layer(8), 600, 1, &features, [&](int i) {
    if (i == 248 || i == 249 || i == 499 || i == 599) seen.push_back(count_of(u"FROM t8"));
  });
  EXPECT_EQ(seen, (std::vector<int>{0, 250, 500, 500})) << "two full arrays, the rest buffered";
  EXPECT_EQ(dbtest::query_int(other.get(), u"SELECT COUNT(*) FROM t8"), 0)
      << "not visible to another session before the commit";
  ASSERT_EQ(DB_stream_flush_buffered_inserts(s), 0) << utf8(s->extended_error.message);
  EXPECT_EQ(count_of(u"FROM t8"), 600);
  EXPECT_EQ(dbtest::query_int(other.get(), u"SELECT COUNT(*) FROM t8"), 600)
      << "the flush's auto-commit control commits outside a user transaction";
  EXPECT_EQ(count_of(u"FROM f8"), 600);
  EXPECT_EQ(count_of(u"FROM t8, f8 WHERE t8.shape = f8.fid"), 600) << "each row with its feature";
  EXPECT_EQ(repotest::query(conn(), u"SELECT COUNT(DISTINCT shape) FROM t8"), "600");
}

// In a user transaction a batch whose rows are refused after its features
// went in takes its features back; the host's earlier work and its
// transaction stay.
TEST_F(Insert, ARefusedBatchInAUserTransactionTakesItsFeaturesBack) {
  DB_StreamRecord *s = layer_array_stream(13, 5);
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(DB_trans_user_start(conn()), 0);
  dbtest::exec(conn(), u"INSERT INTO t13 (id, shape) VALUES (100, NULL)");
  std::vector<std::unique_ptr<geomtest::Feature>> features;
  S_insert_rows(s, layer(13), 3, 1, &features);
  QELOCIExecuteFault("INSERT INTO T13 (", 1);
  EXPECT_EQ(DB_stream_flush_buffered_inserts(s), SE_DB_IO_ERROR);
  QELOCIExecuteFault(nullptr, 0);
  EXPECT_EQ(db_is_user_trans(conn()), 1);
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT id FROM t13"), "100") << "the host's row";
  EXPECT_EQ(count_of(u"FROM f13"), 0) << "the batch's features";
  ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
}

// Buffered rows are written whole, each feature with its grid rows and
// its row, whatever fills first (the grid arrays, the feature buffer, or
// cells past the arrays' room for a feature alone): a refusal leaves no
// part of a row behind, in a user transaction (whose earlier work stays)
// and outside one, and the stream's next row goes in whole. So does a
// feature whose cells are refused (more than a feature may take on a
// release without the overflow row): it is not buffered. Grid size 2: a
// unit square at x 10 takes one cell, at x 11 two.
TEST_F(Insert, ARefusedBufferedRowLeavesNoPartOfItBehind) {
  enum Refused { kRows, kGridRows, kCells };
  const struct {
    const char *name;
    int32_t rows;            // the arrays' rows
    std::vector<double> xs;  // the squares of the rows buffered in turn
    size_t armed;            // the row the refusal meets (xs.size(): the flush)
    Refused refused;         // what refuses: the rows, the grid rows, or a cap of one cell
  } cases[] = {
      {"the grid arrays fill while the features wait; the rows refused", 3, {11, 11}, 2, kRows},
      {"the grid arrays fill while the features wait; the grid rows refused",
       3,
       {11, 11},
       1,
       kGridRows},
      {"the feature buffer fills; the rows refused", 3, {10, 10, 10}, 2, kRows},
      {"a feature of more cells than the arrays hold; its row refused", 1, {11}, 0, kRows},
      {"a feature past the cap of cells per feature; its cells refused", 3, {10, 11}, 1, kCells},
  };
  const int32_t cap = conn()->max_grids_per_feature, major = conn()->release_major,
                minor = conn()->release_minor;
  int32_t id = 30;
  for (const auto &c : cases)
    for (bool user : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (user ? ", in a user transaction" : ", outside one"));
      id++;
      const std::u16string t = u"t" + S16(id), f_table = u"f" + S16(id), s_table = u"s" + S16(id);
      DB_StreamRecord *s = layer_array_stream(id, c.rows, 1, 2);
      ASSERT_EQ(s->insert.setup_done, 1);
      ASSERT_EQ(s->spix_capacity, c.rows);
      if (user) {
        ASSERT_EQ(DB_trans_user_start(conn()), 0);
        dbtest::exec(conn(), u"INSERT INTO " + t + u" (id, shape) VALUES (100, NULL)");
      }
      const std::string refused =
          c.refused == kGridRows ? "(sp_fid, gx" : utf8(u"INSERT INTO T" + S16(id) + u" (");
      std::vector<std::unique_ptr<geomtest::Feature>> features;
      int failures = 0;
      for (size_t i = 0; i <= c.xs.size(); i++) {
        if (i == c.armed && c.refused != kCells) QELOCIExecuteFault(refused.c_str(), 1);
        if (i == c.armed && c.refused == kCells) {
          conn()->max_grids_per_feature = 1;
          conn()->release_major = 9, conn()->release_minor = 3;
        }
        if (i == c.xs.size()) {
          failures += DB_stream_flush_buffered_inserts(s) != 0;
          break;
        }
        features.push_back(std::make_unique<geomtest::Feature>());
        square(*features.back(), id, c.xs[i]);
        Row row(2);
        row.set_int(0, int32_t(i) + 1);
        row.set_value(1, features.back().get());
        failures +=
            DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 1, 0) != 0;
      }
      QELOCIExecuteFault(nullptr, 0);
      EXPECT_EQ(failures, 1) << "the refusal answered once";
      auto whole = [&](const char *when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(count_of(u"FROM " + s_table + u" WHERE sp_fid NOT IN (SELECT fid FROM " +
                           f_table + u")"),
                  0)
            << "a cell without its feature";
        EXPECT_EQ(count_of(u"FROM " + f_table + u" WHERE fid NOT IN (SELECT sp_fid FROM " +
                           s_table + u")"),
                  0)
            << "a feature without its cells";
        EXPECT_EQ(count_of(u"FROM " + f_table + u" WHERE fid NOT IN (SELECT shape FROM " + t +
                           u" WHERE shape IS NOT NULL)"),
                  0)
            << "a feature without its row";
        EXPECT_EQ(count_of(u"FROM " + t + u" WHERE id < 100 AND shape NOT IN (SELECT fid FROM " +
                           f_table + u")"),
                  0)
            << "a row without its feature";
      };
      whole("after the refusal");
      geomtest::Feature next;
      square(next, id, 10);
      Row row(2);
      row.set_int(0, 50);
      row.set_value(1, &next);
      EXPECT_EQ(DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 0, 0),
                0)
          << utf8(s->extended_error.message);
      EXPECT_EQ(count_of(u"FROM " + t + u", " + f_table + u" WHERE id = 50 AND shape = fid"), 1);
      whole("after the next row");
      conn()->max_grids_per_feature = cap;
      conn()->release_major = major, conn()->release_minor = minor;
      if (user) {
        EXPECT_EQ(db_is_user_trans(conn()), 1);
        EXPECT_EQ(count_of(u"FROM " + t + u" WHERE id = 100"), 1) << "the host's row";
        ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
      }
    }
}

int g_lock_refusal = 0;  // what the host's auto-lock answers a lock with

int S_auto_lock(void *, int32_t, int64_t *, int32_t lock) { return lock ? g_lock_refusal : 0; }

// A flush whose lock the host refuses keeps the batch: a row of the full
// arrays (its shape NULL: no feature to hold it back) tries the flush again
// rather than go past them, and is refused with it; so is a row with a
// shape, and nothing of it stays buffered (its feature is not written
// without it); once the lock is given, the batch goes in whole and the row
// after it is buffered.
TEST_F(Insert, ARowAfterARefusedLockTriesTheFlushAgain) {
  DB_StreamRecord *s = layer_array_stream(40, 3);
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(s->insert.rows_per_array, 3);
  db_set_auto_lock_func(reinterpret_cast<void *>(&S_auto_lock));
  struct Unset {
    ~Unset() { db_set_auto_lock_func(nullptr); }
  } unset;
  const struct {
    bool shape;
    bool refused;
    int status;
  } rows[] = {{true, true, 0},
              {false, true, 0},
              {false, true, SE_LOCK_CONFLICT},
              {false, true, SE_LOCK_CONFLICT},
              {true, true, SE_LOCK_CONFLICT},
              {false, false, 0}};
  std::vector<std::unique_ptr<geomtest::Feature>> features;
  for (size_t i = 0; i < std::size(rows); i++) {
    SCOPED_TRACE(i);
    g_lock_refusal = rows[i].refused ? SE_LOCK_CONFLICT : 0;
    Row row(2);
    row.set_int(0, int32_t(i) + 1);
    if (rows[i].shape) {
      features.push_back(std::make_unique<geomtest::Feature>());
      square(*features.back(), 40, 10);
      row.set_value(1, features.back().get());
    }
    EXPECT_EQ(DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 1, 0),
              rows[i].status);
  }
  ASSERT_EQ(DB_stream_flush_buffered_inserts(s), 0) << utf8(s->extended_error.message);
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT id || ':' || NVL2(shape, 'f', '-') FROM t40 "
                                 u"ORDER BY id"),
            "1:f,2:-,3:-,6:-")
      << "the kept batch, then the row after it";
  EXPECT_EQ(count_of(u"FROM t40, f40 WHERE t40.shape = f40.fid"), 1);
  EXPECT_EQ(count_of(u"FROM f40"), 1) << "a feature without its row";
}

// A row written one at a time whose feature, or the feature's grid rows,
// is refused after the row went in takes its row and feature back, in a
// user transaction (whose earlier work and open state stay) and outside
// one; the stream's next row is written with its feature and its grid rows
// (a refused grid insert let its statement go, and its cells with it).
TEST_F(Insert, ARowWhoseFeatureIsRefusedTakesItsRowBack) {
  const struct {
    const char *name;
    const char *text;  // of the refused statement; "F" + id for the feature insert
    bool bind;         // the bind of its :gx refused, not its execute
  } refusals[] = {{"the feature row", nullptr, false},
                  {"the grid rows", "(sp_fid, gx", false},
                  {"the grid rows' bind", "(sp_fid, gx", true}};
  int32_t id = 14;
  for (const auto &r : refusals)
    for (bool user : {false, true}) {
      SCOPED_TRACE(std::string(r.name) + (user ? ", in a user transaction" : ", outside one"));
      id++;
      const std::u16string t = u"t" + S16(id), f_table = u"f" + S16(id), s_table = u"s" + S16(id);
      DB_StreamRecord *s = layer_array_stream(id, 1, 0);
      ASSERT_EQ(s->insert.one_row, 1) << "set up for one row at a time";
      if (user) {
        ASSERT_EQ(DB_trans_user_start(conn()), 0);
        dbtest::exec(conn(), u"INSERT INTO " + t + u" (id, shape) VALUES (100, NULL)");
      }
      geomtest::Feature f;
      square(f, id, 10.0);
      Row row(2);
      row.set_int(0, 1);
      row.set_value(1, &f);
      const std::string text = r.text ? r.text : utf8(u"F" + S16(id) + u" (");
      if (r.bind)
        QELOCIBindNameFault(text.c_str(), ":gx", 1036);
      else
        QELOCIExecuteFault(text.c_str(), 1);
      EXPECT_EQ(DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 0, 0),
                SE_DB_IO_ERROR);
      QELOCIExecuteFault(nullptr, 0);
      QELOCIBindNameFault(nullptr, nullptr, 0);
      EXPECT_EQ(count_of(u"FROM " + t + u" WHERE id = 1"), 0) << "the row without its feature";
      EXPECT_EQ(count_of(u"FROM " + f_table), 0);
      EXPECT_EQ(count_of(u"FROM " + s_table), 0);
      // The stream's next row goes in with its feature and its grid rows.
      geomtest::Feature next;
      square(next, id, 20.0);
      row.set_int(0, 2);
      row.set_value(1, &next);
      EXPECT_EQ(DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 0, 0),
                0)
          << utf8(s->extended_error.message);
      EXPECT_EQ(count_of(u"FROM " + t + u", " + f_table + u" WHERE id = 2 AND shape = fid"), 1)
          << "the next row with its feature";
      EXPECT_GT(count_of(u"FROM " + t + u", " + s_table + u" WHERE id = 2 AND shape = sp_fid"), 0)
          << "and its grid rows";
      EXPECT_EQ(
          count_of(u"FROM " + s_table + u" WHERE sp_fid NOT IN (SELECT fid FROM " + f_table + u")"),
          0)
          << "no cell of the refused feature";
      if (user) {
        EXPECT_EQ(db_is_user_trans(conn()), 1);
        EXPECT_EQ(count_of(u"FROM " + t + u" WHERE id = 100"), 1) << "the host's row";
        ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
      }
    }
}

// A row the caller wants written at once (buffer flag 0) on a stream set up
// for arrays goes in at once, with its feature, behind the rows buffered
// before it; rows buffered after it wait for the flush as before.
TEST_F(Insert, ARowWantedAtOnceOnAnArrayStreamIsWrittenAtOnce) {
  make_layer(9, DB_STORAGE_QELBINARY | 0x1e, 100);
  SE_Registration reg = registration(9, owner(), u"T9", 4);
  const SE_WCHAR *names[] = {u"ID", u"SHAPE"};
  SE_COLUMN_DEFW defs[] = {column(u"ID", DB_COLTYPE_INT32), column(u"SHAPE", DB_COLTYPE_SHAPE)};
  struct Case {
    const char *name;
    std::vector<int32_t> buffer_flags;
    std::vector<int> written;  // rows in T9 after each execute
  } const cases[] = {
      {"buffered rows, then one at once", {1, 1, 0, 1}, {0, 0, 3, 3}},
      {"one at once, then buffered rows", {0, 1, 1}, {1, 1, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (const char16_t *t : {u"t9", u"f9", u"s9"})
      ASSERT_EQ(repotest::exec(conn(), u"DELETE FROM " + std::u16string(t)), 0);
    DB_StreamRecord *s = open_stream(9, 10);
    ASSERT_EQ(DB_stream_init_insert_table(s, u"T9", &reg, 0, 2, names, nullptr), 0)
        << utf8(s->extended_error.message);
    ASSERT_EQ(DB_stream_init_array_insert(s, 2, defs, 1), 0) << utf8(s->extended_error.message);
    ASSERT_EQ(s->insert.one_row, 0) << "set up for arrays";
    std::vector<std::unique_ptr<geomtest::Feature>> features;
    std::vector<int> written;
    for (size_t i = 0; i < c.buffer_flags.size(); i++) {
      features.push_back(std::make_unique<geomtest::Feature>());
      square(*features.back(), 9, 10.0 + double(i));
      Row row(2);
      row.set_int(0, int32_t(i) + 1);
      row.set_value(1, features.back().get());
      ASSERT_EQ(DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(),
                                               c.buffer_flags[i], 0),
                0)
          << i << " " << utf8(s->extended_error.message);
      written.push_back(count_of(u"FROM t9"));
    }
    EXPECT_EQ(written, c.written);
    ASSERT_EQ(DB_stream_flush_buffered_inserts(s), 0) << utf8(s->extended_error.message);
    EXPECT_EQ(count_of(u"FROM t9, f9 WHERE t9.shape = f9.fid"), int(c.buffer_flags.size()))
        << "each row with its feature";
  }
}

// An SDO_GEOMETRY layer with annotation text whose caller does not list
// the annotation columns: set up for arrays, its rows still go one at a
// time, each with its annotation value and text.
TEST_F(Insert, AnAnnotationLayersArrayInsertWritesEachRowsAnnotation) {
  repotest::exec(conn(),
                 u"CREATE TABLE t62 (id INTEGER, shape MDSYS.SDO_GEOMETRY, "
                 u"se_anno_cad_data BLOB, se_anno_text NVARCHAR2(256))");
  insert_layer_row(62, u"T62", DB_STORAGE_SDO_GEOMETRY | 0x1e | SES_EFLAG_ANNO);
  SE_Registration reg = registration(62, owner(), u"T62", DB_REG_HAS_LAYER);
  const SE_WCHAR *names[] = {u"ID", u"SHAPE"};
  SE_COLUMN_DEFW defs[] = {column(u"ID", DB_COLTYPE_INT32), column(u"SHAPE", DB_COLTYPE_SHAPE)};
  DB_StreamRecord *s = open_stream(62, 10);
  ASSERT_EQ(DB_stream_init_insert_table(s, u"T62", &reg, 0, 2, names, nullptr), 0)
      << utf8(s->extended_error.message);
  ASSERT_EQ(DB_stream_init_array_insert(s, 2, defs, 1), 0) << utf8(s->extended_error.message);
  std::vector<std::unique_ptr<geomtest::Feature>> features;
  for (int i = 1; i <= 3; i++) {
    features.push_back(std::make_unique<geomtest::Feature>());
    geomtest::Feature *f = features.back().get();
    square(*f, 62, 10 + i);
    SE_ANNO anno{};
    SES_wstrcpy(anno.text, (u"label " + S16(i)).c_str());
    anno.x = 10 + i;
    anno.y = 10;
    anno.height = 1;
    ASSERT_EQ(SES_anno_copy(&anno, f), 0);
    ASSERT_EQ(SES_feature_compress(f, layer(62)->eflags), 0);
    Row row(2);
    row.set_int(0, i);
    row.set_value(1, f);
    ASSERT_EQ(DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 1, 0), 0)
        << i << " " << utf8(s->extended_error.message);
  }
  ASSERT_EQ(DB_stream_flush_buffered_inserts(s), 0) << utf8(s->extended_error.message);
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT id || ':' || se_anno_text || ':' || "
                                 u"NVL2(se_anno_cad_data, 'cad', 'none') FROM t62 ORDER BY id"),
            "1:label 1:cad,2:label 2:cad,3:label 3:cad");
}

// Annotation and CAD layers of SDO_GEOMETRY storage, their columns added
// by the layer operation: rows inserted through a stream set up for arrays
// store the same SE_ANNO_CAD_DATA and SE_ANNO_TEXT values as the same rows
// inserted one at a time. The CAD value is the whole shape for a shape with
// an annotation or CAD data (the host's own CAD data included: the
// SDO_GEOMETRY value cannot carry it) and for every shape of a layer with
// option bit 0x80; a plain shape elsewhere and a NULL shape store NULL.
// The same when the caller lists the annotation columns itself: their
// values come from the shape, whatever the caller gives for them.
TEST_F(Insert, AnnotationAndCadLayersInsertThroughArraysAsThroughSingleRows) {
  int32_t id = 70;
  for (const AnnoLayerCase &c : anno_layer_cases())
    for (bool listed : {false, true}) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(listed ? "columns listed" : "columns added");
      std::vector<std::u16string> tables;
      for (int32_t array_flag : {1, 0}) {
        const std::u16string table = u"T" + S16(id);
        make_anno_layer(id, c.eflags, c.mask);
        if (HasFatalFailure()) return;
        SE_Registration reg = registration(id, owner(), table, DB_REG_HAS_LAYER);
        std::vector<const SE_WCHAR *> names = {u"ID", u"SHAPE"};
        std::vector<SE_COLUMN_DEFW> defs = {column(u"ID", DB_COLTYPE_INT32),
                                            column(u"SHAPE", DB_COLTYPE_SHAPE)};
        if (listed) {
          names.push_back(u"SE_ANNO_CAD_DATA");
          defs.push_back(column(u"SE_ANNO_CAD_DATA", DB_COLTYPE_BLOB));
          if (c.eflags & SES_EFLAG_ANNO) {
            names.push_back(u"SE_ANNO_TEXT");
            defs.push_back(column(u"SE_ANNO_TEXT", DB_COLTYPE_NSTRING, 256));
          }
        }
        const int16_t count = int16_t(names.size());
        DB_StreamRecord *s = open_stream(id, 10);
        ASSERT_EQ(
            DB_stream_init_insert_table(s, table.c_str(), &reg, 0, count, names.data(), nullptr), 0)
            << utf8(s->extended_error.message);
        ASSERT_EQ(DB_stream_init_array_insert(s, count, defs.data(), array_flag), 0)
            << utf8(s->extended_error.message);
        std::vector<std::unique_ptr<geomtest::Feature>> features;
        for (int i = 1; i <= 5; i++) {
          Row row{size_t(count)};  // the listed annotation columns NULL
          row.set_int(0, i);
          if (geomtest::Feature *f = anno_shape(&features, id, i)) row.set_value(1, f);
          ASSERT_EQ(DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(),
                                                   array_flag, 0),
                    0)
              << i << " " << utf8(s->extended_error.message);
        }
        ASSERT_EQ(DB_stream_flush_buffered_inserts(s), 0) << utf8(s->extended_error.message);
        tables.push_back(u"t" + S16(id));
        id++;
      }
      EXPECT_EQ(anno_values(tables[0], false), c.expected);
      EXPECT_EQ(anno_values(tables[0], true), anno_values(tables[1], true))
          << "the array insert stores what single-row inserts store";
    }
}

// A column of a user's own type named like a spatial type is a value of
// that type: the insert finds no shape column in it.
TEST_F(Insert, SpatialTypesAreKnownByOwnerAndName) {
  repotest::exec(conn(), u"CREATE TYPE st_geometry AS OBJECT (x NUMBER)");
  repotest::exec(conn(), u"CREATE TYPE sdo_geometry AS OBJECT (x NUMBER)");
  repotest::exec(conn(),
                 u"CREATE TABLE t63 (id INTEGER, a st_geometry, b sdo_geometry, "
                 u"c MDSYS.SDO_GEOMETRY)");
  DB_StreamRecord *s = plain_stream();
  const SE_WCHAR *names[] = {u"ID", u"A", u"B", u"C"};
  ASSERT_EQ(db_noreg_table_describe_by_columns(s, &s->blobtype, owner().c_str(), u"T63", 4, names),
            0);
  EXPECT_EQ(s->st_shape_position, -1) << "the user's ST_GEOMETRY is no shape";
  EXPECT_EQ(s->shape_position, 3) << "only MDSYS.SDO_GEOMETRY is";
}

// A set-up that fails in what it calls hands the host a status and the
// reason: an ST_GEOMETRY layer whose type owner does not exist fails the
// array set-up with -51 (not the Oracle number of the type that cannot be
// described), and the stream's extended error holds the server's error the
// connection recorded, not an empty one.
TEST_F(Insert, AFailedSetUpGivesTheStreamTheReason) {
  insert_layer_row(64, u"T64", DB_STORAGE_ST_GEOMETRY | 0x1e, 100);
  repotest::exec(conn(), u"CREATE TABLE t64 (id INTEGER, shape INTEGER)");
  std::u16string kept = conn()->st_geometry_owner;
  SES_wstrcpy(conn()->st_geometry_owner, u"NO_SUCH_ST_OWNER");
  SE_Registration reg = registration(64, owner(), u"T64", DB_REG_HAS_LAYER);
  const SE_WCHAR *names[] = {u"ID", u"SHAPE"};
  SE_COLUMN_DEFW defs[] = {column(u"ID", DB_COLTYPE_INT32), column(u"SHAPE", DB_COLTYPE_SHAPE)};
  DB_StreamRecord *s = open_stream(64);
  int init = DB_stream_init_insert_table(s, u"T64", &reg, 0, 2, names, nullptr);
  int rc = init != 0 ? init : DB_stream_init_array_insert(s, 2, defs, 1);
  SES_wstrcpy(conn()->st_geometry_owner, kept.c_str());
  EXPECT_EQ(init, 0) << utf8(s->extended_error.message);
  EXPECT_EQ(rc, SE_DB_IO_ERROR);
  EXPECT_NE(s->extended_error.status, 0);
  EXPECT_NE(s->extended_error.dbms_error, 0);
  EXPECT_NE(utf8(s->extended_error.message), "");
}

// A plain registered table's stream of array size rows over (ID, NAME
// [, NOTE CLOB]), set up for arrays.
DB_StreamRecord *S_plain_insert(WriteTest *t, DB_StreamRecord *s, const std::u16string &table,
                                bool clob, std::vector<SE_COLUMN_DEFW> *defs) {
  SE_Registration reg = registration(20, u"", table, 0);
  std::vector<const SE_WCHAR *> names = {u"ID", u"NAME"};
  *defs = {column(u"ID", DB_COLTYPE_INT32), column(u"NAME", DB_COLTYPE_NSTRING, 20)};
  if (clob) {
    names.push_back(u"NOTE");
    defs->push_back(column(u"NOTE", DB_COLTYPE_CLOB));
  }
  EXPECT_EQ(DB_stream_init_insert_table(s, table.c_str(), &reg, 0, int16_t(names.size()),
                                        names.data(), nullptr),
            0)
      << utf8(s->extended_error.message);
  EXPECT_EQ(DB_stream_init_array_insert(s, int16_t(defs->size()), defs->data(), 1), 0);
  (void)t;
  return s;
}

int S_put(DB_StreamRecord *s, int32_t id, size_t ncols) {
  Row row(ncols);
  row.set_int(0, id);
  row.set_text(1, u"n" + S16(id));
  // A CLOB value is UTF-16 text, as every text of the connection.
  static char16_t text[] = u"note";
  static DB_LobValue note{8, 0, reinterpret_cast<unsigned char *>(text)};
  if (ncols > 2) row.set_value(2, &note);
  return DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 1, 0);
}

TEST_F(Insert, ClobColumnsGoOneRowAtATimeAndAFailedBatchLeavesNothing) {
  repotest::exec(conn(),
                 u"CREATE TABLE p1 (id INTEGER PRIMARY KEY, name NVARCHAR2(20), note CLOB)");
  repotest::exec(conn(), u"CREATE TABLE p2 (id INTEGER PRIMARY KEY, name NVARCHAR2(20))");
  std::vector<SE_COLUMN_DEFW> defs;
  DB_StreamRecord *s = S_plain_insert(this, plain_stream(5), u"P1", true, &defs);
  EXPECT_EQ(s->insert.one_row, 1);
  for (int32_t id = 1; id <= 3; id++) {
    ASSERT_EQ(S_put(s, id, 3), 0) << utf8(s->extended_error.message);
    EXPECT_EQ(count_of(u"FROM p1"), id) << "the buffer flag is not followed";
  }
  EXPECT_EQ(repotest::query(conn(), u"SELECT TO_CHAR(note) FROM p1 WHERE id = 2"), "note");

  DB_StreamRecord *a = S_plain_insert(this, plain_stream(5), u"P2", false, &defs);
  ASSERT_EQ(a->insert.rows_per_array, 5);
  for (int32_t id : {1, 2, 3, 3}) ASSERT_EQ(S_put(a, id, 2), 0);
  EXPECT_EQ(count_of(u"FROM p2"), 0) << "buffered";
  EXPECT_EQ(DB_stream_flush_buffered_inserts(a), SE_DB_IO_ERROR);
  EXPECT_EQ(a->extended_error.dbms_error, 1) << "the duplicate key";
  EXPECT_EQ(count_of(u"FROM p2"), 0) << "none of the batch";
  EXPECT_EQ(a->insert.rows_buffered, 0);
  for (int32_t id : {4, 5, 6, 7, 8, 9}) ASSERT_EQ(S_put(a, id, 2), 0) << id;
  EXPECT_EQ(count_of(u"FROM p2"), 5) << "one full array";
  ASSERT_EQ(DB_stream_flush_buffered_inserts(a), 0);
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT id FROM p2 ORDER BY id"), "4,5,6,7,8,9");
  EXPECT_EQ(repotest::query(conn(), u"SELECT name FROM p2 WHERE id = 9"), "n9");

  // In a user transaction the refused batch leaves the transaction open
  // with the host's earlier work.
  ASSERT_EQ(DB_trans_user_start(conn()), 0);
  dbtest::exec(conn(), u"INSERT INTO p1 (id, name) VALUES (10, 'host')");
  for (int32_t id : {11, 9}) ASSERT_EQ(S_put(a, id, 2), 0);
  EXPECT_EQ(DB_stream_flush_buffered_inserts(a), SE_DB_IO_ERROR);
  EXPECT_EQ(db_is_user_trans(conn()), 1);
  EXPECT_EQ(count_of(u"FROM p1 WHERE id = 10"), 1) << "the host's row";
  EXPECT_EQ(count_of(u"FROM p2 WHERE id = 11"), 0) << "none of the batch";
  ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
  EXPECT_EQ(count_of(u"FROM p1 WHERE id = 10"), 0);
}

// National text goes in the national character set form, one row at a
// time as through arrays, so an NVARCHAR2 column keeps characters a
// database character set other than Unicode lacks; other columns keep the
// implicit form.
TEST_F(Insert, NationalTextIsBoundInTheNationalForm) {
  struct Case {
    const char *name;
    const char16_t *table;
    bool clob;  // a CLOB column sends the rows one at a time
    int32_t one_row;
  } const cases[] = {{"one row at a time", u"P5", true, 1}, {"arrays", u"P6", false, 0}};
  const std::u16string text = u"\u00e9\u4e2d\U0001F600";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    repotest::exec(conn(), u"CREATE TABLE " + std::u16string(c.table) +
                               u" (id INTEGER PRIMARY KEY, name NVARCHAR2(20), note CLOB)");
    std::vector<SE_COLUMN_DEFW> defs;
    DB_StreamRecord *s = S_plain_insert(this, plain_stream(5), c.table, c.clob, &defs);
    ASSERT_EQ(s->insert.one_row, c.one_row);
    EXPECT_EQ(bind_form(S_edit_sda(s), ":a2"), SQLCS_NCHAR) << "NAME";
    EXPECT_EQ(bind_form(S_edit_sda(s), ":a1"), SQLCS_IMPLICIT) << "ID";
    Row row(defs.size());
    row.set_int(0, 1);
    row.set_text(1, text);
    ASSERT_EQ(DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 1, 0), 0)
        << utf8(s->extended_error.message);
    ASSERT_EQ(DB_stream_flush_buffered_inserts(s), 0) << utf8(s->extended_error.message);
    EXPECT_EQ(repotest::query(conn(), u"SELECT name FROM " + std::u16string(c.table)), utf8(text));
  }
}

// A national CLOB goes in the national character set form as well, and
// comes back whole; a NULL one stays NULL.
TEST_F(Insert, NationalClobIsBoundInTheNationalForm) {
  repotest::exec(conn(), u"CREATE TABLE p7 (id INTEGER PRIMARY KEY, note NCLOB)");
  SE_Registration reg = registration(21, u"", u"P7", 0);
  const SE_WCHAR *names[] = {u"ID", u"NOTE"};
  SE_COLUMN_DEFW defs[] = {column(u"ID", DB_COLTYPE_INT32), column(u"NOTE", DB_COLTYPE_NCLOB)};
  DB_StreamRecord *s = plain_stream(5);
  ASSERT_EQ(DB_stream_init_insert_table(s, u"P7", &reg, 0, 2, names, nullptr), 0)
      << utf8(s->extended_error.message);
  ASSERT_EQ(DB_stream_init_array_insert(s, 2, defs, 1), 0) << utf8(s->extended_error.message);
  ASSERT_EQ(s->insert.lob_count, 1);
  const std::string lob = ":a" + std::to_string(s->insert.lob_bind_numbers[0]);
  std::u16string text = u"\u00e9\u4e2d\U0001F600 \u0436";
  DB_LobValue note{int32_t(text.size() * sizeof(char16_t)), 0,
                   reinterpret_cast<unsigned char *>(text.data())};
  for (int32_t id : {1, 2}) {
    Row row(2);
    row.set_int(0, id);
    if (id == 1) row.set_value(1, &note);
    ASSERT_EQ(DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 1, 0), 0)
        << utf8(s->extended_error.message);
    EXPECT_EQ(bind_form(S_edit_sda(s), lob.c_str()), SQLCS_NCHAR) << id;
  }
  ASSERT_EQ(DB_stream_flush_buffered_inserts(s), 0) << utf8(s->extended_error.message);
  EXPECT_EQ(repotest::query(conn(), u"SELECT TO_CHAR(note) FROM p7 WHERE id = 1"), utf8(text));
  EXPECT_EQ(repotest::query(conn(), u"SELECT NVL(TO_CHAR(note), 'null') FROM p7 WHERE id = 2"),
            "null");
}

// An unregistered table with an ST_GEOMETRY column, made by the library
// from a metadata record: the insert finds the shape object among the
// columns (counted from 0) and the INSERT text gives it its placeholder
// number, the one its object is bound to, and returns its points.
class StNoregInsert : public sttest::StTest {
 protected:
  // Table `table` (ID, an ST_GEOMETRY line column SHAPE, and a BLOB DOC
  // when asked), made by the library with its spatial catalogue row, which
  // gives the column z values and measures as `zm` asks (0x10000 z,
  // 0x80000 measures).
  void make_table(const std::u16string &table, bool doc, int32_t zm = 0) {
    db_execute_ddlsql(conn(), (u"DROP TABLE " + table).c_str(), 0,
                      DB_EXEC_PLAIN);  // a failed run's
    repotest::exec(conn(), u"DELETE FROM st_geometry_columns WHERE table_name = '" + table + u"'");
    SE_DBMS_Column cols[3] = {};
    const char16_t *names[] = {u"ID", u"SHAPE", u"DOC"};
    const int32_t types[] = {DB_COLTYPE_INT32, DB_COLTYPE_SHAPE, DB_COLTYPE_BLOB};
    for (int i = 0; i < 3; i++) {
      SES_wstrcpy(cols[i].name, names[i]);
      cols[i].qel_type = types[i];
      cols[i].nullable = 1;
    }
    cols[1].spatial_kind = 3;
    cols[1].spatial_flags = 0x4 | zm;
    SE_DBMS_Table t{};
    SES_wstrcpy(t.table_name, table.c_str());
    t.columns = cols;
    t.column_count = doc ? 3 : 2;
    ASSERT_EQ(DB_dbms_table_create_with_metadata(conn(), nullptr, &t, coordref(0)), 0)
        << utf8(conn()->xerr.message);
  }
  // A stream in unregistered insert mode over the table's ID and SHAPE,
  // set up one row at a time or for arrays with the definitions the
  // library gives those columns; *shape_layer the layer it made for SHAPE.
  void open_insert(const char16_t *table, int32_t arrays, DB_StreamRecord **out,
                   SE_LayerRecord **shape_layer) {
    const SE_WCHAR *names[] = {u"ID", u"SHAPE"};
    DB_StreamRecord *s = *out = st_stream();
    ASSERT_EQ(DB_stream_set_noreg_insert_mode(s, 1), 0);
    ASSERT_EQ(DB_stream_init_insert_noreg_table(s, table, 2, names), 0)
        << utf8(s->extended_error.message);
    SE_COLUMN_DEFW *defs = nullptr;
    SE_LayerRecord **layers = nullptr;
    ASSERT_EQ(DB_table_get_column_defs(conn(), s, table, nullptr, 2, names, &defs, &layers), 0)
        << utf8(conn()->xerr.message);
    owned_.emplace_back(defs, &free);
    owned_.emplace_back(layers, &free);
    ASSERT_NE(layers[1], nullptr);
    *shape_layer = layers[1];
    ASSERT_EQ(DB_stream_init_array_insert(s, 2, defs, arrays), 0)
        << utf8(s->extended_error.message);
  }
  void TearDown() override {
    sttest::StTest::TearDown();  // the streams first
    owned_.clear();
  }
  std::vector<std::unique_ptr<void, decltype(&free)>> owned_;
};

TEST_F(StNoregInsert, TheShapeObjectTakesThePlaceholderTheTextGivesIt) {
  ASSERT_NO_FATAL_FAILURE(make_table(u"NI_ST", true));
  DB_StreamRecord *s = st_stream();
  const SE_WCHAR *names[] = {u"ID", u"SHAPE", u"DOC"};
  ASSERT_EQ(DB_stream_init_insert_noreg_table(s, u"NI_ST", 3, names), 0)
      << utf8(s->extended_error.message);
  EXPECT_EQ(utf8(s->main_sda.sql_text),
            "INSERT INTO NI_ST NI_ST (ID,SHAPE,DOC) VALUES ( :a1, :a2, :a3) RETURNING "
            "NI_ST.SHAPE.points INTO :points_out");
  EXPECT_EQ(s->st_shape_position, 1);
  EXPECT_EQ(s->insert.st_bind_number, 2);
  EXPECT_EQ(s->blobtype.lob_count, 1);
  EXPECT_EQ(s->main_sda.nbind_cols, 5) << "three values, the points returned, the LOB";
}

// An unregistered ST table written end to end, one row at a time and then
// through the arrays: each row's object goes in with empty points, the
// INSERT returns the row's points locator and the points are written into
// it; a NULL shape stays NULL between two shapes, and the rows of a second
// stream follow. The lines have neither z values nor measures: their
// objects carry an envelope and NULL z and m ranges.
TEST_F(StNoregInsert, RowsRunEndToEndAndTheirPointsReachTheirRows) {
  ASSERT_NO_FATAL_FAILURE(make_table(u"NI_ST2", false));
  auto hex = [](const sttest::Bytes &b) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : b) out += {digits[c >> 4], digits[c & 15]};
    return out;
  };
  std::string want;
  for (int32_t pass : {0, 1}) {
    DB_StreamRecord *s = nullptr;
    SE_LayerRecord *layer = nullptr;
    ASSERT_NO_FATAL_FAILURE(open_insert(u"NI_ST2", pass, &s, &layer));
    sttest::Feature line, other;
    sttest::make_line(&line, layer->coordref, 20, false, false);
    sttest::make_line(&other, layer->coordref, 7, false, false);
    const sttest::Feature *shapes[] = {&line, nullptr, &other};
    for (int32_t k = 0; k < 3; k++) {
      int32_t id = pass * 10 + k + 1;
      int16_t ind[2] = {2, int16_t(shapes[k] ? 2 : 1)};
      void *values[2] = {
          &id, static_cast<COMPRESSED_FEATURE *>(const_cast<sttest::Feature *>(shapes[k]))};
      ASSERT_EQ(DB_stream_execute_insert_table(s, ind, values, pass, 0), 0)
          << k << " " << utf8(s->extended_error.message);
      want += (want.empty() ? "" : ",") + std::to_string(id) + ":" +
              (shapes[k] ? std::to_string(shapes[k]->numofpts) + ":" + hex(shapes[k]->bytes())
                         : std::string("-"));
    }
    ASSERT_EQ(DB_stream_flush_buffered_inserts(s), 0) << utf8(s->extended_error.message);
  }
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT id || ':' || NVL2(t.shape.entity, t.shape.numpts || ':' "
                                 u"|| rawtohex(t.shape.points), '-') FROM NI_ST2 t ORDER BY id"),
            want);
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT id FROM NI_ST2 t WHERE t.shape.entity IS NOT NULL AND "
                                 u"(t.shape.minx IS NULL OR t.shape.maxy IS NULL OR t.shape.minz "
                                 u"IS NOT NULL OR t.shape.maxz IS NOT NULL OR t.shape.minm IS NOT "
                                 u"NULL OR t.shape.maxm IS NOT NULL) ORDER BY id"),
            "");
}

// Rows of every kind mixed in the arrays of one stream, past one array (the
// second batch fills the first's objects again), and one row at a time,
// into unregistered tables whose column has neither z values nor measures,
// either, or both: lines with and without z, with and without measures,
// NULL shapes and empty ones. Each object keeps the ranges its table
// takes: a range the table has is the shape's own (the shape library's 0
// for a shape without such values), one it lacks is NULL; an empty shape
// has the empty code of the table's kind (the layer made for an
// unregistered table allows every shape type, so the point codes) and
// every range 0; a NULL shape stays NULL. The library's object reader
// gives each row back as NULL, empty, or with its ranges and points as
// written.
TEST_F(StNoregInsert, RowsOfEveryKindKeepTheZAndMRangesTheirTableTakes) {
  enum Kind { kPlain, kZ, kM, kZm, kNull, kEmpty };
  const Kind kinds[] = {kPlain, kZ,     kNull, kM, kZm,    kEmpty, kZm,
                        kM,     kEmpty, kNull, kZ, kPlain, kZm};
  constexpr int32_t kZValues = 0x10000, kMeasures = 0x80000;
  const struct {
    const char *name;
    int32_t zm;
    int empty_code;
  } tables[] = {{"neither", 0, 4},
                {"z values", kZValues, 6},
                {"measures", kMeasures, 5},
                {"both", kZValues | kMeasures, 7}};
  for (const auto &t : tables)
    for (int32_t arrays : {1, 0}) {
      SCOPED_TRACE(t.name);
      SCOPED_TRACE(arrays ? "arrays" : "one row at a time");
      ASSERT_NO_FATAL_FAILURE(make_table(u"NI_ZM", false, t.zm));
      DB_StreamRecord *s = nullptr;
      SE_LayerRecord *layer = nullptr;
      ASSERT_NO_FATAL_FAILURE(open_insert(u"NI_ZM", arrays, &s, &layer));
      EXPECT_EQ(layer->eflags & (kZValues | kMeasures), t.zm) << "the catalogue's kinds";
      if (arrays) {
        ASSERT_LT(s->insert.rows_per_array, int32_t(std::size(kinds))) << "past one array";
      }

      std::vector<std::unique_ptr<sttest::Feature>> written;
      std::string presence;
      for (size_t k = 0; k < std::size(kinds); k++) {
        const Kind kind = kinds[k];
        written.emplace_back(kind == kNull ? nullptr : new sttest::Feature);
        sttest::Feature *f = written.back().get();
        if (kind == kEmpty) {
          ASSERT_EQ(KvrsShapeInit(f, layer->coordref), 0);
          ASSERT_EQ(SES_feature_compress(f, 0), 0);
        } else if (f) {
          ASSERT_NO_FATAL_FAILURE(sttest::make_line(f, layer->coordref, int32_t(3 + k),
                                                    kind == kZ || kind == kZm,
                                                    kind == kM || kind == kZm));
        }
        int32_t id = int32_t(k) + 1;
        int16_t ind[2] = {2, int16_t(f ? 2 : 1)};
        void *values[2] = {&id, static_cast<COMPRESSED_FEATURE *>(f)};
        ASSERT_EQ(DB_stream_execute_insert_table(s, ind, values, arrays, 0), 0)
            << k << " " << utf8(s->extended_error.message);
        // id:entity:numpts:the z and m ranges present (z, m) or NULL (-).
        const bool all = kind == kEmpty;
        const std::string z = all || (t.zm & kZValues) ? "zz" : "--";
        const std::string m = all || (t.zm & kMeasures) ? "mm" : "--";
        presence +=
            (k ? "," : "") + std::to_string(id) + ":" +
            (!f    ? std::string("NULL")
             : all ? std::to_string(t.empty_code) + ":0:" + z + m
                   : std::to_string(f->entity) + ":" + std::to_string(f->numofpts) + ":" + z + m);
      }
      ASSERT_EQ(DB_stream_flush_buffered_inserts(s), 0) << utf8(s->extended_error.message);
      EXPECT_EQ(repotest::query_list(
                    conn(),
                    u"SELECT id || ':' || NVL2(t.shape.entity, t.shape.entity || ':' || "
                    u"t.shape.numpts || ':' || NVL2(t.shape.minz, 'z', '-') || NVL2(t.shape.maxz, "
                    u"'z', '-') || NVL2(t.shape.minm, 'm', '-') || NVL2(t.shape.maxm, 'm', '-'), "
                    u"'NULL') FROM NI_ZM t ORDER BY id"),
                presence);
      EXPECT_EQ(
          repotest::query_list(conn(),
                               u"SELECT id FROM NI_ZM t WHERE t.shape.numpts = 0 AND "
                               u"(t.shape.minx <> 0 OR t.shape.maxy <> 0 OR t.shape.minz <> 0 "
                               u"OR t.shape.maxz <> 0 OR t.shape.minm <> 0 OR t.shape.maxm "
                               u"<> 0 OR t.shape.area <> 0 OR t.shape.len <> 0)"),
          "")
          << "an empty shape's values are 0";

      // Back through the library's object reader, over the layer the insert
      // made for the table.
      instancetest::LayerStream ls(conn(), 1, 100000, 1 << 20, DB_STORAGE_ST_GEOMETRY);
      ls.layer() = *layer;
      DB_StreamRecord *r = ls.get();
      ASSERT_EQ(sttest::run_object_select(r, u"SELECT t.shape FROM NI_ZM t ORDER BY id"), 0);
      for (size_t k = 0; k < std::size(kinds); k++) {
        SCOPED_TRACE(k);
        ASSERT_EQ(db_sda_fetch(&r->main_sda, 1), 0);
        const sttest::Feature *w = written[k].get();
        const int kind = db_stgeom_get_udt_indicator(r, 0) == SE_SDO_GEOMETRY_NULL
                             ? SE_SDO_GEOMETRY_NULL
                             : db_stgeom_get_udt_indicator_for_wkt_nil(r, nullptr, 0);
        EXPECT_EQ(kind, !w ? SE_SDO_GEOMETRY_NULL : kinds[k] == kEmpty ? SE_SDO_GEOMETRY_EMPTY : 2);
        if (kind != 2 || !w) continue;
        sttest::Feature f;
        r->feature = &f;
        ASSERT_EQ(db_stgeom_get_type_columns(r, 0), 0);
        ASSERT_EQ(db_stgeom_get_points_by_udt_locator(r, 0), 0) << utf8(r->extended_error.message);
        ASSERT_EQ(db_stgeom_copy_shape(r, &f, 0), 0);
        r->feature = nullptr;
        EXPECT_EQ(f.entity, w->entity);
        EXPECT_EQ(f.numofpts, w->numofpts);
        const int64_t got[] = {f.minx, f.miny, f.maxx, f.maxy, f.minz, f.maxz, f.minm, f.maxm};
        const int64_t want[] = {w->minx,
                                w->miny,
                                w->maxx,
                                w->maxy,
                                t.zm & kZValues ? w->minz : 0,
                                t.zm & kZValues ? w->maxz : 0,
                                t.zm & kMeasures ? w->minm : 0,
                                t.zm & kMeasures ? w->maxm : 0};
        EXPECT_EQ(std::vector<int64_t>(std::begin(got), std::end(got)),
                  std::vector<int64_t>(std::begin(want), std::end(want)))
            << "envelope, z and m ranges";
        EXPECT_TRUE(f.bytes() == w->bytes()) << "points byte for byte";
      }
      EXPECT_EQ(db_sda_fetch(&r->main_sda, 1), DB_ORA_NO_DATA) << "no other row";
    }
}

}  // namespace
}  // namespace writetest
