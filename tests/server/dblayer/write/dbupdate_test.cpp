// Update streams against the real server: the UPDATE texts (by where
// clause, by row id, through the feature-table join, by ROWID) as one
// golden table, each executed and read back; shapes of the feature-table
// storages rewritten in place or given a new feature where the row had
// none, with their grid rows; SDO_GEOMETRY values set and cleared; one row
// updated by its row id with its ids in the stream's auto-log; the row
// locks another user holds refusing the update; ST_GEOMETRY values set
// by where clause and by row id, and cleared; and one stream run again and
// again on SDO_GEOMETRY and ST_GEOMETRY layers that keep their history in
// their own rows, with shapes and NULLs in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "db_access.h"
#include "db_archive.h"
#include "db_instance.h"
#include "db_logfile.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "db_registry.h"
#include "kvr.h"
#include "log_capture.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "qel_string.h"
#include "st_fixture.h"
#include "statement_log.h"
#include "write_fixture.h"
#include "write_internal.h"

namespace writetest {
namespace {

using repotest::utf8;
using Features = std::vector<std::unique_ptr<geomtest::Feature>>;

std::u16string S_owner_in(std::u16string text, const std::u16string &owner) {
  for (size_t at = text.find(u"<O>"); at != std::u16string::npos; at = text.find(u"<O>"))
    text.replace(at, 3, owner);
  return text;
}

// A w x h rectangle at (x, y) compressed for the layer.
geomtest::Feature *S_rect(Features *keep, SE_LayerRecord *l, double x, double y, double w,
                          double h) {
  keep->push_back(std::make_unique<geomtest::Feature>());
  geomtest::Feature *f = keep->back().get();
  EXPECT_EQ(KvrsShapeInit(f, l->coordref), 0);
  const auto ring = shapecases::P({x, y, x, y + h, x + w, y + h, x + w, y, x, y});
  EXPECT_EQ(KvrShapeGeneratePolygon(f, 5, 1, nullptr, ring.data(), nullptr, nullptr), 0);
  EXPECT_EQ(SES_feature_compress(f, l->eflags), 0);
  return f;
}

class Update : public WriteTest {
 protected:
  // An update stream over columns of table (owner: the test's schema).
  DB_StreamRecord *update_stream(int32_t layer_id, const std::u16string &table,
                                 const std::vector<SE_COLUMN_DEFW> &defs, const char16_t *where,
                                 const SE_Registration *reg = nullptr) {
    DB_StreamRecord *s = open_stream(layer_id);
    s->layer = nullptr;
    defs_.push_back(std::make_unique<std::vector<SE_COLUMN_DEFW>>(defs));
    std::vector<const SE_WCHAR *> names;
    for (const SE_COLUMN_DEFW &d : *defs_.back()) names.push_back(d.name);
    EXPECT_EQ(DB_stream_init_update_table(s, reg, table.c_str(), int16_t(names.size()),
                                          names.data(), where ? SES_wstrdup(where) : nullptr),
              0)
        << utf8(s->extended_error.message);
    EXPECT_EQ(DB_stream_init_update_buffer(s, int16_t(names.size()), defs_.back()->data()), 0);
    return s;
  }
  // A set-row stream of the registration over the columns, the row id last.
  DB_StreamRecord *row_stream(int32_t layer_id, const SE_Registration &reg,
                              const std::vector<SE_COLUMN_DEFW> &defs) {
    DB_StreamRecord *s = open_stream(layer_id);
    s->layer = nullptr;
    defs_.push_back(std::make_unique<std::vector<SE_COLUMN_DEFW>>(defs));
    std::vector<const SE_WCHAR *> names;
    for (const SE_COLUMN_DEFW &d : *defs_.back()) names.push_back(d.name);
    EXPECT_EQ(DB_stream_init_set_row(s, &reg, -1, int16_t(names.size()), names.data()), 0)
        << utf8(s->extended_error.message);
    EXPECT_EQ(DB_stream_init_update_buffer(s, int16_t(names.size()), defs_.back()->data()), 0);
    return s;
  }
  // Rows ID 1.. of layer id's table, a rectangle at (10 + i, 10) each, or
  // a NULL shape where shapes[i] is false.
  void insert_rows(int32_t id, const std::vector<bool> &shapes, Features *keep) {
    SE_Registration reg = registration(id, owner(), u"T" + S16(id), DB_REG_HAS_LAYER);
    const SE_WCHAR *names[] = {u"ID", u"SHAPE"};
    SE_COLUMN_DEFW defs[] = {column(u"ID", DB_COLTYPE_INT32), column(u"SHAPE", DB_COLTYPE_SHAPE)};
    DB_StreamRecord *s = open_stream(id);
    ASSERT_EQ(DB_stream_init_insert_table(s, (u"T" + S16(id)).c_str(), &reg, 0, 2, names, nullptr),
              0)
        << utf8(s->extended_error.message);
    ASSERT_EQ(DB_stream_init_array_insert(s, 2, defs, 0), 0);
    for (size_t i = 0; i < shapes.size(); i++) {
      Row row(2);
      row.set_int(0, int32_t(i) + 1);
      if (shapes[i]) row.set_value(1, S_rect(keep, layer(id), 10 + double(i), 10, 1, 1));
      ASSERT_EQ(DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 0, 0),
                0)
          << i << " " << utf8(s->extended_error.message);
    }
  }
  std::string feature_of(int32_t id, int32_t row) {
    std::u16string t = S16(id);
    return repotest::query(conn(),
                           u"SELECT f.numofpts || ':' || f.eminx || ':' || f.emaxy || ':' || "
                           u"rawtohex(f.points) FROM t" +
                               t + u" t, f" + t + u" f WHERE t.shape = f.fid AND t.id = " +
                               S16(row));
  }
  std::string grid_of(int32_t id, int32_t row) {
    std::u16string t = S16(id);
    return repotest::query_list(conn(), u"SELECT s.gx || ':' || s.gy FROM t" + t + u" t, s" + t +
                                            u" s WHERE t.shape = s.sp_fid AND t.id = " + S16(row) +
                                            u" ORDER BY s.gx, s.gy");
  }
  // The ROWID of row id of table, blank padded to the bound width.
  std::u16string rowid_of(const std::u16string &table, int id) {
    std::u16string r =
        dbtest::query_text(conn(), u"SELECT ROWID FROM " + table + u" WHERE id = " + S16(id));
    EXPECT_LE(r.size(), size_t(kRowIdUnits));
    r.resize(size_t(kRowIdUnits), u' ');
    return r;
  }
  // The cases of the national-form tests: row id 1 updated by the where
  // clause "id = 1" (the first column only), row id 2 by its row id (every
  // column, the id last).
  struct NationalCase {
    const char *name;
    bool by_row;
    int32_t id;
  };
  static constexpr NationalCase kNationalCases[] = {{"by where clause", false, 1},
                                                    {"by row id", true, 2}};
  // Writes row through the case's stream over cols of table (registration
  // reg_id for the row-id stream); *out receives the stream.
  void update_national(const NationalCase &c, int32_t reg_id, const std::u16string &table,
                       const std::vector<SE_COLUMN_DEFW> &cols, Row &row, DB_StreamRecord **out) {
    DB_StreamRecord *s = nullptr;
    if (c.by_row) {
      s = row_stream(0, registration(reg_id, owner(), table, 0), cols);
      *out = s;
      ASSERT_EQ(
          DB_stream_execute_update_row(s, row.indicators.data(), row.values.data(), 1, nullptr, 0),
          0)
          << utf8(s->extended_error.message);
    } else {
      s = update_stream(0, table, {cols[0]}, (u"id = " + S16(c.id)).c_str());
      *out = s;
      ASSERT_EQ(DB_stream_execute_update_table(s, row.indicators.data(), row.values.data(), 0), 0)
          << utf8(s->extended_error.message);
    }
  }
  std::vector<std::unique_ptr<std::vector<SE_COLUMN_DEFW>>> defs_;
};

TEST_F(Update, TextsAreGoldenAndRun) {
  repotest::exec(conn(), u"CREATE TABLE u1 (id INTEGER, name NVARCHAR2(20), n INTEGER)");
  for (int i = 1; i <= 4; i++)
    repotest::exec(conn(), u"INSERT INTO u1 VALUES (" + S16(i) + u", 'old', 0)");
  make_layer(4, DB_STORAGE_QELBINARY | 0x1e, 100);
  Features keep;
  insert_rows(4, {true, true, false}, &keep);
  const std::vector<SE_COLUMN_DEFW> name_n = {column(u"NAME", DB_COLTYPE_NSTRING, 20),
                                              column(u"N", DB_COLTYPE_INT32)};
  SE_Registration u1 = registration(21, owner(), u"U1", 0);
  SE_Registration t4 = registration(4, owner(), u"T4", DB_REG_HAS_LAYER);
  // U1's NAME set to name in row id through a set-row stream, the host
  // naming the row-id column (null: the registration's).
  auto by_row_id = [&](const char16_t *name, int32_t id, const char16_t *rowid_column) {
    DB_StreamRecord *s = row_stream(
        0, u1, {column(u"NAME", DB_COLTYPE_NSTRING, 20), column(u"ID", DB_COLTYPE_INT32)});
    Row row(2);
    row.set_text(0, name);
    row.set_int(1, id);
    SE_WCHAR rowid[DB_COLUMN_NAME_UNITS] = {};
    if (rowid_column) db_wcopy(rowid, DB_COLUMN_NAME_UNITS, rowid_column);
    EXPECT_EQ(DB_stream_execute_update_row(s, row.indicators.data(), row.values.data(), 1,
                                           rowid_column ? rowid : nullptr, 0),
              0)
        << utf8(s->extended_error.message);
    return s;
  };
  struct Case {
    const char *name;
    std::function<DB_StreamRecord *()> run;  // sets the stream up and executes it
    const char16_t *text;                    // "<O>" stands for the schema owner
    const char16_t *check;
    const char *expected;
  };
  const Case cases[] = {
      {"by where clause, the word where and blanks dropped",
       [&] {
         DB_StreamRecord *s = update_stream(0, u"U1", name_n, u"  WHERE id >= 3");
         Row row(2);
         row.set_text(0, u"where");
         row.set_int(1, 7);
         EXPECT_EQ(DB_stream_execute_update_table(s, row.indicators.data(), row.values.data(), 0),
                   0)
             << utf8(s->extended_error.message);
         return s;
       },
       u"UPDATE <O>.U1 SET NAME = :a1,N = :a2 WHERE (id >= 3)",
       u"SELECT id || name || n FROM u1 ORDER BY id", "1old0,2old0,3where7,4where7"},
      {"by row id, the row id last", [&] { return by_row_id(u"row", 2, nullptr); },
       u"UPDATE <O>.U1 SET NAME = :a1 WHERE ID = :a2",
       u"SELECT id || name || n FROM u1 ORDER BY id", "1old0,2row0,3where7,4where7"},
      {"by row id, the host naming the row-id column as a plain name in lower case",
       [&] { return by_row_id(u"named", 1, u"id"); },
       u"UPDATE <O>.U1 SET NAME = :a1 WHERE ID = :a2",
       u"SELECT id || name || n FROM u1 ORDER BY id", "1named0,2row0,3where7,4where7"},
      {"through the feature table for a where clause on its columns",
       [&] {
         DB_StreamRecord *s =
             update_stream(4, u"T4", {column(u"ID", DB_COLTYPE_INT32)}, u"emaxx > 10.5", &t4);
         Row row(1);
         row.set_int(0, 40);
         EXPECT_EQ(DB_stream_execute_update_table(s, row.indicators.data(), row.values.data(), 0),
                   0)
             << utf8(s->extended_error.message);
         return s;
       },
       u"UPDATE <O>.T4 SET ID = :a1 WHERE ROWID IN (SELECT T4.ROWID FROM <O>.T4, <O>.F4 SHAPE "
       u"WHERE <O>.T4.SHAPE = SHAPE.FID AND (emaxx > 10.5))",
       u"SELECT id FROM t4 ORDER BY id", "3,40,40"},
      {"by ROWID, three rows",
       [&] {
         DB_StreamRecord *s = update_stream(0, u"U1", name_n, nullptr);
         Row row(2);
         row.set_text(0, u"rowid");
         row.set_int(1, 9);
         EXPECT_EQ(S_copy_row_data(s, row.indicators.data(), row.values.data(), 0), 0);
         std::u16string ids;
         for (int id : {1, 2, 4}) ids += rowid_of(u"u1", id);
         EXPECT_EQ(S_init_update_table_by_rowid(s, 3, ids.c_str(), 0, nullptr, 0), 0)
             << utf8(s->extended_error.message);
         EXPECT_EQ(S_execute_update_table(s), 0) << utf8(s->extended_error.message);
         return s;
       },
       u"UPDATE <O>.U1 SET NAME = :a1, N = :a2 WHERE ROWID in (:row1, :row2, :row3)",
       u"SELECT id || name || n FROM u1 ORDER BY id", "1rowid9,2rowid9,3where7,4rowid9"},
      {"by ROWID, one row",
       [&] {
         DB_StreamRecord *s = update_stream(0, u"U1", {column(u"N", DB_COLTYPE_INT32)}, nullptr);
         Row row(1);
         row.set_int(0, 5);
         EXPECT_EQ(S_copy_row_data(s, row.indicators.data(), row.values.data(), 0), 0);
         std::u16string id = rowid_of(u"u1", 3);
         EXPECT_EQ(S_init_update_table_by_rowid(s, 1, id.c_str(), 0, nullptr, 0), 0);
         EXPECT_EQ(S_execute_update_table(s), 0) << utf8(s->extended_error.message);
         return s;
       },
       u"UPDATE <O>.U1 SET N = :a1 WHERE ROWID = :row1",
       u"SELECT id || name || n FROM u1 ORDER BY id", "1rowid9,2rowid9,3where5,4rowid9"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DB_StreamRecord *s = c.run();
    EXPECT_EQ(utf8(prepared(*S_update_sda(s))), utf8(S_owner_in(c.text, owner())));
    EXPECT_EQ(repotest::query_list(conn(), c.check), c.expected);
  }
}

// National text of an update goes in the national character set form, by
// where clause as by row id, so an NVARCHAR2 column keeps characters a
// database character set other than Unicode lacks; other columns keep the
// implicit form.
TEST_F(Update, NationalTextIsBoundInTheNationalForm) {
  repotest::exec(conn(), u"CREATE TABLE u9 (id INTEGER, name NVARCHAR2(20))");
  for (int i = 1; i <= 2; i++)
    repotest::exec(conn(), u"INSERT INTO u9 VALUES (" + S16(i) + u", 'old')");
  const std::vector<SE_COLUMN_DEFW> name_id = {column(u"NAME", DB_COLTYPE_NSTRING, 20),
                                               column(u"ID", DB_COLTYPE_INT32)};
  const std::u16string text = u"\u00e9\u4e2d\U0001F600";
  for (const NationalCase &c : kNationalCases) {
    SCOPED_TRACE(c.name);
    Row row(2);
    row.set_text(0, text);
    row.set_int(1, c.id);
    DB_StreamRecord *s = nullptr;
    ASSERT_NO_FATAL_FAILURE(update_national(c, 29, u"U9", name_id, row, &s));
    EXPECT_EQ(bind_form(S_update_sda(s), ":a1"), SQLCS_NCHAR) << "NAME";
    if (c.by_row) {
      EXPECT_EQ(bind_form(S_update_sda(s), ":a2"), SQLCS_IMPLICIT) << "ID";
    }
    EXPECT_EQ(repotest::query(conn(), u"SELECT name FROM u9 WHERE id = " + S16(c.id)), utf8(text));
  }
}

// A national CLOB of an update goes in the national character set form
// too, by where clause as by row id, and comes back whole.
TEST_F(Update, NationalClobIsBoundInTheNationalForm) {
  repotest::exec(conn(), u"CREATE TABLE u10 (id INTEGER, note NCLOB)");
  for (int i = 1; i <= 2; i++)
    repotest::exec(conn(), u"INSERT INTO u10 VALUES (" + S16(i) + u", 'old')");
  const std::vector<SE_COLUMN_DEFW> note_id = {column(u"NOTE", DB_COLTYPE_NCLOB),
                                               column(u"ID", DB_COLTYPE_INT32)};
  std::u16string text = u"\u00e9\u4e2d\U0001F600 \u0436";
  DB_LobValue note{int32_t(text.size() * sizeof(char16_t)), 0,
                   reinterpret_cast<unsigned char *>(text.data())};
  for (const NationalCase &c : kNationalCases) {
    SCOPED_TRACE(c.name);
    Row row(2);
    row.set_value(0, &note);
    row.set_int(1, c.id);
    DB_StreamRecord *s = nullptr;
    ASSERT_NO_FATAL_FAILURE(update_national(c, 30, u"U10", note_id, row, &s));
    EXPECT_EQ(bind_form(S_update_sda(s), ":a1"), SQLCS_NCHAR) << "NOTE";
    EXPECT_EQ(repotest::query(conn(), u"SELECT TO_CHAR(note) FROM u10 WHERE id = " + S16(c.id)),
              utf8(text));
  }
}

// The texts of the shape kinds and of history-keeping tables, which the
// other tests run on their own tables: the SDO_GEOMETRY value, the
// ST_GEOMETRY value whole or by its attributes, a NULL shape, the history
// columns, and a list whose first column is the annotation CAD data.
TEST_F(Update, TextsOfShapeKindsAndHistoryColumns) {
  constexpr char16_t kCtor[] =
      u"QEL.ST_GEOMETRY(:st1,:st2,:st3,:st4,:st5,:st6,:st7,:st8,:st9,"
      u":st10,:st11,:st12,:st13,:st14)";
  enum Form { kPlain, kRow, kRowid };
  struct Case {
    const char *name;
    Form form;
    int32_t storage;  // 0: no layer
    bool null_shape, history, anno_first;
    std::u16string text;
    int32_t st_mode;
  } const cases[] = {
      {"plain, SDO value", kPlain, DB_STORAGE_SDO_GEOMETRY, false, false, false,
       u"UPDATE O.T SET ID = :a1,SHAPE = :sdo1 WHERE (id > 1)", 0},
      {"plain, ST value whole", kPlain, DB_STORAGE_ST_GEOMETRY, false, false, false,
       u"UPDATE O.T T SET ID = :a1,SHAPE = :st1 WHERE (id > 1)", 0},
      {"plain, ST value by attributes with history", kPlain, DB_STORAGE_ST_GEOMETRY, false, true,
       false,
       u"UPDATE O.T T SET ID = :a1,SHAPE = " + std::u16string(kCtor) +
           u",roz_from_date = :roz1  WHERE (id > 1) AND ROZ_TO_DATE = :max_date",
       0},
      {"plain, NULL shape", kPlain, DB_STORAGE_QELBINARY, true, false, false,
       u"UPDATE O.T SET ID = :a1,SHAPE = NULL WHERE (id > 1)", 0},
      {"plain without a layer leaves the shape out", kPlain, 0, false, false, false,
       u"UPDATE O.T SET ID = :a1 WHERE (id > 1)", 0},
      {"plain, annotation CAD data first", kPlain, 0, false, false, true,
       u"UPDATE O.T SET SHAPE = :a2 WHERE (id > 1)", 0},
      {"row, ST value by attributes", kRow, DB_STORAGE_ST_GEOMETRY, false, false, false,
       u"UPDATE O.T T SET SHAPE = " + std::u16string(kCtor) + u" WHERE ID = :a2", 3},
      {"row, history", kRow, 0, false, true, false,
       u"UPDATE O.T SET SHAPE = :a1,ROZ_FROM_DATE = :roz1  WHERE ID = :a2 AND ROZ_TO_DATE = "
       u":max_date",
       0},
      {"ROWID, ST value by attributes", kRowid, DB_STORAGE_ST_GEOMETRY, false, false, false,
       u"UPDATE O.T T SET ID = :a1,SHAPE = " + std::u16string(kCtor) +
           u" WHERE ROWID in (:row1, :row2)",
       4},
      {"ROWID, history", kRowid, 0, false, true, false,
       u"UPDATE O.T SET ID = :a1,ROZ_FROM_DATE = :roz1 WHERE ID = :id AND roz_to_date = :max_date",
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DB_StreamRecord *s = plain_stream();
    SE_LayerRecord l{};
    l.eflags = c.storage | 0x1e;
    SES_wstrcpy(l.owner, u"O");
    SES_wstrcpy(l.table_name, u"T");
    SES_wstrcpy(l.spatial_column, u"SHAPE");
    s->layer = c.storage ? &l : nullptr;
    s->insert.sdo_flag = c.storage == DB_STORAGE_SDO_GEOMETRY;
    SES_wstrcpy(s->table_owner, u"O");
    SES_wstrcpy(s->table_name, u"T");
    // The row form's last column is the row id.
    SE_COLUMN_DEFW first = column(c.anno_first ? u"SE_ANNO_CAD_DATA" : u"ID", DB_COLTYPE_INT32);
    SE_COLUMN_DEFW shape = column(u"SHAPE", c.anno_first ? DB_COLTYPE_INT32 : DB_COLTYPE_SHAPE);
    SE_COLUMN_DEFW defs[] = {c.form == kRow ? shape : first, c.form == kRow ? first : shape};
    int16_t ind[] = {0, 0};
    ind[c.form == kRow ? 0 : 1] = int16_t(c.null_shape ? -1 : 0);
    s->column_defs = defs;
    s->column_count = 2;
    s->insert.indicators = ind;
    s->anno_cad_shape_position = c.anno_first ? 0 : -1;
    s->insert.archive_update = c.history;
    SES_wstrcpy(s->insert.archive_rowid_column, u"ID");
    s->where_clause = c.form == kPlain ? SES_wstrdup(u"id > 1") : nullptr;
    SE_WCHAR *text = nullptr;
    int32_t written = 0;
    int rc = c.form == kPlain ? S_gen_update_table_stmt(s, &text, &written)
             : c.form == kRow ? S_gen_update_table_row_stmt(s, 1, nullptr, 0, &text, u"ID")
                              : S_gen_update_table_by_rowid_stmt(s, 2, 1, nullptr, &text);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(utf8(text), utf8(c.text));
    EXPECT_EQ(s->insert.st_mode, c.st_mode);
    free(text);
    s->insert.indicators = nullptr;
    s->column_defs = nullptr;
    s->layer = nullptr;
  }
}

TEST_F(Update, PlainUpdateStaysPreparedAndCountsItsRows) {
  repotest::exec(conn(), u"CREATE TABLE u2 (id INTEGER, n INTEGER)");
  for (int i = 1; i <= 3; i++)
    repotest::exec(conn(), u"INSERT INTO u2 VALUES (" + S16(i) + u", 0)");
  DB_StreamRecord *s = update_stream(0, u"U2", {column(u"N", DB_COLTYPE_INT32)}, u"id <> 2");
  Row row(1);
  row.set_int(0, 1);
  ASSERT_EQ(DB_stream_execute_update_table(s, row.indicators.data(), row.values.data(), 0), 0);
  const SE_WCHAR *text = S_update_sda(s)->sql_text;
  row.set_int(0, 8);
  ASSERT_EQ(DB_stream_execute_update_table(s, row.indicators.data(), row.values.data(), 0), 0);
  EXPECT_EQ(S_update_sda(s)->sql_text, text) << "the same statement ran again";
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT n FROM u2 ORDER BY id"), "8,0,8");
  // A " ?" marker is a parameter bound at each execution.
  DB_StreamRecord *p = update_stream(0, u"U2", {column(u"N", DB_COLTYPE_INT32)}, u"where id = ?");
  EXPECT_EQ(utf8(p->where_clause), "id = :i1");
  DB_ParameterType type[1] = {{DB_COLTYPE_INT32, 0}};
  int32_t id = 0;
  int16_t indicator = 0;
  DB_ParameterValue value[1] = {{&id, nullptr, &indicator, nullptr}};
  DB_stream_set_parameter_info(p, 1, type, value);
  for (int32_t next : {2, 3}) {
    id = next;
    row.set_int(0, 10 + next);
    ASSERT_EQ(DB_stream_execute_update_table(p, row.indicators.data(), row.values.data(), 0), 0)
        << utf8(p->extended_error.message);
  }
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT n FROM u2 ORDER BY id"), "8,12,13");
  DB_StreamRecord *none = update_stream(0, u"U2", {column(u"N", DB_COLTYPE_INT32)}, u"id > 9");
  EXPECT_EQ(DB_stream_execute_update_table(none, row.indicators.data(), row.values.data(), 0),
            SE_NO_ROW_UPDATED);
  DB_StreamRecord *bad = update_stream(0, u"U2", {column(u"N", DB_COLTYPE_INT32)}, u"nosuch = 1");
  EXPECT_EQ(DB_stream_execute_update_table(bad, row.indicators.data(), row.values.data(), 0),
            SE_ATTR_NOEXIST)
      << "a missing column without a layer to join";
  EXPECT_EQ(bad->extended_error.dbms_error, DB_ORA_INVALID_IDENTIFIER);
}

// For each feature-table storage: rows 1 and 2 have a feature, row 3 none.
// One shape for rows 1 and 3 rewrites row 1's feature in place, with its
// grid rows, and gives row 3 a feature of its own; row 2 stays as it was.
TEST_F(Update, FeatureTableShapesAreRewrittenOrCreated) {
  const struct {
    const char *name;
    int32_t storage;
  } storages[] = {
      {"binary", DB_STORAGE_QELBINARY}, {"LOB", DB_STORAGE_QELLOB}, {"WKB", DB_STORAGE_OGCWKB}};
  int32_t id = 50;
  for (const auto &st : storages) {
    SCOPED_TRACE(st.name);
    id++;
    make_layer(id, st.storage | 0x1e, 100);
    Features keep;
    insert_rows(id, {true, true, false}, &keep);
    std::u16string t = u"t" + S16(id);
    std::string fid1 = repotest::query(conn(), u"SELECT shape FROM " + t + u" WHERE id = 1");
    std::string before2 = feature_of(id, 2), grid2 = grid_of(id, 2);
    DB_StreamRecord *s =
        update_stream(id, u"T" + S16(id), {column(u"SHAPE", DB_COLTYPE_SHAPE)}, u"id IN (1, 3)");
    Row row(1);
    row.set_value(0, S_rect(&keep, layer(id), 300, 200, 40, 30));
    ASSERT_EQ(DB_stream_execute_update_table(s, row.indicators.data(), row.values.data(), 0), 0)
        << utf8(s->extended_error.message);
    EXPECT_EQ(repotest::query(conn(), u"SELECT shape FROM " + t + u" WHERE id = 1"), fid1)
        << "rewritten in place";
    EXPECT_FALSE(is_null(u"SELECT shape FROM " + t + u" WHERE id = 3")) << "a new feature";
    EXPECT_EQ(count_of(u"FROM f" + S16(id)), 3);
    EXPECT_EQ(feature_of(id, 1), feature_of(id, 3)) << "the same shape in both rows";
    EXPECT_NE(feature_of(id, 1), before2);
    EXPECT_EQ(feature_of(id, 2), before2) << "row 2 untouched";
    EXPECT_EQ(grid_of(id, 1), grid_of(id, 3)) << "grid rows of the new shape";
    EXPECT_NE(grid_of(id, 1), grid2);
    EXPECT_EQ(grid_of(id, 2), grid2);
    EXPECT_EQ(count_of(u"FROM s" + S16(id) + u" WHERE sp_fid NOT IN (SELECT shape FROM " + t +
                       u" WHERE shape IS NOT NULL)"),
              0)
        << "no grid rows of the old shape left";
    // The shape set to NULL: the reference goes, no feature is written.
    Row null_row(1);
    DB_StreamRecord *n =
        update_stream(id, u"T" + S16(id), {column(u"SHAPE", DB_COLTYPE_SHAPE)}, u"id = 2");
    ASSERT_EQ(
        DB_stream_execute_update_table(n, null_row.indicators.data(), null_row.values.data(), 0), 0)
        << utf8(n->extended_error.message);
    EXPECT_TRUE(is_null(u"SELECT shape FROM " + t + u" WHERE id = 2"));
    EXPECT_EQ(count_of(u"FROM f" + S16(id)), 3);
  }
}

// A shape update whose new grid rows are refused, in a user transaction,
// by where clause and by row id: -51, and the update takes back what it
// wrote (row 1's feature rewritten in place, its old grid rows deleted,
// row 2's new feature); the host's earlier row and its transaction stay.
TEST_F(Update, ARefusedGridInsertTakesTheUpdateBackInAUserTransaction) {
  int32_t id = 80;
  for (bool by_row : {false, true}) {
    SCOPED_TRACE(by_row ? "by row id" : "by where clause");
    id++;
    make_layer(id, DB_STORAGE_QELBINARY | 0x1e, 100);
    Features keep;
    insert_rows(id, {true, false}, &keep);
    const std::u16string t = u"t" + S16(id);
    const std::string feature1 = feature_of(id, 1), grid1 = grid_of(id, 1);
    ASSERT_FALSE(grid1.empty());
    DB_StreamRecord *s =
        by_row ? row_stream(id, registration(id, owner(), u"T" + S16(id), DB_REG_HAS_LAYER),
                            {column(u"SHAPE", DB_COLTYPE_SHAPE), column(u"ID", DB_COLTYPE_INT32)})
               : update_stream(id, u"T" + S16(id), {column(u"SHAPE", DB_COLTYPE_SHAPE)},
                               u"id IN (1, 2)");
    Row row(by_row ? 2 : 1);
    row.set_value(0, S_rect(&keep, layer(id), 300, 200, 40, 30));
    if (by_row) row.set_int(1, 1);
    ASSERT_EQ(DB_trans_user_start(conn()), 0);
    dbtest::exec(conn(), u"INSERT INTO " + t + u" (id, shape) VALUES (100, NULL)");
    QELOCIExecuteFault("(sp_fid, gx", 1);
    EXPECT_EQ(by_row
                  ? DB_stream_execute_update_row(s, row.indicators.data(), row.values.data(), 1,
                                                 nullptr, 0)
                  : DB_stream_execute_update_table(s, row.indicators.data(), row.values.data(), 0),
              SE_DB_IO_ERROR);
    QELOCIExecuteFault(nullptr, 0);
    EXPECT_EQ(db_is_user_trans(conn()), 1);
    EXPECT_EQ(count_of(u"FROM " + t + u" WHERE id = 100"), 1) << "the host's row";
    EXPECT_EQ(feature_of(id, 1), feature1) << "row 1's feature as it was";
    EXPECT_EQ(grid_of(id, 1), grid1) << "with its grid rows";
    EXPECT_TRUE(is_null(u"SELECT shape FROM " + t + u" WHERE id = 2")) << "row 2 without one";
    EXPECT_EQ(count_of(u"FROM f" + S16(id)), 1);
    ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
  }
}

// 250 rows with a feature and 130 without go in batches of 100: every
// row's attribute set, every feature rewritten once, every missing one made
// once.
TEST_F(Update, ManyRowsGoInBatches) {
  const int32_t id = 55;
  make_layer(id, DB_STORAGE_QELBINARY | 0x1e, 100);
  Features keep;
  std::vector<bool> shapes(380, true);
  for (size_t i = 250; i < shapes.size(); i++) shapes[i] = false;
  insert_rows(id, shapes, &keep);
  DB_StreamRecord *s = update_stream(
      id, u"T55", {column(u"ID", DB_COLTYPE_INT32), column(u"SHAPE", DB_COLTYPE_SHAPE)}, nullptr);
  Row row(2);
  row.set_int(0, 7);
  row.set_value(1, S_rect(&keep, layer(id), 500, 500, 2, 2));
  ASSERT_EQ(DB_stream_execute_update_table(s, row.indicators.data(), row.values.data(), 0), 0)
      << utf8(s->extended_error.message);
  EXPECT_EQ(count_of(u"FROM t55 WHERE id = 7"), 380) << "the attribute of every row";
  EXPECT_EQ(count_of(u"FROM t55 WHERE shape IS NULL"), 0);
  EXPECT_EQ(count_of(u"FROM f55"), 380);
  EXPECT_EQ(repotest::query(conn(), u"SELECT COUNT(DISTINCT shape) FROM t55"), "380");
  EXPECT_EQ(count_of(u"FROM t55, f55 WHERE t55.shape = f55.fid AND f55.eminx = (SELECT MIN(eminx) "
                     u"FROM f55) AND f55.emaxx = (SELECT MAX(emaxx) FROM f55)"),
            380)
      << "every row holds the new shape";
  EXPECT_EQ(count_of(u"FROM s55") % 380, 0) << "the same grid cells for every feature";
  EXPECT_EQ(count_of(u"FROM s55 WHERE sp_fid NOT IN (SELECT shape FROM t55)"), 0);
}

// Rows without a feature: their select names its own step when a fetch
// fails, and they take their new feature ids in the order of their row
// ids (the host's registration names ID), however the table's rows lie.
TEST_F(Update, RowsWithoutAFeatureTakeNewIdsInRowIdOrder) {
  const int32_t id = 57;
  make_layer(id, DB_STORAGE_QELBINARY | 0x1e, 100);
  Features keep;
  insert_rows(id, std::vector<bool>(6, false), &keep);
  repotest::exec(conn(), u"UPDATE t57 SET id = id WHERE id <= 3");
  ASSERT_NE(repotest::query_list(conn(), u"SELECT id FROM t57"), "1,2,3,4,5,6")
      << "the rows lie out of their id order";
  const DB_HostBlock host = conn()->host_block;
  static std::u16string schema;
  schema = owner();
  conn()->host_block.host_registration_cb = [](void *, const SE_WCHAR *, SE_Registration *out) {
    *out = registration(57, schema, u"T57", DB_REG_HAS_LAYER);
    return 0;
  };
  const std::vector<SE_COLUMN_DEFW> shape = {column(u"SHAPE", DB_COLTYPE_SHAPE)};
  Row row(1);
  row.set_value(0, S_rect(&keep, layer(id), 300, 200, 4, 3));
  {
    dbtest::LogCapture log;
    QELOCIFetchFault("SHAPE IS NULL", 0, 1555);
    DB_StreamRecord *failing = update_stream(id, u"T57", shape, nullptr);
    EXPECT_EQ(DB_stream_execute_update_table(failing, row.indicators.data(), row.values.data(), 0),
              SE_DB_IO_ERROR);
    QELOCIFetchFault(nullptr, 0, 0);
    EXPECT_TRUE(log.contains("S_update_non_existent_features: OCI Fetch Error (1555)"))
        << testing::PrintToString(log.lines());
  }

  DB_StreamRecord *s = update_stream(id, u"T57", shape, nullptr);
  ASSERT_EQ(DB_stream_execute_update_table(s, row.indicators.data(), row.values.data(), 0), 0)
      << utf8(s->extended_error.message);
  conn()->host_block = host;
  EXPECT_EQ(count_of(u"FROM t57 WHERE shape IS NULL"), 0);
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT shape FROM t57 ORDER BY id"),
            repotest::query_list(conn(), u"SELECT shape FROM t57 ORDER BY shape"))
      << "new feature ids in row-id order";
}

// A where clause over the feature table's columns: the rows with a feature
// that it selects get the new shape; the missing-feature step, which cannot
// read those columns on the table alone, finds no rows through the join.
TEST_F(Update, AWhereClauseOnFeatureColumnsReachesTheRowsWithAFeature) {
  const int32_t id = 56;
  make_layer(id, DB_STORAGE_QELLOB | 0x1e, 100);
  Features keep;
  insert_rows(id, {true, true, false, true}, &keep);  // squares at x 10, 11, -, 13
  std::string fourth = feature_of(id, 4);
  DB_StreamRecord *s = update_stream(id, u"T56", {column(u"SHAPE", DB_COLTYPE_SHAPE)},
                                     u"emaxx BETWEEN 10.5 AND 12.5");
  Row row(1);
  row.set_value(0, S_rect(&keep, layer(id), 50, 50, 3, 3));
  ASSERT_EQ(DB_stream_execute_update_table(s, row.indicators.data(), row.values.data(), 0), 0)
      << utf8(s->extended_error.message);
  EXPECT_EQ(feature_of(id, 1), feature_of(id, 2));
  EXPECT_NE(feature_of(id, 1), fourth);
  EXPECT_EQ(feature_of(id, 4), fourth);
  EXPECT_TRUE(is_null(u"SELECT shape FROM t56 WHERE id = 3"));
}

TEST_F(Update, SdoValuesAreSetAndCleared) {
  const int32_t id = 60;
  repotest::exec(conn(), u"CREATE TABLE t60 (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
  for (int i = 1; i <= 3; i++)
    repotest::exec(conn(), u"INSERT INTO t60 (id) VALUES (" + S16(i) + u")");
  insert_layer_row(id, u"T60", DB_STORAGE_SDO_GEOMETRY | 0x1e);
  Features keep;
  geomtest::Feature *f = S_rect(&keep, layer(id), 2, 3, 1, 1);
  DB_StreamRecord *s = update_stream(id, u"T60", {column(u"SHAPE", DB_COLTYPE_SHAPE)}, u"id <= 2");
  Row row(1);
  row.set_value(0, f);
  ASSERT_EQ(DB_stream_execute_update_table(s, row.indicators.data(), row.values.data(), 0), 0)
      << utf8(s->extended_error.message);
  EXPECT_EQ(utf8(prepared(*S_update_sda(s))), "") << "the ROWID statement is freed at the end";
  EXPECT_EQ(
      repotest::query_list(conn(), u"SELECT NVL(t.shape.sdo_gtype, 0) FROM t60 t ORDER BY id"),
      "2003,2003,0");
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT MIN(c.column_value) || ':' || MAX(c.column_value) "
                                 u"FROM t60 t, TABLE(t.shape.sdo_ordinates) c WHERE t.id = 1"),
            "2:4");
  Row null_row(1);
  DB_StreamRecord *n = update_stream(id, u"T60", {column(u"SHAPE", DB_COLTYPE_SHAPE)}, u"id = 1");
  ASSERT_EQ(
      DB_stream_execute_update_table(n, null_row.indicators.data(), null_row.values.data(), 0), 0)
      << utf8(n->extended_error.message);
  EXPECT_EQ(
      repotest::query_list(conn(), u"SELECT NVL(t.shape.sdo_gtype, 0) FROM t60 t ORDER BY id"),
      "0,2003,0");
  // Rows of an SDO_GEOMETRY layer are locked by the where clause alone: it
  // has no feature table to join.
  SE_Registration reg =
      registration(id, owner(), u"T60",
                   DB_REG_HAS_LAYER | DB_REG_ROW_LOCKS | DB_REG_HAS_ROWID | DB_REG_ROWID_BY_SYSTEM);
  ASSERT_EQ(DB_row_lock_table_create(conn(), &reg), 0);
  repotest::exec(conn(), u"INSERT INTO l60 (row_id, user_name) VALUES (3, 'SOMEONE')");
  for (const char16_t *where : {u"id >= 2", u"id = 1"}) {
    DB_StreamRecord *l = open_stream(id);
    ASSERT_EQ(DB_row_lock_init(l, &reg, 0, 2, 0, DB_ROWLOCK_LOCK_UPDATED), 0);
    std::vector<const SE_WCHAR *> names = {u"SHAPE"};
    ASSERT_EQ(DB_stream_init_update_table(l, &reg, u"T60", 1, names.data(), SES_wstrdup(where)), 0);
    SE_COLUMN_DEFW defs[] = {column(u"SHAPE", DB_COLTYPE_SHAPE)};
    ASSERT_EQ(DB_stream_init_update_buffer(l, 1, defs), 0);
    bool refused = where[3] == u'>';
    EXPECT_EQ(DB_stream_execute_update_table(l, row.indicators.data(), row.values.data(), 0),
              refused ? SE_LOCK_CONFLICT : 0)
        << utf8(l->extended_error.message);
  }
  EXPECT_EQ(
      repotest::query_list(conn(), u"SELECT NVL(t.shape.sdo_gtype, 0) FROM t60 t ORDER BY id"),
      "2003,2003,0")
      << "row 3 was not written";
  EXPECT_EQ(
      repotest::query_list(conn(), u"SELECT row_id || ':' || user_name FROM l60 ORDER BY row_id"),
      "1:" + utf8(owner()) + ",3:SOMEONE");
}

// A set-row stream given row id -1 takes the row id from its last value:
// that value is written as the row-id column's, never into the column the
// caller's last name happens to name.
TEST_F(Update, ASetRowStreamWritesItsRowIdOnlyAsTheRowIdColumn) {
  repotest::exec(conn(), u"CREATE TABLE t70 (objectid INTEGER, name VARCHAR2(10), code INTEGER)");
  repotest::exec(conn(), u"INSERT INTO t70 VALUES (5, 'a', 50)");
  repotest::exec(conn(), u"INSERT INTO t70 VALUES (6, 'b', 60)");
  SE_Registration reg = registration(70, owner(), u"T70", DB_REG_HAS_ROWID);
  SES_wstrcpy(reg.rowid_column, u"OBJECTID");
  DB_StreamRecord *s = row_stream(
      0, reg, {column(u"NAME", DB_COLTYPE_STRING, 10), column(u"CODE", DB_COLTYPE_INT32)});
  Row row(2);
  row.set_text(0, u"x");
  row.set_int(1, 5);
  ASSERT_EQ(DB_stream_execute_update_table(s, row.indicators.data(), row.values.data(), 0), 0)
      << utf8(s->extended_error.message);
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT objectid || ':' || name || ':' || code FROM t70 "
                                 u"ORDER BY objectid"),
            "5:x:50,6:b:60");
}

// A set-row stream of a table that is not registered describes the columns
// it writes by their select: a name that names no column of the table is
// refused when the stream is set up (-38), not when a row is written.
TEST_F(Update, AnUnregisteredSetRowStreamDescribesTheColumnsItWrites) {
  SE_DBMS_Column cols[3] = {};
  const SE_WCHAR *names[] = {u"ID", u"NAME", u"CODE"};
  const int32_t types[] = {DB_COLTYPE_INT32, DB_COLTYPE_STRING, DB_COLTYPE_INT32};
  for (int i = 0; i < 3; i++) {
    SES_wstrcpy(cols[i].name, names[i]);
    cols[i].qel_type = types[i];
    cols[i].nullable = 1;
  }
  cols[1].size = 10;
  SE_DBMS_Table t{};
  SES_wstrcpy(t.table_name, u"T71");
  t.columns = cols;
  t.column_count = 3;
  ASSERT_EQ(DB_dbms_table_create_with_metadata(conn(), nullptr, &t, nullptr), 0)
      << utf8(conn()->xerr.message);
  repotest::exec(conn(), u"INSERT INTO t71 VALUES (5, 'a', 50)");
  repotest::exec(conn(), u"INSERT INTO t71 VALUES (6, 'b', 60)");
  auto set_row = [&](std::vector<const SE_WCHAR *> written) {
    DB_StreamRecord *s = open_stream(0);
    s->layer = nullptr;
    DB_stream_set_noreg_dml_mode(s, u"T71", u"ID", 1);
    written.push_back(u"ID");
    int rc = DB_stream_init_set_noreg_row(s, u"T71", int16_t(written.size()), written.data());
    return std::make_pair(rc, s);
  };
  auto [refused, bad] = set_row({u"NAME", u"NO_SUCH"});
  EXPECT_EQ(refused, SE_ATTR_NOEXIST) << utf8(bad->extended_error.message);
  auto [rc, s] = set_row({u"NAME", u"CODE"});
  ASSERT_EQ(rc, 0) << utf8(s->extended_error.message);
  EXPECT_EQ(s->blobtype.definition_count, 2) << "the row id is not written";
  SE_COLUMN_DEFW defs[] = {column(u"NAME", DB_COLTYPE_STRING, 10),
                           column(u"CODE", DB_COLTYPE_INT32), column(u"ID", DB_COLTYPE_INT32)};
  ASSERT_EQ(DB_stream_init_update_buffer(s, 3, defs), 0);
  Row row(3);
  row.set_text(0, u"x");
  row.set_int(1, 7);
  row.set_int(2, 6);
  ASSERT_EQ(DB_stream_execute_update_table(s, row.indicators.data(), row.values.data(), 0), 0)
      << utf8(s->extended_error.message);
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT id || ':' || name || ':' || code FROM t71 "
                                 u"ORDER BY id"),
            "5:a:50,6:x:7");
}

// Insert and update streams of an SDO_GEOMETRY layer write the srid of the
// column's metadata into every value.
TEST_F(Update, SdoValuesCarryTheColumnsSrid) {
  const int32_t id = 61;
  repotest::exec(conn(), u"CREATE TABLE t61 (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
  insert_layer_row(id, u"T61", DB_STORAGE_SDO_GEOMETRY | 0x1e);
  repotest::exec(conn(),
                 u"UPDATE USER_SDO_GEOM_METADATA SET srid = 32633, diminfo = "
                 u"MDSYS.SDO_DIM_ARRAY(MDSYS.SDO_DIM_ELEMENT('X', -400, 1000, 0.0005), "
                 u"MDSYS.SDO_DIM_ELEMENT('Y', -300, 1000, 0.0005)) WHERE table_name = 'T61'");
  Features keep;
  insert_rows(id, {true, true}, &keep);
  DB_StreamRecord *s = update_stream(id, u"T61", {column(u"SHAPE", DB_COLTYPE_SHAPE)}, u"id = 2");
  Row row(1);
  row.set_value(0, S_rect(&keep, layer(id), 20, 20, 1, 1));
  ASSERT_EQ(DB_stream_execute_update_table(s, row.indicators.data(), row.values.data(), 0), 0)
      << utf8(s->extended_error.message);
  EXPECT_EQ(
      repotest::query_list(conn(), u"SELECT id || ':' || t.shape.sdo_srid FROM t61 t ORDER BY id"),
      "1:32633,2:32633");
}

// Annotation and CAD layers of SDO_GEOMETRY storage, their columns added
// by the layer operation: a shape an update stream writes stores the same
// SE_ANNO_CAD_DATA and SE_ANNO_TEXT values as the same shape inserted one
// row at a time. The CAD value is the whole shape for a shape with an
// annotation or CAD data and for every shape of a layer with option bit
// 0x80. Every updated row held a value and a text before: the rules refuse
// a value to a plain shape elsewhere and to a NULL shape, and the update
// clears it.
TEST_F(Update, AnnotationAndCadLayersUpdateAsSingleRowsInsert) {
  const SE_WCHAR *names[] = {u"ID", u"SHAPE"};
  SE_COLUMN_DEFW defs[] = {column(u"ID", DB_COLTYPE_INT32), column(u"SHAPE", DB_COLTYPE_SHAPE)};
  SE_COLUMN_DEFW shape_def[] = {column(u"SHAPE", DB_COLTYPE_SHAPE)};
  int32_t id = 80;
  for (const AnnoLayerCase &c : anno_layer_cases()) {
    SCOPED_TRACE(c.name);
    Features keep;
    std::vector<std::u16string> tables;
    for (bool updated : {false, true}) {
      const std::u16string table = u"T" + S16(id);
      make_anno_layer(id, c.eflags, c.mask);
      if (HasFatalFailure()) return;
      SE_Registration reg = registration(id, owner(), table, DB_REG_HAS_LAYER);
      // One row at a time: each kind, or for the table to update the
      // annotated shape with CAD data (a value and a text) in every row.
      DB_StreamRecord *s = open_stream(id);
      ASSERT_EQ(DB_stream_init_insert_table(s, table.c_str(), &reg, 0, 2, names, nullptr), 0)
          << utf8(s->extended_error.message);
      ASSERT_EQ(DB_stream_init_array_insert(s, 2, defs, 0), 0) << utf8(s->extended_error.message);
      for (int i = 1; i <= 5; i++) {
        Row row(2);
        row.set_int(0, i);
        if (geomtest::Feature *f = anno_shape(&keep, id, updated ? 4 : i)) row.set_value(1, f);
        ASSERT_EQ(DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 0, 0),
                  0)
            << i << " " << utf8(s->extended_error.message);
      }
      for (int i = 1; updated && i <= 5; i++) {
        DB_StreamRecord *u = open_stream(id);
        ASSERT_EQ(DB_stream_init_update_table(u, &reg, table.c_str(), 1, names + 1,
                                              SES_wstrdup((u"id = " + S16(i)).c_str())),
                  0)
            << utf8(u->extended_error.message);
        ASSERT_EQ(DB_stream_init_update_buffer(u, 1, shape_def), 0)
            << utf8(u->extended_error.message);
        Row row(1);
        if (geomtest::Feature *f = anno_shape(&keep, id, i)) row.set_value(0, f);
        ASSERT_EQ(DB_stream_execute_update_table(u, row.indicators.data(), row.values.data(), 0), 0)
            << i << " " << utf8(u->extended_error.message);
      }
      tables.push_back(u"t" + S16(id));
      id++;
    }
    EXPECT_EQ(anno_values(tables[0], false), c.expected);
    EXPECT_EQ(anno_values(tables[1], true), anno_values(tables[0], true))
        << "the update stores what single-row inserts store";
  }
}

// Layer 60's table T60 (ID, SHAPE, NAME; binary storage with its cascade
// trigger) registered and keeping its history in its own rows, rows 1 and
// 2 with a square each.
class HistoryUpdate : public Update {
 protected:
  void SetUp() override {
    Update::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(DB_instance_registry_table_create(conn(), nullptr), 0) << xerr();
    ASSERT_EQ(DB_instance_archives_table_create(conn(), nullptr), 0) << xerr();
    ASSERT_EQ(DB_instance_column_registry_table_create(conn(), nullptr), 0) << xerr();
    static const char *const kPackages[] = {"registry_util", "archive_util", nullptr};
    repotest::load_packages(owner(), kPackages);
    layer_rows(60, 2, true);
    if (HasFatalFailure()) return;
    repotest::exec(conn(), u"ALTER TABLE t60 ADD (name VARCHAR2(10))");
    reg_ = registration(60, owner(), u"T60", DB_REG_HAS_LAYER | DB_REG_HAS_ROWID);
    ASSERT_EQ(DB_sp_registry_def_insert(conn(), &reg_), 0) << xerr();
    ASSERT_EQ(S_nv_archive_enable(conn(), &reg_, 1300000000), 0) << xerr();
    reg_.object_flags |= DB_REG_ARCHIVING;
    current_ = current();
  }
  std::string xerr() const { return utf8(conn()->xerr.message); }
  // Each version of each row, oldest first: "id:name:x" (x the largest x
  // of its feature, - without one), the closed ones marked.
  std::string versions() {
    return repotest::query_list(
        conn(),
        u"SELECT t.id || ':' || NVL(t.name, '-') || ':' || NVL((SELECT TO_CHAR(f.emaxx) FROM "
        u"f60 f WHERE f.fid = t.shape), '-') || CASE WHEN t.roz_to_date > TO_DATE('9000-01-01', "
        u"'YYYY-MM-DD') THEN '' ELSE '(closed)' END FROM t60 t ORDER BY t.id, t.roz_from_date");
  }
  // "id:fid" of the current rows.
  std::string current() {
    return repotest::query_list(conn(),
                                u"SELECT id || ':' || shape FROM t60 WHERE roz_to_date > "
                                u"TO_DATE('9000-01-01', 'YYYY-MM-DD') ORDER BY id");
  }
  // What no version may do: share a feature with another, name a missing
  // one or one without grid rows; and no feature or grid row without one.
  void expect_own_features() {
    EXPECT_EQ(count_of(u"FROM (SELECT shape FROM t60 WHERE shape IS NOT NULL GROUP BY shape "
                       u"HAVING COUNT(*) > 1)"),
              0);
    EXPECT_EQ(count_of(u"FROM t60 t WHERE t.shape IS NOT NULL AND NOT EXISTS (SELECT 1 FROM s60 "
                       u"s WHERE s.sp_fid = t.shape)"),
              0);
    EXPECT_EQ(count_of(u"FROM f60 WHERE fid NOT IN (SELECT shape FROM t60 WHERE shape IS NOT "
                       u"NULL)"),
              0);
    EXPECT_EQ(count_of(u"FROM s60 WHERE sp_fid NOT IN (SELECT shape FROM t60 WHERE shape IS NOT "
                       u"NULL)"),
              0);
    EXPECT_EQ(current(), current_) << "the current rows keep their feature ids";
  }
  DB_StreamRecord *at(DB_StreamRecord *s, double julian_day) {
    EXPECT_EQ(DB_stream_set_archive_time(s, julian_day), 0);
    return s;
  }
  SE_Registration reg_{};
  std::string current_;
  Features keep_;
};

// Each update of a row closes its current version, which keeps the shape
// it had in a feature of its own, while the current row keeps its feature
// id: a shape by where clause, a name (no feature written), a shape by row
// id. An update that fails after the close leaves every version as it was.
TEST_F(HistoryUpdate, ClosedVersionsKeepFeaturesOfTheirOwn) {
  SE_LayerRecord *l = layer(60);
  const double kDay = 2460000.5;
  DB_StreamRecord *shape =
      at(update_stream(60, u"T60", {column(u"SHAPE", DB_COLTYPE_SHAPE)}, u"ID = 1", &reg_), kDay);
  Row r1(1);
  r1.set_value(0, S_rect(&keep_, l, 40, 10, 2, 2));
  ASSERT_EQ(DB_stream_execute_update_table(shape, r1.indicators.data(), r1.values.data(), 0), 0)
      << utf8(shape->extended_error.message);
  EXPECT_EQ(versions(), "1:-:12(closed),1:-:42,2:-:13");
  expect_own_features();

  DB_StreamRecord *name = at(
      update_stream(60, u"T60", {column(u"NAME", DB_COLTYPE_STRING, 10)}, u"ID = 2", &reg_), kDay);
  Row r2(1);
  r2.set_text(0, u"two");
  ASSERT_EQ(DB_stream_execute_update_table(name, r2.indicators.data(), r2.values.data(), 0), 0)
      << utf8(name->extended_error.message);
  EXPECT_EQ(versions(), "1:-:12(closed),1:-:42,2:-:13(closed),2:two:13");
  expect_own_features();

  DB_StreamRecord *row =
      at(row_stream(60, reg_,
                    {column(u"NAME", DB_COLTYPE_STRING, 10), column(u"SHAPE", DB_COLTYPE_SHAPE),
                     column(u"ID", DB_COLTYPE_INT32)}),
         kDay + 1);
  Row r3(3);
  r3.set_text(0, u"one");
  r3.set_value(1, S_rect(&keep_, l, 50, 10, 2, 2));
  r3.set_int(2, 1);
  ASSERT_EQ(
      DB_stream_execute_update_row(row, r3.indicators.data(), r3.values.data(), 1, nullptr, 0), 0)
      << utf8(row->extended_error.message);
  const std::string kAfter = "1:-:12(closed),1:-:42(closed),1:one:52,2:-:13(closed),2:two:13";
  EXPECT_EQ(versions(), kAfter);
  expect_own_features();

  // A name too long for its column fails the update after the close.
  r3.set_text(0, u"far too long a name");
  r3.set_value(1, S_rect(&keep_, l, 60, 10, 2, 2));
  EXPECT_EQ(DB_stream_execute_update_row(at(row, kDay + 2), r3.indicators.data(), r3.values.data(),
                                         1, nullptr, 0),
            SE_DB_IO_ERROR);
  EXPECT_EQ(versions(), kAfter);
  expect_own_features();
}

// A row id given NULL (indicator 1, whatever the value pointer shows)
// names no object: an update of that row locks and closes no current row
// (the stream's buffer still holds the row id of the stream's row before,
// whose row was locked, closed, copied and reopened), and an imported row
// refused without one is recorded without an object id.
TEST_F(HistoryUpdate, ANullRowIdNamesNoObject) {
  const double kDay = 2460000.5;
  DB_StreamRecord *row =
      at(row_stream(60, reg_,
                    {column(u"NAME", DB_COLTYPE_STRING, 10), column(u"ID", DB_COLTYPE_INT32)}),
         kDay);
  Row named(2);
  named.set_text(0, u"two");
  named.set_int(1, 2);
  ASSERT_EQ(DB_stream_execute_update_row(row, named.indicators.data(), named.values.data(), 1,
                                         nullptr, 0),
            0)
      << utf8(row->extended_error.message);
  repotest::exec(conn(), u"COMMIT");
  const std::string kept = versions();
  named.set_text(0, u"nobody");
  named.indicators[1] = 1;  // NULL; the value pointer still shows 2
  qeltest::StatementLog statements;
  EXPECT_EQ(DB_stream_execute_update_row(at(row, kDay + 1), named.indicators.data(),
                                         named.values.data(), 1, nullptr, 0),
            SE_NO_ROW_UPDATED);
  EXPECT_EQ(versions(), kept);
  EXPECT_EQ(statements.calls("%FOR UPDATE%"), "") << "a current row was locked";
  EXPECT_EQ(statements.calls("%SET \"ROZ_TO_DATE\"%"), "") << "a current row was closed";
  db_transaction_rollback(conn());

  DB_StreamRecord *s = at(plain_stream(), kDay + 2);
  ASSERT_EQ(DB_stream_archive_import_edit(s), 0);
  const SE_WCHAR *names[] = {u"ID", u"NAME"};
  SE_COLUMN_DEFW defs[] = {column(u"ID", DB_COLTYPE_INT32), column(u"NAME", DB_COLTYPE_STRING, 40)};
  ASSERT_EQ(DB_stream_init_insert_table(s, u"T60", &reg_, 0, 2, names, nullptr), 0)
      << utf8(s->extended_error.message);
  ASSERT_EQ(DB_stream_init_array_insert(s, 2, defs, 0), 0);
  Row refused(2);
  refused.set_int(0, 7);
  refused.indicators[0] = 1;  // NULL; the value pointer shows 7
  refused.set_text(1, u"far too long a name");
  EXPECT_EQ(
      DB_stream_execute_insert_table(s, refused.indicators.data(), refused.values.data(), 0, 0), 0)
      << "an import goes on past a refused row";
  ASSERT_EQ(DB_stream_archive_import_error(s), 0);
  int32_t id = -1;
  SE_WCHAR key[DB_ARCHIVE_IMPORT_KEY_UNITS], message[DB_ARCHIVE_IMPORT_MESSAGE_UNITS];
  ASSERT_EQ(DB_stream_archive_error_next(s, &id, key, message), 0);
  EXPECT_EQ(id, 0) << "the refused row named no object";
}

// An SDO_GEOMETRY layer's table T61 keeping its history in its own rows:
// one update stream by where clause, run again and again, writes each
// run's shape or NULL into the current row (the statement it keeps serves
// only runs of the same kind).
TEST_F(HistoryUpdate, AKeptUpdateWritesEachRunsShapeOrNull) {
  repotest::exec(conn(), u"CREATE TABLE t61 (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
  repotest::exec(conn(), u"INSERT INTO t61 (id) VALUES (1)");
  insert_layer_row(61, u"T61", DB_STORAGE_SDO_GEOMETRY | 0x1e);
  if (HasFatalFailure()) return;
  SE_Registration reg = registration(61, owner(), u"T61", DB_REG_HAS_LAYER | DB_REG_HAS_ROWID);
  ASSERT_EQ(DB_sp_registry_def_insert(conn(), &reg), 0) << xerr();
  ASSERT_EQ(S_nv_archive_enable(conn(), &reg, 1300000000), 0) << xerr();
  reg.object_flags |= DB_REG_ARCHIVING;
  DB_StreamRecord *s =
      update_stream(61, u"T61", {column(u"SHAPE", DB_COLTYPE_SHAPE)}, u"ID = 1", &reg);
  Row value(1), null(1);
  value.set_value(0, S_rect(&keep_, layer(61), 2, 3, 1, 1));
  const struct {
    const char *name;
    Row *row;
    const char *gtype;
  } runs[] = {{"a NULL", &null, "0"},
              {"a shape after a NULL", &value, "2003"},
              {"a NULL after a shape", &null, "0"},
              {"a shape again", &value, "2003"}};
  double day = 2460000.5;
  for (const auto &r : runs) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(DB_stream_execute_update_table(at(s, day++), r.row->indicators.data(),
                                             r.row->values.data(), 0),
              0)
        << utf8(s->extended_error.message);
    EXPECT_EQ(repotest::query(conn(),
                              u"SELECT NVL(t.shape.sdo_gtype, 0) FROM t61 t WHERE "
                              u"roz_to_date > TO_DATE('9000-01-01', 'YYYY-MM-DD')"),
              r.gtype);
  }
  EXPECT_EQ(count_of(u"FROM t61"), 5) << "each run closed the row it found";
}

class UpdateRow : public Update {
 protected:
  // An open log of owner().T<id> holding row ids; its descriptor.
  int32_t open_log(int32_t id) {
    start_logs();
    SE_LogFile log{};
    db_wcopy(log.name, DB_LOG_NAME_UNITS, (owner() + u".updated").c_str());
    db_wcopy(log.table_name, DB_LOG_NAME_UNITS, (owner() + u".T" + S16(id)).c_str());
    log.flags = SE_LOG_PERSISTENT | SE_LOG_ROWID_LOG;
    log.registration_id = id;
    log.registration = registration(id, owner(), u"T" + S16(id), DB_REG_HAS_LAYER);
    int32_t fd = 0;
    EXPECT_EQ(DB_log_open(conn(), &log, 3, &fd), SE_SUCCESS);
    return fd;
  }
  std::vector<int32_t> logged(int32_t fd) {
    EXPECT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);
    std::vector<int32_t> ids = logged_ids(conn(), owner() + u".updated");
    end_logs();
    return ids;
  }
};

// A where clause over the feature table's columns, on an auto-logging
// stream: the log's query of the rows fails on the table alone as the
// update would, and both take the join to the feature table; the join form
// stays prepared, so the next execution runs it without preparing again.
TEST_F(UpdateRow, AWhereClauseOnFeatureColumnsIsLoggedAndKeptThroughTheJoin) {
  const int32_t id = 71;
  make_layer(id, DB_STORAGE_QELLOB | 0x1e, 100);
  Features keep;
  insert_rows(id, {true, true, false, true}, &keep);  // squares at x 10, 11, -, 13
  repotest::exec(conn(), u"ALTER TABLE t71 ADD (name NVARCHAR2(10))");
  SE_Registration reg = registration(id, owner(), u"T71", DB_REG_HAS_LAYER);
  int32_t fd = open_log(id);
  DB_StreamRecord *s = update_stream(id, u"T71", {column(u"NAME", DB_COLTYPE_NSTRING, 10)},
                                     u"emaxx BETWEEN 10.5 AND 12.5", &reg);
  Row row(1);
  row.set_text(0, u"near");
  ASSERT_EQ(DB_stream_execute_update_table(s, row.indicators.data(), row.values.data(), fd), 0)
      << utf8(s->extended_error.message);
  EXPECT_EQ(
      repotest::query_list(conn(), u"SELECT id || ':' || NVL(name, '-') FROM t71 ORDER BY id"),
      "1:near,2:near,3:-,4:-");
  const ub4 prepares = QELOCIStmtPrepares("UPDATE");
  row.set_text(0, u"again");
  ASSERT_EQ(DB_stream_execute_update_table(s, row.indicators.data(), row.values.data(), fd), 0)
      << utf8(s->extended_error.message);
  EXPECT_EQ(QELOCIStmtPrepares("UPDATE"), prepares) << "the join form ran again as prepared";
  EXPECT_EQ(
      repotest::query_list(conn(), u"SELECT id || ':' || NVL(name, '-') FROM t71 ORDER BY id"),
      "1:again,2:again,3:-,4:-");
  std::vector<int32_t> ids = logged(fd);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2}));
}

TEST_F(UpdateRow, RowsByIdKeepOrGainTheirFeatureAndAreLogged) {
  const int32_t id = 70;
  make_layer(id, DB_STORAGE_QELLOB | 0x1e, 100);
  Features keep;
  insert_rows(id, {true, false, true}, &keep);
  std::string fid1 = repotest::query(conn(), u"SELECT shape FROM t70 WHERE id = 1");
  int32_t fd = open_log(id);
  ASSERT_GT(fd, 0);
  SE_Registration reg = registration(id, owner(), u"T70", DB_REG_HAS_LAYER);
  DB_StreamRecord *s =
      row_stream(id, reg, {column(u"SHAPE", DB_COLTYPE_SHAPE), column(u"ID", DB_COLTYPE_INT32)});
  for (int32_t row_id : {1, 2}) {
    SCOPED_TRACE(row_id);
    Row row(2);
    row.set_value(0, S_rect(&keep, layer(id), 100, 100, 5, 5));
    row.set_int(1, row_id);
    ASSERT_EQ(
        DB_stream_execute_update_row(s, row.indicators.data(), row.values.data(), 1, nullptr, fd),
        0)
        << utf8(s->extended_error.message);
  }
  EXPECT_EQ(repotest::query(conn(), u"SELECT shape FROM t70 WHERE id = 1"), fid1) << "in place";
  EXPECT_FALSE(is_null(u"SELECT shape FROM t70 WHERE id = 2")) << "a new feature for row 2";
  EXPECT_EQ(feature_of(id, 1), feature_of(id, 2));
  EXPECT_NE(feature_of(id, 3), feature_of(id, 1));
  EXPECT_EQ(grid_of(id, 1), grid_of(id, 2));
  EXPECT_EQ(logged(fd), (std::vector<int32_t>{1, 2})) << "the updated row ids";
  // A row that does not exist, with and without a shape, and a NULL row
  // id (no value, or a value its indicator leaves) by row id or as the
  // feature id: nothing written, no feature made or rewritten.
  const std::string features = repotest::query(conn(), u"SELECT COUNT(*) FROM f70");
  const std::string first = feature_of(id, 1);
  int32_t left = 1;
  s->autolog_on = 0;  // its log is closed
  const struct {
    const char *name;
    bool shape;
    int32_t by_row_id;
    int32_t id;  // 0: NULL
    void *value;
  } cases[] = {{"a missing row", false, 1, 99, nullptr},
               {"a missing row with a shape", true, 1, 99, nullptr},
               {"a NULL row id", true, 1, 0, nullptr},
               {"a NULL row id with a value left", true, 1, 0, &left},
               {"a NULL row id without a shape", false, 1, 0, &left},
               {"a NULL feature id with a value left", true, 0, 0, &left}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The stream's last row named row 1 (its feature by its id).
    Row one(2);
    one.set_value(0, S_rect(&keep, layer(id), 100, 100, 5, 5));
    one.set_int(1, c.by_row_id ? 1 : std::stoi(fid1));
    ASSERT_EQ(DB_stream_execute_update_row(s, one.indicators.data(), one.values.data(), c.by_row_id,
                                           nullptr, 0),
              0)
        << utf8(s->extended_error.message);
    Row missing(2);
    if (c.shape) missing.set_value(0, S_rect(&keep, layer(id), 50, 50, 5, 5));
    if (c.id)
      missing.set_int(1, c.id);
    else
      missing.values[1] = c.value;
    EXPECT_EQ(DB_stream_execute_update_row(s, missing.indicators.data(), missing.values.data(),
                                           c.by_row_id, nullptr, 0),
              SE_NO_ROW_UPDATED);
    EXPECT_EQ(repotest::query(conn(), u"SELECT COUNT(*) FROM f70"), features);
    EXPECT_EQ(feature_of(id, 1), first);
  }
}

// One stream set up for a row of one layer's table, then for a row of
// another's: the second row's feature is looked up in its own table and a
// new one is written to its own feature table (the first table's row 1 has
// feature 1, which in the second is row 2's).
TEST_F(UpdateRow, AStreamSetUpAgainReadsAndWritesTheNewTablesFeatures) {
  Features keep;
  make_layer(72, DB_STORAGE_QELLOB | 0x1e, 100);
  make_layer(73, DB_STORAGE_QELLOB | 0x1e, 100);
  insert_rows(72, {true, false}, &keep);
  insert_rows(73, {false, true}, &keep);
  const std::string second = feature_of(73, 2);
  const std::vector<SE_COLUMN_DEFW> cols{column(u"SHAPE", DB_COLTYPE_SHAPE),
                                         column(u"ID", DB_COLTYPE_INT32)};
  SE_Registration reg72 = registration(72, owner(), u"T72", DB_REG_HAS_LAYER);
  DB_StreamRecord *s = row_stream(72, reg72, cols);
  Row first(2);
  first.set_value(0, S_rect(&keep, layer(72), 100, 100, 5, 5));
  first.set_int(1, 2);
  ASSERT_EQ(
      DB_stream_execute_update_row(s, first.indicators.data(), first.values.data(), 1, nullptr, 0),
      0)
      << utf8(s->extended_error.message);
  ASSERT_FALSE(is_null(u"SELECT shape FROM t72 WHERE id = 2"));
  const std::string features72 = repotest::query(conn(), u"SELECT COUNT(*) FROM f72");

  SE_Registration reg73 = registration(73, owner(), u"T73", DB_REG_HAS_LAYER);
  s->layer = nullptr;
  const SE_WCHAR *names[] = {cols[0].name, cols[1].name};
  ASSERT_EQ(DB_stream_init_set_row(s, &reg73, -1, 2, names), 0) << utf8(s->extended_error.message);
  defs_.push_back(std::make_unique<std::vector<SE_COLUMN_DEFW>>(cols));
  ASSERT_EQ(DB_stream_init_update_buffer(s, 2, defs_.back()->data()), 0);
  Row row(2);
  row.set_value(0, S_rect(&keep, layer(73), 50, 50, 5, 5));
  row.set_int(1, 1);
  ASSERT_EQ(
      DB_stream_execute_update_row(s, row.indicators.data(), row.values.data(), 1, nullptr, 0), 0)
      << utf8(s->extended_error.message);
  EXPECT_FALSE(is_null(u"SELECT shape FROM t73 WHERE id = 1")) << "row 1 of t73 has no feature";
  EXPECT_EQ(feature_of(73, 2), second) << "row 2's feature is not row 1's";
  EXPECT_NE(feature_of(73, 1), "") << "the new feature is in f73";
  EXPECT_EQ(repotest::query(conn(), u"SELECT COUNT(*) FROM f72"), features72) << "none in f72";
}

TEST_F(UpdateRow, RowsOfAWhereClauseAreLoggedByTheirQuery) {
  repotest::exec(conn(), u"CREATE TABLE t71 (id INTEGER, n INTEGER)");
  for (int i = 1; i <= 4; i++)
    repotest::exec(conn(), u"INSERT INTO t71 VALUES (" + S16(i) + u", 0)");
  int32_t fd = open_log(71);
  ASSERT_GT(fd, 0);
  SE_Registration reg = registration(71, owner(), u"T71", DB_REG_HAS_ROWID);
  DB_StreamRecord *s =
      update_stream(0, u"T71", {column(u"N", DB_COLTYPE_INT32)}, u"id IN (2, 4)", &reg);
  Row row(1);
  row.set_int(0, 6);
  ASSERT_EQ(DB_stream_execute_update_table(s, row.indicators.data(), row.values.data(), fd), 0)
      << utf8(s->extended_error.message);
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT n FROM t71 ORDER BY id"), "0,6,0,6");
  EXPECT_EQ(logged(fd), (std::vector<int32_t>{2, 4}));
}

TEST_F(Update, AnotherUsersRowLockRefusesTheUpdate) {
  repotest::exec(conn(), u"CREATE TABLE t80 (id INTEGER, n INTEGER)");
  for (int i = 1; i <= 3; i++)
    repotest::exec(conn(), u"INSERT INTO t80 VALUES (" + S16(i) + u", 0)");
  SE_Registration reg = registration(80, owner(), u"T80",
                                     DB_REG_ROW_LOCKS | DB_REG_HAS_ROWID | DB_REG_ROWID_BY_SYSTEM);
  ASSERT_EQ(DB_row_lock_table_create(conn(), &reg), 0);
  repotest::exec(conn(), u"INSERT INTO l80 (row_id, user_name) VALUES (2, 'SOMEONE')");
  struct Case {
    const char *name;
    const char16_t *where;
    int status;
    const char *values, *locks;
  } const cases[] = {
      {"the other user's row", u"id >= 2", SE_LOCK_CONFLICT, "0,0,0", "2:SOMEONE"},
      {"rows nobody else holds", u"id <> 2", 0, "5,0,5", "1:<U>,2:SOMEONE,3:<U>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DB_StreamRecord *s = open_stream(0);
    ASSERT_EQ(DB_row_lock_init(s, &reg, 0, 2, 0, DB_ROWLOCK_LOCK_UPDATED), 0);
    std::vector<const SE_WCHAR *> names = {u"N"};
    ASSERT_EQ(DB_stream_init_update_table(s, &reg, u"T80", 1, names.data(), SES_wstrdup(c.where)),
              0);
    SE_COLUMN_DEFW defs[] = {column(u"N", DB_COLTYPE_INT32)};
    ASSERT_EQ(DB_stream_init_update_buffer(s, 1, defs), 0);
    Row row(1);
    row.set_int(0, 5);
    EXPECT_EQ(DB_stream_execute_update_table(s, row.indicators.data(), row.values.data(), 0),
              c.status)
        << utf8(s->extended_error.message);
    EXPECT_EQ(repotest::query_list(conn(), u"SELECT n FROM t80 ORDER BY id"), c.values);
    std::string locks = c.locks;
    for (size_t at = locks.find("<U>"); at != std::string::npos; at = locks.find("<U>"))
      locks.replace(at, 3, utf8(owner()));
    EXPECT_EQ(
        repotest::query_list(conn(), u"SELECT row_id || ':' || user_name FROM l80 ORDER BY row_id"),
        locks);
  }
}

// ST_GEOMETRY values on the instance that holds the type: set for the rows
// of a where clause and for one row by its id, read back attribute-wise and
// as the stored points, and set to NULL.
class StUpdate : public sttest::StTest {};

TEST_F(StUpdate, ValuesAreSetByWhereClauseAndByRowIdAndCleared) {
  db_execute_ddlsql(conn(), u"DROP TABLE st_u", 0, DB_EXEC_PLAIN);  // left by a failed run
  repotest::exec(conn(), u"CREATE TABLE st_u (id INTEGER, shape QEL.ST_GEOMETRY)");
  for (int i = 1; i <= 3; i++)
    repotest::exec(conn(), u"INSERT INTO st_u (id) VALUES (" + S16(i) + u")");
  int32_t srid = repository_srid(-1000, 1000, "UNKNOWN");
  repotest::exec(conn(),
                 u"INSERT INTO layers (layer_id, description, owner, table_name, "
                 u"spatial_column, eflags, layer_mask, gsize1, gsize2, gsize3, minx, miny, "
                 u"maxx, maxy, cdate, srid, base_layer_id) VALUES (7, 'st', 'QEL', 'ST_U', "
                 u"'SHAPE', " +
                     S16(DB_STORAGE_ST_GEOMETRY | 0x1e) +
                     u", 0, 0, 0, 0, 0, 0, "
                     u"1, 1, 5, " +
                     S16(srid) + u", 0)");
  if (!conn()->layer_cache) {
    ASSERT_EQ(db_layers_cache_create(conn(), 10), 0);
  }
  SE_LayerRecord *l = nullptr;
  ASSERT_EQ(DB_layer_get_info(conn(), nullptr, 7, &l), 0) << utf8(conn()->xerr.message);
  SE_Registration reg = registration(7, u"QEL", u"ST_U", DB_REG_HAS_LAYER);
  sttest::Feature line, other;
  sttest::make_line(&line, l->coordref, 20, false, false);
  sttest::make_line(&other, l->coordref, 7, false, false);
  const std::u16string numpts = u"SELECT NVL(t.shape.numpts, 0) FROM st_u t ORDER BY id";

  SE_COLUMN_DEFW shape[] = {column(u"SHAPE", DB_COLTYPE_SHAPE)};
  const SE_WCHAR *names[] = {u"SHAPE"};
  DB_StreamRecord *s = st_stream();
  ASSERT_EQ(DB_stream_init_update_table(s, &reg, u"ST_U", 1, names, SES_wstrdup(u"id <= 2")), 0)
      << utf8(s->extended_error.message);
  ASSERT_EQ(DB_stream_init_update_buffer(s, 1, shape), 0);
  Row row(1);
  row.set_value(0, &line);
  ASSERT_EQ(DB_stream_execute_update_table(s, row.indicators.data(), row.values.data(), 0), 0)
      << utf8(s->extended_error.message);
  EXPECT_EQ(repotest::query_list(conn(), numpts), "20,20,0");
  const std::string hex = hex_digits(line.bytes());
  EXPECT_EQ(dbtest::query_text(conn(), u"SELECT rawtohex(t.shape.points) FROM st_u t WHERE id = 2"),
            std::u16string(hex.begin(), hex.end()))
      << "the stored points are the shape's own";

  SE_COLUMN_DEFW by_id[] = {column(u"SHAPE", DB_COLTYPE_SHAPE), column(u"ID", DB_COLTYPE_INT32)};
  const SE_WCHAR *row_names[] = {u"SHAPE", u"ID"};
  DB_StreamRecord *r = st_stream();
  ASSERT_EQ(DB_stream_init_set_row(r, &reg, -1, 2, row_names), 0)
      << utf8(r->extended_error.message);
  ASSERT_EQ(DB_stream_init_update_buffer(r, 2, by_id), 0);
  Row one(2);
  one.set_value(0, &other);
  one.set_int(1, 3);
  ASSERT_EQ(
      DB_stream_execute_update_row(r, one.indicators.data(), one.values.data(), 1, nullptr, 0), 0)
      << utf8(r->extended_error.message);
  EXPECT_EQ(repotest::query_list(conn(), numpts), "20,20,7");

  DB_StreamRecord *n = st_stream();
  ASSERT_EQ(DB_stream_init_update_table(n, &reg, u"ST_U", 1, names, SES_wstrdup(u"id = 1")), 0);
  ASSERT_EQ(DB_stream_init_update_buffer(n, 1, shape), 0);
  Row null_row(1);
  ASSERT_EQ(
      DB_stream_execute_update_table(n, null_row.indicators.data(), null_row.values.data(), 0), 0)
      << utf8(n->extended_error.message);
  EXPECT_EQ(repotest::query_list(conn(), numpts), "0,20,7");
}

// The same stream run again and again on an ST_GEOMETRY layer's table
// that keeps its history in its own rows: each run's shape, or NULL, is
// the current row's, and no run is refused.
TEST_F(StUpdate, AKeptUpdateOfAHistoryKeepingLayerWritesEachRunsShapeOrNull) {
  db_execute_ddlsql(conn(), u"DROP TABLE st_h", 0, DB_EXEC_PLAIN);  // left by a failed run
  static const char *const kPackages[] = {"registry_util", "archive_util", nullptr};
  repotest::load_packages(conn(), kPackages);
  // The repository tables archiving needs, as the host's set-up makes them.
  const struct {
    const char16_t *table;
    int (*create)(DB_ConnectionRecord *, const SYS_TAB_CONFIG *);
  } tables[] = {{u"ARCHIVES", DB_instance_archives_table_create},
                {u"COLUMN_REGISTRY", DB_instance_column_registry_table_create}};
  for (const auto &t : tables)
    if (dbtest::query_int(conn(), u"SELECT COUNT(*) FROM user_tables WHERE table_name = '" +
                                      std::u16string(t.table) + u"'") == 0) {
      ASSERT_EQ(t.create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
    }
  repotest::exec(conn(), u"CREATE TABLE st_h (id INTEGER, shape QEL.ST_GEOMETRY)");
  repotest::exec(conn(), u"INSERT INTO st_h (id) VALUES (1)");
  int32_t srid = repository_srid(-1000, 1000, "UNKNOWN");
  repotest::exec(conn(),
                 u"INSERT INTO layers (layer_id, description, owner, table_name, "
                 u"spatial_column, eflags, layer_mask, gsize1, gsize2, gsize3, minx, miny, "
                 u"maxx, maxy, cdate, srid, base_layer_id) VALUES (8, 'st', 'QEL', 'ST_H', "
                 u"'SHAPE', " +
                     S16(DB_STORAGE_ST_GEOMETRY | 0x1e) + u", 0, 0, 0, 0, 0, 0, 1, 1, 5, " +
                     S16(srid) + u", 0)");
  if (!conn()->layer_cache) {
    ASSERT_EQ(db_layers_cache_create(conn(), 10), 0);
  }
  SE_LayerRecord *l = nullptr;
  ASSERT_EQ(DB_layer_get_info(conn(), nullptr, 8, &l), 0) << utf8(conn()->xerr.message);
  SE_Registration reg = registration(8, u"QEL", u"ST_H", DB_REG_HAS_LAYER | DB_REG_HAS_ROWID);
  ASSERT_EQ(DB_sp_registry_def_insert(conn(), &reg), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(S_nv_archive_enable(conn(), &reg, 1300000000), 0)
      << utf8(conn()->xerr.message) << utf8(conn()->xerr.detail);
  reg.object_flags |= DB_REG_ARCHIVING;
  sttest::Feature line;
  sttest::make_line(&line, l->coordref, 20, false, false);
  SE_COLUMN_DEFW shape[] = {column(u"SHAPE", DB_COLTYPE_SHAPE)};
  const SE_WCHAR *names[] = {u"SHAPE"};
  DB_StreamRecord *s = st_stream();
  ASSERT_EQ(DB_stream_init_update_table(s, &reg, u"ST_H", 1, names, SES_wstrdup(u"id = 1")), 0)
      << utf8(s->extended_error.message);
  ASSERT_EQ(DB_stream_init_update_buffer(s, 1, shape), 0);
  Row value(1), null(1);
  value.set_value(0, &line);
  const struct {
    const char *name;
    Row *row;
    const char *numpts;
  } runs[] = {{"a NULL", &null, "0"},
              {"a shape after a NULL", &value, "20"},
              {"a NULL after a shape", &null, "0"},
              {"a shape again", &value, "20"}};
  double day = 2460000.5;
  for (const auto &r : runs) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(DB_stream_set_archive_time(s, day++), 0);
    EXPECT_EQ(DB_stream_execute_update_table(s, r.row->indicators.data(), r.row->values.data(), 0),
              0)
        << utf8(s->extended_error.message);
    EXPECT_EQ(repotest::query(conn(),
                              u"SELECT NVL(t.shape.numpts, 0) FROM st_h t WHERE "
                              u"roz_to_date > TO_DATE('9000-01-01', 'YYYY-MM-DD')"),
              r.numpts);
  }
  EXPECT_EQ(repotest::query(conn(), u"SELECT COUNT(*) FROM st_h"), "5");
}

}  // namespace
}  // namespace writetest
